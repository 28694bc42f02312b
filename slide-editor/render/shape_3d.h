// A geometry shape's 3-D look around its flat drawing: the extruded sides
// and the contour drawn before its fill, the bevel over the fill.
#pragma once

#include <optional>
#include <string_view>

#include "geom/geometry.h"
#include "model/resolve.h"
#include "raster/context.h"

namespace sheetloom_render {

// The extrusion (seen through the camera that `transform` already holds)
// and the contour of the shape with 3-D markup `markup`, under its fill.
void shape_sides(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
                 std::string_view markup, const sheetloom_geom::Geometry& geometry,
                 const sheetloom_model::resolve::Styled<std::optional<sheetloom_model::Fill>>& fill,
                 const sheetloom_geom::Affine& transform, double w, double h);

// The bevel over the fill of a picture or a filled shape.
void shape_bevel(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
                 std::string_view markup, bool picture, const sheetloom_geom::Geometry& geometry,
                 const sheetloom_model::resolve::Styled<std::optional<sheetloom_model::Fill>>& fill,
                 const sheetloom_geom::Affine& transform, double w, double h);

}  // namespace sheetloom_render

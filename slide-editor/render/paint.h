// Fills turned into paint: a model Fill laid into one path on the
// rasteriser, and the packed-colour conversion every drawing step uses.
#pragma once

#include <optional>

#include "geom/geometry.h"
#include "model/resolve.h"
#include "raster/context.h"

namespace sheetloom_render {

// A packed colour as rasteriser channels, its alpha times `opacity`
// (clamped to 0..1, not a number counting 0), rounded half away from zero.
sheetloom_raster::Color color(sheetloom_model::Rgba packed, double opacity = 1);

// The closed rectangle path, clockwise on the y-down page.
sheetloom_geom::Path rect_path(const sheetloom_geom::Rect& rect);

namespace paint {

// Fills `path` (in the space `transform` maps to canvas pixels) with
// `fill`; `box` is the rectangle the fill is laid out over (a gradient's or
// a picture's frame), `placeholder` the colour that stands for phClr. A
// subpath whose fill mode is "none" is not filled.
void fill_path(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
               const sheetloom_model::Fill& fill, std::optional<sheetloom_model::Rgba> placeholder,
               const sheetloom_geom::Path& path, const sheetloom_geom::Rect& box, const sheetloom_geom::Affine& transform,
               sheetloom_geom::PathFill mode, double opacity);

}  // namespace paint
}  // namespace sheetloom_render

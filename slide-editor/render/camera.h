// The 3-D camera of a shape's scene, as the 2-D transform it gives the
// shape's flat drawing.
#pragma once

#include <optional>
#include <string_view>

#include "geom/path.h"

namespace sheetloom_render::camera {

// The transform that the camera of the 3-D markup `scene` gives a w × h
// shape, applied after the shape transform. Cameras are not read yet, so
// there is never one: shapes are drawn as seen straight on.
std::optional<sheetloom_geom::Affine> shape_affine(std::string_view scene, double w, double h);

}  // namespace sheetloom_render::camera

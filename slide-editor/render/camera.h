// The 3-D camera of a shape's scene, read from the scene's markup, and the
// 2-D transform it gives the shape's flat drawing. Also the small readers
// of that markup's tags and attributes, which the extrusion and the bevel
// use as well.
#pragma once

#include <optional>
#include <string_view>

#include "geom/path.h"
#include "render/vec3.h"

namespace sheetloom_render::camera {

// Rotations about x, y and z in degrees; `p` is 0 for a parallel
// projection, else the camera's distance in multiples of the box's longer
// side.
struct Camera {
  double ax = 0;
  double ay = 0;
  double az = 0;
  double p = 0;
  friend bool operator==(const Camera&, const Camera&) = default;
};

// Lengths in the markup are EMU.
inline constexpr double kEmuPerPoint = 12'700;

// The text of the first tag that starts with `start` ("sp3d ", "camera ",
// "bevelT", ...) up to the next ">"; none without that tag or its ">".
std::optional<std::string_view> tag(std::string_view markup, std::string_view start);
// The value of the first ` name="…"` inside a tag's text; none when absent
// or unterminated.
std::optional<std::string_view> attr(std::string_view tag, std::string_view name);
// A decimal number, an optional leading "+" allowed; none unless the whole
// text is one.
std::optional<double> number(std::string_view text);

// The camera of the markup; none for a frontal view (no camera tag, or every
// angle a multiple of 360°) or an unknown preset without an explicit
// rotation.
std::optional<Camera> from_raw(std::string_view markup);

// The rotation of the camera (about y, then x, then z) applied to a vector.
Vec3 rotate(const Camera& camera, Vec3 v);
// A point given relative to the box centre, rotated and, with a
// perspective, scaled by its depth; `longer` is the box's longer side.
sheetloom_geom::Point project(const Camera& camera, Vec3 v, double longer);

// The affine transform that best matches (least squares) the camera's
// projection of a w × h box, about the box centre; none for a box without
// area or a transform that is not finite or nearly singular.
std::optional<sheetloom_geom::Affine> affine(const Camera& camera, double w, double h);

// The transform that the camera of the 3-D markup `scene` gives a w × h
// shape, applied after the shape transform; none when the markup has no
// camera or it gives no transform.
std::optional<sheetloom_geom::Affine> shape_affine(std::string_view scene, double w, double h);

}  // namespace sheetloom_render::camera

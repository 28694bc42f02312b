// The top bevel of a 3-D shape: a band along the outline whose surface
// slopes down to the edge, shaded by the light rig into an image laid over
// the shape's fill.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "geom/path.h"
#include "raster/context.h"
#include "render/light.h"

namespace sheetloom_render::bevel {

// Bevels are at most this wide and high, in points.
inline constexpr double kMaxSize = 2'000;
// The shading image's longer side, and the most either side may have.
inline constexpr int kMaxImageSide = 512;
inline constexpr int kMaxImageExtent = 2'048;

struct Bevel {
  std::string preset = "circle";  // "angle" slopes evenly; every other name is rounded
  light::Lighting lighting;
  double w = 6;  // points
  double h = 6;
};

// The top bevel of the markup; without a `bevelT`, a bevel of width 0 that
// only lights the front face. None without both a scene and a shape
// element, or for a `bevelT` of width 0.
std::optional<Bevel> from_raw(std::string_view markup);

// Shades the fill of `outline` (the filled subpaths) under `transform`.
// With `solid` (the fill's colour when it is solid) the bevel is painted in
// lit colours; otherwise white and black veils lighten and darken what is
// there. `box` is the shape's rectangle in its own coordinates.
void draw(sheetloom_raster::Context& context, const Bevel& bevel, std::optional<sheetloom_color::Rgba> solid,
          const sheetloom_geom::Path& outline, const sheetloom_geom::Rect& box,
          const sheetloom_geom::Affine& transform, double opacity);

}  // namespace sheetloom_render::bevel

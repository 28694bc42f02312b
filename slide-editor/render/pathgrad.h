// Path gradients computed pixel by pixel: the colour runs from a focus
// rectangle (or point) out to the box's edge ("rect") or to the shape's own
// outline ("shape"), sampled into a small image that the rasteriser then
// stretches over the box.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "geom/path.h"
#include "model/color.h"
#include "model/style.h"
#include "raster/context.h"
#include "render/ramp.h"

namespace sheetloom_render::pathgrad {

using Polygon = std::vector<sheetloom_geom::Point>;

// A polygon stops growing once it passes this many points; it is dropped.
inline constexpr std::size_t kMaxPolygonPoints = 99'999;
// Points kept over all the polygons of one path; what comes after is left
// out, so that a path of many huge subpaths cannot make unbounded work.
inline constexpr std::size_t kMaxTotalPoints = 1'000'000;
// The longer side of the computed image, in pixels.
inline constexpr int kMaxSide = 384;

// The path's closed polygons, flattened at 0.25; polygons of fewer than 3
// or more than 99,999 points are dropped.
std::vector<Polygon> polygons(const sheetloom_geom::Path& path);

// Twice the signed area of a closed polygon (positive when it runs
// clockwise on the y-down page): its sign orients the edges' normals.
double area(const Polygon& polygon);

// The size of the computed image and its edge budget: nx · ny ray casts
// times the edges tested stay near 64,000,000.
struct Grid {
  int nx = 1;
  int ny = 1;
  std::size_t budget = 8;
};
Grid grid(const sheetloom_geom::Rect& box, const sheetloom_geom::Affine& transform);
// The edges each of nx · ny pixels may test so that all of them together
// stay near 64,000,000: at least 8.
std::size_t edge_budget(int nx, int ny);

// The polygons cut down until their edges fit `budget`: points closer than
// `spacing` merged, then every g-th point kept, then the smallest polygons
// dropped.
std::vector<Polygon> reduce(std::vector<Polygon> polygons, std::size_t budget, double spacing);
// The polygons of `path` for an image of nx × ny pixels over `box`, cut
// down to that image's edge budget with the spacing of one pixel.
std::vector<Polygon> budgeted(const sheetloom_geom::Path& path, const sheetloom_geom::Rect& box, int nx, int ny);

// 256 colours for u = i/255 along the stops.
std::array<sheetloom_color::Rgba, 256> table(const std::vector<ramp::Stop>& stops);

// The parameter u (0 at the focus, 1 on the outline) of each point of the box.
class Field {
 public:
  // `kind` is "shape" (rays to `polygons`) or anything else (the box's
  // rectangle); `focus` the fillToRect insets.
  Field(std::string_view kind, const sheetloom_model::style::RelativeRect& focus, const sheetloom_geom::Rect& box,
        std::vector<Polygon> polygons);
  double at(sheetloom_geom::Point p) const;

 private:
  double by_rays(sheetloom_geom::Point p) const;
  double by_box(sheetloom_geom::Point p) const;

  sheetloom_geom::Rect box_;
  double l_, t_, r_, b_;  // the focus rectangle
  sheetloom_geom::Point centre_;
  bool shape_;
  std::vector<Polygon> polygons_;
};

// Fills `path` (under `transform`) with the path gradient of `kind` over
// `box`. A box without area or not finite, or no stops, draws nothing.
void fill(sheetloom_raster::Context& context, std::string_view kind,
          const sheetloom_model::style::RelativeRect& focus, const std::vector<ramp::Stop>& stops,
          const sheetloom_geom::Rect& box, const sheetloom_geom::Path& path, double opacity,
          const sheetloom_geom::Affine& transform);

}  // namespace sheetloom_render::pathgrad

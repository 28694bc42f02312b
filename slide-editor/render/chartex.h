// The newer chart kinds that have no axes of their own: funnel, treemap,
// sunburst and region map, drawn into the plot region the chart frame
// leaves; plus the layout maths their drawing and its tests share. The
// box-and-whisker view and its boxes are declared with the other chart
// steps in chart_parts.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/path.h"
#include "model/chart.h"
#include "model/color.h"
#include "render/chart.h"
#include "render/chart_parts.h"

namespace sheetloom_render::chartex {

// A colour lightened by `f`: each of red, green and blue moved that
// fraction of the way to 255 (rounded, halves away from zero), alpha 255.
sheetloom_model::Rgba lighten(sheetloom_model::Rgba c, double f);

// The colour a fraction t of the way from `light` to `base` (t held to
// 0..1), opaque: the region map's tile and colour-scale shading.
sheetloom_model::Rgba shade(sheetloom_model::Rgba light, sheetloom_model::Rgba base, double t);

// The squarified layout of `values` in `rect`: one rectangle per value, in
// the order of the values, each of area proportional to its value. Values
// that are not finite or not above 0 get the empty rectangle (0, 0, 0, 0),
// as every value does when the rectangle has no area. Rows are filled
// largest value first (equal values in index order) while the worst aspect
// ratio does not grow, and lie along the free rectangle's shorter side.
std::vector<sheetloom_geom::Rect> squarify(std::span<const double> values, const sheetloom_geom::Rect& rect);

// The sizes of `values` as shares that can be summed: themselves while
// their sum is finite, else divided by the largest so that huge values do
// not overflow the total. Values not finite or not above 0 become 0.
std::vector<double> shares(std::span<const double> values);

// Levels of a category tree: 0 for no nodes, else 1 + the deepest child.
std::size_t tree_depth(std::span<const sheetloom_model::chart::TreeNode> nodes);

// The region map's grid for n tiles in a width × height area.
struct Grid {
  std::size_t columns = 1;
  std::size_t rows = 1;
};
Grid tile_grid(double width, double height, std::size_t n);

// The value-axis minimum a box-and-whisker view takes below its lowest
// value e < 0: e rounded down to its leading digit (−37 gives −40, −0.37
// gives −0.4); none when e is not finite and below 0, or the result would
// not be finite.
std::optional<double> rounded_minimum(double e);

// The drawing steps, each inside the plot rectangle `r` of one frame.
// `value_labels` is the first series when the chart shows values, else
// null; `values` are the first series' points, raised to at least 0, with
// missing and non-finite points 0.
void draw_funnel(const chart::Frame& f, const chart::Region& r, std::span<const double> values);
void draw_region_map(const chart::Frame& f, const chart::Region& r);
void draw_treemap(const chart::Frame& f, const chart::Region& r, std::span<const double> values,
                  const sheetloom_model::chart::Series* value_labels);
void draw_tree_treemap(const chart::Frame& f, const chart::Region& r,
                       const sheetloom_model::chart::Series* value_labels);
void draw_sunburst(const chart::Frame& f, const chart::Region& r, std::span<const double> values);
void draw_tree_sunburst(const chart::Frame& f, const chart::Region& r);

// One label of these charts through chart::label under the frame's transform.
void put_label(const chart::Frame& f, std::string_view text, const sheetloom_geom::Rect& rect, chart::HAlign align,
               chart::VAnchor anchor, double size, sheetloom_model::Rgba color, bool bold = false);

}  // namespace sheetloom_render::chartex

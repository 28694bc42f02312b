// The newer chart kinds without axes: which drawing a funnel, treemap,
// sunburst or region map gets, and the funnel and the region map. Region
// maps have no map geometry here: every region is a tile of a grid shaded
// along a colour scale. A value that is present but not finite counts as
// missing throughout.
#include "render/chartex.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/chart.h"
#include "render/chart_parts.h"
#include "render/paint.h"

namespace sheetloom_render::chartex {

namespace {

namespace model = sheetloom_model;
using chart::Frame;
using chart::HAlign;
using chart::Region;
using chart::VAnchor;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using model::chart::Series;
using sheetloom_geom::Rect;

constexpr Rgba kNoValue = Rgba::opaque(0xD9, 0xD9, 0xD9);
constexpr std::string_view kMapCaption = "Map preview unavailable: regions shown as tiles";
constexpr int kScaleSteps = 48;

// The clamp comes before the cast because converting a double outside 0..255 to an 8-bit integer
// is undefined.
std::uint8_t channel(double v) { return std::uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }

// "name\nvalue" when there is a value label, else the name alone.
std::string with_value(const std::string& name, const std::string* value) {
  return value ? name + "\n" + *value : name;
}

// `name` points into the chart's own category list, so an item is usable only while that chart is
// alive and its categories are unchanged. An empty `value` marks a region to be drawn in the
// no-value grey.
struct MapItem {
  const std::string* name;
  std::optional<double> value;
};

// Where a value lies between the smallest and largest, 0..1; halves keep
// the difference finite when the two are near opposite ends of the doubles.
double fraction(double v, double low, double high) {
  if (!(high > low)) return std::clamp(v - low, 0.0, 1.0);
  double t = (v - low) / (high - low);
  if (!std::isfinite(t)) t = (v / 2 - low / 2) / (high / 2 - low / 2);
  return std::clamp(t, 0.0, 1.0);
}

// Draws the strip under the tiles as 48 thin rectangles, with the smallest value to its left and
// the largest to its right. With s = 10 in a region 400 wide, the strip is min(200, 240) = 200
// long and centred. It starts 0.6 s below the tiles and its labels end 1.6 s below them, which
// fits the 4 s that draw_region_map sets aside above and including its caption.
void colour_scale(const Frame& f, const Region& r, double tiles_bottom, Rgba light, Rgba base, double low,
                  double high) {
  const Chart& chart = f.chart;
  const double s = f.s;
  const double length = std::min((r.right - r.left) / 2, 24 * s);
  const double left = (r.left + r.right) / 2 - length / 2, right = left + length;
  const double top = tiles_bottom + 0.6 * s, bottom = top + 0.8 * s;
  for (int j = 0; j < kScaleSteps; ++j) {
    const double x0 = left + length * j / kScaleSteps;
    // Each step runs half a unit into the next so that no hairline shows between neighbours; the
    // limit keeps the last step from passing the end of the strip.
    const double x1 = std::min(left + length * (j + 1) / kScaleSteps + 0.5, right);
    // Dividing by 47 rather than 48 makes the first step exactly `light` and the last exactly
    // `base`, matching the tiles of the smallest and largest values.
    chart::fill_with(f, rect_path({x0, top, x1, bottom}), shade(light, base, double(j) / (kScaleSteps - 1)));
  }
  const Series& first = chart.series.front();
  put_label(f, chart.data_label(first, low), {left - 8 * s, top - 0.2 * s, left - 0.4 * s, bottom + 0.2 * s},
            HAlign::right, VAnchor::middle, s, f.text);
  put_label(f, chart.data_label(first, high), {right + 0.4 * s, top - 0.2 * s, right + 8 * s, bottom + 0.2 * s},
            HAlign::left, VAnchor::middle, s, f.text);
}

}  // namespace

// For example, a channel of 100 lightened by 0.85 becomes 100 + 0.85 × 155 = 231.75, stored as
// 232.
Rgba lighten(Rgba c, double f) {
  const auto up = [f](std::uint8_t v) { return channel(v + f * (255 - v)); };
  return Rgba::opaque(up(c.r), up(c.g), up(c.b));
}

Rgba shade(Rgba light, Rgba base, double t) {
  // A fraction that is not finite falls back to the light end, so no NaN reaches the integer
  // conversion in channel.
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0;
  const auto mix = [t](std::uint8_t l, std::uint8_t b) { return channel(l + (double(b) - l) * t); };
  return Rgba::opaque(mix(light.r, base.r), mix(light.g, base.g), mix(light.b, base.b));
}

Grid tile_grid(double width, double height, std::size_t n) {
  // The factor 0.5 aims at cells about twice as wide as they are high. For 10 tiles in 400 × 200
  // this is ceil(sqrt(2 × 10 × 0.5)) = 4 columns, hence 3 rows and cells of 100 × 66.7. Holding
  // the height to at least 1 avoids dividing by zero.
  const double wanted = std::ceil(std::sqrt(width / std::max(height, 1.0) * double(n) * 0.5));
  // Not finite or below 1 (an empty or inverted area) gives one column.
  Grid grid;
  // The range is tested before the cast, and a NaN fails both comparisons and so ends as 1.
  // Columns beyond n would stay empty, so n is the limit.
  grid.columns = wanted >= 1 && wanted <= double(n) ? std::size_t(wanted) : wanted > double(n) ? n : 1;
  grid.columns = std::max<std::size_t>(grid.columns, 1);
  // Division rounded up, so a partly filled last row still counts. The minimum of 1 keeps the
  // caller's division by the row count valid even for n = 0.
  grid.rows = std::max<std::size_t>((n + grid.columns - 1) / grid.columns, 1);
  return grid;
}

void put_label(const Frame& f, std::string_view text, const Rect& rect, HAlign align, VAnchor anchor, double size,
               Rgba color, bool bold) {
  chart::label(f.context, f.resolve, f.transform, text, rect, align, anchor, size, color, bold);
}

// Works in two passes: the first collects the named regions and the range of their values, the
// second shades each tile by its place in that range, which has to be complete by then. The chart
// must have at least one series; chartex_plot checks this before calling.
void draw_region_map(const Frame& f, const Region& r) {
  const Chart& chart = f.chart;
  const Series& first = chart.series.front();
  const double s = f.s;
  std::vector<MapItem> items;
  std::optional<double> low, high;
  for (std::size_t i = 0; i < chart.categories.size(); ++i) {
    // A nameless category gets no tile and its value does not widen the range. The values are
    // still read at the original index i, so later regions keep their own.
    if (chart.categories[i].empty()) continue;
    const auto v = chart::finite_at(first.values, i);
    items.push_back({&chart.categories[i], v});
    if (!v) continue;
    // The first value found starts both ends of the range, so `low` and `high` are set exactly
    // when at least one item has a value.
    low = std::min(low.value_or(*v), *v);
    high = std::max(high.value_or(*v), *v);
  }
  const Rgba base = chart::series_color(f.resolve, chart, 0);
  const Rgba light = lighten(base, 0.85);

  // Keeps 4 s at the bottom for the colour scale and the caption. In a region lower than that the
  // area collapses to zero height instead of inverting, and the test below then skips the tiles.
  const Rect area{r.left, r.top, r.right, std::max(r.bottom - 4.0 * s, r.top)};
  const double width = area.x1 - area.x0, height = area.y1 - area.y0;
  if (width > 0 && height > 0 && !items.empty()) {
    const Grid grid = tile_grid(width, height, items.size());
    const double cell_w = width / double(grid.columns), cell_h = height / double(grid.rows);
    for (std::size_t j = 0; j < items.size(); ++j) {
      // Tiles fill the grid row by row: with 4 columns, item 5 lands in column 1 of row 1, both
      // counted from 0.
      const double x = area.x0 + double(j % grid.columns) * cell_w, y = area.y0 + double(j / grid.columns) * cell_h;
      const Rect tile{x + 1.5, y + 1.5, x + cell_w - 1.5, y + cell_h - 1.5};
      // A cell of 3 points or less leaves no tile: an inverted one would fill
      // the strip between its edges.
      if (!(tile.x1 > tile.x0 && tile.y1 > tile.y0)) continue;
      const auto& v = items[j].value;
      // Reading `low` and `high` is valid here because an item with a value has already set both.
      const double t = v ? fraction(*v, *low, *high) : 0;
      chart::fill_with(f, rect_path(tile), v ? shade(light, base, t) : kNoValue);
      const Rect text{tile.x0 + 0.25 * s, tile.y0 + 0.25 * s, tile.x1 - 0.25 * s, tile.y1 - 0.25 * s};
      if (text.x1 - text.x0 > s && text.y1 - text.y0 > 0.8 * s) {
        const std::string value = v && chart.show_values ? chart.data_label(first, *v) : std::string();
        // Text turns white on the darker tiles: in a range of 0 to 100, a value of 80 gives t =
        // 0.8 and white text, while 50 keeps the frame's text colour, as does a region without a
        // value.
        put_label(f, with_value(*items[j].name, v && chart.show_values ? &value : nullptr), text, HAlign::centre,
                  VAnchor::middle, 0.9 * s, v && t > 0.55 ? chart::kWhite : f.text);
      }
    }
  }
  // Without any value there is no range to label, so the scale is left out; the caption below is
  // drawn regardless.
  if (low) colour_scale(f, r, area.y1, light, base, *low, *high);
  put_label(f, kMapCaption, {r.left, r.bottom - 1.4 * s, r.right, r.bottom}, HAlign::centre, VAnchor::middle, 0.85 * s,
            lighten(f.text, 0.4));
}

// `values` must not be empty, since the largest element is dereferenced; chartex_plot calls this
// only when some value is above 0.
void draw_funnel(const Frame& f, const Region& r, std::span<const double> values) {
  const Chart& chart = f.chart;
  const double s = f.s;
  std::size_t longest = 0;
  for (const auto& name : chart.categories) longest = std::max(longest, chart::characters(name));
  // Estimates the name column from the longest name at 0.55 s per character plus s of padding, up
  // to 40% of the width. Ten characters at s = 10 take 10 + 55 = 65.
  const double x = r.left + std::min(s + 0.55 * double(longest) * s, 0.4 * (r.right - r.left));
  const double most = std::max(*std::max_element(values.begin(), values.end()), 1e-9);
  const double row = (r.bottom - r.top) / double(std::max<std::size_t>(values.size(), 1));
  const double centre = (x + r.right) / 2;
  const Rgba color = chart::series_color(f.resolve, chart, 0);
  const Series& first = chart.series.front();
  for (std::size_t j = 0; j < values.size(); ++j) {
    const double y = r.top + double(j) * row;
    // The largest value spans the whole width right of the names and the others are centred in
    // proportion: with 300 available, 50 against a largest of 100 gives half = 75, a bar 150 wide.
    // A zero draws no bar but keeps its row and labels.
    const double half = (r.right - x) * values[j] / most / 2;
    if (half > 0) chart::fill_with(f, rect_path({centre - half, y + 0.05 * row, centre + half, y + 0.95 * row}), color);
    if (j < chart.categories.size() && !chart.categories[j].empty()) {
      put_label(f, chart.categories[j], {r.left, y, x - 0.4 * s, y + row}, HAlign::right, VAnchor::middle, s, f.text);
    }
    // The label box is a fixed 120 wide around the bar's centre, independent of the bar's width.
    put_label(f, chart.data_label(first, values[j]), {centre - 60, y, centre + 60, y + row}, HAlign::centre,
              VAnchor::middle, s, chart::kWhite);
  }
}

}  // namespace sheetloom_render::chartex

namespace sheetloom_render::chart {

void chartex_plot(const Frame& f, const Region& region) {
  const sheetloom_model::chart::Chart& chart = f.chart;
  if (chart.series.empty()) return;
  // Region maps branch off before the values are raised to 0, because negative values are valid on
  // a colour scale.
  if (chart.kind == sheetloom_model::chart::ChartKind::RegionMap) {
    chartex::draw_region_map(f, region);
    return;
  }
  const auto& first = chart.series.front();
  std::vector<double> values;
  values.reserve(first.values.size());
  for (std::size_t i = 0; i < first.values.size(); ++i) {
    values.push_back(std::max(finite_at(first.values, i).value_or(0), 0.0));
  }
  // Nothing is drawn when no point is above 0. This applies to the hierarchical charts too,
  // although they take their sizes from the category tree.
  if (std::none_of(values.begin(), values.end(), [](double v) { return v > 0; })) return;
  const sheetloom_model::chart::Series* value_labels = chart.show_values ? &first : nullptr;
  switch (chart.kind) {
    case sheetloom_model::chart::ChartKind::Funnel:
      chartex::draw_funnel(f, region, values);
      break;
    case sheetloom_model::chart::ChartKind::Treemap:
      if (chart.category_levels.empty()) {
        chartex::draw_treemap(f, region, values, value_labels);
      } else {
        chartex::draw_tree_treemap(f, region, value_labels);
      }
      break;
    // Every kind not handled above is drawn as a sunburst.
    default:
      if (chart.category_levels.empty()) {
        chartex::draw_sunburst(f, region, values);
      } else {
        chartex::draw_tree_sunburst(f, region);
      }
  }
}

}  // namespace sheetloom_render::chart

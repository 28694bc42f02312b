// Radar and filled radar charts (their own polar grid, labels and series in
// the working region) and the marks of stock charts inside the axis plot.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/chart.h"
#include "render/chart_parts.h"
#include "render/paint.h"

namespace sheetloom_render::chart {

namespace {

namespace model = sheetloom_model;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using model::chart::Series;
using sheetloom_geom::Path;
using sheetloom_geom::Point;

// Dark grey of the high-low lines, the bar outlines and the bars that close below their open.
constexpr Rgba kStock = Rgba::opaque(0x40, 0x40, 0x40);
constexpr std::size_t kMostRings = 20;

// Spokes of a chart of thousands of categories: once neighbours lie within
// half the stroke width of each other at the rim, their round-capped strokes
// leave no gap anywhere, so their union is the disc one stroke width wider.
// Stroked one by one they would cost every scan line of the plot as many edges
// as there are spokes.
bool spokes_fill_disc(std::size_t m, double radius) {
  return 2 * sheetloom_geom::kPi * radius / double(m) <= kGridWidth / 2;
}

}  // namespace

void radar_plot(const Frame& f, const Region& region) {
  const Chart& chart = f.chart;
  const double s = f.s;
  std::size_t m = chart.categories.size();
  for (const auto& series : chart.series) m = std::max(m, series.values.size());
  if (m < 3) return;
  const Point centre{(region.left + region.right) / 2, (region.top + region.bottom) / 2};
  const double radius = std::max(std::min(region.right - region.left, region.bottom - region.top) * 0.5 - 1.9 * s, s);
  Scale scale{0, 1, 0.2, {}};
  if (const auto axis = chart.axis_scale(false, 5)) scale = {axis->min, axis->max, axis->major_unit, {}};
  const double range = std::max(scale.max - scale.min, 1e-9);
  const Ticks rings = ticks_of(scale, kMostRings);
  const double ring_count = double(rings.count);
  // How many neighbouring spokes lie within `span` points of each other at
  // the series' farthest reach. Rings need no more points than one within
  // half a device pixel.
  const double half_pixel = 0.5 / std::max(std::sqrt(std::fabs(f.transform.determinant())), 1e-9);
  const auto spokes_within = [&](double span) { return double(m) * span / (2 * sheetloom_geom::kPi * 1.2 * radius); };
  const std::size_t run = spokes_within(half_pixel) >= 5 ? std::size_t(spokes_within(half_pixel)) : 1;
  const auto spoke = [&](std::size_t j, double r) {
    const double a = double(j) * 2 * sheetloom_geom::kPi / double(m) - sheetloom_geom::kPi / 2;
    return Point{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
  };

  Path grid;
  if (chart.major_gridlines) {
    for (std::size_t g = 1; g <= rings.count; ++g) {
      const double r = radius * double(g) / ring_count;
      grid.move_to(spoke(0, r));
      for (std::size_t j = run; j < m; j += run) grid.line_to(spoke(j, r));
      grid.close();
    }
  }
  if (spokes_fill_disc(m, radius)) {
    Path disc;
    add_disc(disc, centre, radius + kGridWidth / 2);
    fill_with(f, disc, kMajorGrid);
  } else {
    for (std::size_t j = 0; j < m; ++j) {
      grid.move_to(centre);
      grid.line_to(spoke(j, radius));
    }
  }
  stroke_with(f, grid, kMajorGrid, kGridWidth);

  for (std::size_t j = 0; j < m && j < chart.categories.size(); ++j) {
    const std::string& name = chart.categories[j];
    const Point anchor = spoke(j, radius + 1.3 * s);
    const double w = s + 0.55 * s * double(characters(name));
    HAlign align = HAlign::right;
    double left = anchor.x - w + 0.3 * s;
    if (std::fabs(anchor.x - centre.x) <= s) {
      align = HAlign::centre;
      left = anchor.x - w / 2;
    } else if (anchor.x > centre.x) {
      align = HAlign::left;
      left = anchor.x - 0.3 * s;
    }
    label(f.context, f.resolve, f.transform, name, {left, anchor.y - 0.7 * s, left + w, anchor.y + 0.7 * s}, align,
          VAnchor::middle, s, f.text, false);
  }

  if (!chart.value_axis_deleted) {
    for (std::size_t k = 0; k <= rings.count; ++k) {
      const double value = scale.min + double(k) * rings.step;
      const std::string text = chart.axis_label(false, value);
      const double y = centre.y - double(k) / ring_count * radius;
      const double w = 0.4 * s + 0.55 * s * double(characters(text));
      label(f.context, f.resolve, f.transform, text,
            {centre.x - w - 0.3 * s, y - 0.6 * s, centre.x - 0.3 * s, y + 0.6 * s}, HAlign::right, VAnchor::middle,
            0.9 * s, f.text, false);
    }
  }

  // Written after every polygon: a later filled series would cover the
  // values of the series before it.
  std::vector<ValueLabel> value_labels;
  for (std::size_t p = 0; p < chart.series.size(); ++p) {
    const Series& series = chart.series[p];
    // Each point as (spoke, radius) first: spokes within half the stroke's
    // width of each other lie on what is one ray on the page, so a stroked
    // series keeps the first, nearest, farthest and last point of each such
    // run, as a line chart does of each pixel column. A fill's edge at a
    // pixel is as light as the share of the spokes there that reach it,
    // which thinning would change, so a filled series keeps them all.
    std::vector<Point> polar;
    std::vector<Point> points;
    for (std::size_t j = 0; j < m; ++j) {
      const double v = finite_at(series.values, j).value_or(scale.min);
      polar.push_back({double(j), radius * std::clamp((v - scale.min) / range, 0.0, 1.2)});
      points.push_back(spoke(j, polar.back().y));
    }
    Path polygon;
    if (chart.kind == ChartKind::RadarFilled) {
      polygon.move_to(points.front());
      for (std::size_t j = 1; j < m; ++j) polygon.line_to(points[j]);
    } else {
      const double half_stroke = std::max(line_width(series) / 2, half_pixel);
      for (const Point& q : column_extremes(std::move(polar), spokes_within(half_stroke))) {
        const Point at = spoke(std::size_t(q.x), q.y);
        polygon.empty() ? polygon.move_to(at) : polygon.line_to(at);
      }
    }
    polygon.close();
    if (chart.kind == ChartKind::RadarFilled) {
      Rgba c = solid_color(f.resolve, series.fill).value_or(series_color(f.resolve, chart, p));
      c.a = std::uint8_t(std::min(255.0, std::round(c.a * 0.75)));
      fill_with(f, polygon, c);
    } else {
      const Rgba c = series_line(f.resolve, chart, p, series);
      stroke_with(f, polygon, c, line_width(series));
      if (series.marker_symbol) {
        Path markers;
        for (const Point& q : points) add_disc(markers, q, kMarkerRadius);
        fill_with(f, markers, c);
      }
    }
    if (chart.show_values || series.show_values.value_or(false)) {
      for (std::size_t j = 0; j < m; ++j) {
        const auto v = finite_at(series.values, j);
        if (!v) continue;
        const Point q = points[j];
        value_labels.push_back({chart.data_label(series, *v), {q.x - 40, q.y - 1.4 * s, q.x + 40, q.y - 0.2 * s},
                                HAlign::centre, VAnchor::bottom});
      }
    }
  }
  write_value_labels(f, value_labels, 0.9, f.text);
}

// Draws the marks of category i centred on x in a slot w wide. The line spans the lowest to the
// highest value of all series, whatever their order; open and close are taken by position, as the
// first and last series.
void stock_marks(const Frame& f, const Axes& axes, std::size_t i, double x, double w) {
  const Chart& chart = f.chart;
  std::vector<double> values;
  for (const auto& series : chart.series) {
    if (const auto v = finite_at(series.values, i)) values.push_back(*v);
  }
  // A single value has no range, so the category stays empty, without even a closing tick.
  if (values.size() < 2) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  Path high_low;
  high_low.move_to({x, axes.map_value(*high)});
  high_low.line_to({x, axes.map_value(*low)});
  stroke_with(f, high_low, kStock, 1);
  const bool bars = chart.up_down_bars && chart.series.size() >= 4;
  if (bars) {
    const auto open = finite_at(chart.series.front().values, i), close = finite_at(chart.series.back().values, i);
    // Without both ends there is no bar, and the high-low line drawn above stands alone.
    if (!open || !close) return;
    const double top = axes.map_value(std::max(*open, *close));
    // The larger value maps to the smaller y. At least one unit of height keeps the bar visible
    // when open equals close.
    const double bottom = std::max(axes.map_value(std::min(*open, *close)), top + 1);
    const Path bar = rect_path({x - 0.2 * w, top, x + 0.2 * w, bottom});
    // An unchanged close counts as a rise and is filled white.
    fill_with(f, bar, *close >= *open ? kWhite : kStock);
    stroke_with(f, bar, kStock, 1);
    return;
  }
  // Without bars, a short tick across the line marks the close in the last series' own line
  // colour.
  if (const auto close = finite_at(chart.series.back().values, i)) {
    Path tick;
    const double y = axes.map_value(*close);
    tick.move_to({x - 0.12 * w, y});
    tick.line_to({x + 0.12 * w, y});
    stroke_with(f, tick, series_line(f.resolve, chart, chart.series.size() - 1, chart.series.back()), 2.5);
  }
}

void draw_stock_marks(const Frame& f, const Axes& axes) {
  if (f.chart.kind != ChartKind::Stock) return;
  for (std::size_t i = 0; i < axes.n; ++i) {
    // The added half centres the marks in their slot: with x0 = 100 and slots of 40, category 2
    // sits at 200.
    stock_marks(f, axes, i, axes.plot.x0 + (0.5 + double(i)) * axes.slot, axes.slot);
  }
}

}  // namespace sheetloom_render::chart

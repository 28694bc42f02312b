// Box-and-whisker charts: the column-chart view whose axes cover every
// whisker and outlier, and the boxes drawn in place of its series.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "render/chart.h"
#include "render/chart_parts.h"
#include "render/chartex.h"
#include "render/paint.h"

namespace sheetloom_render::chartex {

std::optional<double> rounded_minimum(double e) {
  // Also catches the infinity that box_view passes when the chart has no box at all.
  if (!std::isfinite(e) || !(e < 0)) return std::nullopt;
  // g is the power of ten of the leading digit: −250 gives g = 100, floor(−2.5) = −3 and so −300.
  // A value already on such a step, like −40, stays as it is.
  const double g = std::pow(10.0, std::floor(std::log10(std::fabs(e))));
  const double minimum = g * std::floor(e / g);
  // Rounding away from zero can overflow near the end of the doubles: −1.7e308 would become
  // −2e308.
  if (!std::isfinite(minimum)) return std::nullopt;
  return minimum;
}

}  // namespace sheetloom_render::chartex

namespace sheetloom_render::chart {

namespace {

namespace model = sheetloom_model;
using model::Rgba;
using model::chart::BoxStats;
using sheetloom_geom::Path;
using sheetloom_geom::Point;

constexpr Rgba kWhisker = Rgba::opaque(0x40, 0x40, 0x40);
constexpr double kWhiskerWidth = 1.25;

// The highest point of a box: the view's value for its category.
double box_top(const BoxStats& box) {
  double top = box.upper_whisker;
  for (const double v : box.outliers) top = std::max(top, v);
  return top;
}

// The lowest point of a box, outliers included; box_view uses it to decide how far below zero the
// axis must reach.
double box_bottom(const BoxStats& box) {
  double bottom = box.lower_whisker;
  for (const double v : box.outliers) bottom = std::min(bottom, v);
  return bottom;
}

// Points given as (across the category axis, along the value axis), turned
// into chart points by the orientation.
struct BoxPen {
  // When set, the value axis runs along x and the two coordinates swap, so draw_boxes needs a
  // single set of geometry for both orientations.
  bool horizontal = false;
  Point at(double across, double along) const { return horizontal ? Point{along, across} : Point{across, along}; }
  // Adds a separate subpath, so several unconnected marks can share one path and one stroke.
  void line(Path& path, double a0, double v0, double a1, double v1) const {
    path.move_to(at(a0, v0));
    path.line_to(at(a1, v1));
  }
};

}  // namespace

// Works on a copy of the chart: the boxes are computed from the original points first, then each
// series' values are replaced by one box top per category. An axis scaled to these values reaches
// the highest whisker or outlier, and `value_min` takes care of the negative end.
BoxView box_view(const model::chart::Chart& chart, const model::resolve::Ctx&) {
  BoxView out{chart, chart.box_groups()};
  model::chart::Chart& view = out.view;
  const model::chart::BoxGroups& groups = out.boxes;
  view.categories = groups.labels;
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < view.series.size(); ++i) {
    auto& values = view.series[i].values;
    // Every category starts as missing, so a series without boxes, or a category without one, adds
    // nothing to the axis range.
    values.assign(groups.labels.size(), std::nullopt);
    if (i >= groups.boxes.size()) continue;
    for (std::size_t j = 0; j < values.size() && j < groups.boxes[i].size(); ++j) {
      const auto& box = groups.boxes[i][j];
      if (!box) continue;
      values[j] = box_top(*box);
      lowest = std::min(lowest, box_bottom(*box));
    }
  }
  // A minimum set in the chart itself takes precedence. Otherwise one is added only when the
  // lowest point is below 0.
  if (!chart.value_min) {
    if (const auto minimum = chartex::rounded_minimum(lowest)) view.value_min = minimum;
  }
  return out;
}

// Draws one box per series and category, side by side within the category's slot. The boxes must
// come from the same chart as the axes, since every position goes through `axes.map_value`.
void draw_boxes(const Frame& f, const Axes& axes, const model::chart::BoxGroups& groups) {
  const double step = axes.slot;
  const double gap = std::isfinite(f.chart.gap_width) ? std::clamp(f.chart.gap_width, 0.0, 5.0) : 0;
  // The gap is a multiple of the group's width. A slot of 120 with gap 0.5 and two series gives
  // group = 80 and m = 40, so the first box of the first slot has its share at 20 to 60 and is
  // drawn from 24 to 56, centred on 40.
  const double group = step / (gap + 1);
  const double m = group / double(std::max<std::size_t>(f.chart.series.size(), 1));
  // Half the extent of the mean cross and the radius of the outlier dots, kept between 1.5 and 5
  // so they stay visible in narrow boxes and modest in wide ones.
  const double r = std::clamp(m * 0.08, 1.5, 5.0);
  const double origin = axes.horizontal ? axes.plot.y0 : axes.plot.x0;
  const BoxPen pen{axes.horizontal};
  // The index is used on both lists, so the shorter one sets the limit.
  const std::size_t series_count = std::min(groups.boxes.size(), f.chart.series.size());
  for (std::size_t i = 0; i < series_count; ++i) {
    const Rgba color = series_color(f.resolve, f.chart, i);
    for (std::size_t j = 0; j < groups.boxes[i].size(); ++j) {
      const auto& box = groups.boxes[i][j];
      if (!box) continue;
      const double o = origin + double(j) * step + (step - group) / 2 + double(i) * m;
      const double left = o + 0.1 * m, right = o + 0.9 * m, c = o + 0.5 * m;
      const double q1 = axes.map_value(box->q1), q3 = axes.map_value(box->q3);
      const double high = axes.map_value(box->upper_whisker), low = axes.map_value(box->lower_whisker);
      const double median = axes.map_value(box->median), mean = axes.map_value(box->mean);
      Path outline;
      outline.move_to(pen.at(left, q1));
      outline.line_to(pen.at(right, q1));
      outline.line_to(pen.at(right, q3));
      outline.line_to(pen.at(left, q3));
      outline.close();
      // The fill goes first because it would otherwise cover the median line; the same outline is
      // stroked after the marks.
      fill_with(f, outline, color);

      Path marks;
      // Each whisker starts at the box edge rather than the centre, so no line crosses the filled
      // body; its cap is 0.4 m wide.
      pen.line(marks, c, q3, c, high);
      pen.line(marks, c - 0.2 * m, high, c + 0.2 * m, high);
      pen.line(marks, c, q1, c, low);
      pen.line(marks, c - 0.2 * m, low, c + 0.2 * m, low);
      pen.line(marks, left, median, right, median);
      stroke_with(f, marks, kWhisker, kWhiskerWidth);
      stroke_with(f, outline, kWhisker, kWhiskerWidth);

      Path cross;
      pen.line(cross, c - r, mean - r, c + r, mean + r);
      pen.line(cross, c - r, mean + r, c + r, mean - r);
      stroke_with(f, cross, kWhisker, kWhiskerWidth);

      // Outliers are drawn at their own mapped values on the box's centre line, in the series
      // colour.
      for (const double v : box->outliers) {
        Path dot;
        add_disc(dot, pen.at(c, axes.map_value(v)), r);
        fill_with(f, dot, color);
        stroke_with(f, dot, kWhisker, kWhiskerWidth);
      }
    }
  }
}

}  // namespace sheetloom_render::chart

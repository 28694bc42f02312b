// The series of the ordinary chart kinds inside an axis chart's plot: the
// bars of column, bar, histogram, pareto and waterfall charts (with the
// waterfall's connectors and the bars' data labels), and the lines, areas
// and markers of line, area, scatter, bubble and surface charts, with the
// error bars of both collected for later. A value that is present but not
// finite counts as missing.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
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
using sheetloom_geom::Rect;

// Splits a chart's series between two painters by kind: draw_bars takes the bar kinds and any
// series without a kind, draw_lines takes the rest except stock series. Both place values through
// the shared Axes and only append to the caller's error bar list, so nothing here strokes an error
// bar. Every value read goes through finite_at, which turns a short, empty or non-finite entry
// into a missing one. pie_plot is separate: it needs no axes, uses the first series alone and
// divides a full turn by the values' shares.
constexpr Rgba kConnector = Rgba::opaque(0xA6, 0xA6, 0xA6);

// The first data point of the series at `index`, when there is one.
const model::chart::PointFill* point_at(const Series& series, std::size_t index) {
  // When several fills name the same index the first wins. The pointer refers into the series' own
  // list, so it must not outlive or survive a change to that list.
  for (const auto& point : series.point_fills) {
    if (point.index == index) return &point;
  }
  return nullptr;
}

bool stacked_layout(std::optional<ChartKind> kind) {
  // An empty kind equals none of these and gives false. Stacked lines and areas are absent on
  // purpose of scope: draw_lines keeps its own sums for them.
  return kind == ChartKind::ColumnStacked || kind == ChartKind::ColumnPercentStacked || kind == ChartKind::BarStacked ||
         kind == ChartKind::BarPercentStacked;
}

bool percent_layout(std::optional<ChartKind> kind) {
  return kind == ChartKind::ColumnPercentStacked || kind == ChartKind::BarPercentStacked;
}

// Whether a series in a combination chart maps through the secondary axis.
bool on_secondary(const Frame& f, const Axes& axes, const Series& series) {
  // A horizontal chart stays on the primary axis even when the series asks for the secondary one,
  // and so does a series whose axes carry no secondary scale.
  return f.chart.kind == ChartKind::Combo && series.secondary_axis && axes.secondary && !axes.horizontal;
}

double mapped(const Frame& f, const Axes& axes, const Series& series, double v) {
  return on_secondary(f, axes, series) ? axes.map_secondary(v) : axes.map_value(v);
}

Rgba bar_color(const Frame& f, const Series& series, std::size_t position, std::size_t k) {
  const model::chart::PointFill* point = point_at(series, k);
  // A point's own solid colour comes first. A point entry without a solid colour falls through to
  // the series fill, not to the varied palette, which is used only for points with no entry in a
  // single series without a fill.
  if (point) {
    if (const auto c = solid_color(f.resolve, point->fill)) return *c;
  } else if (f.chart.vary_colors && f.chart.series.size() == 1 && !series.fill) {
    return series_color(f.resolve, f.chart, k);
  }
  return solid_color(f.resolve, series.fill).value_or(series_color(f.resolve, f.chart, position));
}

}  // namespace

std::vector<Point> column_extremes(std::vector<Point> points, double column) {
  constexpr std::size_t kPointsAColumn = 4;
  if (!(column > 0) || !std::isfinite(column) || points.size() < 2) return points;
  const double span = std::fabs(points.back().x - points.front().x);
  if (!(span / column < double(points.size()) / kPointsAColumn)) return points;
  const bool rising = points.back().x >= points.front().x;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (rising ? points[i].x < points[i - 1].x : points[i].x > points[i - 1].x) return points;
  }
  std::vector<Point> kept;
  std::size_t start = 0;
  while (start < points.size()) {
    const double edge = std::floor(points[start].x / column);
    std::size_t end = start + 1;
    while (end < points.size() && std::floor(points[end].x / column) == edge) ++end;
    std::size_t low = start;
    std::size_t high = start;
    for (std::size_t i = start; i < end; ++i) {
      if (points[i].y < points[low].y) low = i;
      if (points[i].y > points[high].y) high = i;
    }
    std::size_t picked[] = {start, std::min(low, high), std::max(low, high), end - 1};
    for (std::size_t k = 0; k < 4; ++k) {
      if (k == 0 || picked[k] != picked[k - 1]) kept.push_back(points[picked[k]]);
    }
    start = end;
  }
  return kept;
}

std::optional<double> finite_at(const std::vector<std::optional<double>>& values, std::size_t k) {
  // The bounds test must come first, since callers index by category and a series may hold fewer
  // values than there are categories.
  if (k >= values.size() || !values[k] || !std::isfinite(*values[k])) return std::nullopt;
  return values[k];
}

void add_disc(Path& path, Point centre, double radius) {
  // The start is the circle's point at angle 0, where the arc begins, so no stray line joins them.
  // Each disc is its own closed subpath, which lets callers gather many discs in one path.
  path.move_to({centre.x + radius, centre.y});
  sheetloom_geom::append_arc(path, centre, {radius, radius}, 0, 2 * sheetloom_geom::kPi, kTolerance);
  path.close();
}

BarGeometry bar_geometry(double slot, std::size_t bars, double gap_width, double overlap_value, bool stacked) {
  const double b = double(std::max<std::size_t>(bars, 1));
  // Gap and overlap are fractions of a bar's width. With both clamped, the divisor below is at
  // least b - (b - 1) = 1, so the width can't blow up or turn negative for a positive slot.
  const double gap = std::isfinite(gap_width) ? std::clamp(gap_width, 0.0, 5.0) : 0;
  const double overlap = stacked ? 1 : std::isfinite(overlap_value) ? std::clamp(overlap_value, -1.0, 1.0) : 0;
  BarGeometry g;
  // Slot 100, two bars, gap 1 and overlap 0.5 give width 100 / 2.5 = 40, step 20 and margin (100 -
  // 60) / 2 = 20. Stacking forces overlap 1, so the step is 0 and the bar count no longer narrows
  // the bars.
  g.width = slot / (gap + b - overlap * (b - 1));
  g.step = g.width * (1 - overlap);
  g.margin = (slot - (g.width + (b - 1) * g.step)) / 2;
  return g;
}

void draw_bars(const Frame& f, const Axes& axes, std::vector<ErrorBar>& errors) {
  const Chart& chart = f.chart;
  if (!axes.layout_kind) return;
  std::vector<std::size_t> bar_series;
  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    if (bar_kind(kind_of(chart, chart.series[i]).value_or(ChartKind::ColumnClustered))) bar_series.push_back(i);
  }
  if (bar_series.empty()) return;
  const bool stacked = stacked_layout(axes.layout_kind);
  const bool percent = percent_layout(axes.layout_kind);
  const bool waterfall = chart.kind == ChartKind::Waterfall;
  const BarGeometry g = bar_geometry(axes.slot, bar_series.size(), chart.gap_width, chart.overlap, stacked);
  const std::vector<model::chart::WaterfallBar> falls =
      waterfall ? chart.waterfall_bars() : std::vector<model::chart::WaterfallBar>{};
  const double s = f.s;
  const Rect& plot = axes.plot;
  std::vector<model::chart::SeriesStats> stats;  // of each bar series, for its error bars
  for (const std::size_t i : bar_series) stats.push_back(model::chart::SeriesStats::of(chart.series[i].values));
  Path connectors;
  // Written after every bar: a stacked segment, or a bar of the next series
  // where the series overlap, would cover the value of the bar before it.
  std::vector<ValueLabel> value_labels;
  for (std::size_t k = 0; k < axes.n; ++k) {
    double positive = 0, negative = 0, total = 0;
    if (percent) {
      for (const std::size_t i : bar_series) total += std::fabs(finite_at(chart.series[i].values, k).value_or(0));
    }
    for (std::size_t q = 0; q < bar_series.size(); ++q) {
      const Series& series = chart.series[bar_series[q]];
      const double raw = finite_at(series.values, k).value_or(0);
      const double v = percent ? raw / std::max(total, 1e-9) : raw;
      double first = 0, second = 0;
      if (waterfall) {
        if (k < falls.size()) {
          first = falls[k].start;
          second = falls[k].end;
        }
      } else if (stacked) {
        if (v >= 0) {
          first = positive;
          second = positive += v;
        } else {
          second = negative;
          first = negative += v;
        }
      } else {
        first = std::min(v, 0.0);
        second = std::max(v, 0.0);
      }
      // From the axis start: the slot's start, the margin, the series' step.
      // The series of a category run the way the categories do: on a
      // reversed axis (bar charts by default, categories bottom to top) the
      // first series sits at the bottom of its group, as other programs
      // draw it.
      const double place = axes.reversed ? double(bar_series.size() - 1 - q) : double(q);
      const double a = axes.centre(k) - axes.slot / 2 + g.margin + (stacked ? 0 : place * g.step);
      const double p1 = mapped(f, axes, series, first), p2 = mapped(f, axes, series, second);
      const Rect bar = axes.horizontal ? Rect{std::min(p1, p2), plot.y0 + a, std::max(p1, p2), plot.y0 + a + g.width}
                                       : Rect{plot.x0 + a, std::min(p1, p2), plot.x0 + a + g.width, std::max(p1, p2)};
      Rgba c;
      if (waterfall) {
        const bool is_total = std::find(chart.subtotals.begin(), chart.subtotals.end(), k) != chart.subtotals.end();
        c = series_color(f.resolve, chart, is_total ? 2 : second < first ? 1 : 0);
      } else {
        c = bar_color(f, series, bar_series[q], k);
      }
      fill_with(f, rect_path(bar), c);
      if (series.error_bars) {
        // Around the bar's outer end: its top for a value ≥ 0, its bottom otherwise.
        if (const auto range = series.error_bars->range_in(stats[q], k, v >= 0 ? second : first)) {
          errors.push_back({axes.horizontal ? (bar.y0 + bar.y1) / 2 : (bar.x0 + bar.x1) / 2,
                            mapped(f, axes, series, range->low), mapped(f, axes, series, range->high),
                            std::min(g.width, 0.8 * s) / 2, series.error_bars->end_caps});
        }
      }
      if (waterfall && !axes.horizontal && k + 1 < axes.n) {
        const double y = mapped(f, axes, series, second);
        connectors.move_to({bar.x1, y});
        connectors.line_to({bar.x1 + axes.slot - g.width, y});
      }
      if (shows_values(chart, series)) {
        std::string text = chart.data_label(series, raw);
        // Outside the bar's outer end: beyond its top for a value of 0 or
        // more, below (or left of) it for a negative one.
        const bool negative = v < 0 && !stacked;
        if (axes.horizontal && negative) {
          value_labels.push_back(
              {std::move(text), {bar.x0 - 40, bar.y0, bar.x0 - 2, bar.y1}, HAlign::right, VAnchor::middle});
        } else if (axes.horizontal) {
          value_labels.push_back(
              {std::move(text), {bar.x1 + 2, bar.y0, bar.x1 + 40, bar.y1}, HAlign::left, VAnchor::middle});
        } else if (negative) {
          value_labels.push_back(
              {std::move(text), {bar.x0 - 10, bar.y1, bar.x1 + 10, bar.y1 + 1.4 * s}, HAlign::centre, VAnchor::top});
        } else {
          value_labels.push_back(
              {std::move(text), {bar.x0 - 10, bar.y0 - 1.4 * s, bar.x1 + 10, bar.y0}, HAlign::centre, VAnchor::bottom});
        }
      }
    }
  }
  stroke_with(f, connectors, kConnector, 0.75);
  write_value_labels(f, value_labels, 0.9, f.text);
}

Path smooth_path(std::span<const Point> points) {
  Path path;
  const std::size_t m = points.size();
  if (m == 0) return path;
  path.move_to(points[0]);
  for (std::size_t i = 1; i < m; ++i) {
    // The curve passes through every point, and each inner point's tangent follows the line
    // between its two neighbours. At the ends the missing neighbour is replaced by the end point
    // itself.
    const Point before = points[i == 1 ? 0 : i - 2], from = points[i - 1], to = points[i];
    const Point after = points[i + 1 < m ? i + 1 : m - 1];
    // For x values 0, 6 and 12 the first piece has controls at 1 and 4 and the second at 8 and 11.
    // The handles around 6 are both 2 long, so the pieces meet without a kink.
    path.cubic_to({from.x + (to.x - before.x) / 6, from.y + (to.y - before.y) / 6},
                  {to.x - (after.x - from.x) / 6, to.y - (after.y - from.y) / 6}, to);
  }
  return path;
}

double line_width(const Series& series) {
  double width = 2.25;
  // A missing, non-finite, zero or negative width keeps the default 2.25. A usable one is still
  // limited, so 30 becomes 20 and 0.1 becomes 0.25.
  if (series.line && series.line->width && std::isfinite(*series.line->width) && *series.line->width > 0) {
    width = *series.line->width;
  }
  return std::clamp(width, 0.25, 20.0);
}

void draw_lines(const Frame& f, const Axes& axes, std::vector<ErrorBar>& errors) {
  const Chart& chart = f.chart;
  const Rect& plot = axes.plot;
  std::vector<double> stack(axes.n, 0.0);  // stacked lines and areas, per category
  const double base_y = axes.map_value(axes.base_value());
  const auto stacks = [&](const Series& series) {
    const auto kind = kind_of(chart, series);
    return kind == ChartKind::LineStacked || kind == ChartKind::AreaStacked;
  };
  // A 100 % stacked chart stacks each value's share of its category.
  std::vector<double> totals(axes.n, 0.0);
  if (chart.percent_stack) {
    for (const Series& series : chart.series) {
      if (!stacks(series)) continue;
      for (std::size_t j = 0; j < axes.n; ++j) totals[j] += std::fabs(finite_at(series.values, j).value_or(0));
    }
  }
  for (std::size_t p = 0; p < chart.series.size(); ++p) {
    const Series& series = chart.series[p];
    const auto kind = kind_of(chart, series);
    if (!kind || bar_kind(*kind) || *kind == ChartKind::Stock) continue;
    const bool area = *kind == ChartKind::Area || *kind == ChartKind::AreaStacked || *kind == ChartKind::RadarFilled;
    const bool stacked = stacks(series);
    const bool xy = *kind == ChartKind::Scatter || *kind == ChartKind::Bubble;
    const Rgba c = area ? solid_color(f.resolve, series.fill).value_or(series_color(f.resolve, chart, p))
                        : series_line(f.resolve, chart, p, series);
    const bool has_x =
        xy && std::any_of(series.x_values.begin(), series.x_values.end(), [](const auto& x) { return x.has_value(); });
    const auto stats = series.error_bars ? std::optional(model::chart::SeriesStats::of(series.values)) : std::nullopt;
    std::vector<Point> points;
    std::vector<double> floors;  // a stacked area's lower edge: the sums below it
    for (std::size_t j = 0; j < axes.n; ++j) {
      const auto value = finite_at(series.values, j);
      if (!value) continue;
      double v = *value;
      if (stacked) {
        if (chart.percent_stack) v /= std::max(totals[j], 1e-9);
        floors.push_back(stack[j]);
        v = stack[j] += v;
      }
      double x = plot.x0 + axes.centre(j);
      if (xy && axes.x) {
        const Scale& xs = *axes.x;
        const auto at = [&](double value_x) {
          return plot.x0 + (value_x - xs.min) / std::max(xs.max - xs.min, 1e-9) * (plot.x1 - plot.x0);
        };
        if (const auto xv = finite_at(series.x_values, j)) {
          x = at(*xv);
        } else if (has_x) {
          continue;
        } else {
          x = at(double(j + 1));
        }
      } else if (xy && has_x) {
        continue;
      }
      points.push_back({x, mapped(f, axes, series, v)});
      if (stats) {
        if (const auto range = series.error_bars->range_in(*stats, j, v)) {
          errors.push_back({x, mapped(f, axes, series, range->low), mapped(f, axes, series, range->high), 0.4 * f.s,
                            series.error_bars->end_caps});
        }
      }
    }
    if (points.empty()) continue;
    if (area) {
      Path path;
      path.move_to(points.front());
      for (std::size_t i = 1; i < points.size(); ++i) path.line_to(points[i]);
      if (stacked) {
        // A stacked area is the band between the sums below it and its own,
        // so the series beneath stay in sight.
        for (std::size_t i = points.size(); i-- > 0;) path.line_to({points[i].x, mapped(f, axes, series, floors[i])});
      } else {
        path.line_to({points.back().x, base_y});
        path.line_to({points.front().x, base_y});
      }
      path.close();
      fill_with(f, path, c, 0.85);
    } else if (!xy) {  // points of scatter and bubble charts are not joined
      Path path;
      if (series.smooth && points.size() >= 3) {
        path = smooth_path(points);
      } else {
        // A column a device pixel wide along the chart's x.
        const double pixel = std::hypot(f.transform.a, f.transform.b);
        const std::vector<Point> line = column_extremes(points, pixel > 0 ? 1 / pixel : 0);
        path.move_to(line.front());
        for (std::size_t i = 1; i < line.size(); ++i) path.line_to(line[i]);
      }
      stroke_with(f, path, c, line_width(series));
    }
    if (*kind == ChartKind::LineMarkers || xy) {
      Path markers;
      for (const Point& q : points) add_disc(markers, q, kMarkerRadius);
      fill_with(f, markers, c);
    }
  }
}

Rgba slice_color(const Frame& f, std::size_t i) {
  // Without a solid colour of its own, a slice takes the palette entry of its own index, so slices
  // differ although they belong to one series.
  const model::chart::PointFill* point = f.chart.series.empty() ? nullptr : point_at(f.chart.series.front(), i);
  const auto own = point ? solid_color(f.resolve, point->fill) : std::nullopt;
  return own.value_or(series_color(f.resolve, f.chart, i));
}

void pie_plot(const Frame& f, const Region& region) {
  const Chart& chart = f.chart;
  if (chart.series.empty()) return;
  const Series& series = chart.series.front();
  std::vector<double> values;
  double total = 0;
  for (std::size_t i = 0; i < series.values.size(); ++i) {
    values.push_back(std::max(finite_at(series.values, i).value_or(0), 0.0));
    total += values.back();
  }
  if (!(total > 0) || !std::isfinite(total)) return;
  const double r = std::min(region.right - region.left, region.bottom - region.top) * 0.5 * 0.95;
  if (!(r > 0)) return;
  const Point centre{(region.left + region.right) / 2, (region.top + region.bottom) / 2};
  const bool doughnut = chart.kind == ChartKind::Doughnut;
  const double hole = std::isfinite(chart.hole_size) ? std::clamp(chart.hole_size, 0.1, 0.9) : 0.1;
  // A doughnut's values sit in the middle of its ring: at a pie's 0.65 r
  // they would lie under a hole of more than about half the radius. They
  // are written after every slice and the hole.
  const double label_radius = doughnut ? (1 + hole) / 2 * r : 0.65 * r;
  std::vector<ValueLabel> value_labels;
  double angle = -sheetloom_geom::kPi / 2;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double sweep = values[i] / total * 2 * sheetloom_geom::kPi;
    Path slice;
    slice.move_to(centre);
    slice.line_to({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
    sheetloom_geom::append_arc(slice, centre, {r, r}, angle, sweep, kTolerance);
    slice.close();
    fill_with(f, slice, slice_color(f, i));
    stroke_with(f, slice, kWhite, 1);
    if (shows_values(chart, series)) {
      const double middle = angle + sweep / 2;
      const Point at{centre.x + label_radius * std::cos(middle), centre.y + label_radius * std::sin(middle)};
      value_labels.push_back({chart.data_label(series, values[i]), {at.x - 30, at.y - 10, at.x + 30, at.y + 10}});
    }
    angle += sweep;
  }
  if (doughnut) {
    Path disc;
    add_disc(disc, centre, r * hole);
    fill_with(f, disc, kWhite);
  }
  write_value_labels(f, value_labels, 1, kWhite);
}

}  // namespace sheetloom_render::chart

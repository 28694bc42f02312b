// The trendlines of an axis chart's series: the model's fitted curve mapped
// into the plot, clipped to it and stroked dashed, and its equation or R²
// caption in the corner of the plot that covers the trendlines least.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/trendline.h"
#include "render/chart.h"
#include "render/chart_parts.h"
#include "render/paint.h"
#include "render/stroke.h"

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

// Fits each trendline to its series' finite values and carries the result through three steps.
// map_xy turns curve samples into plot points, trend_path clips them and joins the visible pieces,
// and caption_box uses the points kept from that path to choose a corner. draw_trendlines runs
// these in order, since the caption can't be placed before the path exists. One caption count runs
// across all series, so later captions shift away from earlier ones.
constexpr std::size_t kMostTrendlines = 8;  // per series
// Bounds the work of scoring corners. Points are kept in pairs, so this even limit is met exactly,
// after 32 visible pieces.
constexpr std::size_t kKeptPoints = 64;
constexpr double kJoinDistance = 0.6;  // pieces this close join into one subpath
constexpr double kParallel = 1e-12;
constexpr std::array<Rgba, 4> kTrendColors = {Rgba::opaque(0x22, 0x22, 0x22), Rgba::opaque(0xB0, 0x30, 0x30),
                                              Rgba::opaque(0x1A, 0x5C, 0x7A), Rgba::opaque(0xA0, 0x68, 0x00)};

// The part of the segment a–b inside `r` (Liang–Barsky). An end cut by an
// edge lies exactly on it.
std::optional<std::pair<Point, Point>> clip_to(const Rect& r, Point a, Point b) {
  const std::array<double, 2> from = {a.x, a.y}, d = {b.x - a.x, b.y - a.y};
  const std::array<double, 2> low = {r.x0, r.y0}, high = {r.x1, r.y1};
  // t0 and t1 bound the visible part as fractions of the way from a to b; each axis can only
  // narrow them.
  double t0 = 0, t1 = 1;
  std::array<double, 2> start = from, end = {b.x, b.y};
  std::optional<std::pair<int, double>> start_edge, end_edge;  // axis and coordinate of a cut
  for (int i = 0; i < 2; ++i) {
    // A segment running along this axis' edges never crosses them: it is outside altogether or
    // needs no cut here. Skipping it also avoids dividing by almost zero.
    if (std::fabs(d[i]) < kParallel) {
      if (from[i] < low[i] || from[i] > high[i]) return std::nullopt;
      continue;
    }
    // For limits 0 and 10, going from -5 to 15 enters at 0.25 and leaves at 0.75. Going from 15 to
    // -5 gives them the other way round, so the swap moves the edge coordinates along with the
    // fractions.
    double enter = (low[i] - from[i]) / d[i], leave = (high[i] - from[i]) / d[i];
    double enter_at = low[i], leave_at = high[i];
    if (enter > leave) {
      std::swap(enter, leave);
      std::swap(enter_at, leave_at);
    }
    if (enter > t0) {
      t0 = enter;
      start_edge = {i, enter_at};
    }
    if (leave < t1) {
      t1 = leave;
      end_edge = {i, leave_at};
    }
    // Entering after leaving means the segment passes the rectangle by.
    if (t0 > t1) return std::nullopt;
  }
  for (int i = 0; i < 2; ++i) {
    // Ends are computed only after both axes are done, because the second may tighten a cut made
    // by the first. An uncut end keeps its original coordinates.
    if (start_edge) start[i] = from[i] + t0 * d[i];
    if (end_edge) end[i] = from[i] + t1 * d[i];
  }
  // Must follow the interpolation, which would otherwise overwrite the edge coordinate with a
  // rounded one.
  if (start_edge) start[start_edge->first] = start_edge->second;
  if (end_edge) end[end_edge->first] = end_edge->second;
  return std::pair{Point{start[0], start[1]}, Point{end[0], end[1]}};
}

// The distance from p to the box (0 inside it).
double distance_to(const Rect& box, Point p) {
  // At most one of the outer terms is positive: for a box from 10 to 50 and p at 60 they are -50,
  // 0 and 10. The inner min and max allow corners given in either order.
  const double dx = std::max({std::min(box.x0, box.x1) - p.x, 0.0, p.x - std::max(box.x0, box.x1)});
  const double dy = std::max({std::min(box.y0, box.y1) - p.y, 0.0, p.y - std::max(box.y0, box.y1)});
  return std::hypot(dx, dy);
}

bool xy_series(std::optional<ChartKind> kind) { return kind == ChartKind::Scatter || kind == ChartKind::Bubble; }

// The trendline's stroke: dashed 6 on, 3.5 off from the start, round
// joins and caps, miter limit 4.
void stroke_dashed(const Frame& f, const Path& path, Rgba c) {
  if (path.empty()) return;
  sheetloom_raster::Stroke stroke = round_stroke(1.6);
  stroke.dashes = {6, 3.5};
  // Transform, paint and stroke are state of the context, so they must be set before the path is
  // stroked.
  f.context.set_transform(f.transform);
  f.context.set_paint(color(c));
  f.context.set_stroke(std::move(stroke));
  f.context.stroke_path(path);
}

}  // namespace

std::optional<Point> map_xy(const Axes& axes, bool scatter_like, bool secondary, double x_min, double x_max, double x,
                            double y) {
  // An empty result marks a gap: trend_path draws no piece to or from it.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const double value = secondary && axes.secondary ? axes.map_secondary(y) : axes.map_value(y);
  if (!std::isfinite(value)) return std::nullopt;
  const Rect& r = axes.plot;
  Point p;
  // An empty x range can't be divided by, so such a series falls back to category positions.
  if (scatter_like && x_min < x_max) {
    p = {r.x0 + (x - x_min) / (x_max - x_min) * (r.x1 - r.x0), value};
  } else {
    const double k = x - 1;  // categories count from 1
    // With four categories, slot 50 and no extension, x = 1 is centred at 25, or at 175 when
    // reversed. One backward period moves the unreversed centre to 75. Fractional x values land
    // between centres.
    const double centre = axes.reversed ? (double(axes.n) - 1 - k + axes.forward + 0.5) * axes.slot
                                        : (k + axes.backward + 0.5) * axes.slot;
    p = axes.horizontal ? Point{value, r.y0 + centre} : Point{r.x0 + centre, value};
  }
  // Finite inputs can still overflow in the arithmetic above.
  if (!finite(p)) return std::nullopt;
  return p;
}

TrendPath trend_path(const Rect& plot, const std::vector<std::optional<Point>>& points) {
  TrendPath out;
  std::optional<Point> last;  // the end of the previous visible piece
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (!points[i - 1] || !points[i]) continue;
    const auto piece = clip_to(plot, *points[i - 1], *points[i]);
    if (!piece) continue;
    const auto [from, to] = *piece;
    // Neighbouring samples share an end, so their pieces continue one subpath. A new one starts
    // only where the curve was clipped away or broken by a gap, measured on each axis separately.
    if (!last || std::fabs(from.x - last->x) > kJoinDistance || std::fabs(from.y - last->y) > kJoinDistance) {
      out.path.move_to(from);
    }
    out.path.line_to(to);
    last = to;
    if (out.kept.size() < kKeptPoints) {
      out.kept.push_back(from);
      out.kept.push_back(to);
    }
  }
  return out;
}

Rect caption_box(const Rect& plot, double s, std::string_view caption, std::size_t k, const std::vector<Point>& kept) {
  std::size_t lines = 1, longest = 0;
  for (std::size_t start = 0;;) {
    const std::size_t stop = caption.find('\n', start);
    // start is never past the end of the text, so substr can't throw. A trailing newline therefore
    // counts as one more, empty line.
    std::string_view line =
        caption.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    longest = std::max(longest, characters(line));
    if (stop == std::string_view::npos) break;
    ++lines;
    start = stop + 1;
  }
  // With s 10, two lines and 20 characters at most, the box is 28 high and 124 wide. The width is
  // at least 48 unless 0.72 of the plot's width is less.
  const double h = 1.3 * s * double(lines) + 2;
  const double w = std::min(std::max(0.62 * s * double(longest), 48.0), 0.72 * (plot.x1 - plot.x0));
  const double left = plot.x0 + 4, right = std::max(plot.x1 - w - 4, plot.x0 + 4);
  // Caption 1 of height 28 moves by 30, down from the top corners or up from the bottom ones. The
  // limits that follow keep top from passing bottom when the plot fills up.
  const double shift = double(k) * (h + 2);
  const double bottom = std::max(plot.y1 - h - 4 - shift, plot.y0 + 4);
  const double top = std::min(plot.y0 + 4 + shift, bottom);
  // Top-left first; a later corner wins only by scoring strictly higher.
  const std::array<Point, 4> corners = {Point{left, top}, Point{right, top}, Point{left, bottom}, Point{right, bottom}};
  Rect best{left, top, left + w, top + h};
  if (kept.empty()) return best;
  // Below any distance, so the first corner is taken even when the curve runs through its box and
  // scores 0.
  double best_score = -1;
  for (const Point corner : corners) {
    const Rect box{corner.x, corner.y, corner.x + w, corner.y + h};
    double score = std::numeric_limits<double>::infinity();
    // A corner's score is the distance to its nearest kept point, so the corner whose closest
    // point is farthest away wins.
    for (const Point& p : kept) score = std::min(score, distance_to(box, p));
    if (score > best_score) {
      best_score = score;
      best = box;
    }
  }
  return best;
}

void draw_trendlines(const Frame& f, const Axes& axes) {
  const Chart& chart = f.chart;
  std::size_t captions = 0;
  for (const Series& series : chart.series) {
    if (series.trendlines.empty()) continue;
    const bool xy = xy_series(kind_of(chart, series));
    const bool secondary = chart.kind == ChartKind::Combo && series.secondary_axis;
    // The raw values against their category numbers, or against their x
    // values on scatter and bubble series.
    std::vector<double> xs, ys;
    for (std::size_t j = 0; j < axes.n; ++j) {
      const auto y = finite_at(series.values, j);
      const auto x = xy ? finite_at(series.x_values, j) : std::optional(double(j + 1));
      // A pair is dropped when either half is missing, so xs and ys stay the same length and in
      // step.
      if (!y || !x) continue;
      xs.push_back(*x);
      ys.push_back(*y);
    }
    double x_min = 0, x_max = 0;
    if (xy && axes.x) {
      x_min = axes.x->min;
      x_max = axes.x->max;
    } else if (xy) {
      // The first finite x sets both limits; starting from 0 would stretch the range for values
      // that all lie on one side of it.
      bool any = false;
      for (std::size_t j = 0; j < series.x_values.size(); ++j) {
        const auto x = finite_at(series.x_values, j);
        if (!x) continue;
        x_min = any ? std::min(x_min, *x) : *x;
        x_max = any ? std::max(x_max, *x) : *x;
        any = true;
      }
    }
    const std::size_t count = std::min(series.trendlines.size(), kMostTrendlines);
    for (std::size_t t = 0; t < count; ++t) {
      const model::chart::Trendline& trend = series.trendlines[t];
      const auto fit = trend.fit(xs, ys);
      // A failed fit draws nothing and uses no caption place, but t still advances, so the other
      // trendlines keep their colours.
      if (!fit) continue;
      const auto [from, to] = fit->span(trend.forward, trend.backward);
      const std::vector<model::trendline::Point> samples = fit->samples(from, to);
      TrendPath drawn;
      // One sample makes no line. The caption is still drawn, and with no kept points it goes to
      // the top left.
      if (samples.size() >= 2) {
        std::vector<std::optional<Point>> points;
        points.reserve(samples.size());
        for (const auto& p : samples) points.push_back(map_xy(axes, xy, secondary, x_min, x_max, p.x, p.y));
        drawn = trend_path(axes.plot, points);
        stroke_dashed(f, drawn.path, kTrendColors[t % kTrendColors.size()]);
      }
      const std::string caption = trend.caption(*fit);
      if (caption.empty()) continue;
      const Rect box = caption_box(axes.plot, f.s, caption, captions, drawn.kept);
      // The white box is filled before the text so that lines already drawn don't run through the
      // caption.
      fill_with(f, rect_path(box), kWhite);
      label(f.context, f.resolve, f.transform, caption, box, HAlign::left, VAnchor::top,
            std::clamp(0.9 * f.s, 8.0, 13.0), f.text, false);
      ++captions;
    }
  }
}

}  // namespace sheetloom_render::chart

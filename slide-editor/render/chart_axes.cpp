// The axis chart sequence: orientation, axis titles, the value scale and
// its ticks, the plot rectangle and fill, gridlines, value and category (or
// x value) labels, the plot's contents, and the baseline last. No tick marks
// are drawn and the baseline is the only axis line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "fonts/unicode.h"
#include "render/chart.h"
#include "render/chart_parts.h"
#include "render/paint.h"

namespace sheetloom_render::chart {

namespace {

namespace model = sheetloom_model;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

constexpr Rgba kMinorGrid = Rgba::opaque(0xF2, 0xF2, 0xF2);
constexpr Rgba kBaseline = Rgba::opaque(0xBF, 0xBF, 0xBF);
// Bounds the loop in minor_values when the step is tiny compared with the scale's range.
constexpr double kMostMinorLines = 500;

// These kinds run their values along x and their categories down y. The answer ends up in
// axes.horizontal, which swaps titles, labels, gridlines and insets throughout the layout.
bool horizontal_kind(ChartKind kind) {
  return kind == ChartKind::BarClustered || kind == ChartKind::BarStacked || kind == ChartKind::BarPercentStacked;
}

// Takes an optional so that a series without a kind of its own can be passed directly; an empty
// one compares unequal to both kinds.
bool xy_kind(std::optional<ChartKind> kind) { return kind == ChartKind::Scatter || kind == ChartKind::Bubble; }

// The first bar or column series decides the direction of the whole plot. Without one the result
// is empty and axis_plot falls back on the chart's own kind.
std::optional<ChartKind> layout_kind(const Chart& chart) {
  for (const auto& series : chart.series) {
    // In a combination chart a series of no recognised kind is a column.
    const ChartKind kind = kind_of(chart, series).value_or(ChartKind::ColumnClustered);
    if (bar_kind(kind)) return kind;
  }
  return std::nullopt;
}

// `p` is a position along the value axis in chart points, already mapped. The segment is added to
// the path, so a caller can gather many lines and stroke them once.
void line_across(Path& path, const Axes& axes, double p) {
  const Rect& r = axes.plot;
  if (axes.horizontal) {
    path.move_to({p, r.y0});
    path.line_to({p, r.y1});
  } else {
    path.move_to({r.x0, p});
    path.line_to({r.x1, p});
  }
}

// On a log scale the minimum, maximum and step are exponents, so positions are stepped evenly
// there and turned into values here: with base 10, exponents 0, 1, 2 become 1, 10, 100.
double tick_value(const Scale& scale, double exponent_or_value) {
  return scale.log_base ? std::pow(*scale.log_base, exponent_or_value) : exponent_or_value;
}

// The estimated width of an axis' labels: 0.6 s + 0.55 s per character of
// its longest label.
double label_width(const Chart& chart, bool secondary, const Ticks& ticks, double s) {
  // Without ticks one character is assumed, so the width does not fall to the bare margin. At size
  // 10 a longest label of 5 characters gives 6 + 27.5 = 33.5 points.
  std::size_t most = ticks.values.empty() ? 1 : 0;
  for (const double t : ticks.values) most = std::max(most, characters(chart.axis_label(secondary, t)));
  return 0.6 * s + 0.55 * s * double(most);
}

// Bottom and left axis titles; they take their room from the region.
void axis_titles(const Frame& f, const Axes& axes, Region& r) {
  const Chart& chart = f.chart;
  // In a horizontal chart the value axis lies along the bottom, so the two titles trade places,
  // and their text styles must trade with them.
  const auto& bottom_title = axes.horizontal ? chart.value_title : chart.category_title;
  const auto& left_title = axes.horizontal ? chart.category_title : chart.value_title;
  const TextStyle category = text_style(f, chart.category_title_text, true);
  const TextStyle value = text_style(f, chart.value_title_text, true);
  const TextStyle& bottom = axes.horizontal ? value : category;
  const TextStyle& left = axes.horizontal ? category : value;
  if (bottom_title && !bottom_title->empty()) {
    const double s = bottom.size;
    label(f.context, f.resolve, f.transform, *bottom_title, {r.left, r.bottom - 1.6 * s, r.right, r.bottom},
          HAlign::centre, VAnchor::bottom, s, f.text, bottom.bold);
    // The title's line and a gap together take 1.9 s, or 19 points at size 10. This comes before
    // the left title, which is then centred on the height that remains.
    r.bottom -= 1.6 * s + 0.3 * s;
  }
  if (left_title && !left_title->empty()) {
    const double s = left.size;
    // Turned a quarter counter-clockwise: (u, v) lies at (cx + v, cy - u).
    const double height = r.bottom - r.top;
    const Affine turn{0, -1, 1, 0, r.left + 0.8 * s, (r.top + r.bottom) / 2};
    // The rectangle is as wide as the region is high, because after the turn the text's own x
    // direction runs up the region.
    label(f.context, f.resolve, f.transform * turn, *left_title, {-height / 2, -0.8 * s, height / 2, 0.8 * s},
          HAlign::centre, VAnchor::middle, s, f.text, left.bold);
    r.left += 1.6 * s + 0.3 * s;
  }
}

// Tries the log scale first, then the linear one. A chart that yields neither still gets a scale
// for the data range 0 to 1, so the later steps have something to map onto.
Scale primary_scale(const Chart& chart, unsigned n) {
  if (const auto log = chart.log_axis_scale(n)) {
    return {log->min, log->max, log->major_unit, chart.value_log_base.value_or(10)};
  }
  if (const auto linear = chart.axis_scale(false, n)) return {linear->min, linear->max, linear->major_unit, {}};
  const auto fallback = model::chart::axis_scale(std::nullopt, std::nullopt, std::nullopt, n, true, 0, 1);
  return {fallback.min, fallback.max, fallback.major_unit, {}};
}

// The x extent of a scatter chart: the present, finite x values of all series.
std::optional<model::chart::Extent> x_extent(const Chart& chart) {
  const bool xy = xy_kind(chart.kind) || (chart.kind == ChartKind::Combo && !chart.series.empty() &&
                                          std::all_of(chart.series.begin(), chart.series.end(),
                                                      [](const auto& s) { return xy_kind(s.kind); }));
  if (!xy) return std::nullopt;
  std::optional<model::chart::Extent> extent;
  for (const auto& series : chart.series) {
    for (const auto& x : series.x_values) {
      if (!x || !std::isfinite(*x)) continue;
      if (!extent) extent = model::chart::Extent{*x, *x};
      extent->low = std::min(extent->low, *x);
      extent->high = std::max(extent->high, *x);
    }
  }
  // Still empty when no x value was usable, in which case the chart is labelled by its categories
  // instead.
  return extent;
}

// The largest forward and backward trendline extensions (at most 3
// categories each) over the series that use the category axis.
std::pair<double, double> extensions(const Chart& chart) {
  double forward = 0, backward = 0;
  // An x-y chart has no category slots to extend.
  if (xy_kind(chart.kind)) return {0, 0};
  for (const auto& series : chart.series) {
    if (chart.kind == ChartKind::Combo && xy_kind(series.kind)) continue;
    // Trendlines after a series' eighth do not widen the axis.
    const std::size_t count = std::min<std::size_t>(series.trendlines.size(), 8);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& trend = series.trendlines[i];
      if (trend.type == model::chart::TrendlineType::MovingAverage) continue;
      // A missing, negative or non-finite extension counts as 0 and a large one is cut, so 5
      // becomes 3. Without the cut a huge value would squeeze the real categories into almost no
      // width.
      const auto counted = [](std::optional<double> e) {
        return e && std::isfinite(*e) && *e >= 0 ? std::min(*e, 3.0) : 0.0;
      };
      forward = std::max(forward, counted(trend.forward));
      backward = std::max(backward, counted(trend.backward));
    }
  }
  return {forward, backward};
}

void minor_gridlines(const Frame& f, const Axes& axes, const Ticks& ticks) {
  Path path;
  // All the lines go into one path for a single stroke. The positions come from map_value, so a
  // log scale needs no special case here.
  for (const double v : minor_values(axes.primary, ticks)) line_across(path, axes, axes.map_value(v));
  stroke_with(f, path, kMinorGrid, kGridWidth);
}

void x_axis(const Frame& f, Axes& axes, const model::chart::Extent& extent) {
  const TextStyle numbers = category_style(f);
  const double s = numbers.size;
  const Rect& r = axes.plot;
  // Allows one label for each 2.5 s of width, between 2 and 12 in all: a plot 200 points wide at
  // size 10 aims for 8.
  const double target = std::clamp(std::floor((r.x1 - r.x0) / (2.5 * s)), 2.0, 12.0);
  // The lower end is pulled down to 0 when all x values are positive, so data from 5 to 40 is
  // scaled from 0. The upper end is passed on unchanged.
  const auto x = model::chart::axis_scale(std::nullopt, std::nullopt, std::nullopt, unsigned(target), false,
                                          std::min(extent.low, 0.0), extent.high);
  // Storing the scale in `axes` is why this runs before the plot's contents are drawn, since they
  // are handed the same object. The plot rectangle must already be final.
  axes.x = Scale{x.min, x.max, x.major_unit, {}};
  const Ticks ticks = ticks_of(*axes.x);
  for (const double v : ticks.values) {
    const double px = r.x0 + (r.x1 - r.x0) * (v - x.min) / std::max(x.max - x.min, 1e-9);
    label(f.context, f.resolve, f.transform, x_label(v), {px - 30, r.y1 + 3, px + 30, r.y1 + 1.6 * s}, HAlign::centre,
          VAnchor::top, s, f.text, numbers.bold);
  }
}

void category_labels(const Frame& f, const Axes& axes, double left) {
  const Chart& chart = f.chart;
  const TextStyle names = category_style(f);
  const double s = names.size;
  const Rect& r = axes.plot;
  if (axes.horizontal) {
    // The names are right-aligned and end 0.4 s short of the plot, centred on their slots. They
    // are neither wrapped at the middle nor turned here.
    for (std::size_t k = 0; k < chart.categories.size(); ++k) {
      const double c = r.y0 + axes.centre(k);
      label(f.context, f.resolve, f.transform, chart.categories[k], {left, c - s, r.x0 - 0.4 * s, c + s}, HAlign::right,
            VAnchor::middle, s, f.text, names.bold);
    }
    return;
  }
  const bool wrap = wrap_mode(chart.categories, s, axes.slot);
  // Turning takes precedence over wrapping. The slot here comes from the final plot; for a plot
  // not placed by hand it equals the one axis_plot used to reserve room, so both reach the same
  // answer.
  if (const auto angle = name_turn(chart, s, axes.slot)) {
    // Turned counter-clockwise about the point just below the category's
    // centre, each name whole and ending there: (u, v) of the label's frame
    // lies at (c + u cos a + v sin a, y − u sin a + v cos a).
    const double a = *angle * sheetloom_geom::kPi / 180;
    // Below a plot the file places by hand the names get the room it
    // leaves down to the frame's bottom, at a smaller size (5 points at
    // least) when they would run past it; the depth grows with the size
    // beyond its fixed 3-point gap.
    double size = s;
    if (chart.plot_inner) {
      // The depth at size 1 without the fixed gap is the depth per point of text size. A longest
      // name of 10 characters at 45 degrees needs about 5.66, so 47 points of room bring size 10
      // down to about 8.3.
      const double depth_per_point = turned_depth(chart.categories, 1, *angle) - 3;
      if (depth_per_point > 0) size = std::clamp((f.h - r.y1 - 3) / depth_per_point, std::min(5.0, s), s);
    }
    for (std::size_t k = 0; k < chart.categories.size(); ++k) {
      const std::string& name = chart.categories[k];
      const Affine turn{std::cos(a), -std::sin(a), std::sin(a), std::cos(a), r.x0 + axes.centre(k),
                        r.y1 + 3 + 0.5 * size};
      // The rectangle runs from -length to 0 with right alignment, so the name's end sits at the
      // turn's origin under the category's centre.
      const double length = turned_width(name, size);
      label(f.context, f.resolve, f.transform * turn, name, {-length, -0.65 * size, 0, 0.65 * size}, HAlign::right,
            VAnchor::middle, size, f.text, names.bold);
    }
    return;
  }
  for (std::size_t k = 0; k < chart.categories.size(); ++k) {
    const double c = r.x0 + axes.centre(k);
    // One name that is too wide puts all of them in wrap mode, but a name without a usable break
    // stays on one line. The label's height grows from 1.6 to 2.8 sizes to hold two lines.
    const std::string text = wrap ? wrapped_name(chart.categories[k]) : chart.categories[k];
    label(f.context, f.resolve, f.transform, text,
          {c - axes.slot / 2, r.y1 + 3, c + axes.slot / 2, r.y1 + (wrap ? 2.8 : 1.6) * s}, HAlign::centre, VAnchor::top,
          s, f.text, names.bold);
  }
}

}  // namespace

// A scatter chart's x label: a whole number when within 1e-9 of one, else
// the shortest decimal that reads back as the value, never with an exponent.
std::string x_label(double v) {
  const double whole = std::round(v);
  // Fixed notation writes out all the digits, and the largest doubles have 309 of them before the
  // point, so the buffer must be this generous.
  char buffer[400];
  const auto [end, error] = std::fabs(v - whole) < 1e-9
                                ? std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0)
                                : std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (error != std::errc()) return {};
  std::string text(buffer, end);
  // A tiny negative value such as -1e-12 rounds to negative zero, which would print with its sign.
  return text == "-0" ? "0" : text;
}

// A category name in wrap mode: split at the white space nearest its middle
// character (the first of equally near ones) unless that is its first or
// last character; the white space around the split goes.
std::string wrapped_name(std::string_view name) {
  namespace unicode = sheetloom_fonts::unicode;
  const std::vector<char32_t> chars = unicode::code_points(name);
  // The split is found by character but cut by byte, so these offsets translate between the two.
  // Cutting at character indexes would break names with multi-byte characters.
  const std::vector<std::size_t> at = unicode::char_offsets(name);
  // "North America" has 13 characters, so the middle is 6; the space at 5 is one away and the name
  // becomes "North" over "America".
  const std::size_t middle = chars.size() / 2;
  // Indexes are unsigned, so the smaller is taken from the larger to avoid wrapping around below
  // zero.
  const auto distance = [&](std::size_t i) { return i > middle ? i - middle : middle - i; };
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    if (unicode::is_white_space(chars[k]) && (!best || distance(k) < distance(*best))) best = k;
  }
  if (!best || *best == 0 || *best + 1 == chars.size()) return std::string(name);
  std::size_t end = *best, start = *best + 1;
  while (end > 0 && unicode::is_white_space(chars[end - 1])) --end;
  while (start < chars.size() && unicode::is_white_space(chars[start])) ++start;
  const std::size_t end_byte = at[end];
  // When `start` has run past the last character there is no offset to look up, and the end of the
  // name is used.
  const std::size_t start_byte = start < chars.size() ? at[start] : name.size();
  return std::string(name.substr(0, end_byte)) + "\n" + std::string(name.substr(start_byte));
}

// Uses an estimate of 0.5 s per character: at size 10 a name of 10 characters needs 50 points and
// does not fit a slot of 40. A single such name is enough to switch the whole axis.
bool wrap_mode(const std::vector<std::string>& names, double s, double slot) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return 0.5 * s * double(characters(name)) > slot; });
}

// Asks whether some name is still too wide after its split, judged by the longer line. At size 10
// "North America" needs 35 points for its second line, so it fits a slot of 40 but not one of 30.
bool turned_mode(const std::vector<std::string>& names, double s, double slot) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    const std::string wrapped = wrapped_name(name);
    const std::size_t split = wrapped.find('\n');
    const std::string_view text = wrapped;
    const std::size_t longest = split == std::string::npos
                                    ? characters(text)
                                    : std::max(characters(text.substr(0, split)), characters(text.substr(split + 1)));
    return 0.5 * s * double(longest) > slot;
  });
}

// The extra half size is slack beyond the estimate: 10 characters at size 10 give 55 + 5 = 60
// points.
double turned_width(std::string_view name, double s) { return 0.55 * s * double(characters(name)) + 0.5 * s; }

double turned_depth(const std::vector<std::string>& names, double s, double angle) {
  double longest = 0;
  for (const auto& name : names) longest = std::max(longest, turned_width(name, s));
  // The turned text's drop below the axis: its length and its own height
  // at the angle, and the gap above it.
  const double a = angle * sheetloom_geom::kPi / 180;
  // For a width of 60 at size 10 and 45 degrees this is about 42.4 + 9.2 + 3 + 5 = 59.6. The terms
  // mirror how category_labels places the text, 3 points plus half a size below the plot and 1.3
  // sizes high, so the two must change together. category_labels also relies on 3 being the one
  // part that does not grow with the size.
  return longest * std::sin(a) + 1.3 * s * std::cos(a) + 3 + 0.5 * s;
}

std::optional<double> name_turn(const Chart& chart, double s, double slot) {
  // A turn stated by the chart settles the matter: 1 degree or more is used as given, and anything
  // less means the names are not turned, however long they are.
  if (const auto& turn = chart.category_label_turn) {
    if (*turn >= 1) return *turn;
    return std::nullopt;
  }
  // A line of a split name is no longer than the name itself, so turned names would also fail the
  // wrap test. Checking that first avoids splitting names that fit anyway.
  if (wrap_mode(chart.categories, s, slot) && turned_mode(chart.categories, s, slot)) return 45.0;
  return std::nullopt;
}

// Takes the length before the axis labels have their room, so it sets aside 4.5 s or 1.8 s for
// them. At size 10, 200 points of height give (200 - 18) / 19, so 9 steps, and 400 points of width
// give (400 - 45) / 60, so 5. A result that is not finite becomes 2, which also keeps the
// conversion to unsigned valid.
unsigned tick_target(double length, double s, bool horizontal) {
  const double n = horizontal ? std::floor((length - 4.5 * s) / (6 * s)) : std::floor((length - 1.8 * s) / (1.9 * s));
  return unsigned(std::clamp(std::isfinite(n) ? n : 2.0, 2.0, 12.0));
}

std::vector<double> minor_values(const Scale& scale, const Ticks& ticks) {
  // Divides the step actually used, which ticks_of may have made coarser than the scale's major
  // unit. Taking the scale's unit would put the minor lines out of step with the major ones.
  const double unit = ticks.step / 5;
  const double lines = std::clamp(std::round((scale.max - scale.min) / std::max(unit, 1e-12)), 1.0, kMostMinorLines);
  const auto m = std::size_t(std::isfinite(lines) ? lines : 1);
  std::vector<double> values;
  for (std::size_t i = 0; i <= m; ++i) {
    // Multiples of five fall on major ticks and are left out. A scale from 0 to 10 with step 5
    // gives 1 to 4 and 6 to 9.
    if (i % 5 != 0) values.push_back(tick_value(scale, scale.min + double(i) * unit));
  }
  return values;
}

// Returns one more value than there are steps, since both ends are included. With range 100, major
// unit 1 and `most` 30, the 100 steps are too many; the multiple becomes 4, leaving 25 steps and
// 26 values.
Ticks ticks_of(const Scale& scale, std::size_t most) {
  Ticks ticks;
  const double limit = double(std::max<std::size_t>(most, 1));
  const double range = scale.max - scale.min;
  // Keeps a zero or negative major unit from dividing by zero or stepping backwards.
  const double major = std::max(scale.major, 1e-12);
  double count = std::round(range / major);
  double step = major;
  if (std::isfinite(count) && count > double(limit)) {
    // The smallest whole multiple of the major unit that keeps `most` steps.
    double multiple = std::ceil(count / double(limit));
    while (std::round(range / (multiple * major)) > double(limit)) ++multiple;
    step = multiple * major;
    count = std::round(range / step);
  }
  ticks.step = step;
  // At least one step remains even for an empty range, and a count that is not finite is never
  // converted to an integer.
  ticks.count = std::isfinite(count) ? std::size_t(std::clamp(count, 1.0, double(limit))) : 1;
  // Values are computed from the index rather than by repeated adding, so rounding errors do not
  // build up along the axis.
  for (std::size_t i = 0; i <= ticks.count; ++i)
    ticks.values.push_back(tick_value(scale, scale.min + double(i) * step));
  return ticks;
}

double Axes::map_value(double v) const {
  // NaN is passed through, so the caller gets NaN back instead of a position that looks real.
  if (std::isnan(v)) return v;
  const Scale& s = primary;
  if (s.log_base) {
    // Zero and negative values have no logarithm, so they are raised to the smallest normal
    // positive double first. The result is held at one below the minimum, and the clamp that
    // follows puts it on the plot's edge.
    v = std::max(std::log(std::max(v, std::numeric_limits<double>::min())) / std::log(*s.log_base), s.min - 1);
  }
  // Values outside the scale land on the plot's edge. The inner maximum keeps the bounds in order,
  // as std::clamp is undefined when the upper one is smaller.
  const double t = std::clamp(v, s.min, std::max(s.min, s.max)) - s.min;
  const double range = std::max(s.max - s.min, 1e-9);
  // y grows downwards, so a vertical axis subtracts from the bottom: on a scale from 0 to 10 with
  // the plot between 0 and 200, the value 2.5 lies at 150.
  return horizontal ? plot.x0 + t / range * (plot.x1 - plot.x0) : plot.y1 - t / range * (plot.y1 - plot.y0);
}

double Axes::map_secondary(double v) const {
  // Without a secondary scale there is no position to give, and NaN marks that. The mapping is
  // vertical because axis_plot sets this scale just for charts that are not horizontal.
  if (std::isnan(v) || !secondary) return std::numeric_limits<double>::quiet_NaN();
  const Scale& s = *secondary;
  const double t = std::clamp(v, s.min, std::max(s.min, s.max)) - s.min;
  return plot.y1 - t / std::max(s.max - s.min, 1e-9) * (plot.y1 - plot.y0);
}

// The steps depend on one another in this order: titles shrink the region, the region's length
// sets the tick target and scale, the tick labels' widths set the side insets, and the insets give
// the slot width that decides whether names are turned and how deep they reach. Only then is the
// plot rectangle known, and everything drawn after that is placed by it.
void axis_plot(const Frame& f, const Region& region, const model::chart::BoxGroups* boxes) {
  const Chart& chart = f.chart;
  const double s = f.s;
  const TextStyle numbers = text_style(f, chart.value_text, false);
  const double n_size = numbers.size;
  const double names = category_style(f).size;
  Axes axes;
  axes.layout_kind = layout_kind(chart);
  axes.horizontal = axes.layout_kind ? horizontal_kind(*axes.layout_kind)
                                     : chart.kind != ChartKind::Combo && horizontal_kind(chart.kind);
  Region r = region;
  axis_titles(f, axes, r);

  const unsigned n = tick_target(axes.horizontal ? r.right - r.left : r.bottom - r.top, s, axes.horizontal);
  axes.primary = primary_scale(chart, n);
  if (!axes.horizontal) {
    if (const auto secondary = chart.axis_scale(true, n)) {
      axes.secondary = Scale{secondary->min, secondary->max, secondary->major_unit, {}};
    }
  }
  const Ticks ticks = ticks_of(axes.primary);
  const std::optional<Ticks> secondary_ticks = axes.secondary ? std::optional(ticks_of(*axes.secondary)) : std::nullopt;
  // A deleted secondary axis loses its labels and their room, but its scale stays in `axes`, so
  // map_secondary keeps working.
  const bool secondary_shown = secondary_ticks && !chart.secondary_axis_deleted;

  // Caps the value labels at 30% of the width on either side, so very long numbers leave at least
  // 40% for the plot.
  const double most_inset = 0.3 * (r.right - r.left);
  const double left_inset =
      axes.horizontal ? (chart.category_labels_hidden ? 0.5 * s : 4.5 * names)
      : chart.value_axis_deleted
          ? 0.5 * s
          : std::min(std::max(label_width(chart, false, ticks, n_size), 1.5 * n_size), most_inset);
  const double right_inset =
      secondary_shown
          ? std::min(std::max(label_width(chart, true, *secondary_ticks, n_size), 1.5 * n_size), most_inset)
          : 0;
  std::size_t count = chart.categories.size();
  for (const auto& series : chart.series) count = std::max(count, series.values.size());
  // Series may hold more values than there are category names, so the longest list counts. The
  // minimum of 1 keeps the slot divisions away from zero.
  axes.n = std::max<std::size_t>(count, 1);
  std::tie(axes.forward, axes.backward) = extensions(chart);
  // Turned category names need more room below the plot than a line or
  // two: as much as the longest drops, up to half the region's height.
  double below = axes.horizontal                  ? 1.6 * n_size
                 : chart.category_labels_hidden ? 0.5 * s
                                                : 1.8 * names;
  if (!axes.horizontal && !x_extent(chart) && !chart.category_labels_hidden) {
    // This width and slot repeat the arithmetic used for the plot and its slot further down,
    // before the plot exists. Changing one without the other could reserve room for level names
    // and then draw turned ones.
    const double width = r.right - right_inset - (r.left + left_inset);
    const double slot = width / (double(axes.n) + axes.forward + axes.backward);
    if (const auto angle = name_turn(chart, names, slot)) {
      below =
          std::clamp(turned_depth(chart.categories, names, *angle), below, std::max(below, 0.5 * (r.bottom - r.top)));
    }
  }
  axes.plot = {r.left + left_inset, r.top, r.right - right_inset, r.bottom - below};
  // A plot the file places by hand keeps its rectangle; the labels go
  // around it.
  if (const auto& inner = chart.plot_inner)
    axes.plot = {inner->x * f.w, inner->y * f.h, (inner->x + inner->w) * f.w, (inner->y + inner->h) * f.h};
  const Rect& plot = axes.plot;
  if (chart.plot_area_fill) {
    paint::fill_path(f.context, f.resolve, *chart.plot_area_fill, std::nullopt, rect_path(plot), plot, f.transform,
                     sheetloom_geom::PathFill::norm, 1.0);
  }
  // Drawn after the fill and before the major lines, so the darker elements are not covered by the
  // minor grid.
  if (chart.minor_gridlines) minor_gridlines(f, axes, ticks);

  for (const double t : ticks.values) {
    const double p = axes.map_value(t);
    if (!chart.value_axis_deleted) {
      const std::string text = chart.axis_label(false, t);
      if (axes.horizontal) {
        label(f.context, f.resolve, f.transform, text, {p - 30, plot.y1 + 2, p + 30, plot.y1 + 1.5 * n_size},
              HAlign::centre, VAnchor::top, n_size, f.text, numbers.bold);
      } else {
        label(f.context, f.resolve, f.transform, text, {r.left, p - n_size, plot.x0 - 0.4 * n_size, p + n_size},
              HAlign::right, VAnchor::middle, n_size, f.text, numbers.bold);
      }
    }
    // The gridlines do not depend on the axis being shown; deleting the value axis removes its
    // labels alone.
    if (chart.major_gridlines) {
      Path line;
      line_across(line, axes, p);
      stroke_with(f, line, kMajorGrid, kGridWidth);
    }
  }
  if (secondary_shown) {
    for (const double t : secondary_ticks->values) {
      const double y = axes.map_secondary(t);
      label(f.context, f.resolve, f.transform, chart.axis_label(true, t),
            {plot.x1 + 0.4 * n_size, y - n_size, r.right, y + n_size}, HAlign::left, VAnchor::middle, n_size, f.text,
            numbers.bold);
    }
  }

  const double category_length = axes.horizontal ? plot.y1 - plot.y0 : plot.x1 - plot.x0;
  // Computed from the actual rectangle, as a plot placed by hand ignores the insets above.
  // Extensions take slots like categories: 300 points with 5 categories and 1 forward give 50
  // each.
  axes.slot = category_length / (double(axes.n) + axes.forward + axes.backward);
  // y grows downwards, so a horizontal chart has to count backwards to put its first category at
  // the bottom; the chart's own setting then flips that.
  axes.reversed = axes.horizontal ? !chart.category_reversed : chart.category_reversed;

  if (const auto extent = x_extent(chart)) {
    x_axis(f, axes, *extent);
  } else if (!chart.category_labels_hidden) {
    category_labels(f, axes, r.left);
  }

  // The box view replaces the other contents and ends here, without a baseline.
  if (boxes) {
    draw_boxes(f, axes, *boxes);
    return;
  }
  // The same list goes to the bars and the lines and then to draw_error_bars, which therefore has
  // to come after both.
  std::vector<ErrorBar> errors;
  draw_bars(f, axes, errors);
  draw_stock_marks(f, axes);
  draw_lines(f, axes, errors);
  draw_trendlines(f, axes);
  draw_error_bars(f, axes, errors);

  Path baseline;
  // Drawn last so that bars and lines do not cover it.
  line_across(baseline, axes, axes.map_value(axes.base_value()));
  stroke_with(f, baseline, kBaseline, kGridWidth);
}

double Axes::base_value() const {
  const Scale& s = primary;
  // Bars start from 0 where the scale contains it, else from the nearer end: 20 on a scale from 20
  // to 50, and -20 on one from -50 to -20. A log scale has no 0, so its lowest value is used,
  // which map_value takes back to the start of the axis.
  return s.log_base ? std::pow(*s.log_base, s.min) : std::clamp(0.0, s.min, std::max(s.min, s.max));
}

double Axes::centre(std::size_t k) const {
  // The result is an offset from the plot's left or top edge, which callers must add. Room for the
  // backward extension comes first: with a slot of 50 and 1 backward, category 0 is centred at 75.
  if (!reversed) return (0.5 + double(k) + backward) * slot;
  // Counting from the other end puts the forward extension first instead: with 5 categories, 1
  // forward and a slot of 50, category 0 is centred at 275. An index past the last category gets
  // 0, since the unsigned subtraction would wrap around.
  const double j = k < n ? double(n - 1 - k) : 0;
  return (0.5 + j + forward) * slot;
}

}  // namespace sheetloom_render::chart

// Axis scales and the derived views a chart is drawn from: stacked extents,
// histogram and pareto bins, box statistics, waterfall running totals,
// category trees and error-bar extents. Pure functions over a Chart; values
// that are absent or not finite are skipped before any arithmetic.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/chart.h"
#include "model/numfmt.h"

namespace sheetloom_model::chart {
namespace scale_detail {

// With both ends held to this magnitude, a difference of two axis values stays finite and can be
// divided into steps.
constexpr double kHuge = 1e100;
// An absolute threshold, not one relative to the data: values that differ by less are treated as
// one value, and an axis shorter than this is stretched before a unit is sought.
constexpr double kFlat = 1e-12;

bool counts(const std::optional<double>& v) { return v && std::isfinite(*v); }

// LineStacked and AreaStacked answer true here even when the chart sets percent_stack, so code
// that treats shares differently has to ask is_percent_stacked(chart, k) first.
bool is_stacked(ChartKind k) {
  return k == ChartKind::ColumnStacked || k == ChartKind::BarStacked || k == ChartKind::LineStacked ||
         k == ChartKind::AreaStacked;
}

bool is_percent_stacked(ChartKind k) {
  return k == ChartKind::ColumnPercentStacked || k == ChartKind::BarPercentStacked;
}

// The kinds drawn as shares of their category in `chart`: the 100 % stacked
// columns and bars, and stacked lines and areas of a 100 % stacked chart.
bool is_percent_stacked(const Chart& chart, ChartKind k) {
  const bool lines = k == ChartKind::LineStacked || k == ChartKind::AreaStacked;
  return is_percent_stacked(k) || (chart.percent_stack && lines);
}

bool is_xy(ChartKind k) { return k == ChartKind::Scatter || k == ChartKind::Bubble; }

std::optional<double> usable(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// Explicit axis settings beyond 1e100 would leave no room for steps.
std::optional<double> clamped(std::optional<double> v) {
  // Infinities and NaN are dropped rather than clamped, so such a setting counts as not given and
  // the data decide.
  if (!usable(v)) return std::nullopt;
  return std::clamp(*v, -kHuge, kHuge);
}

// A series of a combo chart draws as its own kind; a missing or nonsensical
// one (Combo itself) falls back to clustered columns.
ChartKind effective_kind(const Chart& chart, const Series& series) {
  if (chart.kind != ChartKind::Combo) return chart.kind;
  // The enum has a fixed one-byte type and can hold numbers above 27, so the comparison rejects
  // those as well as Combo.
  if (series.kind && *series.kind != ChartKind::Combo &&
      static_cast<unsigned>(*series.kind) < static_cast<unsigned>(ChartKind::Combo))
    return *series.kind;
  return ChartKind::ColumnClustered;
}

// The bounds may start at zero, which keeps zero inside the result, or inverted at plus and minus
// infinity, in which case the first finite value sets both ends.
void widen(double v, double& low, double& high) {
  if (!std::isfinite(v)) return;
  low = std::min(low, v);
  high = std::max(high, v);
}

// Per-index sums of a stack, kept apart by sign, so bars above and below the
// axis reach their own totals.
struct StackSums {
  // Zero joins the positive sums. The counted flags separate a stack that sums to zero from an
  // index where no series had a value.
  std::vector<double> positive, negative;
  std::vector<bool> counted;
  explicit StackSums(std::size_t n) : positive(n), negative(n), counted(n) {}
  void add(std::size_t i, double v) {
    (v >= 0 ? positive : negative)[i] += v;
    counted[i] = true;
  }
  // A counted index contributes both its sums, so its baseline is included: 3 and 4 stacked give
  // low 0 and high 7. A sum that overflowed passes through as infinity and is cut back by
  // bounded().
  void widen_counted(double& low, double& high) const {
    for (std::size_t i = 0; i < counted.size(); ++i) {
      if (!counted[i]) continue;
      high = std::max(high, positive[i]);
      low = std::min(low, negative[i]);
    }
  }
};

// A linear unit walks 1, 2, 5, 10, 20, 50 ... from a power of ten until the
// axis holds at most the wanted number of steps.
double automatic_unit(double min, double max, unsigned intervals) {
  // The walk starts at the power of ten at or below the ideal step. For 0 to 99.25 in 5 steps the
  // ideal is 19.85, so the unit starts at 10, which needs 10 steps; 20 needs 5 and is taken.
  const double c = std::clamp(intervals, 1u, 50u);
  // Spans of a few subnormals would give a unit that underflows to zero.
  double unit = std::pow(10.0, std::max(std::floor(std::log10((max - min) / c)), -300.0));
  for (int step = 1; step <= 30; ++step) {
    // Steps are counted after rounding both ends outwards to multiples of the unit, which is how
    // the caller places ends that were not given.
    if (std::ceil(max / unit) - std::floor(min / unit) <= c) break;
    // The factors repeat as 2, 2.5, 2, so three rounds multiply the unit by ten: 1, 2, 5, 10.
    unit *= step % 3 == 2 ? 2.5 : 2.0;
  }
  return unit;
}

std::string shortest(double v) {
  // Fixed notation writes out all the places of a very large or very small double, over 300
  // characters, hence the generous buffer. It also means no exponent can upset the search for the
  // decimal point.
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// Rounds to two decimals, half away from zero, on the shortest decimal form
// of the value, so 1.005 reads 1.01 and not the 1.00 its binary value gives.
double round_two_decimals(double v) {
  if (!std::isfinite(v)) return v;
  std::string text = shortest(std::fabs(v));
  const auto point = text.find('.');
  // With two decimals or fewer there is nothing to round, and the value goes back unchanged.
  if (point == std::string::npos || text.size() - point <= 3) return v;
  const bool up = text[point + 3] >= '5';
  text.resize(point + 3);
  double magnitude = 0;
  std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // The text was cut after two decimals, so rounding up adds one hundredth in whole hundredths:
  // 1.236 is cut to 1.23, then 123 + 1 gives 1.24. Working on the magnitude and restoring the sign
  // afterwards makes halves go away from zero on both sides.
  if (up) magnitude = std::round(magnitude * 100 + 1) / 100;
  return std::signbit(v) ? -magnitude : magnitude;
}

std::string bin_number(double v) {
  const double r = round_two_decimals(v);
  if (!std::isfinite(r)) return shortest(r);
  const double whole = std::round(r);
  // The test for zero keeps a minus sign off the label: -0.001 rounds to negative zero and reads
  // 0.
  if (std::fabs(r - whole) <= 1e-9) return whole == 0 ? "0" : shortest(whole);
  return shortest(r);
}

std::string_view trimmed(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  // The result still points into the caller's text, so it must be copied if it has to outlive that
  // text.
  return s;
}

struct TreeEntry {
  // The index is the point's position in the first series; the path runs from the outermost label
  // to the category itself.
  std::size_t index;
  std::vector<std::string> path;
};

// Turns index paths into nodes from label `depth` on. A run of neighbours
// sharing their next label becomes one group; equal labels that are not
// neighbours stay apart, as the file lists them.
std::vector<TreeNode> build_tree(const std::vector<TreeEntry>& entries, std::size_t begin,
                                 std::size_t end, std::size_t depth, const Series& first) {
  std::vector<TreeNode> nodes;
  std::size_t i = begin;
  while (i < end) {
    const auto& path = entries[i].path;
    // At most one label is left at this depth, so the entry is a leaf. A path of three labels
    // gives groups at depths 0 and 1 and its leaf at depth 2.
    if (path.size() < depth + 2) {
      TreeNode leaf;
      leaf.leaf = entries[i].index;
      if (path.size() > depth) leaf.label = path[depth];
      const auto idx = entries[i].index;
      // A point that is absent, not finite or negative becomes a leaf of value 0: it keeps its
      // place and label but adds nothing to its group's sum.
      if (idx < first.values.size() && counts(first.values[idx]))
        leaf.value = std::max(*first.values[idx], 0.0);
      nodes.push_back(std::move(leaf));
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < end && entries[j].path.size() >= depth + 2 && entries[j].path[depth] == path[depth]) ++j;
    TreeNode group;
    group.label = path[depth];
    // Entries i up to j share the label at this depth, so the recursion works on that slice from
    // the next label on. The children are complete when it returns, which lets the group's value
    // be summed from them.
    group.children = build_tree(entries, i, j, depth + 1, first);
    for (const auto& child : group.children) group.value += child.value;
    nodes.push_back(std::move(group));
    i = j;
  }
  return nodes;
}

// The point a fraction `t` of the way from a to b, also when b - a is
// beyond the largest double.
double between(double a, double b, double t) {
  if (t == 0) return a;
  const double d = b - a;
  // The second form never takes the difference: halfway from -1.5e308 to 1.5e308 it adds -0.75e308
  // and 0.75e308 and gives 0, where b - a would be infinite.
  return std::isfinite(d) ? a + t * d : a * (1 - t) + b * t;
}

// Sums of doubles near the largest one overflow; a sum that is still finite
// divided by the count is the mean, else the mean of the scaled-down values.
double mean_of(const std::vector<double>& values) {
  // The list must not be empty, as the count is a divisor; box_stats_by returns before this point
  // when it has no values.
  const auto n = static_cast<double>(values.size());
  const double sum = std::accumulate(values.begin(), values.end(), 0.0);
  if (std::isfinite(sum)) return sum / n;
  double mean = 0;
  for (double v : values) mean += v / n;
  return mean;
}

// The extent of totals that overflowed still ends at the largest double.
Extent bounded(double low, double high) {
  constexpr double kMax = std::numeric_limits<double>::max();
  return {std::clamp(low, -kMax, kMax), std::clamp(high, -kMax, kMax)};
}

// Quartile at fraction f of sorted values, by either method.
double quartile(const std::vector<double>& x, double f, bool inclusive) {
  // The values must be sorted and at least one must exist, since the size minus one would wrap
  // round for an empty list.
  const std::size_t last = x.size() - 1;
  if (inclusive) {
    // The inclusive method spreads the fraction over positions 0 to n - 1. For 1, 2, 3, 4 and f =
    // 0.25 the position is 0.75, which gives 1.75.
    const double h = std::clamp(f * static_cast<double>(last), 0.0, static_cast<double>(last));
    const auto lo = static_cast<std::size_t>(std::floor(h));
    return between(x[lo], x[std::min(lo + 1, last)], h - std::floor(h));
  }
  // The exclusive method uses 1-based positions from f times n + 1. For 1, 2, 3, 4 and f = 0.25
  // that is 1.25, a quarter of the way from the first value to the second, so 1.25. The clamp
  // keeps short lists inside their ends: a single value is its own quartile.
  const double h = std::clamp(f * static_cast<double>(x.size() + 1), 1.0, static_cast<double>(x.size()));
  const auto k = static_cast<std::size_t>(std::floor(h));
  const std::size_t below = k == 0 ? 0 : std::min(k - 1, last);
  return between(x[below], x[std::min(k, last)], h - std::floor(h));
}

// The drawn trendlines' y values widen an axis so no line leaves the plot.
void widen_by_trendlines(const Chart& chart, const Series& series, double& low, double& high) {
  for (double y : series.trendline_ys(is_xy(effective_kind(chart, series)))) widen(y, low, high);
}

}  // namespace scale_detail

AxisScale axis_scale(std::optional<double> explicit_min, std::optional<double> explicit_max,
                     std::optional<double> explicit_unit, unsigned intervals, bool pad, double data_low,
                     double data_high) {
  using namespace scale_detail;
  // Data that are not finite leave this 0 to 1 range in place, so a usable scale still comes out.
  double low = 0, high = 1;
  if (std::isfinite(data_low) && std::isfinite(data_high)) {
    low = std::clamp(std::min(data_low, data_high), -kHuge, kHuge);
    high = std::clamp(std::max(data_low, data_high), -kHuge, kHuge);
  }
  const auto given_min = clamped(explicit_min);
  const auto given_max = clamped(explicit_max);

  const double span = high - low;
  const bool flat = span < kFlat;
  // Flat data have no span to take a share of, so the padding is a twentieth of the value itself.
  const double padding = !pad ? 0 : flat ? std::fabs(high) / 20 : span / 20;

  // An axis starts at zero unless the data sit far enough from it that zero
  // would squash them into the top sixth.
  double provisional_min = low - padding;
  // Data from 80 to 100 start at zero because 80 is below 83.3; data from 90 to 100 start at 89.5
  // with padding. The test on high below mirrors this for data at or under zero.
  if (low >= 0 && (flat || low < high * 5 / 6)) provisional_min = 0;
  double provisional_max = high + padding;
  if (high <= 0 && (flat || high > low * 5 / 6)) provisional_max = 0;

  double min = given_min.value_or(provisional_min);
  double max = given_max.value_or(provisional_max);
  // Getting here means there is no usable length: all data are zero, or an explicit bound lies on
  // the wrong side of the data. A minimum of 200 over data up to 100 leaves the last branch to set
  // the maximum to 400. When both bounds are given and cross, the minimum is kept and the maximum
  // replaced.
  if (max - min < kFlat) {
    if (!given_min && !given_max) {
      max = min + std::max(std::fabs(min), 1.0);
    } else if (!given_min) {
      min = max > 0 ? 0 : max - std::max(std::fabs(max), 1.0);
    } else if (!given_max && min < 0) {
      max = 0;
    } else {
      max = min + std::max(std::fabs(min), 1.0);
    }
  }

  double unit = 0;
  // An explicit unit that would cut the axis into more than 1000 steps is passed over for an
  // automatic one, which bounds the number of gridlines and labels.
  if (const auto u = clamped(explicit_unit); u && *u > 0 && (max - min) / *u <= 1000) {
    unit = *u;
  } else {
    unit = automatic_unit(min, max, intervals);
  }
  // Ends that were not given move outwards to a multiple of the unit. The small tolerance absorbs
  // division error: 0.3 / 0.1 comes out just under 3 and would otherwise drop a whole step lower.
  if (!given_min) min = unit * std::floor(min / unit + 1e-9);
  if (!given_max) max = unit * std::ceil(max / unit - 1e-9);
  // At least one full step must fit, and this applies to an explicit maximum too: 0 to 10 with a
  // unit of 20 ends at 20.
  max = std::max(max, min + unit);
  return {min, max, unit};
}

std::optional<AxisScale> Chart::axis_scale(bool secondary, unsigned intervals) const {
  using namespace scale_detail;
  const auto extent = plotted_extent(secondary);
  if (!extent) return std::nullopt;
  // Shares already fill 0 to 1 exactly. With padding the top would be 1.05, and five intervals
  // would then run the axis on to 1.5.
  const bool pad = secondary || !is_percent_stacked(*this, kind);
  if (secondary)
    return chart::axis_scale(secondary_min, secondary_max, secondary_major_unit, intervals, pad,
                             extent->low, extent->high);
  return chart::axis_scale(value_min, value_max, value_major_unit, intervals, pad, extent->low,
                           extent->high);
}

std::optional<AxisScale> Chart::log_axis_scale(unsigned intervals) const {
  using namespace scale_detail;
  if (!value_log_base || !std::isfinite(*value_log_base) || *value_log_base < 2) return std::nullopt;
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0;
  for (const auto& s : series) {
    if (kind == ChartKind::Combo && s.secondary_axis) continue;
    for (const auto& v : s.values) {
      // Zero and negative values have no logarithm and are left out; if no positive value remains
      // there is no logarithmic scale.
      if (!counts(v) || *v <= 0) continue;
      smallest = std::min(smallest, *v);
      largest = std::max(largest, *v);
    }
  }
  if (largest <= 0) return std::nullopt;
  const double base = *value_log_base;
  const auto log_b = [base](double v) {
    return base == 10 ? std::log10(v) : base == 2 ? std::log2(v) : std::log(v) / std::log(base);
  };
  // log(27)/log(3) comes out a hair above 3: an exact power of the base must
  // not open a decade of its own.
  const auto snapped = [](double e) {
    const double whole = std::round(e);
    return std::fabs(e - whole) <= 1e-9 ? whole : e;
  };
  // Without explicit bounds the ends are whole exponents: values from 3 to 2500 in base 10 give 0
  // to 4. An explicit minimum is taken as its exact logarithm, so the axis can start between two
  // powers.
  double lower = std::floor(snapped(log_b(smallest)));
  if (value_min && std::isfinite(*value_min) && *value_min > 0) lower = log_b(*value_min);
  double upper = std::ceil(snapped(log_b(largest)));
  if (value_max && std::isfinite(*value_max) && *value_max > 0) upper = log_b(*value_max);
  upper = std::max(upper, lower + 1);
  // Steps are whole exponents, and the upper end is then pushed to a whole number of steps above
  // the lower one: 0 to 7 in 5 intervals gives a step of 2 and an end of 8. An explicit maximum is
  // extended in the same way.
  const double step = std::max(std::ceil((upper - lower) / std::max(intervals, 1u)), 1.0);
  upper = lower + step * std::ceil((upper - lower) / step);
  return AxisScale{lower, upper, step};
}

std::optional<Extent> Chart::plotted_extent(bool secondary) const {
  using namespace scale_detail;
  if (kind == ChartKind::Waterfall) {
    if (secondary) return std::nullopt;
    return value_range();
  }
  const bool combo = kind == ChartKind::Combo;
  // The secondary flag of a series matters only in a combo chart; elsewhere the whole list belongs
  // to the primary axis.
  std::vector<const Series*> on_axis;
  for (const auto& s : series)
    if (combo ? s.secondary_axis == secondary : !secondary) on_axis.push_back(&s);
  if (on_axis.empty()) {
    // An empty primary axis still gets an extent, which axis_scale turns into 0 to 1. A combo axis
    // without series gets none, so no scale is made for it.
    if (!secondary && !combo) return Extent{0, 0};
    return std::nullopt;
  }

  std::size_t n = 0;
  for (const auto* s : on_axis) n = std::max(n, s->values.size());
  double high = -std::numeric_limits<double>::infinity();
  double low = std::numeric_limits<double>::infinity();
  bool percent = false;

  // A combo chart takes this path whatever its series are, because stacked, share and plain kinds
  // can meet on one axis and each series has to be sorted by its own kind.
  if ((is_stacked(kind) && !is_percent_stacked(*this, kind)) || combo) {
    StackSums sums(n);
    for (const auto* s : on_axis) {
      const ChartKind k = effective_kind(*this, *s);
      for (std::size_t i = 0; i < s->values.size(); ++i) {
        if (!counts(s->values[i])) continue;
        const double v = *s->values[i];
        // This test comes before is_stacked, which is also true for the lines and areas of a 100 %
        // stacked chart; in the other order their raw values would be summed onto an axis of
        // shares.
        if (is_percent_stacked(*this, k)) {
          percent = true;
        } else if (is_stacked(k)) {
          sums.add(i, v);
        } else {
          widen(v, low, high);
        }
      }
    }
    sums.widen_counted(low, high);
  } else if (is_percent_stacked(*this, kind)) {
    for (const auto* s : on_axis)
      percent = percent || std::any_of(s->values.begin(), s->values.end(), counts);
  } else {
    for (const auto* s : on_axis)
      for (const auto& v : s->values)
        if (counts(v)) widen(*v, low, high);
  }

  if (percent) {
    // Shares need 0 to 1, but the range is widened rather than replaced, since a combo axis may
    // also carry plain values that reach further.
    high = std::max(high, 1.0);
    low = std::min(low, 0.0);
  } else if (!is_stacked(kind) && !is_percent_stacked(*this, kind)) {
    for (const auto* s : on_axis) {
      const ChartKind k = effective_kind(*this, *s);
      // Trendlines are computed from a series' own values, not from its height in the stack, so
      // stacked series do not widen the axis by them.
      if (combo && (is_stacked(k) || is_percent_stacked(*this, k))) continue;
      widen_by_trendlines(*this, *s, low, high);
    }
  }
  // If no value was found the bounds are still inverted infinities, and the extent falls back to 0
  // to 0.
  if (high >= low) return bounded(low, high);
  return Extent{0, 0};
}

Extent Chart::value_range() const {
  using namespace scale_detail;
  if (kind == ChartKind::Waterfall) {
    // Starting from zero ends keeps the baseline in the range. Both ends of a bar are needed, as a
    // falling bar ends below its start.
    Extent range;
    for (const auto& bar : waterfall_bars()) {
      widen(bar.start, range.low, range.high);
      widen(bar.end, range.low, range.high);
    }
    return range;
  }
  std::size_t n = categories.size();
  for (const auto& s : series) n = std::max(n, s.values.size());
  double low = 0, high = 0;
  // The overload on the kind alone is enough here: stacked lines and areas enter through
  // is_stacked whether or not they are shown as shares, and the share case is settled after the
  // sums.
  if (is_stacked(kind) || is_percent_stacked(kind)) {
    StackSums sums(n);
    for (const auto& s : series)
      for (std::size_t i = 0; i < s.values.size(); ++i)
        if (counts(s.values[i])) sums.add(i, *s.values[i]);
    for (std::size_t i = 0; i < n; ++i) {
      high = std::max(high, sums.positive[i]);
      low = std::min(low, sums.negative[i]);
    }
    if (is_percent_stacked(*this, kind)) return {0, 1};
    // Explicit bounds replace the computed ends here, unlike in plotted_extent, which leaves them
    // to axis_scale for kinds other than a waterfall.
    return bounded(usable(value_min).value_or(low), usable(value_max).value_or(high));
  }
  for (const auto& s : series)
    for (const auto& v : s.values)
      if (counts(v)) widen(*v, low, high);
  for (const auto& s : series) widen_by_trendlines(*this, s, low, high);
  return bounded(usable(value_min).value_or(low), usable(value_max).value_or(high));
}

std::vector<HistogramBin> Chart::histogram_bins() const {
  using namespace scale_detail;
  if (series.empty()) return {};
  std::vector<double> values;
  for (const auto& v : series.front().values)
    if (counts(v)) values.push_back(*v);
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const double m = values.front();
  const double span = values.back() - m;
  const auto n = static_cast<double>(values.size());

  double width = 0;
  if (bin_size && std::isfinite(*bin_size) && *bin_size > 0) {
    // A usable bin size wins over a bin count, and the automatic width is the last resort.
    width = *bin_size;
  } else if (bin_count && *bin_count != 0) {
    width = span / *bin_count;
  } else {
    // Scott's rule: bins as wide as 3.49 standard deviations over the cube
    // root of the count. The deviations are taken in units of the span so
    // their squares cannot overflow.
    const double unit = span > 0 && std::isfinite(span) ? span : 1;
    double mean = 0;
    for (double v : values) mean += (v - m) / unit / n;
    double squares = 0;
    for (double v : values) squares += ((v - m) / unit - mean) * ((v - m) / unit - mean);
    // For 1, 2, 3, 4 the deviation is 0.43 of the span of 3, so the width is 3.49 * 3 * 0.43 /
    // 1.587, about 2.84, and the span takes two bins.
    width = 3.49 * unit * std::sqrt(squares / std::max(n - 1, 1.0)) / std::cbrt(n);
  }
  // Equal values have no span to divide: three values of 7 end up in one bin from 7 to 8.
  if (!(span > 0) || !std::isfinite(span) || !(width > 0) || !std::isfinite(width)) {
    // A span past the largest double gets one bin over all the values.
    const double end = std::isfinite(span) ? m + std::max(span, 1.0) : values.back();
    return {HistogramBin{m, end, values.size()}};
  }
  const auto bins = static_cast<std::size_t>(std::clamp(std::ceil(span / width), 1.0, 1000.0));
  // With the number of bins capped at 1000 the width has to grow, or the last bin would stop short
  // of the largest value: a span of 5000 with size 1 becomes 1000 bins of width 5.
  width = std::max(width, span / 1000);

  std::vector<HistogramBin> out(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    // Edges are computed from the minimum rather than added up, so a bin's end equals the next
    // bin's start exactly and rounding error does not build up.
    out[k].start = m + static_cast<double>(k) * width;
    out[k].end = m + static_cast<double>(k + 1) * width;
  }
  for (double v : values) {
    // Closed on the right: a value on a boundary belongs to the bin below.
    const double above = std::ceil((v - m) / width);
    // With minimum 0 and width 10, the value 10 gives 1 and lands in bin 0, while 10.5 gives 2 and
    // lands in bin 1. The minimum itself gives 0 and is put in bin 0; the upper limit catches a
    // rounding excess at the far end.
    std::size_t k = above <= 0 ? 0 : static_cast<std::size_t>(std::min(above - 1, static_cast<double>(bins - 1)));
    ++out[k].count;
  }
  return out;
}

Chart Chart::histogram_view() const {
  using namespace scale_detail;
  Chart view = *this;
  auto bins = histogram_bins();
  const bool pareto = kind == ChartKind::Pareto;
  if (pareto)
    std::stable_sort(bins.begin(), bins.end(),
                     [](const HistogramBin& a, const HistogramBin& b) { return a.count > b.count; });

  // The smallest start has to be searched for because a pareto's bins are now in order of count.
  // That bin is closed on the left as well, since it holds the minimum.
  double first_start = std::numeric_limits<double>::infinity();
  for (const auto& bin : bins) first_start = std::min(first_start, bin.start);
  view.categories.clear();
  for (const auto& bin : bins) {
    const char* open = bin.start == first_start ? "[" : "(";
    view.categories.push_back(open + bin_number(bin.start) + ", " + bin_number(bin.end) + "]");
  }

  // Copying the first series keeps its name, fill and other settings; its values are swapped for
  // the bin counts.
  Series counted = series.empty() ? Series{} : series.front();
  counted.values.clear();
  double total = 0;
  for (const auto& bin : bins) {
    counted.values.emplace_back(static_cast<double>(bin.count));
    total += static_cast<double>(bin.count);
  }
  counted.kind = pareto ? std::optional(ChartKind::ColumnClustered) : std::nullopt;
  view.series = {counted};

  if (pareto) {
    Series cumulative;
    cumulative.name = "Cumulative %";
    cumulative.kind = ChartKind::Line;
    cumulative.secondary_axis = true;
    double running = 0;
    for (const auto& bin : bins) {
      running += static_cast<double>(bin.count);
      cumulative.values.emplace_back(running / std::max(total, 1.0));
    }
    view.series.push_back(std::move(cumulative));
    // The running share is a fraction of the total, so counts of 5, 3 and 2 plot as 0.5, 0.8 and 1
    // on a fixed axis labelled in steps of 20 %.
    view.secondary_min = 0;
    view.secondary_max = 1;
    view.secondary_major_unit = 0.2;
    view.secondary_number_format = "0%";
    view.kind = ChartKind::Combo;
  } else {
    view.kind = ChartKind::ColumnClustered;
  }
  // Subtotals refer to points by index and the source text describes the chart before binning, so
  // neither fits the new series.
  view.subtotals.clear();
  view.source.reset();
  view.vary_colors = false;
  view.gap_width = 0;
  return view;
}

std::optional<BoxStats> box_stats_by(std::vector<double> values, bool inclusive) {
  using namespace scale_detail;
  // Sorting needs a strict order, which NaN breaks.
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  BoxStats box;
  box.q1 = quartile(values, 0.25, inclusive);
  box.median = quartile(values, 0.5, inclusive);
  box.q3 = quartile(values, 0.75, inclusive);
  const double iqr = box.q3 - box.q1;
  // For 1, 2, 3, 4, 100 by the inclusive method the quartiles are 2 and 4 and the fences -1 and 7,
  // so 100 is an outlier and the upper whisker stops at 4. The mean, 22, still includes it.
  const double lower_fence = box.q1 - 1.5 * iqr;
  const double upper_fence = box.q3 + 1.5 * iqr;
  std::optional<double> smallest_inlier, largest_inlier;
  for (double v : values) {
    if (v < lower_fence || v > upper_fence) {
      box.outliers.push_back(v);
      continue;
    }
    // The values are sorted, so the first one inside the fences is the smallest and the last one
    // the largest.
    if (!smallest_inlier) smallest_inlier = v;
    largest_inlier = v;
  }
  // An interpolated quartile can lie beyond the last inlier: 1, 1, 1, 100 gives an inclusive third
  // quartile of 25.75 with 100 as an outlier. Taking the further of the two keeps the whiskers
  // from ending inside the box.
  box.lower_whisker = smallest_inlier ? std::min(*smallest_inlier, box.q1) : box.q1;
  box.upper_whisker = largest_inlier ? std::max(*largest_inlier, box.q3) : box.q3;
  box.mean = mean_of(values);
  return box;
}

BoxGroups Chart::box_groups() const {
  using namespace scale_detail;
  BoxGroups groups;
  std::vector<std::size_t> group_of;  // by category index
  std::unordered_map<std::string_view, std::size_t> group_by_label;
  for (const auto& category : categories) {
    // Categories A, B, A give the groups 0, 1, 0. The map's keys are views into the categories,
    // which stay unchanged while it is in use.
    const auto [at, added] = group_by_label.try_emplace(category, groups.labels.size());
    if (added) groups.labels.push_back(category);
    group_of.push_back(at->second);
  }
  if (groups.labels.empty()) groups.labels.emplace_back();
  const auto empty = group_by_label.find("");
  // Decides where values past the end of the category list go: to the single group when there are
  // no categories, otherwise to the group just looked up, or nowhere if it was not found.
  const std::optional<std::size_t> beyond_categories =
      categories.empty() ? std::optional<std::size_t>(0)
      : empty == group_by_label.end() ? std::nullopt
                                      : std::optional(empty->second);

  for (const auto& s : series) {
    std::vector<std::vector<double>> per_group(groups.labels.size());
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      if (!counts(s.values[i])) continue;
      const auto group = i < group_of.size() ? std::optional(group_of[i]) : beyond_categories;
      if (group) per_group[*group].push_back(*s.values[i]);
    }
    auto& boxes = groups.boxes.emplace_back();
    // A group without values still gets an empty entry, so a box's position matches its label's in
    // every series.
    for (auto& values : per_group) boxes.push_back(box_stats_by(std::move(values), quartile_inclusive));
  }
  return groups;
}

std::vector<TreeNode> Chart::category_tree() const {
  using namespace scale_detail;
  if (series.empty()) return {};
  const std::size_t levels = std::min<std::size_t>(category_levels.size(), 16);
  const std::size_t n = std::max(categories.size(), series.front().values.size());
  // A level's label is usually written once, at the first point of its branch; it is remembered
  // here and applies to the following points until another replaces it.
  std::vector<std::string> remembered(levels);
  std::vector<TreeEntry> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // An outer label opens a new branch: the inner labels under the old one
    // no longer apply.
    for (std::size_t level = levels; level-- > 0;) {
      const auto& labels = category_levels[level];
      if (i >= labels.size()) continue;
      const auto text = trimmed(labels[i]);
      if (text.empty()) continue;
      remembered[level] = std::string(text);
      // Levels are visited from the outermost inwards, so a new outer label clears the inner ones
      // before this point's own inner labels are read.
      for (std::size_t inner = 0; inner < level; ++inner) remembered[inner].clear();
    }
    TreeEntry entry{i, {}};
    // The first stored level is the one next to the categories, so reversing the list puts the
    // outermost label first, as build_tree expects.
    entry.path.assign(remembered.rbegin(), remembered.rend());
    entry.path.push_back(i < categories.size() ? categories[i] : std::string());
    entries.push_back(std::move(entry));
  }
  return build_tree(entries, 0, entries.size(), 0, series.front());
}

std::vector<WaterfallBar> Chart::waterfall_bars() const {
  using namespace scale_detail;
  if (series.empty()) return {};
  const std::unordered_set<std::uint32_t> totals(subtotals.begin(), subtotals.end());
  std::vector<WaterfallBar> bars;
  double running = 0;
  const auto& values = series.front().values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A missing value counts as 0 and still gets a bar, which keeps bar positions equal to point
    // indexes.
    const double v = counts(values[i]) ? *values[i] : 0;
    if (i <= std::numeric_limits<std::uint32_t>::max() && totals.count(static_cast<std::uint32_t>(i))) {
      // A total starts from zero and resets the running sum to its own value. Values 10, 5, -3, 12
      // with point 3 as a total give 0 to 10, 10 to 15, 15 to 12 and 0 to 12.
      bars.push_back({0, v});
      running = v;
    } else {
      bars.push_back({running, running + v});
      running += v;
    }
  }
  return bars;
}

std::string Chart::axis_label(bool secondary, double value) const {
  using namespace scale_detail;
  const auto& own = secondary ? secondary_number_format : value_number_format;
  // Percent-stacked values are fractions of the stack: a plain number would
  // label the axis 0 to 1.
  const bool percent_axis = !secondary && is_percent_stacked(*this, kind);
  std::string_view code = own ? std::string_view(*own) : percent_axis ? "0%" : "General";
  // A General format written in the file is treated like no format on such an axis, so 0.5 reads
  // 50%; another explicit code is kept.
  if (percent_axis && code == "General") code = "0%";
  return numfmt::format(code, language, value);
}

std::string Chart::data_label(const Series& s, double value) const {
  using namespace scale_detail;
  std::string_view code = "General";
  if (s.label_number_format) {
    // The series' own format comes first, then the secondary axis' for a series on it in a combo
    // chart, then the value axis'. A secondary series whose axis has no format therefore uses the
    // primary one.
    code = *s.label_number_format;
  } else if (kind == ChartKind::Combo && s.secondary_axis && secondary_number_format) {
    code = *secondary_number_format;
  } else if (value_number_format) {
    code = *value_number_format;
  }
  return numfmt::format(code, language, value);
}

SeriesStats SeriesStats::of(const std::vector<std::optional<double>>& values) {
  using namespace scale_detail;
  SeriesStats stats;
  double sum = 0;
  for (const auto& v : values)
    if (counts(v)) {
      stats.count += 1;
      sum += *v;
    }
  // Dividing by at least 1 gives a mean of 0 when there are no values.
  stats.mean = sum / std::max(stats.count, 1.0);
  if (stats.count >= 2) {
    double squares = 0;
    for (const auto& v : values)
      if (counts(v)) squares += (*v - stats.mean) * (*v - stats.mean);
    // The divisor is the count less one: 2, 4, 6 have mean 4 and squares summing to 8, so the
    // deviation is 2. A single value keeps a deviation of 0.
    stats.std_dev = std::sqrt(squares / (stats.count - 1));
  }
  return stats;
}

std::optional<Extent> ErrorBars::range_in(const SeriesStats& stats, std::size_t index, double point) const {
  using namespace scale_detail;
  const auto at = [index](const std::vector<std::optional<double>>& list) {
    return index < list.size() && list[index] ? *list[index] : 0.0;
  };
  // These defaults serve the fixed value, and also a value type that matches none of the names
  // tested below.
  double plus = value, minus = value, centre = point;
  if (value_type == "cust") {
    plus = at(plus_values);
    minus = at(minus_values);
  } else if (value_type == "stdDev") {
    // Deviation bars are centred on the mean of the series, not on the point, so they cover the
    // same stretch at every index.
    plus = minus = stats.std_dev * value;
    centre = stats.mean;
  } else if (value_type == "stdErr") {
    plus = minus = stats.std_dev / std::sqrt(std::max(stats.count, 1.0));
  } else if (value_type == "percentage") {
    // The absolute value keeps the low end low for negative points: -50 with 10 percent runs from
    // -55 to -45.
    plus = minus = std::fabs(point * value / 100);
  }
  Extent extent{centre - minus, centre + plus};
  if (bar_type == "plus") extent.low = centre;
  if (bar_type == "minus") extent.high = centre;
  // Checked after the unused side has been cut off, so an infinite minus amount does not cost a
  // plus-only bar its range.
  if (!std::isfinite(extent.low) || !std::isfinite(extent.high)) return std::nullopt;
  // A negative amount (custom values may be anything) reaches the other way:
  // the same stretch is drawn, and low stays the low end.
  if (extent.low > extent.high) std::swap(extent.low, extent.high);
  return extent;
}

std::optional<Extent> ErrorBars::range(const std::vector<std::optional<double>>& values, std::size_t index,
                                       double point) const {
  // This goes through the whole series again on each call; a loop over many points can compute the
  // statistics once and call range_in.
  return range_in(SeriesStats::of(values), index, point);
}

}  // namespace sheetloom_model::chart

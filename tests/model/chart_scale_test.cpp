/*
 * Checks the numbers a chart is drawn from: axis scales, data extents, histogram bins, box
 * statistics, category trees, waterfall bars, error bars and labels. Most tests build small charts
 * with series_of and chart_of, run them through a table of named cases and compare with values
 * worked out by hand. Computed fractions are compared through near or same_scale, while counts,
 * labels and sums of whole numbers are compared exactly. Two tests go beyond hand-made cases, one
 * taking quartiles from Python and another feeding random extreme values through the views. Both
 * random engines and the input sets start from fixed seeds, so a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/chart.h"
#include "peer_process.h"
#include "support/peers.h"

namespace sheetloom_model::chart {
namespace {

// Stands for a value that is present but not a number, which the code under test must treat apart
// from a blank, written as an empty optional.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Values = std::vector<std::optional<double>>;

// The tolerance is relative for large values and absolute below 1: against 2000 it is 2e-6,
// against 0.2 it is 1e-9. A NaN on either side makes the comparison false, so it counts as a
// mismatch.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

::testing::AssertionResult same_scale(const AxisScale& got, const AxisScale& want) {
  // All three numbers must agree. Returning an AssertionResult instead of a bool lets a failed
  // EXPECT_TRUE print both scales.
  if (near(got.min, want.min) && near(got.max, want.max) && near(got.major_unit, want.major_unit))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.min << ", " << got.max << ", " << got.major_unit
                                       << "), want (" << want.min << ", " << want.max << ", "
                                       << want.major_unit << ")";
}

// Leaves the other fields at their defaults, so a test sets only what it is about. A blank is
// written as std::nullopt in the list.
Series series_of(Values values) {
  Series s;
  s.values = std::move(values);
  return s;
}

// The chart owns its series, so tests can go on to change chart.series in place without touching
// another chart.
Chart chart_of(ChartKind kind, std::vector<Series> series) {
  Chart chart;
  chart.kind = kind;
  chart.series = std::move(series);
  return chart;
}

TEST(AxisScale, rounds_data_out_to_units_of_one_two_or_five) {
  const std::optional<double> none;
  // min, max and unit are the explicit axis settings, empty when the axis is automatic. low and
  // high are the data range, and pad asks for some room beyond it before rounding.
  struct Case {
    const char* what;
    std::optional<double> min, max, unit;
    unsigned intervals;
    bool pad;
    double low, high;
    AxisScale want;
  };
  // In the first row the padded top 10.5 over 6 intervals gives a raw step of 1.75, which goes up
  // to 2, and 10.5 then rounds out to 12. In the fifth explicit-bound row a minimum of 100 lies
  // above the data, so the axis opens upward by its own size: 100 to 200 in steps of 20.
  const Case cases[] = {
      {"padded 10.5 rounds up to the unit", none, none, none, 6, true, 0, 10, {0, 12, 2}},
      {"data far from zero keep their start", none, none, none, 5, false, 50, 60, {50, 60, 2}},
      {"flat positive data start at zero", none, none, none, 5, true, 5, 5, {0, 6, 2}},
      {"flat negative data end at zero", none, none, none, 5, false, -3, -3, {-3, 0, 1}},
      {"data bounds in either order", none, none, none, 5, false, 60, 50, {50, 60, 2}},
      {"a unit giving 100,000 steps is ignored", none, none, 0.001, 5, false, 0, 100, {0, 100, 20}},
      {"a usable unit is kept", none, none, 25.0, 5, false, 0, 100, {0, 100, 25}},
      {"a negative unit is ignored", none, none, -5.0, 5, false, 0, 100, {0, 100, 20}},
      {"non-finite data read as 0..1", none, none, none, 5, false, kNaN, 1, {0, 1, 0.2}},
      {"non-finite data padded", none, none, none, 5, true, 0, kInf, {0, 1.5, 0.5}},
      {"equal explicit bounds open upward", 5.0, 5.0, none, 5, false, 0, 10, {5, 10, 1}},
      {"reversed explicit bounds open upward", 10.0, 2.0, none, 5, false, 0, 10, {10, 20, 2}},
      {"an explicit maximum of zero over zero data", none, 0.0, none, 5, false, 0, 0, {-1, 0, 0.2}},
      {"an explicit negative minimum above the data", -4.0, none, none, 4, false, -10, -9, {-4, 0, 1}},
      {"an explicit minimum above the data", 100.0, none, none, 5, false, 0, 10, {100, 200, 20}},
      {"explicit bounds are not rounded", 0.5, 9.5, none, 5, false, 0, 10, {0.5, 9.5, 2}},
      {"non-finite explicit values are ignored", kNaN, kInf, kNaN, 6, true, 0, 10, {0, 12, 2}},
      {"no intervals counts as one", none, none, none, 0, false, 0, 10, {0, 10, 10}},
      {"intervals are capped at 50", none, none, none, 1000, false, 0, 1, {0, 1, 0.02}},
      {"huge data are clamped to 1e100", none, none, none, 5, false, 0, 1e300, {0, 1e100, 2e99}},
      {"tiny spans still get a unit", none, none, none, 5, false, 1, 1 + 1e-10, {1, 1 + 1e-10, 2e-11}},
  };
  for (const auto& c : cases) {
    const auto got = axis_scale(c.min, c.max, c.unit, c.intervals, c.pad, c.low, c.high);
    // The expected unit of the tiny span, 2e-11, is smaller than the tolerance same_scale allows.
    // The checks after this one therefore ask separately for a maximum above the minimum and a
    // positive unit, whichever case runs.
    EXPECT_TRUE(same_scale(got, c.want)) << c.what;
    EXPECT_GT(got.max, got.min) << c.what;
    EXPECT_TRUE(std::isfinite(got.major_unit) && got.major_unit > 0) << c.what;
  }
}

TEST(AxisScale, never_takes_more_than_the_wanted_steps_over_random_data) {
  // The fixed seed repeats the same draws on each run with a given standard library. The
  // distributions may differ between libraries, so the checks state properties and no exact
  // results.
  std::mt19937_64 random(25);
  std::uniform_real_distribution<double> exponent(-6, 12);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 2000; ++i) {
    // Drawing the exponent instead of the value spreads the data evenly over magnitudes from 1e-6
    // to 1e12. A plain uniform draw would almost never produce small numbers.
    const double scale = std::pow(10.0, exponent(random));
    const double a = unit(random) * scale, b = unit(random) * scale;
    // Gives 2 to 12 intervals. Padding alternates with i, and since 2 and 11 share no factor, each
    // count meets both settings within 22 rounds.
    const unsigned intervals = 2 + i % 11;
    const auto got = axis_scale(std::nullopt, std::nullopt, std::nullopt, intervals, i % 2 == 0, a, b);
    // No tolerance here: the axis must contain the data exactly, or the outermost point would be
    // drawn outside it. a and b come in either order, hence min and max.
    EXPECT_LE(got.min, std::min(a, b));
    EXPECT_GE(got.max, std::max(a, b));
    // The quotient should be whole, but division may leave it slightly off, for example just above
    // 5. Rounding removes that error before the count is compared with the limit.
    EXPECT_LE(std::round((got.max - got.min) / got.major_unit), intervals) << a << " " << b;
  }
}

// Switches on percent stacking through the flag instead of through a kind such as
// ColumnPercentStacked, because a chart can ask for it either way.
Chart percent_stack(Chart chart) {
  chart.percent_stack = true;
  return chart;
}

TEST(ChartExtent, follows_stacks_percentages_and_axes) {
  // Moves a series to the secondary axis and can give it a kind of its own. Passing an empty kind
  // would leave the series without one.
  auto on_secondary = [](Series s, std::optional<ChartKind> kind) {
    s.secondary_axis = true;
    s.kind = kind;
    return s;
  };
  auto own_kind = [](Series s, ChartKind kind) {
    s.kind = kind;
    return s;
  };
  struct Case {
    const char* what;
    Chart chart;
    bool secondary;
    std::optional<Extent> want;
  };
  // In the second row the first column sums to 1 + 3 = 4 and the third to -1 - 2 = -3, so positive
  // and negative values stack apart. Missing data read differently by axis: an empty primary axis
  // gives 0 to 0, while a secondary axis without series gives no extent at all.
  const Case cases[] = {
      {"a line over blanks and NaN", chart_of(ChartKind::Line, {series_of({3, kNaN, std::nullopt, 7})}), false,
       Extent{3, 7}},
      {"stacks sum by sign",
       chart_of(ChartKind::ColumnStacked, {series_of({1, 2, -1}), series_of({3, std::nullopt, -2})}), false,
       Extent{-3, 4}},
      {"percent stacks reach 0..1 whatever the values",
       chart_of(ChartKind::BarPercentStacked, {series_of({40, 60})}), false, Extent{0, 1}},
      {"percent stacks without values", chart_of(ChartKind::ColumnPercentStacked, {series_of({})}), false,
       Extent{0, 0}},
      {"100 % stacked areas reach 0..1",
       percent_stack(chart_of(ChartKind::AreaStacked, {series_of({40, 60}), series_of({70, 5})})), false,
       Extent{0, 1}},
      {"stacked areas sum", chart_of(ChartKind::AreaStacked, {series_of({40, 60}), series_of({70, 5})}), false,
       Extent{0, 110}},
      {"no series on the primary axis", chart_of(ChartKind::Line, {}), false, Extent{0, 0}},
      {"a non-combo chart has no secondary data", chart_of(ChartKind::Line, {series_of({1})}), true,
       std::nullopt},
      {"combo primary",
       chart_of(ChartKind::Combo, {series_of({1, 5}), on_secondary(series_of({100, 200}), ChartKind::Line)}),
       false, Extent{1, 5}},
      {"combo secondary",
       chart_of(ChartKind::Combo, {series_of({1, 5}), on_secondary(series_of({100, 200}), ChartKind::Line)}),
       true, Extent{100, 200}},
      {"combo without secondary series", chart_of(ChartKind::Combo, {series_of({1, 5})}), true, std::nullopt},
      {"combo stacks beside a line",
       chart_of(ChartKind::Combo, {own_kind(series_of({1, 2}), ChartKind::ColumnStacked),
                                   own_kind(series_of({3, 4}), ChartKind::ColumnStacked),
                                   own_kind(series_of({10}), ChartKind::Line)}),
       false, Extent{0, 10}},
      {"combo percent series",
       chart_of(ChartKind::Combo, {own_kind(series_of({30, 70}), ChartKind::ColumnPercentStacked),
                                   own_kind(series_of({-0.5}), ChartKind::Line)}),
       false, Extent{-0.5, 1}},
      {"combo series without a kind are columns", chart_of(ChartKind::Combo, {series_of({-2, 8})}), false,
       Extent{-2, 8}},
      {"waterfall primary",
       chart_of(ChartKind::Waterfall, {series_of({10, -3, 7, 2})}), false, Extent{0, 16}},
      {"waterfall secondary", chart_of(ChartKind::Waterfall, {series_of({10})}), true, std::nullopt},
  };
  // The comparison is exact and includes whether there is an extent, so a secondary axis without
  // data must not come back as 0 to 0.
  for (const auto& c : cases) EXPECT_EQ(c.chart.plotted_extent(c.secondary), c.want) << c.what;
}

TEST(ChartAxisScale, pads_every_axis_but_the_percent_stacked_primary) {
  const auto percent = chart_of(ChartKind::ColumnPercentStacked, {series_of({0.3, 0.7})});
  // The range 0 to 1 over 5 intervals gives steps of 0.2. With padding the top would be above 1
  // and the axis would continue past 100 %.
  EXPECT_TRUE(same_scale(*percent.axis_scale(false, 5), {0, 1, 0.2}));
  // A 100 % stacked line chart: the same unpadded 0..1, labelled in percent.
  const auto lines = percent_stack(chart_of(ChartKind::LineStacked, {series_of({30, 70}), series_of({10, 20})}));
  EXPECT_TRUE(same_scale(*lines.axis_scale(false, 5), {0, 1, 0.2}));
  EXPECT_EQ(lines.axis_label(false, 0.4), "40%");

  // The contrast to the percent stacks: data of 0 to 10 on an ordinary axis are padded, so the
  // axis ends at 12 and not at 10.
  auto line = chart_of(ChartKind::Line, {series_of({0, 10})});
  EXPECT_TRUE(same_scale(*line.axis_scale(false, 6), {0, 12, 2}));
  EXPECT_EQ(line.axis_scale(true, 6), std::nullopt);

  // With both bounds and a usable unit given, the result is just these values: no padding and no
  // rounding, although the data reach from 0 to 10.
  line.value_min = 2;
  line.value_max = 8;
  line.value_major_unit = 3;
  EXPECT_TRUE(same_scale(*line.axis_scale(false, 6), {2, 8, 3}));

  auto combo = chart_of(ChartKind::Combo, {series_of({1, 2}), series_of({0, 10})});
  combo.series[1].secondary_axis = true;
  // The secondary axis reads its own settings. Only the maximum is fixed here, the minimum comes
  // from the data, and 20 over 4 intervals gives steps of 5.
  combo.secondary_max = 20;
  EXPECT_TRUE(same_scale(*combo.axis_scale(true, 4), {0, 20, 5}));
}

TEST(LogAxisScale, counts_decades_of_the_positive_values) {
  // Puts the values on a line chart whose logarithmic base may be empty, so that the case without
  // a base goes through the same path as the others.
  auto chart_with = [](std::optional<double> base, Values values) {
    auto chart = chart_of(ChartKind::Line, {series_of(std::move(values))});
    chart.value_log_base = base;
    return chart;
  };
  struct Case {
    const char* what;
    Chart chart;
    unsigned intervals;
    std::optional<AxisScale> want;
  };
  // The axis starts at log10(20), about 1.301, and goes up in whole decades. 250 lies at about
  // 2.398, above the first step at 2.301, so a second step is needed and the maximum is the start
  // plus 2.
  auto with_min = chart_with(10, {3, 250});
  with_min.value_min = 20;
  auto with_bad_bounds = chart_with(10, {3, 250});
  with_bad_bounds.value_min = -5;
  with_bad_bounds.value_max = 0;
  // Only the first series is on the primary axis. If the 1e9 of the second were counted, the axis
  // would reach 9 decades and not 1.
  auto combo = chart_of(ChartKind::Combo, {series_of({5}), series_of({1e9})});
  combo.series[1].secondary_axis = true;
  combo.value_log_base = 10;
  // The results are exponents, not values: 3 lies in decade 0 and 250 below decade 3, hence 0 to
  // 3. From 0.5 to 1e6 there are 7 decades, which 2 intervals cover in steps of 4, so the axis
  // ends at -1 + 8 = 7.
  const Case cases[] = {
      {"decades around the data", chart_with(10, {3, 250}), 5, AxisScale{0, 3, 1}},
      {"steps of several decades", chart_with(10, {0.5, 1e6}), 2, AxisScale{-1, 7, 4}},
      {"base two", chart_with(2, {1, 8}), 10, AxisScale{0, 3, 1}},
      {"a single decade still spans one step", chart_with(10, {1, 1}), 5, AxisScale{0, 1, 1}},
      {"a positive minimum is not rounded", with_min, 5, AxisScale{std::log10(20.0), std::log10(20.0) + 2, 1}},
      {"bounds at or below zero are ignored", with_bad_bounds, 5, AxisScale{0, 3, 1}},
      {"non-positive values are skipped", chart_with(10, {-5, 0, 40, kNaN}), 5, AxisScale{1, 2, 1}},
      {"secondary series of a combo are skipped", combo, 5, AxisScale{0, 1, 1}},
      {"base 1", chart_with(1, {3, 250}), 5, std::nullopt},
      {"base NaN", chart_with(kNaN, {3, 250}), 5, std::nullopt},
      {"no base", chart_with(std::nullopt, {3, 250}), 5, std::nullopt},
      {"no positive values", chart_with(10, {-1, 0}), 5, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = c.chart.log_axis_scale(c.intervals);
    // Bases 1 and NaN and data without a positive value must give no scale. Comparing presence
    // first also keeps the reads below from touching an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_TRUE(same_scale(*got, *c.want)) << c.what;
    }
  }
}

TEST(ValueRange, spans_zero_stacks_and_explicit_bounds) {
  // Sets both explicit bounds on a copy of the chart. The cases use it on plain and stacked kinds
  // to show that the bounds replace the data range in either.
  auto bounded = [](Chart chart, double min, double max) {
    chart.value_min = min;
    chart.value_max = max;
    return chart;
  };
  auto waterfall = chart_of(ChartKind::Waterfall, {series_of({10, -3, 7, 2})});
  // Marks the third value as a subtotal, so its 7 is not added to the running total. The bars then
  // peak at 10; without the mark they would reach 16, as in the extent test above.
  waterfall.subtotals = {2};
  struct Case {
    const char* what;
    Chart chart;
    Extent want;
  };
  // Unlike plotted_extent, this range takes in zero: the values 3 and 7 give 0 to 7 here, where
  // the extent of a line over them starts at 3. The falling waterfall runs 0, -5, -8 and therefore
  // ends at -8.
  const Case cases[] = {
      {"clustered values include zero", chart_of(ChartKind::ColumnClustered, {series_of({3, 7})}), {0, 7}},
      {"negative values", chart_of(ChartKind::Line, {series_of({-2, 5, kNaN})}), {-2, 5}},
      {"explicit bounds win", bounded(chart_of(ChartKind::Line, {series_of({3, 7})}), 1, 9), {1, 9}},
      {"stacks by sign",
       chart_of(ChartKind::ColumnStacked, {series_of({1, 2}), series_of({3, -4})}), {-4, 4}},
      {"stacks with bounds",
       bounded(chart_of(ChartKind::AreaStacked, {series_of({1, 2}), series_of({3, -4})}), -1, 10), {-1, 10}},
      {"percent stacks", chart_of(ChartKind::BarPercentStacked, {series_of({20, 80})}), {0, 1}},
      {"waterfall running totals", waterfall, {0, 10}},
      {"falling waterfall", chart_of(ChartKind::Waterfall, {series_of({-5, -3})}), {-8, 0}},
      {"waterfall without series", chart_of(ChartKind::Waterfall, {}), {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.chart.value_range(), c.want) << c.what;
}

TEST(HistogramBins, are_closed_on_the_right) {
  // size and count are both optional, which lets the cases cover one setting, both and neither.
  auto histogram = [](Values values, std::optional<double> size, std::optional<std::uint32_t> count) {
    auto chart = chart_of(ChartKind::Histogram, {series_of(std::move(values))});
    chart.bin_size = size;
    chart.bin_count = count;
    return chart;
  };
  struct Case {
    const char* what;
    Chart chart;
    std::vector<HistogramBin> want;
  };
  // Scott's rule sets the bin width to 3.49 times the standard deviation over the cube root of the
  // count. For 1 to 10 that is 3.49 * 3.0277 / 2.1544, about 4.905, so two bins are needed to
  // cover a span of 9.
  const double scott = 3.49 * 3.0276503540974917 / std::cbrt(10.0);
  // With size 1 over 1, 2, 3 the first bin takes both 1 and 2, because its left edge is closed
  // too; otherwise the smallest value would be in no bin. Equal values have no span to divide, so
  // they get one bin of width 1.
  const Case cases[] = {
      {"a single value", histogram({7}, {}, {}), {{7, 8, 1}}},
      {"equal values", histogram({4, 4, 4}, {}, {}), {{4, 5, 3}}},
      {"bin size one", histogram({1, 2, 3}, 1, {}), {{1, 2, 2}, {2, 3, 1}}},
      {"boundaries go to the bin below", histogram({0, 1, 2, 3, 4}, 2, {}), {{0, 2, 3}, {2, 4, 2}}},
      {"bin count", histogram({1, 2, 3}, {}, 4), {{1, 1.5, 1}, {1.5, 2, 1}, {2, 2.5, 0}, {2.5, 3, 1}}},
      {"size wins over count", histogram({1, 2, 3}, 1, 4), {{1, 2, 2}, {2, 3, 1}}},
      {"unusable sizes fall back to the count", histogram({1, 2, 3}, -1, 2), {{1, 2, 2}, {2, 3, 1}}},
      {"Scott's rule", histogram({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, {}),
       {{1, 1 + scott, 5}, {1 + scott, 1 + 2 * scott, 5}}},
      {"a count of zero is no count", histogram({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, 0),
       {{1, 1 + scott, 5}, {1 + scott, 1 + 2 * scott, 5}}},
      {"blanks and non-finite values are skipped",
       histogram({std::nullopt, 3, kNaN, 1, kInf, 2}, 1, {}), {{1, 2, 2}, {2, 3, 1}}},
      {"no values", histogram({std::nullopt}, {}, {}), {}},
      {"no series", chart_of(ChartKind::Histogram, {}), {}},
  };
  for (const auto& c : cases) {
    const auto got = c.chart.histogram_bins();
    // The number of bins has to match before both lists are indexed. Bounds are then compared with
    // a tolerance, since they come from repeated widths, but counts exactly.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(near(got[i].start, c.want[i].start) && near(got[i].end, c.want[i].end))
          << c.what << " bin " << i << ": " << got[i].start << ", " << got[i].end;
      EXPECT_EQ(got[i].count, c.want[i].count) << c.what << " bin " << i;
    }
  }
}

TEST(HistogramBins, stop_at_a_thousand) {
  Values values;
  // Makes 5001 values from 0 to 10 in steps of 0.002, so each of the thousand expected bins has
  // something to count.
  for (int i = 0; i <= 5000; ++i) values.emplace_back(i / 500.0);
  auto chart = chart_of(ChartKind::Histogram, {series_of(values)});
  // A width of 1e-9 over a span of 10 would ask for ten thousand million bins, so the limit has to
  // take effect before any list is built.
  chart.bin_size = 1e-9;
  const auto bins = chart.histogram_bins();
  ASSERT_EQ(bins.size(), 1000u);
  // The limit widens the bins to 0.01 instead of cutting off the range: the last bin still ends at
  // 10 and the total below accounts for each value.
  EXPECT_TRUE(near(bins.back().end, 10));
  std::size_t total = 0;
  for (const auto& bin : bins) total += bin.count;
  EXPECT_EQ(total, values.size());
  EXPECT_EQ(bins.front().count, 6u);  // 0 and the five values up to 0.01
}

TEST(HistogramView, labels_bins_and_counts_them) {
  auto chart = chart_of(ChartKind::Histogram, {series_of({1, 2, 3})});
  chart.series[0].name = "Heights";
  chart.bin_size = 1;
  // The subtotals, source and varied colours are set so that the test can show the view dropping
  // them. They describe the original chart and would be wrong for one made of bins.
  chart.subtotals = {1};
  chart.source = "<xml/>";
  chart.vary_colors = true;
  chart.title = "Spread";
  const Chart view = chart.histogram_view();
  // The view is an ordinary column chart with one category for each bin, so code that draws
  // columns can draw a histogram.
  EXPECT_EQ(view.kind, ChartKind::ColumnClustered);
  // Only the first label opens with a square bracket, as only the first bin includes its left
  // edge. The value 2 is therefore counted under "[1, 2]" and the series reads 2, 1.
  EXPECT_EQ(view.categories, (std::vector<std::string>{"[1, 2]", "(2, 3]"}));
  ASSERT_EQ(view.series.size(), 1u);
  EXPECT_EQ(view.series[0].name, "Heights");
  EXPECT_EQ(view.series[0].values, (Values{2, 1}));
  EXPECT_EQ(view.series[0].kind, std::nullopt);
  EXPECT_TRUE(view.subtotals.empty());
  EXPECT_EQ(view.source, std::nullopt);
  EXPECT_FALSE(view.vary_colors);
  // A gap of zero makes neighbouring columns touch, as the bins they stand for do.
  EXPECT_EQ(view.gap_width, 0);
  EXPECT_EQ(view.title, "Spread");
  EXPECT_EQ(view.bin_size, 1);
}

TEST(HistogramView, pareto_sorts_bins_and_adds_the_cumulative_share) {
  // With bins of width 1 starting at the smallest value, the largest, 4.5, needs a fourth bin that
  // ends at 5, beyond the data.
  auto chart = chart_of(ChartKind::Pareto, {series_of({1, 2, 2.5, 3, 3, 4.5})});
  chart.bin_size = 1;
  const Chart view = chart.histogram_view();
  // A Pareto view needs columns and a line together, so it becomes a combo whose series each name
  // their own kind.
  EXPECT_EQ(view.kind, ChartKind::Combo);
  // Counts 2, 3, 0, 1 sorted largest first; equal counts would keep their order.
  EXPECT_EQ(view.categories, (std::vector<std::string>{"(2, 3]", "[1, 2]", "(4, 5]", "(3, 4]"}));
  ASSERT_EQ(view.series.size(), 2u);
  EXPECT_EQ(view.series[0].values, (Values{3, 2, 1, 0}));
  EXPECT_EQ(view.series[0].kind, ChartKind::ColumnClustered);
  const Series& cumulative = view.series[1];
  EXPECT_EQ(cumulative.name, "Cumulative %");
  EXPECT_EQ(cumulative.kind, ChartKind::Line);
  EXPECT_TRUE(cumulative.secondary_axis);
  EXPECT_FALSE(cumulative.smooth);
  EXPECT_EQ(cumulative.show_values, std::nullopt);
  ASSERT_EQ(cumulative.values.size(), 4u);
  // Running sums of the sorted counts 3, 2, 1, 0 over the 6 values: 3/6, 5/6, 6/6 and again 6/6.
  // The empty bin comes last and leaves the line flat at 1.
  const double want[] = {0.5, 5.0 / 6, 1, 1};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(*cumulative.values[i], want[i])) << i;
  // The share axis is fixed at 0 to 1 in steps of 0.2, so it reads 0% to 100%. An automatic axis
  // would be padded past 100 %.
  EXPECT_EQ(view.secondary_min, 0);
  EXPECT_EQ(view.secondary_max, 1);
  EXPECT_EQ(view.secondary_major_unit, 0.2);
  EXPECT_EQ(view.secondary_number_format, "0%");
}

TEST(HistogramView, writes_bin_bounds_rounded_to_two_decimals) {
  struct Case {
    Values values;
    std::uint32_t bins;
    std::vector<std::string> want;
  };
  // 1.005 is stored slightly below its decimal form, so rounding the binary value would give 1,
  // while the label has to read 1.01. In the fifth row -0.001 rounds to zero and must be written
  // "0" without a minus sign, and 1e15 is written out in full, not with an exponent.
  const Case cases[] = {
      {{0, 1}, 3, {"[0, 0.33]", "(0.33, 0.67]", "(0.67, 1]"}},
      {{0, 0.3}, 3, {"[0, 0.1]", "(0.1, 0.2]", "(0.2, 0.3]"}},  // 0.30000000000000004 reads 0.3
      {{1.005, 2}, 1, {"[1.01, 2]"}},                            // half away on the decimal form
      {{-2.345, 0}, 1, {"[-2.35, 0]"}},
      {{-0.001, 0.999}, 1, {"[0, 1]"}},
      {{1e15, 3e15}, 2, {"[1000000000000000, 2000000000000000]", "(2000000000000000, 3000000000000000]"}},
  };
  for (const auto& c : cases) {
    auto chart = chart_of(ChartKind::Histogram, {series_of(c.values)});
    // Setting the count and not the size makes the inner bounds quotients such as 1/3, which is
    // where the rounding of labels matters.
    chart.bin_count = c.bins;
    EXPECT_EQ(chart.histogram_view().categories, c.want);
  }
}

TEST(HistogramView, of_a_chart_without_series_is_empty_but_drawable) {
  const Chart view = chart_of(ChartKind::Pareto, {}).histogram_view();
  EXPECT_TRUE(view.categories.empty());
  // Both series exist even with nothing to show, so code that expects a column series and a
  // cumulative line can index them without a special case.
  ASSERT_EQ(view.series.size(), 2u);
  EXPECT_EQ(view.series[0].name, "");
  EXPECT_TRUE(view.series[0].values.empty() && view.series[1].values.empty());
}

TEST(BoxStats, quartiles_whiskers_and_outliers) {
  struct Case {
    const char* what;
    std::vector<double> values;
    bool inclusive;
    std::optional<BoxStats> want;
  };
  // Exclusive quartiles take position p(n+1) in the sorted values: 0.25 * 5 = 1.25 gives 1.25 for
  // 1 to 4. Inclusive ones take p(n-1) counted from zero: 0.75 gives 1.75. In the third row the
  // quartiles 2.75 and 6.25 put the upper fence at 6.25 + 1.5 * 3.5 = 11.5, so 100 is an outlier
  // and the whisker stops at 7; the mean still includes it.
  const Case cases[] = {
      {"exclusive", {4, 1, 3, 2}, false, BoxStats{{}, 1, 1.25, 2.5, 3.75, 4, 2.5}},
      {"inclusive", {4, 1, 3, 2}, true, BoxStats{{}, 1, 1.75, 2.5, 3.25, 4, 2.5}},
      {"an outlier beyond the fence", {1, 2, 3, 4, 5, 6, 7, 100}, true,
       BoxStats{{100}, 1, 2.75, 4.5, 6.25, 7, 16}},
      {"outliers on both sides", {-50, 10, 11, 12, 13, 14, 90}, true,
       BoxStats{{-50, 90}, 10, 10.5, 12, 13.5, 14, 100.0 / 7}},
      {"one value", {5}, false, BoxStats{{}, 5, 5, 5, 5, 5, 5}},
      {"two values clamp instead of extrapolating", {3, 1}, false, BoxStats{{}, 1, 1, 2, 3, 3, 2}},
      {"two values inclusive", {3, 1}, true, BoxStats{{}, 1, 1.5, 2, 2.5, 3, 2}},
      {"non-finite values are dropped", {kNaN, kInf, 2, -kInf}, false, BoxStats{{}, 2, 2, 2, 2, 2, 2}},
      {"no values", {}, false, std::nullopt},
      {"only NaN", {kNaN}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = box_stats_by(c.values, c.inclusive);
    // Input without a finite value has no box at all. Such cases end here once both sides are
    // known to be empty.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->outliers, c.want->outliers) << c.what;
    // Both arrays list the fields in one order, so the field number in a failure message runs from
    // 0 for the lower whisker to 5 for the mean.
    const double have[] = {got->lower_whisker, got->q1, got->median, got->q3, got->upper_whisker, got->mean};
    const double want[] = {c.want->lower_whisker, c.want->q1,  c.want->median,
                           c.want->q3,            c.want->upper_whisker, c.want->mean};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(near(have[i], want[i])) << c.what << " field " << i << ": " << have[i];
  }
}

// Python's statistics.quantiles is the reference for both methods; with two
// values it extrapolates past the data where the box clamps (tested above).
TEST(BoxStats, quartiles_agree_with_python_statistics) {
  HUB_NEED("python3");
  std::mt19937 random(112);
  std::vector<std::vector<double>> sets;
  // Starts at three values, since for two the methods are meant to differ from the reference.
  // Every length up to 60 is tried, so quartile positions fall both on a value and between two.
  for (int n = 3; n <= 60; ++n) {
    std::vector<double> values;
    std::uniform_int_distribution<int> small(-20, 20);
    std::normal_distribution<double> spread(100, 35);
    // Lengths divisible by three draw small whole numbers, which brings repeated values and
    // negatives; the others draw fractions around 100.
    for (int i = 0; i < n; ++i) values.push_back(n % 3 == 0 ? small(random) : spread(random));
    sets.push_back(values);
  }
  std::ostringstream data;
  // Seventeen significant digits are enough for a double to survive being written and read back,
  // so Python computes on exactly the same values.
  data.precision(17);
  for (const auto& values : sets) {
    for (std::size_t i = 0; i < values.size(); ++i) data << (i ? "," : "") << values[i];
    // Each set is followed by a semicolon, the last one too. The script therefore drops the empty
    // piece that splitting leaves at the end.
    data << ';';
  }
  // The script puts out one line of three quartiles for each method, the exclusive line before the
  // inclusive one. It uses single quotes only, because the command below wraps it in double
  // quotes.
  const std::string script =
      "import statistics,sys\n"
      "for line in sys.argv[1].split(';')[:-1]:\n"
      "  v=[float(x) for x in line.split(',')]\n"
      "  for m in ('exclusive','inclusive'):\n"
      "    print(' '.join(repr(q) for q in statistics.quantiles(v,n=4,method=m)))\n";
  const auto out = sheetloom_model_test::run_peer("python3 -c \"" + script + "\" '" + data.str() + "'");
  ASSERT_TRUE(out) << "python3 failed";
  std::istringstream lines(*out);
  for (const auto& values : sets) {
    double lo = values[0], hi = values[0];
    for (double v : values) lo = std::min(lo, v), hi = std::max(hi, v);
    // The order false, true must match the order in which the script names the methods, as the
    // numbers are read back one after another without labels.
    for (bool inclusive : {false, true}) {
      double q1, q2, q3;
      ASSERT_TRUE(lines >> q1 >> q2 >> q3);
      const auto box = box_stats_by(values, inclusive);
      ASSERT_TRUE(box);
      // The tolerance grows with the spread of the set, because rounding errors of the
      // interpolation grow with the values it works on. It never falls below 1e-9.
      const double tolerance = 1e-9 * std::max(1.0, hi - lo);
      EXPECT_NEAR(box->q1, q1, tolerance) << values.size() << " values, inclusive " << inclusive;
      EXPECT_NEAR(box->median, q2, tolerance) << values.size() << " values, inclusive " << inclusive;
      EXPECT_NEAR(box->q3, q3, tolerance) << values.size() << " values, inclusive " << inclusive;
    }
  }
}

TEST(BoxGroups, gather_values_by_category) {
  // Values are matched with categories by position, so of the first series 1 and 3 go to "a" and 2
  // goes to "b".
  auto chart = chart_of(ChartKind::BoxWhisker, {series_of({1, 2, 3, 9}), series_of({5, std::nullopt, 7})});
  chart.categories = {"a", "b", "a"};
  const auto groups = chart.box_groups();
  EXPECT_EQ(groups.labels, (std::vector<std::string>{"a", "b"}));
  // The outer index is the series and the inner one the category. Both series get an entry for
  // each label, even where they have no value for it.
  ASSERT_EQ(groups.boxes.size(), 2u);
  ASSERT_EQ(groups.boxes[0].size(), 2u);
  EXPECT_EQ(groups.boxes[0][0], box_stats_by({1, 3}, false));  // 9 lies past the categories
  EXPECT_EQ(groups.boxes[0][1], box_stats_by({2}, false));
  EXPECT_EQ(groups.boxes[1][0], box_stats_by({5, 7}, false));
  // The only value the second series has under "b" is a blank, so the place is kept but holds no
  // box.
  EXPECT_EQ(groups.boxes[1][1], std::nullopt);

  // Positions past the end of the categories count as having an empty label. Since "" is now a
  // category, it collects 2 at its own position plus 3 and 9, which had no place of that kind
  // before.
  chart.categories = {"a", ""};
  chart.quartile_inclusive = true;
  const auto with_empty = chart.box_groups();
  EXPECT_EQ(with_empty.labels, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(with_empty.boxes[0][1], box_stats_by({2, 3, 9}, true));

  // Without categories each value has an empty label, so one unnamed group holds them all. Its
  // inclusive first quartile lies at position 0.75 between 1 and 2, hence 1.75.
  chart.categories.clear();
  const auto one_group = chart.box_groups();
  EXPECT_EQ(one_group.labels, (std::vector<std::string>{""}));
  EXPECT_EQ(one_group.boxes[0][0], box_stats_by({1, 2, 3, 9}, true));
  EXPECT_NEAR(one_group.boxes[0][0]->q1, 1.75, 1e-12);
}

// A leaf carries the index of its value and has no children. The index is what separates it from a
// group in a comparison.
TreeNode leaf(std::size_t index, std::string label, double value) {
  return TreeNode{index, std::move(label), {}, value};
}
// Sums the values of the direct children only. Since an inner group already holds the sum of its
// own children, nested calls give the right total at each level.
TreeNode group(std::string label, std::vector<TreeNode> children) {
  double sum = 0;
  for (const auto& child : children) sum += child.value;
  return TreeNode{std::nullopt, std::move(label), std::move(children), sum};
}

TEST(CategoryTree, groups_neighbours_under_their_outer_labels) {
  // Three values against two categories: the third leaf gets an empty label. The negative value
  // and the NaN keep their places as leaves with value 0, so later indexes do not shift.
  auto flat = chart_of(ChartKind::Treemap, {series_of({1, -2, kNaN})});
  flat.categories = {"A", "B"};

  auto two = chart_of(ChartKind::Treemap, {series_of({1, 2, 3, 4})});
  two.categories = {"x", "y", "z", "w"};
  // A blank label continues the group before it, so "y" joins "x" under G1. The last G1 comes
  // after G2 and has to open a new group.
  two.category_levels = {{"G1", "", "G2", "G1"}};

  auto three = chart_of(ChartKind::Sunburst, {series_of({1, 2, 3, 4})});
  three.categories = {"c0", "c1", "c2", "c3"};
  // Levels run from the inside out, so "Top" and "Other" are the roots. Blanks of spaces count as
  // empty and " b " loses its spaces. At the last value the outer label changes, so the blank
  // inner label starts an unnamed group and does not continue "b".
  three.category_levels = {{"a", "  ", " b ", ""}, {"Top", "", "", "Other"}};

  struct Case {
    const char* what;
    Chart chart;
    std::vector<TreeNode> want;
  };
  const Case cases[] = {
      {"leaves only; negatives and blanks count 0", flat, {leaf(0, "A", 1), leaf(1, "B", 0), leaf(2, "", 0)}},
      {"equal labels apart stay apart", two,
       {group("G1", {leaf(0, "x", 1), leaf(1, "y", 2)}), group("G2", {leaf(2, "z", 3)}),
        group("G1", {leaf(3, "w", 4)})}},
      {"an outer label forgets the inner ones", three,
       {group("Top", {group("a", {leaf(0, "c0", 1), leaf(1, "c1", 2)}), group("b", {leaf(2, "c2", 3)})}),
        group("Other", {group("", {leaf(3, "c3", 4)})})}},
      {"no series", chart_of(ChartKind::Treemap, {}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.chart.category_tree(), c.want) << c.what;
}

TEST(CategoryTree, reads_at_most_sixteen_levels) {
  auto chart = chart_of(ChartKind::Sunburst, {series_of({5})});
  chart.categories = {"leaf"};
  // Adds L0 to L19 from the inside out. Of these only L0 to L15 are read, so the outermost levels
  // are the ones that go, and the root is L15.
  for (int level = 0; level < 20; ++level) chart.category_levels.push_back({"L" + std::to_string(level)});
  const auto tree = chart.category_tree();
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].label, "L15");
  const TreeNode* node = &tree[0];
  int depth = 0;
  // Walks down the single branch. Each of the 16 levels adds a group with the same sum of 5, so 16
  // steps lead to the leaf.
  while (!node->children.empty()) {
    EXPECT_EQ(node->value, 5);
    node = &node->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 16);
  EXPECT_EQ(*node, leaf(0, "leaf", 5));
}

TEST(WaterfallBars, run_totals_and_restart_at_subtotals) {
  struct Case {
    const char* what;
    Values values;
    std::vector<std::uint32_t> subtotals;
    std::vector<WaterfallBar> want;
  };
  // A bar is its start and its end. In the first row the subtotal is drawn from 0 to 7 and the
  // next bar goes on from 7 to 9, so the subtotal's value is not added a second time. Blanks still
  // give a bar, of no height, which keeps bars and values in step.
  const Case cases[] = {
      {"a subtotal", {10, -3, 7, 2}, {2}, {{0, 10}, {10, 7}, {0, 7}, {7, 9}}},
      {"blanks and NaN count zero", {5, std::nullopt, kNaN, 1}, {}, {{0, 5}, {5, 5}, {5, 5}, {5, 6}}},
      {"a first subtotal", {4, 1}, {0}, {{0, 4}, {4, 5}}},
      {"subtotals past the end", {4, 1}, {7, 99}, {{0, 4}, {4, 5}}},
  };
  for (const auto& c : cases) {
    auto chart = chart_of(ChartKind::Waterfall, {series_of(c.values)});
    chart.subtotals = c.subtotals;
    EXPECT_EQ(chart.waterfall_bars(), c.want) << c.what;
  }
  EXPECT_TRUE(chart_of(ChartKind::Waterfall, {}).waterfall_bars().empty());
}

TEST(SeriesStats, counts_only_finite_values) {
  struct Case {
    Values values;
    SeriesStats want;
  };
  // The deviation divides by n - 1: the first row has squared distances of 32 in total, and the
  // root of 32/7 is about 2.138. A single value would make that 0/0, so it gets 0, and so does an
  // empty list.
  const Case cases[] = {
      {{2, 4, 4, 4, 5, 5, 7, 9}, {8, 5, 2.138089935299395}},
      {{std::nullopt, kNaN, 3, kInf, 5}, {2, 4, std::sqrt(2.0)}},
      {{3}, {1, 3, 0}},
      {{}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto got = SeriesStats::of(c.values);
    EXPECT_EQ(got.count, c.want.count);
    EXPECT_TRUE(near(got.mean, c.want.mean) && near(got.std_dev, c.want.std_dev))
        << got.mean << " " << got.std_dev;
  }
}

TEST(ErrorBars, range_by_value_type_and_direction) {
  // The values have a mean of 5, and sd is their deviation from the test above. Only the bar types
  // based on statistics use them.
  const Values values = {2, 4, 4, 4, 5, 5, 7, 9};
  const double sd = 2.138089935299395;
  auto bars = [](std::string bar_type, std::string value_type, double value) {
    ErrorBars e;
    e.bar_type = std::move(bar_type);
    e.value_type = std::move(value_type);
    e.value = value;
    // The custom amounts cover three situations by index: a number, a blank and an infinity. The
    // minus list is shorter, so indexes 1 and 2 have no minus amount.
    e.plus_values = {1, std::nullopt, kInf};
    e.minus_values = {0.5};
    return e;
  };
  struct Case {
    const char* what;
    ErrorBars bars;
    std::size_t index;
    double point;
    std::optional<Extent> want;
  };
  // A percentage is taken of the size of the point: 10 % of -20 is 2, giving -22 to -18. The
  // deviation bar ignores the point 9 and sits around the mean 5, while the standard error starts
  // from the point. An infinite plus amount matters only when that side is drawn. A negative
  // amount swaps the ends, and the result still has its low end first.
  const Case cases[] = {
      {"fixed both ways", bars("both", "fixedVal", 1), 0, 4, Extent{3, 5}},
      {"fixed plus", bars("plus", "fixedVal", 1), 0, 4, Extent{4, 5}},
      {"fixed minus", bars("minus", "fixedVal", 1), 0, 4, Extent{3, 4}},
      {"bar types compare exactly", bars("Plus", "fixedVal", 1), 0, 4, Extent{3, 5}},
      {"unknown value types are fixed", bars("both", "percent", 2), 0, 4, Extent{2, 6}},
      {"percentage of a negative point", bars("both", "percentage", 10), 0, -20, Extent{-22, -18}},
      {"deviations centre on the mean", bars("both", "stdDev", 2), 3, 9, Extent{5 - 2 * sd, 5 + 2 * sd}},
      {"standard error", bars("plus", "stdErr", 1), 0, 4, Extent{4, 4 + sd / std::sqrt(8.0)}},
      {"custom", bars("both", "cust", 0), 0, 3, Extent{2.5, 4}},
      {"custom values missing count zero", bars("both", "cust", 0), 1, 3, Extent{3, 3}},
      {"custom infinite end", bars("both", "cust", 0), 2, 3, std::nullopt},
      {"custom infinite end not drawn", bars("minus", "cust", 0), 2, 3, Extent{3, 3}},
      {"a negative amount reaches the other way", bars("both", "fixedVal", -1), 0, 4, Extent{3, 5}},
      {"a negative plus amount", bars("plus", "fixedVal", -1), 0, 4, Extent{3, 4}},
      {"a NaN point", bars("both", "fixedVal", 1), 0, kNaN, std::nullopt},
      {"a huge fixed value", bars("both", "fixedVal", 1e308), 0, 1e308, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = c.bars.range(values, c.index, c.point);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_TRUE(near(got->low, c.want->low) && near(got->high, c.want->high))
          << c.what << ": " << got->low << ", " << got->high;
    }
  }
  const SeriesStats empty;
  // range_in takes finished statistics instead of the values. With a count of 0 the error must be
  // 0 and not a division by zero, so the bar shrinks to the point.
  EXPECT_EQ(bars("both", "stdErr", 1).range_in(empty, 0, 2), (Extent{2, 2}));
}

TEST(ChartExtent, takes_in_the_drawn_trendlines_except_on_stacks) {
  Trendline forecast;
  forecast.type = TrendlineType::Linear;
  // Extends the trendline two units past the last point, so that its end lies outside the data and
  // has to show up in the extent.
  forecast.forward = 2;
  auto with_trend = [&](Series s) {
    s.trendlines = {forecast};
    return s;
  };
  // A line chart counts its points 1, 2, 3 along x. The trend with slope 1 therefore ends at x = 5
  // with the value 5.
  auto line = chart_of(ChartKind::Line, {with_trend(series_of({1, 2, 3}))});
  EXPECT_EQ(line.plotted_extent(false), (Extent{1, 5}));
  EXPECT_EQ(line.value_range(), (Extent{0, 5}));

  // Scatter trendlines run over the x values, so two more x units add 0.2.
  auto scatter = chart_of(ChartKind::Scatter, {with_trend(series_of({1, 2, 3}))});
  scatter.series[0].x_values = {10, 20, 30};
  const auto extent = scatter.plotted_extent(false);
  ASSERT_TRUE(extent);
  EXPECT_TRUE(near(extent->low, 1) && near(extent->high, 3.2)) << extent->low << ", " << extent->high;

  // Trendlines on stacked series leave the range alone, so these values end at 3 although the same
  // trend would reach 5.
  const auto stacked = chart_of(ChartKind::ColumnStacked, {with_trend(series_of({1, 2, 3}))});
  EXPECT_EQ(stacked.plotted_extent(false), (Extent{0, 3}));
  EXPECT_EQ(stacked.value_range(), (Extent{0, 3}));

  auto combo = chart_of(ChartKind::Combo, {with_trend(series_of({1, 2, 3})), with_trend(series_of({1, 2, 3}))});
  // Mixes both rules in one chart: the stacked series adds only its sums, up to 3, while the line
  // adds its trend. With 2, 4, 6 the slope is 2 and the trend ends at 6 + 2 * 2 = 10.
  combo.series[0].kind = ChartKind::ColumnStacked;
  combo.series[1].kind = ChartKind::Line;
  combo.series[1].values = {0.5, 1, 1.5};
  EXPECT_EQ(combo.plotted_extent(false), (Extent{0, 3}));  // the line's trend reaches 2.5 only
  combo.series[1].values = {2, 4, 6};
  EXPECT_EQ(combo.plotted_extent(false), (Extent{0, 10}));
}

TEST(ChartLabels, pick_the_axis_or_series_format) {
  // Leaves the series out, because a label depends only on the kind of chart, its formats and its
  // language.
  auto chart_with = [](ChartKind kind, std::optional<std::string> value_format,
                       std::optional<std::string> secondary_format) {
    Chart chart;
    chart.kind = kind;
    chart.value_number_format = std::move(value_format);
    chart.secondary_number_format = std::move(secondary_format);
    return chart;
  };
  const std::optional<std::string> none;
  struct Case {
    const char* what;
    Chart chart;
    bool secondary;
    double value;
    std::string want;
  };
  auto german = chart_with(ChartKind::Line, "#,##0.00", none);
  // The format is written with a comma for thousands and a point for decimals whatever the
  // language. The language decides the characters put out, here "-1.234,50".
  german.language = "de-DE";
  // The percent default applies when the format is missing or "General", and only on the primary
  // axis. Any other format wins even on a percent stack, where 0.25 in "0.0" reads "0.3".
  const Case axis_cases[] = {
      {"percent stacks read percent", chart_with(ChartKind::ColumnPercentStacked, none, none), false, 0.25, "25%"},
      {"General on percent stacks too", chart_with(ChartKind::BarPercentStacked, "General", none), false, 0.25,
       "25%"},
      {"an own format on percent stacks", chart_with(ChartKind::BarPercentStacked, "0.0", none), false, 0.25,
       "0.3"},
      {"the secondary axis of percent stacks", chart_with(ChartKind::ColumnPercentStacked, none, none), true,
       0.25, "0.25"},
      {"General by default", chart_with(ChartKind::Line, none, none), false, 1234.5, "1234.5"},
      {"the value axis format", chart_with(ChartKind::Line, "0.00", "0%"), false, 1234.5, "1234.50"},
      {"the secondary axis format", chart_with(ChartKind::Combo, "0.00", "#,##0"), true, 1234.5, "1,235"},
      {"the chart's language", german, false, -1234.5, "-1.234,50"},
  };
  for (const auto& c : axis_cases) EXPECT_EQ(c.chart.axis_label(c.secondary, c.value), c.want) << c.what;

  // Its format belongs to the series itself and takes precedence over both axis formats of the
  // chart.
  Series own;
  own.label_number_format = "0.0";
  Series secondary;
  secondary.secondary_axis = true;
  const Series plain;
  struct DataCase {
    const char* what;
    Chart chart;
    Series series;
    double value;
    std::string want;
  };
  // The series' own format comes first, then in a combo the secondary format for a secondary
  // series, then the value format. A secondary flag in a line chart has no effect. Data labels
  // also show the value itself, so 0.25 in a percent stack stays "0.25".
  const DataCase data_cases[] = {
      {"the series' own format", chart_with(ChartKind::Combo, "0.00", "0%"), own, 0.5, "0.5"},
      {"a combo's secondary series", chart_with(ChartKind::Combo, "0.00", "0%"), secondary, 0.5, "50%"},
      {"secondary without its format", chart_with(ChartKind::Combo, "0.00", none), secondary, 0.5, "0.50"},
      {"only combos have secondary series", chart_with(ChartKind::Line, "0.00", "0%"), secondary, 0.5, "0.50"},
      {"no percent for percent stacks", chart_with(ChartKind::ColumnPercentStacked, none, none), plain, 0.25,
       "0.25"},
  };
  for (const auto& c : data_cases) EXPECT_EQ(c.chart.data_label(c.series, c.value), c.want) << c.what;
}

// Charts built from extreme and broken values: every view stays finite where
// it promises numbers, and nothing overflows into a crash.
TEST(ChartViews, stay_finite_over_hostile_charts) {
  // The pool mixes blanks and non-finite values with numbers near the limits of a double. Two of
  // 1e308 overflow when added, and 5e-324 is the smallest positive value, which halving turns into
  // zero.
  const std::optional<double> pool[] = {std::nullopt, kNaN, kInf, -kInf, 1e308, -1e308, 0, 5e-324,
                                        -5e-324, 1e-300, 42, -7.5, 1e15, 3};
  std::mt19937 random(1112);
  auto pick = [&] { return pool[random() % std::size(pool)]; };
  auto values = [&](std::size_t n) {
    Values out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(pick());
    return out;
  };
  for (int round = 0; round < 1000; ++round) {
    Chart chart;
    // Goes through the kinds in turn instead of drawing them, so each of the numbers 0 to 27 comes
    // up at least 35 times in the thousand rounds.
    chart.kind = static_cast<ChartKind>(round % 28);
    // There is at least one series, which the calls to series.front() further down depend on.
    for (int s = 0, n = 1 + static_cast<int>(random() % 3); s < n; ++s) {
      Series series = series_of(values(random() % 9));
      // The x values get a length of their own, so they may be fewer or more than the values they
      // belong to.
      series.x_values = values(random() % 9);
      series.secondary_axis = random() % 2;
      if (random() % 2) series.kind = static_cast<ChartKind>(random() % 29);
      if (random() % 4 == 0) series.trendlines = {Trendline{}};
      ErrorBars bars;
      bars.value_type = std::array{"fixedVal", "percentage", "stdDev", "stdErr", "cust"}[random() % 5];
      bars.value = pick().value_or(1);
      bars.plus_values = values(3);
      // Each series is given error bars, so the loop at the end may read them without checking for
      // their presence.
      series.error_bars = bars;
      chart.series.push_back(series);
    }
    for (std::size_t i = 0, n = random() % 6; i < n; ++i) chart.categories.push_back(i % 2 ? "a" : " ");
    // Up to 19 levels are added, which goes past the sixteen that the category tree reads.
    for (std::size_t level = 0, n = random() % 20; level < n; ++level)
      chart.category_levels.push_back({"", "x", " y", ""});
    // The second subtotal lies far beyond any value list here, so it must be ignored and not used
    // as an index.
    chart.subtotals = {static_cast<std::uint32_t>(random() % 5), 4000000000u};
    chart.value_min = pick();
    chart.value_max = pick();
    chart.value_major_unit = pick();
    chart.secondary_min = pick();
    chart.value_log_base = pick();
    chart.bin_size = pick();
    // Any 32-bit number can come up as a bin count, mostly far above a thousand, so the limit is
    // needed here as well.
    if (random() % 3 == 0) chart.bin_count = static_cast<std::uint32_t>(random());
    chart.quartile_inclusive = random() % 2;
    // Adds the round to each failure message below. With the fixed seed, that is enough to find
    // the chart again.
    SCOPED_TRACE(round);

    for (bool secondary : {false, true}) {
      // A scale may be missing, for example on a secondary axis without data, but one that is
      // returned has to be usable. The intervals range from 0 to 13, so zero is tried too.
      if (const auto scale = chart.axis_scale(secondary, random() % 14)) {
        EXPECT_TRUE(std::isfinite(scale->min) && std::isfinite(scale->max) && scale->max > scale->min);
        EXPECT_TRUE(std::isfinite(scale->major_unit) && scale->major_unit > 0);
      }
      if (const auto extent = chart.plotted_extent(secondary)) {
        EXPECT_TRUE(std::isfinite(extent->low) && std::isfinite(extent->high) && extent->low <= extent->high);
      }
      EXPECT_FALSE(chart.axis_label(secondary, 0.5).empty());
    }
    if (const auto log = chart.log_axis_scale(random() % 14)) {
      EXPECT_TRUE(std::isfinite(log->min) && std::isfinite(log->max) && log->major_unit >= 1 && log->max > log->min);
    }
    const auto range = chart.value_range();
    EXPECT_TRUE(std::isfinite(range.low) && std::isfinite(range.high));

    const auto bins = chart.histogram_bins();
    EXPECT_LE(bins.size(), 1000u);
    std::size_t binned = 0, finite_values = 0;
    for (const auto& bin : bins) binned += bin.count;
    // Counts the values that are neither blank nor non-finite. The test on v comes first, so an
    // empty optional is not read.
    for (const auto& v : chart.series.front().values) finite_values += v && std::isfinite(*v);
    // No finite value may be lost or counted twice, even when the span overflows or the bins are
    // limited.
    EXPECT_EQ(binned, finite_values);
    EXPECT_EQ(chart.histogram_view().categories.size(), bins.size());

    for (const auto& per_series : chart.box_groups().boxes)
      for (const auto& box : per_series)
        if (box) {
          // The quartiles must stay in order for a box to be drawn. Interpolating between values
          // near the limits is where an overflow could break that.
          EXPECT_TRUE(std::isfinite(box->q1) && box->q1 <= box->median && box->median <= box->q3);
        }
    // The result is not looked at. The call only has to come back from blank labels and too many
    // levels.
    chart.category_tree();
    // One bar for each value, blanks included, so that a bar can be matched with its category by
    // position.
    EXPECT_EQ(chart.waterfall_bars().size(), chart.series.front().values.size());
    for (const auto& series : chart.series) {
      EXPECT_FALSE(chart.data_label(series, 1).empty());
      // An empty range is a valid answer when the point or an amount overflows. Only a range that
      // is returned has to be finite and in order.
      for (std::size_t i = 0; i < series.values.size(); ++i)
        if (const auto extent = series.error_bars->range(series.values, i, series.values[i].value_or(0))) {
          EXPECT_TRUE(std::isfinite(extent->low) && std::isfinite(extent->high) && extent->low <= extent->high);
        }
    }
  }
}

}  // namespace
}  // namespace sheetloom_model::chart

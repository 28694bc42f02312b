// The axis chart sequence: tick targets, ticks (and their cap), minor
// gridline values, the value mapping, category centres, wrapped names, x
// labels, and gridlines, labels and the baseline on pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fill_canvas.h"
#include "render/chart.h"
#include "render/chart_parts.h"

namespace {

namespace model = sheetloom_model;
namespace chart = sheetloom_render::chart;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using model::chart::Series;

TEST(ChartAxes, TickTargetFollowsTheAxisLength) {
  EXPECT_EQ(chart::tick_target(200, 10, false), 9u);  // (200 − 18) ÷ 19
  EXPECT_EQ(chart::tick_target(30, 10, false), 2u);
  EXPECT_EQ(chart::tick_target(2000, 10, false), 12u);
  EXPECT_EQ(chart::tick_target(300, 10, true), 4u);  // (300 − 45) ÷ 60
}

TEST(ChartAxes, TicksSpanTheAxisWithinFiftySteps) {
  struct Case {
    chart::Scale scale;
    std::size_t count;
    double step, last;
  };
  const Case cases[] = {
      {{0, 100, 20, {}}, 5, 20, 100},
      // 100,000 steps of 0.001 become 50 of 2: the labels reach 100.
      {{0, 100, 0.001, {}}, 50, 2, 100},
      // 101 steps of 1: the smallest multiple within 50 is 3 (34 steps).
      {{0, 101, 1, {}}, 34, 3, 102},
      {{0, 100, 0, {}}, 50, 2, 100},
      {{5, 5, 1, {}}, 1, 1, 6},
      // Exponents on a logarithmic axis: 10^0 .. 10^3.
      {{0, 3, 1, 10.0}, 3, 1, 1000},
  };
  for (const Case& c : cases) {
    const auto ticks = chart::ticks_of(c.scale);
    EXPECT_EQ(ticks.count, c.count) << c.scale.max << " by " << c.scale.major;
    EXPECT_NEAR(ticks.step, c.step, 1e-9) << c.scale.major;
    ASSERT_EQ(ticks.values.size(), c.count + 1);
    EXPECT_NEAR(ticks.values.back(), c.last, 1e-9);
  }
}

TEST(ChartAxes, MinorGridlinesLeaveOutTheTicks) {
  const chart::Scale scale{0, 100, 20, {}};
  const auto values = chart::minor_values(scale, chart::ticks_of(scale));
  ASSERT_EQ(values.size(), 20u);
  EXPECT_DOUBLE_EQ(values[0], 4);
  EXPECT_DOUBLE_EQ(values[3], 16);
  EXPECT_DOUBLE_EQ(values[4], 24);
  EXPECT_DOUBLE_EQ(values.back(), 96);
  // After the tick cap the minor lines follow the wider step.
  const chart::Scale fine{0, 100, 0.001, {}};
  const auto coarse = chart::minor_values(fine, chart::ticks_of(fine));
  EXPECT_NEAR(coarse[0], 0.4, 1e-9);
}

TEST(ChartAxes, ValuesAreClampedIntoThePlot) {
  chart::Axes axes;
  axes.primary = {0, 100, 20, {}};
  axes.plot = {10, 20, 110, 220};
  EXPECT_DOUBLE_EQ(axes.map_value(50), 120);
  EXPECT_DOUBLE_EQ(axes.map_value(-30), 220);  // at the axis start
  EXPECT_DOUBLE_EQ(axes.map_value(1e300), 20);
  EXPECT_TRUE(std::isnan(axes.map_value(std::numeric_limits<double>::quiet_NaN())));
  axes.horizontal = true;
  EXPECT_DOUBLE_EQ(axes.map_value(25), 35);
  axes.horizontal = false;
  axes.primary = {0, 3, 1, 10.0};
  EXPECT_NEAR(axes.map_value(100), 220 - 200.0 * 2 / 3, 1e-9);
  EXPECT_DOUBLE_EQ(axes.map_value(0), 220);  // below every power: the axis start
  axes.secondary = chart::Scale{0, 10, 2, {}};
  EXPECT_DOUBLE_EQ(axes.map_secondary(5), 120);
}

TEST(ChartAxes, CategoryCentresRunForwardOrReversed) {
  chart::Axes axes;
  axes.n = 4;
  axes.slot = 10;
  axes.backward = 1;
  axes.forward = 2;
  EXPECT_DOUBLE_EQ(axes.centre(0), 15);  // (0.5 + 0 + B) × slot
  EXPECT_DOUBLE_EQ(axes.centre(3), 45);
  axes.reversed = true;
  EXPECT_DOUBLE_EQ(axes.centre(0), 55);  // (0.5 + 3 + F) × slot
  EXPECT_DOUBLE_EQ(axes.centre(3), 25);
  EXPECT_DOUBLE_EQ(axes.centre(9), 25);  // past the categories: j = 0
}

TEST(ChartAxes, NamesWrapAtTheWhiteSpaceNearestTheirMiddle) {
  const std::pair<std::string, std::string> cases[] = {
      {"abcd efgh ijklmn", "abcd efgh\nijklmn"},  // spaces at 4 and 9, middle 8
      {"North  East", "North\nEast"},             // the run of blanks goes
      {"Wholeword", "Wholeword"},
      {" lead", " lead"},    // the first character
      {"trail ", "trail "},  // the last one
      {"a\u00A0b", "a\nb"},  // no-break space is white space
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(chart::wrapped_name(name), expected) << name;
}

TEST(ChartAxes, XLabelsAreWholeOrShortestDecimals) {
  const std::pair<double, std::string> cases[] = {
      {2.5, "2.5"}, {3.0000000001, "3"}, {-0.0, "0"}, {1e21, "1000000000000000000000"}, {0.1, "0.1"}, {-4, "-4"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(chart::x_label(v), expected) << v;
}

// A column chart on pixels at 1 px a point: major gridlines #D9D9D9 at the
// ticks, the baseline #BFBFBF at 0, nothing drawn with the axis deleted
// beyond them.
TEST(ChartAxes, GridlinesAndBaselineOnPixels) {
  fill_test::Resolving r;
  Chart ch;
  ch.title.reset();
  ch.legend_position.reset();
  ch.text_size = 10;
  ch.value_min = 0;
  ch.value_max = 100;
  ch.value_major_unit = 50;
  ch.value_axis_deleted = true;  // no labels: the plot starts 0.5 s in
  ch.chart_area_fill = model::Fill::solid(model::ColorRef::rgb(Rgba::opaque(255, 255, 255)));
  Series series;
  series.values = {10.0, 20.0};
  ch.series = {series};
  const auto canvas = fill_test::draw(
      400, 300, [&](sheetloom_raster::Context& context) { chart::draw(context, r.ctx, ch, {}, 400, 300); });
  // Region 16..384 × 12..288; plot 21..384 × 12..270; 0, 50 and 100 at
  // y 270, 141 and 12.
  // A 0.75-pt line centred on a pixel edge covers 0.375 of the two rows:
  // a gridline leaves 255 − 0.375 × 38 = 241, the baseline over the
  // gridline at 0 darkens its rows to about 222.
  const auto grey = [&](int x, int y) { return int(canvas.at(x, y)[0]); };
  for (const int y : {140, 141, 12}) {
    EXPECT_GE(grey(200, y), 238) << y;
    EXPECT_LE(grey(200, y), 244) << y;
  }
  EXPECT_EQ(grey(200, 150), 255);
  EXPECT_LE(grey(200, 270), 226);
  EXPECT_GE(grey(200, 270), 218);
  EXPECT_EQ(grey(200, 100), 255);  // no minor gridlines asked for
  EXPECT_EQ(grey(18, 141), 255);   // the plot starts at 21
  EXPECT_LT(grey(22, 141), 250);
}

}  // namespace

// The series of axis charts and pies: bar geometry, stacks, waterfalls,
// line widths, smooth curves and slices, on numbers and on pixels at one
// pixel a point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "chart_fixture.h"
#include "render/chart.h"
#include "render/chart_parts.h"

namespace {

namespace model = sheetloom_model;
namespace chart = sheetloom_render::chart;
using chart_test::bare;
using chart_test::drawn;
using chart_test::kWhitePx;
using chart_test::px;
using chart_test::Px;
using chart_test::series_of;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using model::chart::Series;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ChartSeries, BarGeometryFollowsGapAndOverlap) {
  const auto clustered = chart::bar_geometry(100, 3, 1.5, 0, false);
  EXPECT_NEAR(clustered.width, 22.222, 1e-3);
  EXPECT_DOUBLE_EQ(clustered.step, clustered.width);
  EXPECT_NEAR(clustered.margin, 16.667, 1e-3);
  // Stacked bars ignore the overlap and share one position.
  const auto stacked = chart::bar_geometry(100, 3, 1.5, -0.5, true);
  EXPECT_DOUBLE_EQ(stacked.width, 40);
  EXPECT_DOUBLE_EQ(stacked.step, 0);
  EXPECT_DOUBLE_EQ(stacked.margin, 30);
  // Gap and overlap are held to 0..5 and -1..1.
  EXPECT_DOUBLE_EQ(chart::bar_geometry(100, 1, 9, 0, false).width, 100.0 / 6);
  EXPECT_DOUBLE_EQ(chart::bar_geometry(100, 2, 0, 3, false).width, 100);
}

// A line of many points to a pixel column keeps each column's first,
// lowest, highest and last point, in their order; a line of few, or of
// points out of order, stays as it is.
TEST(ChartSeries, DenseLinesKeepEachColumnsExtremes) {
  using sheetloom_geom::Point;
  struct Case {
    const char* what;
    std::vector<Point> points;
    double column;
    std::vector<Point> kept;
  };
  const std::vector<Point> sparse{{0, 5}, {1, 2}, {2, 8}};
  const std::vector<Point> zigzag{{0.0, 5}, {0.1, 9}, {0.2, 1}, {0.3, 4}, {0.4, 7}, {0.5, 6},
                                  {1.0, 3}, {1.1, 2}, {1.2, 2}, {1.3, 8}, {1.4, 5}, {1.5, 5}};
  std::vector<Point> shuffled = zigzag;
  std::swap(shuffled[2], shuffled[7]);
  std::vector<Point> falling = zigzag;
  for (Point& p : falling) p.x = 10 - p.x;
  const Case cases[] = {
      {"few points a column", sparse, 1, sparse},
      {"six a column", zigzag, 1, {{0.0, 5}, {0.1, 9}, {0.2, 1}, {0.5, 6}, {1.0, 3}, {1.1, 2}, {1.3, 8}, {1.5, 5}}},
      // Columns 10, 9 and 8: one point, six, and five.
      {"falling along x", falling, 1, {{10.0, 5}, {9.9, 9}, {9.8, 1}, {9.0, 3}, {8.9, 2}, {8.7, 8}, {8.5, 5}}},
      {"out of order", shuffled, 1, shuffled},
      {"no column", zigzag, 0, zigzag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chart::column_extremes(c.points, c.column), c.kept);
  }
}

// Stroked, the kept points cover the pixels every point covers but for the
// shading of the band's edge.
TEST(ChartSeries, DenseLinesDrawTheSamePixels) {
  using sheetloom_geom::Path;
  using sheetloom_geom::Point;
  constexpr int kW = 200;
  constexpr int kH = 100;
  std::vector<Point> points;
  for (int i = 0; i < 20000; ++i) points.push_back({5 + i * 0.0095, 50 + 40 * std::sin(i * 0.37) * std::cos(i * 0.0011)});
  const auto stroked = [&](const std::vector<Point>& line) {
    sheetloom_raster::Context context(kW, kH);
    Path path;
    path.move_to(line.front());
    for (std::size_t i = 1; i < line.size(); ++i) path.line_to(line[i]);
    context.set_paint(sheetloom_raster::Color{0, 0, 0, 1});
    sheetloom_raster::Stroke pen;
    pen.width = 1.5;
    pen.join = sheetloom_raster::LineJoin::round;
    pen.start_cap = pen.end_cap = sheetloom_raster::LineCap::round;
    context.set_stroke(pen);
    context.stroke_path(path);
    std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4);
    EXPECT_TRUE(context.render(rgba.data(), std::size_t{kW} * 4));
    return rgba;
  };
  const std::vector<Point> kept = chart::column_extremes(points, 1);
  ASSERT_LT(kept.size(), 4u * 200);
  const auto all = stroked(points);
  const auto few = stroked(kept);
  // Only the band's edge pixels differ, where each column's one peak stands
  // for the many of the whole run: hardly a pixel one inks solidly is blank
  // in the other (a column's lowest or highest point dropped would blank a
  // third of the band).
  std::size_t inked = 0;
  std::size_t lost = 0;
  long difference = 0;
  for (std::size_t i = 3; i < all.size(); i += 4) {
    if (all[i] > 0 || few[i] > 0) ++inked;
    if ((all[i] >= 128 && few[i] < 16) || (few[i] >= 128 && all[i] < 16)) ++lost;
    difference += std::abs(int(all[i]) - int(few[i]));
  }
  EXPECT_GT(inked, 2000u);
  EXPECT_LT(lost, inked / 100);
  EXPECT_LT(double(difference) / double(inked), 10.0) << "levels of alpha apart on average over the inked pixels";
}

TEST(ChartSeries, LineWidthsFallBackAndAreHeld) {
  const std::pair<std::optional<double>, double> cases[] = {
      {std::nullopt, 2.25}, {0.0, 2.25}, {kNaN, 2.25}, {40.0, 20}, {0.1, 0.25}, {3.0, 3},
  };
  for (const auto& [width, expected] : cases) {
    Series s;
    s.line = model::Line{};
    s.line->width = width;
    EXPECT_DOUBLE_EQ(chart::line_width(s), expected);
  }
}

TEST(ChartSeries, SmoothPathPassesThroughEveryPoint) {
  const std::vector<sheetloom_geom::Point> three = {{0, 0}, {10, 10}, {20, 0}};
  const auto path = chart::smooth_path(three);
  ASSERT_EQ(path.elements().size(), 3u);
  EXPECT_EQ(path.elements()[1].verb, sheetloom_geom::Verb::cubic);
  EXPECT_DOUBLE_EQ(path.elements()[1].p[2].x, 10);
  EXPECT_DOUBLE_EQ(path.elements()[2].p[2].x, 20);
  // First control point: P0 + (P1 − P0) ÷ 6; second: P1 − (P2 − P0) ÷ 6.
  EXPECT_NEAR(path.elements()[1].p[0].y, 10.0 / 6, 1e-12);
  EXPECT_NEAR(path.elements()[1].p[1].x, 10 - 20.0 / 6, 1e-12);
}

// 1, 1 and 2 in a 100 % stack: 0–0.25, 0.25–0.5 and 0.5–1 of the plot.
TEST(ChartSeries, PercentStackSharesTheCategory) {
  fill_test::Resolving r;
  const Rgba red = Rgba::opaque(255, 0, 0), green = Rgba::opaque(0, 200, 0), blue = Rgba::opaque(0, 0, 255);
  Chart ch = bare(ChartKind::ColumnPercentStacked);
  ch.value_min = 0;
  ch.value_max = 1;
  ch.value_major_unit = 0.25;
  ch.series = {series_of({1.0}, red), series_of({1.0}, green), series_of({2.0}, blue)};
  const auto canvas = drawn(r.ctx, ch);
  // y of 0.25, 0.5: 205.5 and 141; the bar is 145.6..259.4 across.
  EXPECT_EQ(canvas.at(202, 240), px(red));
  EXPECT_EQ(canvas.at(202, 170), px(green));
  EXPECT_EQ(canvas.at(202, 80), px(blue));
  EXPECT_EQ(canvas.at(202, 8), kWhitePx);
  EXPECT_EQ(canvas.at(140, 240), kWhitePx);
}

// A slice's value is written in white at the middle of the slice: on a
// pie at 0.65 r, on a doughnut in the middle of its ring, over the hole,
// which would hide it at 0.65 r once it is larger than about half the
// radius, and over every slice.
TEST(ChartSeries, SliceValuesShowOnPiesAndDoughnutRings) {
  fill_test::Resolving r;
  struct Case {
    const char* what;
    ChartKind kind;
    double hole;
    int from, to;  // the band right of the centre where the right slice's value lies
  };
  // Region 12..288 a side: r ≈ 131, centre (150, 150). Two equal slices
  // meet at 12 and 6 o'clock; the right one's value is at 3 o'clock.
  const Case cases[] = {
      {"pie", ChartKind::Pie, 0, 70, 100},
      {"doughnut with a hole of 0.75 r", ChartKind::Doughnut, 0.75, 104, 126},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chart ch = bare(c.kind);
    ch.hole_size = c.hole;
    ch.series = {series_of({7.0, 7.0})};
    ch.series[0].show_values = true;
    const auto canvas = drawn(r.ctx, ch, 300, 300);
    const Px ring = px(chart::series_color(r.ctx, ch, 0));
    int written = 0;
    for (int y = 142; y < 159; ++y) {
      for (int x = 150 + c.from; x < 150 + c.to; ++x) {
        const Px at = canvas.at(x, y);
        if (at != ring && at[0] > ring[0] + 60) ++written;  // the white text or its edge
      }
    }
    EXPECT_GT(written, 8);
    EXPECT_EQ(canvas.at(150 + c.from, 130), ring);
  }
}

// A bar's value is written above its end, where in a stack the next
// segment lies and where an overlapping bar of the next series may stand:
// the values are written after every bar, so those bars do not cover them.
TEST(ChartSeries, ValuesOfBarsAreWrittenOverTheBarsAfterThem) {
  fill_test::Resolving r;
  const Rgba red = Rgba::opaque(255, 0, 0), green = Rgba::opaque(0, 200, 0);
  struct Case {
    const char* what;
    ChartKind kind;
    double overlap;
    std::optional<double> second;  // the green series' value
    Px below;                      // the bar at y 200
  };
  const Case cases[] = {
      {"stacked", ChartKind::ColumnStacked, 0, 1.0, px(red)},
      {"clustered, wholly overlapping", ChartKind::ColumnClustered, 1, 2.0, px(green)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chart ch = bare(c.kind);
    ch.value_min = 0;
    ch.value_max = 2;
    ch.value_major_unit = 1;
    ch.overlap = c.overlap;
    ch.categories = {"a"};
    ch.series = {series_of({1.0}, red), series_of({c.second}, green)};
    ch.series[0].show_values = true;
    const auto canvas = drawn(r.ctx, ch);
    // The red bar ends at y 141, the green one runs on to the top; the red
    // bar's value sits just above y 141, in the middle of the bar.
    EXPECT_EQ(canvas.at(202, 200), c.below);
    EXPECT_EQ(canvas.at(202, 60), px(green));
    int written = 0;
    for (int y = 124; y < 141; ++y) {
      for (int x = 180; x < 225; ++x) {
        const auto at = canvas.at(x, y);
        if (at != px(green) && at != px(red)) ++written;
      }
    }
    EXPECT_GT(written, 15);
  }
}

// Increase, decrease and total in the first three automatic colours, grey
// connectors at each bar's end value except after the last bar.
TEST(ChartSeries, WaterfallColoursAndConnectors) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::Waterfall);
  ch.value_min = 0;
  ch.value_max = 12;
  ch.value_major_unit = 2;
  ch.series = {series_of({10.0, -4.0, 6.0})};
  ch.subtotals = {2};
  const auto canvas = drawn(r.ctx, ch);
  EXPECT_EQ(canvas.at(81, 200), px(chart::series_color(r.ctx, ch, 0)));
  EXPECT_EQ(canvas.at(202, 100), px(chart::series_color(r.ctx, ch, 1)));
  EXPECT_EQ(canvas.at(323, 200), px(chart::series_color(r.ctx, ch, 2)));
  EXPECT_LT(canvas.at(140, 55)[0], 235);   // 10 → y 55
  EXPECT_LT(canvas.at(260, 141)[0], 235);  // 6 → y 141
  EXPECT_EQ(canvas.at(360, 141), kWhitePx);
}

// One series with vary colours and no fill: each category its own colour;
// a solid series fill wins over the variation.
TEST(ChartSeries, VaryColoursGivesEachCategoryItsOwn) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::ColumnClustered);
  ch.value_min = 0;
  ch.value_max = 10;
  ch.vary_colors = true;
  ch.series = {series_of({5.0, 5.0})};
  auto canvas = drawn(r.ctx, ch);
  // Slots of 181.5: centres at 111.75 and 293.25; 5 → y 141.
  EXPECT_EQ(canvas.at(111, 200), px(chart::series_color(r.ctx, ch, 0)));
  EXPECT_EQ(canvas.at(293, 200), px(chart::series_color(r.ctx, ch, 1)));
  const Rgba teal = Rgba::opaque(0, 128, 128);
  ch.series = {series_of({5.0, 5.0}, teal)};
  canvas = drawn(r.ctx, ch);
  EXPECT_EQ(canvas.at(293, 200), px(teal));
}

// Slices from 12 o'clock clockwise; a NaN value counts as missing rather
// than making the total NaN; the doughnut's hole is held to 0.1..0.9 r.
TEST(ChartSeries, PieSlicesAndDoughnutHoles) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::Pie);
  ch.series = {series_of({1.0, 1.0, 2.0})};
  // Region 12..288 a side: r ≈ 131, centre (150, 150).
  auto canvas = drawn(r.ctx, ch, 300, 300);
  EXPECT_EQ(canvas.at(200, 100), px(chart::series_color(r.ctx, ch, 0)));
  EXPECT_EQ(canvas.at(200, 200), px(chart::series_color(r.ctx, ch, 1)));
  EXPECT_EQ(canvas.at(100, 150), px(chart::series_color(r.ctx, ch, 2)));
  EXPECT_EQ(canvas.at(150, 285), kWhitePx);

  ch.series = {series_of({1.0, kNaN, 1.0})};
  canvas = drawn(r.ctx, ch, 300, 300);
  EXPECT_EQ(canvas.at(200, 200), px(chart::series_color(r.ctx, ch, 0)));
  EXPECT_EQ(canvas.at(100, 150), px(chart::series_color(r.ctx, ch, 2)));

  ch.series = {series_of({0.0, -3.0})};
  EXPECT_EQ(drawn(r.ctx, ch, 300, 300).at(150, 150), kWhitePx);

  ch.kind = ChartKind::Doughnut;
  ch.series = {series_of({1.0})};
  struct Case {
    double hole;
    int white_to, coloured_from;  // distances below the centre
  };
  for (const Case& c : {Case{0, 10, 16}, Case{0.95, 115, 122}, Case{0.5, 62, 69}}) {
    ch.hole_size = c.hole;
    canvas = drawn(r.ctx, ch, 300, 300);
    EXPECT_EQ(canvas.at(150, 150 + c.white_to), kWhitePx) << c.hole;
    EXPECT_EQ(canvas.at(150, 150 + c.coloured_from), px(chart::series_color(r.ctx, ch, 0))) << c.hole;
  }
}

// The rows (or columns) of one pixel column (or row) in a colour.
std::vector<int> places_of(const fill_test::Canvas& canvas, int at, bool down, Rgba c, int length) {
  std::vector<int> out;
  for (int i = 0; i < length; ++i) {
    if ((down ? canvas.at(at, i) : canvas.at(i, at)) == px(c)) out.push_back(i);
  }
  return out;
}

// Within a category the series run the way the categories do: left to right
// on columns, bottom to top on bars (whose categories run bottom to top).
TEST(ChartSeries, SeriesOfACategoryFollowTheCategoryAxis) {
  fill_test::Resolving r;
  const Rgba red = Rgba::opaque(255, 0, 0), blue = Rgba::opaque(0, 0, 255);
  struct Case {
    ChartKind kind;
    bool first_after_second;  // the first series further down or right
  };
  for (const Case& c : {Case{ChartKind::ColumnClustered, false}, Case{ChartKind::BarClustered, true}}) {
    Chart ch = bare(c.kind);
    ch.value_min = 0;
    ch.value_max = 10;
    ch.series = {series_of({8.0}, red), series_of({8.0}, blue)};
    const auto canvas = drawn(r.ctx, ch);
    const bool bars = c.kind == ChartKind::BarClustered;
    // Across the middle of the bars, along the category axis.
    const auto reds = places_of(canvas, bars ? 150 : 200, bars, red, bars ? 300 : 400);
    const auto blues = places_of(canvas, bars ? 150 : 200, bars, blue, bars ? 300 : 400);
    ASSERT_FALSE(reds.empty());
    ASSERT_FALSE(blues.empty());
    EXPECT_EQ(reds.front() > blues.back(), c.first_after_second) << int(c.kind);
    EXPECT_EQ(blues.front() > reds.back(), !c.first_after_second) << int(c.kind);
  }
}

// Each stacked area is the band between the sums below it and its own, so
// the lower series stay in their own colour (each at opacity 0.85 on white).
TEST(ChartSeries, StackedAreasAreBands) {
  fill_test::Resolving r;
  const Rgba red = Rgba::opaque(255, 0, 0), blue = Rgba::opaque(0, 0, 255);
  Chart ch = bare(ChartKind::AreaStacked);
  ch.value_min = 0;
  ch.value_max = 4;
  ch.value_major_unit = 1;
  ch.series = {series_of({1.0, 1.0}, red), series_of({2.0, 2.0}, blue)};
  const auto canvas = drawn(r.ctx, ch);
  // Values 0..4 over y 270..12: 1 → 205.5, 3 → 76.5.
  const auto near = [](std::array<std::uint8_t, 4> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(int(got[i]) - want[i]) > 2) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(canvas.at(200, 240), {255, 38, 38}));  // red over white
  EXPECT_TRUE(near(canvas.at(200, 140), {38, 38, 255}));  // blue over white
  EXPECT_EQ(canvas.at(200, 50), kWhitePx);
}

// A 100 % stacked area chart stacks shares: 1 and 3 meet at a quarter.
TEST(ChartSeries, PercentStackedAreasStackShares) {
  fill_test::Resolving r;
  const Rgba red = Rgba::opaque(255, 0, 0), blue = Rgba::opaque(0, 0, 255);
  Chart ch = bare(ChartKind::AreaStacked);
  ch.percent_stack = true;
  ch.series = {series_of({1.0, 1.0}, red), series_of({3.0, 3.0}, blue)};
  const auto canvas = drawn(r.ctx, ch);
  // 0..1 over y 270..12: a quarter at 205.5, the top at 12.
  EXPECT_GT(canvas.at(200, 215)[0], 250);  // red over white
  EXPECT_LT(canvas.at(200, 195)[0], 60);   // blue over white
  EXPECT_GT(canvas.at(200, 195)[2], 250);
  EXPECT_GT(canvas.at(200, 16)[2], 250);
}

// Scatter and bubble points are marked, not joined.
TEST(ChartSeries, ScatterAndBubblePointsAreNotJoined) {
  fill_test::Resolving r;
  const Rgba red = Rgba::opaque(255, 0, 0);
  for (const ChartKind kind : {ChartKind::Scatter, ChartKind::Bubble}) {
    Chart ch = bare(kind);
    ch.value_min = 0;
    ch.value_max = 10;
    Series s = series_of({5.0, 5.0}, red);
    s.x_values = {1.0, 9.0};
    ch.series = {s};
    const auto canvas = drawn(r.ctx, ch);
    const auto marks = places_of(canvas, 141, false, red, 400);  // along the row of value 5
    ASSERT_FALSE(marks.empty()) << int(kind);
    EXPECT_LE(marks.size(), 16u) << int(kind);  // two discs of radius 3.5 at most
    EXPECT_EQ(canvas.at((marks.front() + marks.back()) / 2, 141), kWhitePx) << int(kind);
  }
}

}  // namespace

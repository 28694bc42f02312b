// Radar charts and stock marks on pixels at one pixel a point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
using chart_test::Px;
using chart_test::series_of;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using model::chart::Series;

bool blank(const fill_test::Canvas& canvas) {
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      if (canvas.at(x, y) != kWhitePx) return false;
  return true;
}

// Region 12..288 a side: centre (150, 150), R = 138 − 19 = 119.
TEST(ChartRadar, SpokesRingsAndFilledSeries) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::RadarFilled);
  ch.major_gridlines = true;
  ch.value_min = 0;
  ch.value_max = 100;
  ch.value_major_unit = 20;
  ch.series = {series_of({200.0, 200.0, 200.0, 200.0})};
  auto canvas = drawn(r.ctx, ch, 300, 300);
  // A value of twice the maximum reaches 1.2 R = 142.8, not 238.
  const Rgba fill = chart::series_color(r.ctx, ch, 0);
  const auto at_top = canvas.at(150, 150 - 135);
  EXPECT_NE(at_top, kWhitePx);
  EXPECT_LT(std::abs(int(at_top[2]) - int(255 - (255 - fill.b) * 3 / 4)), 3);  // alpha 0.75 over white
  EXPECT_EQ(canvas.at(150, 150 - 146), kWhitePx);

  // Rings at 23.8, 47.6 … 119 on the spokes (grey over white), none
  // without gridlines; the spokes stay.
  ch.series.clear();
  ch.categories = {"a", "b", "c", "d"};
  canvas = drawn(r.ctx, ch, 300, 300);
  EXPECT_LT(canvas.at(150 + 47, 150 - 48)[0], 250);  // the second ring's side between two spokes
  ch.major_gridlines = false;
  canvas = drawn(r.ctx, ch, 300, 300);
  EXPECT_EQ(canvas.at(150 + 47, 150 - 48), kWhitePx);
  EXPECT_LT(canvas.at(150, 150 - 60)[0], 250);  // the upward spoke

  // Two spokes: nothing at all.
  ch.categories = {"a", "b"};
  ch.series = {series_of({1.0, 2.0})};
  EXPECT_TRUE(blank(drawn(r.ctx, ch, 300, 300)));
}

// The values of a filled series are written over the series drawn after
// it: a larger series' polygon would otherwise lie over them.
TEST(ChartRadar, ValuesAreWrittenOverLaterSeries) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::RadarFilled);
  ch.value_min = 0;
  ch.value_max = 100;
  ch.value_major_unit = 20;
  ch.series = {series_of({40.0, 40.0, 40.0, 40.0}, Rgba::opaque(255, 0, 0)),
               series_of({100.0, 100.0, 100.0, 100.0}, Rgba::opaque(0, 0, 255))};
  ch.series[0].show_values = true;
  const auto canvas = drawn(r.ctx, ch, 300, 300);
  // The small series' top point is at y 150 − 0.4 R = 102.4, its value
  // just above it, inside the large series' polygon, which is blue at 0.75
  // over the rest: a pixel of the grey text there has far less blue than
  // 0.75 × 255, unless the polygon lies over it.
  int written = 0;
  for (int y = 84; y < 102; ++y) {
    for (int x = 135; x < 166; ++x) {
      if (canvas.at(x, y)[2] < 0xb0) ++written;
    }
  }
  EXPECT_GT(written, 5);
  EXPECT_NE(canvas.at(150, 60), kWhitePx);  // the large series' polygon
}

// A radar of 20,000 spokes at one pixel a point: the spokes lie 0.04 px
// apart at the rim and 11 of them share each half pixel there. Drawn with
// fewer edges, the picture must stay that of every spoke stroked and every
// point of each series joined, which is drawn here as the reference.
TEST(ChartRadar, ThousandsOfSpokesDrawAsEverySpokeAndPoint) {
  fill_test::Resolving r;
  constexpr std::size_t kSpokes = 20000;
  const sheetloom_geom::Point centre{150, 150};
  constexpr double kRadius = 119;
  std::vector<std::optional<double>> values;
  for (std::size_t j = 0; j < kSpokes; ++j) values.push_back(double(j * 7919 % 101));
  const auto spoke = [&](std::size_t j, double radius) {
    const double a = double(j) * 2 * sheetloom_geom::kPi / double(kSpokes) - sheetloom_geom::kPi / 2;
    return sheetloom_geom::Point{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
  };
  for (const ChartKind kind : {ChartKind::Radar, ChartKind::RadarFilled}) {
    SCOPED_TRACE(int(kind));
    Chart ch = bare(kind);
    ch.major_gridlines = true;
    ch.value_min = 0;
    ch.value_max = 100;
    ch.value_major_unit = 25;
    ch.series = {series_of(values)};
    const auto canvas = drawn(r.ctx, ch, 300, 300);
    const auto reference = fill_test::draw(300, 300, [&](sheetloom_raster::Context& context) {
      const chart::Frame frame{context, r.ctx, ch, {}, 10, {}, 300, 300};
      sheetloom_geom::Path white;
      white.move_to({0, 0});
      white.line_to({300, 0});
      white.line_to({300, 300});
      white.line_to({0, 300});
      white.close();
      chart::fill_with(frame, white, Rgba::opaque(255, 255, 255));
      sheetloom_geom::Path grid;
      for (int ring = 1; ring <= 4; ++ring) {
        for (std::size_t j = 0; j < kSpokes; ++j) {
          j == 0 ? grid.move_to(spoke(j, kRadius * ring / 4)) : grid.line_to(spoke(j, kRadius * ring / 4));
        }
        grid.close();
      }
      for (std::size_t j = 0; j < kSpokes; ++j) {
        grid.move_to(centre);
        grid.line_to(spoke(j, kRadius));
      }
      chart::stroke_with(frame, grid, chart::kMajorGrid, chart::kGridWidth);
      sheetloom_geom::Path polygon;
      for (std::size_t j = 0; j < kSpokes; ++j) {
        const sheetloom_geom::Point p = spoke(j, kRadius * *values[j] / 100);
        j == 0 ? polygon.move_to(p) : polygon.line_to(p);
      }
      polygon.close();
      if (kind == ChartKind::RadarFilled) {
        Rgba c = chart::series_color(r.ctx, ch, 0);
        c.a = std::uint8_t(std::round(c.a * 0.75));
        chart::fill_with(frame, polygon, c);
      } else {
        chart::stroke_with(frame, polygon, chart::series_line(r.ctx, ch, 0, ch.series[0]), 2.25);
      }
    });
    int largest = 0;
    int apart = 0;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        int gap = 0;
        for (int c = 0; c < 3; ++c) gap = std::max(gap, std::abs(int(canvas.at(x, y)[c]) - int(reference.at(x, y)[c])));
        largest = std::max(largest, gap);
        if (gap > 16) ++apart;
      }
    }
    EXPECT_LE(largest, 48);
    EXPECT_LT(apart, 300);  // of 44,500 pixels in the plot
  }
}

// Stock marks at 1 px a point: a plot of 21..384 × 12..270 for 0..10.
TEST(ChartRadar, StockMarksNeedFourSeriesForBars) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::Stock);
  ch.value_min = 0;
  ch.value_max = 10;
  ch.value_major_unit = 2;
  ch.up_down_bars = true;
  const auto canvas_of = [&](std::vector<Series> series) {
    ch.series = std::move(series);
    return drawn(r.ctx, ch);
  };
  // High, low, close: the high-low line and the close tick, no bar. One
  // category: x = 21 + 181.5 = 202.5; 8 → y 63.6, 2 → 218.4, 5 → 141.
  auto canvas = canvas_of({series_of({8.0}), series_of({2.0}), series_of({5.0})});
  EXPECT_LT(canvas.at(202, 100)[0], 200);   // the high-low line
  EXPECT_EQ(canvas.at(202, 40), kWhitePx);  // above the high
  EXPECT_LT(canvas.at(230, 141)[0], 200);   // the close tick, 0.12 × 363 either side
  EXPECT_EQ(canvas.at(202 + 60, 141), kWhitePx);
  // Open, high, low, close: a white bar on an up day, a dark one on a down day.
  canvas = canvas_of({series_of({4.0}), series_of({8.0}), series_of({2.0}), series_of({6.0})});
  EXPECT_EQ(canvas.at(180, 140), kWhitePx);  // inside the bar (4..6 → y 115.2..166.8)
  EXPECT_LT(canvas.at(130, 140)[0], 200);    // its outline at 202.5 − 0.2 × 363 = 129.9
  canvas = canvas_of({series_of({6.0}), series_of({8.0}), series_of({2.0}), series_of({4.0})});
  EXPECT_EQ(canvas.at(180, 140), (Px{0x40, 0x40, 0x40, 255}));
}

}  // namespace

// Error bars and trendlines of axis charts: trendline points mapped into
// the plot, clipped and joined, captions placed in the freest corner, and
// the drawn lines, dashes, colours and error bars on pixels at one pixel a
// point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chart_fixture.h"
#include "render/chart.h"
#include "render/chart_parts.h"

// Named as well, so that the helpers here never meet those of the other
// chart tests in one unity file.
namespace chart_errors_test {
namespace {

namespace model = sheetloom_model;
namespace chart = sheetloom_render::chart;
using chart_test::bare;
using chart_test::drawn;
using chart_test::kWhitePx;
using chart_test::Px;
using chart_test::px;
using chart_test::series_of;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using model::chart::Series;
using model::chart::Trendline;
using model::chart::TrendlineType;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;
using sheetloom_geom::Verb;

constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Rgba kWhite = Rgba::opaque(255, 255, 255);
constexpr Rgba kGrey = Rgba::opaque(0xC0, 0xC0, 0xC0);
constexpr Rgba kBlue = Rgba::opaque(0, 0, 255);

// Whether `p` is white with `c` laid over it at a coverage of at least 0.2.
bool tinted_by(Px p, Rgba c) {
  const int channel[3] = {c.r, c.g, c.b};
  int most = 0;
  for (int i = 1; i < 3; ++i)
    if (channel[i] < channel[most]) most = i;
  const double coverage = (255.0 - p[most]) / (255.0 - channel[most]);
  if (coverage < 0.2 || coverage > 1.01) return false;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(double(p[i]) - (255 - coverage * (255 - channel[i]))) > 3) return false;
  }
  return true;
}

model::Fill solid_paint(Rgba c) { return model::Fill::solid(model::ColorRef::rgb(c)); }

Trendline trend(TrendlineType type) {
  Trendline t;
  t.type = type;
  return t;
}

// A plot 200 × 200 at (100, 50), values 0..10, four categories and one
// slot of forward extension, 40 points a slot.
chart::Axes sample_axes() {
  chart::Axes axes;
  axes.plot = {100, 50, 300, 250};
  axes.primary = {0, 10, 2, {}};
  axes.n = 4;
  axes.forward = 1;
  axes.slot = 40;
  return axes;
}

TEST(ChartErrors, MapXyPlacesTrendlinePoints) {
  struct Case {
    const char* label;
    bool horizontal, reversed, scatter, secondary, has_secondary;
    double x_min, x_max, x, y;
    std::optional<Point> expected;
  };
  const Case cases[] = {
      {"x not finite", false, false, false, false, false, 0, 0, kNoNumber, 5, std::nullopt},
      {"y not finite", false, false, false, false, false, 0, 0, 1, kInf, std::nullopt},
      {"the first category's centre", false, false, false, false, false, 0, 0, 1, 5, Point{120, 150}},
      {"between categories", false, false, false, false, false, 0, 0, 2.5, 5, Point{180, 150}},
      {"a forward extension past the last category", false, false, false, false, false, 0, 0, 5, 5, Point{280, 150}},
      {"reversed: the first category at the far end", false, true, false, false, false, 0, 0, 1, 5, Point{280, 150}},
      {"reversed: the extension at the near end", false, true, false, false, false, 0, 0, 5, 5, Point{120, 150}},
      {"horizontal: values across, categories down", true, true, false, false, false, 0, 0, 1, 5, Point{200, 230}},
      {"a value past the scale is held to the plot", false, false, false, false, false, 0, 0, 1, 20, Point{120, 50}},
      {"scatter: x on the x range", false, false, true, false, false, 0, 20, 5, 10, Point{150, 50}},
      {"scatter with an empty x range: categories", false, false, true, false, false, 3, 3, 1, 5, Point{120, 150}},
      {"scatter x past the doubles", false, false, true, false, false, -1e308, 1e308, 1e308, 5, std::nullopt},
      {"secondary scale", false, false, false, true, true, 0, 0, 1, 25, Point{120, 200}},
      {"secondary asked without a secondary scale", false, false, false, true, false, 0, 0, 1, 5, Point{120, 150}},
  };
  for (const Case& c : cases) {
    chart::Axes axes = sample_axes();
    axes.horizontal = c.horizontal;
    axes.reversed = c.reversed;
    if (c.has_secondary) axes.secondary = chart::Scale{0, 100, 20, {}};
    const auto p = chart::map_xy(axes, c.scatter, c.secondary, c.x_min, c.x_max, c.x, c.y);
    ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.label;
    if (!p) continue;
    EXPECT_NEAR(p->x, c.expected->x, 1e-9) << c.label;
    EXPECT_NEAR(p->y, c.expected->y, 1e-9) << c.label;
  }
}

TEST(ChartErrors, TrendPathClipsToThePlotAndJoinsNearPieces) {
  using P = std::optional<Point>;
  struct El {
    Verb verb;
    Point p;
  };
  struct Case {
    const char* label;
    std::vector<P> points;
    std::vector<El> expected;
  };
  const Rect plot{0, 0, 100, 100};
  const Case cases[] = {
      {"out through the top edge and back in: cut at the edge, a new subpath",
       {Point{10, 50}, Point{50, -50}, Point{90, 50}},
       {{Verb::move, {10, 50}}, {Verb::line, {30, 0}}, {Verb::move, {70, 0}}, {Verb::line, {90, 50}}}},
      {"uneven numbers are cut exactly at the edge",
       {Point{20, 3.3}, Point{40, -1.3}},
       {{Verb::move, {20, 3.3}}, {Verb::line, {20 + 20 * 3.3 / 4.6, 0}}}},
      {"inside pieces join",
       {Point{10, 10}, Point{20, 20}, Point{30, 30}},
       {{Verb::move, {10, 10}}, {Verb::line, {20, 20}}, {Verb::line, {30, 30}}}},
      {"a sample that does not map leaves a gap",
       {Point{10, 10}, P{}, Point{30, 30}, Point{40, 40}},
       {{Verb::move, {30, 30}}, {Verb::line, {40, 40}}}},
      {"a piece starting within 0.6 of the last end continues it",
       {Point{10, 10}, Point{20, 10}, P{}, Point{20.5, 10.5}, Point{30, 10}},
       {{Verb::move, {10, 10}}, {Verb::line, {20, 10}}, {Verb::line, {30, 10}}}},
      {"a piece starting farther off starts anew",
       {Point{10, 10}, Point{20, 10}, P{}, Point{20.7, 10}, Point{30, 10}},
       {{Verb::move, {10, 10}}, {Verb::line, {20, 10}}, {Verb::move, {20.7, 10}}, {Verb::line, {30, 10}}}},
      {"along an edge it stays", {Point{-10, 0}, Point{50, 0}}, {{Verb::move, {0, 0}}, {Verb::line, {50, 0}}}},
      {"parallel to an edge outside it goes", {Point{10, -5}, Point{90, -5}}, {}},
      {"across the whole plot", {Point{50, -20}, Point{50, 120}}, {{Verb::move, {50, 0}}, {Verb::line, {50, 100}}}},
      {"wholly outside", {Point{150, 10}, Point{120, 90}}, {}},
  };
  for (const Case& c : cases) {
    const chart::TrendPath out = chart::trend_path(plot, c.points);
    const auto& els = out.path.elements();
    ASSERT_EQ(els.size(), c.expected.size()) << c.label;
    for (std::size_t i = 0; i < els.size(); ++i) {
      EXPECT_EQ(els[i].verb, c.expected[i].verb) << c.label << " #" << i;
      EXPECT_DOUBLE_EQ(els[i].p[0].x, c.expected[i].p.x) << c.label << " #" << i;
      EXPECT_DOUBLE_EQ(els[i].p[0].y, c.expected[i].p.y) << c.label << " #" << i;
    }
    // Each visible piece keeps its two ends.
    std::size_t lines = 0;
    for (const auto& el : els) lines += el.verb == Verb::line;
    EXPECT_EQ(out.kept.size(), 2 * lines) << c.label;
  }
}

TEST(ChartErrors, TrendPathKeepsTheFirst64Ends) {
  std::vector<std::optional<Point>> points;
  for (int i = 0; i < 100; ++i) points.push_back(Point{double(i), double(i) / 2});
  const chart::TrendPath out = chart::trend_path({0, 0, 200, 200}, points);
  ASSERT_EQ(out.kept.size(), 64u);
  EXPECT_EQ(out.kept[0], (Point{0, 0}));
  EXPECT_EQ(out.kept[1], (Point{1, 0.5}));
  EXPECT_EQ(out.kept[63], (Point{32, 16}));  // the end of the 32nd piece
  EXPECT_EQ(out.path.elements().size(), 100u);
}

// Plot 20..380 × 10..270 at s = 10: "R² = 1" gives a box 48 × 15, at x 24
// or 328 and y 14 or 251 (each moved in by 17 per caption already placed).
TEST(ChartErrors, CaptionBoxTakesTheCornerFarthestFromTheLine) {
  struct Case {
    const char* label;
    std::string caption;
    std::size_t k;
    std::vector<Point> kept;
    Rect expected;
  };
  const Rect plot{20, 10, 380, 270};
  const Case cases[] = {
      {"nothing kept: top-left", "R² = 1", 0, {}, {24, 14, 72, 29}},
      {"a rising line near the top-left: bottom-right", "R² = 1", 0, {{20, 200}, {300, 10}}, {328, 251, 376, 266}},
      {"a rising line near the bottom-right: top-left", "R² = 1", 0, {{100, 270}, {380, 80}}, {24, 14, 72, 29}},
      {"a falling line: top-right, a tie later does not move it",
       "R² = 1",
       0,
       {{20, 20}, {380, 260}},
       {328, 14, 376, 29}},
      {"all corners alike: top-left", "R² = 1", 0, {{200, 140}}, {24, 14, 72, 29}},
      {"the second caption moves down from the top", "R² = 1", 1, {}, {24, 31, 72, 46}},
      {"the second caption moves up from the bottom", "R² = 1", 1, {{20, 200}, {300, 10}}, {328, 234, 376, 249}},
      {"many captions: held at the top", "R² = 1", 20, {}, {24, 14, 72, 29}},
      {"two lines, the longest measured, its \\r not counted", "y = 2x + 1\r\nR² = 1", 0, {}, {24, 14, 86, 42}},
      {"a long caption takes 0.72 of the plot", std::string(100, 'x'), 0, {}, {24, 14, 24 + 259.2, 29}},
  };
  for (const Case& c : cases) {
    const Rect box = chart::caption_box(plot, 10, c.caption, c.k, c.kept);
    EXPECT_NEAR(box.x0, c.expected.x0, 1e-9) << c.label;
    EXPECT_NEAR(box.y0, c.expected.y0, 1e-9) << c.label;
    EXPECT_NEAR(box.x1, c.expected.x1, 1e-9) << c.label;
    EXPECT_NEAR(box.y1, c.expected.y1, 1e-9) << c.label;
  }
}

// A column chart of -129.5 in four white bars on a scale of -258..0: the
// flat linear trendline runs at y 141.5 from x 66.375 (slot 90.75), its
// first dash to 72.375 (73.175 with its cap), the next from 75.075.
// Exponential trendlines cannot fit negative values.
TEST(ChartErrors, TrendlinesStopAtEightAndCycleFourColours) {
  struct Case {
    const char* label;
    std::size_t failing;
    std::size_t fitting;
    std::optional<Rgba> expected;
  };
  const Case cases[] = {
      {"the first colour", 0, 1, Rgba::opaque(0x22, 0x22, 0x22)},
      {"a trendline that cannot fit keeps its place", 1, 1, Rgba::opaque(0xB0, 0x30, 0x30)},
      {"the third colour", 2, 1, Rgba::opaque(0x1A, 0x5C, 0x7A)},
      {"the fourth colour", 3, 1, Rgba::opaque(0xA0, 0x68, 0x00)},
      {"the fifth takes the first colour", 4, 1, Rgba::opaque(0x22, 0x22, 0x22)},
      {"of ten the eighth is drawn last", 0, 10, Rgba::opaque(0xA0, 0x68, 0x00)},
      {"the ninth and tenth are not drawn", 8, 2, std::nullopt},
  };
  fill_test::Resolving r;
  for (const Case& c : cases) {
    Chart ch = bare(ChartKind::ColumnClustered);
    ch.value_min = -258;
    ch.value_max = 0;
    ch.value_major_unit = 50;
    Series s = series_of({-129.5, -129.5, -129.5, -129.5}, kWhite);
    for (std::size_t i = 0; i < c.failing; ++i) s.trendlines.push_back(trend(TrendlineType::Exponential));
    for (std::size_t i = 0; i < c.fitting; ++i) s.trendlines.push_back(trend(TrendlineType::Linear));
    ch.series = {s};
    const auto canvas = drawn(r.ctx, ch);
    EXPECT_EQ(canvas.at(68, 141), c.expected ? px(*c.expected) : kWhitePx) << c.label;
    EXPECT_EQ(canvas.at(74, 141), kWhitePx) << c.label << ": the gap between dashes";
    EXPECT_EQ(canvas.at(68, 138), kWhitePx) << c.label << ": above the line";
  }
}

// Values 1, 2, 3 with a linear trendline of forward 2 on a scale of 0..6:
// five slots of 72.6, the line from (57.3, 227) to x = 5 at (347.7, 55).
TEST(ChartErrors, ColumnTrendlineRunsForwardPastTheLastCategory) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::ColumnClustered);
  ch.value_min = 0;
  ch.value_max = 6;
  ch.value_major_unit = 1;
  Series s = series_of({1.0, 2.0, 3.0}, kWhite);
  Trendline t = trend(TrendlineType::Linear);
  t.forward = 2;
  s.trendlines = {t};
  ch.series = {s};
  const auto canvas = drawn(r.ctx, ch);
  const auto line_y = [](double x) { return 227 + (x - 57.3) * (55 - 227) / (347.7 - 57.3); };
  // The darkest pixel on the line between x 300 and 344, past the last
  // category's centre at 202.5, is the first trendline colour.
  Px darkest = kWhitePx;
  for (int x = 300; x <= 344; ++x) {
    const int y = int(std::floor(line_y(x + 0.5)));
    for (int dy = -1; dy <= 1; ++dy) {
      const Px p = canvas.at(x, y + dy);
      if (p[0] + p[1] + p[2] < darkest[0] + darkest[1] + darkest[2]) darkest = p;
    }
  }
  EXPECT_TRUE(tinted_by(darkest, Rgba::opaque(0x22, 0x22, 0x22)))
      << int(darkest[0]) << "," << int(darkest[1]) << "," << int(darkest[2]);
  // Nothing beyond x = 5.
  for (int x = 351; x <= 370; ++x) {
    const int y = int(std::floor(line_y(x + 0.5)));
    for (int dy = -2; dy <= 2; ++dy) EXPECT_EQ(canvas.at(x, y + dy), kWhitePx) << x;
  }
}

// Values and x values that are present but not finite draw exactly as
// missing ones: in the trendline's data, its caption and the error bars.
TEST(ChartErrors, NonFiniteValuesCountAsMissing) {
  using Values = std::vector<std::optional<double>>;
  struct Case {
    const char* label;
    ChartKind kind;
    Values bad_values, bad_x, missing_values, missing_x;
  };
  const Case cases[] = {
      {"values of a line",
       ChartKind::Line,
       {1.0, kNoNumber, kInf, 4.0, -kInf, 2.0},
       {},
       {1.0, std::nullopt, std::nullopt, 4.0, std::nullopt, 2.0},
       {}},
      {"x values of a scatter",
       ChartKind::Scatter,
       {1.0, 3.0, 2.0, 5.0},
       {1.0, kNoNumber, 3.0, kInf},
       {1.0, 3.0, 2.0, 5.0},
       {1.0, std::nullopt, 3.0, std::nullopt}},
  };
  fill_test::Resolving r;
  for (const Case& c : cases) {
    const auto draw = [&](const Values& values, const Values& xs, bool furniture) {
      Chart ch = bare(c.kind);
      Series s = series_of(values);
      s.x_values = xs;
      ch.series = {s};
      if (!furniture) return drawn(r.ctx, ch);
      s.error_bars = model::chart::ErrorBars{};
      s.error_bars->value_type = "stdDev";
      Trendline t = trend(TrendlineType::Linear);
      t.display_equation = true;
      t.display_r_squared = true;
      s.trendlines = {t};
      ch.series = {s};
      return drawn(r.ctx, ch);
    };
    const auto bad = draw(c.bad_values, c.bad_x, true);
    const auto missing = draw(c.missing_values, c.missing_x, true);
    EXPECT_TRUE(bad.pixels == missing.pixels) << c.label;
    // The trendline, its caption and the error bars are there to compare.
    EXPECT_FALSE(draw(c.missing_values, c.missing_x, false).pixels == missing.pixels) << c.label;
  }
}

// A flat scatter trendline at y 5 on a scale of 0..20 (y 205.5) through x
// 1..4 with a forward extension of 10: mapped on the x axis (which starts
// at 0, so the line starts right of the plot's left edge) and cut at the
// plot's right edge, 384. The markers are white.
TEST(ChartErrors, ScatterTrendlineUsesTheXAxisAndStopsAtThePlot) {
  fill_test::Resolving r;
  Chart ch = bare(ChartKind::Scatter);
  ch.value_min = 0;
  ch.value_max = 20;
  ch.value_major_unit = 5;
  Series s = series_of({5.0, 5.0, 5.0, 5.0}, kWhite);
  s.x_values = {1.0, 2.0, 3.0, 4.0};
  s.line = model::Line{};
  s.line->fill = solid_paint(kWhite);
  Trendline t = trend(TrendlineType::Linear);
  t.forward = 10;
  s.trendlines = {t};
  ch.series = {s};
  const auto canvas = drawn(r.ctx, ch);
  // Dashes near the right edge, in the first colour.
  bool dashed = false;
  for (int x = 340; x < 384; ++x) dashed = dashed || canvas.at(x, 205) == px(Rgba::opaque(0x22, 0x22, 0x22));
  EXPECT_TRUE(dashed);
  for (int x = 386; x < 400; ++x) EXPECT_EQ(canvas.at(x, 205), kWhitePx) << x;
  for (int x = 22; x < 60; ++x) EXPECT_EQ(canvas.at(x, 205), kWhitePx) << x;
}

// Values 4, 3, 2, 1 on a scale of 0..8: the falling line runs from
// (66.375, 141) to (338.625, 237.75), so its "R² = 1" captions (48 × 15)
// go top-right, at x 332..380 and y 16..31, then 33..48.
TEST(ChartErrors, TwoCaptionsStackInTheirCorner) {
  fill_test::Resolving r;
  for (const std::size_t lines : {1u, 2u}) {
    Chart ch = bare(ChartKind::ColumnClustered);
    ch.value_min = 0;
    ch.value_max = 8;
    ch.value_major_unit = 1;
    ch.plot_area_fill = solid_paint(kGrey);
    Series s = series_of({4.0, 3.0, 2.0, 1.0}, kGrey);
    Trendline t = trend(TrendlineType::Linear);
    t.display_r_squared = true;
    s.trendlines.assign(lines, t);
    ch.series = {s};
    const auto canvas = drawn(r.ctx, ch);
    const std::string label = std::to_string(lines) + " captions";
    EXPECT_EQ(canvas.at(378, 20), kWhitePx) << label;
    EXPECT_EQ(canvas.at(378, 32), px(kGrey)) << label << ": between the boxes";
    EXPECT_EQ(canvas.at(378, 44), lines == 2 ? kWhitePx : px(kGrey)) << label;
    EXPECT_EQ(canvas.at(378, 50), px(kGrey)) << label << ": below them";
    EXPECT_EQ(canvas.at(27, 20), px(kGrey)) << label << ": not top-left";
    // The caption's text inside the first box.
    bool text = false;
    for (int y = 17; y < 31; ++y)
      for (int x = 333; x < 370; ++x) text = text || (canvas.at(x, y) != kWhitePx && canvas.at(x, y) != px(kGrey));
    EXPECT_TRUE(text) << label;
  }
}

// A one-category chart of `kind` on a scale of min..max with its text in
// blue: a white series of `value` with error bars of ±1, after a white
// series of `under` when there is one.
Chart with_error_bars(ChartKind kind, std::optional<double> under, double value, double min, double max, bool caps) {
  Chart ch = bare(kind);
  ch.value_min = min;
  ch.value_max = max;
  ch.value_major_unit = 1;
  ch.text_color = model::ColorRef::rgb(kBlue);
  if (under) ch.series.push_back(series_of({*under}, kWhite));
  Series with = series_of({value}, kWhite);
  with.error_bars = model::chart::ErrorBars{};
  with.error_bars->value = 1;
  with.error_bars->end_caps = caps;
  ch.series.push_back(with);
  for (Series& s : ch.series) {
    s.line = model::Line{};
    s.line->fill = solid_paint(kWhite);
  }
  return ch;
}

// One category: a column centred at x 202.5 on a scale of 0..4 (y 270 −
// 64.5 v), error bars of ±1 with caps 8 wide. Horizontal: values at x 61 +
// 80.75 v, the bar centred at y 142.
TEST(ChartErrors, ErrorBarsOfBarsAndPoints) {
  using Pixels = std::vector<std::pair<int, int>>;
  struct Case {
    const char* label;
    Chart chart;
    Pixels tinted;
    Pixels white;
  };
  const Case cases[] = {
      {"a column: from 1 to 3 with caps",
       with_error_bars(ChartKind::ColumnClustered, {}, 2, 0, 4, true),
       {{202, 140}, {199, 76}, {205, 205}},
       {{202, 70}, {190, 76}, {202, 212}}},
      {"noEndCap: no caps",
       with_error_bars(ChartKind::ColumnClustered, {}, 2, 0, 4, false),
       {{202, 140}},
       {{199, 76}, {205, 205}}},
      {"a stacked column: around its top",
       with_error_bars(ChartKind::ColumnStacked, 2, 1, 0, 4, true),
       {{202, 100}, {199, 12}},
       {{202, 160}}},
      {"a negative column: around its bottom",
       with_error_bars(ChartKind::ColumnClustered, {}, -2, -4, 0, true),
       {{202, 140}, {199, 76}},
       {{202, 40}}},
      {"a stacked line: around the stacked point",
       with_error_bars(ChartKind::LineStacked, 1, 1, 0, 4, true),
       {{202, 140}, {199, 76}, {205, 205}},
       {{202, 230}}},
      {"a horizontal bar: along x, caps upright",
       with_error_bars(ChartKind::BarClustered, {}, 2, 0, 4, true),
       {{222, 141}, {141, 139}, {303, 139}},
       {{222, 137}, {141, 133}, {310, 142}}},
  };
  fill_test::Resolving r;
  for (const Case& c : cases) {
    const auto canvas = drawn(r.ctx, c.chart);
    for (const auto& [x, y] : c.tinted) {
      const Px p = canvas.at(x, y);
      EXPECT_TRUE(tinted_by(p, kBlue)) << c.label << " at " << x << "," << y << ": " << int(p[0]) << "," << int(p[1])
                                       << "," << int(p[2]);
    }
    for (const auto& [x, y] : c.white) EXPECT_EQ(canvas.at(x, y), kWhitePx) << c.label << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace chart_errors_test

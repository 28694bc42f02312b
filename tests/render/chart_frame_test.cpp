// The frame of a chart: base size, automatic series colours, legend entries
// and placement, and the background, title and swatches on pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart_fixture.h"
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

Rgba accent(const model::resolve::Ctx& ctx, int k) {
  return ctx.color(model::ColorRef::scheme(sheetloom_color::SchemeSlot(
      sheetloom_color::SchemeSlotValue(int(sheetloom_color::SchemeSlotValue::Accent1) + k - 1))));
}

Rgba transformed(Rgba c, sheetloom_color::TransformKind kind, int value) {
  const model::ColorTransform t{kind, value};
  return sheetloom_color::apply(c, {&t, 1});
}

model::Fill solid(Rgba c) { return model::Fill::solid(model::ColorRef::rgb(c)); }

// A chart that sizes none of its text sets it in 10 points, whatever the
// frame's size, as other programs show such charts.
TEST(ChartFrame, BaseSizeIsTheChartsOwnElseTenPoints) {
  struct Case {
    std::optional<double> text_size;
    double expected;
  };
  const Case cases[] = {{std::nullopt, 10}, {9.5, 9.5}, {24, 24}};
  for (const Case& c : cases) {
    Chart ch;
    ch.text_size = c.text_size;
    EXPECT_DOUBLE_EQ(chart::base_size(ch), c.expected);
  }
}

TEST(ChartFrame, SeriesColoursCycleTheAccentsThenShadeTintAndDarken) {
  fill_test::Resolving r;
  using K = sheetloom_color::TransformKind;
  struct Case {
    const char* style;
    std::size_t index;
    Rgba expected;
  };
  const Case cases[] = {
      {"colorful1", 0, accent(r.ctx, 1)},
      {"colorful1", 5, accent(r.ctx, 6)},
      {"colorful1", 7, transformed(accent(r.ctx, 2), K::Shade, 60000)},
      {"colorful1", 12, transformed(accent(r.ctx, 1), K::Tint, 60000)},
      {"colorful1", 18, transformed(accent(r.ctx, 1), K::LumMod, 64000)},
      {"colorful1", 30, accent(r.ctx, 1)},  // cycle 5: lumMod 100000 is no change
      {"colorful1", 42, transformed(accent(r.ctx, 1), K::LumMod, 76000)},
      {"monochromePalette1", 0, accent(r.ctx, 1)},
      {"monochromePalette1", 1, transformed(accent(r.ctx, 1), K::Shade, 60000)},
      {"monochromePalette1", 3, transformed(accent(r.ctx, 1), K::LumMod, 64000)},
      // Ten bytes that share only nine with "monochrome": the accent cycle.
      {"monochromX", 3, accent(r.ctx, 4)},
      {"monochrome", 2, transformed(accent(r.ctx, 1), K::Tint, 60000)},
  };
  for (const Case& c : cases) {
    Chart ch;
    ch.color_style = c.style;
    EXPECT_EQ(chart::series_color(r.ctx, ch, c.index), c.expected) << c.style << " " << c.index;
  }
}

TEST(ChartFrame, LineColourIsTheLinesThenTheFillsThenTheAutomaticOne) {
  fill_test::Resolving r;
  const Rgba red = Rgba::opaque(255, 0, 0), blue = Rgba::opaque(0, 0, 255);
  Chart ch;
  Series with_line;
  with_line.line = model::Line{};
  with_line.line->fill = solid(red);
  with_line.fill = solid(blue);
  Series with_fill;
  with_fill.fill = solid(blue);
  Series gradient_line;
  gradient_line.line = model::Line{};
  gradient_line.line->fill = model::Fill::NoFill{};
  EXPECT_EQ(chart::series_line(r.ctx, ch, 0, with_line), red);
  EXPECT_EQ(chart::series_line(r.ctx, ch, 0, with_fill), blue);
  EXPECT_EQ(chart::series_line(r.ctx, ch, 2, gradient_line), accent(r.ctx, 3));
}

TEST(ChartFrame, LegendEntriesFollowTheKind) {
  fill_test::Resolving r;
  sheetloom_raster::Context context(10, 10);
  const Rgba blue = Rgba::opaque(0, 0, 255);
  Chart ch;
  ch.categories = {"a", "b"};
  Series filled;
  filled.name = "filled";
  filled.fill = solid(blue);
  Series plain;
  plain.name = "plain";
  ch.series = {filled, plain};
  const auto entries = [&](ChartKind kind) {
    ch.kind = kind;
    const chart::Frame frame{context, r.ctx, ch, {}, 10, Rgba{}, 100, 100};
    return chart::legend_entries(frame);
  };
  const auto waterfall = entries(ChartKind::Waterfall);
  ASSERT_EQ(waterfall.size(), 3u);
  EXPECT_EQ(waterfall[0].text, "Increase");
  EXPECT_EQ(waterfall[2].text, "Total");
  EXPECT_EQ(waterfall[1].color, chart::series_color(r.ctx, ch, 1));
  EXPECT_TRUE(entries(ChartKind::Funnel).empty());
  // A pie's swatches are its slices' colours: a data point's own solid
  // fill, else the automatic colour.
  const Rgba teal = Rgba::opaque(0, 128, 128);
  ch.series[0].point_fills = {{1, solid(teal)}};
  const auto pie = entries(ChartKind::Pie);
  ASSERT_EQ(pie.size(), 2u);
  EXPECT_EQ(pie[0].color, chart::series_color(r.ctx, ch, 0));
  EXPECT_EQ(pie[1].text, "b");
  EXPECT_EQ(pie[1].color, teal);
  ch.series[0].point_fills.clear();
  // Filled kinds show a solid series fill, else the automatic colour; a
  // line shows its line colour.
  const auto columns = entries(ChartKind::ColumnClustered);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].color, blue);
  EXPECT_EQ(columns[1].color, chart::series_color(r.ctx, ch, 1));
  const auto lines = entries(ChartKind::Line);
  EXPECT_EQ(lines[0].color, blue);
  EXPECT_EQ(lines[1].color, chart::series_line(r.ctx, ch, 1, plain));
}

void expect_region(const chart::Region& got, const chart::Region& want) {
  EXPECT_DOUBLE_EQ(got.left, want.left);
  EXPECT_DOUBLE_EQ(got.top, want.top);
  EXPECT_DOUBLE_EQ(got.right, want.right);
  EXPECT_DOUBLE_EQ(got.bottom, want.bottom);
}

TEST(ChartFrame, LegendPlacesByPositionAndMovesOneSideOfTheRegion) {
  const double s = 10, w = 500;
  const chart::Region r{20, 20, 480, 380};
  const std::vector<chart::LegendEntry> entries = {{"abcd", {}}, {"ef", {}}};
  // Entry widths: 1.6 s + 0.55 s × characters = 38 and 27.
  struct Case {
    const char* position;
    bool overlay;
    bool vertical;
    double x, y, width, height;
    chart::Region plot;
  };
  const Case cases[] = {
      {"r", false, true, 442, 185, 38, 30, {20, 20, 437, 380}},
      {"l", false, true, 20, 185, 38, 30, {63, 20, 480, 380}},
      {"tr", false, true, 442, 20, 38, 30, {20, 20, 437, 380}},
      {"t", false, false, 217.5, 20, 65, 14, {20, 39, 480, 380}},
      {"b", false, false, 217.5, 366, 65, 14, {20, 20, 480, 361}},
      // Any other text: horizontal, at the right edge.
      {"x", false, false, 415, 193, 65, 14, {20, 20, 410, 380}},
      {"right", false, false, 415, 193, 65, 14, {20, 20, 410, 380}},
      // Over the plot: the region keeps its size.
      {"r", true, true, 442, 185, 38, 30, r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const auto place = chart::place_legend(s, w, entries, c.position, c.overlay, r);
    EXPECT_EQ(place.vertical, c.vertical);
    EXPECT_DOUBLE_EQ(place.x, c.x);
    EXPECT_DOUBLE_EQ(place.y, c.y);
    EXPECT_DOUBLE_EQ(place.width, c.width);
    EXPECT_DOUBLE_EQ(place.height, c.height);
    expect_region(place.plot, c.plot);
  }
  // A vertical legend is at most 0.4 w wide, a horizontal one 0.9 w.
  const std::vector<chart::LegendEntry> long_entries = {{std::string(200, 'x'), {}}};
  EXPECT_DOUBLE_EQ(chart::place_legend(s, w, long_entries, "r", false, r).width, 200);
  EXPECT_DOUBLE_EQ(chart::place_legend(s, w, long_entries, "b", false, r).width, 450);
}

TEST(ChartFrame, LegendInItsOwnBoxRunsInRowsAndMovesTheSideItIsOn) {
  const double s = 10;
  const chart::Region r{20, 20, 480, 380};
  // Advances s + 0.55 s × characters + 0.6 s: 38, 27 and 60.5; a row of
  // 70 points holds the first two (65 without the last gap).
  const std::vector<chart::LegendEntry> entries = {{"abcd", {}}, {"ef", {}}, {"ghijklmn", {}}};
  struct Case {
    const char* position;
    sheetloom_geom::Rect box;
    bool overlay;
    double y, height;
    chart::Region plot;
  };
  const Case cases[] = {
      // Two rows, centred in the box's height, above which the plot ends.
      {"b", {100, 300, 170, 360}, false, 315, 30, {20, 20, 480, 295}},
      // One row in a wide box: the plot gives up the top to it.
      {"t", {100, 20, 400, 40}, false, 22.5, 15, {20, 45, 480, 380}},
      // A box on the other side of the position leaves the plot alone.
      {"r", {30, 20, 100, 40}, false, 20, 30, r},
      {"b", {100, 300, 170, 360}, true, 315, 30, r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.position) + (c.overlay ? " over the plot" : ""));
    const auto place = chart::place_legend_in(s, entries, c.box, c.position, c.overlay, r);
    EXPECT_TRUE(place.rows);
    EXPECT_DOUBLE_EQ(place.x, c.box.x0);
    EXPECT_DOUBLE_EQ(place.width, c.box.x1 - c.box.x0);
    EXPECT_DOUBLE_EQ(place.y, c.y);
    EXPECT_DOUBLE_EQ(place.height, c.height);
    expect_region(place.plot, c.plot);
  }
}

// At one pixel a point: the chart-space fill covers the frame, and an empty
// title still moves the legend at the top down by 1.7 × its size.
TEST(ChartFrame, BackgroundTitleAndSwatchesOnPixels) {
  fill_test::Resolving r;
  const Rgba green = Rgba::opaque(0, 160, 0), blue = Rgba::opaque(0, 0, 255);
  Chart ch;
  ch.chart_area_fill = solid(green);
  ch.text_size = 10;
  ch.legend_position = "t";
  Series series;
  series.name = "";
  series.fill = solid(blue);
  ch.series = {series};
  for (const bool titled : {false, true}) {
    SCOPED_TRACE(titled ? "empty title" : "no title");
    ch.title = titled ? std::optional<std::string>("") : std::nullopt;
    const auto canvas = fill_test::draw(
        200, 200, [&](sheetloom_raster::Context& context) { chart::draw(context, r.ctx, ch, {}, 200, 200); });
    EXPECT_EQ(canvas.at(2, 198), (std::array<std::uint8_t, 4>{0, 160, 0, 255}));
    // One entry of no text: 16 wide, centred; its swatch is 7 × 7 from
    // (92, top + 3), top being 8, or 8 + 1.7 × 14 = 31.8 under a title.
    const auto blue_px = std::array<std::uint8_t, 4>{0, 0, 255, 255};
    const auto green_px = std::array<std::uint8_t, 4>{0, 160, 0, 255};
    const int first = titled ? 35 : 11, last = titled ? 40 : 17;
    for (const int x : {93, 98}) {
      EXPECT_EQ(canvas.at(x, first), blue_px) << x;
      EXPECT_EQ(canvas.at(x, last), blue_px) << x;
      EXPECT_EQ(canvas.at(x, first - 2), green_px) << x;
      EXPECT_EQ(canvas.at(x, last + 2), green_px) << x;
    }
    EXPECT_EQ(canvas.at(90, first + 2), green_px);
    EXPECT_EQ(canvas.at(100, first + 2), green_px);
  }
}

// Chart texts are #595959 unless the chart names a colour.
TEST(ChartFrame, TextIsGreyUnlessTheChartNamesAColour) {
  fill_test::Resolving r;
  const auto darkest = [&](const Chart& ch) {
    const auto canvas = fill_test::draw(
        300, 200, [&](sheetloom_raster::Context& context) { chart::draw(context, r.ctx, ch, {}, 300, 200); });
    std::array<std::uint8_t, 4> best{255, 255, 255, 0};
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 300; ++x) {
        const auto p = canvas.at(x, y);
        if (p[3] == 255 && p[0] + p[1] + p[2] < best[0] + best[1] + best[2]) best = p;
      }
    }
    return best;
  };
  Chart ch;
  ch.title = "H";
  ch.title_text.size = 80;
  ch.legend_position.reset();
  EXPECT_EQ(darkest(ch), (std::array<std::uint8_t, 4>{0x59, 0x59, 0x59, 255}));
  ch.text_color = model::ColorRef::rgb(Rgba::opaque(200, 0, 0));
  EXPECT_EQ(darkest(ch), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
}


// Pixels that differ between two drawings of one size.
std::size_t changed(const fill_test::Canvas& a, const fill_test::Canvas& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    if (!std::equal(a.pixels.begin() + std::ptrdiff_t(i), a.pixels.begin() + std::ptrdiff_t(i + 4),
                    b.pixels.begin() + std::ptrdiff_t(i)))
      ++n;
  }
  return n;
}

// An element's text is drawn in the size and weight its own text
// properties give, and a chart that sizes nothing has an 18-point title.
// Each case measures one text's ink (the pixels it changes) in a plain and
// a styled chart and holds their ratio: twice the size gives about four
// times the ink, bold about a third more.
TEST(ChartFrame, ElementTextTakesItsOwnSizeAndWeight) {
  fill_test::Resolving r;
  using Edit = std::function<void(Chart&)>;
  struct Case {
    const char* what;
    Edit plain, styled;  // applied to both drawings of the case
    Edit add_text;       // the text whose ink is measured
    double least_ratio, most_ratio;
  };
  const Edit nothing = [](Chart&) {};
  const Edit name = [](Chart& ch) { ch.categories = {"Mmmm"}; };
  const Edit values = [](Chart& ch) { ch.series[0].show_values = true; };
  const Edit title = [](Chart& ch) { ch.title = "Mmmm"; };
  const Edit numbers = [](Chart& ch) { ch.value_axis_deleted = false; };
  const Case cases[] = {
      {"a bold category axis", nothing, [](Chart& ch) { ch.category_text = {20, true}; }, name, 1.15, 1.8},
      {"value axis numbers at 20 pt", nothing, [](Chart& ch) { ch.value_text.size = 20; }, numbers, 2.6, 5},
      {"value labels at 14 pt, bold", nothing, [](Chart& ch) { ch.data_label_text = {14, true}; }, values, 2, 4},
      {"an unsized chart's title against a 14-point one", [](Chart& ch) { ch.title_text.size = 14; },
       [](Chart& ch) { ch.text_size.reset(); }, title, 1.4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ink = [&](const Edit& look) {
      Chart ch = chart_test::bare(ChartKind::ColumnClustered);
      ch.categories = {""};
      ch.series = {chart_test::series_of({8888.0}, Rgba::opaque(0, 0, 200))};
      // The plot keeps its place whatever the texts around it.
      ch.plot_inner = model::chart::ManualBox{0.1, 0.3, 0.8, 0.5};
      look(ch);
      // Large enough that a title scaled from the frame would outgrow 18 points.
      const auto without = chart_test::drawn(r.ctx, ch, 800, 600);
      c.add_text(ch);
      return double(changed(without, chart_test::drawn(r.ctx, ch, 800, 600)));
    };
    const double plain = ink(c.plain), styled = ink(c.styled);
    ASSERT_GT(plain, 20);
    EXPECT_GT(styled / plain, c.least_ratio) << plain << " then " << styled;
    EXPECT_LT(styled / plain, c.most_ratio) << plain << " then " << styled;
  }
}

}  // namespace

// Charts read from decks the test writes and drawn on the slide: the chart
// space's outline, category names turned when wrapping is not enough, and
// the value axis' automatic scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xml_deck.h"

namespace {

namespace render = sheetloom_render;


std::array<int, 4> chart_pixel(const render::Image& image, int x, int y) {
  const std::size_t i = (std::size_t(y) * image.width + std::size_t(x)) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Dark pixels (chart text is #595959) within the rectangle.
int ink(const render::Image& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += chart_pixel(image, x, y)[1] < 160;
  return count;
}

const std::string kSize18 =
    "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1800\"/></a:pPr><a:endParaRPr lang=\"en-US\"/>"
    "</a:p></c:txPr>";

TEST(ChartDeck, ChartSpaceOutlineIsDrawn) {
  struct Case {
    const char* line;
    std::array<int, 4> edge;
  };
  const Case cases[] = {
      {"<a:ln w=\"38100\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>", {255, 0, 0, 255}},
      {"<a:ln w=\"38100\"><a:noFill/></a:ln>", {255, 255, 255, 255}},
      {"", {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    deck.chart = xml_deck::column_chart({"a", "b"}, {1, 2},
                                        std::string("<c:spPr><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill>") +
                                            c.line + "</c:spPr>");
    deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 300, 200);
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u);
    // A 3-point line lies wholly inside the frame, on all four sides.
    EXPECT_EQ(chart_pixel(image, 101, 200), c.edge) << c.line;
    EXPECT_EQ(chart_pixel(image, 398, 200), c.edge) << c.line;
    EXPECT_EQ(chart_pixel(image, 250, 101), c.edge) << c.line;
    EXPECT_EQ(chart_pixel(image, 250, 298), c.edge) << c.line;
    EXPECT_EQ(chart_pixel(image, 99, 200), (std::array<int, 4>{255, 255, 255, 255})) << "outside the frame";
  }
}

// A chart space filled with a picture, stretched or tiled, shows it around
// the plot, where a plain chart leaves the slide white.
TEST(ChartDeck, ChartSpacePictureFillIsDrawn) {
  const std::string modes[] = {
      "<a:stretch><a:fillRect/></a:stretch>",
      "<a:tile tx=\"0\" ty=\"0\" sx=\"100000\" sy=\"100000\" flip=\"none\" algn=\"tl\"/>",
  };
  for (const std::string& mode : modes) {
    xml_deck::Deck deck;
    deck.picture = xml_deck::png(8, 8, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{200, 30, 40, 255}; });
    deck.chart = xml_deck::column_chart({"a", "b"}, {1, 2}, "<c:spPr>" + xml_deck::blip_fill("", mode) + "</c:spPr>");
    deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 300, 200);
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u);
    // The chart space's corners, outside the plot and its labels.
    for (const auto& [x, y] : {std::pair{103, 103}, std::pair{396, 103}, std::pair{103, 296}, std::pair{396, 296}})
      EXPECT_EQ(chart_pixel(image, x, y), (std::array<int, 4>{200, 30, 40, 255})) << mode << " at " << x << "," << y;
    EXPECT_EQ(chart_pixel(image, 98, 200), (std::array<int, 4>{255, 255, 255, 255})) << "outside the frame";
  }
}

// Replaces the chart's deleted title with `title` (a c:title element).
std::string with_title(std::string chart, const std::string& title) {
  const std::string deleted = "<c:autoTitleDeleted val=\"1\"/>";
  chart.replace(chart.find(deleted), deleted.size(), title);
  return chart;
}

// A title wider than the chart wraps inside the frame instead of running
// past both of its edges, and the plot starts below its lines.
TEST(ChartDeck, LongTitleWrapsInsideTheFrame) {
  xml_deck::Deck deck;
  deck.chart = with_title(xml_deck::column_chart({"a", "b"}, {1, 2}, ""),
                          "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Employment of workers with a degree grew "
                          "at a steady rate over the past two decades</a:t></a:r></a:p></c:rich></c:tx></c:title>");
  deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 300, 200);
  const render::Image image = xml_deck::draw(deck);
  ASSERT_EQ(image.width, 960u);
  EXPECT_EQ(ink(image, 0, 100, 100, 160), 0) << "title ink left of the frame";
  EXPECT_EQ(ink(image, 400, 100, 960, 160), 0) << "title ink right of the frame";
  // Three lines of about 12.7 points from 8 points down: each has ink.
  for (const int line : {0, 1, 2}) {
    const int top = 108 + line * 15;
    EXPECT_GT(ink(image, 130, top, 370, top + 12), 20) << "title line " << line;
  }
}

// Value labels that only the series asks for are drawn: above a bar of a
// positive value, below one of a negative value (not over the zero line at
// its top); none when the series turns them off.
TEST(ChartDeck, SeriesValueLabelsAreDrawnBeyondTheBarEnd) {
  struct Case {
    const char* labels;  // the series' dLbls
    double value;
    bool drawn;
  };
  const Case cases[] = {
      {"<c:dLbls><c:showVal val=\"1\"/></c:dLbls>", 4, true},
      {"<c:dLbls><c:showVal val=\"1\"/></c:dLbls>", -4, true},
      {"<c:dLbls><c:showVal val=\"0\"/></c:dLbls>", 4, false},
      {"", 4, false},
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    // One bar of the value beside one of 5 (or -5), so that the bars end
    // at known heights of a 5-step axis.
    deck.chart = xml_deck::column_chart({"a", "b"}, {c.value, c.value > 0 ? 5.0 : -5.0}, kSize18);
    const std::string order = "<c:order val=\"0\"/>";
    deck.chart.insert(deck.chart.find(order) + order.size(), c.labels);
    deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 400, 300);
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u);
    // The first bar: its accent1 pixels give its ends and sides.
    const auto bar = [&](int x, int y) {
      const auto p = chart_pixel(image, x, y);
      return p[0] < 60 && p[1] > 120 && p[2] > 120;
    };
    int top = 0, bottom = 0, left = 300, right = 0;
    for (int y = 100; y < 400; ++y) {
      for (int x = 150; x < 300; ++x) {
        if (!bar(x, y)) continue;
        if (!top) top = y;
        bottom = y;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    ASSERT_GT(top, 0) << c.labels << " " << c.value;
    const int above = ink(image, left, top - 20, right + 1, top - 2);
    const int below = ink(image, left, bottom + 3, right + 1, bottom + 21);
    const int outer = c.value > 0 ? above : below;
    EXPECT_EQ(outer > 20, c.drawn) << c.labels << " " << c.value << ": " << outer;
    if (c.value < 0) EXPECT_LT(above, 20) << "a label over the zero line";
  }
}

// A plot placed by hand (its inner rectangle, in edge mode) keeps the
// rectangle: the bars stand in the right half of the frame only.
TEST(ChartDeck, PlotPlacedByHandKeepsItsRectangle) {
  struct Case {
    const char* layout;
    bool left_half_bars;
  };
  const Case cases[] = {
      {"", true},
      {"<c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"edge\"/><c:yMode val=\"edge\"/>"
       "<c:x val=\"0.5\"/><c:y val=\"0.1\"/><c:w val=\"0.45\"/><c:h val=\"0.6\"/></c:manualLayout></c:layout>",
       false},
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    deck.chart = xml_deck::column_chart({"a", "b", "c"}, {4, 3, 5}, "");
    const std::string plot = "<c:plotArea>", grouping = "<c:grouping val=\"clustered\"/>";
    deck.chart.insert(deck.chart.find(grouping) + grouping.size(), "<c:varyColors val=\"0\"/>");
    deck.chart.insert(deck.chart.find(plot) + plot.size(), c.layout);
    deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 300, 200);
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u);
    int left = 0, right = 0, lowest = 0;
    for (int y = 100; y < 300; ++y) {
      for (int x = 100; x < 400; ++x) {
        const auto p = chart_pixel(image, x, y);
        if (!(p[0] < 60 && p[1] > 120 && p[2] > 120)) continue;
        (x < 250 ? left : right) += 1;
        lowest = std::max(lowest, y);
      }
    }
    EXPECT_EQ(left > 0, c.left_half_bars) << c.layout;
    EXPECT_GT(right, 0) << c.layout;
    // The hand-placed plot ends at 0.7 of the frame's height.
    if (!c.left_half_bars) EXPECT_NEAR(lowest, 100 + 0.7 * 200, 2);
  }
}

// A chart part's theme override gives the chart its automatic colours:
// the bars take the override's accent1, not the deck's.
TEST(ChartDeck, ThemeOverrideColoursTheChart) {
  xml_deck::Deck deck;
  deck.chart = xml_deck::column_chart({"a", "b"}, {4, 5}, "");
  const std::string grouping = "<c:grouping val=\"clustered\"/>";
  deck.chart.insert(deck.chart.find(grouping) + grouping.size(), "<c:varyColors val=\"0\"/>");
  deck.chart_theme =
      "<a:themeOverride xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:clrScheme name=\"o\">"
      "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
      "<a:accent1><a:srgbClr val=\"C81E28\"/></a:accent1></a:clrScheme></a:themeOverride>";
  deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 300, 200);
  const render::Image image = xml_deck::draw(deck);
  ASSERT_EQ(image.width, 960u);
  int override_red = 0, deck_teal = 0;
  for (int y = 100; y < 300; ++y) {
    for (int x = 100; x < 400; ++x) {
      const auto p = chart_pixel(image, x, y);
      override_red += p == std::array<int, 4>{200, 30, 40, 255};
      deck_teal += p == std::array<int, 4>{0, 160, 160, 255};
    }
  }
  EXPECT_GT(override_red, 500);
  EXPECT_EQ(deck_teal, 0);
}

// Category names the file turns are drawn at its angle: upright at 90°,
// reaching far below the axis even when they would fit level; at 0 they
// stay level (wrapped) though they would otherwise turn.
TEST(ChartDeck, CategoryNamesTurnAsTheFileSays) {
  struct Case {
    std::vector<std::string> names;
    const char* rot;
    bool deep;  // ink further below the bars than two wrapped lines reach
  };
  const Case cases[] = {
      {{"North", "South", "East", "West"}, "-5400000", true},
      {{"North", "South", "East", "West"}, nullptr, false},
      {{"Northern Territories", "Southern Highlands", "Eastern Seaboard", "Western Plains"}, "0", false},
      {{"Northern Territories", "Southern Highlands", "Eastern Seaboard", "Western Plains"}, nullptr, true},
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    deck.chart = xml_deck::column_chart(c.names, {4, 3, 5, 2}, kSize18);
    if (c.rot) {
      const std::string close = "<c:crossAx val=\"2\"/></c:catAx>";
      deck.chart.insert(deck.chart.find(close), std::string("<c:txPr><a:bodyPr rot=\"") + c.rot +
                                                    "\"/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr></a:p></c:txPr>");
    }
    deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 216, 216);
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u);
    int lowest_bar = 0, lowest_ink = 0;
    for (int y = 100; y < 316; ++y) {
      for (int x = 110; x < 316; ++x) {
        const auto p = chart_pixel(image, x, y);
        if (p[0] < 100 && p[2] > 150) lowest_bar = y;
        if (p[1] < 160 && std::abs(p[0] - p[2]) < 16) lowest_ink = y;
      }
    }
    const std::string name = (c.rot ? c.rot : "no rot") + std::string(" ") + c.names.front();
    EXPECT_EQ(lowest_ink - lowest_bar > 52, c.deep) << name << ": " << lowest_bar << " " << lowest_ink;
  }
}

// Turned names below a plot placed by hand shrink to the room it leaves
// above the frame's bottom instead of running past it.
TEST(ChartDeck, TurnedNamesFitBelowAPlotPlacedByHand) {
  xml_deck::Deck deck;
  deck.chart = xml_deck::column_chart(
      {"Northern Territories", "Southern Highlands", "Eastern Seaboard", "Western Plains"}, {4, 3, 5, 2}, kSize18);
  const std::string plot = "<c:plotArea>";
  deck.chart.insert(deck.chart.find(plot) + plot.size(),
                    "<c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"edge\"/>"
                    "<c:yMode val=\"edge\"/><c:x val=\"0.15\"/><c:y val=\"0.05\"/><c:w val=\"0.8\"/>"
                    "<c:h val=\"0.65\"/></c:manualLayout></c:layout>");
  deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 216, 216);
  const render::Image image = xml_deck::draw(deck);
  ASSERT_EQ(image.width, 960u);
  // The plot ends at 100 + 0.7 × 216 ≈ 251; the frame at 316.
  EXPECT_GT(ink(image, 100, 255, 316, 316), 100) << "the turned names are drawn";
  EXPECT_EQ(ink(image, 0, 317, 960, 540), 0) << "ink below the frame";
}

// 18-point names in a 3-inch chart: wrapped, a half of each is still wider
// than its slot. Turned 45°, each name ends below its category and runs
// down to the left, so no name reaches past the last category to the right
// (centred wrapped names spill there) and the plot leaves them room.
TEST(ChartDeck, CategoryNamesTurnWhenWrappingIsNotEnough) {
  xml_deck::Deck deck;
  deck.chart = xml_deck::column_chart(
      {"Northern Territories", "Southern Highlands", "Eastern Seaboard", "Western Plains"}, {4, 3, 5, 2}, kSize18);
  deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 216, 216);
  const render::Image image = xml_deck::draw(deck);
  ASSERT_EQ(image.width, 960u);
  // The last category's centre is about 30 points inside the frame's right
  // edge (316); its turned name ends there.
  EXPECT_EQ(ink(image, 312, 150, 360, 340), 0) << "ink right of the last category";
  EXPECT_GT(ink(image, 100, 200, 300, 330), 200) << "the turned names are drawn";
  // The plot ends well above the frame's bottom: the bars (accent1) stop
  // half way down instead of 1.8 × 18 points above the bottom.
  int lowest_bar = 0;
  for (int y = 100; y < 316; ++y) {
    for (int x = 110; x < 316; ++x) {
      const auto p = chart_pixel(image, x, y);
      if (p[0] < 100 && p[2] > 150) lowest_bar = y;  // the accent1 bars
    }
  }
  EXPECT_GT(lowest_bar, 150);
  EXPECT_LT(lowest_bar, 230);
}

// A category axis that is deleted or shows no tick labels draws no names
// and leaves them no room: the bars reach down to near the frame's bottom.
TEST(ChartDeck, HiddenCategoryLabelsAreNotDrawn) {
  struct Case {
    const char* axis;  // put into the category axis
    bool names;
  };
  const Case cases[] = {
      {"", true},
      {"<c:tickLblPos val=\"nextTo\"/>", true},
      {"<c:tickLblPos val=\"none\"/>", false},
      {"<c:delete val=\"1\"/>", false},
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    deck.chart = xml_deck::column_chart({"North", "South", "East", "West"}, {4, 3, 5, 2}, kSize18);
    const std::string close = "<c:crossAx val=\"2\"/></c:catAx>";
    const std::size_t at = deck.chart.find(close);
    ASSERT_NE(at, std::string::npos);
    deck.chart.insert(at, c.axis);
    deck.slide_shapes = xml_deck::chart_frame(3, 100, 100, 216, 216);
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u);
    int lowest_bar = 0;
    for (int y = 100; y < 316; ++y)
      for (int x = 110; x < 316; ++x)
        if (const auto p = chart_pixel(image, x, y); p[0] < 100 && p[2] > 150) lowest_bar = y;
    // Grey text pixels (#595959, grey at every edge) below the axis line
    // under the bars, right of the value axis' labels.
    int grey = 0;
    for (int y = lowest_bar + 4; y < 310; ++y) {
      for (int x = 140; x < 310; ++x) {
        const auto p = chart_pixel(image, x, y);
        grey += p[0] < 200 && p[1] < 200 && p[2] < 200 && std::abs(p[0] - p[2]) < 16;
      }
    }
    if (c.names) {
      EXPECT_GT(grey, 50) << c.axis;
      EXPECT_LT(lowest_bar, 280) << c.axis;
    } else {
      EXPECT_EQ(grey, 0) << c.axis;
      EXPECT_GT(lowest_bar, 290) << c.axis;
    }
  }
}

// The value axis of data 0 to 5 follows the tick target of the plot's
// height: padded by 5 % to 5.25, stepped by 1 where the target is at most
// 10 (a 3-inch chart at its own text size) and by 0.5 where it reaches 11
// (a tall chart at 10 points). The gridlines show the steps.
TEST(ChartDeck, ValueAxisStepsFollowTheTickTarget) {
  struct Case {
    double height;
    std::string text;
    int lines;  // gridlines, the baseline over the one at 0
  };
  const std::string size10 =
      "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1000\"/></a:pPr><a:endParaRPr lang=\"en-US\"/>"
      "</a:p></c:txPr>";
  const Case cases[] = {
      {216, "", 7},        // 0 to 6 by 1
      {400, size10, 12},   // 0 to 5.5 by 0.5
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    deck.chart = xml_deck::column_chart({"a", "b", "c"}, {0, 2.5, 5}, c.text, "<c:majorGridlines/>");
    deck.slide_shapes = xml_deck::chart_frame(3, 100, 50, 300, c.height);
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u);
    // Down the plot's right edge, in the gap after the last bar.
    const int x = int(100 + 0.96 * 300 - 3);
    int runs = 0;
    bool in = false;
    for (int y = 50; y < int(50 + c.height); ++y) {
      const bool grey = chart_pixel(image, x, y)[0] < 245;
      runs += grey && !in;
      in = grey;
    }
    EXPECT_EQ(runs, c.lines) << "height " << c.height;
  }
}

}  // namespace

/*
 * Checks how chart XML becomes a Chart and how the parts related to a chart are kept beside it.
 * Table-driven tests build small parts from the string helpers, pass them through read and compare
 * the resulting fields. The string and number tests call the readers on a bare element with an
 * explicit point budget, which is counted down across calls. The kept-part tests zip a small
 * package, start collecting warnings and then call capture_kept. The peer tests read whole decks
 * and compare them with what a Python script lists.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ctx_zip.h"
#include "package_fixture.h"
#include "pptx/opc.h"
#include "pptx/read/chart.h"
#include "pptx/xml.h"
#include "support/peers.h"

namespace sheetloom_pptx::read::chart {
namespace {

using sheetloom_model::chart::ChartKind;
using sheetloom_model::chart::Series;
using sheetloom_model::chart::TrendlineType;
using Numbers = std::vector<std::optional<double>>;
using Texts = std::vector<std::string>;

// The first literal ends with a space because the two are joined into one attribute list; without
// it the second declaration would run into the first.
constexpr const char* kNs =
    R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// A chart part with `chart` inside c:chart and `plot` inside its plot area.
std::string part(const std::string& plot, const std::string& chart = "", const std::string& space = "") {
  // The text in space lands before c:chart as a child of the root, and the text in chart before
  // the plot area, so a test can place style, title or legend where the reader looks for them.
  return std::string("<c:chartSpace ") + kNs + ">" + space + "<c:chart>" + chart + "<c:plotArea>" + plot +
         "</c:plotArea></c:chart></c:chartSpace>";
}

// Writes the values as given, with no escaping and no check, so a test can put text such as "z"
// where a number belongs. The point count matches the list and the indices run from 0.
std::string num_cache(const std::vector<std::string>& values) {
  std::string out = "<c:numRef><c:numCache><c:ptCount val=\"" + std::to_string(values.size()) + "\"/>";
  for (std::size_t i = 0; i < values.size(); ++i)
    out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + values[i] + "</c:v></c:pt>";
  return out + "</c:numCache></c:numRef>";
}

// The extra markup goes between the name and the values. The values are 1 and 2 whatever the name,
// so tests that care about the numbers build their own series.
std::string ser(const std::string& name, const std::string& extra = "") {
  return "<c:ser><c:tx><c:v>" + name + "</c:v></c:tx>" + extra + "<c:val>" + num_cache({"1", "2"}) +
         "</c:val></c:ser>";
}

// A part that gives no chart fails the test but still returns an empty Chart, so the remaining
// checks run and the failure message shows the XML.
Chart read(const std::string& xml) {
  auto chart = read_chart_xml(xml);
  EXPECT_TRUE(chart.has_value()) << xml;
  return chart.value_or(Chart{});
}

// The fragments passed in use the c: and a: prefixes without declaring them, and the parser is
// expected to accept that. On a failure an empty element comes back.
xml::El parse_el(const std::string& text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(doc).value().root : xml::El{};
}

TEST(ChartPart, NoChartWithoutPlotAreaGroupOrChartSpace) {
  // In order: text that does not parse, a root that is not c:chartSpace, a chart without a plot
  // area, a plot area whose group is unknown although it has a series, and an empty plot area.
  const std::string cases[] = {
      "not xml <",
      std::string("<c:other ") + kNs + "><c:chart><c:plotArea><c:barChart/></c:plotArea></c:chart></c:other>",
      std::string("<c:chartSpace ") + kNs + "><c:chart/></c:chartSpace>",
      part("<c:valAx/><c:fooChart>" + ser("A") + "</c:fooChart>"),
      part(""),
  };
  for (const std::string& xml : cases) EXPECT_FALSE(read_chart_xml(xml).has_value()) << xml;
}

// Missing settings have defaults: a bar group without a direction is a column chart, and one
// without a grouping is clustered. The 3-D elements map to the same kinds as the flat ones.
TEST(ChartPart, GroupKinds) {
  // Each group string is left open so that the loop can add a series and the closing tag. A
  // percentStacked line gives plain LineStacked, and a marker value of "on" does not count as
  // true.
  struct Case {
    std::string group;
    ChartKind want;
  } cases[] = {
      {"<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"percentStacked\"/>", ChartKind::BarPercentStacked},
      {"<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/>", ChartKind::BarStacked},
      {"<c:bar3DChart><c:barDir val=\"bar\"/>", ChartKind::BarClustered},
      {"<c:barChart><c:grouping val=\"percentStacked\"/>", ChartKind::ColumnPercentStacked},
      {"<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"stacked\"/>", ChartKind::ColumnStacked},
      {"<c:barChart>", ChartKind::ColumnClustered},
      {"<c:lineChart><c:grouping val=\"percentStacked\"/><c:marker val=\"1\"/>", ChartKind::LineStacked},
      {"<c:line3DChart><c:marker val=\"true\"/>", ChartKind::LineMarkers},
      {"<c:lineChart><c:marker val=\"on\"/>", ChartKind::Line},
      {"<c:lineChart>", ChartKind::Line},
      {"<c:areaChart><c:grouping val=\"stacked\"/>", ChartKind::AreaStacked},
      {"<c:area3DChart><c:grouping val=\"standard\"/>", ChartKind::Area},
      {"<c:pie3DChart>", ChartKind::Pie},
      {"<c:ofPieChart>", ChartKind::Pie},
      {"<c:doughnutChart>", ChartKind::Doughnut},
      {"<c:scatterChart>", ChartKind::Scatter},
      {"<c:bubbleChart>", ChartKind::Bubble},
      {"<c:radarChart><c:radarStyle val=\"filled\"/>", ChartKind::RadarFilled},
      {"<c:radarChart><c:radarStyle val=\"marker\"/>", ChartKind::Radar},
      {"<c:stockChart>", ChartKind::Stock},
      {"<c:surface3DChart>", ChartKind::Surface},
  };
  for (const Case& c : cases) {
    // Cuts the element name out of the opening tag: in "<c:barChart>" the ">" is at index 11, so
    // the 10 characters from index 1 give "c:barChart" for the closing tag.
    const std::string name = c.group.substr(1, c.group.find_first_of(">") - 1);
    Chart chart = read(part(c.group + ser("A") + "</" + name + ">"));
    EXPECT_EQ(chart.kind, c.want) << c.group;
    ASSERT_EQ(chart.series.size(), 1u) << c.group;
    // A series carries a kind of its own in a combo chart. In a chart of one kind the field stays
    // unset and the chart's kind speaks for the series.
    EXPECT_FALSE(chart.series[0].kind.has_value());
  }
  // Only stacked lines and areas carry the 100 % grouping beside their kind.
  const std::pair<std::string, bool> percent[] = {
      {"<c:areaChart><c:grouping val=\"percentStacked\"/>" + ser("A") + "</c:areaChart>", true},
      {"<c:lineChart><c:grouping val=\"percentStacked\"/>" + ser("A") + "</c:lineChart>", true},
      {"<c:lineChart><c:grouping val=\"stacked\"/>" + ser("A") + "</c:lineChart>", false},
      {"<c:barChart><c:grouping val=\"percentStacked\"/>" + ser("A") + "</c:barChart>", false},
  };
  // Bars report false even for percentStacked because their kind already says it, as
  // ColumnPercentStacked does above.
  for (const auto& [group, want] : percent) EXPECT_EQ(read(part(group)).percent_stack, want) << group;
}

// The group asks for markers, but series B switches its own off, and that is enough to make the
// whole group a plain line. The symbol "none" is read as no symbol and is not stored as text.
TEST(ChartPart, OneSeriesWithoutMarkerMakesTheLineGroupPlain) {
  const std::string none = "<c:marker><c:symbol val=\"none\"/></c:marker>";
  Chart chart = read(part("<c:lineChart><c:marker val=\"1\"/>" + ser("A") + ser("B", none) + "</c:lineChart>"));
  EXPECT_EQ(chart.kind, ChartKind::Line);
  EXPECT_FALSE(chart.series[1].marker_symbol.has_value());
  // The counterpart: a series with a real symbol keeps the group at LineMarkers and passes the
  // symbol's name on.
  Chart markers = read(part("<c:lineChart><c:marker val=\"1\"/>" +
                            ser("A", "<c:marker><c:symbol val=\"diamond\"/></c:marker>") + "</c:lineChart>"));
  EXPECT_EQ(markers.kind, ChartKind::LineMarkers);
  EXPECT_EQ(markers.series[0].marker_symbol, "diamond");
}

// Axis 10 stands on the left and axis 20 on the right, crossing at the maximum. A group is tied to
// one of them by listing its id.
const std::string kAxes =
    R"(<c:valAx><c:axId val="10"/><c:axPos val="l"/></c:valAx>)"
    R"(<c:valAx><c:axId val="20"/><c:axPos val="r"/><c:crosses val="max"/></c:valAx>)";

TEST(ChartPart, ComboKeepsEachSeriesKindAndSecondaryAxis) {
  // Each group lists two axis ids. Ids 1 and 2 have no axis element here, so the side must be
  // found through 10 and 20, the ids that match a value axis.
  Chart chart = read(part(R"(<c:barChart><c:axId val="1"/><c:axId val="10"/>)" + ser("Col") +
                          R"(</c:barChart><c:lineChart><c:axId val="2"/><c:axId val="20"/>)" + ser("Line") +
                          "</c:lineChart>" + kAxes));
  EXPECT_EQ(chart.kind, ChartKind::Combo);
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].kind, ChartKind::ColumnClustered);
  EXPECT_FALSE(chart.series[0].secondary_axis);
  EXPECT_EQ(chart.series[1].kind, ChartKind::Line);
  EXPECT_TRUE(chart.series[1].secondary_axis);

  // Two column groups on two axes are one kind: no secondary series.
  Chart same = read(part(R"(<c:barChart><c:axId val="10"/>)" + ser("A") + R"(</c:barChart><c:barChart><c:axId val="20"/>)" +
                         ser("B") + "</c:barChart>" + kAxes));
  EXPECT_EQ(same.kind, ChartKind::ColumnClustered);
  for (const auto& s : same.series) {
    EXPECT_FALSE(s.secondary_axis);
    EXPECT_FALSE(s.kind.has_value());
  }
}

// Each axis carries different numbers, so a value taken from the wrong one shows at once: a
// maximum of 9 and a unit of 3 on the right, a minimum of -5 and a unit of 2.5 on the left.
TEST(ChartPart, PrimaryAndSecondaryAxisFields) {
  // The line group comes first but sits on the right-hand axis, so the bar
  // group's left axis is the primary one.
  const std::string axes =
      R"(<c:valAx><c:axId val="20"/><c:scaling><c:logBase val="10"/><c:max val="9"/></c:scaling><c:axPos val="r"/>)"
      R"(<c:majorUnit val="3"/><c:numFmt formatCode="0.0%" sourceLinked="0"/></c:valAx>)"
      R"(<c:valAx><c:axId val="10"/><c:scaling><c:logBase val="1"/><c:min val="-5"/><c:max val="x"/></c:scaling>)"
      R"(<c:delete val="1"/><c:axPos val="l"/><c:minorGridlines/><c:majorUnit val="2.5"/>)"
      R"(<c:title><c:tx><c:rich><a:p><a:r><a:t>Money</a:t></a:r></a:p></c:rich></c:tx></c:title></c:valAx>)"
      R"(<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="maxMin"/></c:scaling><c:title/></c:catAx>)";
  Chart chart = read(part(R"(<c:lineChart><c:axId val="1"/><c:axId val="20"/>)" + ser("L") +
                          R"(</c:lineChart><c:barChart><c:axId val="1"/><c:axId val="10"/>)" + ser("B") +
                          "</c:barChart>" + axes));
  EXPECT_EQ(chart.kind, ChartKind::Combo);
  EXPECT_TRUE(chart.series[0].secondary_axis);
  // The left axis has minor gridlines and no major ones, and the absence counts as off. A chart
  // with no axis at all, at the end of this test, reports major gridlines on.
  EXPECT_FALSE(chart.major_gridlines);
  EXPECT_TRUE(chart.minor_gridlines);
  EXPECT_EQ(chart.value_min, -5.0);
  // The maximum is "x", which is no number, and the logarithm base is 1, for which no logarithm
  // exists. Both stay unset instead of failing the chart.
  EXPECT_FALSE(chart.value_max.has_value());
  EXPECT_FALSE(chart.value_log_base.has_value());
  EXPECT_EQ(chart.value_major_unit, 2.5);
  EXPECT_EQ(chart.value_title, "Money");
  EXPECT_TRUE(chart.value_axis_deleted);
  EXPECT_EQ(chart.secondary_max, 9.0);
  EXPECT_EQ(chart.secondary_major_unit, 3.0);
  EXPECT_EQ(chart.secondary_number_format, "0.0%");
  EXPECT_FALSE(chart.secondary_axis_deleted);
  EXPECT_TRUE(chart.category_reversed);
  // The category axis has an empty title element. That still means a title is shown, so the
  // default text is used, whereas an axis without the element has no title.
  EXPECT_EQ(chart.category_title, "Axis Title");

  // The group names no axis ids and the axis has no position, yet the sole value axis is still
  // taken as the primary one.
  Chart logged = read(part("<c:barChart>" + ser("A") +
                           R"(</c:barChart><c:valAx><c:axId val="3"/><c:scaling><c:logBase val="10"/></c:scaling></c:valAx>)"));
  EXPECT_EQ(logged.value_log_base, 10.0);
  EXPECT_FALSE(logged.value_title.has_value());
  Chart no_axis = read(part("<c:pieChart>" + ser("A") + "</c:pieChart>"));
  EXPECT_TRUE(no_axis.major_gridlines);
  EXPECT_FALSE(no_axis.category_title.has_value());
}

// An axis linked to its source, or without a format of its own, takes the format code from the
// series' number cache. An unlinked axis keeps its own code.
TEST(ChartPart, AxisNumberFormat) {
  const std::string linked_series = "<c:ser><c:val><c:numRef><c:numCache><c:formatCode>#,##0.00</c:formatCode>"
                                    "<c:ptCount val=\"0\"/></c:numCache></c:numRef></c:val></c:ser>";
  const std::string general_series = "<c:ser><c:val><c:numRef><c:numCache><c:formatCode>General</c:formatCode>"
                                     "</c:numCache></c:numRef></c:val></c:ser>";
  // A cached code of General gives way to the axis's own: with "0.0" linked the answer is "0.0",
  // and with no axis format there is none. A numFmt without a formatCode also gives none, even
  // when it is unlinked.
  struct Case {
    std::string series, num_fmt;
    std::optional<std::string> want;
  } cases[] = {
      {linked_series, "", "#,##0.00"},
      {linked_series, R"(<c:numFmt formatCode="0%" sourceLinked="1"/>)", "#,##0.00"},
      {linked_series, R"(<c:numFmt formatCode="0%" sourceLinked="0"/>)", "0%"},
      {general_series, R"(<c:numFmt formatCode="0.0" sourceLinked="1"/>)", "0.0"},
      {general_series, "", std::nullopt},
      {general_series, R"(<c:numFmt formatCode="General" sourceLinked="1"/>)", "General"},
      {general_series, R"(<c:numFmt sourceLinked="0"/>)", std::nullopt},
  };
  for (const Case& c : cases) {
    // Id 7 in the group ties the series to this axis, which lets the reader find whose cached
    // format a linked axis follows.
    Chart chart = read(part(R"(<c:barChart>)" + c.series + R"(<c:axId val="7"/></c:barChart><c:valAx><c:axId val="7"/>)" +
                            c.num_fmt + "</c:valAx>"));
    EXPECT_EQ(chart.value_number_format, c.want) << c.series << c.num_fmt;
  }
}

TEST(ChartPart, TitlesAndLegend) {
  const std::string one = "<c:barChart>" + ser("Sales") + "</c:barChart>";
  const std::string two = "<c:barChart>" + ser("Sales") + ser("Costs") + "</c:barChart>";
  const std::string rich =
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>A</a:t></a:r></a:p><a:p><a:r><a:t>B</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  // A written title joins its paragraphs with a line break, and autoTitleDeleted set to 1 removes
  // it. An empty title element gives "Chart Title". With the flag at 0 and no title, a lone series
  // lends its name, but two series give none.
  struct Case {
    std::string chart, plot;
    std::optional<std::string> title, legend;
  } cases[] = {
      {rich, one, "A\nB", std::nullopt},
      {rich + "<c:autoTitleDeleted val=\"1\"/>", one, std::nullopt, std::nullopt},
      {"<c:title/>", one, "Chart Title", std::nullopt},
      {"<c:title><c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>Ref</c:v></c:pt></c:strCache></c:strRef></c:tx></c:title>",
       one, "Ref", std::nullopt},
      {"<c:autoTitleDeleted val=\"0\"/>", one, "Sales", std::nullopt},
      {"<c:autoTitleDeleted val=\"0\"/>", two, std::nullopt, std::nullopt},
      {"", one, std::nullopt, std::nullopt},
      {"<c:legend/>", one, std::nullopt, "r"},
      {"<c:legend><c:legendPos val=\"t\"/></c:legend>", one, std::nullopt, "t"},
      {"<c:legend><c:legendPos val=\"\"/></c:legend>", one, std::nullopt, ""},
  };
  // The same table covers the legend: without the element there is none, without a position it is
  // "r", and an empty position is passed on as an empty string, not replaced by the default.
  for (const Case& c : cases) {
    Chart chart = read(part(c.plot, c.chart));
    EXPECT_EQ(chart.title, c.title) << c.chart;
    EXPECT_EQ(chart.legend_position, c.legend) << c.chart;
  }
  Chart overlay = read(part(one, "<c:legend><c:overlay val=\"1\"/></c:legend>"));
  EXPECT_TRUE(overlay.legend_overlay);
}

// The file gives percentages and the model holds fractions, so a gap of 50 becomes 0.5 and an
// overlap of 40 becomes 0.4.
TEST(ChartPart, GroupSpacingAndFlags) {
  // Values out of range are clamped: a gap of 600 is held at 500 and gives 5, an overlap of -150
  // gives -1, and a hole of 95 gives 0.9 while -3 gives 0. An unreadable gap falls back to the
  // default, which is 1.5 for bars and 2.19 for doughnuts.
  struct Case {
    std::string group;
    double gap, overlap, hole;
    // Colours vary when the element is missing or has no value; "0" and the unknown word "on" both
    // turn this off.
    bool vary;
  } cases[] = {
      {R"(<c:barChart><c:gapWidth val="600"/><c:overlap val="-150"/>)", 5, -1, 0.5, true},
      {R"(<c:barChart><c:varyColors val="0"/>)", 1.5, 0, 0.5, false},
      {R"(<c:barChart><c:gapWidth val="x"/><c:overlap val="40"/><c:varyColors/>)", 1.5, 0.4, 0.5, true},
      {R"(<c:doughnutChart><c:holeSize val="95"/><c:varyColors val="on"/>)", 2.19, -0.27, 0.9, false},
      {R"(<c:doughnutChart><c:holeSize val="-3"/><c:gapWidth val="50"/>)", 0.5, -0.27, 0, true},
  };
  for (const Case& c : cases) {
    const std::string name = c.group.substr(1, c.group.find_first_of("> ") - 1);
    Chart chart = read(part(c.group + ser("A") + "</" + name + ">"));
    EXPECT_DOUBLE_EQ(chart.gap_width, c.gap) << c.group;
    EXPECT_DOUBLE_EQ(chart.overlap, c.overlap) << c.group;
    EXPECT_DOUBLE_EQ(chart.hole_size, c.hole) << c.group;
    EXPECT_EQ(chart.vary_colors, c.vary) << c.group;
  }
  // Flags are gathered over the groups: the second group's showVal of 0 does not undo the first
  // group's 1, and the up-down bars count although they stand in the second group.
  Chart stock = read(part("<c:barChart><c:dLbls><c:showVal val=\"1\"/></c:dLbls>" + ser("A") +
                          "</c:barChart><c:stockChart><c:upDownBars/><c:dLbls><c:showVal val=\"0\"/></c:dLbls>" +
                          ser("B") + "</c:stockChart>"));
  EXPECT_TRUE(stock.show_values);
  EXPECT_TRUE(stock.up_down_bars);
}

TEST(ChartPart, StyleLanguageFillsAndSource) {
  // The style is read as an unsigned 32-bit number. A plus sign is accepted and 4294967295 is the
  // largest that fits; one more, a leading space, a minus sign or a missing value gives the
  // default of 2.
  struct Case {
    std::string space;
    std::uint32_t style;
  } cases[] = {
      {R"(<c:style val="+42"/>)", 42}, {R"(<c:style val="4294967295"/>)", 4294967295u},
      {R"(<c:style val="4294967296"/>)", 2}, {R"(<c:style val=" 7"/>)", 2}, {R"(<c:style val="-1"/>)", 2},
      {R"(<c:style/>)", 2},
  };
  // A pie group without any series is enough to make a chart, so the style can be tested with the
  // smallest plot.
  for (const Case& c : cases) EXPECT_EQ(read(part("<c:pieChart/>", "", c.space)).style, c.style) << c.space;

  // The plot area's pattern fill is passed over and the fill after it is used. The chart area's
  // fill is the one directly under the root. The comment holds a byte that is not valid UTF-8.
  const std::string xml =
      std::string("<c:chartSpace ") + kNs + R"(><c:lang val="de-DE"/><c:chart><c:plotArea>)" +
      R"(<c:spPr><a:pattFill/><a:noFill/></c:spPr><c:pieChart/></c:plotArea></c:chart>)" +
      R"(<c:spPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></c:spPr><!-- )" + "\xff" + R"( --></c:chartSpace>)";
  Chart chart = read(xml);
  EXPECT_EQ(chart.language, "de-DE");
  ASSERT_TRUE(chart.plot_area_fill.has_value());
  EXPECT_TRUE(chart.plot_area_fill->is<Fill::NoFill>());
  ASSERT_TRUE(chart.chart_area_fill.has_value());
  EXPECT_TRUE(chart.chart_area_fill->is<Fill::Solid>());
  ASSERT_TRUE(chart.source.has_value());
  // The stored source is valid text: the single byte 0xFF has become U+FFFD, whose UTF-8 form is
  // the three bytes looked for here, and the comment around it is kept.
  EXPECT_NE(chart.source->find("<!-- \xEF\xBF\xBD -->"), std::string::npos);
  EXPECT_TRUE(chart.series.empty());
}

// With a point count of 5 and points at 0 and 3, the list has five entries and blanks fill the
// gaps. Without a count the highest index sets the length, so index 2 gives three entries.
TEST(ChartStrings, CachesLiteralsAndGaps) {
  // A point without an index counts as 0, a negative count is ignored, and index 100000 is dropped
  // because a list holds at most 100,000 entries. The first source found is used, so the literal
  // after the cache is not read. For several levels the first is taken in document order, whatever
  // its indices.
  struct Case {
    std::string xml;
    Texts want;
  } cases[] = {
      {R"(<c:cat><c:strRef><c:strCache><c:ptCount val="5"/><c:pt idx="0"><c:v>a</c:v></c:pt>)"
       R"(<c:pt idx="3"><c:v>d</c:v></c:pt></c:strCache></c:strRef></c:cat>)",
       {"a", "", "", "d", ""}},
      {R"(<c:cat><c:numRef><c:numCache><c:pt idx="2"><c:v>7</c:v></c:pt><c:pt><c:v>1</c:v></c:pt></c:numCache></c:numRef>)"
       R"(<c:strLit><c:pt idx="0"><c:v>no</c:v></c:pt></c:strLit></c:cat>)",
       {"1", "", "7"}},
      {R"(<c:cat><c:numLit><c:ptCount val="-4"/><c:pt idx="1"><c:v>x</c:v></c:pt><c:pt idx="100000"/></c:numLit></c:cat>)",
       {"", "x"}},
      {R"(<c:cat><c:multiLvlStrRef><c:multiLvlStrCache><c:lvl><c:pt idx="9"><c:v>q1</c:v></c:pt><c:pt idx="0"/></c:lvl>)"
       R"(<c:lvl><c:pt idx="0"><c:v>2024</c:v></c:pt></c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>)",
       {"q1", ""}},
      {R"(<c:tx><c:v>direct</c:v></c:tx>)", {"direct"}},
      {R"(<c:tx><c:strRef><c:f>Sheet1!A1</c:f></c:strRef></c:tx>)", {}},
  };
  for (const Case& c : cases) {
    // A fresh budget for each row, so the amount spent can be compared with the length of that
    // row's list.
    std::uint64_t budget = 50;
    EXPECT_EQ(strings(parse_el(c.xml), budget), c.want) << c.xml;
    // Each entry costs one point, blanks included: five entries, three of them blank, leave 45 of
    // 50. An empty result costs nothing.
    EXPECT_EQ(budget, 50 - c.want.size());
  }
  std::uint64_t budget = kPointBudget;
  // A claimed count of two million is cut to 100,000, and the budget is charged for the shortened
  // list, not for the claim.
  const std::string huge = R"(<c:val><c:numCache><c:ptCount val="2000000"/></c:numCache></c:val>)";
  EXPECT_EQ(strings(parse_el(huge), budget).size(), 100'000u);
  EXPECT_EQ(budget, kPointBudget - 100'000);
  // With nothing left to spend even a single direct name is refused, which is what empties the
  // last series in the shared budget test below.
  std::uint64_t spent = 0;
  EXPECT_TRUE(strings(parse_el("<c:tx><c:v>name</c:v></c:tx>"), spent).empty());
}

// Spaces around a number, an exponent and a leading plus are accepted. Infinity, NaN, the
// overflowing 1e999 and "12abc" become gaps, as does index 7, which has no point. The list keeps
// its length of 8, so later values stay on their categories.
TEST(ChartStrings, NumbersKeepLengthAndDropWhatIsNotFinite) {
  const std::string xml =
      R"(<c:val><c:numCache><c:ptCount val="8"/><c:pt idx="0"><c:v> 1.5 </c:v></c:pt><c:pt idx="1"><c:v>-2e3</c:v></c:pt>)"
      R"(<c:pt idx="2"><c:v>inf</c:v></c:pt><c:pt idx="3"><c:v>NaN</c:v></c:pt><c:pt idx="4"><c:v>1e999</c:v></c:pt>)"
      R"(<c:pt idx="5"><c:v>+.5</c:v></c:pt><c:pt idx="6"><c:v>12abc</c:v></c:pt></c:numCache></c:val>)";
  std::uint64_t budget = kPointBudget;
  const Numbers want = {1.5, -2000.0, std::nullopt, std::nullopt, std::nullopt, 0.5, std::nullopt, std::nullopt};
  EXPECT_EQ(numbers(parse_el(xml), budget), want);
}

TEST(ChartStrings, TheBudgetIsSharedByTheWholePart) {
  // A count alone makes a list of that many blank points.
  const std::string cache = R"(<c:numLit><c:ptCount val="100000"/></c:numLit>)";
  std::string groups = "<c:lineChart>";
  // Each series costs 100,001 points, one for the name and 100,000 for the blank values, so nine
  // of them use 900,009.
  for (int i = 0; i < 11; ++i)
    groups += "<c:ser><c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>S" + std::to_string(i + 1) +
              "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:val>" + cache + "</c:val></c:ser>";
  Chart chart = read(part(groups + "</c:lineChart>"));
  ASSERT_EQ(chart.series.size(), 11u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(chart.series[i].name, "S" + std::to_string(i + 1));
    EXPECT_EQ(chart.series[i].values.size(), 100'000u);
  }
  // The tenth name brings the total to 900,010, and the 99,990 values that still fit bring it to
  // exactly one million. The name survives because it is read before the values.
  EXPECT_EQ(chart.series[9].name, "S10");
  EXPECT_EQ(chart.series[9].values.size(), 99'990u);
  // With the budget used up, the eleventh series is still present but has no name and no values;
  // running out shortens lists without dropping a series.
  EXPECT_EQ(chart.series[10].name, "");
  EXPECT_TRUE(chart.series[10].values.empty());
}

// The picture fill is skipped in favour of the solid one after it. The label format is linked to
// its source, so the cached "0.00%" wins over the written "0.0".
TEST(ChartSeries, FillsLinesLabelsAndPoints) {
  const std::string series =
      R"(<c:ser><c:tx><c:v>A</c:v></c:tx><c:spPr><a:blipFill/><a:solidFill><a:schemeClr val="accent2"/></a:solidFill>)"
      R"(<a:ln w="25400"><a:noFill/></a:ln></c:spPr><c:smooth val="1"/>)"
      R"(<c:dLbls><c:numFmt formatCode="0.0" sourceLinked="1"/><c:showVal val="0"/></c:dLbls>)"
      R"(<c:dPt><c:idx val="-3"/><c:spPr><a:noFill/></c:spPr></c:dPt><c:dPt><c:idx val="9999999999"/>)"
      R"(<c:spPr><a:noFill/></c:spPr></c:dPt><c:dPt><c:spPr><a:noFill/></c:spPr></c:dPt><c:dPt><c:idx val="4"/></c:dPt>)"
      R"(<c:val><c:numRef><c:numCache><c:formatCode>0.00%</c:formatCode></c:numCache></c:numRef></c:val></c:ser>)";
  Chart chart = read(part("<c:lineChart>" + series + "</c:lineChart>"));
  const Series& s = chart.series.at(0);
  ASSERT_TRUE(s.fill.has_value());
  EXPECT_TRUE(s.fill->is<Fill::Solid>());
  ASSERT_TRUE(s.line.has_value());
  // Line widths are written in EMU, 12,700 to the point, so 25400 gives 2.
  EXPECT_EQ(s.line->width, 2.0);
  ASSERT_TRUE(s.line->fill.has_value());
  EXPECT_TRUE(s.line->fill->is<Fill::NoFill>());
  EXPECT_TRUE(s.smooth);
  EXPECT_EQ(s.show_values, false);
  EXPECT_EQ(s.label_number_format, "0.00%");
  // Of four point entries two remain: the one without an index and the one without a fill are
  // dropped. Indices out of range are clamped, -3 to 0 and 9999999999 to the largest 32-bit value.
  ASSERT_EQ(s.point_fills.size(), 2u);
  EXPECT_EQ(s.point_fills[0].index, 0u);
  EXPECT_EQ(s.point_fills[1].index, 4294967295u);

  // A series' own label format goes before its group's, and a format that does not mention its
  // link counts as unlinked. An empty format code is treated as none.
  struct Case {
    std::string group_lbls, series_lbls;
    std::optional<std::string> want;
  } formats[] = {
      {R"(<c:dLbls><c:numFmt formatCode="#,##0" sourceLinked="0"/></c:dLbls>)", "", "#,##0"},
      {R"(<c:dLbls><c:numFmt formatCode="#,##0"/></c:dLbls>)", R"(<c:dLbls><c:numFmt formatCode="0.0"/></c:dLbls>)", "0.0"},
      {"", R"(<c:dLbls><c:numFmt formatCode="" sourceLinked="0"/></c:dLbls>)", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : formats) {
    Chart one = read(part("<c:barChart>" + c.group_lbls + "<c:ser>" + c.series_lbls + "</c:ser></c:barChart>"));
    EXPECT_EQ(one.series.at(0).label_number_format, c.want) << c.group_lbls << c.series_lbls;
  }
}

TEST(ChartSeries, ScatterXValuesAndCategoriesFromTheFirstSeries) {
  // The x values are given as text on purpose: one is a number with a leading space and the other
  // no number, so the text and number readings of the same source differ.
  const std::string first =
      R"(<c:ser><c:xVal><c:strLit><c:pt idx="0"><c:v> 2.5</c:v></c:pt><c:pt idx="1"><c:v>q</c:v></c:pt></c:strLit></c:xVal>)"
      R"(<c:yVal>)" + num_cache({"3", "4"}) + R"(</c:yVal><c:bubbleSize>)" + num_cache({"9"}) + "</c:bubbleSize></c:ser>";
  const std::string second =
      R"(<c:ser><c:xVal><c:strLit><c:pt idx="0"><c:v>7</c:v></c:pt></c:strLit></c:xVal></c:ser>)";
  Chart chart = read(part("<c:bubbleChart>" + first + second + "</c:bubbleChart>"));
  // Categories come from the first series that gives them, as written, so the space in " 2.5"
  // stays. The second series' "7" does not add to them.
  EXPECT_EQ(chart.categories, (Texts{" 2.5", "q"}));
  // The number reading trims the space and leaves a gap for "q", so x values stay in step with the
  // y values beside them.
  EXPECT_EQ(chart.series[0].x_values, (Numbers{2.5, std::nullopt}));
  EXPECT_EQ(chart.series[0].values, (Numbers{3.0, 4.0}));
  EXPECT_EQ(chart.series[0].bubble_sizes, (Numbers{9.0}));
  EXPECT_EQ(chart.series[1].x_values, (Numbers{7.0}));

  // The same series in a bar chart has no x values, as a bar chart places its points by category,
  // but its x source still supplies the category texts.
  Chart bars = read(part("<c:barChart>" + first + "</c:barChart>"));
  EXPECT_TRUE(bars.series[0].x_values.empty());
  EXPECT_EQ(bars.categories, (Texts{" 2.5", "q"}));
}

TEST(ChartSeries, Trendlines) {
  // With the two spaces written before it, this name is 302 characters long. It is cut to 255
  // first and trimmed after that, so 253 letters remain.
  const std::string long_name(300, 'n');
  const std::string lines =
      R"(<c:trendline><c:trendlineType val="poly"/><c:order val="9"/><c:period val="5"/><c:dispEq val="1"/></c:trendline>)"
      R"(<c:trendline><c:name>  )" + long_name + R"(</c:name><c:trendlineType val="movingAvg"/><c:period val="1"/>)"
      R"(<c:forward val="1e12"/><c:backward val="1.5e12"/><c:intercept val="-3"/></c:trendline>)"
      R"(<c:trendline><c:trendlineType val="spline"/></c:trendline>)"
      R"(<c:trendline><c:name> a&#1;b&#xFFFE; </c:name><c:trendlineType val="exp"/><c:dispRSqr val="true"/></c:trendline>)"
      R"(<c:trendline><c:name>&#9;</c:name><c:trendlineType val="power"/><c:order val="-5"/></c:trendline>)";
  // Twenty trendlines on one series, of which 16 are kept.
  std::string many;
  for (int i = 0; i < 20; ++i) many += R"(<c:trendline><c:trendlineType val="linear"/></c:trendline>)";
  Chart chart = read(part("<c:scatterChart><c:ser>" + lines + "</c:ser><c:ser>" + many + "</c:ser></c:scatterChart>"));
  const auto& t = chart.series.at(0).trendlines;
  // Five trendlines are written and four read, because "spline" is not a known type and its entry
  // is dropped.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].type, TrendlineType::Polynomial);
  // The order 9 is held at 6 for a polynomial, and the period is ignored because it belongs to
  // moving averages. For these, a period of 1 is raised to 2, as the second entry shows.
  EXPECT_EQ(t[0].order, 6u);
  EXPECT_FALSE(t[0].period.has_value());
  EXPECT_TRUE(t[0].display_equation);
  EXPECT_EQ(t[1].type, TrendlineType::MovingAverage);
  EXPECT_EQ(t[1].period, 2u);
  EXPECT_EQ(t[1].name, std::string(253, 'n'));
  // A forecast of 1e12 is still accepted, while 1.5e12 is beyond the limit and is left out, not
  // clamped.
  EXPECT_EQ(t[1].forward, 1e12);
  EXPECT_FALSE(t[1].backward.has_value());
  EXPECT_EQ(t[1].intercept, -3.0);
  EXPECT_EQ(t[2].type, TrendlineType::Exponential);
  // Characters that XML does not allow, here U+0001 and U+FFFE, are removed from the name and the
  // spaces around it are trimmed. A name of nothing but a tab, as in the next entry, is left
  // unset.
  EXPECT_EQ(t[2].name, "ab");
  EXPECT_TRUE(t[2].display_r_squared);
  EXPECT_EQ(t[3].type, TrendlineType::Power);
  EXPECT_FALSE(t[3].name.has_value());
  EXPECT_FALSE(t[3].order.has_value());
  EXPECT_EQ(chart.series.at(1).trendlines.size(), 16u);
}

TEST(ChartSeries, ErrorBars) {
  const std::string x_bars = R"(<c:errBars><c:errDir val="x"/><c:errValType val="percentage"/></c:errBars>)";
  const std::string y_bars =
      R"(<c:errBars><c:errDir val="y"/><c:errBarType val="plus"/><c:errValType val="cust"/><c:noEndCap val="1"/>)"
      R"(<c:plus>)" + num_cache({"1", "z"}) + R"(</c:plus><c:minus><c:numLit><c:pt idx="0"><c:v>3</c:v></c:pt></c:numLit></c:minus>)"
      R"(<c:val val="inf"/></c:errBars>)";
  // A scatter chart can have error bars in both directions. The x bars come first here but are
  // passed over, and the y bars are read.
  Chart scatter = read(part("<c:scatterChart><c:ser>" + x_bars + y_bars + "</c:ser></c:scatterChart>"));
  const auto& bars = scatter.series.at(0).error_bars;
  ASSERT_TRUE(bars.has_value());
  EXPECT_EQ(bars->bar_type, "plus");
  EXPECT_EQ(bars->value_type, "cust");
  // The value "inf" is not finite, so the default of 1 is used. Custom amounts are number lists
  // like any other, which is why "z" leaves a gap.
  EXPECT_EQ(bars->value, 1.0);
  EXPECT_FALSE(bars->end_caps);
  EXPECT_EQ(bars->plus_values, (Numbers{1.0, std::nullopt}));
  EXPECT_EQ(bars->minus_values, (Numbers{3.0}));

  // Outside scatter charts the first error bars are taken whatever direction they name. Those x
  // bars set little, so the defaults show: both directions and end caps on.
  Chart bar = read(part("<c:barChart><c:ser>" + x_bars + y_bars + "</c:ser></c:barChart>"));
  ASSERT_TRUE(bar.series.at(0).error_bars.has_value());
  EXPECT_EQ(bar.series[0].error_bars->value_type, "percentage");
  EXPECT_EQ(bar.series[0].error_bars->bar_type, "both");
  EXPECT_TRUE(bar.series[0].error_bars->end_caps);
  // A scatter series with x bars alone has none to show, since they are not used in place of y
  // bars.
  Chart only_x = read(part("<c:scatterChart><c:ser>" + x_bars + "</c:ser></c:scatterChart>"));
  EXPECT_FALSE(only_x.series.at(0).error_bars.has_value());
}

TEST(ChartText, SizeAndColourSearches) {
  // Sizes are in hundredths of a point and are held between 1 and 400: 50 would be half a point
  // and gives 1, and 50000 gives 400. A size of 0 is passed over and the search goes on inside
  // that element, finding 14 before the run's 9.
  struct Case {
    std::string xml;
    std::optional<double> size;
  } cases[] = {
      {R"(<c:txPr><a:p><a:pPr><a:defRPr sz="50"/></a:pPr></a:p></c:txPr>)", 1},
      {R"(<c:txPr><a:p><a:pPr><a:defRPr sz="50000"/></a:pPr></a:p></c:txPr>)", 400},
      {R"(<c:txPr><a:p><a:pPr><a:defRPr sz="0"><a:rPr sz="1400"/></a:defRPr></a:pPr><a:r><a:rPr sz="900"/></a:r></a:p></c:txPr>)", 14},
      {R"(<c:txPr><a:bodyPr/><a:p><a:r><a:rPr sz="x"/></a:r></a:p></c:txPr>)", std::nullopt},
      {R"(<c:txPr><a:l1><a:l2><a:l3><a:l4><a:l5><a:l6><a:l7><a:l8><a:rPr sz="1200"/></a:l8></a:l7></a:l6></a:l5></a:l4></a:l3></a:l2></a:l1></c:txPr>)", 12},
      {R"(<c:txPr><a:l1><a:l2><a:l3><a:l4><a:l5><a:l6><a:l7><a:l8><a:l9><a:rPr sz="1200"/></a:l9></a:l8></a:l7></a:l6></a:l5></a:l4></a:l3></a:l2></a:l1></c:txPr>)", std::nullopt},
  };
  // The second argument is the depth at which the search starts. Run properties under eight
  // wrappers are still found and those under nine are not, which bounds the recursion.
  for (const Case& c : cases) EXPECT_EQ(text_size::rec(parse_el(c.xml), 0), c.size) << c.xml;

  const std::string plain = R"(<c:txPr><a:p><a:pPr><a:defRPr sz="1000"/></a:pPr></a:p></c:txPr>)";
  // The default properties carry noFill and the run a solid red, so the colour search must pass
  // over the first and go on to the run.
  const std::string red =
      R"(<c:txPr><a:p><a:pPr><a:defRPr sz="1800"><a:noFill/></a:defRPr></a:pPr><a:r><a:rPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr></a:r></a:p></c:txPr>)";
  // The value axis has no size, so the category axis's wins; the colour
  // comes from the legend, the first holder with a solid run fill.
  Chart chart = read(part("<c:barChart>" + ser("A") + R"(</c:barChart><c:catAx>)" + plain +
                              R"(</c:catAx><c:valAx><c:axId val="1"/><c:txPr/></c:valAx>)",
                          "<c:title><c:tx><c:rich><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx>" + plain +
                              "</c:title><c:legend>" + red + "</c:legend>"));
  EXPECT_EQ(chart.text_size, 10.0);
  ASSERT_TRUE(chart.text_color.has_value());
  EXPECT_EQ(*chart.text_color, ColorRef::rgb(sheetloom_color::Rgba::opaque(255, 0, 0)));
  // The title's own run has no size, so the 10 points come from its txPr.
  EXPECT_EQ(chart.title_text.size, 10.0);
  EXPECT_EQ(chart.legend_text_size, 18.0);

  // A legend's size stays the legend's: axes that say nothing leave the
  // chart's size unset.
  const Chart legend_only = read(part("<c:barChart>" + ser("A") + "</c:barChart>", "<c:legend>" + red + "</c:legend>"));
  EXPECT_FALSE(legend_only.text_size.has_value());
  EXPECT_EQ(legend_only.legend_text_size, 18.0);
}

// Each element keeps the size and weight of its own text properties: axes,
// axis titles (runs before txPr) and value labels (a series' before its
// group's), so that one element's large bold text stays its own.
TEST(ChartText, EachElementKeepsItsOwnSizeAndWeight) {
  // Puts the attributes on the default run properties, the place where a chart element keeps its
  // general text settings.
  const auto props = [](const std::string& attrs) {
    return "<c:txPr><a:p><a:pPr><a:defRPr " + attrs + "/></a:pPr></a:p></c:txPr>";
  };
  // The run says 12 points and not bold, the text properties 20 points and bold. The expected look
  // is the run's in both fields, so an explicit b="0" counts as an answer and not as silence.
  const std::string title =
      R"(<c:title><c:tx><c:rich><a:p><a:r><a:rPr sz="1200" b="0"/><a:t>Units</a:t></a:r></a:p></c:rich></c:tx>)" +
      props(R"(sz="2000" b="1")") + "</c:title>";
  const Chart chart = read(part(R"(<c:barChart><c:dLbls>)" + props(R"(sz="900")") + R"(</c:dLbls>)" +
                                ser("A", "<c:dLbls>" + props(R"(sz="1400" b="1")") + "</c:dLbls>") +
                                R"(</c:barChart><c:catAx>)" + props(R"(b="1")") +
                                R"(</c:catAx><c:valAx><c:axId val="1"/>)" + title + props(R"(sz="800")") +
                                "</c:valAx>"));
  using sheetloom_model::chart::TextLook;
  // A look is a size and a weight, each unset where the element is silent. The category axis gives
  // only a weight and the value axis only a size, and neither borrows from the other.
  EXPECT_EQ(chart.category_text, (TextLook{std::nullopt, true}));
  EXPECT_EQ(chart.value_text, (TextLook{8.0, std::nullopt}));
  EXPECT_EQ(chart.value_title_text, (TextLook{12.0, false}));
  // The category axis has no title, so its title look is empty and does not take over the value
  // title's.
  EXPECT_EQ(chart.category_title_text, TextLook{});
  EXPECT_EQ(chart.data_label_text, (TextLook{14.0, true}));

  // Series labels that say nothing leave the group's look.
  const Chart grouped = read(part(R"(<c:barChart><c:dLbls>)" + props(R"(sz="900")") + R"(</c:dLbls>)" + ser("A") +
                                  "</c:barChart>"));
  EXPECT_EQ(grouped.data_label_text, (TextLook{9.0, std::nullopt}));
}

TEST(ChartPart, TitleWeightFromItsRunsOrTextProperties) {
  // The weight is looked for in the runs, then in the paragraph's defaults, then in the title's
  // txPr. A run that sets a size but no weight leaves the answer unset, which differs from false.
  struct Case {
    std::string title;  // inside c:title
    std::optional<bool> bold;
  } cases[] = {
      {R"(<c:tx><c:rich><a:p><a:r><a:rPr b="1"/><a:t>T</a:t></a:r></a:p></c:rich></c:tx>)", true},
      {R"(<c:tx><c:rich><a:p><a:pPr><a:defRPr b="0"/></a:pPr><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx>)", false},
      {R"(<c:tx><c:rich><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx><c:txPr><a:p><a:pPr><a:defRPr b="1"/></a:pPr></a:p></c:txPr>)",
       true},
      {R"(<c:tx><c:rich><a:p><a:r><a:rPr sz="1400"/><a:t>T</a:t></a:r></a:p></c:rich></c:tx>)", std::nullopt},
  };
  for (const Case& c : cases) {
    const Chart chart = read(part("<c:barChart>" + ser("A") + "</c:barChart>", "<c:title>" + c.title + "</c:title>"));
    EXPECT_EQ(chart.title_text.bold, c.bold) << c.title;
  }
}

TEST(ChartPart, CategoryNameTurnFromTheAxisTextRotation) {
  // Rotation is in 60,000ths of a degree and the sign is dropped: -5400000 and 5400000 both mean
  // 90. -9000000 would be 150 and is held at 90. An explicit 0 is kept as a chosen angle, while
  // -60000000, or -1000 degrees, counts as none.
  struct Case {
    std::string axis;  // inside c:catAx
    std::optional<double> turn;
  } cases[] = {
      {R"(<c:txPr><a:bodyPr rot="-5400000"/></c:txPr>)", 90.0},
      {R"(<c:txPr><a:bodyPr rot="-2700000" vert="horz"/></c:txPr>)", 45.0},
      {R"(<c:txPr><a:bodyPr rot="2700000"/></c:txPr>)", 45.0},
      {R"(<c:txPr><a:bodyPr rot="-9000000"/></c:txPr>)", 90.0},
      {R"(<c:txPr><a:bodyPr rot="0"/></c:txPr>)", 0.0},
      // The value charts write when no angle was chosen.
      {R"(<c:txPr><a:bodyPr rot="-60000000" vert="horz"/></c:txPr>)", std::nullopt},
      {R"(<c:txPr><a:bodyPr/></c:txPr>)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const Chart chart = read(part("<c:barChart>" + ser("A") + "</c:barChart><c:catAx>" + c.axis + "</c:catAx>"));
    EXPECT_EQ(chart.category_label_turn, c.turn) << c.axis;
  }
}

TEST(ChartPart, ManualLayoutsOfLegendAndPlot) {
  using sheetloom_model::chart::ManualBox;
  const auto layout = [](const std::string& inside) {
    return "<c:layout><c:manualLayout>" + inside + "</c:manualLayout></c:layout>";
  };
  // The edge mode makes x and y distances from the chart's corner. Without it they are offsets
  // from the automatic place, so no box can be made from them.
  const std::string edge = R"(<c:xMode val="edge"/><c:yMode val="edge"/>)";
  const std::string box = R"(<c:x val="0.25"/><c:y val="0.5"/><c:w val="0.5"/><c:h val="0.25"/>)";
  // Numbers are fractions of the chart space, so x 0.75 with width 0.5 would end at 1.25 and is
  // refused. The plot box also needs the inner layout target, which the legend does not; a missing
  // width rules out both.
  struct Case {
    std::string name;
    std::string manual;  // the manualLayout's children
    std::optional<ManualBox> legend;
    std::optional<ManualBox> plot;
  } cases[] = {
      {"edge, inner", R"(<c:layoutTarget val="inner"/>)" + edge + box, ManualBox{0.25, 0.5, 0.5, 0.25},
       ManualBox{0.25, 0.5, 0.5, 0.25}},
      {"edge, outer plot", edge + box, ManualBox{0.25, 0.5, 0.5, 0.25}, std::nullopt},
      {"factor mode (the default)", R"(<c:layoutTarget val="inner"/>)" + box, std::nullopt, std::nullopt},
      {"past the chart space", R"(<c:layoutTarget val="inner"/>)" + edge +
                                   R"(<c:x val="0.75"/><c:y val="0"/><c:w val="0.5"/><c:h val="1"/>)",
       std::nullopt, std::nullopt},
      {"no width", R"(<c:layoutTarget val="inner"/>)" + edge + R"(<c:x val="0"/><c:y val="0"/><c:h val="1"/>)",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The same layout is given to the plot and to the legend, so each row shows how the two differ
    // on equal input.
    const Chart chart = read(part(layout(c.manual) + "<c:barChart>" + ser("A") + "</c:barChart>",
                                  "<c:legend><c:legendPos val=\"b\"/>" + layout(c.manual) + "</c:legend>"));
    EXPECT_EQ(chart.legend_box, c.legend) << c.name;
    EXPECT_EQ(chart.plot_inner, c.plot) << c.name;
  }
}

// The chart part of a small package and the companion parts it reaches.
struct ChartKeptParts : ::testing::Test {
  static std::string rels(const std::string& body) {
    return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + body +
           "</Relationships>";
  }
  // The id also ends the type, so each relationship differs in both. The target is written as
  // given, so callers escape it themselves, and the extra text must bring its own leading space.
  static std::string rel(const std::string& id, const std::string& target, const std::string& extra = "") {
    return R"(<Relationship Id=")" + id + R"(" Type="http://t/)" + id + R"(" Target=")" + target + "\"" + extra + "/>";
  }
};

TEST_F(ChartKeptParts, CopiesTheClosureOnceAndRefusesWhatItMustNot) {
  // The chart's relationships cover the outcomes in turn: a part, an embedded workbook, a target
  // with a markup character, another chart, a slide, a missing part, an external link, and the
  // first part again in another letter case.
  const ctx_zip::Entries entries = {
      {"[Content_Types].xml",
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="png" ContentType="image/png"/>)"
       R"(<Override PartName="/ppt/charts/colors1.xml" ContentType="application/vnd.ms-office.chartcolorstyle+xml"/></Types>)"},
      {"ppt/charts/chart1.xml", part("<c:pieChart/>")},
      {"ppt/charts/_rels/chart1.xml.rels",
       rels(rel("rId1", "Colors1.xml") + rel("rId2", "../embeddings/Book.xlsx") + rel("rId3", "a&lt;b.xml") +
            rel("rId4", "chart2.xml") + rel("rId5", "../slides/slide1.xml") + rel("rId6", "gone.xml") +
            rel("rId7", "https://example.test/x", R"( TargetMode="External")") + rel("rId8", "colors1.xml"))},
      {"ppt/charts/Colors1.xml", "<colors/>"},
      {"ppt/charts/_rels/Colors1.xml.rels", rels(rel("rBack", "chart1.xml") + rel("rImg", "../media/i.png"))},
      {"ppt/media/i.png", "png"},
      {"ppt/embeddings/Book.xlsx", "xlsx"},
      {"ppt/charts/chart2.xml", part("<c:pieChart/>")},
      {"ppt/slides/slide1.xml", "<p:sld/>"},
  };
  auto package = opc::Package::open(ctx_zip::zip(entries));
  ASSERT_TRUE(package.ok());
  // Must exist before capture_kept runs, since it collects the warnings given during that call.
  testing::Warnings warnings;
  ChartKept kept = capture_kept(package.value(), "ppt/charts/chart1.xml");

  std::vector<std::string> ids;
  for (const auto& r : kept.relationships) ids.push_back(r.id + "=" + r.part_name);
  // rId8 keeps its own spelling of the name although it leads to the same part as rId1. The
  // external link is kept with no part name, as nothing in the package belongs to it.
  EXPECT_EQ(ids, (std::vector<std::string>{"rId1=ppt/charts/Colors1.xml", "rId2=ppt/embeddings/Book.xlsx",
                                           "rId7=", "rId8=ppt/charts/colors1.xml"}));
  EXPECT_TRUE(kept.relationships[2].external);
  std::vector<std::string> names;
  for (const auto& p : kept.parts) names.push_back(p.name + "|" + p.content_type);
  // Each part is followed by its relationship part and by what that reaches, before the next one,
  // so the image comes ahead of the workbook. The second spelling adds no copy, and the link back
  // to chart1.xml does not bring the chart in.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ppt/charts/Colors1.xml|application/vnd.ms-office.chartcolorstyle+xml",
                       "ppt/charts/_rels/Colors1.xml.rels|application/vnd.openxmlformats-package.relationships+xml",
                       "ppt/media/i.png|image/png", "ppt/embeddings/Book.xlsx|"}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.parts[2].bytes.data()), kept.parts[2].bytes.size()), "png");
  // The warnings follow the order of the relationships, and each refused one gives one warning.
  // The link back to the chart gives none.
  EXPECT_EQ(warnings.texts(),
            (std::vector<std::string>{
                "sheetloom_pptx::read::chart|pptx: skipping chart relationship rId3",
                "sheetloom_pptx::read::chart|pptx: chart relationship target ppt/charts/chart2.xml is not kept",
                "sheetloom_pptx::read::chart|pptx: chart relationship target ppt/slides/slide1.xml is not kept",
                "sheetloom_pptx::read::chart|pptx: chart relationship target ppt/charts/gone.xml is missing",
            }));
}

TEST_F(ChartKeptParts, StopsAtDepthAndCount) {
  // A chain of drawings, each pointing at the next: depth 8 is the last
  // copied.
  ctx_zip::Entries entries = {{"ppt/charts/chart1.xml", part("<c:pieChart/>")},
                              {"ppt/charts/_rels/chart1.xml.rels", rels(rel("r0", "../drawings/d0.xml"))}};
  // Each drawing points to the next, so without a limit the walk would go on to d11, whose target
  // does not exist. The missing-part warning must therefore not appear.
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({"ppt/drawings/d" + n + ".xml", "<d/>"});
    entries.push_back({"ppt/drawings/_rels/d" + n + ".xml.rels", rels(rel("r", "d" + std::to_string(i + 1) + ".xml"))});
  }
  auto package = opc::Package::open(ctx_zip::zip(entries));
  ASSERT_TRUE(package.ok());
  testing::Warnings warnings;
  ChartKept kept = capture_kept(package.value(), "ppt/charts/chart1.xml");
  // Nine drawings at depths 0 to 8, each with its relationship part, make 18. The walk stops at d9
  // with one warning, since nothing beyond it is looked at.
  EXPECT_EQ(kept.parts.size(), 18u);  // d0..d8 with their relationship parts
  EXPECT_EQ(kept.parts.back().name, "ppt/drawings/_rels/d8.xml.rels");
  EXPECT_EQ(warnings.texts(),
            (std::vector<std::string>{"sheetloom_pptx::read::chart|pptx: chart part closure stopped at ppt/drawings/d9.xml"}));

  // 300 media parts: the 257th and later are refused.
  std::string many;
  ctx_zip::Entries wide = {{"ppt/charts/chart1.xml", part("<c:pieChart/>")}};
  // The parts are tiny and sit at the same depth, so it is their number that ends the copying.
  for (int i = 0; i < 300; ++i) {
    many += rel("r" + std::to_string(i), "../media/m" + std::to_string(i) + ".bin");
    wide.push_back({"ppt/media/m" + std::to_string(i) + ".bin", "x"});
  }
  wide.push_back({"ppt/charts/_rels/chart1.xml.rels", rels(many)});
  auto wide_package = opc::Package::open(ctx_zip::zip(wide));
  ASSERT_TRUE(wide_package.ok());
  ChartKept capped = capture_kept(wide_package.value(), "ppt/charts/chart1.xml");
  EXPECT_EQ(capped.parts.size(), 256u);
  // Relationships stop at the same number as the parts, so none is left pointing at a part that
  // was not copied.
  EXPECT_EQ(capped.relationships.size(), 256u);
}

TEST(KeptRelTexts, ControlCharactersAndQuotesAreRefused) {
  // Quotes, the angle bracket and control characters are refused, including DEL and U+0085, which
  // is two bytes in UTF-8. The accented letter is also two bytes and is kept. The literals are
  // split because a hex escape would otherwise take in the following b.
  struct Case {
    std::string target;
    bool kept;
  } cases[] = {
      {"../media/ok.png", true}, {"../media/a\"b.png", false}, {"../media/a'b.png", false},
      {"../media/a>b.png", false}, {"../media/a\tb.png", false}, {"../media/a\x7f" "b.png", false},
      {"../media/a\xc2\x85" "b.png", false}, {"../media/a\xc3\xa9" "b.png", true},
  };
  for (const Case& c : cases) {
    std::string escaped;
    // Escapes the target so that the XML parses and the reader sees the intended character. The
    // tab becomes "&#9;" because a raw tab in an attribute is turned into a space by XML rules.
    for (char ch : c.target) escaped += ch == '"' ? std::string("&quot;") : ch == '>' ? std::string("&gt;")
                                       : static_cast<unsigned char>(ch) < 0x20 ? "&#" + std::to_string(ch) + ";"
                                                                               : std::string(1, ch);
    // The refused targets have no part in the package, yet the warning says skipped and not
    // missing, so the text is checked before the part is looked up.
    const ctx_zip::Entries entries = {
        {"ppt/charts/chart1.xml", part("<c:pieChart/>")},
        {"ppt/charts/_rels/chart1.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId9" Type="http://t/image" Target=")" + escaped + R"("/></Relationships>)"},
        {"ppt/media/ok.png", "x"}, {"ppt/media/a\xc3\xa9" "b.png", "y"},
    };
    auto package = opc::Package::open(ctx_zip::zip(entries));
    ASSERT_TRUE(package.ok());
    testing::Warnings warnings;
    ChartKept kept = capture_kept(package.value(), "ppt/charts/chart1.xml");
    EXPECT_EQ(kept.relationships.size(), c.kept ? 1u : 0u) << c.target;
    if (!c.kept) {
      EXPECT_EQ(warnings.texts(),
                (std::vector<std::string>{"sheetloom_pptx::read::chart|pptx: skipping chart relationship rId9"}));
    }
  }
}

// What tools/chart_series.py lists for a deck: part -> (categories, series).
struct PeerChart {
  Texts categories;
  // One pair for each series, in the script's order; a missing value is an empty optional so that
  // it compares directly with what the reader gives.
  std::vector<std::pair<std::string, Numbers>> series;
};

std::string unhex(const std::string& token) {
  std::string out;
  // Starts after the first character, which is a marker and not a digit, and turns each pair into
  // a byte: the digits 4142 give "AB". A token of the marker alone gives an empty string, so a
  // blank text is not lost when lines are split at spaces.
  for (std::size_t i = 1; i + 1 < token.size(); i += 2) out += static_cast<char>(std::stoi(token.substr(i, 2), nullptr, 16));
  return out;
}

std::map<std::string, PeerChart> peer_charts(const std::filesystem::path& deck) {
  const std::string command = "python3 '" PPTX_READER_TEST_DIR "/tools/chart_series.py' '" + deck.string() + "'";
  std::string listing;
  // The output is read to its end before the pipe is closed, and a script that fails then fails
  // the test by its exit status. If the pipe cannot be opened the listing stays empty.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[65536];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) listing.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  std::map<std::string, PeerChart> out;
  // Points into the map, which is sound because a std::map does not move its entries when others
  // are added.
  PeerChart* current = nullptr;
  std::istringstream lines(listing);
  // The first letter gives the line's meaning: P starts a part, C lists its categories, S starts a
  // series and V lists that series' values. P must come before the others and S before V, as each
  // line adds to what the last one opened.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string tag, token;
    fields >> tag;
    if (tag == "P") {
      fields >> token;
      current = &out[token];
    } else if (tag == "C") {
      while (fields >> token) current->categories.push_back(unhex(token));
    } else if (tag == "S") {
      token.clear();
      fields >> token;
      // The series starts with an empty list that a following V line fills, so a series without
      // values stays in the listing.
      current->series.push_back({unhex(token), {}});
    } else if (tag == "V") {
      while (fields >> token)
        current->series.back().second.push_back(token == "none" ? std::nullopt : std::optional(std::strtod(token.c_str(), nullptr)));
    }
  }
  return out;
}

// Reads every chart part of the deck and compares it with the peer; gives
// the number of parts compared.
int compare_with_peer(const std::filesystem::path& deck, std::map<std::string, Chart>* charts = nullptr) {
  const auto bytes = testing::read_bytes(deck);
  auto package = opc::Package::open(bytes);
  // A deck that does not open counts as zero parts and fails nothing here; callers notice it
  // through the total.
  if (!package.ok()) return 0;
  const auto want = peer_charts(deck);
  int compared = 0;
  // The script's list leads the loop, so a chart that it finds and the package or the reader does
  // not is a failure.
  for (const auto& [name, peer] : want) {
    auto part_bytes = package.value().get(name);
    EXPECT_TRUE(part_bytes.has_value()) << name;
    if (!part_bytes) continue;
    auto chart = read_chart_xml(*part_bytes);
    EXPECT_TRUE(chart.has_value()) << deck << " " << name;
    if (!chart) continue;
    ++compared;
    EXPECT_EQ(chart->categories, peer.categories) << deck << " " << name;
    EXPECT_EQ(chart->series.size(), peer.series.size()) << deck << " " << name;
    // A difference in length has been reported above; going on would index past the end of the
    // shorter list.
    if (chart->series.size() != peer.series.size()) continue;
    for (std::size_t i = 0; i < peer.series.size(); ++i) {
      EXPECT_EQ(chart->series[i].name, peer.series[i].first) << deck << " " << name << " series " << i;
      EXPECT_EQ(chart->series[i].values, peer.series[i].second) << deck << " " << name << " series " << i;
    }
    // Moves the chart out last, after the comparisons that still read it.
    if (charts) (*charts)[name] = std::move(*chart);
  }
  return compared;
}

TEST(ChartPeers, CorpusChartsMatchPython) {
  HUB_NEED("corpus/pptx");
  int parts = 0;
  for (const auto& deck : peers::corpus_decks()) parts += compare_with_peer(deck);
  // The exact total matters because an unreadable deck adds 0 without failing; a skipped one would
  // show as a smaller number.
  EXPECT_EQ(parts, 91);
}

TEST(ChartPeers, PptxgenjsDeckOfEveryKind) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("chart_deck_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto deck = dir / "charts.pptx";
  const std::string command = "cd '" PPTX_READER_TEST_DIR "/../node' && node chart_deck.mjs '" + deck.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, Chart> charts;
  EXPECT_EQ(compare_with_peer(deck, &charts), 9);
  // The directory can go at this point because the charts were read into memory by the comparison.
  std::filesystem::remove_all(dir);

  // In the order of the part numbers: entry 0 is the kind expected of chart1.xml and entry 8 that
  // of chart9.xml.
  const ChartKind kinds[] = {ChartKind::ColumnClustered, ChartKind::ColumnClustered, ChartKind::LineMarkers,
                             ChartKind::Area, ChartKind::Pie, ChartKind::Doughnut, ChartKind::Radar,
                             ChartKind::Scatter, ChartKind::Bubble};
  for (int i = 0; i < 9; ++i) {
    const std::string name = "ppt/charts/chart" + std::to_string(i + 1) + ".xml";
    ASSERT_TRUE(charts.contains(name)) << name;
    const Chart& chart = charts[name];
    EXPECT_EQ(chart.kind, kinds[i]) << name;
    const Numbers sales = {1.5, 2.0, 3.25};
    // The first seven charts share categories and sales figures. Scatter and bubble charts place
    // points by x values and are checked after the loop.
    if (i < 7) {
      EXPECT_EQ(chart.categories, (Texts{"North", "South", "East"})) << name;
      EXPECT_EQ(chart.series.at(0).name, "Sales") << name;
      EXPECT_EQ(chart.series.at(0).values, sales) << name;
      // Indices 4 and 5 are the pie and the doughnut, which hold one series each; the other five
      // have two.
      EXPECT_EQ(chart.series.size(), i == 4 || i == 5 ? 1u : 2u) << name;
      if (chart.series.size() == 2) { EXPECT_EQ(chart.series[1].values, (Numbers{4.0, -5.0, 6.0})) << name; }
    }
  }
  EXPECT_EQ(charts["ppt/charts/chart8.xml"].series.at(0).x_values, (Numbers{1.0, 2.0, 4.0}));
  EXPECT_EQ(charts["ppt/charts/chart8.xml"].series.at(0).values, (Numbers{10.0, 20.0, 15.0}));
  EXPECT_EQ(charts["ppt/charts/chart9.xml"].series.at(0).bubble_sizes, (Numbers{3.0, 5.0, 2.0}));
  EXPECT_EQ(charts["ppt/charts/chart9.xml"].series.at(0).values, (Numbers{7.0, 8.0, 9.0}));
}

}  // namespace
}  // namespace sheetloom_pptx::read::chart

/*
 * Feeds small XML parts to the chartex reader and checks the chart model that comes out. One group
 * of tests reads files from the fixture folder and compares the result with charts built by hand,
 * or with what a Python script lists for the same files. Another wraps fragments of blocks and
 * series in a complete part with part(), calls read_chartex_xml() and checks chosen fields, where
 * an empty optional means that the part gives no chart. The rest call points() and data() directly
 * on an element from parse_root(). The tests share no changing state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pptx/read/chartex.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::chartex {
namespace {

using sheetloom_model::chart::Chart;
using sheetloom_model::chart::ChartKind;
using sheetloom_model::chart::Series;
using Values = std::vector<std::optional<double>>;
using Texts = std::vector<std::string>;

// Opens in binary mode because the chart's source is later compared byte for byte with this text.
// A file that can't be opened records a failure but doesn't stop the caller, which then goes on
// with an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(PPTX_READER_TEST_DIR) / "data/chartex" / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives back the root by value, so the element outlives the parsed document. Text that doesn't
// parse records a failure and gives a default element, since a function that returns a value can't
// use a fatal assertion.
xml::El parse_root(std::string_view text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  if (!doc.ok()) return {};
  return std::move(doc).value().root;
}

// A part from its data blocks, its plot-area series and what else its chart
// element holds.
std::string part(std::string_view blocks, std::string_view series, std::string_view chart_extra = "") {
  // Both the cx and mc prefixes are declared here, so the fragments can use either without
  // declaring it. The extra text lands before the plot area, where the title and legend tests put
  // their elements.
  return std::string(R"(<cx:chartSpace xmlns:cx="urn:cx" xmlns:mc="urn:mc"><cx:chartData>)") + std::string(blocks) +
         "</cx:chartData><cx:chart>" + std::string(chart_extra) + "<cx:plotArea><cx:plotAreaRegion>" +
         std::string(series) + "</cx:plotAreaRegion></cx:plotArea></cx:chart></cx:chartSpace>";
}

// One block with id 0 and the values 1 and 2. Tests about something other than data use it so that
// a series without a dataId still finds its block; without it the whole part would give no chart.
constexpr std::string_view kBlock0 =
    R"(<cx:data id="0"><cx:numDim type="val"><cx:lvl ptCount="2"><cx:pt idx="0">1</cx:pt><cx:pt idx="1">2</cx:pt></cx:lvl></cx:numDim></cx:data>)";

// Sets just the name, the values and the format. The other fields keep the model's defaults, so
// comparing whole charts also checks that the reader left them alone.
Series series(std::string name, Values values, std::optional<std::string> format = std::nullopt) {
  Series s;
  s.name = std::move(name);
  s.values = std::move(values);
  s.label_number_format = std::move(format);
  return s;
}

// The chart a reader starts from, before the kind's flags.
Chart bare(ChartKind kind, bool gridlines, bool vary) {
  // Title and legend are cleared explicitly, so an expected chart has neither unless its case sets
  // them, whatever a new Chart starts with.
  Chart chart;
  chart.kind = kind;
  chart.title.reset();
  chart.legend_position.reset();
  chart.major_gridlines = gridlines;
  chart.vary_colors = vary;
  return chart;
}

// Text for failure messages only; the comparison itself is done by operator==. Categories, levels
// and subtotals appear as counts, so two charts that differ just in those texts or indexes print
// the same summary. An absent bin size prints as -1 and a missing value as an underscore.
std::string summary(const Chart& c) {
  std::ostringstream out;
  out << "kind " << int(c.kind) << ", title " << c.title.value_or("(none)") << ", legend "
      << c.legend_position.value_or("(none)") << ", grid " << c.major_gridlines << ", vary " << c.vary_colors
      << ", values " << c.show_values << ", categories " << c.categories.size() << ", levels "
      << c.category_levels.size() << ", subtotals " << c.subtotals.size() << ", bins "
      << (c.bin_count ? std::to_string(*c.bin_count) : "-") << "/" << c.bin_size.value_or(-1) << ", inclusive "
      << c.quartile_inclusive << "; series:";
  for (const Series& s : c.series) {
    out << " [" << s.name << " fmt " << s.label_number_format.value_or("-") << " show "
        << (s.show_values ? (*s.show_values ? "1" : "0") : "-") << ":";
    for (const auto& v : s.values) out << ' ' << (v ? std::to_string(*v) : "_");
    out << "]";
  }
  return out.str();
}

// Holds a function instead of a finished chart, so each expected chart is built on demand and may
// take several statements to fill in.
struct FixtureCase {
  const char* file;
  std::function<Chart()> want;
};

// Compares whole charts, one fixture for each layout, so a field set by mistake fails the test as
// surely as a field left out.
TEST(ChartexParts, EachLayoutReadsIntoItsChart) {
  const FixtureCase cases[] = {
      {"histogram.xml",
       [] {
         Chart c = bare(ChartKind::Histogram, true, false);
         c.title = "Response times";
         c.series = {series("Seconds", {1, 2.5, 4, 4.5, 7, 9.25}, "General")};
         c.bin_size = 2.5;  // binCount 0 gives no count
         return c;
       }},
      {"pareto.xml",
       [] {
         Chart c = bare(ChartKind::Pareto, true, false);
         c.legend_position = "r";
         c.categories = {"Late", "Broken", "Lost"};
         c.series = {series("Complaints", {40, 25, 5}, "0")};
         return c;
       }},
      {"box_whisker.xml",
       [] {
         Chart c = bare(ChartKind::BoxWhisker, true, false);
         c.title = "Scores\nby group";
         // Repeated categories are kept, because categories and values pair up by index: the third
         // value of Term 1, 8, belongs to the first B.
         c.categories = {"A", "A", "B", "B"};
         // A point with no number stays as an empty slot and isn't dropped. Term 2 simply has
         // fewer values than there are categories, and no format of its own.
         c.series = {series("Term 1", {3, 5, 8, std::nullopt}, "0.0"), series("Term 2", {1000, -0.25})};
         c.series[1].show_values = true;
         // The chart's flag follows from any one series that shows its labels; the first series
         // keeps its own flag unset.
         c.show_values = true;
         c.quartile_inclusive = true;
         return c;
       }},
      {"waterfall.xml",
       [] {
         Chart c = bare(ChartKind::Waterfall, true, true);
         c.title = "Chart Title";  // its text is empty
         c.legend_position = "t";  // a legend without pos
         c.categories = {"Start", "Sales", "Gross", "Costs", "Tax", "Net"};
         c.series = {series("Profit", {100, 50, 150, -30, -20, 100}, "#,##0")};
         c.series[0].show_values = true;
         c.show_values = true;
         // Indexes count from zero into the categories: 2 is Gross, where 100 + 50 gives 150, and
         // 5 is Net, where 150 - 30 - 20 gives 100.
         c.subtotals = {2, 5};
         return c;
       }},
      {"funnel.xml",
       [] {
         // The hidden column series names a block that does not exist and
         // is still passed over; the funnel has no dataId and takes block 0,
         // which has no id either.
         Chart c = bare(ChartKind::Funnel, false, true);
         c.categories = {"Visits", "Carts", "Orders"};
         c.series = {series("Shop", {1200, 300, 90})};
         // An explicit false isn't the same as unset: the optional holds a value here, and
         // comparing it with an empty one would fail.
         c.series[0].show_values = false;
         return c;
       }},
      {"treemap.xml",
       [] {
         Chart c = bare(ChartKind::Treemap, false, true);
         c.legend_position = "b";
         c.categories = {"Oak", "Ash", "Rose", "Tulip"};
         // The first list is the level next to the leaves and the following one lies further out,
         // each with one text per leaf: Oak is in Trees, and Trees is in Garden.
         c.category_levels = {{"Trees", "Trees", "Flowers", "Flowers"}, {"Garden", "Garden", "Garden", "Garden"}};
         c.series = {series("Plants", {4, 3, 2, 1}, "0%")};
         return c;
       }},
      {"sunburst.xml",
       [] {
         Chart c = bare(ChartKind::Sunburst, false, true);
         c.categories = {"Q1", "Q2", "Q3"};
         c.category_levels = {{"H1", "H1", "H2"}};
         // The gap at Q2 has to survive as an empty value, otherwise 7 would slide from Q3 to Q2.
         c.series = {series("Year", {5, std::nullopt, 7})};
         return c;
       }},
      {"region_map.xml",
       [] {
         Chart c = bare(ChartKind::RegionMap, false, false);
         c.legend_position = "r";
         c.categories = {"France", "Spain"};
         c.series = {series("Population", {67.8, 47.4}, "0.0")};
         return c;
       }},
  };
  for (const auto& [file, make_want] : cases) {
    SCOPED_TRACE(file);
    const std::string bytes = fixture(file);
    std::optional<Chart> got = read_chartex_xml(bytes);
    // Fatal because the lines below dereference the result. It ends the whole test, so the
    // fixtures after a failing one aren't tried.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->source, bytes);
    Chart want = make_want();
    // The source was checked on its own above. Copying it into the expected chart lets operator==
    // cover the remaining fields without repeating the file in each case.
    want.source = bytes;
    // Uses EXPECT_TRUE with operator== so that a failure prints the two summaries.
    EXPECT_TRUE(*got == want) << "got  " << summary(*got) << "\nwant " << summary(want);
    // The package hands parts over as bytes.
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The overload that takes bytes must give an equal chart, source included.
    EXPECT_EQ(read_chartex_xml(raw), got);
  }
}

// Turns pairs of hex digits into bytes, so "4142" gives "AB". A single digit left at the end is
// ignored, and a pair that doesn't start with a hex digit makes std::stoi throw.
std::string from_hex(std::string_view hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return text;
}

// An empty text gives no fields, not one empty field, so an empty list of values reads as an empty
// vector. Since std::getline reports nothing after a final separator, "a,b," gives two fields,
// while the empty field inside "a,,b" is kept.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  std::istringstream in(text);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// Python's xml.etree reads the same fixtures by its own code; names, values
// and categories must agree.
TEST(ChartexParts, FixturesReadAsPythonReadsThem) {
  const std::filesystem::path folder = std::filesystem::path(PPTX_READER_TEST_DIR) / "data/chartex";
  // The paths are put in single quotes so that the shell keeps a path with spaces in one piece.
  std::string command = "python3 '" PPTX_READER_TEST_DIR "/tools/chartex_series.py'";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
  // A directory iterator promises no order; sorting makes the command, and so the failure message
  // that prints it, the same on each run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) command += " '" + (folder / file).string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) listing.append(chunk, n);
  // Waits for the script and takes its exit status. A script that can't be started or that fails
  // gives a nonzero status, and its partial listing is never compared.
  ASSERT_EQ(::pclose(pipe), 0) << command;

  // Keyed by the file name in the first field of a line. The pair holds the categories and then
  // the series in the order of their lines.
  std::map<std::string, std::pair<Texts, std::vector<Series>>> want;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields = split(line, '\t');
    ASSERT_GE(fields.size(), 2u) << line;
    // Looking up the name creates the entry, so a file counts as reported even if its only line is
    // a category line with no categories.
    auto& [categories, series_list] = want[fields[0]];
    // A category line holds the file, the letter C and comma-separated hex texts. With no
    // categories the third field may be missing, because split() drops an empty last field.
    if (fields[1] == "C") {
      for (const std::string& hex : split(fields.size() > 2 ? fields[2] : "", ',')) categories.push_back(from_hex(hex));
      continue;
    }
    // A series line holds the file, a tag, the name in hex and the values, where an underscore
    // stands for a missing value. Hex keeps tabs, commas and line breaks inside a name from being
    // taken for separators.
    ASSERT_EQ(fields.size(), 4u) << line;
    Series s;
    s.name = from_hex(fields[2]);
    for (const std::string& value : split(fields[3], ','))
      s.values.push_back(value == "_" ? std::nullopt : std::optional<double>(std::stod(value)));
    series_list.push_back(std::move(s));
  }
  // Without this count, a fixture the script said nothing about would go unchecked, because the
  // loop below runs over the reported files only.
  ASSERT_EQ(want.size(), files.size());
  for (const auto& [file, expected] : want) {
    SCOPED_TRACE(file);
    std::optional<Chart> chart = read_chartex_xml(fixture(file));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->categories, expected.first);
    // Fatal because the loop indexes both lists by the expected count.
    ASSERT_EQ(chart->series.size(), expected.second.size());
    for (std::size_t i = 0; i < expected.second.size(); ++i) {
      EXPECT_EQ(chart->series[i].name, expected.second[i].name);
      // Compares the numbers exactly, without a tolerance, so the listing has to carry enough
      // digits for std::stod to give back the same doubles.
      EXPECT_EQ(chart->series[i].values, expected.second[i].values);
    }
  }
}

// Each case joins blocks and series into a part and states the kind that must come out, or none if
// the part is spoilt. Order matters: waterfall then treemap gives a treemap, but a pareto line
// anywhere among the series wins over the kinds beside it.
TEST(ChartexParts, KindFollowsTheRulesOfLayoutsHiddenSeriesAndParetoLines) {
  const std::string column = R"(<cx:series layoutId="clusteredColumn"><cx:dataId val="0"/></cx:series>)";
  const std::string pareto = R"(<cx:series layoutId="paretoLine"/>)";
  // An empty kind means that read_chartex_xml() must give no chart; the series count is then not
  // looked at. Pareto lines and hidden series aren't in the count.
  struct Case {
    std::string blocks, series;
    std::optional<ChartKind> kind;
    std::size_t series_count;
  };
  const Case cases[] = {
      {std::string(kBlock0), pareto + column, ChartKind::Pareto, 1},
      {std::string(kBlock0), column + pareto, ChartKind::Pareto, 1},
      // A pareto line alone is still a pareto chart, with no series.
      {std::string(kBlock0), pareto, ChartKind::Pareto, 0},
      // The pareto line sticks: a later visible series does not change it.
      {std::string(kBlock0), pareto + R"(<cx:series layoutId="funnel"/>)", ChartKind::Pareto, 1},
      // The last visible series decides.
      {std::string(kBlock0), R"(<cx:series layoutId="waterfall"/><cx:series layoutId="treemap"/>)",
       ChartKind::Treemap, 2},
      {std::string(kBlock0), R"(<cx:series layoutId="waterfall"/><cx:series layoutId="treemap" hidden="true"/>)",
       ChartKind::Waterfall, 1},
      {std::string(kBlock0), R"(<cx:series layoutId="boxWhisker" hidden="1"/>)", std::nullopt, 0},
      // An unknown or missing layout spoils the whole part, hidden or not.
      {std::string(kBlock0), column + R"(<cx:series layoutId="scatter"/>)", std::nullopt, 0},
      {std::string(kBlock0), column + R"(<cx:series/>)", std::nullopt, 0},
      {std::string(kBlock0), column + R"(<cx:series layoutId="Funnel" hidden="1"/>)", std::nullopt, 0},
      // Blocks: a missing dataId names block 0; a missing block spoils the part.
      {std::string(kBlock0), R"(<cx:series layoutId="funnel"><cx:dataId/></cx:series>)", ChartKind::Funnel, 1},
      {R"(<cx:data id="1"/>)", R"(<cx:series layoutId="funnel"/>)", std::nullopt, 0},
      {"", R"(<cx:series layoutId="funnel"/>)", std::nullopt, 0},
      {std::string(kBlock0), R"(<cx:series layoutId="funnel"><cx:dataId val="7"/></cx:series>)", std::nullopt, 0},
      // Hidden and pareto series never look for their block.
      {"", pareto, ChartKind::Pareto, 0},
      {std::string(kBlock0), R"(<cx:series layoutId="sunburst" hidden="on"><cx:dataId val="7"/></cx:series>)" + column,
       ChartKind::Histogram, 1},
      {std::string(kBlock0), "", std::nullopt, 0},
  };
  for (const auto& [blocks, series_xml, kind, count] : cases) {
    SCOPED_TRACE(series_xml);
    std::optional<Chart> chart = read_chartex_xml(part(blocks, series_xml));
    // Checks whether there is a chart at all before any field is read; the cases that expect none
    // stop at the next line.
    ASSERT_EQ(chart.has_value(), kind.has_value());
    if (!chart) continue;
    EXPECT_EQ(chart->kind, *kind);
    EXPECT_EQ(chart->series.size(), count);
  }
}

// The series used here is a good one, so these parts fail for their surroundings: text that isn't
// XML, no text at all, a root with another name, no chartData, a series outside plotAreaRegion,
// and a plot area that isn't inside a chart element.
TEST(ChartexParts, PartsWithoutTheFrameOfAChartGiveNoChart) {
  const std::string series = R"(<cx:series layoutId="funnel"/>)";
  const std::string cases[] = {
      "not xml at all <",
      "",
      R"(<cx:chartSpec xmlns:cx="urn:cx"><cx:chartData/><cx:chart><cx:plotArea><cx:plotAreaRegion>)" + series +
          "</cx:plotAreaRegion></cx:plotArea></cx:chart></cx:chartSpec>",
      R"(<cx:chartSpace xmlns:cx="urn:cx"><cx:chart><cx:plotArea><cx:plotAreaRegion>)" + series +
          "</cx:plotAreaRegion></cx:plotArea></cx:chart></cx:chartSpace>",
      R"(<cx:chartSpace xmlns:cx="urn:cx"><cx:chartData>)" + std::string(kBlock0) +
          "</cx:chartData><cx:chart><cx:plotArea>" + series + "</cx:plotArea></cx:chart></cx:chartSpace>",
      R"(<cx:chartSpace xmlns:cx="urn:cx"><cx:chartData>)" + std::string(kBlock0) + "</cx:chartData><cx:plotArea>" +
          "<cx:plotAreaRegion>" + series + "</cx:plotAreaRegion></cx:plotArea></cx:chartSpace>",
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(read_chartex_xml(bytes)) << bytes;
}

// Separates an element that is absent from one that is empty. No title element gives no title, but
// one without text gives "Chart Title". In the same way an empty pos is kept as an empty string
// and not replaced by a default.
TEST(ChartexParts, TitleLegendAndLabelsFollowTheirElements) {
  const std::string funnel = R"(<cx:series layoutId="funnel"/>)";
  struct Case {
    // The extra text goes in front of the plot area and the series inside it; an empty optional
    // means that the chart must have no title or no legend.
    std::string chart_extra, series;
    std::optional<std::string> title, legend;
    bool show_values;
  };
  const Case cases[] = {
      {"", funnel, std::nullopt, std::nullopt, false},
      {"<cx:title/><cx:legend pos=\"l\"/>", funnel, "Chart Title", "l", false},
      {"<cx:title><cx:tx><cx:rich/></cx:tx></cx:title><cx:legend pos=\"\"/>", funnel, "Chart Title", "", false},
      {"<cx:title><cx:tx><cx:txData><cx:f>S!A1</cx:f><cx:v>Sales &amp; costs</cx:v></cx:txData></cx:tx></cx:title>",
       funnel, "Sales & costs", std::nullopt, false},
      // Any series with shown labels labels the chart.
      {"", funnel + R"(<cx:series layoutId="funnel"><cx:dataLabels hidden="0"/></cx:series>)", std::nullopt,
       std::nullopt, true},
      {"", funnel + R"(<cx:series layoutId="funnel"><cx:dataLabels hidden="true"/></cx:series>)", std::nullopt,
       std::nullopt, false},
  };
  for (const auto& [extra, series_xml, title, legend, show_values] : cases) {
    SCOPED_TRACE(extra + series_xml);
    std::optional<Chart> chart = read_chartex_xml(part(kBlock0, series_xml, extra));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->title, title);
    EXPECT_EQ(chart->legend_position, legend);
    EXPECT_EQ(chart->show_values, show_values);
  }
}

// Covers binning, subtotals and statistics, which are settings of the chart although they are
// written on its series. An element that is present replaces what earlier series set, even when it
// is empty; a series without that element changes nothing.
TEST(ChartexParts, LayoutPropertiesComeFromTheLastSeriesThatHasThem) {
  // Wraps a layout in one complete series, so adding two results gives a part with two series in
  // that order.
  auto with = [](std::string_view layout) {
    return R"(<cx:series layoutId="clusteredColumn"><cx:layoutPr>)" + std::string(layout) + "</cx:layoutPr></cx:series>";
  };
  // The expected values show the limits: a bin count of 99999999999 is held to 4294967295, the
  // largest 32-bit value, while -3 gives none. A bin size must be finite and above zero, so -1, 0
  // and inf give none and 1e2 gives 100.
  struct Case {
    std::string series;
    std::optional<std::uint32_t> bin_count;
    std::optional<double> bin_size;
    std::vector<std::uint32_t> subtotals;
    bool inclusive;
  };
  const Case cases[] = {
      {with(R"(<cx:binning><cx:binCount val="5"/><cx:binSize val="-1"/></cx:binning>)"), 5, std::nullopt, {}, false},
      {with(R"(<cx:binning><cx:binCount val="99999999999"/><cx:binSize val="inf"/></cx:binning>)"), 4294967295u,
       std::nullopt, {}, false},
      {with(R"(<cx:binning><cx:binCount val="-3"/><cx:binSize val="0"/></cx:binning>)"), std::nullopt, std::nullopt,
       {}, false},
      // A later binning element replaces both, even with nothing in it; a
      // later series without one leaves them.
      {with(R"(<cx:binning><cx:binCount val="4"/><cx:binSize val="2"/></cx:binning>)") + with("<cx:binning/>"),
       std::nullopt, std::nullopt, {}, false},
      {with(R"(<cx:binning><cx:binCount val="4"/><cx:binSize val="1e2"/></cx:binning>)") + with(""), 4, 100.0, {},
       false},
      {with(R"(<cx:subtotals><cx:idx val="3"/><cx:idx/><cx:idx val="x"/><cx:other val="4"/>)"
            R"(<cx:idx val="-2"/><cx:idx val="1"/></cx:subtotals>)"),
       std::nullopt, std::nullopt, {3, 0, 1}, false},
      {with(R"(<cx:subtotals><cx:idx val="3"/></cx:subtotals>)") + with("<cx:subtotals/>"), std::nullopt,
       std::nullopt, {}, false},
      {with(R"(<cx:statistics quartileMethod="inclusive"/>)"), std::nullopt, std::nullopt, {}, true},
      {with(R"(<cx:statistics quartileMethod="inclusive"/>)") + with(R"(<cx:statistics/>)"), std::nullopt,
       std::nullopt, {}, false},
      {with(R"(<cx:statistics quartileMethod="inclusive"/>)") + with(""), std::nullopt, std::nullopt, {}, true},
      // Only the first layoutPr of a series counts.
      {R"(<cx:series layoutId="clusteredColumn"><cx:layoutPr/><cx:layoutPr><cx:binning><cx:binCount val="2"/>)"
       R"(</cx:binning></cx:layoutPr></cx:series>)",
       std::nullopt, std::nullopt, {}, false},
  };
  for (const auto& [series_xml, bin_count, bin_size, subtotals, inclusive] : cases) {
    SCOPED_TRACE(series_xml);
    std::optional<Chart> chart = read_chartex_xml(part(kBlock0, series_xml));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->bin_count, bin_count);
    EXPECT_EQ(chart->bin_size, bin_size);
    // In the mixed list, the missing, unreadable and negative indexes between 3 and 1 together
    // leave a single 0, and the element that isn't an idx adds nothing. The order of the document
    // is kept.
    EXPECT_EQ(chart->subtotals, subtotals);
    EXPECT_EQ(chart->quartile_inclusive, inclusive);
  }
}

// One part with four series tests how a series finds its block, which numeric dimension gives its
// values, and which block gives the chart its categories.
TEST(ChartexParts, SeriesTakeTheirBlocksValuesAndTheFirstBlocksCategories) {
  // In block a the colorVal dimension stands before size, and in block b y stands before x, so the
  // order of the document would give the wrong answer in both. Block c has texts but no numbers.
  const std::string blocks =
      R"(<cx:data id="a"><cx:numDim type="colorVal"><cx:lvl formatCode="0.00"><cx:pt>9</cx:pt></cx:lvl></cx:numDim>)"
      R"(<cx:numDim type="size"><cx:lvl formatCode="0%"><cx:pt>4</cx:pt></cx:lvl></cx:numDim></cx:data>)"
      R"(<cx:data id="b"><cx:strDim type="cat"><cx:lvl><cx:pt>x</cx:pt></cx:lvl><cx:lvl><cx:pt>X</cx:pt></cx:lvl>)"
      R"(</cx:strDim><cx:numDim type="y"><cx:lvl><cx:pt>2</cx:pt></cx:lvl></cx:numDim>)"
      R"(<cx:numDim type="x"><cx:lvl><cx:pt>1</cx:pt></cx:lvl></cx:numDim></cx:data>)"
      R"(<cx:data id="c"><cx:strDim type="cat"><cx:lvl><cx:pt>later</cx:pt></cx:lvl></cx:strDim></cx:data>)"
      // The later block "b" replaces the first.
      R"(<cx:data id="d"><cx:numDim type="val"><cx:lvl><cx:pt>5</cx:pt></cx:lvl></cx:numDim></cx:data>)"
      R"(<cx:data id="d"><cx:numDim type="val"><cx:lvl><cx:pt>6</cx:pt></cx:lvl></cx:numDim></cx:data>)";
  // The second series names two blocks and has a tx without any text, so it shows that the first
  // dataId counts and that a name can be empty. The first series shows that the first of two texts
  // is its name.
  const std::string series_xml =
      R"(<cx:series layoutId="treemap"><cx:dataId val="a"/><cx:tx><cx:v>first</cx:v><cx:v>second</cx:v></cx:tx></cx:series>)"
      R"(<cx:series layoutId="treemap"><cx:dataId val="b"/><cx:dataId val="c"/><cx:tx><cx:txData/></cx:tx></cx:series>)"
      R"(<cx:series layoutId="treemap"><cx:dataId val="c"/></cx:series>)"
      R"(<cx:series layoutId="treemap"><cx:dataId val="d"/></cx:series>)";
  std::optional<Chart> chart = read_chartex_xml(part(blocks, series_xml));
  ASSERT_TRUE(chart);
  // Fatal because the checks below index the series directly.
  ASSERT_EQ(chart->series.size(), 4u);
  // size before colorVal; with neither, the first numeric type in order.
  EXPECT_EQ(chart->series[0].values, Values{4});
  // The format comes from the dimension that gave the values: size has 0%, and the 0.00 of
  // colorVal must not appear.
  EXPECT_EQ(chart->series[0].label_number_format, "0%");
  EXPECT_EQ(chart->series[0].name, "first");
  // Neither size nor colorVal is in block b, so x is taken before y by name, although y is written
  // first.
  EXPECT_EQ(chart->series[1].values, Values{1});
  EXPECT_EQ(chart->series[1].label_number_format, std::nullopt);
  EXPECT_EQ(chart->series[1].name, "");
  // A block without numbers still gives its series, just with no values.
  EXPECT_TRUE(chart->series[2].values.empty());
  EXPECT_EQ(chart->series[3].values, Values{6});
  // Block a has no categories, so block b's are the chart's; c's come too late.
  EXPECT_EQ(chart->categories, Texts{"x"});
  // The second level of block b goes to the further levels, while its first level became the
  // categories.
  EXPECT_EQ(chart->category_levels, std::vector<Texts>{{"X"}});
  // Fields that these series say nothing about stay unset and aren't filled with a default.
  for (const Series& s : chart->series) {
    EXPECT_FALSE(s.kind);
    EXPECT_FALSE(s.show_values);
    EXPECT_FALSE(s.fill);
  }
}

// If the alternatives weren't resolved first, the scatter series inside Choice could be read, and
// an unknown layout gives no chart at all. A funnel with exactly one series shows that Fallback
// alone was used.
TEST(ChartexParts, MarkupCompatibilityIsSettledBeforeReading) {
  // The prefix zz is required but nowhere declared, so Choice can't apply.
  const std::string series_xml =
      R"(<mc:AlternateContent><mc:Choice Requires="zz"><cx:series layoutId="scatter"/></mc:Choice>)"
      R"(<mc:Fallback><cx:series layoutId="funnel"/></mc:Fallback></mc:AlternateContent>)";
  std::optional<Chart> chart = read_chartex_xml(part(kBlock0, series_xml));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->kind, ChartKind::Funnel);
  EXPECT_EQ(chart->series.size(), 1u);
}

// Puts the bad bytes in a comment, where they don't touch the chart's content, so the source is
// the only field that shows what became of them.
TEST(ChartexParts, SourceIsTheBytesWithBadUtf8Replaced) {
  const std::string bytes = part(kBlock0, R"(<cx:series layoutId="funnel"/>)", "<!-- \xFF\xC3 -->");
  std::optional<Chart> chart = read_chartex_xml(bytes);
  ASSERT_TRUE(chart);
  std::string want = bytes;
  // FF can't occur in UTF-8, and C3 opens a two-byte sequence that the following space breaks off.
  // Each becomes its own replacement character of three bytes, so two bytes turn into six.
  want.replace(want.find("\xFF\xC3"), 2, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(chart->source, want);
}

// Shows that ptCount gives a starting size and isn't a limit: with a count of 1, a point at index
// 2 still makes three texts. A missing or negative index means 0, a later point overwrites an
// earlier one at its index, and white space in the text is kept.
TEST(ChartexPoints, TextsSitAtTheirIndexes) {
  struct Case {
    std::string lvl;
    Texts want;
  };
  // The expected list is 99,999 empty texts followed by one at index 99999. The index 99999.5 is
  // cut down to that one, while index 100000 lies past the end and its point is dropped.
  Texts far(99'999, "");
  far.push_back("kept");
  const Case cases[] = {
      {R"(<lvl ptCount="3"><pt idx="0">a</pt><pt idx="2">c</pt></lvl>)", {"a", "", "c"}},
      {R"(<lvl ptCount="1"><pt idx="2">c</pt><pt>first</pt></lvl>)", {"first", "", "c"}},
      {R"(<lvl ptCount="-4"><pt idx="1"> b <x>y</x></pt></lvl>)", {"", " b y"}},
      {R"(<lvl ptCount="two"><pt idx="100000">gone</pt><pt idx="99999.5">kept</pt></lvl>)", far},
      {R"(<lvl><pt idx="1">b</pt><pt idx="1">again</pt><other idx="3">no</other></lvl>)", {"", "again"}},
      {R"(<lvl><pt idx="-7">neg</pt></lvl>)", {"neg"}},
  };
  for (const auto& [lvl, want] : cases) {
    SCOPED_TRACE(lvl);
    EXPECT_EQ(points(parse_root(lvl)), want);
  }
  // A count alone can't ask for more than the limit, even when the level has no points.
  EXPECT_EQ(points(parse_root(R"(<lvl ptCount="2000000"/>)")).size(), kMaxPoints);
}

// Runs one block through data() with dimensions that compete for the categories, numbers in many
// spellings, and elements that must leave no trace.
TEST(ChartexData, DimensionsSortIntoCategoriesLevelsAndNumbers) {
  const std::string element =
      R"(<cx:data><cx:strDim type="name"><cx:lvl><cx:pt>n</cx:pt></cx:lvl><cx:lvl><cx:pt>m</cx:pt></cx:lvl></cx:strDim>)"
      R"(<cx:strDim type="other"><cx:lvl><cx:pt>ignored</cx:pt></cx:lvl></cx:strDim>)"
      R"(<cx:numDim type="val"><cx:lvl formatCode="0.0"><cx:pt idx="0"> 8 </cx:pt><cx:pt idx="1">n/a</cx:pt>)"
      R"(<cx:pt idx="2">1e999</cx:pt><cx:pt idx="3">-1e-400</cx:pt><cx:pt idx="4">+3.5E1</cx:pt><cx:pt idx="5">inf</cx:pt>)"
      R"(<cx:pt idx="6">0x10</cx:pt><cx:pt idx="7">.5</cx:pt><cx:pt idx="8">5.</cx:pt><cx:pt idx="9">1e</cx:pt></cx:lvl></cx:numDim>)"
      R"(<cx:numDim><cx:lvl><cx:pt>1</cx:pt></cx:lvl></cx:numDim>)"
      R"(<cx:numDim type="size"><cx:lvl><cx:pt>1</cx:pt></cx:lvl></cx:numDim>)"
      R"(<cx:numDim type="size"><cx:lvl formatCode=""><cx:pt>2</cx:pt></cx:lvl></cx:numDim>)"
      R"(<cx:numDim type="colorVal"><cx:f>no level</cx:f></cx:numDim>)"
      R"(<cx:other type="val"><cx:lvl><cx:pt>9</cx:pt></cx:lvl></cx:other>)"
      R"(<cx:numDim type="cat"><cx:lvl><cx:pt>2024</cx:pt></cx:lvl><cx:lvl><cx:pt>Y</cx:pt></cx:lvl></cx:numDim>)"
      R"(<cx:strDim type="late"><cx:lvl><cx:pt>too late</cx:pt></cx:lvl></cx:strDim></cx:data>)";
  Data block = data(parse_root(element));
  // The name dimension came first and filled the categories with n, but the cat dimension,
  // although numeric, replaces both them and their levels. The dimension after it finds them
  // filled and is ignored.
  EXPECT_EQ(block.categories, Texts{"2024"});
  EXPECT_EQ(block.levels, std::vector<Texts>{{"Y"}});
  Data want_dims;
  // White space, a plus sign, .5 and 5. are accepted. Words, inf, hex, a bare exponent and 1e999,
  // which is too large, give no value. The tiny -1e-400 sinks to zero; since -0.0 equals 0.0, its
  // sign isn't tested.
  want_dims.dimensions["val"] = {{8, std::nullopt, std::nullopt, -0.0, 35, std::nullopt, std::nullopt, 0.5, 5,
                                  std::nullopt},
                                 "0.0"};
  // A dimension without a type is stored under the empty name.
  want_dims.dimensions[""] = {{1}, std::nullopt};
  // The second size dimension replaces the first, and its empty format is kept as an empty string,
  // which differs from having no format.
  want_dims.dimensions["size"] = {{2}, ""};
  // Comparing the whole map also proves absences: colorVal has no level and makes no entry, and
  // neither does cat or the element that isn't a dimension.
  EXPECT_EQ(block.dimensions, want_dims.dimensions);

  // A cat dimension replaces earlier categories; others only fill empty ones.
  Data first = data(parse_root(R"(<cx:data><cx:strDim type="x"><cx:lvl><cx:pt>a</cx:pt></cx:lvl></cx:strDim>)"
                               R"(<cx:strDim type="cat"><cx:lvl/></cx:strDim>)"
                               R"(<cx:strDim type="y"><cx:lvl><cx:pt>b</cx:pt></cx:lvl></cx:strDim></cx:data>)"));
  // The first dimension gives a, the cat dimension replaces it with nothing because its level is
  // empty, and the last one then fills the gap with b.
  EXPECT_EQ(first.categories, Texts{"b"});
}

// Of twenty levels, number 0 becomes the categories, 1 to 16 are kept as further levels and 17 to
// 19 are dropped. The f elements between them don't use up places.
TEST(ChartexData, ACategoryDimensionKeepsSixteenFurtherLevels) {
  std::string element = R"(<cx:data><cx:strDim type="cat">)";
  for (int i = 0; i < 20; ++i) element += "<cx:lvl><cx:pt>" + std::to_string(i) + "</cx:pt></cx:lvl><cx:f/>";
  element += "</cx:strDim></cx:data>";
  Data block = data(parse_root(element));
  EXPECT_EQ(block.categories, Texts{"0"});
  ASSERT_EQ(block.levels.size(), kMaxLevels);
  EXPECT_EQ(block.levels.front(), Texts{"1"});
  EXPECT_EQ(block.levels.back(), Texts{"16"});
}

// A count costs a few characters but asks for memory, so the reader limits what is read, what is
// copied into series, and how many series there are. Going over a budget shortens the data; it
// doesn't reject the part.
TEST(ChartexParts, BudgetsBoundWhatASmallPartCanAskFor) {
  // Eleven blocks each asking for 100,000 points: the first ten fill the
  // part's reading budget, the eleventh is left empty.
  std::string blocks;
  // Ten blocks of 100,000 points use up 1,000,000, so block 10 gets nothing.
  for (int i = 0; i < 11; ++i)
    blocks += "<cx:data id=\"" + std::to_string(i) + R"("><cx:numDim type="val"><cx:lvl ptCount="100000"/></cx:numDim></cx:data>)";
  // Twenty-two series drawing one block: the copies stop after twenty.
  std::string series_xml;
  for (int i = 0; i < 22; ++i) series_xml += R"(<cx:series layoutId="funnel"/>)";
  series_xml += R"(<cx:series layoutId="funnel"><cx:dataId val="10"/></cx:series>)";
  std::optional<Chart> chart = read_chartex_xml(part(blocks, series_xml));
  ASSERT_TRUE(chart);
  // Series past the budget are still in the chart; only their values are missing.
  ASSERT_EQ(chart->series.size(), 23u);
  // Twenty copies of 100,000 values come to 2,000,000, so the series at index 20 is the first one
  // left empty.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(chart->series[i].values.size(), 100'000u) << i;
  EXPECT_TRUE(chart->series[20].values.empty());
  // This series draws block 10, which was already left empty when the blocks were read.
  EXPECT_TRUE(chart->series[22].values.empty());

  // Past a thousand series nothing more is looked at, not even a layout
  // that would spoil the part.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += R"(<cx:series layoutId="funnel"/>)";
  // Were the scatter series looked at, there would be no chart, and were the treemap looked at,
  // the kind would change.
  chart = read_chartex_xml(part(kBlock0, many + R"(<cx:series layoutId="scatter"/><cx:series layoutId="treemap"/>)"));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->series.size(), kMaxSeries);
  EXPECT_EQ(chart->kind, ChartKind::Funnel);

  // The same level is read three times from one budget: 100,000 points leave 50,000, the second
  // call gets just those, and the third gets nothing. The point at index 120000 never lengthens
  // the list.
  Budget budget{150'000};
  const xml::El lvl = parse_root(R"(<lvl ptCount="100000"><pt idx="120000">x</pt></lvl>)");
  EXPECT_EQ(points(lvl, budget).size(), 100'000u);
  EXPECT_EQ(points(lvl, budget).size(), 50'000u);
  EXPECT_EQ(budget.left, 0u);
  EXPECT_TRUE(points(lvl, budget).empty());
}

}  // namespace
}  // namespace sheetloom_pptx::read::chartex

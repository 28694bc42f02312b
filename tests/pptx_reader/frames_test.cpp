/*
 * Checks how graphic frames on a slide are turned into model tables, charts, kept objects and
 * SmartArt groups. The tests build a small presentation in memory as a list of ZIP entries, open
 * it through Deck, parse an XML fragment and hand it to the reader with the deck's import state
 * and slide part. Fragments refer to other parts only by relationship id, so the ids in
 * deck_entries decide what a frame can reach. The import state carries the byte budget, the media
 * list and the cached legacy drawings from one read to the next, which is why most cases start
 * with a fresh Deck. Lengths in the XML are in EMU and come out in points, 12700 to one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ctx_zip.h"
#include "package_fixture.h"
#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx/read/frames.h"
#include "pptx/read/shapes.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::shapes {
namespace {

using sheetloom_model::MediaId;
using sheetloom_model::table::Cell;
using sheetloom_model::table::CellMargins;
using sheetloom_model::table::StyleOptions;
using sheetloom_model::table::Table;
using sheetloom_model::text::TextAnchor;
using sheetloom_model::text::TextDir;

// Prefix declarations that the helpers splice into the root of a fragment, so that a:, p: and r:
// resolve although the fragment is parsed apart from its slide. The c: prefix is not among them; a
// fragment that uses it declares it itself.
constexpr const char* kNs =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// One relationship element. The arguments go into the attributes unescaped, so they must already
// be valid attribute text. With `external` set the target is an outside address and not a part of
// the package, which the readers are expected to refuse.
std::string rel(const std::string& id, const std::string& kind, const std::string& target, bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + kind + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

std::string rels(const std::vector<std::string>& items) {
  std::string text = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& item : items) text += item;
  return text + "</Relationships>";
}

// The smallest chart the tests need: one bar series named "S" with a single cached point of value
// 3. OversizedPartIsRefusedWithAWarning pads this same text, so its size matters there as well.
const std::string kChartPart =
    R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart><c:plotArea>)"
    R"(<c:barChart><c:ser><c:tx><c:v>S</c:v></c:tx><c:val><c:numRef><c:numCache><c:ptCount val="1"/>)"
    R"(<c:pt idx="0"><c:v>3</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart>)"
    R"(</c:plotArea></c:chart></c:chartSpace>)";

// A slide whose relationships reach a chart, an external and a missing
// chart, a picture, a legacy drawing with one picture, and two embedded
// objects, one of which has relationships of its own.
ctx_zip::Entries deck_entries() {
  // The position of the slide's relationships matters: smartart_entries replaces the second entry
  // by index. Two targets have no entry here on purpose: missing.xml (rId3) stands for a part that
  // is not there, and big.xml (rId9) is added only by the test of oversized parts. The ids inside
  // the legacy drawing belong to the drawing's own relationships, so its rId1 is image2.emf while
  // the slide's rId1 is the chart.
  return {
      {"ppt/slides/slide1.xml", std::string("<p:sld ") + kNs + "/>"},
      {"ppt/slides/_rels/slide1.xml.rels",
       rels({rel("rId1", "chart", "../charts/chart1.xml"), rel("rId2", "chart", "http://x/chart1.xml", true),
             rel("rId3", "chart", "../charts/missing.xml"), rel("rId4", "image", "../media/image1.png"),
             rel("rId5", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
             rel("rId6", "oleObject", "../embeddings/oleObject1.bin"),
             rel("rId7", "oleObject", "../embeddings/withRels.bin"), rel("rId8", "diagramData", "../diagrams/data1.xml"),
             rel("rId9", "chart", "../charts/big.xml")})},
      {"ppt/charts/chart1.xml", kChartPart},
      {"ppt/charts/_rels/chart1.xml.rels", rels({rel("rId1", "package", "../embeddings/book.xlsx")})},
      {"ppt/embeddings/book.xlsx", "xlsx"},
      {"ppt/media/image1.png", "png"},
      {"ppt/media/image2.emf", "emf"},
      {"ppt/drawings/vmlDrawing1.vml",
       R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office">)"
       R"(<v:shape id="_x0000_s1025"><v:imagedata o:relid="rId1"/></v:shape>)"
       R"(<v:shape id="_x0000_s1026"><v:imagedata r:id="rId2"/></v:shape>)"
       R"(<v:shape id="_x0000_s1027"><v:imagedata r:id="rId9"/></v:shape>)"
       R"(<v:shape id="Content_x0020_Placeholder_x0020_3" o:spid="_x0000_s1030"><v:imagedata o:relid="rId1"/>)"
       R"(</v:shape></xml>)"},
      {"ppt/drawings/_rels/vmlDrawing1.vml.rels",
       rels({rel("rId1", "image", "../media/image2.emf"), rel("rId2", "image", "http://x/y.png", true)})},
      {"ppt/embeddings/oleObject1.bin", "ole"},
      {"ppt/embeddings/withRels.bin", "ole"},
      {"ppt/embeddings/_rels/withRels.bin.rels", rels({rel("rId1", "image", "../media/image1.png")})},
      {"ppt/diagrams/data1.xml", "<dgm:dataModel xmlns:dgm=\"d\"/>"},
  };
}

// An opened package with the import state and the slide part that the readers take. The members
// are initialised in the order they are declared, and each of the first three feeds the next: the
// package opens `bytes`, and `imp` is built from the package. Reordering them would use a member
// before it exists.
struct Deck {
  std::vector<std::uint8_t> bytes;
  opc::Package package;
  Imp imp;
  Part part;

  explicit Deck(const ctx_zip::Entries& entries = deck_entries())
      : bytes(ctx_zip::zip(entries)), package(opc::Package::open(bytes).value()), imp(package) {
    // Assigned in the body because it needs the opened package and the parsed slide. The part name
    // also leads to the slide's relationships, through which the tests resolve their ids.
    part = Part(package, "ppt/slides/slide1.xml", package.xml("ppt/slides/slide1.xml").value());
  }
};

// A parse failure is reported without ending the test; the caller then gets an empty element. The
// failing text is printed, since the fault is usually in the test's own markup.
xml::El parse_el(const std::string& text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(doc).value().root : xml::El{};
}

// The wrapper supplies the namespace declarations, so a case writes only what stands inside the
// table element.
Table read_table(Deck& deck, const std::string& inner) {
  return table(deck.imp, deck.part, parse_el(std::string("<a:tbl ") + kNs + ">" + inner + "</a:tbl>"));
}

// The cell is parsed inside a table element, for its prefixes, and then taken out as the first
// child. `tc` must therefore begin with the cell itself, with no text or other element ahead of
// it.
Cell read_cell(Deck& deck, const std::string& tc) {
  return cell(deck.imp, deck.part, parse_el(std::string("<a:tbl ") + kNs + ">" + tc + "</a:tbl>").children[0].element()[0]);
}

std::string repeat(const std::string& item, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += item;
  return out;
}

// Covers the style key, the option flags and the fill of the table properties. A missing
// properties element and an empty one must give the same result: the "grid" style, no options and
// no fill.
TEST(FrameTable, StyleIdOptionsAndFill) {
  struct Case {
    std::string props;
    std::string style_id;
    StyleOptions options;
    bool fill;
  };
  // The values "1", "true" and "on" must switch a flag on; "0" and an absent attribute leave it
  // off. The case that sets four attributes therefore expects three flags.
  const StyleOptions none{false, false, false, false, false, false};
  const Case cases[] = {
      {"", "grid", none, false},
      {"<a:tblPr/>", "grid", none, false},
      {R"(<a:tblPr firstRow="1" bandRow="true" lastCol="on" firstCol="0"/>)", "grid",
       {true, false, false, true, true, false}, false},
      // A built-in style's GUID in lower case names the built-in key.
      {"<a:tblPr><a:tableStyleId> {5c22544a-7ee6-4342-b048-85bdc9fd1c3a}\n</a:tableStyleId></a:tblPr>",
       "medium2-accent1", none, false},
      // The deck's own style matches in any case and is kept upper case.
      {"<a:tblPr><a:tableStyleId>{abcdef00-1111-2222-3333-444455556666}</a:tableStyleId></a:tblPr>",
       "{ABCDEF00-1111-2222-3333-444455556666}", none, false},
      // Unknown to the deck and not built in: as written, trimmed.
      {"<a:tblPr><a:tableStyleId> {0000-x} </a:tableStyleId></a:tblPr>", "{0000-x}", none, false},
      {"<a:tblPr><a:noFill/></a:tblPr>", "grid", none, false},
      {R"(<a:tblPr><a:noFill/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:tblPr>)", "grid", none, true},
  };
  for (const Case& c : cases) {
    Deck deck;
    // The deck's own style ids are set by hand, because the package has no part that lists them.
    // The id is held in upper case, and the case written as {abcdef00-...} must come back in this
    // spelling.
    deck.imp.table_style_ids = {"{ABCDEF00-1111-2222-3333-444455556666}"};
    const Table t = read_table(deck, c.props);
    EXPECT_EQ(t.style_id, c.style_id) << c.props;
    EXPECT_EQ(t.options, c.options) << c.props;
    // A noFill alone leaves the table without a fill, but it must not hide a solidFill that
    // follows it: the last case has both and expects one.
    EXPECT_EQ(t.fill.has_value(), c.fill) << c.props;
  }
}

TEST(FrameTable, GridAndRows) {
  Deck deck;
  // No grid: as many 72 pt columns as the widest row; short rows padded.
  const Table fallback = read_table(deck, "<a:tr h=\"254000\"><a:tc/><a:tc/></a:tr><a:tr><a:tc/><a:tc/><a:tc/></a:tr>");
  // The second row has three cells, the first only two, so three columns result.
  EXPECT_EQ(fallback.grid, (std::vector<double>{72, 72, 72}));
  ASSERT_EQ(fallback.rows.size(), 2u);
  // 254000 / 12700 = 20 points; the second row gives no height and reads as 0.
  EXPECT_EQ(fallback.rows[0].height, 20);
  EXPECT_EQ(fallback.rows[1].height, 0);
  ASSERT_EQ(fallback.rows[0].cells.size(), 3u);
  EXPECT_TRUE(fallback.rows[0].cells[0].text.paragraphs.empty());
  // A filler is not the same as an empty cell from the file. The file's cell without a text body
  // has no paragraphs, while the filler equals a cell made with empty text.
  EXPECT_EQ(fallback.rows[0].cells[2], Cell::with_text(""));

  const Table widths = read_table(
      deck, R"(<a:tblGrid><a:gridCol w="12700"/><a:other w="1"/><a:gridCol/><a:gridCol w="-5"/>)"
            R"(<a:gridCol w="999999999999"/><a:gridCol w="x"/></a:tblGrid><a:tr h="-1"><a:tc/></a:tr><a:x/>)");
  // In order: 12700 EMU is 1 point, a missing width falls back to 72, a negative one becomes 0, a
  // huge one is held at 20000, and an unreadable one falls back to 72. The element that is not a
  // gridCol adds no column, so there are five and not six.
  EXPECT_EQ(widths.grid, (std::vector<double>{1, 72, 0, 20000, 72}));
  ASSERT_EQ(widths.rows.size(), 1u);
  // A negative height is raised to 0, as a negative width is.
  EXPECT_EQ(widths.rows[0].height, 0);
  // The row gives one cell and is filled with four more to match the five columns.
  EXPECT_EQ(widths.rows[0].cells.size(), 5u);

  // Rows without cells make the widest row zero cells wide, so no column is invented.
  EXPECT_TRUE(read_table(deck, "<a:tr/><a:tr/>").grid.empty());
}

// Each input is one past the limit of 1000: columns given by the grid, rows, and columns derived
// from the widest row when there is no grid. The surplus is cut off and the rest of the table is
// still read.
TEST(FrameTable, Ceilings) {
  Deck deck;
  const Table wide = read_table(deck, "<a:tblGrid>" + repeat("<a:gridCol w=\"1\"/>", 1001) + "</a:tblGrid><a:tr/>");
  EXPECT_EQ(wide.grid.size(), 1000u);
  const Table tall = read_table(deck, "<a:tblGrid><a:gridCol/></a:tblGrid>" + repeat("<a:tr><a:tc/></a:tr>", 1001));
  EXPECT_EQ(tall.rows.size(), 1000u);
  const Table long_row = read_table(deck, "<a:tr>" + repeat("<a:tc/>", 1001) + "</a:tr>");
  EXPECT_EQ(long_row.grid.size(), 1000u);
}

// A 1000-column grid over empty rows asks for a million cells: the cells the file gives and the empty ones that fill each row
// out to the grid are paid from the import's budget, and rows past it are
// left out.
TEST(FrameTable, CellsAndTheirFillersAreChargedToTheImport) {
  // Budgets are expressed in whole cell records, so the cases hold whatever the size of the record
  // is.
  constexpr std::uint64_t kCell = sizeof(Cell);
  const std::string grid = "<a:tblGrid>" + repeat(R"(<a:gridCol w="1"/>)", 10) + "</a:tblGrid>";
  struct Case {
    const char* what;
    std::string rows;
    std::uint64_t room;
    std::size_t rows_kept;
  };
  const std::string full_row = "<a:tr>" + repeat("<a:tc><a:txBody><a:p/></a:txBody></a:tc>", 10) + "</a:tr>";
  // With ten columns a row costs ten records. Room for 25 pays for two rows and leaves five
  // records, too few for a third, whether its cells come from the file or are fillers.
  const Case cases[] = {
      {"empty rows, room for two and a half", repeat("<a:tr/>", 5), 25 * kCell, 2},
      // The third row reads five cells and cannot pay for its five fillers.
      {"full rows, room for two and a half", repeat(full_row, 5), 25 * kCell, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    // Each cell's paragraph is charged beside its record: the one its text
    // gives, or the empty one of a filler, four times the record's size.
    const std::uint64_t paragraphs = 25 * sizeof(sheetloom_model::text::Paragraph);
    // Replaces the import's budget with one of known size: 25 records plus 25 paragraphs. A change
    // to what a cell is charged has to be mirrored in this sum, or the row counts below shift.
    deck.imp.budget = ImportBudget({.model_bytes = c.room + paragraphs});
    const Table table = read_table(deck, grid + c.rows);
    ASSERT_EQ(table.rows.size(), c.rows_kept);
    // A row that cannot be paid in full is dropped whole; the rows that stay have all ten cells,
    // so the table remains rectangular.
    for (const auto& row : table.rows) EXPECT_EQ(row.cells.size(), 10u);
    // The refusal must leave the budget marked as spent, and what was taken may not go beyond the
    // limit. The upper bound is checked and not an exact sum, since how much of the third row was
    // paid before the refusal is not what this test fixes.
    EXPECT_TRUE(deck.imp.budget.spent());
    EXPECT_LE(deck.imp.budget.bytes_taken(), c.room + paragraphs);
  }
}

// Spans are kept between 1 and 1000: 0, -3 and "x" all read as 1, and 5000 as 1000. Margins,
// anchor and direction stay empty unless the file gives a usable value, so that "not set" can be
// told from a default.
TEST(FrameTable, CellSpansMergesAndProperties) {
  struct Case {
    std::string tc;
    std::uint32_t grid_span;
    std::uint32_t row_span;
    bool h_merge;
    bool v_merge;
    // Empty when the cell names no margin at all. Once one is named, the others are filled in:
    // marL="12700" alone gives left 1, right 7.2, top and bottom 3.6. An unreadable left margin
    // falls back to 7.2 too, and a negative bottom one is kept, -25400 giving -2.
    std::optional<CellMargins> margins;
    std::optional<TextAnchor> anchor;
    std::optional<TextDir> direction;
  };
  const Case cases[] = {
      {"<a:tc/>", 1, 1, false, false, {}, {}, {}},
      {R"(<a:tc gridSpan="0" rowSpan="5000"/>)", 1, 1000, false, false, {}, {}, {}},
      {R"(<a:tc gridSpan="-3" rowSpan="x" hMerge="1" vMerge="true"/>)", 1, 1, true, true, {}, {}, {}},
      {R"(<a:tc gridSpan="3"><a:tcPr marL="12700"/></a:tc>)", 3, 1, false, false, CellMargins{1, 7.2, 3.6, 3.6}, {}, {}},
      {R"(<a:tc><a:tcPr marL="x" marB="-25400" marT="1270000000"/></a:tc>)", 1, 1, false, false,
       CellMargins{7.2, 7.2, 100000, -2}, {}, {}},
      {R"(<a:tc><a:tcPr anchor="ctr" vert="vert270"/></a:tc>)", 1, 1, false, false, {}, TextAnchor::Center,
       TextDir::from_xml("vert270")},
      {R"(<a:tc><a:tcPr anchor="dist"/></a:tc>)", 1, 1, false, false, {}, TextAnchor::Distributed, {}},
      {R"(<a:tc><a:tcPr anchor="middle" vert="sideways"/></a:tc>)", 1, 1, false, false, {}, {}, {}},
  };
  // One deck serves every case here, as the expected values come from the cell's own attributes
  // and not from what earlier reads left behind.
  Deck deck;
  for (const Case& c : cases) {
    const Cell got = read_cell(deck, c.tc);
    EXPECT_EQ(got.grid_span, c.grid_span) << c.tc;
    EXPECT_EQ(got.row_span, c.row_span) << c.tc;
    EXPECT_EQ(got.h_merge, c.h_merge) << c.tc;
    EXPECT_EQ(got.v_merge, c.v_merge) << c.tc;
    EXPECT_EQ(got.margins, c.margins) << c.tc;
    EXPECT_EQ(got.anchor, c.anchor) << c.tc;
    EXPECT_EQ(got.direction, c.direction) << c.tc;
  }
  // Guards the expectation above. Were "vert270" not understood, both sides of the comparison
  // would be empty and the case would pass without testing anything.
  ASSERT_TRUE(TextDir::from_xml("vert270").has_value());
}

TEST(FrameTable, CellTextBordersAndFill) {
  Deck deck;
  const Cell got = read_cell(
      deck, R"(<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>one</a:t></a:r></a:p><a:p/></a:txBody>)"
            R"(<a:tcPr><a:lnL w="12700"/><a:lnTlToBr w="25400"/><a:lnB/>)"
            R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:tcPr></a:tc>)");
  // The two paragraphs are joined by a line break, so the empty second one shows as the trailing
  // "\n".
  EXPECT_EQ(got.text.text(), "one\n");
  // The bottom border has no width and still counts as set: the element's presence decides. This
  // has to be an assertion that ends the test, because the lines below read through the optional
  // values.
  ASSERT_TRUE(got.border_left && got.border_diagonal_down && got.border_bottom);
  EXPECT_EQ(got.border_left->width, 1);
  EXPECT_EQ(got.border_diagonal_down->width, 2);
  // Sides the file does not name stay unset.
  EXPECT_FALSE(got.border_right || got.border_top || got.border_diagonal_up);
  EXPECT_TRUE(got.fill.has_value());
  EXPECT_FALSE(read_cell(deck, "<a:tc><a:tcPr/></a:tc>").fill.has_value());
}

// A cell's borders and fill live beside its record: each one set is
// charged to the import as the record is, an unset one costs nothing.
TEST(FrameTable, ACellsOwnBordersAndFillAreCharged) {
  // The sizes come from the model's types, so the expected charges follow when a line or a fill
  // grows.
  constexpr std::uint64_t kLine = sizeof(sheetloom_model::style::Line);
  constexpr std::uint64_t kFill = sizeof(sheetloom_model::style::Fill);
  struct Case {
    const char* tc;
    std::uint64_t charged;
  };
  const Case cases[] = {
      {"<a:tc><a:tcPr/></a:tc>", 0},
      {R"(<a:tc><a:tcPr><a:lnL w="12700"/><a:lnBlToTr/></a:tcPr></a:tc>)", 2 * kLine},
      {R"(<a:tc><a:tcPr><a:lnT/><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:tcPr></a:tc>)",
       kLine + kFill},
  };
  for (const Case& c : cases) {
    Deck deck;
    const Cell got = read_cell(deck, c.tc);
    // Two views of the same sum: what the finished cell says it holds outside its record, and what
    // the import was charged. For the second case both are two lines. The plain cell costs 0,
    // which shows that reading a single cell does not charge the record itself.
    EXPECT_EQ(got.out_of_line_bytes(), c.charged) << c.tc;
    EXPECT_EQ(deck.imp.budget.bytes_taken(), c.charged) << c.tc;
  }
}

// Binds c: to a made-up namespace. The chart tests pass all the same, because the reader goes by
// the element's local name.
xml::El graphic_data(const std::string& uri, const std::string& inner) {
  return parse_el(std::string("<a:graphicData ") + kNs + " xmlns:c=\"c\" uri=\"" + uri + "\">" + inner +
                  "</a:graphicData>");
}

// Only a chart element whose relationship leads to an existing chart part inside the package gives
// a chart. Every other case must answer with nothing and not with an empty chart, so that the
// frame can be kept as an object instead.
TEST(FrameChart, ReadsTheNamedPartOrNothing) {
  constexpr const char* kChartUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
  struct Case {
    std::string uri;
    std::string inner;
    bool chart;
  };
  const Case cases[] = {
      {kChartUri, R"(<c:chart r:id="rId1"/>)", true},
      {kChartUri, R"(<q:chart xmlns:q="other" r:id="rId1"/>)", true},
      {kChartUri, R"(<c:chart r:id="rId2"/>)", false},   // external
      {kChartUri, R"(<c:chart r:id="rId3"/>)", false},   // part missing
      {kChartUri, R"(<c:chart r:id="rId99"/>)", false},  // no relationship
      {kChartUri, R"(<c:chart/>)", false},
      {kChartUri, R"(<c:other r:id="rId1"/>)", false},
      {kChartUri, R"(<c:chart r:id="rId4"/>)", false},  // not a chart part
      // A chartex URI reads the part as chartex, which a classic part is not.
      {"http://schemas.microsoft.com/office/drawing/2014/chartex", R"(<c:chart r:id="rId1"/>)", false},
  };
  for (const Case& c : cases) {
    Deck deck;
    const auto got = chart(deck.imp, deck.part, graphic_data(c.uri, c.inner), c.uri);
    ASSERT_EQ(got.has_value(), c.chart) << c.inner;
    // Cases that expect no chart end here; what follows reads through the result.
    if (!got) continue;
    ASSERT_EQ(got->chart->series.size(), 1u);
    EXPECT_EQ(got->chart->series[0].name, "S");
    // The chart's own relationship to its workbook is kept together with the workbook's bytes, one
    // of each.
    ASSERT_EQ(got->chart->kept.relationships.size(), 1u);
    EXPECT_EQ(got->chart->kept.parts.size(), 1u);  // the workbook
  }
}

// A chart part is read again for every frame that names it; what it holds
// (points, categories, the kept workbook) is paid for each time.
TEST(FrameChart, EachReadingIsChargedToTheImport) {
  constexpr const char* kChartUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
  Deck deck;
  const auto first = chart(deck.imp, deck.part, graphic_data(kChartUri, R"(<c:chart r:id="rId1"/>)"), kChartUri);
  ASSERT_TRUE(first);
  // Measured on the first reading and not written down as a number, so the test does not depend on
  // what exactly a chart costs.
  const std::uint64_t one_chart = deck.imp.budget.bytes_taken();
  // More than the bare chart record, which shows that its contents are counted too.
  EXPECT_GT(one_chart, sizeof(sheetloom_model::chart::Chart));

  // Room for two and a half readings. If one cost 1000 bytes, the limit would be 2500: the first
  // two reach 2000, and the third would need 3000 and is refused.
  deck.imp.budget = ImportBudget({.model_bytes = 2 * one_chart + one_chart / 2});
  std::vector<bool> read;
  for (int i = 0; i < 3; ++i)
    read.push_back(chart(deck.imp, deck.part, graphic_data(kChartUri, R"(<c:chart r:id="rId1"/>)"), kChartUri)
                       .has_value());
  EXPECT_EQ(read, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(deck.imp.budget.spent());
}

TEST(FrameChart, OversizedPartIsRefusedWithAWarning) {
  auto entries = deck_entries();
  // The padding makes the part exactly one byte longer than the limit. Spaces after the root
  // element leave the XML well formed, so size is the only reason to refuse it.
  entries.emplace_back("ppt/charts/big.xml", kChartPart + std::string(kMaxChartPartBytes - kChartPart.size() + 1, ' '));
  Deck deck(entries);
  // Must exist before the chart is read, so that it can collect the warning given during the read.
  testing::Warnings warnings;
  const auto got = chart(deck.imp, deck.part, graphic_data("u/chart", R"(<c:chart r:id="rId9"/>)"), "u/chart");
  EXPECT_FALSE(got.has_value());
  // Compares the whole list, so a second warning for the same part would fail as well.
  EXPECT_EQ(warnings.texts(),
            (std::vector<std::string>{"sheetloom_pptx::opc|pptx: XML part ppt/charts/big.xml too large"}));
}

// Without an embedded object the label comes from the last segment of the URI: the diagram and
// chart ones get fixed names, others are used as they are, even when empty.
TEST(FrameObject, Labels) {
  const std::pair<std::string, std::string> by_uri[] = {
      {"http://schemas.openxmlformats.org/drawingml/2006/diagram", "SmartArt"},
      {"http://schemas.openxmlformats.org/drawingml/2006/chart", "Chart"},
      {"http://schemas.microsoft.com/office/drawing/2014/chartex", "Chart"},
      {"http://example.com/ink/thing", "thing"},
      {"plain", "plain"},
      {"trailing/", ""},
      {"", ""},
  };
  for (const auto& [uri, label] : by_uri) {
    const xml::El data = graphic_data(uri, "");
    EXPECT_EQ(object_label(&data, uri), label) << uri;
  }
  EXPECT_EQ(object_label(nullptr, "a/b"), "b");
  // An embedded object's progId comes first, then its name, then the word "Object"; empty
  // attributes count as missing. The URI used here would give "Chart", so the cases also show that
  // the object wins over the URI, even when it is nested in another element.
  const std::pair<std::string, std::string> by_ole[] = {
      {R"(<p:oleObj progId="Excel.Sheet.12" name="Sheet"/>)", "Excel.Sheet.12"},
      {R"(<p:oleObj name="Sheet"/>)", "Sheet"},
      {R"(<p:oleObj progId="" name=""/>)", "Object"},
      {R"(<mc:x xmlns:mc="m"><p:oleObj/></mc:x>)", "Object"},
  };
  for (const auto& [inner, label] : by_ole) {
    const xml::El data = graphic_data("http://x/chart", inner);
    EXPECT_EQ(object_label(&data, "http://x/chart"), label) << inner;
  }
}

// A whole graphic frame around `inner`. The c: prefix is not declared here, so chart markup passed
// in has to bring its own declaration.
std::string frame_xml(const std::string& uri, const std::string& inner, const std::string& outside = "") {
  return std::string("<p:graphicFrame ") + kNs + "><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"F\"/>" +
         "</p:nvGraphicFramePr>" + outside + "<a:graphic><a:graphicData uri=\"" + uri + "\">" + inner +
         "</a:graphicData></a:graphic></p:graphicFrame>";
}

const MediaId* media_named(const Imp& imp, std::optional<MediaId> id, std::string_view name) {
  for (const auto& item : imp.media)
    if (id && item.id == *id && item.name == name) return &*id;
  return nullptr;
}

// A picture in the frame itself is tried by its relationships, passing over ids that lead nowhere:
// in the first case rId99 is skipped and rId4 gives image1.png. An embedded object without one is
// looked up in the legacy drawing by its spid. For _x0000_s1025 the way is slide rId5, the
// drawing's shape, its image relationship rId1, then image2.emf.
TEST(FrameObject, FallbackPictures) {
  struct Case {
    std::string name;
    std::string frame;
    std::string label;
    std::optional<std::string> picture;  // media item name
  };
  const std::string ole = "http://schemas.openxmlformats.org/presentationml/2006/ole";
  const Case cases[] = {
      {"chart frame with a picture", frame_xml("http://x/chart", R"(<c:chart xmlns:c="c" r:id="rId3"/>)" 
                                                                 R"(<a:blip r:embed="rId99"/><a:blip r:embed="rId4"/>)"),
       "Chart", "image1.png"},
      {"unknown content, nothing to show", frame_xml("urn:a/b/c", "<x:y xmlns:x=\"x\"/>"), "c", std::nullopt},
      {"OLE picture only in the legacy drawing",
       frame_xml(ole, R"(<p:oleObj spid="_x0000_s1025" progId="Word.Document.12" r:id="rId6"/>)"), "Word.Document.12",
       "image2.emf"},
      {"OLE whose drawing picture is external", frame_xml(ole, R"(<p:oleObj spid="_x0000_s1026"/>)"), "Object",
       std::nullopt},
      {"OLE whose drawing relationship is missing", frame_xml(ole, R"(<p:oleObj spid="_x0000_s1027"/>)"), "Object",
       std::nullopt},
      {"OLE named by the drawing shape's o:spid",
       frame_xml(ole, R"(<p:oleObj spid="_x0000_s1030" progId="Excel.Sheet.8" r:id="rId6"/>)"), "Excel.Sheet.8",
       "image2.emf"},
      {"OLE unknown to the drawing", frame_xml(ole, R"(<p:oleObj spid="_x0000_s9"/>)"), "Object", std::nullopt},
      {"OLE without spid", frame_xml(ole, R"(<p:oleObj name="N"/>)"), "N", std::nullopt},
      {"no graphic data", std::string("<p:graphicFrame ") + kNs + "><a:blip r:embed=\"rId4\"/></p:graphicFrame>",
       "", "image1.png"},
  };
  for (const Case& c : cases) {
    Deck deck;
    // No data model store is passed: these cases look only at the label and the picture. In the
    // last one the blip stands outside any graphic data, so the label is empty but the picture is
    // still found.
    const auto object = kept_object(deck.imp, deck.part, parse_el(c.frame), nullptr);
    EXPECT_EQ(object.label, c.label) << c.name;
    if (c.picture)
      EXPECT_NE(media_named(deck.imp, object.fallback, *c.picture), nullptr) << c.name;
    else
      EXPECT_FALSE(object.fallback.has_value()) << c.name;
  }
}

TEST(FrameObject, LegacyDrawingIsReadOncePerImport) {
  Deck deck;
  const std::string ole = "http://schemas.openxmlformats.org/presentationml/2006/ole";
  const auto first = kept_object(deck.imp, deck.part, parse_el(frame_xml(ole, R"(<p:oleObj spid="_x0000_s1025"/>)")), nullptr);
  // The first lookup must have left one drawing in the cache; the next line empties that entry
  // through its iterator.
  ASSERT_EQ(deck.imp.legacy_drawings.size(), 1u);
  // Change the cached map: a second lookup must answer from it.
  deck.imp.legacy_drawings.begin()->second.clear();
  // The same frame again. Had the drawing been read a second time, the picture would be found
  // again; finding none proves that the emptied cache was used.
  const auto second = kept_object(deck.imp, deck.part, parse_el(frame_xml(ole, R"(<p:oleObj spid="_x0000_s1025"/>)")), nullptr);
  EXPECT_TRUE(first.fallback.has_value());
  EXPECT_FALSE(second.fallback.has_value());
}

// Stands in for the store that keeps a diagram's data model: it simply registers the part as a
// media item and answers with its id.
std::optional<MediaId> store_as_media(Imp& imp, std::string_view part_name) { return imp.media_for(part_name); }

// A kept object is written back with its references, so one that cannot be kept makes the whole
// list worthless. In each mixed case rId6 alone could be kept, and the list must still come out
// empty.
TEST(FrameObject, PartsAreAllOrNothing) {
  struct Case {
    std::string refs;
    DataModelStore store;
    std::vector<std::string> ids;
  };
  // The first case expects rId4 before rId6 although the markup names them the other way round, so
  // the order is not that of the markup. The data model rId8 is kept only when a store is given;
  // without one it empties the list as any other unusable reference does.
  const Case cases[] = {
      {R"(<p:oleObj r:id="rId6"/><a:blip r:embed="rId4"/>)", nullptr, {"rId4", "rId6"}},
      // The target has relationships of its own: nothing is kept.
      {R"(<p:oleObj r:id="rId6"/><p:oleObj r:id="rId7"/>)", nullptr, {}},
      {R"(<p:oleObj r:id="rId6"/><a:blip r:embed="rId2"/>)", nullptr, {}},   // external
      {R"(<p:oleObj r:id="rId6"/><a:blip r:embed="rId42"/>)", nullptr, {}},  // unknown
      {R"(<p:oleObj r:id="rId6"/><a:blip r:embed="rId3"/>)", nullptr, {}},   // part missing
      {R"(<x:relIds xmlns:x="x" r:dm="rId8"/>)", &store_as_media, {"rId8"}},
      {R"(<x:relIds xmlns:x="x" r:dm="rId8"/>)", nullptr, {}},
  };
  for (const Case& c : cases) {
    Deck deck;
    const auto object = kept_object(deck.imp, deck.part, parse_el(frame_xml("urn:x", c.refs)), c.store);
    std::vector<std::string> ids;
    for (const auto& kept : object.parts) {
      ids.push_back(kept.relationship_id);
      // The type is compared with the slide's own relationship, since an id alone would not say
      // how the part was linked.
      EXPECT_EQ(kept.relationship_type, deck.part.rels.get(kept.relationship_id)->type);
    }
    EXPECT_EQ(ids, c.ids) << c.refs;
    // A refused list registers nothing beyond the fallback picture.
    if (c.ids.empty()) { EXPECT_LE(deck.imp.media.size(), 1u) << c.refs; }
  }
}

TEST(FrameObject, MarkupIsStandalone) {
  Deck deck;
  // The slide's root declares the prefixes; the kept fragment must carry them.
  const auto object = kept_object(
      deck.imp, deck.part,
      parse_el(R"(<p:graphicFrame><a:graphic><a:graphicData uri="urn:x"><a:thing/></a:graphicData></a:graphic></p:graphicFrame>)"),
      nullptr);
  // Parsing the markup again on its own shows that it is still well formed once it is apart from
  // the slide.
  auto reparsed = xml::parse(object.markup);
  ASSERT_TRUE(reparsed.ok()) << object.markup;
  EXPECT_TRUE(reparsed.value().root.is("graphicFrame"));
  // The parsed fragment has no declarations at all, so those found here were added when the markup
  // was kept.
  EXPECT_NE(object.markup.find("xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""), std::string::npos)
      << object.markup;
  EXPECT_NE(object.markup.find("xmlns:p="), std::string::npos) << object.markup;
}

// A SmartArt frame whose data model names its drawing through the slide's
// relationships; the drawing holds one shape at (12700, 25400) EMU.
ctx_zip::Entries smartart_entries(const std::string& drawing_tree) {
  auto entries = deck_entries();
  // Overwrites the slide's relationships in place, which relies on their being the second entry of
  // deck_entries. From here on rId1 is the data model and rId2 the drawing, so the ids of the
  // plain deck no longer apply.
  entries[1].second = rels({rel("rId1", "diagramData", "../diagrams/data1.xml"),
                            rel("rId2", "diagramDrawing", "../diagrams/drawing1.xml")});
  // The stub data model is removed before the full one is added, so the package does not hold two
  // entries of the same name.
  std::erase_if(entries, [](const auto& entry) { return entry.first == "ppt/diagrams/data1.xml"; });
  // Point 0 is the document root and point 1 the one node, "Node", joined to it by the connection.
  // The extension's relId names the drawing, and it is resolved through the slide's relationships,
  // not through any of the data model's own.
  entries.emplace_back("ppt/diagrams/data1.xml",
                       R"(<dgm:dataModel xmlns:dgm="d" xmlns:dsp="s"><dgm:ptLst>)"
                       R"(<dgm:pt modelId="0" type="doc"/><dgm:pt modelId="1"><dgm:t><a:p xmlns:a="a"><a:r><a:t>Node</a:t></a:r></a:p></dgm:t></dgm:pt>)"
                       R"(</dgm:ptLst><dgm:cxnLst><dgm:cxn modelId="9" srcId="0" destId="1"/></dgm:cxnLst>)"
                       R"(<dgm:extLst><a:ext xmlns:a="a"><dsp:dataModelExt relId="rId2"/></a:ext></dgm:extLst></dgm:dataModel>)");
  entries.emplace_back("ppt/diagrams/drawing1.xml", std::string("<dsp:drawing xmlns:dsp=\"s\" ") + kNs + ">" +
                                                        drawing_tree + "</dsp:drawing>");
  return entries;
}

// At (12700, 25400) with sides of 127000 EMU: 1 and 2 points from the corner, 10 points square.
const std::string kDrawingShape =
    R"(<dsp:sp><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr>)"
    R"(<dsp:spPr><a:xfrm><a:off x="12700" y="25400"/><a:ext cx="127000" cy="127000"/></a:xfrm>)"
    R"(<a:prstGeom prst="rect"/></dsp:spPr></dsp:sp>)";

// `xfrm` goes in where a frame's position and size stand; it may be empty for a frame without
// them. The frame names only the data model (r:dm), so the drawing has to be found by way of the
// model.
std::string smartart_frame(const std::string& xfrm) {
  return std::string("<p:graphicFrame ") + kNs + "><p:nvGraphicFramePr><p:cNvPr id=\"7\" name=\"Diagram\"/>" +
         "</p:nvGraphicFramePr>" + xfrm +
         R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/diagram">)"
         R"(<dgm:relIds xmlns:dgm="d" r:dm="rId1"/></a:graphicData></a:graphic>)"
         "</p:graphicFrame>";
}

TEST(Frame, SmartArtDrawingBecomesAGroupOverTheFrame) {
  Deck deck(smartart_entries("<dsp:spTree>" + kDrawingShape + "</dsp:spTree>"));
  IdCtx ids;
  const sheetloom_model::Shape got = frame(
      deck.imp, deck.part, ids,
      parse_el(smartart_frame(R"(<p:xfrm><a:off x="127000" y="127000"/><a:ext cx="254000" cy="381000"/></p:xfrm>)")), 0);
  EXPECT_EQ(got.name, "Diagram");
  const auto* group = got.kind.get_if<sheetloom_model::ShapeKind::Group>();
  ASSERT_NE(group, nullptr);
  // The group's inner coordinates begin at zero and take the frame's size, 254000 x 381000 EMU or
  // 20 x 30 points, so the drawing is placed over the frame without being scaled.
  EXPECT_EQ(group->child_frame.off.x, 0);
  EXPECT_EQ(group->child_frame.off.y, 0);
  EXPECT_EQ(group->child_frame.ext.cx, 20);
  EXPECT_EQ(group->child_frame.ext.cy, 30);
  ASSERT_EQ(group->members.size(), 1u);
  ASSERT_TRUE(group->members[0].transform.has_value());
  // The member keeps the drawing's own coordinates, 1 and 2. The frame's offset of 10 points
  // belongs to the group and must not be added here a second time.
  EXPECT_EQ(group->members[0].transform->off.x, 1);
  EXPECT_EQ(group->members[0].transform->off.y, 2);
  // The drawing's shape has id 0 in the file; in the model it needs an id that differs from its
  // group's.
  EXPECT_NE(group->members[0].id, got.id);
  ASSERT_TRUE(got.diagram.has_value());
  // The document root is not counted as a node, so of the two points one remains.
  ASSERT_EQ(got.diagram->nodes.size(), 1u);
  EXPECT_EQ(got.diagram->nodes[0].text, "Node");
}

// A drawing that exists but holds no shapes must not become an empty group: the frame falls back
// to a kept object, which still carries the diagram.
TEST(Frame, SmartArtWithoutDrawingShapesIsKept) {
  Deck deck(smartart_entries("<dsp:spTree/>"));
  IdCtx ids;
  const sheetloom_model::Shape got = frame(deck.imp, deck.part, ids, parse_el(smartart_frame("")), 0);
  const auto* object = got.kind.get_if<sheetloom_model::ShapeKind::Object>();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->label, "SmartArt");
  // The data model is kept through the SmartArt reader, its drawing reference stripped.
  ASSERT_EQ(object->parts.size(), 1u);
  EXPECT_EQ(object->parts[0].relationship_id, "rId1");
}

TEST(Frame, TablesAndChartsByContent) {
  Deck deck;
  IdCtx ids;
  // The URI says nothing about tables; the frame is read as one because its data holds a table
  // element.
  const auto table_frame = frame(deck.imp, deck.part, ids,
                                 parse_el(frame_xml("urn:t", "<a:tbl><a:tr><a:tc/></a:tr></a:tbl>")), 0);
  const auto* t = table_frame.kind.get_if<sheetloom_model::ShapeKind::Table>();
  ASSERT_NE(t, nullptr);
  // No grid and one cell: a single column of the default 72 points.
  EXPECT_EQ(t->table.grid, (std::vector<double>{72}));
  const auto chart_frame = frame(deck.imp, deck.part, ids,
                                 parse_el(frame_xml("http://x/chart", R"(<c:chart xmlns:c="c" r:id="rId1"/>)")), 0);
  EXPECT_TRUE(chart_frame.kind.is<sheetloom_model::ShapeKind::Chart>());
  // The chart part is missing, so the frame becomes a kept object labelled "Chart" and is not lost
  // from the slide.
  const auto missing = frame(deck.imp, deck.part, ids,
                             parse_el(frame_xml("http://x/chart", R"(<c:chart xmlns:c="c" r:id="rId3"/>)")), 0);
  const auto* object = missing.kind.get_if<sheetloom_model::ShapeKind::Object>();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->label, "Chart");
}

}  // namespace
}  // namespace sheetloom_pptx::read::shapes

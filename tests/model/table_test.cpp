/*
 * Checks the table model: cell text, fitting rows to the column grid, default options, and the
 * parts and borders that table styles are made of. Short builders turn lists of strings into rows
 * and turn cells back into strings, so the tests can compare plain text. The grid is the authority
 * on width: the normalize tests change rows and spans, then check that the rows follow the grid
 * and not the other way round. The last test covers the list of built-in styles that a table's
 * style id refers to.
 */
#include "model/table.h"

#include <gtest/gtest.h>

#include <set>

namespace sheetloom_model::table {
namespace {

std::vector<std::string> paragraph_texts(const Cell& cell) {
  std::vector<std::string> out;
  for (const auto& paragraph : cell.text.paragraphs) out.push_back(paragraph.text());
  return out;
}

// Makes one cell per string. An empty list gives a row with no cells at all, which differs from a
// row holding one empty cell.
Row row_of(std::initializer_list<const char*> texts) {
  Row row;
  for (const char* t : texts) row.cells.push_back(Cell::with_text(t));
  return row;
}

TEST(Cell, with_text_holds_one_paragraph_per_line) {
  EXPECT_EQ(paragraph_texts(Cell::with_text("a\nb")), (std::vector<std::string>{"a", "b"}));
  const Cell empty = Cell::with_text("");
  // Empty text still makes one paragraph, with no runs in it, so code that reads the first
  // paragraph of such a cell finds one.
  ASSERT_EQ(empty.text.paragraphs.size(), 1u);
  EXPECT_TRUE(empty.text.paragraphs[0].runs.empty());
  EXPECT_EQ(empty.grid_span, 1u);
  EXPECT_EQ(empty.row_span, 1u);
  EXPECT_FALSE(empty.h_merge || empty.v_merge || empty.margins || empty.fill || empty.anchor || empty.direction ||
               empty.border_left || empty.border_diagonal_up);
}

TEST(Table, normalize_makes_every_row_as_wide_as_the_grid) {
  Table table;
  table.grid = {100, 100, 100};
  // Against three columns, the first row is too wide at five cells, the second too narrow at one,
  // and the third fits. The third is there to test the spans.
  table.rows = {row_of({"a", "b", "c", "d", "e"}), row_of({"x"}), row_of({"p", "q", "r"})};
  // A span of zero covers no column or row at all. normalize raises it to 1, while the span of 3
  // set below is valid and has to survive.
  table.rows[2].cells[1].grid_span = 0;
  table.rows[2].cells[2].row_span = 0;
  table.rows[2].cells[0].grid_span = 3;
  table.normalize();
  ASSERT_EQ(table.rows.size(), 3u);
  for (const Row& row : table.rows) EXPECT_EQ(row.cells.size(), 3u);
  // Surplus cells are cut from the end: "c" keeps its place at index 2, while "d" and "e" are
  // dropped along with their text.
  EXPECT_EQ(paragraph_texts(table.rows[0].cells[2]), (std::vector<std::string>{"c"}));
  // The cells added to a short row are empty text cells spanning one.
  for (std::size_t i : {1u, 2u}) {
    const Cell& added = table.rows[1].cells[i];
    EXPECT_EQ(added, Cell::with_text(""));
  }
  EXPECT_EQ(table.rows[2].cells[0].grid_span, 3u);  // a real span stays
  EXPECT_EQ(table.rows[2].cells[1].grid_span, 1u);
  EXPECT_EQ(table.rows[2].cells[2].row_span, 1u);
  EXPECT_EQ(table.grid, (std::vector<double>{100, 100, 100}));
}

TEST(Table, normalize_without_columns_empties_every_row_and_keeps_an_empty_table) {
  Table table;
  // With no grid the target width is zero, so the cells go but the rows and their heights stay. In
  // the opposite case, a grid without rows, normalize adds nothing.
  table.rows = {row_of({"a", "b"}), row_of({})};
  table.rows[0].height = 20;
  table.normalize();
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_TRUE(table.rows[0].cells.empty());
  EXPECT_EQ(table.rows[0].height, 20);
  Table no_rows;
  no_rows.grid = {50};
  const Table before = no_rows;
  no_rows.normalize();
  EXPECT_EQ(no_rows, before);
}

TEST(Table, default_is_medium_style_2_accent_1_with_first_row_and_bands) {
  const Table table;
  EXPECT_EQ(table.style_id, "medium2-accent1");
  // StyleOptions is filled by position, here with the first and fifth flags on, so reordering its
  // fields would change the meaning of this line without a compile error.
  EXPECT_EQ(table.options, (StyleOptions{true, false, false, false, true, false}));
  EXPECT_FALSE(table.fill);
  EXPECT_TRUE(table.grid.empty() && table.rows.empty());
}

TEST(TablePart, reads_the_thirteen_element_names_exactly) {
  const std::pair<const char*, TablePartValue> known[] = {
      {"wholeTbl", TablePart::WholeTable},  {"band1H", TablePart::BandRow1},      {"band2H", TablePart::BandRow2},
      {"band1V", TablePart::BandColumn1},   {"band2V", TablePart::BandColumn2},   {"lastCol", TablePart::LastColumn},
      {"firstCol", TablePart::FirstColumn}, {"lastRow", TablePart::LastRow},      {"firstRow", TablePart::FirstRow},
      {"seCell", TablePart::SouthEastCell}, {"swCell", TablePart::SouthWestCell}, {"neCell", TablePart::NorthEastCell},
      {"nwCell", TablePart::NorthWestCell},
  };
  for (const auto& [name, want] : known) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TablePart::from_xml(name), want);
  }
  // An unknown name gives an empty result, not a fallback part, so a caller can skip it instead of
  // styling the wrong cells.
  for (const char* name : {"FirstRow", "tblBg", "", "band3H"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(TablePart::from_xml(name));
  }
}

TEST(TableStyleDef, part_finds_the_first_entry_for_a_part) {
  TableStyleDef def;
  TablePartStyle bold;
  bold.bold = true;
  TablePartStyle italic;
  italic.italic = true;
  def.parts.emplace_back(TablePart::WholeTable, TablePartStyle{});
  def.parts.emplace_back(TablePart::BandRow1, bold);
  // BandRow1 is entered twice on purpose. The lookup returns the first entry as it is, bold
  // without italic, so later duplicates are neither merged in nor preferred. A part with no entry
  // gives a null pointer, which callers must check.
  def.parts.emplace_back(TablePart::BandRow1, italic);
  ASSERT_NE(def.part(TablePart::BandRow1), nullptr);
  EXPECT_EQ(def.part(TablePart::BandRow1)->bold, true);
  EXPECT_FALSE(def.part(TablePart::BandRow1)->italic);
  EXPECT_EQ(def.part(TablePart::LastRow), nullptr);
}

TEST(TablePartStyle, names_its_six_borders_by_side) {
  TablePartStyle style;
  // border returns a reference into the borders array, so assigning through it stores the border.
  // InsideV has to map to index 5, which ties the order of BorderSide to the array layout.
  style.border(BorderSide::InsideV) = TableBorder::Ref{2, ColorRef::scheme(SchemeSlot::Accent1)};
  EXPECT_TRUE(style.borders[5]);
  EXPECT_TRUE(style.borders[5]->is<TableBorder::Ref>());
  EXPECT_FALSE(style.border(BorderSide::Left));
}

TEST(TableStyles, lists_the_37_built_in_styles_in_order) {
  const auto styles = table_styles();
  ASSERT_EQ(styles.size(), 37u);
  using Entry = std::pair<std::string, std::string>;
  EXPECT_EQ(styles[0], (Entry{"none", "No Style, No Grid"}));
  EXPECT_EQ(styles[1], (Entry{"grid", "No Style, Table Grid"}));
  EXPECT_EQ(styles[2], (Entry{"light1-tx1", "Light Style 1"}));
  EXPECT_EQ(styles[3], (Entry{"light1-accent1", "Light Style 1 - Accent 1"}));
  // Within a style family the plain tx1 entry comes first and the accents follow by number, so
  // Medium Style 2 starts at 16 and its Accent 3 sits at 16 + 3 = 19.
  EXPECT_EQ(styles[16], (Entry{"medium2-tx1", "Medium Style 2"}));
  EXPECT_EQ(styles[19], (Entry{"medium2-accent3", "Medium Style 2 - Accent 3"}));
  EXPECT_EQ(styles[36], (Entry{"dark1-accent6", "Dark Style 1 - Accent 6"}));
  // A set drops duplicates, so a size of 37 shows that no two styles share a key.
  std::set<std::string> keys;
  for (const auto& [key, name] : styles) keys.insert(key);
  EXPECT_EQ(keys.size(), 37u);
  EXPECT_TRUE(keys.contains("medium2-accent1"));
  // Ties the default style id to the list, so renaming that key in one place only would fail here.
  EXPECT_TRUE(keys.contains(Table{}.style_id));
}

}  // namespace
}  // namespace sheetloom_model::table

// Tables without pixels: the grid's cell rectangles with spans and merges,
// rows grown to fit their text, the body a cell lays out, and the look of a
// cell from a table style of the presentation or from the built-in looks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/table.h"
#include "table_fixture.h"
#include "text/layout.h"

namespace {

namespace table = sheetloom_render::table;

using namespace table_test;

// A table of empty cells with these column widths and row heights.
Table grid(std::vector<double> widths, std::vector<double> heights) { return empty_table(std::move(widths), std::move(heights)); }

// The part defines nothing but a solid fill, so text colour and borders stay unset and leave room
// for what other parts of the style set.
TablePartStyle filled(Rgba c) {
  TablePartStyle p;
  p.fill = solid(c);
  return p;
}

// Leaves the fill unset, so a test can tell a part that overrides the text colour from one that
// also replaces the fill below it.
TablePartStyle text_coloured(Rgba c) {
  TablePartStyle p;
  p.text_color = model::ColorRef::rgb(c);
  return p;
}

// Columns are 50 wide and rows 20 high. The style id is the one Styled registers, so a table from
// here gets its look from the presentation's style only when the context comes from a Styled deck.
Table styled_grid(std::size_t rows, std::size_t columns) {
  Table t = grid(std::vector<double>(columns, 50), std::vector<double>(rows, 20));
  t.style_id = "{TEST}";
  return t;
}

// The result is nullopt both when the look has no fill and when its fill is not solid, so a test
// that expects nullopt does not tell the two apart. Resolving with an empty context is enough
// because the fills built here are plain RGB colours, which need no theme.
std::optional<Rgba> fill_colour(const table::CellLook& look) {
  if (!look.fill) return std::nullopt;
  const auto* s = look.fill->get_if<model::Fill::Solid>();
  if (!s) return std::nullopt;
  return s->color.resolve({});
}

// ---- Grid ------------------------------------------------------------------

TEST(RenderTable, CellRectanglesFollowSpansAndMerges) {
  // The edit is a plain function pointer, so the lambdas below can't capture anything. An expected
  // entry is row, column and then the rectangle as left, top, right, bottom.
  struct Case {
    const char* name;
    void (*edit)(Table&);
    std::vector<table::CellRect> expected;
  };
  // Columns of 100 and 50 put the vertical edges at 0, 100 and 150; rows of 20 and 30 put the
  // horizontal ones at 0, 20 and 50. The lists are compared in order, row by row and left to right
  // within a row.
  const Case cases[] = {
      {"plain", [](Table&) {},
       {{0, 0, {0, 0, 100, 20}}, {0, 1, {100, 0, 150, 20}}, {1, 0, {0, 20, 100, 50}}, {1, 1, {100, 20, 150, 50}}}},
      {"two columns spanned",
       [](Table& t) {
         // A merge takes two marks: the span on the first cell and the merge flag on the cell it
         // covers. The first then reaches from 0 to 150, and the covered cell gets no rectangle at
         // all rather than an empty one.
         t.rows[0].cells[0].grid_span = 2;
         t.rows[0].cells[1].h_merge = true;
       },
       {{0, 0, {0, 0, 150, 20}}, {1, 0, {0, 20, 100, 50}}, {1, 1, {100, 20, 150, 50}}}},
      {"two rows spanned",
       [](Table& t) {
         // The cell keeps its column, 100 to 150, and takes both rows, 0 to 50. Cell 1,1 drops out
         // of the list.
         t.rows[0].cells[1].row_span = 2;
         t.rows[1].cells[1].v_merge = true;
       },
       {{0, 0, {0, 0, 100, 20}}, {0, 1, {100, 0, 150, 50}}, {1, 0, {0, 20, 100, 50}}}},
      {"spans past the grid are clamped",
       [](Table& t) {
         // The cell is in the last column and the last row, so both spans come down to 1 and the
         // rectangle is the same as in the plain case. The row span is close to the top of the
         // 32-bit range, so the end of the span must be limited before it is used to index rows.
         t.rows[1].cells[1].grid_span = 40;
         t.rows[1].cells[1].row_span = 4'000'000'000u;
       },
       {{0, 0, {0, 0, 100, 20}}, {0, 1, {100, 0, 150, 20}}, {1, 0, {0, 20, 100, 50}}, {1, 1, {100, 20, 150, 50}}}},
      {"a span of 0 counts as 1",
       [](Table& t) {
         // If 0 were taken literally, the cell would be empty or vanish; the expected rectangles
         // are those of the plain table.
         t.rows[0].cells[0].grid_span = 0;
         t.rows[0].cells[0].row_span = 0;
       },
       {{0, 0, {0, 0, 100, 20}}, {0, 1, {100, 0, 150, 20}}, {1, 0, {0, 20, 100, 50}}, {1, 1, {100, 20, 150, 50}}}},
      {"a width that is not finite counts as 0",
       [](Table& t) { t.grid[0] = std::nan(""); },
       {{0, 0, {0, 0, 0, 20}}, {0, 1, {0, 0, 50, 20}}, {1, 0, {0, 20, 0, 50}}, {1, 1, {0, 20, 50, 50}}}},
      {"a row short of cells has only those",
       [](Table& t) { t.rows[1].cells.resize(1); },
       {{0, 0, {0, 0, 100, 20}}, {0, 1, {100, 0, 150, 20}}, {1, 0, {0, 20, 100, 50}}}},
  };
  // The heights are an argument of their own, so the rectangles can follow rows that have grown
  // past their declared heights. Each case starts from a fresh table because the edits change it.
  for (const auto& c : cases) {
    Table t = grid({100, 50}, {20, 30});
    c.edit(t);
    EXPECT_EQ(table::cell_rects(t, std::vector<double>{20, 30}), c.expected) << c.name;
  }
  // Rows without a height have no cells.
  EXPECT_EQ(table::cell_rects(grid({10}, {5, 5}), std::vector<double>{5}).size(), 1u);
}

// A cell of one line of 18 pt text whose top margin makes it need exactly
// `total` points.
Cell needing(const model::resolve::Ctx& ctx, double total) {
  // The cell is measured rather than given a fixed margin because the height of a line depends on
  // the font in use. The text is laid out without insets first, and the top margin then makes up
  // the difference to the total.
  Cell cell = Cell::with_text("Grow");
  cell.text.paragraphs[0].runs[0].props.size = 18;
  cell.margins = model::table::CellMargins{0, 0, 0, 0};
  model::text::TextBody body = cell.text;
  // With the insets at zero the measurement is the height of the text alone; otherwise they would
  // be counted here and again through the cell's margins.
  body.body.inset_left = body.body.inset_top = body.body.inset_right = body.body.inset_bottom = 0;
  const model::Shape shape = table::text_shape(body);
  // The width of 200 is that of the columns in the row growth test, so the text breaks into the
  // same lines in both places.
  const double natural = sheetloom_text::fit_height(ctx, shape, *shape.text, Rect{0, 0, 200, 20}, nullptr);
  // These bounds keep the set-up meaningful: the text has a real height, and the margin added
  // below is more than 5 points. A text of 22 points with a total of 45, for example, gets a top
  // margin of 23.
  EXPECT_GT(natural, 5);
  EXPECT_LT(natural, total - 5);
  cell.margins->top = total - natural;
  return cell;
}

// A row's height is the larger of its declared height and what its cells need, up to a limit. Only
// uncovered cells with horizontal text that stay within one row count towards that need.
TEST(RenderTable, RowsGrowToFitTheirSingleRowHorizontalCells) {
  const fill_test::Resolving r;
  const Cell grows = needing(r.ctx, 45);
  // The growing cell is handed to the edit as an argument because a lambda that captured it would
  // not convert to a function pointer.
  struct Case {
    const char* name;
    void (*edit)(Table&, const Cell&);
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"grown from 20 to 45", [](Table& t, const Cell& c) { t.rows[0].cells[0] = c; }, {45, 20}},
      {"a row-spanning cell grows nothing",
       [](Table& t, const Cell& c) {
         // The cell is assigned before its span is set, since the assignment replaces the whole
         // cell, span included. The text needs 45, but a height shared by two rows is not charged
         // to either of them, so both stay at 20.
         t.rows[0].cells[0] = c;
         t.rows[0].cells[0].row_span = 2;
         t.rows[1].cells[0].v_merge = true;
       },
       {20, 20}},
      {"vertical text grows nothing",
       [](Table& t, const Cell& c) {
         // The same text that grew the row to 45 is ignored once it runs vertically.
         t.rows[0].cells[0] = c;
         t.rows[0].cells[0].direction = model::text::TextDir::Vert;
       },
       {20, 20}},
      {"a covered cell grows nothing",
       [](Table& t, const Cell& c) {
         // The merge flag alone takes the cell out of the measurement; its neighbour's span is
         // left as it was.
         t.rows[0].cells[1] = c;
         t.rows[0].cells[1].h_merge = true;
       },
       {20, 20}},
      {"a taller declared row stays",
       [](Table& t, const Cell& c) {
         // The cell needs 45 and the row declares 60, so the larger value stands and the row does
         // not shrink to its text.
         t.rows[1].cells[1] = c;
         t.rows[1].height = 60;
       },
       {20, 60}},
      {"a height that is not finite counts as 0",
       [](Table& t, const Cell& c) {
         // The declared height becomes 0 and the text's need of 45 then wins, so the NaN does not
         // reach the result.
         t.rows[1].cells[1] = c;
         t.rows[1].height = std::nan("");
       },
       {20, 45}},
      {"growth stops at 20,000",
       [](Table& t, const Cell&) {
         // Six lines at 4000 points come to about 24,000 points, which is over the limit, so the
         // row ends at exactly 20,000.
         Cell huge = Cell::with_text("A\nB\nC\nD\nE\nF");
         for (auto& p : huge.text.paragraphs)
           for (auto& run : p.runs) run.props.size = 4000;
         t.rows[0].cells[0] = huge;
       },
       {20'000, 20}},
  };
  for (const auto& c : cases) {
    Table t = grid({200, 200}, {20, 20});
    // Cells without paragraphs or margins need no height.
    for (auto& row : t.rows)
      for (auto& cell : row.cells) {
        // Margins left unset would fall back to default insets and take up height, so they are set
        // explicitly.
        cell.margins = model::table::CellMargins{};
        cell.text.paragraphs.clear();
      }
    // The edit has to come after the clearing loop, which would otherwise wipe the text and
    // margins it puts in.
    c.edit(t, grows);
    const auto heights = table::row_heights(r.ctx, t, nullptr);
    // A difference in size stops the test here, because the loop below indexes the expected
    // heights by the position in the result.
    ASSERT_EQ(heights.size(), c.expected.size()) << c.name;
    // The tolerance allows for rounding: the margin was found by subtracting the text's height
    // from the total, and the layout adds the two again.
    for (std::size_t i = 0; i < heights.size(); ++i) EXPECT_NEAR(heights[i], c.expected[i], 1e-9) << c.name;
  }
  // Without grid columns the declared heights are kept, whatever the text.
  Table bare;
  // The table is put together by hand because it must have a row and a cell but no grid columns.
  // The cell would need 45 points, yet the row keeps its 20.
  bare.rows.push_back({{grows}, 20});
  EXPECT_EQ(table::row_heights(r.ctx, bare, nullptr), (std::vector<double>{20}));
}

// The row height serves as a probe for the layout width: text that wraps onto more lines gives a
// taller row.
TEST(RenderTable, ASpanningCellIsLaidOutAcrossItsColumns) {
  const fill_test::Resolving r;
  const auto height = [&](std::vector<double> widths, std::uint32_t span) {
    // A declared height of 1 is far below one line of text, so the result comes from the layout
    // and not from the declaration.
    Table t = grid(std::move(widths), {1});
    t.rows[0].cells[0] = Cell::with_text("several words that wrap in a narrow column");
    t.rows[0].cells[0].grid_span = span;
    // The neighbour must be marked as covered when the first cell spans it, or it would be
    // measured as a cell of its own.
    if (span > 1) t.rows[0].cells[1].h_merge = true;
    return table::row_heights(r.ctx, t, nullptr)[0];
  };
  // Two spanned columns of 120 give the text the same 240 points as the single wide column it is
  // compared with.
  const double spanned = height({120, 120}, 2);
  EXPECT_DOUBLE_EQ(spanned, height({240, 120}, 1));
  EXPECT_GT(height({120, 120}, 1), spanned);  // one column wraps onto more lines
}

// ---- Cell body -------------------------------------------------------------

TEST(RenderTable, CellBodyTakesInsetsAnchorDirectionAndTheLooksText) {
  // The body is built from the cell passed in, while the row and column only choose the look. The
  // cell is therefore never stored in the table, and one cell can be tried in a header row and in
  // a body row.
  const fill_test::Resolving r;
  Table t = grid({100, 100}, {20, 20});  // "medium2-accent1": white bold header text
  Cell cell = Cell::with_text("x");
  // The run is copied twice, giving three equal runs: the first stays plain, the second gets its
  // own colour and the third its own weight. Each shows whether the look fills in only what a run
  // leaves unset.
  cell.text.paragraphs[0].runs.push_back(cell.text.paragraphs[0].runs[0]);
  cell.text.paragraphs[0].runs.push_back(cell.text.paragraphs[0].runs[0]);
  cell.text.paragraphs[0].runs[1].props.fill = solid(kRed);
  cell.text.paragraphs[0].runs[2].props.bold = false;

  auto header = table::cell_body(r.ctx, t, 0, 0, cell);
  // With no margins on the cell the insets are the defaults, 7.2 points at the sides and 3.6 at
  // top and bottom.
  EXPECT_EQ(header.body.inset_left, 7.2);
  EXPECT_EQ(header.body.inset_right, 7.2);
  EXPECT_EQ(header.body.inset_top, 3.6);
  EXPECT_EQ(header.body.inset_bottom, 3.6);
  EXPECT_EQ(header.body.anchor, model::text::TextAnchor::Top);
  EXPECT_FALSE(header.body.direction);
  const auto& runs = header.paragraphs[0].runs;
  EXPECT_EQ(runs[0].props.fill, solid(kWhite));
  EXPECT_EQ(runs[0].props.bold, true);
  EXPECT_EQ(runs[1].props.fill, solid(kRed));  // its own colour stays
  EXPECT_EQ(runs[2].props.bold, false);        // its own weight stays

  // The four values are left, right, top and bottom, in that order, and all differ so that a swap
  // of two sides would show.
  cell.margins = model::table::CellMargins{1, 2, 3, 4};
  cell.anchor = model::text::TextAnchor::Bottom;
  cell.direction = model::text::TextDir::Vert270;
  // Row 1 is below the header, so the look brings neither white nor bold, and the first run must
  // come out with both still unset.
  const auto body = table::cell_body(r.ctx, t, 1, 0, cell);
  EXPECT_EQ(body.body.inset_left, 1);
  EXPECT_EQ(body.body.inset_right, 2);
  EXPECT_EQ(body.body.inset_top, 3);
  EXPECT_EQ(body.body.inset_bottom, 4);
  EXPECT_EQ(body.body.anchor, model::text::TextAnchor::Bottom);
  EXPECT_EQ(body.body.direction, model::text::TextDir::Vert270);
  EXPECT_FALSE(body.paragraphs[0].runs[0].props.fill);  // body rows set no text colour
  EXPECT_FALSE(body.paragraphs[0].runs[0].props.bold);
}

// ---- Look from the presentation's style ------------------------------------

TEST(RenderTable, BandedRowsCountFromTheRowAfterTheHeader) {
  // Each part has its own colour, so the colour found names the part that won.
  const Styled s({{TablePart::WholeTable, filled(kGrey)},
                  {TablePart::BandRow1, filled(kRed)},
                  {TablePart::BandRow2, filled(kGreen)},
                  {TablePart::FirstRow, filled(kBlue)},
                  {TablePart::LastRow, filled(kBlack)}});
  struct Case {
    const char* name;
    model::table::StyleOptions options;
    std::vector<Rgba> rows;
  };
  // The options are, in order, first row, first column, last row, last column, banded rows and
  // banded columns. With a header, row 1 is the first band and so red; without one, row 0 is. With
  // a last row, row 5 would be red by the count of bands but takes the last row's black. Without
  // bands the whole table's grey shows.
  const Case cases[] = {
      {"header and bands", {true, false, false, false, true, false}, {kBlue, kRed, kGreen, kRed, kGreen, kRed}},
      {"no header", {false, false, false, false, true, false}, {kRed, kGreen, kRed, kGreen, kRed, kGreen}},
      {"header, last row and bands", {true, false, true, false, true, false}, {kBlue, kRed, kGreen, kRed, kGreen, kBlack}},
      {"no bands", {true, false, false, false, false, false}, {kBlue, kGrey, kGrey, kGrey, kGrey, kGrey}},
  };
  for (const auto& c : cases) {
    Table t = styled_grid(6, 2);
    t.options = c.options;
    for (std::size_t row = 0; row < 6; ++row)
      EXPECT_EQ(fill_colour(table::look(s.ctx, t, row, 1)), c.rows[row]) << c.name << " row " << row;
  }
}

// Columns are banded like rows, starting after the first column when that is switched on. Here
// column 1 is red, 2 green and 3 red, while column 4 would be green but for the last column's
// black.
TEST(RenderTable, BandedColumnsAndSpansUseTheCellsExtent) {
  const Styled s({{TablePart::BandColumn1, filled(kRed)},
                  {TablePart::BandColumn2, filled(kGreen)},
                  {TablePart::FirstColumn, filled(kBlue)},
                  {TablePart::LastColumn, filled(kBlack)}});
  Table t = styled_grid(2, 5);
  t.options = {false, true, false, true, false, true};
  const std::vector<std::optional<Rgba>> expected = {kBlue, kRed, kGreen, kRed, kBlack};
  for (std::size_t c = 0; c < 5; ++c) EXPECT_EQ(fill_colour(table::look(s.ctx, t, 0, c)), expected[c]) << c;
  // A cell spanning into the last column is a last-column cell.
  t.rows[1].cells[2].grid_span = 3;
  // The cell starts at column 2 and covers 2, 3 and 4. Its far edge is what counts, so it takes
  // the last column's black and not the green of band 2.
  EXPECT_EQ(fill_colour(table::look(s.ctx, t, 1, 2)), kBlack);
  // A one-column table has no last column.
  Table one = styled_grid(2, 1);
  // Only the last column is switched on, and the style has no whole-table part, so the single
  // column ends up without a fill.
  one.options = {false, false, false, true, false, false};
  EXPECT_EQ(fill_colour(table::look(s.ctx, one, 0, 0)), std::nullopt);
}

// Parts are merged property by property: a later part replaces what it sets and leaves the rest
// alone.
TEST(RenderTable, CornerPartsApplyLastAndOnlyOverrideWhatTheyDefine) {
  TablePartStyle first_row = filled(kRed);
  first_row.text_color = model::ColorRef::rgb(kRed);
  const Rgba nw = Rgba::opaque(1, 1, 1), ne = Rgba::opaque(2, 2, 2), sw = Rgba::opaque(3, 3, 3),
             se = Rgba::opaque(4, 4, 4);
  // The parts are listed with the corners first and the whole table last, so the outcome can't
  // come from the order of the list but only from the rank of the parts.
  const Styled s({{TablePart::NorthWestCell, text_coloured(nw)},
                  {TablePart::NorthEastCell, text_coloured(ne)},
                  {TablePart::SouthWestCell, text_coloured(sw)},
                  {TablePart::SouthEastCell, text_coloured(se)},
                  {TablePart::FirstRow, first_row},
                  {TablePart::LastRow, text_coloured(kGreen)},
                  {TablePart::FirstColumn, filled(kBlue)},
                  {TablePart::LastColumn, text_coloured(kBlue)},
                  {TablePart::WholeTable, text_coloured(kGrey)}});
  Table t = styled_grid(2, 2);
  t.options = {true, true, true, true, true, true};
  struct Case {
    std::size_t row, column;
    Rgba text;
    std::optional<Rgba> fill;
  };
  // At 0,0 the first row's red beats the first column's blue, while the text is the corner's. At
  // 1,0 the last row sets only text, so the column's blue stays. At 1,1 no part that applies has a
  // fill, so there is none.
  const Case cases[] = {{0, 0, nw, kRed}, {0, 1, ne, kRed}, {1, 0, sw, kBlue}, {1, 1, se, std::nullopt}};
  for (const auto& c : cases) {
    const auto look = table::look(s.ctx, t, c.row, c.column);
    EXPECT_EQ(look.text_color, c.text) << c.row << "," << c.column;
    EXPECT_EQ(fill_colour(look), c.fill) << c.row << "," << c.column;
  }
}

// A part's outer borders apply where a cell touches the edge of the area that part covers; its
// inside borders apply between cells within it. Each border has its own colour and width to show
// which one was chosen.
TEST(RenderTable, EdgesTakeOuterBordersOnThePartsBoundaryAndInsideOnesWithin) {
  const Rgba left = Rgba::opaque(1, 0, 0), right = Rgba::opaque(2, 0, 0), top = Rgba::opaque(3, 0, 0),
             bottom = Rgba::opaque(4, 0, 0), inside_h = Rgba::opaque(5, 0, 0), inside_v = Rgba::opaque(6, 0, 0),
             header = Rgba::opaque(7, 0, 0);
  TablePartStyle whole;
  whole.border(BorderSide::Left) = model::table::TableBorder::Line{line(left, 1)};
  whole.border(BorderSide::Right) = model::table::TableBorder::Line{line(right, 2)};
  whole.border(BorderSide::Top) = model::table::TableBorder::Line{line(top, 3)};
  whole.border(BorderSide::Bottom) = model::table::TableBorder::Line{line(bottom, 4)};
  whole.border(BorderSide::InsideH) = model::table::TableBorder::Line{line(inside_h, 5)};
  whole.border(BorderSide::InsideV) = model::table::TableBorder::Line{line(inside_v, 6)};
  TablePartStyle first_row;  // only its bottom: the header's lower edge
  first_row.border(BorderSide::Bottom) = model::table::TableBorder::Line{line(header, 7)};
  const Styled s({{TablePart::WholeTable, whole}, {TablePart::FirstRow, first_row}});
  Table t = styled_grid(3, 3);
  // The last row is one cell across all three columns, so both its left and right edges lie on the
  // table's boundary.
  t.rows[2].cells[0].grid_span = 3;
  t.rows[2].cells[1].h_merge = t.rows[2].cells[2].h_merge = true;
  struct Case {
    std::size_t row, column;
    Rgba l, r, t, b;
  };
  // Row 0 ends in the header's line because the first row's bottom border replaces the whole
  // table's inside one. Cell 1,1 shares that edge but still reports the inside line as its top,
  // since the first row's part does not apply to it.
  const Case cases[] = {
      {0, 0, left, inside_v, top, header},
      {0, 1, inside_v, inside_v, top, header},
      {1, 1, inside_v, inside_v, inside_h, inside_h},
      {1, 2, inside_v, right, inside_h, inside_h},
      {2, 0, left, right, inside_h, bottom},  // spans the whole last row
  };
  for (const auto& c : cases) {
    const auto look = table::look(s.ctx, t, c.row, c.column);
    // The sides are optional and are read below, so a missing one must end the test first.
    ASSERT_TRUE(look.left && look.right && look.top && look.bottom) << c.row << "," << c.column;
    EXPECT_EQ(look.left->color, c.l) << c.row << "," << c.column;
    EXPECT_EQ(look.right->color, c.r) << c.row << "," << c.column;
    EXPECT_EQ(look.top->color, c.t) << c.row << "," << c.column;
    EXPECT_EQ(look.bottom->color, c.b) << c.row << "," << c.column;
  }
  EXPECT_EQ(table::look(s.ctx, t, 0, 0).bottom->width, 7);
  EXPECT_EQ(table::look(s.ctx, t, 1, 0).left->width, 1);
  // Styles of the presentation set their borders side by side; the single border for all edges
  // belongs to the built-in looks.
  EXPECT_FALSE(table::look(s.ctx, t, 1, 0).all_edges);
}

TEST(RenderTable, BordersFromLinesAndThemeReferences) {
  const Rgba accent = Rgba::opaque(10, 20, 30);
  // Green is at position 0 and red at 1. A border has a single colour, and the gradient case
  // expects the first stop's.
  model::style::Gradient ramp;
  ramp.stops = {{model::ColorRef::rgb(kGreen), 0}, {model::ColorRef::rgb(kRed), 1}};
  model::Line gradient;
  gradient.fill = ramp;
  model::Line unfilled;
  unfilled.fill = model::Fill::NoFill{};
  using Ref = model::table::ThemeStyleRef;
  struct Case {
    const char* name;
    model::table::TableBorder border;
    table::Border expected;
  };
  // A width left out becomes 0.75. A line without paint keeps that width and has an empty colour,
  // whereas reference 0 also has width 0. References count from 1, so 2 is the second line of the
  // theme, drawn in the reference's colour; 9 is past the end and falls back to that colour at
  // 0.75.
  const Case cases[] = {
      {"line", model::table::TableBorder::Line{line(kBlue, 2.5)}, {kBlue, 2.5}},
      {"line without width", model::table::TableBorder::Line{line(kBlue, std::nullopt)}, {kBlue, 0.75}},
      {"gradient line", model::table::TableBorder::Line{gradient}, {kGreen, 0.75}},
      {"line without paint", model::table::TableBorder::Line{unfilled}, {Rgba{}, 0.75}},
      {"reference 0", Ref{0, model::ColorRef::rgb(accent)}, {Rgba{}, 0}},
      {"reference 2: the theme's second line", Ref{2, model::ColorRef::rgb(accent)}, {accent, 1.0}},
      {"reference past the theme's lines", Ref{9, model::ColorRef::rgb(accent)}, {accent, 0.75}},
  };
  for (const auto& c : cases) {
    TablePartStyle whole;
    whole.border(BorderSide::Left) = c.border;
    const Styled s({{TablePart::WholeTable, whole}});
    EXPECT_EQ(table::look(s.ctx, styled_grid(1, 1), 0, 0).left, c.expected) << c.name;
  }
}

TEST(RenderTable, FillReferencesPointIntoTheThemesFills) {
  const Rgba accent = Rgba::opaque(10, 20, 30);
  using Ref = model::table::ThemeStyleRef;
  // An unstyled deck supplies the theme fill to compare with; Styled starts from the same deck, so
  // both have the same theme.
  const fill_test::Resolving plain;
  struct Case {
    const char* name;
    Ref ref;
    std::optional<model::Fill> fill;
    std::optional<Rgba> placeholder;
  };
  // References count from 1, so 2 means fills[1]. The theme's fill comes back unchanged, with the
  // reference's colour beside it as the placeholder for whoever paints it. Index 0 removes the
  // fill altogether, the whole table's red included, while a reference without a colour is
  // ignored.
  const Case cases[] = {
      {"index 0 clears the fill", Ref{0, model::ColorRef::rgb(accent)}, std::nullopt, std::nullopt},
      {"index 2: the theme's second fill", Ref{2, model::ColorRef::rgb(accent)},
       plain.ctx.master->theme.format.fills[1], accent},
      {"past the theme's fills: solid", Ref{99, model::ColorRef::rgb(accent)}, solid(accent), std::nullopt},
      {"no colour: the part's own fill", Ref{2, std::nullopt}, solid(kBlue), std::nullopt},
  };
  for (const auto& c : cases) {
    // The part has a fill of its own beneath the reference, and the whole table a different one,
    // so the result shows which of the three sources was used.
    TablePartStyle first_row = filled(kBlue);
    first_row.fill_ref = c.ref;
    const Styled s({{TablePart::WholeTable, filled(kRed)}, {TablePart::FirstRow, first_row}});
    // Cell 0,0 is in the first row, which the default options of a new table switch on.
    const auto look = table::look(s.ctx, styled_grid(2, 1), 0, 0);
    EXPECT_EQ(look.fill, c.fill) << c.name;
    EXPECT_EQ(look.placeholder, c.placeholder) << c.name;
  }
}

TEST(RenderTable, StyleIdsMatchIgnoringCaseAndTheBackgroundComesFromTheStyle) {
  // The style is edited after the context was made, so the lookup has to see the deck's current
  // styles.
  Styled s({{TablePart::WholeTable, filled(kRed)}});
  s.deck.table_styles[0].id = "{ab-CD}";
  s.deck.table_styles[0].background = filled(kGreen);
  Table t = styled_grid(1, 1);
  t.style_id = "{AB-cd}";
  EXPECT_EQ(fill_colour(table::look(s.ctx, t, 0, 0)), kRed);
  EXPECT_EQ(table::style_background(s.ctx, t), (table::StyledFill{solid(kGreen), std::nullopt}));
  t.style_id = "{AB-ce}";  // built in: a medium2 look, no background of its own
  // The built-in look puts its colour in the background field, so an empty fill here shows that
  // the red style was not matched.
  EXPECT_FALSE(table::look(s.ctx, t, 0, 0).fill);
  EXPECT_FALSE(table::style_background(s.ctx, t));
  EXPECT_EQ(table::look(s.ctx, t, 0, 5), table::CellLook{});  // outside the table
}

// ---- Built-in looks ---------------------------------------------------------

TEST(RenderTable, BuiltInLooksFollowFamilyAndAccent) {
  const fill_test::Resolving r;
  const auto slot = [&](model::SchemeSlot s) { return r.ctx.color(model::ColorRef::scheme(s)); };
  const auto tint = tinted;
  const auto shade = shaded;
  using S = model::SchemeSlot;
  const Rgba a1 = slot(S::Accent1), a2 = slot(S::Accent2), a3 = slot(S::Accent3), a4 = slot(S::Accent4),
             a5 = slot(S::Accent5), a6 = slot(S::Accent6), tx1 = slot(S::Tx1);
  // If these two accents were equal, a look that wrongly fell back to accent 1 would still pass
  // the accent 3 cases.
  ASSERT_NE(a1, a3);
  using B = std::optional<table::Border>;
  using C = std::optional<Rgba>;
  // An empty background, text or edges entry means the look sets none, which leaves that cell
  // without a fill, text colour or border of its own.
  struct Case {
    const char* id;
    std::size_t row, column;
    C background, text;
    bool bold;
    B edges;
  };
  // A 4 × 3 table with a header row and banded rows: row 1 is band 1, row 2
  // band 2, row 3 band 1 again.
  const Case cases[] = {
      {"none", 0, 0, {}, {}, false, {}},
      {"grid", 0, 0, {}, {}, false, table::Border{tx1, 0.75}},
      {"dark1-accent2", 0, 0, kBlack, kWhite, true, table::Border{kWhite, 1}},
      {"dark1-accent2", 1, 1, shade(a2, 60000), kWhite, false, table::Border{kWhite, 1}},
      {"dark1-accent2", 2, 1, shade(a2, 75000), kWhite, false, table::Border{kWhite, 1}},
      {"light1-accent4", 0, 1, {}, {}, true, table::Border{a4, 1}},
      {"light1-accent4", 1, 1, tint(a4, 20000), {}, false, {}},
      {"light1-accent4", 2, 1, {}, {}, false, {}},
      {"light2-accent5", 0, 1, a5, kWhite, true, table::Border{a5, 1}},
      {"light2-accent5", 1, 1, {}, {}, false, table::Border{a5, 1}},
      {"medium4-accent6", 0, 1, tint(a6, 40000), {}, true, table::Border{a6, 0.75}},
      {"medium4-accent6", 1, 1, tint(a6, 40000), {}, false, table::Border{a6, 0.75}},
      {"medium4-accent6", 2, 1, tint(a6, 20000), {}, false, table::Border{a6, 0.75}},
      {"medium2-accent3", 0, 2, a3, kWhite, true, table::Border{kWhite, 1}},
      {"medium2-accent3", 1, 2, tint(a3, 40000), {}, false, table::Border{kWhite, 1}},
      {"medium2-accent3", 2, 2, tint(a3, 20000), {}, false, table::Border{kWhite, 1}},
      {"medium2-accent3", 3, 2, tint(a3, 40000), {}, false, table::Border{kWhite, 1}},
      {"medium2-tx1", 0, 0, tx1, kWhite, true, table::Border{kWhite, 1}},
      {"medium2-accent7", 0, 0, a1, kWhite, true, table::Border{kWhite, 1}},
      {"medium2", 0, 0, a1, kWhite, true, table::Border{kWhite, 1}},
      {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", 0, 0, a1, kWhite, true, table::Border{kWhite, 1}},
  };
  // The last four ids all give accent 1 or the text colour: medium2-tx1 uses tx1, while an accent
  // number past 6, a missing accent and the braced id all come out as medium2 with accent 1.
  for (const auto& c : cases) {
    // The options are left at their defaults, which give the header row and banded rows the cases
    // count on.
    Table t = grid({50, 50, 50}, {20, 20, 20, 20});
    t.style_id = c.id;
    const auto look = table::look(r.ctx, t, c.row, c.column);
    const std::string where = std::string(c.id) + " " + std::to_string(c.row) + "," + std::to_string(c.column);
    // A built-in look reports a resolved colour as its background, not a fill, and one border for
    // all edges instead of four sides.
    EXPECT_FALSE(look.fill) << where;
    EXPECT_EQ(look.background, c.background) << where;
    EXPECT_EQ(look.text_color, c.text) << where;
    EXPECT_EQ(look.bold, c.bold) << where;
    EXPECT_EQ(look.all_edges, c.edges) << where;
    EXPECT_FALSE(look.left || look.right || look.top || look.bottom) << where;
  }
}

TEST(RenderTable, BuiltInLooksReadTheCellsOwnRowAndColumn) {
  const fill_test::Resolving r;
  const Rgba a1 = r.ctx.color(model::ColorRef::scheme(model::SchemeSlot::Accent1));
  Table t = grid({50, 50, 50}, {20, 20, 20});
  // Columns banded from column 0 whatever firstCol says; the last column
  // and the last row are edges.
  t.options = {false, true, true, true, false, true};
  // The lambda holds the table by reference, so it sees the options and spans changed further
  // down.
  const auto bold = [&](std::size_t row, std::size_t column) { return table::look(r.ctx, t, row, column).bold; };
  EXPECT_TRUE(bold(0, 0));   // first column
  EXPECT_FALSE(bold(0, 1));  // a body cell
  EXPECT_TRUE(bold(0, 2));   // last column
  EXPECT_TRUE(bold(2, 1));   // last row
  // The last column gets the full accent, as a header does, not the tint of a band.
  EXPECT_EQ(table::look(r.ctx, t, 0, 2).background, a1);
  const auto tint = [&](int v) { return tinted(a1, v); };
  // Column 1 takes the lighter tint although the first column is switched on. A style of the
  // presentation would begin its bands after that column and make this one band 1.
  EXPECT_EQ(table::look(r.ctx, t, 1, 1).background, tint(20000));  // column 1: odd
  // With the last column switched off, column 2 shows its band; otherwise the full accent would
  // cover it.
  t.options.last_column = false;
  EXPECT_EQ(table::look(r.ctx, t, 1, 2).background, tint(40000));  // column 2: even
  // Spans do not count: a cell spanning into the last column is no edge.
  t.options = {false, false, false, true, false, false};
  // The cell covers columns 1 and 2, yet it stays plain because only its starting column is looked
  // at. The presentation's styles go by the cell's far edge instead.
  t.rows[1].cells[1].grid_span = 2;
  EXPECT_FALSE(bold(1, 1));
}

}  // namespace

// Tables drawn into pixels: backgrounds and cell fills, the built-in looks,
// borders (own, from the style, shared edges and diagonals), merged cells,
// text, cells off the canvas; and the shared corpus's table decks drawn
// whole.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pptx/read/import.h"
#include "render/render.h"
#include "render/table.h"
#include "table_fixture.h"
#include "support/peers.h"

namespace {

namespace render = sheetloom_render;
namespace table = sheetloom_render::table;
using sheetloom_geom::Affine;

using namespace table_test;

constexpr std::array<std::uint8_t, 4> kClear{0, 0, 0, 0};

std::array<std::uint8_t, 4> px(Rgba c) { return {c.r, c.g, c.b, c.a}; }

// A table of cells without text or margins: rows keep their heights.
Table bare(std::vector<double> widths, std::vector<double> heights, std::string style) {
  Table t = empty_table(std::move(widths), std::move(heights), std::move(style));
  for (auto& row : t.rows)
    for (auto& cell : row.cells) {
      cell.text.paragraphs.clear();
      cell.margins = model::table::CellMargins{};
    }
  return t;
}

struct Drawn {
  fill_test::Canvas canvas;
  std::optional<Rect> box;
};

Drawn draw(const fill_test::Resolving& r, const Table& t, const Affine& m, int w, int h, bool editing = false) {
  const render::RenderOptions options;
  const render::SlideFields fields(1, "", options);
  std::optional<Rect> box;
  auto canvas = fill_test::draw(
      w, h, [&](sheetloom_raster::Context& c) { box = table::draw(c, r.deck, r.ctx, t, m, fields, editing, 1, 1); });
  return {std::move(canvas), box};
}

// The sum of alpha along canvas row y from x0 to x1, in whole pixels.
double coverage(const fill_test::Canvas& c, int y, int x0, int x1) {
  double sum = 0;
  for (int x = x0; x < x1; ++x) sum += c.at(x, y)[3] / 255.0;
  return sum;
}

int count(const fill_test::Canvas& c, const std::array<std::uint8_t, 4>& colour) {
  int n = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) n += c.at(x, y) == colour;
  return n;
}

// ---- Fills and looks ---------------------------------------------------------

TEST(RenderTableDraw, Medium2Accent3FillsHeaderAndBandsWithWhiteGridLines) {
  const fill_test::Resolving r;
  const Rgba a3 = r.ctx.color(model::ColorRef::scheme(model::SchemeSlot::Accent3));
  const Table t = bare({60, 60}, {20, 20, 20}, "medium2-accent3");
  // Two pixels a point, 10 pixels in: rows at 10, 50, 90 and columns at 10, 130.
  const auto d = draw(r, t, Affine{2, 0, 0, 2, 10, 10}, 260, 140);
  ASSERT_EQ(d.box, (Rect{0, 0, 120, 60}));
  EXPECT_EQ(d.canvas.at(60, 30), px(a3));                  // header
  EXPECT_EQ(d.canvas.at(60, 70), px(tinted(a3, 40000)));   // band 1
  EXPECT_EQ(d.canvas.at(200, 110), px(tinted(a3, 20000)));  // band 2
  EXPECT_EQ(d.canvas.at(129, 70), px(kWhite));              // the 1 pt line between the columns
  EXPECT_EQ(d.canvas.at(130, 70), px(kWhite));
  EXPECT_EQ(d.canvas.at(60, 89), px(kWhite));  // between bands
  EXPECT_EQ(d.canvas.at(5, 5), kClear);        // outside the table
  EXPECT_EQ(d.canvas.at(255, 135), kClear);
}

TEST(RenderTableDraw, StyleNoneDrawsOnlyTheCellsOwnPaint) {
  const fill_test::Resolving r;
  Table t = bare({50, 50}, {25, 25}, "none");
  t.rows[1].cells[1].fill = solid(kRed);
  const auto d = draw(r, t, {}, 120, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool inside = x >= 50 && x < 100 && y >= 25 && y < 50;
      ASSERT_EQ(d.canvas.at(x, y), inside ? px(kRed) : kClear) << x << "," << y;
    }
  EXPECT_EQ(d.box, (Rect{0, 0, 100, 50}));
}

TEST(RenderTableDraw, CellFillsBeatTheStyleAndAnExplicitNoFillShowsTheTableBackground) {
  const fill_test::Resolving r;
  const Rgba a1 = r.ctx.color(model::ColorRef::scheme(model::SchemeSlot::Accent1));
  Table t = bare({50, 50}, {20, 20}, "medium2-accent1");
  t.fill = solid(kGreen);
  t.rows[0].cells[0].fill = solid(kBlue);
  t.rows[1].cells[0].fill = model::Fill::NoFill{};
  const auto d = draw(r, t, {}, 100, 40);
  EXPECT_EQ(d.canvas.at(25, 10), px(kBlue));                // its own fill
  EXPECT_EQ(d.canvas.at(75, 10), px(a1));                   // the header's
  EXPECT_EQ(d.canvas.at(25, 30), px(kGreen));               // no fill: the table background
  EXPECT_EQ(d.canvas.at(75, 30), px(tinted(a1, 40000)));  // the band's
}

TEST(RenderTableDraw, TheStylesBackgroundAndPartFillsOfThePresentation) {
  struct Case {
    const char* name;
    bool table_fill;
    std::optional<model::table::ThemeStyleRef> part_ref;
    Rgba expected;
  };
  const Case cases[] = {
      {"the style's background", false, std::nullopt, kBlue},
      {"the table's own background over it", true, std::nullopt, kGreen},
      // The theme's first fill is solid phClr: the reference's colour.
      {"a part's fill reference", true, model::table::ThemeStyleRef{1, model::ColorRef::rgb(kRed)}, kRed},
  };
  for (const auto& c : cases) {
    TablePartStyle background;
    background.fill = solid(kBlue);
    TablePartStyle whole;
    whole.fill_ref = c.part_ref;
    const Styled r({{TablePart::WholeTable, whole}}, background);
    Table t = bare({30}, {30}, "{TEST}");
    if (c.table_fill) t.fill = solid(kGreen);
    const auto d = draw(r, t, {}, 40, 40);
    EXPECT_EQ(d.canvas.at(15, 15), px(c.expected)) << c.name;
    EXPECT_EQ(d.canvas.at(35, 35), kClear) << c.name;
  }
}

// ---- Borders -------------------------------------------------------------------

TEST(RenderTableDraw, EdgeWidths) {
  struct Case {
    const char* name;
    std::optional<model::table::TableBorder> style;
    std::optional<model::Line> own;
    double pixels;  // drawn 8 pixels a point
  };
  using L = model::table::TableBorder::Line;
  const Case cases[] = {
      {"style width 0 is not drawn", L{line(kBlue, 0)}, {}, 0},
      {"style 0.1 is drawn 0.25 wide", L{line(kBlue, 0.1)}, {}, 2},
      {"style 1", L{line(kBlue, 1)}, {}, 8},
      {"style reference 0 is invisible", model::table::ThemeStyleRef{0, model::ColorRef::rgb(kBlue)}, {}, 0},
      {"own 0.1 is drawn 0.25 wide", {}, line(kRed, 0.1), 2},
      {"own without width: 1", {}, line(kRed, std::nullopt), 8},
      {"own without paint hides the style's", L{line(kBlue, 1)}, unpainted(), 0},
  };
  for (const auto& c : cases) {
    TablePartStyle whole;
    whole.border(BorderSide::Left) = c.style;
    const Styled r({{TablePart::WholeTable, whole}});
    Table t = bare({20}, {10}, "{TEST}");
    t.rows[0].cells[0].border_left = c.own;
    // The left edge runs down x = 40 from y = 20 to 100.
    const auto d = draw(r, t, Affine{8, 0, 0, 8, 40, 20}, 240, 120);
    EXPECT_NEAR(coverage(d.canvas, 60, 20, 60), c.pixels, 0.15) << c.name;
  }
}

TEST(RenderTableDraw, AStylesBorderReachesEveryEdgeAndTheCellsOwnHidesIt) {
  const fill_test::Resolving r;
  Table t = bare({20, 20}, {20, 20}, "grid");  // tx1 lines, 0.75 pt
  t.rows[0].cells[0].border_left = unpainted();
  // Four pixels a point, edges on pixel boundaries: x = 9 to 12, 89 to 92.
  const auto d = draw(r, t, Affine{4, 0, 0, 4, 10.5, 10.5}, 180, 180);
  EXPECT_NEAR(coverage(d.canvas, 50, 0, 30), 0, 0.01);    // row 0's left edge: hidden
  EXPECT_NEAR(coverage(d.canvas, 130, 0, 30), 3, 0.05);   // row 1's: 0.75 pt
  EXPECT_NEAR(coverage(d.canvas, 50, 75, 105), 3, 0.05);  // the middle edge, drawn by both cells
}

TEST(RenderTableDraw, OnASharedEdgeTheLaterCellIsOnTop) {
  struct Case {
    const char* name;
    bool vertical;  // cells side by side, else one above the other
    Rgba first, second;
  };
  const Case cases[] = {
      {"side by side", true, kRed, kBlue},
      {"side by side, swapped", true, kBlue, kRed},
      {"one above the other", false, kRed, kBlue},
  };
  for (const auto& c : cases) {
    const fill_test::Resolving r;
    Table t = c.vertical ? bare({20, 20}, {20}, "none") : bare({20}, {20, 20}, "none");
    Cell& first = t.rows[0].cells[0];
    Cell& second = c.vertical ? t.rows[0].cells[1] : t.rows[1].cells[0];
    (c.vertical ? first.border_right : first.border_bottom) = line(c.first, 2);
    (c.vertical ? second.border_left : second.border_top) = line(c.second, 2);
    const auto d = draw(r, t, Affine{2, 0, 0, 2, 0, 0}, 100, 100);
    EXPECT_EQ(c.vertical ? d.canvas.at(40, 20) : d.canvas.at(20, 40), px(c.second)) << c.name;
  }
}

TEST(RenderTableDraw, Diagonals) {
  struct Case {
    const char* name;
    std::optional<model::Line> down, up;
    bool top_left, top_right;  // ink near those corners
  };
  const Case cases[] = {
      {"top left to bottom right", line(kRed, 2), {}, true, false},
      {"bottom left to top right", {}, line(kRed, 2), false, true},
      {"both", line(kRed, 2), line(kRed, 2), true, true},
      {"without paint", unpainted(), unpainted(), false, false},
  };
  for (const auto& c : cases) {
    const fill_test::Resolving r;
    Table t = bare({40}, {40}, "none");
    t.rows[0].cells[0].border_diagonal_down = c.down;
    t.rows[0].cells[0].border_diagonal_up = c.up;
    const auto d = draw(r, t, Affine{2, 0, 0, 2, 0, 0}, 80, 80);
    EXPECT_EQ(d.canvas.at(12, 12) == px(kRed), c.top_left) << c.name;
    EXPECT_EQ(d.canvas.at(67, 12) == px(kRed), c.top_right) << c.name;
    EXPECT_EQ(d.canvas.at(40, 12), kClear) << c.name;
  }
}

// ---- Merged cells ------------------------------------------------------------------

TEST(RenderTableDraw, ACoveredCellDrawsNothingAndTheSpanningCellCoversIt) {
  const fill_test::Resolving r;
  Table t = bare({30, 30}, {20}, "none");
  t.rows[0].cells[0].grid_span = 2;
  t.rows[0].cells[0].fill = solid(kGreen);
  Cell& covered = t.rows[0].cells[1];
  covered.h_merge = true;
  covered.fill = solid(kRed);
  covered.border_bottom = line(kRed, 4);
  covered.text = model::text::TextBody::from_text("covered");
  covered.text.paragraphs[0].runs[0].props.fill = solid(kRed);
  const auto d = draw(r, t, {}, 70, 30);
  EXPECT_EQ(d.box, (Rect{0, 0, 60, 20}));
  EXPECT_EQ(d.canvas.at(45, 10), px(kGreen));
  EXPECT_EQ(count(d.canvas, px(kRed)), 0);
}

// ---- Text ----------------------------------------------------------------------------

TEST(RenderTableDraw, CellTextTakesTheLooksColour) {
  const fill_test::Resolving r;
  const Rgba a1 = r.ctx.color(model::ColorRef::scheme(model::SchemeSlot::Accent1));
  const Rgba band = tinted(a1, 40000);
  Table t = bare({200}, {20, 20}, "medium2-accent1");
  for (auto& row : t.rows) {
    row.cells[0].text = model::text::TextBody::from_text("HHHH");
    row.cells[0].margins.reset();
  }
  const auto d = draw(r, t, {}, 220, 120);
  const auto heights = table::row_heights(r.ctx, t, nullptr);
  // White text on the header; neither white nor the band's colour on the
  // band, whose text is tx1.
  int header_white = 0, band_ink = 0;
  for (int y = 0; y < int(heights[0]); ++y)
    for (int x = 0; x < 200; ++x) header_white += d.canvas.at(x, y) == px(kWhite);
  for (int y = int(heights[0]) + 2; y < int(heights[0] + heights[1]) - 1; ++y)
    for (int x = 2; x < 198; ++x) band_ink += d.canvas.at(x, y) != px(band) && d.canvas.at(x, y) != px(kWhite);
  EXPECT_GT(header_white, 40);
  EXPECT_GT(band_ink, 40);
}

TEST(RenderTableDraw, EditingShowsTheBulletsOfEmptyCells) {
  // An empty cell whose paragraph has a bullet: drawn only while the table
  // is being edited, in the preview's light grey.
  const fill_test::Resolving r;
  Table t = bare({100}, {30}, "none");
  model::text::Paragraph bulleted;
  bulleted.props.bullet = model::text::Bullet{model::text::Bullet::Char{"\u25A0"}};
  bulleted.end_run.size = 24;
  t.rows[0].cells[0].text.paragraphs = {bulleted};
  t.rows[0].cells[0].margins.reset();
  const auto grey = px(Rgba::opaque(0xB3, 0xB3, 0xB3));
  EXPECT_EQ(count(draw(r, t, {}, 100, 60).canvas, grey), 0);
  EXPECT_GT(count(draw(r, t, {}, 100, 60, true).canvas, grey), 20);
}

TEST(RenderTableDraw, SingleRowCellsFarOffTheCanvasLayOutNoText) {
  // A 10 pt row whose text hangs 300 pt below it (its bottom margin is
  // negative, so the row does not grow): the text reaches the canvas from
  // above when it is drawn at all.
  struct Case {
    const char* name;
    double top;  // canvas y of the cell's top
    std::uint32_t row_span;
    bool ink;
  };
  const Case cases[] = {
      {"near the canvas", -60, 1, true},
      {"more than 64 pixels above it", -80, 1, false},
      {"spanning rows is always laid out", -80, 2, true},
  };
  for (const auto& c : cases) {
    const fill_test::Resolving r;
    Table t = bare({100}, {10, 0}, "none");
    Cell& cell = t.rows[0].cells[0];
    cell.text = model::text::TextBody::from_text("H");
    cell.text.paragraphs[0].runs[0].props.size = 300;
    cell.text.paragraphs[0].runs[0].props.fill = solid(kRed);
    cell.margins = model::table::CellMargins{0, 0, 0, -400};
    cell.row_span = c.row_span;
    t.rows[1].cells[0].v_merge = c.row_span > 1;
    ASSERT_EQ(table::row_heights(r.ctx, t, nullptr)[0], 10) << c.name;
    const auto d = draw(r, t, Affine::translate(0, c.top), 100, 100);
    EXPECT_EQ(d.box->y1 - d.box->y0, 10) << c.name;
    EXPECT_EQ(count(d.canvas, px(kRed)) > 0, c.ink) << c.name;
  }
}

TEST(RenderTableDraw, ATableFarOffTheCanvasStillReturnsItsBox) {
  const fill_test::Resolving r;
  Table t = bare({50, 70}, {20, 30}, "medium2-accent1");
  t.rows[1].cells[1].text = model::text::TextBody::from_text("text");
  const auto d = draw(r, t, Affine::translate(-1e6, 1e6), 50, 50);
  EXPECT_EQ(d.box, (Rect{0, 0, 120, 50}));
  EXPECT_TRUE(d.canvas.blank());
  EXPECT_FALSE(draw(r, Table{}, {}, 10, 10).box);  // no cells, no box
}

// ---- Corpus decks ----------------------------------------------------------------------

TEST(RenderTableDraw, CorpusTableDecksDrawTheirTables) {
  const std::filesystem::path dir = std::filesystem::path(RENDER_CORPUS_DIR) / "pptx";
  HUB_NEED("corpus/pptx");
  for (const char* name :
       {"poi-table-with-theme.pptx", "poi-table_test.pptx", "pypptx-tbl-cell.pptx", "poi-aptia.pptx"}) {
    std::ifstream in(dir / name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto imported = sheetloom_pptx::import(bytes);
    ASSERT_TRUE(imported.ok()) << name;
    const model::Presentation p = std::move(imported).value();
    const render::RenderOptions options = render_test::at_scale(320.0 / p.slide_size.width);
    int tables = 0;
    for (std::size_t i = 0; i < p.slides.size(); ++i) {
      std::vector<std::uint32_t> ids;
      model::walk(p.slides[i]->shapes, [&](const model::Shape& s, unsigned) {
        if (s.kind.is<model::ShapeKind::Table>()) ids.push_back(s.id);
      });
      if (ids.empty()) continue;
      tables += int(ids.size());
      // The slide drawn with and without its tables: the tables show.
      render::RenderOptions without = options;
      without.skip_shapes = ids;
      const render::Image drawn = render::render_slide(p, i, options);
      ASSERT_EQ(drawn.width, 320u) << name << " slide " << i;
      EXPECT_NE(drawn.pixels, render::render_slide(p, i, without).pixels) << name << " slide " << i;
    }
    EXPECT_GT(tables, 0) << name;
  }
}

}  // namespace

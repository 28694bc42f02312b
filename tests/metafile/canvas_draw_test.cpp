// Drawing on the Canvas: paths and the bracket, the raster-operation gate,
// fills, strokes, bitmaps, text frames, tiled and shaded shapes and the
// limits of the display list.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "metafile/canvas.h"
#include "print_ops.h"

namespace canvas_draw_test {

using namespace sheetloom_metafile;

// The three accessors throw when the index is past the end or the item holds another kind, so a
// wrong kind of item fails the test at once. The references point into the canvas and last only as
// long as its items stay put.
const RawShape& shape_at(const Canvas& c, std::size_t i) { return std::get<RawShape>(c.items.at(i)); }
const RawTiled& tiled_at(const Canvas& c, std::size_t i) { return std::get<RawTiled>(c.items.at(i)); }
const Text& text_at(const Canvas& c, std::size_t i) { return *std::get<RawText>(c.items.at(i)).text; }

// The index counts pixels, not bytes: pixel 7 starts at byte 28, and its four bytes are red,
// green, blue and alpha.
Rgba pixel(const std::vector<std::uint8_t>& px, std::size_t index) {
  const std::uint8_t* p = &px.at(index * 4);
  return rgba(p[0], p[1], p[2], p[3]);
}

// A monochrome 2 x 1 pattern: a black pixel and a white one.
Brush mono_pattern() {
  dib::Image img;
  img.width = 2;
  img.height = 1;
  img.pixels = {0, 0, 0, 255, 255, 255, 255, 255};
  // The flag is what marks the pattern as monochrome; the pixels alone are ordinary four-byte
  // ones. Fills then recolour them, where the colour pattern below keeps its own values.
  return *Brush::pattern_of(std::move(img), true);
}

Brush colour_pattern() {
  dib::Image img;
  img.width = 2;
  img.height = 2;
  img.pixels = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  return *Brush::pattern_of(std::move(img), false);
}

// The same call is tried outside and inside a bracket. Outside, it yields one stroked item that
// starts at the current position; inside, it only adds to the path. In both cases the position
// ends at the last point.
TEST(CanvasPaths, LineToDrawsOrExtendsTheBracket) {
  Canvas c;
  c.position = {1, 2};
  const Pt to[] = {{5, 6}};
  c.line_chain(to, false, true);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(shape_at(c, 0).path, (std::vector<Op>{Op::move({1, 2}), Op::line({5, 6})}));
  EXPECT_FALSE(shape_at(c, 0).fill.has_value());
  ASSERT_TRUE(shape_at(c, 0).stroke.has_value());
  EXPECT_EQ(c.position, (Pt{5, 6}));

  // In an open bracket: an empty path starts at the position, a path with
  // a figure continues it, and nothing is drawn.
  Canvas b;
  // The shifted origin tells the two coordinate spaces apart: the path is recorded in device
  // units, (1, 2) as (101, 2), while the position stays in logical units and ends at (7, 7).
  b.mapping.viewport_org = {100, 0};
  b.path_open = true;
  b.position = {1, 2};
  b.line_chain(to, false, true);
  const Pt on[] = {{7, 7}};
  // The path already has a figure, so this call adds a line alone. A second move here would split
  // the figure in two.
  b.line_chain(on, false, true);
  EXPECT_TRUE(b.items.empty());
  EXPECT_EQ(b.path, (std::vector<Op>{Op::move({101, 2}), Op::line({105, 6}), Op::line({107, 7})}));
  EXPECT_EQ(b.position, (Pt{7, 7}));
}

TEST(CanvasPaths, PolygonsAndBeziers) {
  Canvas c;
  const Pt one[] = {{3, 3}};
  // The flags after the points close the figure, fill it and stroke it, in that order. Too few
  // points must be harmless under either combination used here, including no points at all.
  c.poly(one, false, false, true);
  c.poly({}, true, true, true);
  EXPECT_TRUE(c.items.empty()) << "a polyline of one point draws nothing";

  const Pt tri[] = {{0, 0}, {10, 0}, {0, 10}};
  c.poly(tri, true, true, true);
  ASSERT_EQ(c.items.size(), 1u);
  // Three corners give a move, two lines and a close, so four commands.
  EXPECT_EQ(shape_at(c, 0).path.size(), 4u);
  EXPECT_EQ(shape_at(c, 0).path.back().kind, OpKind::Close);
  EXPECT_EQ(shape_at(c, 0).fill, rgba(255, 255, 255));
  EXPECT_EQ(c.position, (Pt{0, 0})) << "polygons leave the position alone";

  // Five points make one cubic and two leftovers; the position still goes
  // to the fifth point.
  Canvas b;
  b.position = {1, 1};
  const Pt five[] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
  // A cubic takes three points after its start, so (5, 5) and (6, 6) cannot form a second one.
  // They are left out of the path, yet the position still follows the last point given.
  b.bezier_to(five);
  ASSERT_EQ(b.items.size(), 1u);
  EXPECT_EQ(shape_at(b, 0).path, (std::vector<Op>{Op::move({1, 1}), Op::cubic({2, 2}, {3, 3}, {4, 4})}));
  EXPECT_FALSE(shape_at(b, 0).fill.has_value());
  EXPECT_EQ(b.position, (Pt{6, 6}));

  // Here the start is passed in, so the path begins at (0, 0) rather than at the position, which
  // the previous call left at (6, 6).
  b.bezier({0, 0}, five);
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(shape_at(b, 1).path.front(), Op::move({0, 0}));
  EXPECT_EQ(b.position, (Pt{6, 6})) << "a Bezier from a start point leaves the position";

  EXPECT_EQ(canvas::cubics(std::span<const Pt>(five, 2)).size(), 0u);
  EXPECT_EQ(canvas::cubics(five).size(), 1u);
}

// Points are mapped at the moment they are recorded. With a scale of 2, (1, 1) is stored as (2, 2)
// and (4, 1) as (8, 2); were they mapped at painting time, the later scale of 10 would show in the
// result.
TEST(CanvasPaths, TheBracketKeepsDeviceCommandsUntilPainted) {
  Canvas c;
  c.path_open = true;
  c.mapping.mode = MM_ANISOTROPIC;
  c.mapping.viewport_ext = {2, 2};
  c.move_to({1, 1});
  const Pt pts[] = {{4, 1}, {4, 4}};
  c.line_chain(pts, false, true);
  c.close_figure();
  // A later change of mapping does not move what was recorded.
  c.mapping.viewport_ext = {10, 10};
  // The bracket is ended before it is painted. Painting then consumes the path, which is why the
  // next paint finds nothing to draw.
  c.path_open = false;
  c.paint_path(true, true);
  EXPECT_TRUE(c.path.empty());
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(shape_at(c, 0).path, (std::vector<Op>{Op::move({2, 2}), Op::line({8, 2}), Op::line({8, 8}), Op::close()}));
  EXPECT_TRUE(shape_at(c, 0).fill.has_value());

  // Painting an empty bracket, or one command, draws nothing.
  c.paint_path(true, true);
  // A lone move has no extent. The item count stays at the one drawn before.
  c.path = {Op::move({0, 0})};
  c.paint_path(true, true);
  EXPECT_EQ(c.items.size(), 1u);

  // Outside the bracket, move and close only move the position.
  Canvas d;
  d.move_to({3, 4});
  d.close_figure();
  EXPECT_TRUE(d.path.empty());
  EXPECT_EQ(d.position, (Pt{3, 4}));
}

// Filling the path to one below the cap lets the first close take the last slot. Everything after
// that is dropped without an error, but move and line still update the position, so later drawing
// starts from the right place.
TEST(CanvasPaths, TheBracketHoldsAtMostTwoMillionCommands) {
  Canvas c;
  c.path_open = true;
  c.path.resize(canvas::max_path - 1);
  c.close_figure();
  EXPECT_EQ(c.path.size(), canvas::max_path);
  c.close_figure();
  c.move_to({1, 1});
  const Pt pts[] = {{2, 2}};
  c.line_chain(pts, true, true);
  EXPECT_EQ(c.path.size(), canvas::max_path);
  EXPECT_EQ(c.position, (Pt{2, 2}));
}

// The XOR and mask steps share one canvas on purpose: the filled XOR pass draws nothing and leaves
// its colour behind, and the mask pass that follows uses it. Their order therefore matters, and so
// does trying the stroke-only XOR first, while nothing is pending yet.
TEST(CanvasGate, RasterOperationsDecideWhatIsDrawn) {
  const Pt square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Canvas nop;
  nop.rop2 = R2_NOP;
  nop.poly(square, true, true, true);
  EXPECT_TRUE(nop.items.empty());

  Canvas x;
  x.rop2 = R2_XORPEN;
  x.brush.colour = rgba(255, 0, 0);
  x.poly(square, true, false, true);
  EXPECT_FALSE(x.xor_pending) << "a stroke-only XOR records no colour";
  x.poly(square, true, true, true);
  EXPECT_TRUE(x.items.empty());
  EXPECT_TRUE(x.xor_pending);
  EXPECT_EQ(x.xor_colour, rgba(255, 0, 0));

  // The mask pass: dark pattern pixels take the XOR colour, light ones
  // become transparent.
  x.rop2 = R2_MASKPEN;
  x.brush = mono_pattern();
  // Stroking is off, so the single item is the tiled fill whose pixels are looked at next.
  x.poly(square, true, true, false);
  ASSERT_EQ(x.items.size(), 1u);
  const RawTile& tile = *tiled_at(x, 0).tile;
  EXPECT_EQ(pixel(tile.pixels, 0), rgba(255, 0, 0));
  EXPECT_EQ(pixel(tile.pixels, 1), rgba(255, 255, 255, 0));

  // Every other operation draws as a copy.
  for (std::uint32_t rop : {1u, 6u, 8u, 10u, 12u, 13u, 16u, 99u}) {
    Canvas c;
    c.rop2 = rop;
    c.poly(square, true, true, true);
    EXPECT_EQ(c.items.size(), 1u) << rop;
  }
}

// Each brush either gives one item, tiled or plain, or gives none. Brushes that cannot be painted,
// such as a pattern without pixels or an unsupported style, leave the shape unfilled rather than
// falling back to their colour.
TEST(CanvasPaints, FillsFollowTheBrushStyle) {
  const Pt square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  struct Case {
    const char* name;
    Brush brush;
    bool tiled;
    bool filled;
  } cases[] = {
      {"solid", Brush{nullptr, BS_SOLID, rgba(1, 2, 3), 0}, false, true},
      {"null", Brush{nullptr, BS_NULL, rgba(1, 2, 3), 0}, false, false},
      {"hatched", Brush{nullptr, BS_HATCHED, rgba(1, 2, 3), 4}, true, true},
      {"hatch style past 5", Brush{nullptr, BS_HATCHED, rgba(1, 2, 3), 6}, false, false},
      {"pattern without pixels", Brush{nullptr, BS_DIBPATTERNPT, rgba(1, 2, 3), 0}, false, false},
      {"style 4", Brush{nullptr, 4, rgba(1, 2, 3), 0}, false, false},
      {"style 7", Brush{nullptr, 7, rgba(1, 2, 3), 0}, false, false},
      {"pattern", colour_pattern(), true, true},
  };
  for (const auto& k : cases) {
    for (std::uint32_t style : {BS_PATTERN, BS_DIBPATTERN, BS_DIBPATTERNPT}) {
      // Cases whose style is BS_DIBPATTERNPT run once under each of the three pattern styles,
      // which must behave alike. Any other case runs a single time with its own style.
      if (k.brush.style != BS_DIBPATTERNPT && style != BS_PATTERN) continue;
      Canvas c;
      c.brush = k.brush;
      if (k.brush.style == BS_DIBPATTERNPT) c.brush.style = style;
      // Pen style 5 is the null pen. Without it the outline would add an item of its own and an
      // unfilled shape would not leave the list empty.
      c.pen.style = 5;
      c.poly(square, true, true, true);
      if (!k.filled) {
        EXPECT_TRUE(c.items.empty()) << k.name;
        continue;
      }
      ASSERT_EQ(c.items.size(), 1u) << k.name;
      EXPECT_EQ(std::holds_alternative<RawTiled>(c.items[0]), k.tiled) << k.name;
    }
  }
}

// Each predicate says which pixels of the 8 x 8 tile lie on a line, so the whole tile is compared,
// not a sample. Style 3, for instance, lights row 0 at column 7 and row 7 at column 0.
TEST(CanvasPaints, HatchTilesDrawTheirLines) {
  const Rgba line = rgba(200, 0, 0);
  const Rgba back = rgba(0, 0, 200);
  struct Case {
    std::uint32_t style;
    bool (*on)(int row, int col);
  } cases[] = {
      {0, [](int r, int) { return r == 7; }},
      {1, [](int, int c) { return c == 7; }},
      {2, [](int r, int c) { return c == r; }},
      {3, [](int r, int c) { return c + r == 7; }},
      {4, [](int r, int c) { return r == 7 || c == 7; }},
      {5, [](int r, int c) { return c == r || c + r == 7; }},
  };
  for (const auto& k : cases) {
    for (bool opaque : {true, false}) {
      // No background colour stands for transparent mode, where the pixels between the lines are 0
      // in all four channels.
      auto tile = canvas::hatch_tile(k.style, line, opaque ? std::optional<Rgba>(back) : std::nullopt);
      ASSERT_TRUE(tile.has_value());
      ASSERT_EQ(tile->width, 8u);
      ASSERT_EQ(tile->height, 8u);
      // 8 x 8 pixels of four bytes each.
      ASSERT_EQ(tile->pixels.size(), 256u);
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          EXPECT_EQ(pixel(tile->pixels, static_cast<std::size_t>(r * 8 + c)),
                    k.on(r, c) ? line : (opaque ? back : 0u))
              << k.style << " " << r << "," << c;
    }
  }
  // Styles end at 5. The second call checks that a very large number is refused too and does not
  // wrap round to a valid style.
  EXPECT_FALSE(canvas::hatch_tile(6, line, back).has_value());
  EXPECT_FALSE(canvas::hatch_tile(0xFFFF'FFFF, line, back).has_value());
}

// A shape with a tiled fill and a pen becomes two items, since the fill and the stroke are held in
// different item kinds. Both carry the same path.
TEST(CanvasPaints, HatchedShapesTakeTheBackgroundModeAndTileScale) {
  const Pt square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Canvas c;
  c.tile_scale = 0.75;
  c.bk_opaque = false;
  c.brush = Brush{nullptr, BS_HATCHED, rgba(9, 9, 9), 4};
  c.poly(square, true, true, true);
  ASSERT_EQ(c.items.size(), 2u) << "the tiled fill, then the outline";
  const RawTiled& fill = tiled_at(c, 0);
  EXPECT_EQ(fill.tile->scale, 0.75);
  // For the crossed hatch, pixel 0 is off both lines and so transparent, while pixel 7, the last
  // of row 0, lies on the vertical line.
  EXPECT_EQ(pixel(fill.tile->pixels, 0), 0u);
  EXPECT_EQ(pixel(fill.tile->pixels, 7), rgba(9, 9, 9));
  EXPECT_EQ(fill.path, shape_at(c, 1).path);
  EXPECT_FALSE(shape_at(c, 1).fill.has_value());
  EXPECT_TRUE(shape_at(c, 1).stroke.has_value());
  // The hatch tile is new for this fill, so its pixels are charged.
  EXPECT_EQ(c.bytes_used, (64 + 56 * 5 + 256) + 56 * 5);
}

// A colour pattern needs no recolouring, so its tile can be built on first use and handed to later
// fills. The test compares the pointers, not just the pixels.
TEST(CanvasPaints, PatternTilesAreMadeOnceAndShared) {
  const Pt square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Canvas c;
  c.tile_scale = 0.75;
  c.add_object(true, 0, colour_pattern());
  const std::uint64_t after_brush = c.bytes_used;
  // The 2 x 2 pattern is charged when it is stored: four pixels of four bytes.
  EXPECT_EQ(after_brush, 16u);
  c.select(0);
  c.poly(square, true, true, false);
  // The scale is changed between the two fills to show that the tile already built is kept as it
  // is.
  c.tile_scale = 2;
  c.poly(square, true, true, false);
  ASSERT_EQ(c.items.size(), 2u);
  EXPECT_EQ(tiled_at(c, 0).tile, tiled_at(c, 1).tile);
  EXPECT_EQ(tiled_at(c, 0).tile->scale, 0.75) << "the first use fixes the scale";
  EXPECT_EQ(tiled_at(c, 0).tile->pixels, c.brush.pattern->pixels());
  // Each fill adds 64 + 5 * 56 = 344 bytes, so the total is 16 + 688 = 704.
  EXPECT_EQ(c.bytes_used, after_brush + 2 * (64 + 56 * 5)) << "the shared tile is not charged again";
}

// Dark pixels take the text colour and light ones the background colour. The result depends on
// canvas state that may change between fills, so it cannot be the tile the pattern itself keeps.
TEST(CanvasPaints, MonochromePatternsTakeTextAndBackgroundColours) {
  const Pt square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Canvas c;
  c.brush = mono_pattern();
  c.text_colour = rgba(0, 128, 0);
  c.bk_colour = rgba(0, 0, 128);
  c.bk_opaque = false;  // alpha is 255 whatever the mode
  c.poly(square, true, true, false);
  ASSERT_EQ(c.items.size(), 1u);
  const RawTile& t = *tiled_at(c, 0).tile;
  EXPECT_EQ(pixel(t.pixels, 0), rgba(0, 128, 0));
  EXPECT_EQ(pixel(t.pixels, 1), rgba(0, 0, 128));
  EXPECT_NE(tiled_at(c, 0).tile, c.brush.pattern->tile(1)) << "a recoloured copy, not the pattern's tile";

  // The dark/light threshold is a sum of 383.
  dib::Image grey;
  grey.width = 2;
  grey.height = 1;
  // The first pixel sums to 128 + 128 + 127 = 383 and is still dark; the second sums to 384 and is
  // light. Their alpha of 0 has no part in the choice, and the recoloured pixels come out opaque.
  grey.pixels = {128, 128, 127, 0, 128, 128, 128, 0};
  Canvas g;
  g.brush = *Brush::pattern_of(std::move(grey), true);
  g.poly(square, true, true, false);
  const RawTile& gt = *tiled_at(g, 0).tile;
  EXPECT_EQ(pixel(gt.pixels, 0), rgba(0, 0, 0));
  EXPECT_EQ(pixel(gt.pixels, 1), rgba(255, 255, 255));
}

// No XOR pass comes first here, so the mask rule is seen on its own: white loses its alpha, while
// black and the nearly black (1, 2, 3) keep their colours.
TEST(CanvasPaints, MaskPenMakesWhiteTransparentInColourPatterns) {
  const Pt square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  dib::Image img;
  img.width = 3;
  img.height = 1;
  img.pixels = {255, 255, 255, 255, 0, 0, 0, 255, 1, 2, 3, 255};
  Canvas c;
  c.brush = *Brush::pattern_of(std::move(img), false);
  c.rop2 = R2_MASKPEN;
  c.poly(square, true, true, false);
  const RawTile& t = *tiled_at(c, 0).tile;
  EXPECT_EQ(pixel(t.pixels, 0), rgba(255, 255, 255, 0));
  EXPECT_EQ(pixel(t.pixels, 1), rgba(0, 0, 0)) << "black stays without a pending XOR";
  EXPECT_EQ(pixel(t.pixels, 2), rgba(1, 2, 3));
}

// The pen width is multiplied by a world factor and a mapping factor. The mapping factor is the
// mean of the two axis sizes: width 2 with scales 2 and 4 gives 2 * 3 = 6. Isotropic mode takes
// the smaller one instead, giving 2 * 2 = 4.
TEST(CanvasStrokes, WidthFollowsWorldAndMapping) {
  struct Case {
    const char* name;
    Pen pen;
    canvas::Xform world;
    std::uint32_t mode;
    Pt window_ext, viewport_ext;
    std::optional<double> width;
  } cases[] = {
      {"anisotropic 2 and 4", {2, 0}, {}, MM_ANISOTROPIC, {1, 1}, {2, 4}, 6.0},
      {"dashed pens stroke solid", {2, 1}, {}, MM_ANISOTROPIC, {1, 1}, {2, 4}, 6.0},
      {"negative scales count by size", {2, 0}, {}, MM_ANISOTROPIC, {-1, 1}, {2, -4}, 6.0},
      {"world scale", {-1.5, 0}, {3, 0, 0, 3, 9, 9}, MM_TEXT, {1, 1}, {1, 1}, 4.5},
      {"world shear keeps area", {1, 0}, {1, 0, 5, 1, 0, 0}, MM_TEXT, {1, 1}, {1, 1}, 1.0},
      {"zero width stays thinnest", {0, 0}, {3, 0, 0, 3, 0, 0}, MM_ANISOTROPIC, {1, 1}, {5, 5}, 0.0},
      {"null pen", {4, 5}, {}, MM_TEXT, {1, 1}, {1, 1}, std::nullopt},
      {"null pen in the low bits", {4, 0x10005}, {}, MM_TEXT, {1, 1}, {1, 1}, std::nullopt},
      {"isotropic uses the smaller scale", {2, 0}, {}, MM_ISOTROPIC, {1, 1}, {2, 4}, 4.0},
  };
  // For the world transform, -1.5 under a scale of 3 becomes 4.5, so the sign of the pen width is
  // dropped. The shear has determinant 1 and leaves the width at 1.
  for (const auto& k : cases) {
    Canvas c;
    c.pen = k.pen;
    c.pen.colour = rgba(5, 6, 7);
    c.mapping.world = k.world;
    c.mapping.mode = k.mode;
    c.mapping.window_ext = k.window_ext;
    c.mapping.viewport_ext = k.viewport_ext;
    auto s = c.stroke_pen();
    // A null pen gives no stroke at all, which differs from a width of 0: that one is still drawn,
    // as thin as possible. The style is read from the low bits, so 0x10005 is a null pen too.
    ASSERT_EQ(s.has_value(), k.width.has_value()) << k.name;
    if (!s) continue;
    EXPECT_NEAR(s->width, *k.width, 1e-12) << k.name;
    EXPECT_EQ(s->colour, rgba(5, 6, 7)) << k.name;
  }
}

TEST(CanvasStrokes, NullPenAndNullBrushDrawNothing) {
  const Pt square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Canvas c;
  // Handles with the top bit set name stock objects that need no creation: 5 is the null brush, 8
  // the null pen and 7 the black pen.
  c.select(0x8000'0005u);
  c.select(0x8000'0008u);
  c.poly(square, true, true, true);
  EXPECT_TRUE(c.items.empty());
  // Selecting a pen replaces the pen only. The null brush stays in force, so the shape returns as
  // an outline without a fill.
  c.select(0x8000'0007u);
  c.poly(square, true, true, true);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_FALSE(shape_at(c, 0).fill.has_value());
}

// The blackness and whiteness codes bring their own colour, whereas PATCOPY uses the brush. Only
// the brush fill is subject to the pen's raster operation, so whiteness is drawn even under
// R2_NOP.
TEST(CanvasFills, RasterOperationFillsAndRectangles) {
  struct Case {
    std::uint32_t rop;
    std::uint32_t rop2;
    std::optional<Rgba> fill;
  } cases[] = {
      {BLACKNESS, R2_COPYPEN, rgba(0, 0, 0)},
      {WHITENESS, R2_NOP, rgba(255, 255, 255)},  // not gated
      {PATCOPY, R2_COPYPEN, rgba(1, 2, 3)},
      {PATCOPY, R2_NOP, std::nullopt},
      {0x00CC0020, R2_COPYPEN, std::nullopt},  // SRCCOPY is a bitmap's job
  };
  for (const auto& k : cases) {
    Canvas c;
    c.rop2 = k.rop2;
    c.brush.colour = rgba(1, 2, 3);
    c.even_odd = false;
    c.mapping.viewport_org = {10, 0};
    // The arguments are a corner and a size, not two corners. With the origin moved by 10, x runs
    // from 1 + 10 = 11 to 11 + 3 = 14 and y from 2 to 2 + 4 = 6.
    c.fill_rop(1, 2, 3, 4, k.rop);
    if (!k.fill) {
      EXPECT_TRUE(c.items.empty()) << k.rop;
      continue;
    }
    ASSERT_EQ(c.items.size(), 1u) << k.rop;
    const RawShape& s = shape_at(c, 0);
    EXPECT_EQ(s.fill, k.fill);
    EXPECT_FALSE(s.stroke.has_value());
    EXPECT_EQ(s.path, (std::vector<Op>{Op::move({11, 2}), Op::line({14, 2}), Op::line({14, 6}), Op::line({11, 6}),
                                       Op::close()}));
  }
}

// A destination box is stored with positive sizes, so any mirroring has to move into the pixels. A
// width of -2 from x = 10 covers 8 to 10: the box starts at 8 and each row is reversed, which
// turns reds 1, 2 into 2, 1.
TEST(CanvasBitmaps, MirroredDestinationsFlipTheImage) {
  struct Case {
    const char* name;
    double x, y, w, h;
    double sy;  // viewport y extent: -1 turns the y axis over
    Box dest;
    std::vector<std::uint8_t> first_row_red;
  } cases[] = {
      {"upright", 10, 20, 2, 2, 1, {10, 20, 2, 2}, {1, 2}},
      {"negative width", 10, 20, -2, 2, 1, {8, 20, 2, 2}, {2, 1}},
      {"negative height", 10, 20, 2, -2, 1, {10, 18, 2, 2}, {3, 4}},
      {"y axis up", 10, 20, 2, 2, -1, {10, -22, 2, 2}, {3, 4}},
  };
  for (const auto& k : cases) {
    dib::Image img;
    img.width = 2;
    img.height = 2;
    img.pixels = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255};
    Canvas c;
    c.mapping.mode = MM_ANISOTROPIC;
    // With y turned over, 20 to 22 maps to -20 to -22. The box therefore starts at -22 and the
    // lower row, 3 and 4, comes first.
    c.mapping.viewport_ext = {1, k.sy};
    c.bitmap(k.x, k.y, k.w, k.h, std::move(img));
    ASSERT_EQ(c.items.size(), 1u) << k.name;
    const RawBitmap& b = std::get<RawBitmap>(c.items[0]);
    EXPECT_EQ(b.dest, k.dest) << k.name;
    EXPECT_EQ(b.image.pixels[0], k.first_row_red[0]) << k.name;
    EXPECT_EQ(b.image.pixels[4], k.first_row_red[1]) << k.name;
    // The image is charged by its pixels, 2 x 2 x 4 bytes, and flipping does not change that.
    EXPECT_EQ(c.bytes_used, 16u);
  }
}

// The axes give the direction and scale of the text on the device. When a single axis is mirrored,
// that one is turned back so the letters stay readable. Mirroring both is a plain rotation by 180
// degrees and is kept.
TEST(CanvasText, FrameFollowsMappingButNeverMirrors) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    Pt viewport_ext;
    double escapement;
    Pt x_axis, y_axis;
  } cases[] = {
      {"text mode", MM_TEXT, {1, 1}, 0, {1, 0}, {0, 1}},
      {"scaled", MM_ANISOTROPIC, {2, 3}, 0, {2, 0}, {0, 3}},
      {"x mirrored reads left to right", MM_ANISOTROPIC, {-2, 1}, 0, {2, 0}, {0, 1}},
      {"y up stays upright", MM_ANISOTROPIC, {1, -1}, 0, {1, 0}, {0, 1}},
      {"both mirrored is a half turn", MM_ANISOTROPIC, {-1, -1}, 0, {-1, 0}, {0, -1}},
      {"escapement turns counter-clockwise", MM_TEXT, {1, 1}, 900, {0, -1}, {1, 0}},
  };
  for (const auto& k : cases) {
    Canvas c;
    c.mapping.mode = k.mode;
    c.mapping.viewport_ext = k.viewport_ext;
    // The last field is the escapement in tenths of a degree. With y growing downwards, 900 points
    // the baseline up the page, which is (0, -1).
    c.font = std::make_shared<const Font>(Font{"Arial", 12, 0, 400, 0, 0, 0, 0, k.escapement});
    c.text("Hi", {}, 0, std::nullopt, {5, 5});
    ASSERT_EQ(c.items.size(), 1u) << k.name;
    const Text& t = text_at(c, 0);
    EXPECT_NEAR(t.x_axis.x, k.x_axis.x, 1e-12) << k.name;
    EXPECT_NEAR(t.x_axis.y, k.x_axis.y, 1e-12) << k.name;
    EXPECT_NEAR(t.y_axis.x, k.y_axis.x, 1e-12) << k.name;
    EXPECT_NEAR(t.y_axis.y, k.y_axis.y, 1e-12) << k.name;
    // Only the axes are corrected. The origin is the mapped reference point, mirrored or not: with
    // an x scale of -2, (5, 5) lands at (-10, 5).
    EXPECT_EQ(t.origin, c.mapping.device(5, 5)) << k.name;
    EXPECT_EQ(t.text, "Hi");
    EXPECT_EQ(t.font, c.font);
  }
}

// With TA_UPDATECP the text starts at the current position and then moves it by the run's width:
// forwards for left alignment, backwards for right, not at all for centred. Advances 10 and 20
// turn x = 100 into 130 or 70.
TEST(CanvasText, CurrentPositionMovesByAlignmentAndEscapement) {
  struct Case {
    const char* name;
    std::uint32_t align;
    std::vector<float> advances;
    std::string text;
    double height, escapement;
    double sy;
    Pt moved_to;
  } cases[] = {
      {"right by the advances", TA_UPDATECP | 2, {10, 20}, "ab", 12, 0, 1, {70, 50}},
      {"left by the advances", TA_UPDATECP, {10, 20}, "ab", 12, 0, 1, {130, 50}},
      {"centre stays", TA_UPDATECP | 6, {10, 20}, "ab", 12, 0, 1, {100, 50}},
      {"half the height per character", TA_UPDATECP, {}, "a\xC3\xA9z", -20, 0, 1, {130, 50}},
      {"height below one counts as one", TA_UPDATECP, {}, "abcd", 0.5, 0, 1, {102, 50}},
      {"escapement moves up the page", TA_UPDATECP, {30}, "a", 12, 900, 1, {100, 20}},
      {"on a y-up device the other way", TA_UPDATECP, {30}, "a", 12, 900, -1, {100, 80}},
      {"without update the position stays", 2, {10, 20}, "ab", 12, 0, 1, {100, 50}},
      {"an empty text moves by nothing", TA_UPDATECP, {}, "", 12, 0, 1, {100, 50}},
  };
  // Without advances each character counts as half the font height, taken as a size. The string
  // with an accented letter has four bytes but three characters, so height -20 gives 3 * 10 = 30.
  // Height 0.5 is raised to 1, so four characters give 2.
  for (const auto& k : cases) {
    Canvas c;
    c.mapping.mode = MM_ANISOTROPIC;
    c.mapping.viewport_ext = {1, k.sy};
    c.text_align = k.align;
    // The position is logical, not device. This is why a quarter turn upwards subtracts 30 from y
    // on a y-down device but adds 30 when the y scale is -1.
    c.position = {100, 50};
    c.font = std::make_shared<const Font>(Font{"Arial", static_cast<float>(k.height), 0, 400, 0, 0, 0, 0, k.escapement});
    c.text(k.text, k.advances, 0, std::nullopt, {1, 1});
    EXPECT_NEAR(c.position.x, k.moved_to.x, 1e-9) << k.name;
    EXPECT_NEAR(c.position.y, k.moved_to.y, 1e-9) << k.name;
    if (!k.text.empty()) {
      ASSERT_EQ(c.items.size(), 1u) << k.name;
      // The reference point is the old position with TA_UPDATECP.
      const Pt want = (k.align & TA_UPDATECP) ? c.mapping.device(100, 50) : c.mapping.device(1, 1);
      EXPECT_EQ(text_at(c, 0).origin, want) << k.name;
    }
  }

  // Without a font: half a unit per character.
  Canvas n;
  n.text_align = TA_UPDATECP;
  n.text("abcd", {}, 0, std::nullopt, {0, 0});
  // Four characters at half a unit each.
  EXPECT_EQ(n.position, (Pt{2, 0}));
  EXPECT_EQ(text_at(n, 0).font, nullptr);
}

TEST(CanvasText, AlignmentColoursAndRectangles) {
  struct Case {
    std::uint32_t align;
    HAlign h;
    VAlign v;
  } cases[] = {
      {0, HAlign::Left, VAlign::Top},          {2, HAlign::Right, VAlign::Top},
      {6, HAlign::Centre, VAlign::Top},        {4, HAlign::Left, VAlign::Top},
      {8, HAlign::Left, VAlign::Bottom},       {0x18, HAlign::Left, VAlign::Baseline},
      {0x10, HAlign::Left, VAlign::Top},       {0x1E, HAlign::Centre, VAlign::Baseline},
  };
  // Alignment values are fields of two bits, not separate flags. 4 alone is not centred and 0x10
  // alone is not a baseline; both bits of the field must be set, as in 6 and 0x18. 0x1E sets both
  // fields fully.
  for (const auto& k : cases) {
    Canvas c;
    c.text_align = k.align;
    c.text("x", {}, 0, std::nullopt, {0, 0});
    EXPECT_EQ(text_at(c, 0).h_align, k.h) << k.align;
    EXPECT_EQ(text_at(c, 0).v_align, k.v) << k.align;
  }

  // ETO_OPAQUE fills with the background colour even when transparent;
  // ETO_CLIPPED gives the run its device clip rectangle.
  Canvas o;
  o.bk_opaque = false;
  o.bk_colour = rgba(0, 0, 255);
  o.text_colour = rgba(0, 255, 0);
  o.mapping.mode = MM_ANISOTROPIC;
  o.mapping.viewport_ext = {2, -2};
  // The rectangle adds an item of its own ahead of the text, so the text is painted over it.
  o.text("ok", {1, 2}, ETO_OPAQUE | ETO_CLIPPED, Rect{1, 2, 5, 6}, {0, 0});
  ASSERT_EQ(o.items.size(), 2u);
  EXPECT_EQ(shape_at(o, 0).fill, rgba(0, 0, 255));
  const Text& t = text_at(o, 1);
  EXPECT_EQ(t.colour, rgba(0, 255, 0));
  EXPECT_FALSE(t.background.has_value());
  ASSERT_TRUE(t.clip_rect.has_value());
  // Scales of 2 and -2 map the corners (1, 2) and (5, 6) to (2, -4) and (10, -12). The clip is
  // stored with the smaller value first, so the y values trade places.
  EXPECT_EQ(*t.clip_rect, (std::array<float, 4>{2, -12, 10, -4}));
  EXPECT_EQ(t.advances, (std::vector<float>{1, 2}));
  // "ok" (2) + 2 advances (8) + "" (0) + 128, after the rectangle's 5 commands.
  EXPECT_EQ(o.bytes_used, 56u * 5 + 138);

  // An empty text still paints its opaque rectangle; a clipped text without
  // ETO_CLIPPED has no clip rectangle; an opaque background is carried.
  Canvas e;
  // The rectangle does not depend on there being any characters. The next call is the reverse:
  // text with the opaque flag but no rectangle adds just the text item.
  e.text("", {}, ETO_OPAQUE, Rect{0, 0, 1, 1}, {0, 0});
  EXPECT_EQ(e.items.size(), 1u);
  e.text("a", {}, ETO_OPAQUE, std::nullopt, {0, 0});
  ASSERT_EQ(e.items.size(), 2u);
  EXPECT_EQ(text_at(e, 1).background, rgba(255, 255, 255));
  EXPECT_FALSE(text_at(e, 1).clip_rect.has_value());
}

// A scale of 0 would flatten an axis of the frame, and one that is not finite cannot be placed.
// Such text is dropped before it reaches the list, as is text whose reference point is infinite.
TEST(CanvasText, DegenerateFramesRecordNothing) {
  for (Pt ext : {Pt{0, 1}, Pt{1, 0}, Pt{NAN, 1}, Pt{INFINITY, 1}}) {
    Canvas c;
    c.mapping.mode = MM_ANISOTROPIC;
    c.mapping.viewport_ext = ext;
    c.text("a", {}, 0, std::nullopt, {1, 1});
    EXPECT_TRUE(c.items.empty()) << ext.x << " " << ext.y;
  }
  Canvas far;
  far.text("a", {}, 0, std::nullopt, {INFINITY, 0});
  EXPECT_TRUE(far.items.empty());
  // A position that would not be finite is not stored.
  Canvas cp;
  cp.text_align = TA_UPDATECP;
  // An infinite advance would carry the position to infinity, and all later relative drawing with
  // it, so the old position is kept.
  cp.text("a", {INFINITY}, 0, std::nullopt, {0, 0});
  EXPECT_EQ(cp.position, (Pt{0, 0}));
}

// Both calls bypass the raster-operation gate and map their path to device units. They differ in
// who owns the pixels: a tile passed in is shared and costs nothing extra, while a shading tile is
// built for the shape and charged.
TEST(CanvasPainter, TiledAndShadedShapes) {
  auto tile = std::make_shared<const RawTile>(RawTile{{1, 2, 3, 4}, 1, 1, 1});
  Canvas c;
  c.rop2 = R2_NOP;  // neither looks at the gate
  c.mapping.viewport_org = {5, 0};
  c.tile_shape({Op::move({0, 0})}, tile);
  EXPECT_TRUE(c.items.empty());
  c.tile_shape({Op::move({0, 0}), Op::line({1, 1})}, tile);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(tiled_at(c, 0).tile, tile);
  // The origin of 5 shifts x from 1 to 6. The item costs 64 bytes plus two commands of 56.
  EXPECT_EQ(tiled_at(c, 0).path[1], Op::line({6, 1}));
  EXPECT_EQ(c.bytes_used, 64u + 112) << "a tile held elsewhere is not charged";

  // A 1000 x 10 box: cells of 7.8125 units, a 129 x 3 tile, and each tile
  // pixel holds the box cell congruent to it on the device grid.
  Canvas s;
  s.rop2 = R2_NOP;
  const double cell = 1000.0 / 128;
  // The colour encodes the column and row of the cell it was asked for, so a pixel stored in the
  // wrong place shows up as a wrong colour.
  auto colour_at = [&](Pt p) {
    const auto col = static_cast<long>(std::floor(p.x / cell));
    const auto row = static_cast<long>(std::floor(p.y / cell));
    return rgba(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row), 0);
  };
  std::vector<Pt> asked;
  s.shade_shape({Op::move({-3, 17}), Op::line({997, 17}), Op::line({997, 27}), Op::close()},
                [&](Pt p) {
                  asked.push_back(p);
                  return colour_at(p);
                });
  ASSERT_EQ(s.items.size(), 1u);
  const RawTiled& t = tiled_at(s, 0);
  EXPECT_EQ(t.tile->width, 129u);
  // The longer side is cut into 128 cells, and one more is added because the box need not start on
  // a cell border. Across, that is 128 + 1 = 129; down, 10 / 7.8125 = 1.28 rounds up to 2, and 2 +
  // 1 = 3.
  EXPECT_EQ(t.tile->height, 3u);
  EXPECT_DOUBLE_EQ(t.tile->scale, 7.8125);
  // The callback is asked once for each tile pixel, row by row, which lets the loop find the point
  // for (j, i) at i * 129 + j.
  ASSERT_EQ(asked.size(), 129u * 3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    for (std::uint32_t j = 0; j < 129; ++j) {
      const Pt p = asked[i * 129 + j];
      // Inside the box, and on a cell congruent to (j, i).
      EXPECT_GE(p.x - cell / 2, -3.0 - 1e-9);
      EXPECT_LT(p.x - cell / 2, -3.0 + cell * 129);
      EXPECT_GE(p.y - cell / 2, 17.0 - 1e-9);
      EXPECT_LT(p.y - cell / 2, 17.0 + cell * 3);
      const long col = static_cast<long>(std::floor(p.x / cell));
      const long row = static_cast<long>(std::floor(p.y / cell));
      // The remainder in C++ keeps the sign of the left side, so 129 is added before taking it
      // again: column -1 becomes 128, not -1.
      EXPECT_EQ(((col % 129) + 129) % 129, static_cast<long>(j));
      EXPECT_EQ(((row % 3) + 3) % 3, static_cast<long>(i));
      EXPECT_EQ(pixel(t.tile->pixels, i * 129 + j), colour_at(p));
    }
  }
  // Four commands make 224 bytes and the tile 129 * 3 * 4 = 1548, which with the item's 64 comes
  // to 1836.
  EXPECT_EQ(s.bytes_used, 64u + 56 * 4 + 129 * 3 * 4) << "a shading tile is paid for";

  // Nothing for a flat or a single command.
  Canvas f;
  int calls = 0;
  auto count = [&](Pt) {
    ++calls;
    return Rgba{0};
  };
  // A box without size, a single command and a coordinate that is not a number are all turned away
  // before any colour is computed, hence the call count of 0.
  f.shade_shape({Op::move({0, 0}), Op::line({0, 0})}, count);
  f.shade_shape({Op::move({0, 0})}, count);
  f.shade_shape({Op::move({0, 0}), Op::line({NAN, 4})}, count);
  EXPECT_TRUE(f.items.empty());
  EXPECT_EQ(calls, 0);
}

// Cells are sized from the longer side, so the tile never grows with the shape. The largest here
// is 129 x 129 x 4 = 66,564 bytes. A side that is tiny beside the other still gets one cell and
// the spare one, hence 2.
TEST(CanvasPainter, ShadingTilesStayWithin129PixelsASide) {
  struct Case {
    const char* name;
    Pt far_corner;
    std::uint32_t width, height;
  } cases[] = {
      {"wide", {1e300, 1}, 129, 2},
      {"tall", {3, 1e18}, 2, 129},
      {"square", {64, 64}, 129, 129},
      {"tiny", {1e-300, 1e-300}, 129, 129},
  };
  for (const auto& k : cases) {
    Canvas c;
    c.shade_shape({Op::move({0, 0}), Op::line(k.far_corner)}, [](Pt) { return rgba(1, 2, 3); });
    ASSERT_EQ(c.items.size(), 1u) << k.name;
    const RawTile& t = *tiled_at(c, 0).tile;
    EXPECT_EQ(t.width, k.width) << k.name;
    EXPECT_EQ(t.height, k.height) << k.name;
    EXPECT_EQ(t.pixels.size(), std::size_t{k.width} * k.height * 4) << k.name;
  }
  // A box whose cell would underflow draws nothing rather than dividing by 0.
  Canvas sub;
  // This is the smallest positive double; divided by 128 it rounds to 0.
  sub.shade_shape({Op::move({0, 0}), Op::line({4.9e-324, 0})}, [](Pt) { return rgba(1, 2, 3); });
  EXPECT_TRUE(sub.items.empty());
}

TEST(CanvasDisplayList, ItemsCarryTheClipAndStopAtTheLimits) {
  const Pt seg[] = {{0, 0}, {1, 1}};
  Canvas c;
  c.poly(seg, false, false, true);
  // A null clip means that nothing is cut, whereas a clip that is present but empty means that
  // nothing can be seen. The two must not be confused.
  EXPECT_EQ(shape_at(c, 0).clip, nullptr);
  c.intersect_clip_rect({0, 0, 5, 5});
  c.poly(seg, false, false, true);
  EXPECT_EQ(shape_at(c, 1).clip, c.clip);
  // This rectangle does not touch the first one, so their intersection is empty. Items drawn now
  // are skipped, but the list is not marked full and drawing could go on.
  c.intersect_clip_rect({10, 10, 20, 20});
  ASSERT_NE(c.clip, nullptr);
  ASSERT_TRUE(c.clip->empty());
  c.poly(seg, false, false, true);
  EXPECT_EQ(c.items.size(), 2u) << "nothing is visible";
  EXPECT_FALSE(c.full);

  // The 200,001st item is dropped and ends the picture.
  Canvas many;
  // Reaching the limit exactly is allowed. The flag is raised by the first item that is refused,
  // not by the last one that fits.
  for (std::size_t i = 0; i < canvas::max_items; ++i) many.poly(seg, false, false, true);
  EXPECT_FALSE(many.full);
  many.poly(seg, false, false, true);
  EXPECT_TRUE(many.full);
  EXPECT_EQ(many.items.size(), canvas::max_items);

  // So is an item that would pass the byte budget.
  Canvas budget;
  // A two-point line costs 2 * 56 = 112 bytes, one more than is left here. Below, the same item
  // uses up the budget to the last byte and is accepted.
  budget.bytes_used = canvas::byte_budget - 111;
  budget.poly(seg, false, false, true);
  EXPECT_EQ(budget.items.size(), 0u);
  EXPECT_TRUE(budget.full);
  Canvas exact;
  exact.bytes_used = canvas::byte_budget - 112;
  exact.poly(seg, false, false, true);
  EXPECT_EQ(exact.items.size(), 1u);
  EXPECT_EQ(exact.bytes_used, canvas::byte_budget);
  EXPECT_FALSE(exact.full);
}

// Once a receiver is set, new items go to it and no longer into the list, so the size of the list
// cannot serve as the item count. Items kept earlier and items handed over count together.
TEST(CanvasDisplayList, ItemsHandedOverGoInOrderAndCountTowardsTheLimits) {
  const Pt seg[] = {{0, 0}, {1, 1}};
  Canvas c;
  for (int i = 0; i < 10; ++i) c.poly(seg, false, false, true);  // kept in `items`
  std::vector<Raw> taken;
  // The receiver gets a reference and may move the item out, so the canvas must have done its
  // accounting without relying on the item afterwards.
  c.take_item = [&](Raw& raw) { taken.push_back(std::move(raw)); };
  c.intersect_clip_rect({0, 0, 5, 5});
  const Pt first[] = {{0, 0}, {3, 3}};
  c.poly(first, false, false, true);
  // Ten items were kept and one was handed over, so starting at 11 brings the total to exactly the
  // limit, and the next call is the one refused.
  for (std::size_t i = 11; i < canvas::max_items; ++i) c.poly(seg, false, false, true);
  EXPECT_FALSE(c.full);
  c.poly(seg, false, false, true);
  EXPECT_TRUE(c.full);
  EXPECT_EQ(c.items.size(), 10u);
  ASSERT_EQ(taken.size(), canvas::max_items - 10);
  // The refused item is not charged.
  EXPECT_EQ(c.bytes_used, canvas::max_items * 112) << "two commands of 56 bytes an item";
  const auto& handed = std::get<RawShape>(taken.front());
  EXPECT_EQ(handed.path, (std::vector<Op>{Op::move({0, 0}), Op::line({3, 3})}));
  EXPECT_EQ(handed.clip, c.clip);
}

TEST(CanvasDisplayList, TheConvexClipCutsItemsOnTheWayIn) {
  Canvas c;
  c.convex_clip = std::vector<Pt>{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Pt line[] = {{-10, 5}, {20, 5}};
  // The line runs from x = -10 to 20 at y = 5. The polygon spans 0 to 10, so both ends are cut and
  // no point outside it is stored.
  c.poly(line, false, false, true);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(shape_at(c, 0).path, (std::vector<Op>{Op::move({0, 5}), Op::line({10, 5})}));
  ASSERT_TRUE(c.convex_clip.has_value()) << "the polygon is put back";
  EXPECT_EQ(c.convex_clip->size(), 4u);

  // A filled and stroked square across the edge: the cut fill, then the
  // cut outline.
  const Pt square[] = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
  c.poly(square, true, true, true);
  // The square is split because cutting the fill adds edges along the clip border, and an outline
  // sharing that path would stroke them. The two new items follow the line from before, making
  // three.
  ASSERT_EQ(c.items.size(), 3u);
  EXPECT_TRUE(shape_at(c, 1).fill.has_value());
  EXPECT_FALSE(shape_at(c, 1).stroke.has_value());
  EXPECT_FALSE(shape_at(c, 2).fill.has_value());
  EXPECT_TRUE(shape_at(c, 2).stroke.has_value());

  // Wholly outside: nothing.
  const Pt away[] = {{50, 50}, {60, 60}};
  // An item with nothing left after cutting is not added as an empty one.
  c.poly(away, false, false, true);
  EXPECT_EQ(c.items.size(), 3u);
}

}  // namespace canvas_draw_test

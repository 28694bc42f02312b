// The device-context state of the Canvas: mapping modes, the world
// transform, saved states, the object table, stock objects, pattern brushes
// and the byte budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metafile/canvas.h"
#include "metafile/clip.h"
#include "print_ops.h"

namespace canvas_test {

using namespace sheetloom_metafile;
using canvas::Xform;

// Checks the state a Canvas keeps between drawing calls by running short call sequences and
// reading its public fields back. Most tests walk a table of cases and build a fresh Mapping or
// Canvas for each, so no case depends on the one before. Mapping and world transform come first,
// then saved states, the object table with its stock objects and pattern brushes, and last the
// clip, whose rectangles pass through that same mapping. Where a call must change nothing, the
// state is first given marked values that would show a change.
constexpr std::uint32_t kStock = 0x8000'0000u;

// Writes the fill's lowest byte first, four bytes to a pixel, so the buffer has the w * h * 4
// bytes that pattern_of demands.
dib::Image image(std::uint32_t w, std::uint32_t h, Rgba fill = rgba(10, 20, 30)) {
  dib::Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = static_cast<std::uint8_t>(fill);
    img.pixels[i + 1] = static_cast<std::uint8_t>(fill >> 8);
    img.pixels[i + 2] = static_cast<std::uint8_t>(fill >> 16);
    img.pixels[i + 3] = static_cast<std::uint8_t>(fill >> 24);
  }
  return img;
}

// The cases fill these fields by position. px_per_mm matters only to the modes with a fixed
// physical unit, and the extents only to the isotropic, anisotropic and unknown modes.
struct MappingCase {
  const char* name;
  std::uint32_t mode;
  Pt window_org, window_ext, viewport_org, viewport_ext;
  Pt px_per_mm;
  Pt logical;
  Pt device;
};

TEST(CanvasMapping, MapsLogicalPointsByEveryMode) {
  // 96 pixels per inch over 25.4 mm per inch, about 3.78 pixels per mm, the same value a new
  // Canvas starts with.
  const Pt screen{96.0 / 25.4, 96.0 / 25.4};
  // Each axis is (logical - window_org) * scale + viewport_org. The lometric case has 0.1 mm units
  // at 4 pixels per mm, so x is (20 - 10) * 0.4 + 1 = 5, and y, which points up in the metric
  // modes, is -(10 * 0.4) + 1 = -3. In the isotropic case the scales 400 / 200 = 2 and 100 / -100
  // = -1 both shrink to size 1 and keep their signs.
  const MappingCase cases[] = {
      {"text mode moves origins only", MM_TEXT, {10, 20}, {1, 1}, {5, 5}, {1, 1}, screen, {10, 20}, {5, 5}},
      {"text mode ignores extents", MM_TEXT, {0, 0}, {7, 9}, {0, 0}, {70, 90}, screen, {3, 4}, {3, 4}},
      {"anisotropic scales each axis", MM_ANISOTROPIC, {0, 0}, {200, -100}, {0, 0}, {400, 100}, screen, {1, 1}, {2, -1}},
      {"isotropic keeps the smaller scale with each sign", MM_ISOTROPIC, {0, 0}, {200, -100}, {0, 0}, {400, 100}, screen,
       {1, 1}, {1, -1}},
      {"a zero window extent scales by one", MM_ANISOTROPIC, {0, 0}, {0, 50}, {0, 0}, {10, 100}, screen, {3, 3}, {3, 6}},
      {"isotropic with a zero extent", MM_ISOTROPIC, {0, 0}, {0, 50}, {0, 0}, {10, 200}, screen, {3, 3}, {3, 3}},
      {"unknown modes are anisotropic", 99, {0, 0}, {10, 10}, {0, 0}, {30, 50}, screen, {1, 1}, {3, 5}},
      {"himetric at 4 pixels per mm", MM_HIMETRIC, {0, 0}, {5, 5}, {0, 0}, {9, 9}, {4, 4}, {100, 100}, {4, -4}},
      {"lometric keeps the origins", MM_LOMETRIC, {10, 0}, {5, 5}, {1, 1}, {9, 9}, {4, 4}, {20, 10}, {5, -3}},
      {"an inch of twips is 96 pixels", MM_TWIPS, {0, 0}, {1, 1}, {0, 0}, {1, 1}, screen, {1440, 1440}, {96, -96}},
      {"an inch in low english", MM_LOENGLISH, {0, 0}, {1, 1}, {0, 0}, {1, 1}, screen, {100, -100}, {96, 96}},
      {"an inch in high english", MM_HIENGLISH, {0, 0}, {1, 1}, {0, 0}, {1, 1}, screen, {1000, 0}, {96, 0}},
  };
  for (const auto& c : cases) {
    Mapping m;
    m.mode = c.mode;
    m.window_org = c.window_org;
    m.window_ext = c.window_ext;
    m.viewport_org = c.viewport_org;
    m.viewport_ext = c.viewport_ext;
    m.px_per_mm = c.px_per_mm;
    const Pt d = m.device(c.logical);
    // A tolerance is needed because 96 / 25.4 has no exact binary form.
    EXPECT_NEAR(d.x, c.device.x, 1e-9) << c.name;
    EXPECT_NEAR(d.y, c.device.y, 1e-9) << c.name;
  }
}

TEST(CanvasMapping, StartsAtTheScreenDefaults) {
  const Canvas c;
  EXPECT_EQ(c.mapping.mode, MM_TEXT);
  EXPECT_DOUBLE_EQ(c.mapping.px_per_mm.x, 3.7795275590551185);
  EXPECT_EQ(c.mapping.world, Xform{});
  EXPECT_EQ(c.pen, (Pen{0, 0, rgba(0, 0, 0)}));
  EXPECT_EQ(c.brush.style, BS_SOLID);
  EXPECT_EQ(c.brush.colour, rgba(255, 255, 255));
  EXPECT_EQ(c.text_colour, rgba(0, 0, 0));
  EXPECT_EQ(c.bk_colour, rgba(255, 255, 255));
  EXPECT_TRUE(c.bk_opaque);
  EXPECT_TRUE(c.even_odd);
  EXPECT_EQ(c.rop2, R2_COPYPEN);
  // Null means no clipping, which differs from an empty list: that one hides everything.
  EXPECT_EQ(c.clip, nullptr);
  EXPECT_EQ(c.font, nullptr);
  EXPECT_FALSE(c.full);
}

// start is written straight into the mapping and given goes through modify_world. The rest of the
// mapping keeps its defaults, which move nothing, so the device point equals the world point.
struct WorldCase {
  const char* name;
  Xform start;
  Xform given;
  std::uint32_t mode;
  Pt logical;
  Pt world;
};

TEST(CanvasWorld, CombinesTransformsByMode) {
  const Xform scale2{2, 0, 0, 2, 0, 0};
  const Xform shift5{1, 0, 0, 1, 5, 0};
  const Xform quarter{0, 1, -1, 0, 0, 0};  // (x, y) -> (-y, x)
  // With scale2 in place, left multiply by shift5 sends (0, 0) to (5, 0) and then doubles it to
  // (10, 0); right multiply doubles first and shifts last, giving (5, 0). Identity ignores the
  // transform it is given.
  const WorldCase cases[] = {
      {"left multiply applies the new one first", scale2, shift5, canvas::LeftMultiply, {0, 0}, {10, 0}},
      {"right multiply applies it last", scale2, shift5, canvas::RightMultiply, {0, 0}, {5, 0}},
      {"left multiply of a turn", shift5, quarter, canvas::LeftMultiply, {1, 0}, {5, 1}},
      {"right multiply of a turn", shift5, quarter, canvas::RightMultiply, {1, 0}, {0, 6}},
      {"set replaces", scale2, shift5, canvas::Set, {1, 1}, {6, 1}},
      {"identity resets", scale2, shift5, canvas::Identity, {3, 4}, {3, 4}},
      {"other modes change nothing", scale2, shift5, 9, {3, 4}, {6, 8}},
  };
  for (const auto& c : cases) {
    Canvas cv;
    cv.mapping.world = c.start;
    cv.modify_world(c.given, c.mode);
    const Pt d = cv.mapping.device(c.logical);
    EXPECT_NEAR(d.x, c.world.x, 1e-12) << c.name;
    EXPECT_NEAR(d.y, c.world.y, 1e-12) << c.name;
  }
}

TEST(CanvasWorld, AffineAndRectanglesFollowTheWholeMapping) {
  Canvas c;
  c.mapping.mode = MM_ANISOTROPIC;
  c.mapping.window_org = {10, 10};
  c.mapping.window_ext = {100, 100};
  c.mapping.viewport_org = {3, 4};
  c.mapping.viewport_ext = {200, -50};
  // The six values all differ, so swapped coefficients would show. The origin goes to (7, -2) in
  // world space, then x is (7 - 10) * 2 + 3 = -3 and y is (-2 - 10) * -0.5 + 4 = 10.
  c.modify_world({0.5, 0.25, -0.75, 1.5, 7, -2}, canvas::Set);
  const Xform a = c.device_affine();
  for (Pt p : {Pt{0, 0}, Pt{1, 0}, Pt{-3, 8}, Pt{12.5, -4}}) {
    const Pt want = c.mapping.device(p);
    const Pt got = a.apply(p);
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
  }

  // A quarter turn: the box of the four mapped corners.
  Canvas t;
  t.modify_world({0, 1, -1, 0, 0, 0}, canvas::Set);
  // (x, y) becomes (-y, x), so the far corner (10, 20) lands on (-20, 10), and the box is put in
  // order with its smaller edges first.
  auto r = t.device_rect({0, 0, 10, 20});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Rect{-20, 0, 0, 10}));
  EXPECT_FALSE(t.device_rect({0, 0, 10, 0}).has_value()) << "a line has no area";
  // The area test has a tolerance: a side of 1e-7 counts as none, although it is not zero.
  EXPECT_FALSE(t.device_rect({0, 0, 10, 1e-7}).has_value());
  EXPECT_FALSE(t.device_rect({0, 0, INFINITY, 10}).has_value());
  t.modify_world({NAN, 0, 0, 1, 0, 0}, canvas::Set);
  EXPECT_FALSE(t.device_rect({0, 0, 10, 10}).has_value());

  Mapping w;
  w.mode = MM_ANISOTROPIC;
  w.window_org = {10, 20};
  w.window_ext = {100, -50};
  w.viewport_ext = {200, 100};
  // The window's far corner is (110, -30). It maps to x = 100 * 2 = 200 and y = (-30 - 20) * -2 =
  // 100, so the negative extent still gives an ordered box.
  EXPECT_EQ(w.window_rect(), (Box{0, 0, 200, 100}));
}

// Every saved state is marked by its text colour.
Canvas with_saved(int depth) {
  // State i carries mark i, and the live state gets 99 after the last save. The depth must stay
  // below 99 for the marks to remain distinct.
  Canvas c;
  for (int i = 1; i <= depth; ++i) {
    c.text_colour = rgba(static_cast<std::uint8_t>(i), 0, 0);
    c.save_dc();
  }
  c.text_colour = rgba(99, 0, 0);
  return c;
}

struct RestoreCase {
  int depth;
  std::int32_t level;
  int restored;  // the mark restored, 0 when nothing happens
  std::size_t left;
};

TEST(CanvasSavedStates, RestoresByAbsoluteAndRelativeLevel) {
  // A positive level counts from the bottom of the stack, starting at 1, and a negative one from
  // the top, starting at -1. The state restored leaves the stack along with those above it: at
  // depth 3, level 2 brings back mark 2 and leaves one state. Zero and levels beyond the stack do
  // nothing, and that includes INT32_MIN, which cannot be negated in 32 bits.
  const RestoreCase cases[] = {
      {2, -3, 0, 2},  // deeper than the stack
      {3, 2, 2, 1},   // the second state, one left
      {3, -1, 3, 2},  // the last one
      {3, 1, 1, 0},   // the first one empties the stack
      {3, -3, 1, 0},
      {3, 0, 0, 3},
      {3, 4, 0, 3},   // beyond the stack
      {0, -1, 0, 0},
      {2, INT32_MIN, 0, 2},
      {2, INT32_MAX, 0, 2},
  };
  for (const auto& c : cases) {
    Canvas cv = with_saved(c.depth);
    cv.restore_dc(c.level);
    const Rgba want = c.restored ? rgba(static_cast<std::uint8_t>(c.restored), 0, 0) : rgba(99, 0, 0);
    EXPECT_EQ(cv.text_colour, want) << c.depth << " " << c.level;
    EXPECT_EQ(cv.stack.size(), c.left) << c.depth << " " << c.level;
  }
}

TEST(CanvasSavedStates, SavesTheStateButNotPositionPathOrObjects) {
  Canvas c;
  auto font = std::make_shared<const Font>(Font{"Arial", 12});
  // The fields set before the save differ from the values written after it, so a field that
  // restore_dc missed would keep the later value and fail.
  c.font = font;
  c.pen = {3, 0, rgba(1, 2, 3)};
  c.brush.colour = rgba(4, 5, 6);
  c.mapping.mode = MM_HIMETRIC;
  c.rop2 = R2_NOP;
  c.even_odd = false;
  c.bk_opaque = false;
  c.text_align = 24;
  c.intersect_clip_rect({0, 0, 10, 10});
  const ClipList saved_clip = c.clip;
  c.save_dc();

  c.font = nullptr;
  c.pen = {};
  c.brush = {};
  c.mapping = {};
  c.rop2 = R2_COPYPEN;
  c.even_odd = true;
  c.bk_opaque = true;
  c.text_align = 0;
  c.clip = nullptr;
  // Position, tile scale and the object table change after the save and must keep their new values
  // through the restore.
  c.position = {7, 8};
  c.tile_scale = 0.75;
  c.add_object(false, 0, Pen{});
  c.restore_dc(-1);

  EXPECT_EQ(c.font, font);
  EXPECT_EQ(c.pen, (Pen{3, 0, rgba(1, 2, 3)}));
  EXPECT_EQ(c.brush.colour, rgba(4, 5, 6));
  EXPECT_EQ(c.mapping.mode, MM_HIMETRIC);
  EXPECT_EQ(c.rop2, R2_NOP);
  EXPECT_FALSE(c.even_odd);
  EXPECT_FALSE(c.bk_opaque);
  EXPECT_EQ(c.text_align, 24u);
  EXPECT_EQ(c.clip, saved_clip);
  EXPECT_EQ(c.position, (Pt{7, 8}));
  EXPECT_EQ(c.tile_scale, 0.75);
  EXPECT_EQ(c.objects.size(), 1u);
}

TEST(CanvasSavedStates, TheStackStopsAt1024AndSetsFull) {
  Canvas c;
  for (int i = 0; i < 1024; ++i) c.save_dc();
  EXPECT_FALSE(c.full);
  EXPECT_EQ(c.stack.size(), 1024u);
  // The 1025th save is refused: it sets full and leaves the 1024 stored states as they were.
  c.save_dc();
  EXPECT_TRUE(c.full);
  EXPECT_EQ(c.stack.size(), 1024u);
}

TEST(CanvasObjects, EmfSlotsAreNamedAndBounded) {
  Canvas c;
  // With true as first argument the caller names the slot. Slots run from 0 to 4095, and a number
  // beyond them is ignored without setting full.
  c.add_object(true, 5000, Pen{});
  EXPECT_TRUE(c.objects.empty());
  c.add_object(true, 4096, Pen{});
  EXPECT_TRUE(c.objects.empty());
  c.add_object(true, 10, Pen{2, 0, rgba(1, 1, 1)});
  // Naming slot 10 grows the table to 11 entries and leaves the ten before it empty; naming it
  // again replaces the pen.
  ASSERT_EQ(c.objects.size(), 11u);
  EXPECT_FALSE(c.objects[3].has_value());
  c.add_object(true, 10, Pen{4, 0, rgba(2, 2, 2)});
  EXPECT_EQ(std::get<Pen>(*c.objects[10]).width, 4);
  c.add_object(true, 4095, canvas::Placeholder{});
  EXPECT_EQ(c.objects.size(), 4096u);
  EXPECT_FALSE(c.full);
}

TEST(CanvasObjects, WmfObjectsTakeTheLowestFreeSlot) {
  Canvas c;
  // With false the index argument is not used, and the object goes to the lowest free slot. Once
  // slot 1 is deleted the fourth pen lands there, so the table stays at three entries.
  c.add_object(false, 0, Pen{1});
  c.add_object(false, 0, Pen{2});
  c.add_object(false, 0, Pen{3});
  c.delete_object(1);
  c.delete_object(70000);  // ignored
  c.add_object(false, 0, Pen{4});
  ASSERT_EQ(c.objects.size(), 3u);
  EXPECT_EQ(std::get<Pen>(*c.objects[1]).width, 4);

  Canvas full_table;
  for (int i = 0; i < 4096; ++i) full_table.add_object(false, 0, canvas::Placeholder{});
  // An object that finds no free slot is dropped without setting full, and deleting one makes room
  // again.
  full_table.add_object(false, 0, Pen{9});
  EXPECT_EQ(full_table.objects.size(), 4096u);
  EXPECT_FALSE(full_table.full);
  full_table.delete_object(4095);
  full_table.add_object(false, 0, Pen{9});
  EXPECT_EQ(std::get<Pen>(*full_table.objects[4095]).width, 9);
}

TEST(CanvasObjects, SelectsTableSlots) {
  Canvas c;
  auto font = std::make_shared<const Font>(Font{"Symbol"});
  c.add_object(true, 0, Pen{5, 0, rgba(1, 2, 3)});
  c.add_object(true, 1, Brush{nullptr, BS_HATCHED, rgba(9, 9, 9), 3});
  c.add_object(true, 2, font);
  c.add_object(true, 3, canvas::Placeholder{});
  c.select(0);
  c.select(1);
  c.select(2);
  EXPECT_EQ(c.pen.width, 5);
  EXPECT_EQ(c.brush.style, BS_HATCHED);
  EXPECT_EQ(c.brush.hatch, 3u);
  EXPECT_EQ(c.font, font);

  // Placeholders, empty slots and indexes past the table change nothing,
  // and a deleted object stays in use.
  c.delete_object(0);
  c.select(0);
  c.select(3);
  c.select(4);
  // The largest number without the stock bit, so it is still looked up as a table index.
  c.select(0x7FFF'FFFF);
  EXPECT_EQ(c.pen.width, 5);
  EXPECT_EQ(c.brush.style, BS_HATCHED);
  EXPECT_EQ(c.font, font);
}

// An empty brush or pen means that selecting this number must leave the marked one alone.
struct StockCase {
  std::uint32_t number;
  std::optional<Brush> brush;
  std::optional<Pen> pen;
  bool clears_font;
};

TEST(CanvasObjects, SelectsStockObjects) {
  // No stock object equals these marked values, so a brush or pen that was wrongly replaced, or
  // wrongly kept, shows up.
  const Brush marked{nullptr, BS_HATCHED, rgba(1, 2, 3), 4};
  const Pen marked_pen{7, 2, rgba(1, 2, 3)};
  auto solid = [](Rgba c) { return Brush{nullptr, BS_SOLID, c, 0}; };
  const StockCase cases[] = {
      {0, solid(rgba(255, 255, 255)), {}, false},
      {18, solid(rgba(255, 255, 255)), {}, false},
      {1, solid(rgba(192, 192, 192)), {}, false},
      {2, solid(rgba(128, 128, 128)), {}, false},
      {3, solid(rgba(64, 64, 64)), {}, false},
      {4, solid(rgba(0, 0, 0)), {}, false},
      {5, Brush{nullptr, BS_NULL, rgba(0, 0, 0), 0}, {}, false},
      {6, {}, Pen{0, 0, rgba(255, 255, 255)}, false},
      {7, {}, Pen{0, 0, rgba(0, 0, 0)}, false},
      {19, {}, Pen{0, 0, rgba(0, 0, 0)}, false},
      {8, {}, Pen{0, 5, rgba(0, 0, 0)}, false},
      {10, {}, {}, true},
      {13, {}, {}, true},
      {15, {}, {}, true},
      {17, {}, {}, true},
      {9, {}, {}, false},
      {20, {}, {}, false},
      {0x7FFF'FFFF, {}, {}, false},
  };
  for (const auto& s : cases) {
    Canvas c;
    c.brush = marked;
    c.pen = marked_pen;
    c.font = std::make_shared<const Font>();
    // The top bit sends select to the stock objects instead of the table, which is empty here. The
    // font starts out set, so a null font afterwards can only come from the selection.
    c.select(kStock | s.number);
    EXPECT_EQ(c.brush, s.brush.value_or(marked)) << s.number;
    EXPECT_EQ(c.pen, s.pen.value_or(marked_pen)) << s.number;
    EXPECT_EQ(c.font == nullptr, s.clears_font) << s.number;
  }
}

TEST(CanvasObjects, PatternBrushesNeedSidesUpTo256AndWholePixels) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    bool made;
  } cases[] = {
      {1, 1, 4, true},     {256, 256, 256 * 256 * 4, true}, {257, 1, 257 * 4, false}, {1, 257, 257 * 4, false},
      {0, 4, 0, false},    {4, 0, 0, false},                {2, 2, 15, false},        {2, 2, 17, false},
  };
  for (const auto& c : cases) {
    dib::Image img;
    img.width = c.w;
    img.height = c.h;
    img.pixels.assign(c.bytes, 0x55);
    // The image is moved away here, so the size check at the end uses the case's own byte count.
    auto b = Brush::pattern_of(std::move(img), true);
    ASSERT_EQ(b.has_value(), c.made) << c.w << "x" << c.h << " " << c.bytes;
    if (!b) continue;
    EXPECT_EQ(b->style, BS_DIBPATTERNPT);
    EXPECT_EQ(b->colour, rgba(0, 0, 0));
    EXPECT_EQ(b->hatch, 0u);
    ASSERT_NE(b->pattern, nullptr);
    EXPECT_TRUE(b->pattern->monochrome());
    EXPECT_EQ(b->pattern->pixels().size(), c.bytes);
  }
}

TEST(CanvasObjects, PatternBrushesAreChargedToTheByteBudget) {
  // One 256 x 256 pattern shared by every brush: each creation is charged,
  // and 1024 of them fill the budget exactly.
  const Brush big = *Brush::pattern_of(image(256, 256), false);
  Canvas c;
  // A 256 x 256 pattern costs 262144 bytes, and 1024 of them make 268435456. The brushes cycle
  // through only four slots, which shows that replacing one gives nothing back to the budget.
  for (int i = 0; i < 1024; ++i) c.add_object(true, static_cast<std::uint32_t>(i % 4), big);
  EXPECT_EQ(c.bytes_used, canvas::byte_budget);
  EXPECT_FALSE(c.full);
  // Accepting this brush in slot 7 would have grown the table to eight entries.
  c.add_object(true, 7, big);
  EXPECT_TRUE(c.full);
  EXPECT_EQ(c.objects.size(), 4u) << "the brush over the budget is dropped";
  EXPECT_EQ(c.bytes_used, canvas::byte_budget);

  // Plain brushes cost nothing.
  Canvas plain;
  plain.add_object(true, 0, Brush{});
  EXPECT_EQ(plain.bytes_used, 0u);
}

TEST(CanvasObjects, TheEmfPlusPainterSetsBrushAndTextStyle) {
  Canvas c;
  c.set_brush(Brush{nullptr, BS_HATCHED, rgba(3, 3, 3), 2});
  EXPECT_EQ(c.brush.hatch, 2u);
  // The call also turns off the opaque background, which is on in a new Canvas.
  c.set_text_style(rgba(10, 20, 30, 40), Font{"Tahoma", -16, 0, 700}, 0x18);
  EXPECT_EQ(c.text_colour, rgba(10, 20, 30, 40));
  EXPECT_FALSE(c.bk_opaque);
  EXPECT_EQ(c.text_align, 0x18u);
  ASSERT_NE(c.font, nullptr);
  EXPECT_EQ(c.font->face, "Tahoma");
  EXPECT_EQ(c.font->weight, 700);
}

TEST(CanvasClip, ClipOperationsMapThroughTheCurrentMapping) {
  Canvas c;
  c.mapping.mode = MM_ANISOTROPIC;
  // Against the default window extent of 1 this doubles both axes, so the corner (10, 10) is
  // stored as (20, 20).
  c.mapping.viewport_ext = {2, 2};
  c.intersect_clip_rect({0, 0, 10, 10});
  ASSERT_NE(c.clip, nullptr);
  ASSERT_EQ(c.clip->size(), 1u);
  EXPECT_EQ((*c.clip)[0], (Rect{0, 0, 20, 20}));

  // A rectangle that collapses to a line hides everything.
  c.intersect_clip_rect({0, 0, 10, 0});
  ASSERT_NE(c.clip, nullptr);
  EXPECT_TRUE(c.clip->empty());

  Canvas s;
  // The corners come in reversed and are stored in order.
  s.set_clip_surface({100, 100, 0, 0});
  ASSERT_TRUE(s.surface.has_value());
  EXPECT_EQ(*s.surface, (Rect{0, 0, 100, 100}));
  // With no clip yet, the hole is cut from the surface. What remains is four pieces: full-width
  // bands above and below the hole, then the parts to its left and right.
  s.exclude_clip_rect({25, 25, 75, 75});
  ASSERT_NE(s.clip, nullptr);
  EXPECT_EQ(*s.clip, (RectList{{0, 0, 100, 25}, {0, 75, 100, 100}, {0, 25, 25, 75}, {75, 25, 100, 75}}));

  Canvas no_surface;
  // With neither a clip nor a surface there is nothing to cut from, so the clip stays null.
  no_surface.exclude_clip_rect({25, 25, 75, 75});
  EXPECT_EQ(no_surface.clip, nullptr);

  // Only the first 64 rectangles of a selection are looked at.
  std::vector<Rect> many;
  // Unit squares side by side, so the last one kept, index 63, spans x from 63 to 64.
  for (int i = 0; i < 70; ++i) many.push_back({double(i), 0, double(i) + 1, 1});
  Canvas sel;
  sel.select_clip_rects(many, clip::Copy);
  ASSERT_NE(sel.clip, nullptr);
  EXPECT_EQ(sel.clip->size(), 64u);
  EXPECT_EQ(sel.clip->back(), (Rect{63, 0, 64, 1}));
  // Copying an empty selection gives an empty list, which hides everything; it does not remove the
  // clip.
  sel.select_clip_rects({}, clip::Copy);
  EXPECT_TRUE(sel.clip->empty());
}

}  // namespace canvas_test

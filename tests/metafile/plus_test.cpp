// The EMF+ record loop: framing, the header's dual flag and dpi, the object
// record with continued pieces, saved states and containers, world and page
// transforms, Clear, the clip and its combine modes, the record table's
// lengths and references, and the limits shared with the Canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metafile/canvas.h"
#include "metafile/plus.h"
#include "record_writer.h"

namespace plus_test {

using namespace sheetloom_metafile;
using sheetloom_metafile::testing::Le;

using Records = std::vector<std::uint8_t>;

// Builds one record: type, flags, Size, DataSize, then the data. The data is padded before the
// sizes are taken, so both fields count the padding; a Save with one u32 has DataSize 4 and Size
// 12 + 4 = 16. Tests that need a false length write the bytes themselves, since this helper cannot
// produce one.
Records rec(std::uint16_t type, std::uint16_t flags, const Le& data = Le()) {
  Le d = data;
  d.pad4();
  Le r;
  r.u16(type).u16(flags).u32(static_cast<std::uint32_t>(12 + d.size())).u32(static_cast<std::uint32_t>(d.size()));
  r.bytes(d.data());
  return r.data();
}

// Bit 0 of the flags marks a dual header, which leaves the Plus inactive. The one dpi argument
// fills both the horizontal and the vertical field, so no test here tells which of the two the
// reader takes.
Records header(std::uint16_t flags = 0, std::uint32_t dpi = 96) {
  return rec(0x4001, flags, Le().u32(0xDBC01002).u32(0).u32(dpi).u32(dpi));
}

// Lays the records end to end in the order given, which is the order the loop reads them, so a
// case can place a record before or after the one it depends on.
Records join(std::initializer_list<Records> parts) {
  Records out;
  for (const Records& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// State stays in plus and canvas between calls, so a test may feed a sequence in several steps and
// look at the state in between.
void feed(Plus& plus, Canvas& canvas, const Records& bytes) { plus.comment(canvas, Bytes(bytes)); }

// A Plus that has seen a plain header.
Plus active() {
  Plus p;
  // Set by hand instead of feeding a header, which leaves the dpi and everything else at their
  // defaults. Without it the loop would skip the Save, transform and drawing records these tests
  // feed.
  p.active = true;
  return p;
}

// Writes bare floats with no count in front. Records that carry a count need it added by the
// caller.
Le floats(std::initializer_list<float> vs) {
  Le l;
  for (float v : vs) l.f32(v);
  return l;
}

// The body of a solid brush object, 12 bytes in all. The tests of continued objects rely on that
// length when they cut it into three pieces of 4.
Le solid_brush(std::uint32_t argb) { return Le().u32(0xDBC01002).u32(0).u32(argb); }

// The index is a label chosen by the file, not a depth: Restore looks for the entry that carries
// it, wherever it is in the stack.
Records save(std::uint32_t i) { return rec(0x4025, 0, Le().u32(i)); }
Records restore(std::uint32_t i) { return rec(0x4026, 0, Le().u32(i)); }
// Flag 0x2000 makes the new transform apply after the existing one; with 0 it applies before. The
// same holds for rotate below.
Records translate(float dx, float dy, std::uint16_t flags = 0) { return rec(0x402D, flags, floats({dx, dy})); }
Records rotate(float deg, std::uint16_t flags = 0) { return rec(0x402F, flags, floats({deg})); }
// The combine mode travels in the high byte of the flags, so mode 1, intersect, becomes 0x0100.
// The rectangle is x, y, width and height, not two corners.
Records clip_rect(float x, float y, float w, float h, std::uint16_t mode) {
  return rec(0x4032, static_cast<std::uint16_t>(mode << 8), floats({x, y, w, h}));
}
// With 0x8000 set, brush is a literal ARGB colour; without it, brush is an object slot. The count
// is the number of floats divided by 4, so eight floats declare two rectangles and the list must
// hold whole groups of four.
Records fill_rects(std::uint32_t brush, std::initializer_list<float> xywh, std::uint16_t flags = 0x8000) {
  Le d;
  d.u32(brush).u32(static_cast<std::uint32_t>(xywh.size() / 4));
  for (float v : xywh) d.f32(v);
  return rec(0x400A, flags, d);
}

// Two corners, unlike Box, which holds a position and a size: Box{10, 20, 30, 40} covers
// Bounds{10, 20, 40, 60}.
struct Bounds {
  double x0, y0, x1, y1;
};

// An empty list gives no value instead of a zero box, so that expect_box fails on a missing shape
// and does not compare it with a box at the origin.
std::optional<Bounds> bounds_of(const std::vector<Pt>& pts) {
  if (pts.empty()) return std::nullopt;
  Bounds b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  // Starting from the first point rather than from zeros matters: a shape that lies wholly at
  // positive coordinates would otherwise have its box stretched to the origin.
  for (const Pt& p : pts) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// Collects the points of every path operation, curve control points included, so the box of a
// curved path can be larger than the curve itself. An item that is neither a shape nor tiled gives
// an empty list, which expect_box then reports as a failure.
std::vector<Pt> points_of(const Raw& item) {
  std::vector<Pt> out;
  const std::vector<Op>* path = nullptr;
  if (const auto* s = std::get_if<RawShape>(&item)) path = &s->path;
  if (const auto* t = std::get_if<RawTiled>(&item)) path = &t->path;
  if (path) {
    for (const Op& op : *path) {
      // An Op has room for more points than some kinds use, so points() decides how many entries
      // are read; the rest would spoil the bounds.
      for (int i = 0; i < op.points(); ++i) out.push_back(op.p[static_cast<std::size_t>(i)]);
    }
  }
  return out;
}

void expect_box(const std::optional<Bounds>& b, Bounds want, const std::string& what) {
  // The assertion guards the dereferences below. It leaves this helper alone, so the calling test
  // goes on after a failure here.
  ASSERT_TRUE(b) << what;
  EXPECT_NEAR(b->x0, want.x0, 1e-6) << what;
  EXPECT_NEAR(b->y0, want.y0, 1e-6) << what;
  EXPECT_NEAR(b->x1, want.x1, 1e-6) << what;
  EXPECT_NEAR(b->y1, want.y1, 1e-6) << what;
}

// ---- Framing ----

TEST(PlusFraming, StopsAtTheFirstMalformedRecordHeader) {
  // A Save record whose two length fields can be made to lie. It is physically 16 bytes whatever
  // they say, and its index 9 sets it apart from the good records around it.
  const auto with_size = [](std::uint32_t size, std::uint32_t data_size) {
    Le r;
    r.u16(0x4025).u16(0).u32(size).u32(data_size).u32(9);
    return r.data();
  };
  struct Case {
    const char* what;
    Records bytes;
    std::size_t saved;
  };
  // Each Save that is read adds one entry, so the stack size shows how far the loop got. In the
  // last case the false Size is 4000 but the 4 data bytes are present: that record still runs,
  // giving 1, and the step of 4000 then passes the end, so save(2) is not reached.
  const std::vector<Case> cases = {
      {"two good records", join({save(1), save(2)}), 2},
      {"Size below 12", join({save(1), with_size(8, 4), save(3)}), 1},
      {"DataSize beyond Size - 12", join({save(1), with_size(16, 5), save(3)}), 1},
      // Size and DataSize agree but the data runs past the buffer.
      {"data past the buffer", join({save(1), save(2), Records{0x25, 0x40, 0, 0, 40, 0, 0, 0, 28, 0, 0, 0, 1, 2}}), 2},
      {"fewer than 12 bytes left", join({save(1), Records{1, 2, 3, 4, 5, 6, 7, 8}}), 1},
      {"Size reaching past the end", join({with_size(4000, 4), save(2)}), 1},
  };
  for (const Case& c : cases) {
    Plus p = active();
    Canvas canvas;
    feed(p, canvas, c.bytes);
    EXPECT_EQ(p.saved.size(), c.saved) << c.what;
  }
}

TEST(PlusFraming, RecordsAfterAFullDisplayListAreNotRead) {
  Plus p = active();
  Canvas canvas;
  // The flag is set before the first record, so neither a state record nor a drawing record may
  // take effect, although the Plus is active.
  canvas.full = true;
  feed(p, canvas, join({save(1), fill_rects(0xFF00FF00, {0, 0, 5, 5})}));
  EXPECT_TRUE(p.saved.empty());
  EXPECT_TRUE(canvas.items.empty());
}

// ---- Header and the dual rule ----

TEST(PlusHeader, DualFlagAndRecordsBeforeTheHeaderDrawNothing) {
  struct Case {
    const char* what;
    Records bytes;
    bool active;
    std::size_t saved;
  };
  // Counting Saves shows which records were obeyed. In the first case save(1) comes too early and
  // save(2) counts, giving 1. In the last, the entry from save(1) is still there after the dual
  // header: switching off stops later records but does not empty the stack.
  const std::vector<Case> cases = {
      {"records before the header", join({save(1), header(), save(2)}), true, 1},
      {"a dual header, even after GetDC", join({header(1), rec(0x4004, 0), save(1)}), false, 0},
      {"a later plain header switches it on", join({header(1), save(1), header(0), save(2)}), true, 1},
      {"a later dual header switches it off", join({header(0), save(1), header(1), save(2)}), false, 1},
  };
  for (const Case& c : cases) {
    // Not taken from active(), because the header records in each case have to do the switching.
    Plus p;
    Canvas canvas;
    feed(p, canvas, c.bytes);
    EXPECT_EQ(p.active, c.active) << c.what;
    EXPECT_EQ(p.saved.size(), c.saved) << c.what;
  }
}

TEST(PlusHeader, LogicalDpiOutsideItsRangeKeeps96) {
  struct Case {
    Records header;
    double dpi;
  };
  // Both ends of the range are tested from each side: 0 and 100,000 are refused, 1 and 99,999 are
  // taken.
  const std::vector<Case> cases = {
      {header(0, 0), 96},
      {header(0, 100'000), 96},
      {header(0, 99'999), 99'999},
      {header(0, 1), 1},
      {header(0, 600), 600},
      {rec(0x4001, 0, Le().u32(0xDBC01002).u32(0)), 96},  // too short to hold the dpi
  };
  for (const Case& c : cases) {
    Plus p;
    Canvas canvas;
    feed(p, canvas, c.header);
    EXPECT_EQ(p.dpi, c.dpi);
  }
}

// ---- Page transform ----

TEST(PlusPageTransform, UnitsScaleByTheDpiWithinTheCap) {
  struct Case {
    std::uint32_t dpi;
    std::uint8_t unit;
    float scale;
    double page_scale;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scale is the record's value times the dpi over the units in an inch: 72 points give 72 *
  // 96 / 72 = 96, and 300 document units give 300 * 96 / 300 = 96. World, Display and Pixel do not
  // use the dpi. The cap applies to the product as well: 99,999 * 10.01 is about 1,000,990, so the
  // scale stays 1 although 10.01 alone would pass.
  const std::vector<Case> cases = {
      {600, 4, 1, 600},       // Inch
      {96, 3, 72, 96},        // Point
      {96, 6, 25.4f, 96},     // Millimetre
      {96, 5, 300, 96},       // Document
      {96, 0, 2, 2},          // World
      {96, 1, 3, 3},          // Display
      {96, 2, 4, 4},          // Pixel
      {96, 9, 5, 5},          // unknown units count as 1
      {96, 2, 0, 1},          // not above 0: ignored
      {96, 2, -2, 1},
      {96, 2, nan, 1},
      {96, 2, 1'000'000, 1},  // not below 1,000,000: ignored
      {99'999, 4, 10.01f, 1},  // the product passes the cap
      {96, 2, 999'999, 999'999},
  };
  for (const Case& c : cases) {
    Plus p;
    Canvas canvas;
    // The header comes first because the page record reads the dpi it left. The unit goes in the
    // low byte of the flags and the scale in the data.
    feed(p, canvas, join({header(0, c.dpi), rec(0x4030, c.unit, floats({c.scale}))}));
    // The tolerance grows with the expected value, since the scale arrives as a float and 25.4 has
    // no exact form in one.
    EXPECT_NEAR(p.page_scale, c.page_scale, 1e-3 * c.page_scale) << "unit " << int{c.unit} << " scale " << c.scale;
  }
}

// ---- Saved states and containers ----

TEST(PlusStack, SaveRestoreAndContainersShareOneStack) {
  Canvas canvas;
  {
    Plus p = active();
    // The world is the identity when save(1) runs, so restoring index 1 must undo both
    // translations. Taking the top entry instead would leave the world at (10, 0) and one entry on
    // the stack.
    feed(p, canvas, join({save(1), translate(10, 0), save(2), translate(5, 5), restore(1)}));
    EXPECT_TRUE(p.saved.empty()) << "Restore 1 removes its entry and the one above";
    EXPECT_EQ(p.world, plus::Matrix{}) << "the state of Save 1";
  }
  {
    Plus p = active();
    feed(p, canvas, join({save(1), translate(10, 0), restore(5)}));
    EXPECT_EQ(p.saved.size(), 1u) << "no entry has index 5";
    EXPECT_EQ(p.world.dx, 10);
  }
  {
    Plus p = active();
    Records many;
    // Indexes 0 to 64 are sent in turn. The last entry kept has index 63, which shows that the
    // extra Save was dropped and did not push out an older one.
    for (std::uint32_t i = 0; i < 65; ++i) many = join({many, save(i)});
    feed(p, canvas, many);
    ASSERT_EQ(p.saved.size(), 64u) << "the 65th Save is ignored";
    EXPECT_EQ(p.saved.back().index, 63u);
  }
  {
    // BeginContainer reads its index at 32 and needs 36 bytes; EndContainer
    // and Restore find entries of any of the three kinds.
    Plus p = active();
    // Two equal rectangles of four floats, 32 bytes, so the container maps one onto the other
    // without any scaling and the later checks see only the translation.
    Le container = floats({0, 0, 1, 1, 0, 0, 1, 1});
    // Copied before the index is appended, so it stays at 32 bytes and is 4 short of a valid
    // record. The order of these lines is what makes it the failing case.
    const Le short_one = container;
    container.u32(7);
    // Entry 7 is saved with the plain world, the short record adds nothing, and entry 8 is saved
    // after the translation. The page scale and the clip change after that, so they belong to what
    // ending 8 must undo.
    feed(p, canvas,
         join({rec(0x4027, 0, container), rec(0x4027, 0, short_one), translate(3, 0), rec(0x4028, 0, Le().u32(8)),
               rec(0x4030, 2, floats({2})), clip_rect(0, 0, 5, 5, 0)}));
    ASSERT_EQ(p.saved.size(), 2u);
    EXPECT_EQ(p.saved[0].index, 7u);
    EXPECT_EQ(p.saved[1].index, 8u);
    // Entry 8 was taken after the translation but before the page scale and the clip, so those two
    // go back while dx stays 3.
    feed(p, canvas, rec(0x4029, 0, Le().u32(8)));
    EXPECT_EQ(p.page_scale, 1) << "EndContainer restores the page scale";
    EXPECT_FALSE(p.clip.has_value()) << "and the clip";
    EXPECT_EQ(p.world.dx, 3);
    feed(p, canvas, restore(7));
    EXPECT_EQ(p.world.dx, 0) << "Restore ends a container too";
    EXPECT_TRUE(p.saved.empty());
  }
}

// ---- World transform ----

TEST(PlusWorld, RecordsPrependUnlessTheAfterFlagIsSet) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Records records;
    Pt at;  // where (1, 0) lands
  };
  // The point (1, 0) shows the order of two steps. In the first case the rotation applies first,
  // (1, 0) to (0, 1), and the translation then gives (10, 1). With the after flag the translation
  // gives (11, 0) and the rotation (0, 11). "Set" gives (2 + 1, 1) = (3, 1) with no trace of the
  // earlier translation. Ignored records leave the point at (1, 0).
  const std::vector<Case> cases = {
      // A Rotate after a Translate applies first, as the format orders it.
      {"translate, rotate", join({translate(10, 0), rotate(90)}), {10, 1}},
      {"translate, rotate after", join({translate(10, 0), rotate(90, 0x2000)}), {0, 11}},
      {"scale, translate", join({rec(0x402E, 0, floats({2, 3})), translate(1, 1)}), {4, 3}},
      {"scale, translate after", join({rec(0x402E, 0, floats({2, 3})), translate(1, 1, 0x2000)}), {3, 1}},
      {"multiply", join({translate(5, 0), rec(0x402C, 0, floats({0, 1, -1, 0, 0, 0}))}), {5, 1}},
      {"multiply after", join({translate(5, 0), rec(0x402C, 0x2000, floats({0, 1, -1, 0, 0, 0}))}), {0, 6}},
      {"set", join({translate(5, 0), rec(0x402A, 0, floats({2, 0, 0, 2, 1, 1}))}), {3, 1}},
      {"reset", join({translate(5, 0), rec(0x402B, 0)}), {1, 0}},
      {"non-finite translate ignored", join({translate(nan, 0)}), {1, 0}},
      {"non-finite rotate ignored", join({rotate(nan)}), {1, 0}},
      {"non-finite matrix ignored", join({rec(0x402A, 0, floats({nan, 0, 0, 1, 0, 0}))}), {1, 0}},
      {"short translate ignored", join({rec(0x402D, 0, floats({5}))}), {1, 0}},
  };
  for (const Case& c : cases) {
    Plus p = active();
    Canvas canvas;
    feed(p, canvas, c.records);
    const Pt got = p.world.apply(Pt{1, 0});
    // A tolerance is needed because the sine and cosine of 90 degrees, worked out in radians, are
    // not exact.
    EXPECT_NEAR(got.x, c.at.x, 1e-9) << c.what;
    EXPECT_NEAR(got.y, c.at.y, 1e-9) << c.what;
  }
}

TEST(PlusWorld, XfIsTheWorldTimesThePageScale) {
  Plus p = active();
  p.world = plus::Matrix{1, 2, 3, 4, 5, 6};
  p.page_scale = 2;
  // The page scale multiplies the translation too: dx 5 becomes 10 and dy 6 becomes 12. Scaling
  // only the four linear terms would misplace every shape under a translated world.
  EXPECT_EQ(p.xf(), (plus::Matrix{2, 4, 6, 8, 10, 12}));
  const plus::Painter painter = p.painter();
  EXPECT_EQ(painter.transform, p.xf());
  EXPECT_FALSE(painter.clip.has_value());
}

// ---- Brushes and pens by reference ----

TEST(PlusReferences, BrushesAndPensComeFromTheirSlotsOnly) {
  // The lookups are called directly, so the Plus need not be active; that flag guards the reading
  // of records.
  Plus p;
  p.objects[2] = plus::Obj{plus::Fill{plus::HatchFill{3, 1, 2}}};
  p.objects[5] = plus::Obj{plus::PenObj{4, 7}};
  // The literal is ARGB with alpha in the top byte: 0x80112233 is alpha 0x80, red 0x11, green 0x22
  // and blue 0x33, while rgba() takes alpha last.
  const auto literal = p.brush_of(0x8000, 0x80112233);
  ASSERT_TRUE(literal);
  ASSERT_TRUE(std::holds_alternative<plus::SolidColor>(*literal));
  EXPECT_EQ(std::get<plus::SolidColor>(*literal).colour, rgba(0x11, 0x22, 0x33, 0x80));
  const auto held = p.brush_of(0, 2);
  ASSERT_TRUE(held);
  EXPECT_TRUE(std::holds_alternative<plus::HatchFill>(*held));
  EXPECT_FALSE(p.brush_of(0, 5)) << "a pen is no brush";
  EXPECT_FALSE(p.brush_of(0, 3)) << "an empty slot";
  EXPECT_FALSE(p.brush_of(0, 64)) << "beyond the table";
  EXPECT_FALSE(p.brush_of(0, 0xFFFFFFFF));
  ASSERT_NE(p.pen(5), nullptr);
  EXPECT_EQ(p.pen(5)->width, 4);
  EXPECT_EQ(p.pen(2), nullptr);
  // 69 is 64 + 5, and slot 5 holds a pen, so an index that wrapped round at 64 would wrongly find
  // one here.
  EXPECT_EQ(p.pen(69), nullptr);
}

// ---- Clip ----

TEST(PlusClip, CombineModes) {
  const auto box = [](double x0, double y0, double x1, double y1) {
    return plus::Area{std::vector<Pt>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  };
  struct Case {
    const char* what;
    std::vector<std::uint16_t> modes;  // applied in turn to boxes a, b, c...
    std::optional<Bounds> want;        // nothing: unbounded
  };
  // The first two boxes overlap in (5, 5) to (10, 10), which makes intersect and union give
  // different bounds. The third lies apart from both, so a replace cannot be mistaken for a
  // leftover of the union.
  const std::vector<plus::Area> areas = {box(0, 0, 10, 10), box(5, 5, 20, 20), box(30, 30, 40, 40)};
  // No clip means that everything shows. Intersecting with it therefore gives the new area, while
  // a union with it stays unbounded and must not shrink to the area given.
  const std::vector<Case> cases = {
      {"replace", {0}, Bounds{0, 0, 10, 10}},
      {"intersect", {0, 1}, Bounds{5, 5, 10, 10}},
      {"intersect with nothing before", {1}, Bounds{0, 0, 10, 10}},
      {"union", {0, 2}, Bounds{0, 0, 20, 20}},
      {"replace after union", {0, 2, 0}, Bounds{30, 30, 40, 40}},
      {"xor leaves it", {0, 3}, Bounds{0, 0, 10, 10}},
      {"exclude leaves it", {0, 4}, Bounds{0, 0, 10, 10}},
      {"complement leaves it", {0, 5}, Bounds{0, 0, 10, 10}},
      {"an unknown mode leaves it", {0, 9}, Bounds{0, 0, 10, 10}},
      {"union with nothing before", {2}, std::nullopt},
  };
  for (const Case& c : cases) {
    Plus p;
    // Step i uses area i, so the mode lists may hold at most three entries.
    for (std::size_t i = 0; i < c.modes.size(); ++i) p.combine(static_cast<std::uint16_t>(c.modes[i] << 8), areas[i]);
    if (!c.want) {
      EXPECT_FALSE(p.clip.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(p.clip.has_value()) << c.what;
    expect_box(bounds_of(*p.clip), *c.want, c.what);
  }
}

TEST(PlusClip, RectanglesPathsAndRegionsLandWhereTheyWouldBeDrawn) {
  Canvas canvas;
  canvas.mapping.viewport_org = {100, 50};  // device = logical + (100, 50)
  Plus p = active();
  // The rectangle (1, 2) with size 3 by 4 has corners (1, 2) and (4, 6). The world doubles them to
  // (2, 4) and (8, 12), and the origin moves them to (102, 54) and (108, 62). The clip is thus
  // kept in device coordinates and later changes of the world do not move it.
  feed(p, canvas, join({rec(0x402E, 0, floats({2, 2})), clip_rect(1, 2, 3, 4, 0)}));
  ASSERT_TRUE(p.clip.has_value());
  expect_box(bounds_of(*p.clip), {102, 54, 108, 62}, "world scale 2, then the viewport origin");

  // OffsetClip moves by the mapped offset, without the translation.
  feed(p, canvas, rec(0x4035, 0, floats({1, -1})));
  expect_box(bounds_of(*p.clip), {104, 52, 110, 60}, "offset (2, -2) on the device");

  // A path or region reference to an empty or wrong slot changes nothing.
  p.objects[1] = plus::Obj{plus::PenObj{1, 0}};
  // Slot 1 holds a pen, slot 2 is empty and 77 is past the table. The mode is replace, so a lookup
  // that returned an empty area on failure would show up as a lost clip.
  feed(p, canvas, join({rec(0x4033, 1), rec(0x4034, 1), rec(0x4033, 2), rec(0x4034, 77)}));
  expect_box(bounds_of(*p.clip), {104, 52, 110, 60}, "no path, no region");

  // A region is clipped with in device coordinates; an empty region hides all.
  p.objects[3] = plus::Obj{plus::RegionObj{std::vector<Pt>{}}};
  // Slot 3 with mode 1, intersect. The result is a clip that is present but has no points, which
  // is the opposite of an absent clip: one hides everything, the other nothing.
  feed(p, canvas, rec(0x4034, 3 | (1 << 8)));
  ASSERT_TRUE(p.clip.has_value());
  EXPECT_TRUE(p.clip->empty());

  feed(p, canvas, rec(0x4031, 0));
  EXPECT_FALSE(p.clip.has_value()) << "ResetClip";
  feed(p, canvas, rec(0x4035, 0, floats({1, 1})));
  EXPECT_FALSE(p.clip.has_value()) << "an absent clip stays absent under OffsetClip";

  feed(p, canvas, clip_rect(1, 1, 0, 5, 0));
  ASSERT_TRUE(p.clip.has_value());
  EXPECT_TRUE(p.clip->empty()) << "a clip rectangle of zero width shows nothing";
  const float inf = std::numeric_limits<float>::infinity();
  // The mode is replace, so if the rectangle were taken, the empty clip from the step before would
  // be gone.
  feed(p, canvas, clip_rect(1, 1, inf, 5, 0));
  EXPECT_TRUE(p.clip->empty()) << "a non-finite rectangle is ignored";
}

// ---- Objects ----

Records object(std::uint8_t id, std::uint8_t type, const Le& body) {
  // The id fills the low byte of the flags and the type the byte above it: object(7, 1, ...) has
  // flags 0x0107.
  return rec(0x4008, static_cast<std::uint16_t>(id | (type << 8)), body);
}
// Flag 0x8000 marks a continued piece, and its data then starts with the total size of the whole
// object. The closing record made by object() has no such field, so its data is all object bytes.
Records piece(std::uint8_t id, std::uint8_t type, std::uint32_t total, const std::vector<std::uint8_t>& bytes) {
  return rec(0x4008, static_cast<std::uint16_t>(0x8000 | id | (type << 8)), Le().u32(total).bytes(bytes));
}

// Gives nothing for an empty slot, for an object that is not a fill and for a fill that is not
// solid, so comparing the result with a colour checks all three at once.
std::optional<Rgba> solid_in(const Plus& p, std::size_t slot) {
  if (!p.objects[slot]) return std::nullopt;
  const auto* fill = std::get_if<plus::Fill>(&*p.objects[slot]);
  if (!fill || !std::holds_alternative<plus::SolidColor>(*fill)) return std::nullopt;
  return std::get<plus::SolidColor>(*fill).colour;
}

TEST(PlusObjects, ContinuedPiecesJoinIntoOneObject) {
  const std::vector<std::uint8_t> body = solid_brush(0xFF102030).data();  // 12 bytes
  // Each piece is 4 bytes, a whole padded unit, so rec() adds no padding that would end up inside
  // the joined object.
  const std::vector<std::uint8_t> a(body.begin(), body.begin() + 4), b(body.begin() + 4, body.begin() + 8),
      c(body.begin() + 8, body.end());
  Canvas canvas;
  {
    Plus p = active();
    feed(p, canvas, join({piece(7, 1, 12, a), piece(7, 1, 12, b)}));
    EXPECT_FALSE(p.objects[7]) << "not parsed before the last piece";
    ASSERT_TRUE(p.pending);
    EXPECT_EQ(p.pending->bytes.size(), 8u);
    // The last record has no flag and no total: 8 pending bytes plus these 4 make the 12 of a full
    // brush.
    feed(p, canvas, object(7, 1, Le().bytes(c)));
    EXPECT_EQ(solid_in(p, 7), rgba(0x10, 0x20, 0x30, 0xFF)) << "parsed once from the joined bytes";
    EXPECT_FALSE(p.pending);
  }
  {
    // The last piece may also carry the flag: the object is done when the
    // bytes reach the total.
    Plus p = active();
    // The third piece brings 6 bytes plus padding when 4 are still missing, so the reader has to
    // stop at the total.
    feed(p, canvas, join({piece(7, 1, 12, a), piece(7, 1, 12, b), piece(7, 1, 12, {c[0], c[1], c[2], c[3], 9, 9})}));
    EXPECT_EQ(solid_in(p, 7), rgba(0x10, 0x20, 0x30, 0xFF)) << "bytes past the total are not taken";
    EXPECT_FALSE(p.pending);
  }
  {
    // A piece for another id drops the half-built object; the other id's
    // piece then starts its own.
    Plus p = active();
    // The piece for id 8 replaces the pending object of id 7. The closing record for 7 then finds
    // a pending object of another id, so its own 4 bytes stand alone and cannot form a brush.
    feed(p, canvas, join({piece(7, 1, 12, a), piece(8, 1, 12, b), object(7, 1, Le().bytes(c))}));
    EXPECT_FALSE(p.objects[7]) << "the last piece alone is no brush";
    EXPECT_FALSE(p.objects[8]);
    EXPECT_FALSE(p.pending) << "the record without the flag took the pending one out";
  }
  {
    // A different total restarts the buffer.
    Plus p = active();
    feed(p, canvas, join({piece(7, 1, 12, a), piece(7, 1, 13, b)}));
    ASSERT_TRUE(p.pending);
    // Equal to b alone, not a followed by b: the bytes gathered under the total of 12 must not
    // leak into the object of 13.
    EXPECT_EQ(p.pending->bytes, b);
  }
}

TEST(PlusObjects, TotalsAreCappedAndBuffersGrowOnlyWithTheBytes) {
  Plus p = active();
  Canvas canvas;
  // The declared total is about 4 GB while 16 bytes are delivered. A reader that trusted the
  // number would try to reserve that much from one small record.
  feed(p, canvas, piece(1, 3, 0xFFFFFFFF, std::vector<std::uint8_t>(16, 0)));
  ASSERT_TRUE(p.pending);
  EXPECT_EQ(p.pending->total, Plus::max_object_bytes);
  EXPECT_LT(p.pending->bytes.capacity(), 4096u) << "nothing reserved from the declared total";
  feed(p, canvas, rec(0x4008, 0x8000 | (3 << 8) | 1, Le().u16(1)));
  EXPECT_TRUE(p.pending) << "a continued piece of under 4 bytes is ignored";
}

TEST(PlusObjects, SlotsTakeWhatParsesAndHighIdsAreDropped) {
  Plus p = active();
  Canvas canvas;
  feed(p, canvas, join({object(3, 1, solid_brush(0xFF000000)), object(70, 1, solid_brush(0xFFFFFFFF))}));
  ASSERT_TRUE(solid_in(p, 3));
  // Checking the whole table also catches an id that wraps: 70 is 64 + 6 and would otherwise
  // appear in slot 6.
  for (std::size_t i = 0; i < Plus::slots; ++i) {
    if (i != 3) {
      EXPECT_FALSE(p.objects[i]) << "slot " << i;
    }
  }
  feed(p, canvas, object(3, 1, Le().u32(0xDBC01002).u32(99)));
  EXPECT_FALSE(p.objects[3]) << "an object that does not parse empties its slot";
  // Slot 4 first receives a brush, so the check shows that the second object removed it; an
  // untouched slot would prove nothing.
  feed(p, canvas, join({object(4, 1, solid_brush(0xFF000000)), object(4, 8, Le().u32(0xDBC01002).u32(0))}));
  EXPECT_FALSE(p.objects[4]) << "image attributes give no object";
}

// ---- Clear ----

TEST(PlusClear, FillsTheFrameOnTheDeviceWhateverTheTransforms) {
  struct Case {
    const char* what;
    std::uint32_t argb;
    std::optional<Box> frame;
    std::size_t items;
  };
  // Alpha 0 adds no item, and neither does a frame that is missing or has no positive width and
  // height.
  const std::vector<Case> cases = {
      {"opaque", 0xFF00FF00, Box{10, 20, 30, 40}, 1},
      {"alpha 0", 0x0000FF00, Box{10, 20, 30, 40}, 0},
      {"no frame", 0xFF00FF00, std::nullopt, 0},
      {"zero width", 0xFF00FF00, Box{10, 20, 0, 40}, 0},
      {"negative height", 0xFF00FF00, Box{10, 20, 30, -4}, 0},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    // The mapping scales by 0.5 across and by 2 down and shifts by (7, 3). Together with the
    // rotation and the tiny clip below, each of these would visibly move or cut the rectangle if
    // Clear let it through.
    canvas.mapping.mode = MM_ANISOTROPIC;
    canvas.mapping.window_ext = {100, 100};
    canvas.mapping.viewport_ext = {50, 200};
    canvas.mapping.world = canvas::Xform{1, 0, 0, 1, 7, 3};
    Plus p = active();
    if (c.frame) p.set_frame(*c.frame);
    feed(p, canvas, join({rotate(30), clip_rect(0, 0, 1, 1, 0), rec(0x4009, 0, Le().u32(c.argb))}));
    ASSERT_EQ(canvas.items.size(), c.items) << c.what;
    if (c.items == 0) continue;
    expect_box(bounds_of(points_of(canvas.items[0])), {10, 20, 40, 60}, c.what);
    const auto& shape = std::get<RawShape>(canvas.items[0]);
    EXPECT_EQ(shape.fill, rgba(0, 0xFF, 0)) << c.what;
    EXPECT_EQ(canvas.mapping.world, (canvas::Xform{1, 0, 0, 1, 7, 3})) << "the Canvas state is restored";
  }
}

// ---- The drawing records ----

Le pen_object(float width, std::uint32_t argb) {
  return Le().u32(0xDBC01002).u32(0).u32(0).u32(0).f32(width).bytes(solid_brush(argb).data());
}

TEST(PlusRecords, LengthsReferencesAndValuesDecideWhatIsDrawn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Le rect = floats({10, 10, 20, 20});
  struct Case {
    const char* what;
    Records records;
    std::size_t items;
  };
  // An expected 0 means the whole record is dropped: a count of 3 with data for one rectangle
  // draws none, not one. Fills name their brush in the data, and most outlines name their pen in
  // the low byte of the flags, but DrawPath has its path in the flags and its pen in the data.
  // Flag 0x4000 switches the coordinates to 16-bit integers, so 0xC000 is a literal colour with
  // compressed rectangles.
  const std::vector<Case> cases = {
      {"FillRects, literal colour, two rectangles", fill_rects(0xFF0000FF, {0, 0, 5, 5, 10, 10, 5, 5}), 2},
      {"FillRects, brush slot", fill_rects(1, {0, 0, 5, 5}, 0), 1},
      {"FillRects, empty brush slot", fill_rects(2, {0, 0, 5, 5}, 0), 0},
      {"FillRects, a pen is no brush", fill_rects(0, {0, 0, 5, 5}, 0), 0},
      {"FillRects, compressed", rec(0x400A, 0xC000, Le().u32(0xFF000000).u32(1).i16s({1, 1, 4, 4})), 1},
      {"FillRects, count past the data", rec(0x400A, 0x8000, Le().u32(0xFF000000).u32(3).bytes(rect.data())), 0},
      {"FillRects, shorter than a brush", rec(0x400A, 0x8000, Le().u16(1)), 0},
      {"DrawRects", rec(0x400B, 0, Le().u32(1).bytes(rect.data())), 1},
      {"DrawRects, no pen in the slot", rec(0x400B, 1, Le().u32(1).bytes(rect.data())), 0},
      {"DrawRects, pen id beyond the table", rec(0x400B, 200, Le().u32(1).bytes(rect.data())), 0},
      {"FillPolygon", rec(0x400C, 0x8000, Le().u32(0xFF000000).u32(3).bytes(floats({0, 0, 9, 0, 0, 9}).data())), 1},
      {"FillPolygon, no points", rec(0x400C, 0x8000, Le().u32(0xFF000000).u32(0)), 0},
      {"DrawLines", rec(0x400D, 0, Le().u32(2).bytes(floats({0, 0, 9, 9}).data())), 1},
      {"DrawLines, non-finite point", rec(0x400D, 0, Le().u32(2).bytes(floats({0, 0, nan, 9}).data())), 0},
      {"FillEllipse", rec(0x400E, 0x8000, Le().u32(0xFF000000).bytes(rect.data())), 1},
      {"DrawEllipse", rec(0x400F, 0, rect), 1},
      {"FillPie", rec(0x4010, 0x8000, Le().u32(0xFF000000).bytes(floats({0, 90}).data()).bytes(rect.data())), 1},
      {"FillPie, non-finite sweep",
       rec(0x4010, 0x8000, Le().u32(0xFF000000).bytes(floats({0, nan}).data()).bytes(rect.data())), 0},
      {"FillPie, short", rec(0x4010, 0x8000, Le().u32(0xFF000000).f32(0)), 0},
      {"DrawPie", rec(0x4011, 0, floats({0, 90}).bytes(rect.data())), 1},
      {"DrawArc", rec(0x4012, 0, floats({30, 720}).bytes(rect.data())), 1},
      {"DrawArc, non-finite start", rec(0x4012, 0, floats({nan, 90}).bytes(rect.data())), 0},
      {"DrawArc, short", rec(0x4012, 0, floats({0})), 0},
      {"FillRegion", rec(0x4013, 0x8000 | 4, Le().u32(0xFF000000)), 1},
      {"FillRegion, unbounded region", rec(0x4013, 0x8000 | 5, Le().u32(0xFF000000)), 0},
      {"FillPath", rec(0x4014, 0x8000 | 3, Le().u32(0xFF000000)), 1},
      {"FillPath, no path", rec(0x4014, 0x8000 | 4, Le().u32(0xFF000000)), 0},
      {"DrawPath, pen as u32", rec(0x4015, 3, Le().u32(0)), 1},
      {"DrawPath, no pen", rec(0x4015, 3, Le().u32(3)), 0},
      {"FillClosedCurve",
       rec(0x4016, 0x8000, Le().u32(0xFF000000).f32(0.5f).u32(3).bytes(floats({0, 0, 9, 0, 0, 9}).data())), 1},
      {"FillClosedCurve, non-finite tension",
       rec(0x4016, 0x8000, Le().u32(0xFF000000).f32(nan).u32(3).bytes(floats({0, 0, 9, 0, 0, 9}).data())), 0},
      {"DrawClosedCurve", rec(0x4017, 0, Le().f32(0.5f).u32(3).bytes(floats({0, 0, 9, 0, 0, 9}).data())), 1},
      {"DrawCurve", rec(0x4018, 0, Le().f32(0.5f).u32(0).u32(2).u32(3).bytes(floats({0, 0, 9, 0, 0, 9}).data())), 1},
      {"DrawCurve, short", rec(0x4018, 0, Le().f32(0.5f).u32(0).u32(2)), 0},
      {"DrawBeziers", rec(0x4019, 0, Le().u32(4).bytes(floats({0, 0, 1, 5, 5, 1, 9, 9}).data())), 1},
      {"DrawBeziers, no points", rec(0x4019, 0, Le().u32(0)), 0},
      {"rendering hints", join({rec(0x401D, 0, Le().u32(1)), rec(0x401E, 1), rec(0x4024, 0, Le().u32(1))}), 0},
      {"types outside the table", join({rec(0x4037, 0, Le().u32(0)), rec(0x4002, 0), rec(0x4003, 0, rect)}), 0},
  };
  for (const Case& c : cases) {
    Plus p = active();
    // The slots the table above refers to: 0 a pen, 1 a solid brush, 3 a path, 4 a triangular
    // region and 5 an unbounded region. Slot 2 is left empty on purpose for the failing lookups.
    p.objects[0] = plus::Obj{plus::PenObj{2, rgba(0, 0, 0)}};
    p.objects[1] = plus::Obj{plus::Fill{plus::SolidColor{rgba(9, 9, 9)}}};
    p.objects[3] = plus::Obj{plus::PathObj{{Op::move({0, 0}), Op::line({9, 0}), Op::line({0, 9}), Op::close()}}};
    p.objects[4] = plus::Obj{plus::RegionObj{std::vector<Pt>{{0, 0}, {9, 0}, {0, 9}}}};
    p.objects[5] = plus::Obj{plus::RegionObj{std::nullopt}};
    Canvas canvas;
    feed(p, canvas, c.records);
    EXPECT_EQ(canvas.items.size(), c.items) << c.what;
    // Checked for records that draw and for those that are dropped, so an early exit must not
    // leave the Canvas with the record's transform or clip.
    EXPECT_EQ(canvas.mapping.world, canvas::Xform{}) << c.what << ": the Canvas state is restored";
    EXPECT_FALSE(canvas.convex_clip) << c.what;
  }
}

TEST(PlusRecords, ShapesGoThroughTheWorldPageAndClip) {
  Canvas canvas;
  Plus p = active();
  // A point x lands at (x + 5) * 2, so the rectangle from 0 to 100 spans 10 to 210. The clip goes
  // through the same transform and spans 10 to 50 across, which cuts the first rectangle; the
  // second is drawn after the clip is reset and keeps its full width.
  feed(p, canvas,
       join({rec(0x4030, 2, floats({2})), translate(5, 0), clip_rect(0, 0, 20, 20, 0), fill_rects(0xFF00FF00, {0, 0, 100, 4}),
             rec(0x4031, 0), fill_rects(0xFF00FF00, {0, 0, 100, 4})}));
  ASSERT_EQ(canvas.items.size(), 2u);
  expect_box(bounds_of(points_of(canvas.items[0])), {10, 0, 50, 8}, "cut to the clip, in device units");
  expect_box(bounds_of(points_of(canvas.items[1])), {10, 0, 210, 8}, "the page scale applies to the translation");
}

TEST(PlusRecords, DrawLinesClosesWithFlag2000) {
  for (const bool closed : {false, true}) {
    Plus p = active();
    p.objects[0] = plus::Obj{plus::PenObj{2, rgba(0, 0, 0)}};
    Canvas canvas;
    // The same three points are sent both times. On this record 0x2000 closes the figure, whereas
    // on a transform record the same bit means that it applies after.
    feed(p, canvas, rec(0x400D, closed ? 0x2000 : 0, Le().u32(3).bytes(floats({0, 0, 9, 0, 0, 9}).data())));
    ASSERT_EQ(canvas.items.size(), 1u);
    const auto& path = std::get<RawShape>(canvas.items[0]).path;
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back().kind == OpKind::Close, closed);
  }
}

TEST(PlusRecords, ImagesGoIntoTheirDestinationBox) {
  auto image = std::make_shared<dib::Image>();
  image->width = 2;
  image->height = 2;
  // 2 by 2 pixels of 4 bytes each, 16 in all.
  image->pixels.assign(16, 255);
  // The 24 bytes that come before the destination in both image records.
  const Le source = Le().u32(0).u32(2).bytes(floats({0, 0, 2, 2}).data());
  struct Case {
    const char* what;
    Records records;
    std::optional<Box> dest;
  };
  // The three points are the top left, top right and bottom left corners: (10, 20), (40, 20) and
  // (10, 60) give width 30 and height 40. The good case declares a count of 0 and the failing one
  // declares 3 with two points present, so only the data decides.
  const std::vector<Case> cases = {
      {"DrawImage", rec(0x401A, 1, Le(source).bytes(floats({10, 20, 30, 40}).data())), Box{10, 20, 30, 40}},
      {"DrawImage, compressed destination", rec(0x401A, 0x4001, Le(source).i16s({10, 20, 30, 40})),
       Box{10, 20, 30, 40}},
      {"DrawImage, short", rec(0x401A, 1, Le(source)), std::nullopt},
      {"DrawImage, empty slot", rec(0x401A, 2, Le(source).bytes(floats({10, 20, 30, 40}).data())), std::nullopt},
      // The count at 24 is not read: three points are taken.
      {"DrawImagePoints", rec(0x401B, 1, Le(source).u32(0).bytes(floats({10, 20, 40, 20, 10, 60}).data())),
       Box{10, 20, 30, 40}},
      {"DrawImagePoints, two points", rec(0x401B, 1, Le(source).u32(3).bytes(floats({10, 20, 40, 20}).data())),
       std::nullopt},
  };
  for (const Case& c : cases) {
    Plus p = active();
    p.objects[1] = plus::Obj{plus::ImageData{plus::BitmapPtr(image)}};
    Canvas canvas;
    feed(p, canvas, c.records);
    if (!c.dest) {
      EXPECT_TRUE(canvas.items.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(canvas.items.size(), 1u) << c.what;
    const auto* bitmap = std::get_if<RawBitmap>(&canvas.items[0]);
    ASSERT_NE(bitmap, nullptr) << c.what;
    EXPECT_EQ(bitmap->dest, *c.dest) << c.what;
  }
}

TEST(PlusRecords, StringRecordsReachTheTextDrawers) {
  const Le text = Le().u16('H').u16('i');
  struct Case {
    const char* what;
    Records records;
    std::size_t items;
  };
  // The font slot is the low byte of the flags, so 0x8001 names slot 1, which is empty. In the
  // last case 0x8000 is missing, so 7 is read as a brush slot, and that slot is empty too.
  const std::vector<Case> cases = {
      {"DrawString", rec(0x401C, 0x8000, Le().u32(0xFF000000).u32(9).u32(2).bytes(floats({0, 0, 100, 50}).data()).bytes(text.data())), 1},
      {"DrawString, no font in the slot", rec(0x401C, 0x8001, Le().u32(0xFF000000).u32(9).u32(2).bytes(floats({0, 0, 100, 50}).data()).bytes(text.data())), 0},
      {"DrawDriverString", rec(0x4036, 0x8000, Le().u32(0xFF000000).u32(1).u32(0).u32(2).bytes(text.data()).bytes(floats({5, 20, 12, 20}).data())), 1},
      {"DrawDriverString, no brush", rec(0x4036, 0, Le().u32(7).u32(1).u32(0).u32(2).bytes(text.data()).bytes(floats({5, 20, 12, 20}).data())), 0},
  };
  for (const Case& c : cases) {
    Plus p = active();
    p.objects[0] = plus::Obj{plus::FontObj{"Arial", 12, 2, 0}};
    Canvas canvas;
    feed(p, canvas, c.records);
    EXPECT_EQ(canvas.items.size(), c.items) << c.what;
    if (c.items == 1) {
      EXPECT_TRUE(std::holds_alternative<RawText>(canvas.items[0])) << c.what;
    }
  }
}

// ---- Limits shared with the Canvas ----

TEST(PlusLimits, DrawingUnderAClipThatShowsNothingEndsAtTheItemLimit) {
  // Five records of 50,000 rectangles under an empty clip: the fifth
  // record finds the Canvas full after 200,000 hidden items.
  Le rects;
  rects.u32(0xFF0000FF).u32(50'000);
  for (int i = 0; i < 50'000; ++i) rects.f32(1).f32(1).f32(2).f32(2);
  const Records fill = rec(0x400A, 0x8000, rects);
  // The header is needed because this Plus starts inactive. A clip rectangle of width 0 leaves a
  // clip that hides everything, so the item list alone would never reach its limit and the hidden
  // items have to be counted.
  Records all = join({header(), clip_rect(0, 0, 0, 10, 0)});
  for (int i = 0; i < 5; ++i) all = join({all, fill});
  // A probe at the end: if the loop were still reading, this Save would leave an entry on the
  // stack.
  all = join({all, save(1)});
  Plus p;
  Canvas canvas;
  feed(p, canvas, all);
  EXPECT_TRUE(canvas.full);
  EXPECT_TRUE(canvas.items.empty());
  EXPECT_EQ(canvas.items_hidden, canvas::max_items);
  EXPECT_TRUE(p.saved.empty()) << "records after the full list are not read";
  EXPECT_FALSE(canvas.count_hidden) << "counting ends with the record";
}

}  // namespace plus_test

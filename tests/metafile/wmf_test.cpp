// WMF records one at a time over a fresh Canvas: objects in the lowest free
// slot with placeholders that keep later numbers, the fields each function
// reads at its offsets, records too short for their fields, text with and
// without its rectangle, and the blits with and without a bitmap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "metafile/canvas.h"
#include "metafile/wmf.h"
#include "wmf_writer.h"

namespace {

namespace mf = sheetloom_metafile;
using mf::Canvas;
using mf::Op;
using mf::OpKind;
using mf::Pt;
using wmf_test::cut;
using wmf_test::Params;
using wmf_test::record;

// Hands a single record to the handler with no file header or end record around it. Whatever one
// record leaves for the next lives in the Canvas, so the order of feed calls within a test
// matters.
void feed(Canvas& c, const wmf_test::Bytes& r) { mf::wmf::handle(c, mf::Bytes(r)); }

// Gives null both for an index past the end and for an item of another type, so one ASSERT_NE
// covers the count and the kind. The pointer refers into c.items and can dangle once another
// record adds an item.
template <class T>
const T* item(const Canvas& c, std::size_t i) {
  return i < c.items.size() ? std::get_if<T>(&c.items[i]) : nullptr;
}

// Null stands for three cases: a slot past the table, a slot that is empty, and a slot that holds
// another kind of object.
const mf::Pen* pen_in(const Canvas& c, std::size_t slot) {
  if (slot >= c.objects.size() || !c.objects[slot]) return nullptr;
  return std::get_if<mf::Pen>(&*c.objects[slot]);
}

// A placeholder is an occupied slot, unlike an empty optional, which is free for the next object
// created. The middle test keeps the dereference from reaching an empty slot.
bool placeholder_in(const Canvas& c, std::size_t slot) {
  return slot < c.objects.size() && c.objects[slot] &&
         std::holds_alternative<mf::canvas::Placeholder>(*c.objects[slot]);
}

// Function numbers of the object records; the other functions are written as literals in the calls
// that build their records.
constexpr std::uint16_t kSelect = 0x012D;
constexpr std::uint16_t kDelete = 0x01F0;
constexpr std::uint16_t kPen = 0x02FA;
constexpr std::uint16_t kBrush = 0x02FC;
constexpr std::uint16_t kFont = 0x02FB;

// The parameters are the style, the width as an x and y pair with y left at 0, and a colour whose
// lowest byte is red, so 0x000000FF makes a red pen.
wmf_test::Bytes pen(int style, int width, std::uint32_t colour) {
  return record(kPen, Params{style, width, 0}.dword(colour));
}

TEST(WmfObjects, PlaceholdersKeepTheSlotNumbersOfTheFile) {
  // Palette, region and old-style pattern brush each hold a slot, so the
  // pen created after them is object 3, and slot 1 freed takes the next one.
  Canvas c;
  feed(c, record(0x00F7, Params{0x300, 0}));  // META_CREATEPALETTE
  feed(c, record(0x06FF, Params{0, 0, 0}));   // META_CREATEREGION
  feed(c, record(0x01F9, Params{0}));         // META_CREATEPATTERNBRUSH
  feed(c, pen(0, 3, 0x000000FF));
  ASSERT_EQ(c.objects.size(), 4u);
  EXPECT_TRUE(placeholder_in(c, 0) && placeholder_in(c, 1) && placeholder_in(c, 2));
  // Selecting object 3 reaches the pen only if all three objects before it took a slot; a skipped
  // record would have moved the pen to a lower number.
  feed(c, record(kSelect, Params{3}));
  EXPECT_EQ(c.pen.width, 3);
  EXPECT_EQ(c.pen.colour, mf::rgba(255, 0, 0));

  // Deleting empties slot 1 without moving slots 2 and 3. The blue pen then lands in slot 1, and
  // the table still has four entries, which shows that the slot was reused and nothing was
  // appended.
  feed(c, record(kDelete, Params{1}));
  feed(c, pen(0, 7, 0x00FF0000));
  const mf::Pen* p = pen_in(c, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 7);
  EXPECT_EQ(p->colour, mf::rgba(0, 0, 255));
  EXPECT_EQ(c.objects.size(), 4u);
}

// The palette takes slot 0 although nothing here selects it. Were it skipped, the pen would be
// object 0 and selecting 1 would leave the default pen in place.
TEST(WmfObjects, PaletteThenPenSelectsThePenAsObjectOne) {
  Canvas c;
  feed(c, record(0x00F7, Params{0x300, 0}));
  feed(c, pen(0, 4, 0x0000FF00));
  feed(c, record(kSelect, Params{1}));
  EXPECT_EQ(c.pen.width, 4);
  EXPECT_EQ(c.pen.colour, mf::rgba(0, 255, 0));
}

TEST(WmfObjects, HighBitIndexSelectsAStockObject) {
  Canvas c;
  // With the high bit set the index names a stock object, here 5, and the object table is not
  // consulted; it is still empty in this test.
  feed(c, record(kSelect, Params{0x8005}));  // NULL_BRUSH
  EXPECT_EQ(c.brush.style, mf::BS_NULL);
  feed(c, record(kSelect, Params{0x8008}));  // NULL_PEN
  EXPECT_EQ(c.pen.style, 5u);
  // Both stock objects have to be selected before the rectangle, because a shape left with either
  // a fill or a stroke would still be recorded as an item.
  feed(c, record(0x041B, Params{40, 30, 20, 10}));
  EXPECT_TRUE(c.items.empty()) << "a null pen and a null brush draw nothing";
}

TEST(WmfObjects, PenAndBrushFieldsAtTheirOffsets) {
  Canvas c;
  // Read from the low end, 0x80102030 is red 0x30, green 0x20, blue 0x10, and a top byte of 0x80
  // that must not end up as alpha.
  feed(c, pen(5, 9, 0x80102030));
  const mf::Pen* p = pen_in(c, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->style, 5u);
  EXPECT_EQ(p->width, 9);
  EXPECT_EQ(p->colour, mf::rgba(0x30, 0x20, 0x10)) << "the COLORREF's top byte is dropped and alpha made opaque";

  struct Case {
    std::string name;
    wmf_test::Bytes rec;
    std::uint32_t style;
    std::uint32_t hatch;
  };
  // The hatch word follows the colour and counts only for style 2. When the record ends before it,
  // the brush is still created with hatch 0 instead of being refused.
  const std::vector<Case> cases = {
      {"solid ignores the hatch word", record(kBrush, Params{0}.dword(0x00112233).word(3)), 0, 0},
      {"hatched reads the hatch", record(kBrush, Params{2}.dword(0x00112233).word(3)), 2, 3},
      {"hatched without the hatch word", record(kBrush, Params{2}.dword(0x00112233)), 2, 0},
  };
  for (const Case& k : cases) {
    // A fresh canvas for each case puts the brush in slot 0, which is the object that the next
    // record selects.
    Canvas b;
    feed(b, k.rec);
    feed(b, record(kSelect, Params{0}));
    EXPECT_EQ(b.brush.style, k.style) << k.name;
    EXPECT_EQ(b.brush.hatch, k.hatch) << k.name;
    EXPECT_EQ(b.brush.colour, mf::rgba(0x33, 0x22, 0x11)) << k.name;
  }
}

// The pointer is borrowed from the font held in the canvas slot, so it is good only while that
// object lives. Null covers a missing slot, an empty one and an object that is not a font.
const mf::Font* font_in(const Canvas& c, std::size_t slot) {
  if (slot >= c.objects.size() || !c.objects[slot]) return nullptr;
  const auto* f = std::get_if<mf::FontPtr>(&*c.objects[slot]);
  return f ? f->get() : nullptr;
}

TEST(WmfObjects, FontRecordsOfEveryLengthTakeASlot) {
  // Five words (height, width, escapement, orientation, weight) fill offsets 6 to 15, four flag
  // bytes end with the character set at 19, four more bytes follow, and the face starts at 24. The
  // caller adds the zero byte that ends the face, so that one case can leave it out.
  const auto full = [](int weight, std::string_view face) {
    return Params{-24, 10, 450, 0, weight}.byte(1).byte(1).byte(0).byte(238).dword(0).text(face);
  };
  struct Case {
    std::string name;
    wmf_test::Bytes rec;
    float height;
    std::uint16_t weight;
    std::uint8_t charset;
    std::string face;
  };
  // Fields that the record does not reach read as 0, and the font is created all the same. Weights
  // are held to 0 through 1000, so -5 gives 0 and 4000 gives 1000. The unterminated face has 36
  // characters and keeps 32: the 26 letters and the digits 0 to 5.
  const std::vector<Case> cases = {
      {"record of 6 bytes", record(kFont), 0, 0, 0, ""},
      {"height only", record(kFont, Params{-24}), -24, 0, 0, ""},
      {"everything, padded face", record(kFont, full(700, "  Arial Black \t").byte(0)), -24, 700, 238, "Arial Black"},
      {"negative weight", record(kFont, full(-5, "Symbol").byte(0)), -24, 0, 238, "Symbol"},
      {"weight past 1000", record(kFont, full(4000, "Symbol").byte(0)), -24, 1000, 238, "Symbol"},
      {"face without its end byte stops at 32",
       record(kFont, full(400, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")), -24, 400, 238,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
      {"face in Windows-1252", record(kFont, full(400, "Caf\xE9").byte(0)), -24, 400, 238, "Caf\xC3\xA9"},
      {"no-break spaces trimmed too", record(kFont, full(400, "\xA0 Wingdings\xA0").byte(0)), -24, 400, 238,
       "Wingdings"},
      {"only white space", record(kFont, full(400, " \xA0\t").byte(0)), -24, 400, 238, ""},
  };
  for (const Case& k : cases) {
    Canvas c;
    feed(c, k.rec);
    // The pen is created only to show which slot comes next. A short font record that took no slot
    // would put this pen in slot 0 and shift every later object number.
    feed(c, pen(0, 1, 0));
    const mf::Font* f = font_in(c, 0);
    ASSERT_NE(f, nullptr) << k.name;
    EXPECT_EQ(f->height, k.height) << k.name;
    EXPECT_EQ(f->weight, k.weight) << k.name;
    EXPECT_EQ(f->charset, k.charset) << k.name;
    EXPECT_EQ(f->face, k.face) << k.name;
    EXPECT_NE(pen_in(c, 1), nullptr) << k.name << ": the next object goes to slot 1";
  }
  // The remaining fields are checked once, on a complete record, because the table above compares
  // only height, weight, character set and face.
  Canvas c;
  feed(c, record(kFont, full(400, "Arial").byte(0)));
  const mf::Font* f = font_in(c, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 10);
  EXPECT_EQ(f->escapement, 450);
  EXPECT_EQ(f->italic, 1);
  EXPECT_EQ(f->underline, 1);
  EXPECT_EQ(f->strike_out, 0);
}

// One canvas runs through the whole test, and modes are set and then set back so that a value
// equal to the default cannot pass by itself: background mode 1 turns bk_opaque off and 2 turns it
// on again.
TEST(WmfState, ModesColoursAndMappingFields) {
  Canvas c;
  feed(c, record(0x0102, Params{1}));  // SETBKMODE TRANSPARENT
  EXPECT_FALSE(c.bk_opaque);
  feed(c, record(0x0102, Params{2}));
  EXPECT_TRUE(c.bk_opaque);
  feed(c, record(0x0103, Params{8}));
  EXPECT_EQ(c.mapping.mode, 8u);
  feed(c, record(0x0104, Params{7}));
  EXPECT_EQ(c.rop2, 7u);
  feed(c, record(0x0106, Params{2}));  // WINDING
  EXPECT_FALSE(c.even_odd);
  feed(c, record(0x0106, Params{1}));
  EXPECT_TRUE(c.even_odd);
  feed(c, record(0x012E, Params{0x18}));
  EXPECT_EQ(c.text_align, 0x18u);
  // The low byte is red here too: 0x01020304 gives red 4, green 3, blue 2, and the top byte 1 is
  // dropped.
  feed(c, record(0x0201, Params{}.dword(0x01020304)));
  EXPECT_EQ(c.bk_colour, mf::rgba(4, 3, 2));
  feed(c, record(0x0209, Params{}.dword(0x00A0B0C0)));
  EXPECT_EQ(c.text_colour, mf::rgba(0xC0, 0xB0, 0xA0));

  feed(c, record(0x020B, Params{-20, 10}));  // y first, then x
  EXPECT_EQ(c.mapping.window_org, (Pt{10, -20}));
  // Setting an origin must leave the extent flag alone; only the extent record that follows may
  // raise it. The viewport pair below is held to the same rule.
  EXPECT_FALSE(c.window_ext_set);
  feed(c, record(0x020C, Params{-100, 200}));
  EXPECT_EQ(c.mapping.window_ext, (Pt{200, -100}));
  EXPECT_TRUE(c.window_ext_set);
  feed(c, record(0x020D, Params{7, 5}));
  EXPECT_EQ(c.mapping.viewport_org, (Pt{5, 7}));
  EXPECT_FALSE(c.viewport_ext_set);
  feed(c, record(0x020E, Params{100, 400}));
  EXPECT_EQ(c.mapping.viewport_ext, (Pt{400, 100}));
  EXPECT_TRUE(c.viewport_ext_set);

  feed(c, record(0x001E));  // SAVEDC
  feed(c, record(0x001E));
  EXPECT_EQ(c.stack.size(), 2u);
  // A negative argument counts back from the latest save, so -2 with two saved states returns to
  // the first one and leaves the stack empty.
  feed(c, record(0x0127, Params{-2}));
  EXPECT_TRUE(c.stack.empty());
}

TEST(WmfState, RecordsOneWordShortChangeNothing) {
  struct Case {
    std::string name;
    wmf_test::Bytes rec;
  };
  // The second argument of cut is the number of bytes kept, counting the 6 bytes of size and
  // function. A pen record has 6 + 2 + 4 + 4 = 16 bytes, so keeping 14 loses half of its colour; a
  // rectangle has 14, and keeping 12 loses the left edge. The polygon claims three points, but 16
  // bytes hold only two after the count.
  const std::vector<Case> cases = {
      {"SETBKMODE", cut(record(0x0102, Params{1}), 6)},
      {"SETMAPMODE", cut(record(0x0103, Params{8}), 6)},
      {"SETWINDOWEXT", cut(record(0x020C, Params{5, 5}), 8)},
      {"SETVIEWPORTEXT", cut(record(0x020E, Params{5, 5}), 8)},
      {"CREATEPENINDIRECT", cut(pen(0, 5, 0xFF), 14)},
      {"CREATEBRUSHINDIRECT", cut(record(kBrush, Params{0}.dword(0xFF)), 10)},
      {"RECTANGLE", cut(record(0x041B, Params{40, 30, 20, 10}), 12)},
      {"ELLIPSE", cut(record(0x0418, Params{40, 30, 20, 10}), 12)},
      {"ROUNDRECT", cut(record(0x061C, Params{4, 4, 40, 30, 20, 10}), 16)},
      {"ARC", cut(record(0x0817, Params{0, 0, 0, 0, 40, 30, 20, 10}), 20)},
      {"POLYGON with a point missing", cut(record(0x0324, Params{3, 0, 0, 10, 0, 10, 10}), 16)},
      {"INTERSECTCLIPRECT", cut(record(0x0416, Params{40, 30, 20, 10}), 12)},
      {"TEXTOUT without x", cut(record(0x0521, Params{2}.text("ab").word(5).word(6)), 12)},
  };
  for (const Case& k : cases) {
    // Each record meets an untouched canvas, so the checks compare against its defaults: opaque
    // background, mapping mode 1, no extents set, no clip, no items and no objects.
    Canvas c;
    feed(c, k.rec);
    EXPECT_TRUE(c.items.empty()) << k.name;
    EXPECT_TRUE(c.objects.empty()) << k.name;
    EXPECT_TRUE(c.bk_opaque) << k.name;
    EXPECT_EQ(c.mapping.mode, 1u) << k.name;
    EXPECT_FALSE(c.window_ext_set || c.viewport_ext_set) << k.name;
    EXPECT_FALSE(c.clip) << k.name;
  }
}

// The points of a raw shape's path, without the close commands.
std::vector<Pt> points_of(const std::vector<Op>& path) {
  // Control points of curves are included, since each operation adds as many points as op.points()
  // reports; a close adds none.
  std::vector<Pt> out;
  for (const Op& op : path) {
    for (int i = 0; i < op.points(); ++i) out.push_back(op.p[static_cast<std::size_t>(i)]);
  }
  return out;
}

// Counts the closed figures of a path, so 0 means that it was left open and 2 that two polygons
// share one shape.
int closes(const std::vector<Op>& path) {
  int n = 0;
  for (const Op& op : path) n += op.kind == OpKind::Close;
  return n;
}

TEST(WmfDrawing, ShapesReadTheirBoxesBottomFirst) {
  // Defaults: solid white brush, black pen of width 0.
  Canvas c;
  // Bottom 40, right 30, top 20 and left 10 become the corners (10, 20), (30, 20), (30, 40), (10,
  // 40). Reading the words in left, top, right, bottom order would give other points, because all
  // four values differ.
  feed(c, record(0x041B, Params{40, 30, 20, 10}));  // RECTANGLE bottom, right, top, left
  const auto* rect = item<mf::RawShape>(c, 0);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(points_of(rect->path), (std::vector<Pt>{{10, 20}, {30, 20}, {30, 40}, {10, 40}}));
  EXPECT_EQ(closes(rect->path), 1);
  EXPECT_EQ(rect->fill, mf::rgba(255, 255, 255));
  EXPECT_TRUE(rect->stroke.has_value());

  // The same box has its right edge at 30 and its vertical middle at (20 + 40) / 2 = 30, hence the
  // start at (30, 30).
  feed(c, record(0x0418, Params{40, 30, 20, 10}));  // ELLIPSE
  const auto* ellipse = item<mf::RawShape>(c, 1);
  ASSERT_NE(ellipse, nullptr);
  ASSERT_FALSE(ellipse->path.empty());
  EXPECT_EQ(ellipse->path.front().p[0], (Pt{30, 30})) << "starts at the right end of the middle";
  EXPECT_TRUE(ellipse->fill.has_value());

  // The corner height comes before the corner width. With width 8 the path starts at 10 + 8 / 2 =
  // 14 on the top edge; swapping the two would give 13.
  feed(c, record(0x061C, Params{6, 8, 40, 30, 20, 10}));  // ROUNDRECT corner h 6, w 8
  const auto* round = item<mf::RawShape>(c, 2);
  ASSERT_NE(round, nullptr);
  ASSERT_FALSE(round->path.empty());
  EXPECT_EQ(round->path.front().p[0], (Pt{14, 20})) << "left + half the corner width";
}

TEST(WmfDrawing, ArcIsOpenPieAndChordAreFilled) {
  // Box (0, 0)-(100, 100), start at the right, end at the bottom.
  const Params arc{100, 50, 50, 100, 100, 100, 0, 0};
  struct Case {
    std::uint16_t function;
    bool filled;
  };
  // The three functions share one layout and differ in the outcome: the first is stroked only and
  // stays open, while the other two are filled and closed once.
  for (const Case k : {Case{0x0817, false}, Case{0x081A, true}, Case{0x0830, true}}) {
    Canvas c;
    feed(c, record(k.function, arc));
    const auto* s = item<mf::RawShape>(c, 0);
    ASSERT_NE(s, nullptr) << std::hex << k.function;
    EXPECT_EQ(s->fill.has_value(), k.filled) << std::hex << k.function;
    EXPECT_TRUE(s->stroke.has_value()) << std::hex << k.function;
    EXPECT_EQ(closes(s->path), k.filled ? 1 : 0) << std::hex << k.function;
  }
}

TEST(WmfDrawing, PolygonsPolylinesAndLines) {
  Canvas c;
  // Point lists give x before y, the reverse of the box and position records. The first word is
  // the number of points.
  feed(c, record(0x0324, Params{3, 0, 0, 10, 0, 10, 10}));  // POLYGON
  const auto* polygon = item<mf::RawShape>(c, 0);
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(points_of(polygon->path), (std::vector<Pt>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(closes(polygon->path), 1);
  EXPECT_TRUE(polygon->fill.has_value());

  feed(c, record(0x0325, Params{2, -5, 5, 15, -15}));  // POLYLINE
  const auto* line = item<mf::RawShape>(c, 1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(points_of(line->path), (std::vector<Pt>{{-5, 5}, {15, -15}}));
  EXPECT_EQ(closes(line->path), 0);
  EXPECT_FALSE(line->fill.has_value());

  feed(c, record(0x0214, Params{20, 10}));  // MOVETO y, x
  EXPECT_EQ(c.position, (Pt{10, 20}));
  // The line starts at the position set by the record before it and moves that position to its own
  // end, so a following line would continue from (30, 40).
  feed(c, record(0x0213, Params{40, 30}));  // LINETO
  const auto* seg = item<mf::RawShape>(c, 2);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(points_of(seg->path), (std::vector<Pt>{{10, 20}, {30, 40}}));
  EXPECT_EQ(c.position, (Pt{30, 40}));
}

TEST(WmfDrawing, PolyPolygonNeedsEveryCountAndPointInsideTheRecord) {
  // The words are the number of polygons, one count for each, then all points in a row: two
  // triangles of three points make six. Both go into a single shape, as the two closes below
  // confirm.
  const auto two = Params{2, 3, 3, 0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 30, 30};
  Canvas c;
  feed(c, record(0x0538, two));
  const auto* s = item<mf::RawShape>(c, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(closes(s->path), 2);
  EXPECT_EQ(points_of(s->path).size(), 6u);
  EXPECT_TRUE(s->fill.has_value());

  struct Case {
    std::string name;
    wmf_test::Bytes rec;
  };
  // The first case keeps 6 header bytes, 2 for the number of polygons, 4 for the counts, 20 for
  // five points and 2 more, so the sixth point has its x but no y. The second claims 40 polygons
  // and supplies two counts. In each case nothing is drawn, not even the polygons that are
  // complete.
  const std::vector<Case> bad = {
      {"a point short", cut(record(0x0538, two), 6 + 2 + 4 + 5 * 4 + 2)},
      {"counts past the end", record(0x0538, Params{40, 3, 3})},
      {"counts past 2,000,000 in all", record(0x0538, [] {
         // 31 counts of 65535 add up to 2,031,585, just past the limit in the case name; 30 of
         // them would make 1,966,050 and stay below it.
         Params p{31};
         for (int i = 0; i < 31; ++i) p.word(65535);
         return p;
       }())},
  };
  for (const Case& k : bad) {
    Canvas b;
    feed(b, k.rec);
    EXPECT_TRUE(b.items.empty()) << k.name;
  }
}

TEST(WmfDrawing, ClipRectanglesReadLeftAtTwelve) {
  Canvas c;
  // After the 6 header bytes come bottom at 6, right at 8, top at 10 and left at 12, which gives
  // the rectangle (10, 20) to (30, 40).
  feed(c, record(0x0416, Params{40, 30, 20, 10}));  // INTERSECTCLIPRECT
  ASSERT_TRUE(c.clip);
  ASSERT_EQ(c.clip->size(), 1u);
  EXPECT_EQ((*c.clip)[0], (mf::Rect{10, 20, 30, 40}));
  feed(c, record(0x0415, Params{40, 30, 20, 10}));  // EXCLUDECLIPRECT of the same
  ASSERT_TRUE(c.clip);
  // An empty list inside a set clip means that nothing is visible, which differs from an unset
  // clip, where no clipping applies. Excluding the whole clip must end in the first state.
  EXPECT_TRUE(c.clip->empty());
}

// Null when the item is missing or is not text. The result is borrowed from the item, so it must
// not be kept longer than the canvas.
const mf::Text* text_of(const Canvas& c, std::size_t i) {
  const auto* t = item<mf::RawText>(c, i);
  return t ? t->text.get() : nullptr;
}

TEST(WmfText, TextOutReadsThePointAfterThePaddedString) {
  struct Case {
    std::string name;
    std::string text;
    Pt origin;
  };
  // The string starts at offset 8 and is padded to an even length: three and four bytes both put y
  // at 12 and x at 14, while one byte puts them at 10 and 12.
  for (const Case& k : {Case{"three bytes", "abc", {14, 12}}, Case{"four bytes", "abcd", {14, 12}},
                        Case{"one byte", "x", {10, 8}}}) {
    Canvas c;
    // The words after the padded string are y then x; with 3 bytes y is at 12.
    Params p{static_cast<int>(k.text.size())};
    p.text(k.text).even().word(static_cast<int>(k.origin.y)).word(static_cast<int>(k.origin.x));
    feed(c, record(0x0521, p));
    const mf::Text* t = text_of(c, 0);
    ASSERT_NE(t, nullptr) << k.name;
    EXPECT_EQ(t->text, k.text) << k.name;
    EXPECT_EQ(t->origin, k.origin) << k.name;
    EXPECT_TRUE(t->advances.empty()) << k.name;
  }
}

TEST(WmfText, TextOutUsesTheSelectedFontsCodePage) {
  Canvas c;
  feed(c, record(kFont, Params{-20, 0, 0, 0, 400}.byte(0).byte(0).byte(0).byte(204).dword(0).text("Arial").byte(0)));
  // Decoding depends on this selection. With character set 204 the bytes 0xCF 0xF0 are U+041F and
  // U+0440; under the Western page they would be other letters.
  feed(c, record(kSelect, Params{0}));
  feed(c, record(0x0521, Params{2}.text("\xCF\xF0").word(5).word(6)));  // Cyrillic "Пр"
  const mf::Text* t = text_of(c, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "\xD0\x9F\xD1\x80");
}

TEST(WmfText, ExtTextOutRectangleStringAndAdvances) {
  constexpr int kClipped = 0x0004;
  {
    // No rectangle: the string starts at 14, advances follow it padded.
    Canvas c;
    // The words are y, x, the count and the options, so the string starts at 6 + 8 = 14. Three
    // bytes and one of padding end at 18, where the three advances begin.
    feed(c, record(0x0A32, Params{20, 10, 3, 0}.text("abc").even().word(7).word(8).word(9)));
    const mf::Text* t = text_of(c, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "abc");
    EXPECT_EQ(t->advances, (std::vector<float>{7, 8, 9}));
    EXPECT_FALSE(t->clip_rect.has_value());
  }
  {
    // With ETO_CLIPPED the rectangle comes first; one advance short gives none.
    Canvas c;
    // The rectangle takes four more words and moves the string to 22. Two advances cannot serve
    // three characters, so the whole list is dropped and the text is kept.
    feed(c, record(0x0A32, Params{20, 10, 3, kClipped, 1, 2, 30, 40}.text("abc").even().word(7).word(8)));
    const mf::Text* t = text_of(c, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "abc");
    EXPECT_TRUE(t->advances.empty());
    EXPECT_TRUE(t->clip_rect.has_value());
  }
  {
    // The record ends right after the rectangle: nothing to draw.
    Canvas c;
    feed(c, record(0x0A32, Params{20, 10, 3, kClipped, 1, 2, 30, 40}));
    EXPECT_TRUE(c.items.empty());
  }
  {
    // A string longer than the record is cut to what the record holds.
    Canvas c;
    // The count says 500 but four bytes remain, and those four are drawn; a count that is too
    // large does not refuse the record.
    feed(c, record(0x0A32, Params{20, 10, 500, 0}.text("abcd")));
    const mf::Text* t = text_of(c, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "abcd");
  }
}

TEST(WmfBlits, BitmapLessBlitsFillTheirDestination) {
  struct Case {
    std::string name;
    wmf_test::Bytes rec;
    std::vector<Pt> corners;
  };
  // A red current brush.
  const std::vector<Case> cases = {
      // DIBBITBLT of 24 bytes: rop, reserved, src y, src x, height, width, y, x.
      {"DIBBITBLT PATCOPY", record(0x0940, Params{}.dword(mf::PATCOPY).word(0).word(0).word(0).word(20).word(30).word(5).word(7)),
       {{7, 5}, {37, 5}, {37, 25}, {7, 25}}},
      {"DIBSTRETCHBLT PATCOPY",
       record(0x0B41, Params{}.dword(mf::PATCOPY).word(0).word(0).word(0).word(0).word(0).word(20).word(30).word(5).word(7)),
       {{7, 5}, {37, 5}, {37, 25}, {7, 25}}},
      {"PATBLT", record(0x061D, Params{}.dword(mf::PATCOPY).word(20).word(30).word(5).word(7)),
       {{7, 5}, {37, 5}, {37, 25}, {7, 25}}},
  };
  // The brush has to be created and selected before the blit, since PATCOPY paints with the
  // current brush. Position (7, 5) with width 30 and height 20 gives the opposite corner (37, 25),
  // and no outline is drawn although a pen is current.
  for (const Case& k : cases) {
    Canvas c;
    feed(c, record(kBrush, Params{0}.dword(0x000000FF)));
    feed(c, record(kSelect, Params{0}));
    feed(c, k.rec);
    const auto* s = item<mf::RawShape>(c, 0);
    ASSERT_NE(s, nullptr) << k.name;
    EXPECT_EQ(s->fill, mf::rgba(255, 0, 0)) << k.name;
    EXPECT_FALSE(s->stroke.has_value()) << k.name;
    std::vector<Pt> pts = points_of(s->path);
    // Corners are looked up in any order, so the test does not fix where the path starts or which
    // way it runs.
    for (const Pt& p : k.corners) EXPECT_NE(std::find(pts.begin(), pts.end(), p), pts.end()) << k.name;
  }
  Canvas white;
  feed(white, record(0x0940, Params{}.dword(mf::WHITENESS).word(0).word(0).word(0).word(2).word(2).word(0).word(0)));
  const auto* s = item<mf::RawShape>(white, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fill, mf::rgba(255, 255, 255));
}

constexpr std::uint32_t kSrcCopy = 0x00CC0020;

TEST(WmfBlits, BitmapsAreCutToTheSourceAndPlacedInTheDestination) {
  // 2 x 2: red, green / blue, white.
  const auto bmp = wmf_test::dib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  struct Case {
    std::string name;
    wmf_test::Bytes rec;
    mf::Box dest;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t first;  // RGBA of the first pixel, red lowest
  };
  // Sizes come as height then width, and positions as y then x. The first function has one extra
  // word after the raster operation. In the second, source y 0 with height 1 is expected to give
  // the bottom row, so blue comes first. The third takes one column at source x 1, which starts
  // with green, and its destination has the size of the source.
  const std::vector<Case> cases = {
      {"STRETCHDIB whole",
       record(0x0F43, Params{}.dword(kSrcCopy).word(0).word(2).word(2).word(0).word(0).word(40).word(60).word(10).word(5).raw(bmp)),
       {5, 10, 60, 40}, 2, 2, mf::rgba(255, 0, 0)},
      {"DIBSTRETCHBLT bottom row",
       record(0x0B41, Params{}.dword(kSrcCopy).word(1).word(2).word(0).word(0).word(20).word(30).word(4).word(3).raw(bmp)),
       {3, 4, 30, 20}, 2, 1, mf::rgba(0, 0, 255)},
      {"DIBBITBLT right column",
       record(0x0940, Params{}.dword(kSrcCopy).word(0).word(1).word(2).word(1).word(9).word(8).raw(bmp)),
       {8, 9, 1, 2}, 1, 2, mf::rgba(0, 255, 0)},
  };
  for (const Case& k : cases) {
    Canvas c;
    feed(c, k.rec);
    const auto* b = item<mf::RawBitmap>(c, 0);
    ASSERT_NE(b, nullptr) << k.name;
    EXPECT_EQ(b->dest, k.dest) << k.name;
    EXPECT_EQ(b->image.width, k.width) << k.name;
    EXPECT_EQ(b->image.height, k.height) << k.name;
    // Must stay an ASSERT, because the next statement reads the first four bytes of the pixels.
    ASSERT_GE(b->image.pixels.size(), 4u) << k.name;
    const std::uint32_t first = b->image.pixels[0] | (b->image.pixels[1] << 8) | (b->image.pixels[2] << 16) |
                                (std::uint32_t{b->image.pixels[3]} << 24);
    EXPECT_EQ(first, k.first) << k.name;
  }

  // A colour table said to be longer than the record draws nothing.
  auto lying = bmp;
  // An 8-bit image with 200 colours needs 200 * 4 = 800 bytes of table, far more than this small
  // bitmap carries after its header. The copy is altered so that bmp itself stays intact.
  lying[32] = 200;  // biClrUsed
  lying[14] = 8;    // biBitCount
  Canvas c;
  feed(c, record(0x0F43, Params{}.dword(kSrcCopy).word(0).word(2).word(2).word(0).word(0).word(40).word(60).word(10).word(5).raw(lying)));
  EXPECT_TRUE(c.items.empty());
}

TEST(WmfObjects, PatternBrushFromADibOrAPlaceholder) {
  const auto bmp = wmf_test::dib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  Canvas c;
  feed(c, record(0x0142, Params{5, 0}.raw(bmp)));                        // decodes
  // Eight bytes cannot hold a bitmap header, so no brush can be made, yet the record still has to
  // take slot 1 for the pen after it to become object 2.
  feed(c, record(0x0142, Params{5, 0}.raw(std::vector<std::uint8_t>(8))));  // does not
  feed(c, pen(0, 2, 0));
  ASSERT_EQ(c.objects.size(), 3u);
  ASSERT_TRUE(c.objects[0]);
  const auto* brush = std::get_if<mf::Brush>(&*c.objects[0]);
  ASSERT_NE(brush, nullptr);
  ASSERT_TRUE(brush->pattern);
  EXPECT_EQ(brush->pattern->width(), 2u);
  EXPECT_FALSE(brush->pattern->monochrome());
  EXPECT_TRUE(placeholder_in(c, 1));
  EXPECT_NE(pen_in(c, 2), nullptr);

  Canvas mono;
  // The bitmap is the same 24-bit one as before; only the second word, the colour usage, changes
  // from 0 to 1, and that alone makes the pattern count as monochrome.
  feed(mono, record(0x0142, Params{5, 1}.raw(bmp)));  // DIB_PAL_COLORS
  ASSERT_TRUE(mono.objects.size() == 1 && mono.objects[0]);
  const auto* m = std::get_if<mf::Brush>(&*mono.objects[0]);
  ASSERT_TRUE(m && m->pattern);
  EXPECT_TRUE(m->pattern->monochrome());
}

}  // namespace

/*
 * Builds small enhanced metafiles in memory, record by record, and checks the picture items the
 * parser makes of them. All but the last test go through draw, which wraps the records in a file,
 * parses it and returns the picture; the last calls two shared routines directly on raw record
 * bytes. Order inside a file matters: an object is created under an index, selected by that index,
 * and then used by the drawing records that follow. Record bodies are written without the eight
 * bytes of type and size in front, while the offsets stored in them count from the start of the
 * record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "metafile/emf.h"
#include "metafile/picture.h"
#include "record_writer.h"

namespace sheetloom_metafile {
namespace emf_test {

using testing::EmfWriter;
using testing::Le;
namespace emr = testing::emr;

// These numbers go into the file as record types, so they have to match the EMF format. The names
// are macros in the Windows headers, so including those headers above this enum would break it.
enum : std::uint32_t {
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETBKMODE = 18,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_MOVETOEX = 27,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_LINETO = 54,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYPOLYGON16 = 91,
  EMR_CREATEMONOBRUSH = 93,
  EMR_EXTCREATEPEN = 95,
  EMR_SMALLTEXTOUT = 108,
  EMR_ALPHABLEND = 114,
};

// A picture whose view is (0, 0)-(1000, 1000) at one picture unit per
// device unit, so items keep the device coordinates the records made.
Picture draw(const std::function<void(EmfWriter&)>& records) {
  EmfWriter file({0, 0, 1000, 1000});
  records(file);
  ParseResult r = parse(file.bytes());
  // A failed parse is reported here and yields an empty picture. Tests that expect no items
  // therefore still fail when the file as a whole was refused.
  EXPECT_TRUE(r.picture);
  return r.picture ? std::move(*r.picture) : Picture{};
}

// Both helpers throw when the index is out of range or the item is of another kind, which ends the
// test as a failure. They return references into the picture, so it has to outlive them.
const ShapeItem& shape_at(const Picture& p, std::size_t i) { return std::get<ShapeItem>(p.items.at(i).body); }
const Text& text_at(const Picture& p, std::size_t i) { return *std::get<TextItem>(p.items.at(i).body).text; }

// Reduces a path to its commands, so that a test can compare the structure without the
// coordinates.
std::vector<OpKind> kinds(const std::vector<PathCmd>& path) {
  std::vector<OpKind> out;
  for (const PathCmd& c : path) out.push_back(c.kind);
  return out;
}

// The body of EMR_CREATEPEN. The index is fixed at 1, so a test picks the pen with select(1). The
// width is a point of which y is written as 0.
Le pen(std::uint32_t style, std::int32_t width, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Le().u32(1).u32(style).i32(width).i32(0).bytes(emr::colorref(r, g, b).data());
}
// The body of EMR_CREATEBRUSHINDIRECT. The hatch number matters for style 2, the hatched brush;
// style 0 is solid.
Le brush(std::uint32_t index, std::uint32_t style, std::uint8_t r, std::uint8_t g, std::uint8_t b,
         std::uint32_t hatch = 0) {
  return Le().u32(index).u32(style).bytes(emr::colorref(r, g, b).data()).u32(hatch);
}
// Serves for selecting and for deleting, as both bodies are a lone index. Stock objects have the
// top bit set, as in 0x80000008.
Le select(std::uint32_t index) { return Le().u32(index); }

// EMR_EXTTEXTOUTW / A fields from the bounds on: the reference point, the
// text at 76 when there is a rectangle (at 60 with ETO_NO_RECT), the
// advances after it.
Le ext_text(std::int32_t x, std::int32_t y, std::uint32_t count, std::uint32_t options, const Le& chars,
            const Le& advances, std::int64_t dx_offset = -1) {
  bool rect = (options & 0x100) == 0;
  // Counts the eight bytes of type and size too: 8 + 16 of bounds + 28 of fixed fields + 4 + 4 for
  // the options and the offset of the advances makes 60, and the rectangle adds 16.
  std::uint32_t at = rect ? 76 : 60;
  // The advances start on a multiple of four. Three UTF-16 units take 6 bytes, rounded up to 8, so
  // with a rectangle the advances are at 76 + 8 = 84.
  std::uint32_t chars_len = static_cast<std::uint32_t>((chars.size() + 3) / 4 * 4);
  Le t = emr::bounds();
  t.u32(1).f32(1).f32(1).i32s({x, y}).u32(count).u32(at).u32(options);
  if (rect) t.i32s({0, 0, 100, 100});
  // A negative dx_offset, the default, points at the place where the advances are really written.
  // Any other value is stored as it is.
  t.u32(dx_offset >= 0 ? static_cast<std::uint32_t>(dx_offset) : at + chars_len);
  t.bytes(chars.data()).pad4().bytes(advances.data());
  return t;
}

// A record that declares more points than it holds, or more than the cap, must draw nothing at all
// rather than the part that could be read.
TEST(EmfRecords, PointListsNeedAllTheirPoints) {
  struct Case {
    const char* name;
    std::uint32_t type;
    Le body;
    std::vector<OpKind> path;  // empty: nothing drawn
    bool filled;
  };
  // The last argument of emr::points, where given, is the declared count: 3 points of two 16-bit
  // numbers need 12 bytes, but the first case supplies 8. The two records that draw "to" a point
  // start with a Move to the current position, so two points give three commands.
  const Case cases[] = {
      {"polygon16 with 8 bytes for 3 points", EMR_POLYGON16, emr::points({0, 0, 10, 0}, false, 3), {}, false},
      {"polygon16 with its 12 bytes",
       EMR_POLYGON16,
       emr::points({0, 0, 10, 0, 10, 10}, false),
       {OpKind::Move, OpKind::Line, OpKind::Line, OpKind::Close},
       true},
      {"polygon, 32-bit points", EMR_POLYGON, emr::points({0, 0, 10, 0, 10, 10}, true),
       {OpKind::Move, OpKind::Line, OpKind::Line, OpKind::Close}, true},
      {"polyline16 is open and unfilled", EMR_POLYLINE16, emr::points({0, 0, 10, 0, 10, 10}, false),
       {OpKind::Move, OpKind::Line, OpKind::Line}, false},
      {"polyline of one point draws nothing", EMR_POLYLINE, emr::points({5, 5}, true), {}, false},
      {"count above two million", EMR_POLYLINE, emr::points({0, 0, 1, 1}, true, 2'000'001), {}, false},
      {"polybezier: a start and one cubic", EMR_POLYBEZIER, emr::points({0, 0, 1, 1, 2, 2, 3, 3}, true),
       {OpKind::Move, OpKind::Cubic}, false},
      {"polylineto from the current position", EMR_POLYLINETO, emr::points({10, 0, 10, 10}, true),
       {OpKind::Move, OpKind::Line, OpKind::Line}, false},
      {"polybezierto from the current position", EMR_POLYBEZIERTO, emr::points({1, 1, 2, 2, 3, 3}, true),
       {OpKind::Move, OpKind::Cubic}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) { f.record(c.type, c.body); });
    // An empty path in the table means the record must leave no item behind.
    if (c.path.empty()) {
      EXPECT_TRUE(pic.items.empty());
      continue;
    }
    ASSERT_EQ(pic.items.size(), 1u);
    const ShapeItem& s = shape_at(pic, 0);
    EXPECT_EQ(kinds(s.path), c.path);
    EXPECT_EQ(s.fill.has_value(), c.filled);
    if (c.filled) {
      EXPECT_EQ(*s.fill, rgba(255, 255, 255));  // the default white brush
    }
    // No pen was selected, so the stroke is that of the default black pen.
    ASSERT_TRUE(s.stroke);
    EXPECT_EQ(s.stroke->colour, rgba(0, 0, 0));
  }
}

TEST(EmfRecords, PolyPolyRecordsMakeOneSubpathPerGroupWithinTheCap) {
  // Lays out the bounds, the number of groups, the total of points, the count of each group and
  // then the 16-bit points. The total is written as 0, so the two triangles below are drawn only
  // if the parser adds up the counts itself.
  auto groups = [](std::initializer_list<std::uint32_t> counts, std::initializer_list<std::int16_t> xy) {
    Le l = emr::bounds();
    l.u32(static_cast<std::uint32_t>(counts.size())).u32(0);
    for (std::uint32_t n : counts) l.u32(n);
    l.i16s(xy);
    return l;
  };
  Picture two = draw([&](EmfWriter& f) {
    f.record(EMR_POLYPOLYGON16, groups({3, 3}, {0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 30, 30}));
  });
  ASSERT_EQ(two.items.size(), 1u);
  EXPECT_EQ(kinds(shape_at(two, 0).path),
            (std::vector<OpKind>{OpKind::Move, OpKind::Line, OpKind::Line, OpKind::Close, OpKind::Move, OpKind::Line,
                                 OpKind::Line, OpKind::Close}));
  EXPECT_TRUE(shape_at(two, 0).fill);

  Le open = emr::bounds();
  // Two groups of two 32-bit points, four in total. Lines neither close nor fill, so each group is
  // a Move and a Line.
  open.u32(2).u32(4).u32(2).u32(2).i32s({0, 0, 5, 5, 9, 9, 12, 12});
  Picture lines = draw([&](EmfWriter& f) { f.record(EMR_POLYPOLYLINE, open); });
  ASSERT_EQ(lines.items.size(), 1u);
  EXPECT_FALSE(shape_at(lines, 0).fill);
  EXPECT_EQ(kinds(shape_at(lines, 0).path),
            (std::vector<OpKind>{OpKind::Move, OpKind::Line, OpKind::Move, OpKind::Line}));

  struct Refused {
    const char* name;
    Le body;
  };
  // In the first case each count is below two million, but their sum, 2,100,000, is not, so the
  // cap has to apply to the sum. The second needs six points and holds four. The third announces
  // three counts and holds one.
  const Refused refused[] = {
      {"counts past two million", groups({1'500'000, 600'000}, {0, 0, 1, 1})},
      {"points missing", groups({3, 3}, {0, 0, 10, 0, 10, 10, 20, 20})},
      {"counts missing", emr::bounds().u32(3).u32(0).u32(3)},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(draw([&](EmfWriter& f) { f.record(EMR_POLYPOLYGON16, r.body); }).items.empty());
  }
}

TEST(EmfRecords, RecordsShorterThanTheirFieldsAreIgnored) {
  struct Case {
    std::uint32_t type;
    // The size is that of the whole record, including its type and size fields: EMR_RECTANGLE
    // needs 8 + 16 = 24 bytes, and 20 leaves out the bottom edge.
    std::size_t size;  // one field short of the minimum
  };
  const Case cases[] = {{EMR_RECTANGLE, 20},  {EMR_ELLIPSE, 20},  {EMR_ROUNDRECT, 28}, {EMR_ARC, 36},
                        {EMR_PIE, 36},        {EMR_LINETO, 12},   {EMR_POLYGON, 24},   {EMR_POLYPOLYGON, 24},
                        {EMR_BITBLT, 40},     {EMR_EXTTEXTOUTW, 52}, {EMR_SMALLTEXTOUT, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Fields that would draw a unit box were the record long enough.
    Le body;
    for (int v : {0, 0, 10, 10, 5, 5, 0, 0, 0, 0, 0x00FF0062, 1, 1}) body.i32(v);
    // Takes off the eight bytes that are not part of the body. The 13 numbers above make 52 bytes
    // and the largest body here is 44, so this shortens the body in every case.
    body.data().resize(c.size - 8);
    Picture pic = draw([&](EmfWriter& f) { f.record(c.type, body); });
    EXPECT_TRUE(pic.items.empty());
  }
}

TEST(EmfRecords, ShapesFillAndStrokeAsTheirRecordsSay) {
  struct Case {
    const char* name;
    std::uint32_t type;
    Le body;
    bool filled;
  };
  // The arc, chord and pie add two points to the box, which set where the curve starts and where
  // it ends.
  const Case cases[] = {
      {"rectangle", EMR_RECTANGLE, emr::box(0, 0, 10, 10), true},
      {"ellipse", EMR_ELLIPSE, emr::box(0, 0, 10, 10), true},
      {"rounded rectangle", EMR_ROUNDRECT, emr::box(0, 0, 10, 10).i32s({4, 4}), true},
      {"arc is open and only stroked", EMR_ARC, emr::box(0, 0, 10, 10).i32s({10, 5, 5, 0}), false},
      {"chord", EMR_CHORD, emr::box(0, 0, 10, 10).i32s({10, 5, 5, 0}), true},
      {"pie", EMR_PIE, emr::box(0, 0, 10, 10).i32s({10, 5, 5, 0}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) {
      // The green brush makes a fill taken from the selected object distinct from the default
      // white one.
      f.record(EMR_CREATEBRUSHINDIRECT, brush(2, 0, 0, 128, 0)).record(EMR_SELECTOBJECT, select(2));
      f.record(c.type, c.body);
    });
    ASSERT_EQ(pic.items.size(), 1u);
    const ShapeItem& s = shape_at(pic, 0);
    EXPECT_EQ(s.fill.has_value(), c.filled);
    if (c.filled) {
      EXPECT_EQ(*s.fill, rgba(0, 128, 0));
    }
    EXPECT_TRUE(s.stroke);
    // Closing and filling go together here: the arc stays open, and the other paths end with a
    // Close.
    EXPECT_EQ(s.path.back().kind == OpKind::Close, c.filled);
  }
}

TEST(EmfRecords, PensComeFromBothPenRecords) {
  // EMR_EXTCREATEPEN: index, offBmi, cbBmi, offBits, cbBits, style, width, brush style, colour, hatch.
  auto ext_pen = [](std::uint32_t style, std::uint32_t width, std::uint32_t brush_style) {
    // The bitmap offsets and sizes are 0, as the pen has no pattern. In the style, 0x00010000
    // marks a geometric pen and the low bits hold the dash pattern. Brush style 1 is the null
    // brush.
    return Le().u32(1).u32(0).u32(0).u32(0).u32(0).u32(style).u32(width).u32(brush_style).bytes(
        emr::colorref(200, 0, 0).data()).u32(0);
  };
  struct Case {
    const char* name;
    std::uint32_t type;
    Le body;
    std::optional<float> width;  // none: no stroke
  };
  // A width of 0 stands for the thinnest line, so the cosmetic pen's 5 must not come through. No
  // width at all means that the pen does not stroke.
  const Case cases[] = {
      {"cosmetic pen of width 5 strokes thinnest", EMR_EXTCREATEPEN, ext_pen(0x00000000, 5, 0), 0.0f},
      {"geometric pen keeps its width", EMR_EXTCREATEPEN, ext_pen(0x00010000, 5, 0), 5.0f},
      {"a null brush makes a null pen", EMR_EXTCREATEPEN, ext_pen(0x00010000, 5, 1), std::nullopt},
      {"dashed geometric pen strokes solid", EMR_EXTCREATEPEN, ext_pen(0x00010001, 3, 0), 3.0f},
      {"EMR_CREATEPEN", EMR_CREATEPEN, pen(0, 7, 200, 0, 0), 7.0f},
      {"EMR_CREATEPEN with PS_NULL", EMR_CREATEPEN, pen(5, 7, 200, 0, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) {
      f.record(c.type, c.body).record(EMR_SELECTOBJECT, select(1));
      f.record(EMR_POLYLINE, emr::points({0, 0, 10, 10}, true));
    });
    // A polyline has no fill, so without a stroke nothing is left to draw and the item is dropped.
    if (!c.width) {
      EXPECT_TRUE(pic.items.empty());
      continue;
    }
    ASSERT_EQ(pic.items.size(), 1u);
    ASSERT_TRUE(shape_at(pic, 0).stroke);
    EXPECT_FLOAT_EQ(shape_at(pic, 0).stroke->width, *c.width);
    EXPECT_EQ(shape_at(pic, 0).stroke->colour, rgba(200, 0, 0));
  }
}

// The first rectangle must come out white: brush 3 is deleted before it is selected, and selecting
// the empty slot keeps the default brush. The second is filled by a stock brush and, with the null
// pen, has no outline.
TEST(EmfRecords, DeletedAndStockObjects) {
  Picture pic = draw([&](EmfWriter& f) {
    f.record(EMR_CREATEBRUSHINDIRECT, brush(3, 0, 1, 2, 3));
    f.record(EMR_DELETEOBJECT, select(3)).record(EMR_SELECTOBJECT, select(3));  // empty slot: no change
    f.record(EMR_RECTANGLE, emr::box(0, 0, 5, 5));
    f.record(EMR_SELECTOBJECT, select(0x80000004));  // BLACK_BRUSH
    f.record(EMR_SELECTOBJECT, select(0x80000008));  // NULL_PEN
    f.record(EMR_RECTANGLE, emr::box(0, 0, 5, 5));
  });
  ASSERT_EQ(pic.items.size(), 2u);
  EXPECT_EQ(shape_at(pic, 0).fill, rgba(255, 255, 255));
  EXPECT_EQ(shape_at(pic, 1).fill, rgba(0, 0, 0));
  EXPECT_FALSE(shape_at(pic, 1).stroke);
}

TEST(EmfRecords, HatchedBrushesFillWithATileBeforeTheOutline) {
  Picture pic = draw([&](EmfWriter& f) {
    // Style 2 with hatch 4 is a cross hatch, in red.
    f.record(EMR_CREATEBRUSHINDIRECT, brush(1, 2, 255, 0, 0, 4)).record(EMR_SELECTOBJECT, select(1));
    f.record(EMR_SETBKMODE, Le().u32(1));  // transparent background
    f.record(EMR_RECTANGLE, emr::box(0, 0, 16, 16));
  });
  // The tile has to come first, since items are drawn in order and the outline belongs on top of
  // the hatch.
  ASSERT_EQ(pic.items.size(), 2u);
  const auto& tiled = std::get<TiledItem>(pic.items[0].body);
  ASSERT_TRUE(tiled.tile);
  ASSERT_EQ(tiled.tile->width, 8u);
  ASSERT_EQ(tiled.tile->pixels.size(), 8u * 8 * 4);
  auto px = [&](int x, int y) {
    // Rows of 8 pixels, 4 bytes to a pixel: column 0 of row 7 starts at byte 56 * 4 = 224.
    const std::uint8_t* p = &tiled.tile->pixels[(y * 8 + x) * 4];
    return rgba(p[0], p[1], p[2], p[3]);
  };
  EXPECT_EQ(px(7, 0), rgba(255, 0, 0));   // HS_CROSS: column 7
  EXPECT_EQ(px(0, 7), rgba(255, 0, 0));   // and row 7
  EXPECT_EQ(px(3, 3), rgba(0, 0, 0, 0));  // no background
  // The outline's item must have no fill of its own, as it would cover the tile drawn before it.
  EXPECT_FALSE(shape_at(pic, 1).fill);
  EXPECT_TRUE(shape_at(pic, 1).stroke);
}

// Between EMR_BEGINPATH and EMR_ENDPATH the drawing records add to a path instead of making items.
// The paint record after the bracket turns that path into one item, and it alone decides between
// fill, stroke and both.
TEST(EmfRecords, ThePathBracketDrawsOnlyWhenPainted) {
  struct Case {
    const char* name;
    std::uint32_t paint;
    bool filled, stroked;
  };
  const Case cases[] = {{"fill", EMR_FILLPATH, true, false},
                        {"stroke", EMR_STROKEPATH, false, true},
                        {"both", EMR_STROKEANDFILLPATH, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) {
      f.record(EMR_BEGINPATH, Le()).record(EMR_MOVETOEX, Le().i32s({0, 0}));
      f.record(EMR_LINETO, Le().i32s({10, 0})).record(EMR_LINETO, Le().i32s({10, 10}));
      // Closing the figure gives the Close at the end of the expected path. The bracket has to be
      // ended before the paint record.
      f.record(EMR_CLOSEFIGURE, Le()).record(EMR_ENDPATH, Le());
      f.record(c.paint, emr::bounds());
    });
    ASSERT_EQ(pic.items.size(), 1u);
    const ShapeItem& s = shape_at(pic, 0);
    EXPECT_EQ(kinds(s.path), (std::vector<OpKind>{OpKind::Move, OpKind::Line, OpKind::Line, OpKind::Close}));
    EXPECT_EQ(s.fill.has_value(), c.filled);
    EXPECT_EQ(s.stroke.has_value(), c.stroked);
  }
  // A bracket that is never painted draws nothing.
  Picture unpainted = draw([&](EmfWriter& f) {
    // EMR_RECTANGLE would draw at once outside a bracket; inside, it must go into the path and
    // leave no item.
    f.record(EMR_BEGINPATH, Le()).record(EMR_RECTANGLE, emr::box(0, 0, 5, 5)).record(EMR_ENDPATH, Le());
  });
  EXPECT_TRUE(unpainted.items.empty());
}

TEST(EmfRecords, WorldTransformModesCompose) {
  // Six floats of a matrix and then the mode. The same factor goes into both diagonal places, and
  // the shift is along x.
  auto xform = [](float m11, float dx, std::uint32_t mode) {
    return Le().f32(m11).f32(0).f32(0).f32(m11).f32(dx).f32(0).u32(mode);
  };
  struct Case {
    const char* name;
    std::uint32_t second_mode;
    float left;
  };
  // A scale of 2, then a shift of 5 multiplied on the left or the right.
  const Case cases[] = {{"left multiply shifts before scaling", 2, 10},
                        {"right multiply shifts after scaling", 3, 5},
                        {"identity resets", 1, 0},
                        {"unknown mode changes nothing", 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) {
      // Mode 4 replaces the whole transform, so every case starts from a plain scale of 2.
      f.record(EMR_MODIFYWORLDTRANSFORM, xform(2, 0, 4));
      f.record(EMR_MODIFYWORLDTRANSFORM, xform(1, 5, c.second_mode));
      f.record(EMR_RECTANGLE, emr::box(0, 0, 10, 10));
    });
    ASSERT_EQ(pic.items.size(), 1u);
    EXPECT_FLOAT_EQ(shape_at(pic, 0).path[0].p[0].x, c.left);
  }
}

TEST(EmfRecords, RasterOperationFillsNeedNoBitmap) {
  struct Case {
    const char* name;
    std::uint32_t rop;
    std::optional<Rgba> fill;
  };
  // The first three operations need no source pixels, so they become plain fills. SRCCOPY does
  // need them and must draw nothing when the record brings no bitmap.
  const Case cases[] = {{"WHITENESS", 0x00FF0062, rgba(255, 255, 255)},
                        {"BLACKNESS", 0x00000042, rgba(0, 0, 0)},
                        {"PATCOPY takes the brush", 0x00F00021, rgba(9, 8, 7)},
                        {"SRCCOPY without a bitmap draws nothing", 0x00CC0020, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) {
      f.record(EMR_CREATEBRUSHINDIRECT, brush(1, 0, 9, 8, 7)).record(EMR_SELECTOBJECT, select(1));
      // The body ends right after the raster operation, at byte 44 of the record, before the
      // fields that would describe a source.
      f.record(EMR_BITBLT, emr::bounds().i32s({10, 20, 30, 40}).u32(c.rop));
    });
    if (!c.fill) {
      EXPECT_TRUE(pic.items.empty());
      continue;
    }
    ASSERT_EQ(pic.items.size(), 1u);
    EXPECT_EQ(shape_at(pic, 0).fill, c.fill);
    EXPECT_FALSE(shape_at(pic, 0).stroke);
    // The third point is the corner opposite the origin: 10 + 30 and 20 + 40. It shows that the
    // last two numbers are read as a size and not as a corner.
    EXPECT_EQ(shape_at(pic, 0).path[2].p[0], (PtF{40, 60}));
  }
}

// A 2 x 2 bottom-up bitmap: bottom row red, green; top row blue, white.
Le two_by_two() {
  // Pixels are stored blue, green, red. Two of them take 6 bytes, and the two zero bytes after
  // them fill the row up to a multiple of four, so the bitmap is 16 bytes long.
  return Le().u8(0).u8(0).u8(255).u8(0).u8(255).u8(0).u16(0).u8(255).u8(0).u8(0).u8(255).u8(255).u8(255).u16(0);
}

TEST(EmfRecords, BitmapRecordsCutTheirSourceAndPlaceIt) {
  // EMR_STRETCHDIBITS: bounds, dest x y, src x y cx cy, offBmi cbBmi offBits cbBits, usage, rop, dest cx cy.
  auto stretch = [](std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh, std::uint32_t rop) {
    Le l = emr::bounds();
    // The fields before the header end at byte 80 of the record, and the header is 40 bytes long,
    // so the pixels start at 120. Adding or removing a field means moving both offsets.
    l.i32s({100, 200, sx, sy, sw, sh}).u32(80).u32(40).u32(120).u32(16).u32(0).u32(rop).i32s({50, 60});
    l.bytes(emr::dib_header(2, 2).data()).bytes(two_by_two().data());
    return l;
  };
  // EMR_SETDIBITSTODEVICE: bounds, dest x y, src x y cx cy, offBmi cbBmi offBits cbBits, usage, start, lines.
  auto set_bits = [](std::int32_t cx, std::int32_t cy) {
    Le l = emr::bounds();
    // This record has no destination size and is one field shorter than EMR_STRETCHDIBITS, so the
    // header is at 76 and the pixels at 116.
    l.i32s({100, 200, 0, 0, cx, cy}).u32(76).u32(40).u32(116).u32(16).u32(0).u32(0).u32(2);
    l.bytes(emr::dib_header(2, 2).data()).bytes(two_by_two().data());
    return l;
  };
  // EMR_BITBLT / EMR_STRETCHBLT: bounds, dest x y cx cy, rop, src x y, xform, bk colour, usage,
  // offBmi cbBmi offBits cbBits, src cx cy.
  auto blt = [](std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh) {
    Le l = emr::bounds();
    l.i32s({100, 200, 50, 60}).u32(0x00CC0020).i32s({sx, sy});
    l.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0);
    // The source size still follows these four numbers, which brings the header to 108 and the
    // pixels to 148. EMR_BITBLT gets the two extra numbers as well and must not use them.
    l.u32(108).u32(40).u32(148).u32(16).i32s({sw, sh});
    l.bytes(emr::dib_header(2, 2).data()).bytes(two_by_two().data());
    return l;
  };
  struct Case {
    const char* name;
    std::uint32_t type;
    Le body;
    std::uint32_t width, height;
    std::array<float, 4> dest;
    Rgba first;  // top-left pixel
  };
  // The rows come out top first, so the whole bitmap starts with blue although red is stored
  // first. A source y of 0 is the bottom row: (1, 0) picks green and (1, 1) picks white. Without a
  // destination size of its own, set-bits-to-device draws at the source size, 2 x 2.
  const Case cases[] = {
      {"whole bitmap stretched", EMR_STRETCHDIBITS, stretch(0, 0, 2, 2, 0x00CC0020), 2, 2, {100, 200, 50, 60},
       rgba(0, 0, 255)},
      {"the source's bottom row, counted from the bottom", EMR_STRETCHDIBITS, stretch(1, 0, 1, 1, 0x00CC0020), 1, 1,
       {100, 200, 50, 60}, rgba(0, 255, 0)},
      {"SRCAND makes white transparent", EMR_STRETCHDIBITS, stretch(1, 1, 1, 1, 0x008800C6), 1, 1,
       {100, 200, 50, 60}, rgba(255, 255, 255, 0)},
      {"set-bits-to-device", EMR_SETDIBITSTODEVICE, set_bits(2, 2), 2, 2, {100, 200, 2, 2}, rgba(0, 0, 255)},
      {"bitblt takes the whole bitmap whatever the source size says", EMR_BITBLT, blt(0, 0, 1, 1), 2, 2,
       {100, 200, 50, 60}, rgba(0, 0, 255)},
      {"stretchblt cuts its source", EMR_STRETCHBLT, blt(0, 0, 1, 1), 1, 1, {100, 200, 50, 60}, rgba(255, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) { f.record(c.type, c.body); });
    ASSERT_EQ(pic.items.size(), 1u);
    auto& bm = std::get<BitmapItem>(pic.items[0].body);
    EXPECT_EQ(bm.width, c.width);
    EXPECT_EQ(bm.height, c.height);
    EXPECT_EQ((std::array<float, 4>{bm.x, bm.y, bm.w, bm.h}), c.dest);
    ASSERT_GE(bm.pixels.size(), 4u);
    EXPECT_EQ(rgba(bm.pixels[0], bm.pixels[1], bm.pixels[2], bm.pixels[3]), c.first);
  }
  struct Nothing {
    const char* name;
    std::uint32_t type;
    Le body;
  };
  Le bad_range = stretch(0, 0, 2, 2, 0x00CC0020);
  // Byte 48 of the record is the low byte of the header's offset. It turns 80 into 240, while the
  // record is 136 bytes long.
  bad_range.data()[48 - 8] = 0xF0;  // offBmi far past the record
  // None of these may leave an item: the first source has no width, the second lies wholly outside
  // the 2 x 2 bitmap, and the third has no readable header.
  const Nothing nothing[] = {
      {"set-bits with no width", EMR_SETDIBITSTODEVICE, set_bits(0, 2)},
      {"source outside the bitmap", EMR_STRETCHDIBITS, stretch(5, 5, 1, 1, 0x00CC0020)},
      {"header offset outside the record", EMR_STRETCHDIBITS, bad_range},
  };
  for (const Nothing& c : nothing) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(draw([&](EmfWriter& f) { f.record(c.type, c.body); }).items.empty());
  }
}

TEST(EmfRecords, AlphaBlendAppliesTheConstantAlpha) {
  // EMR_ALPHABLEND: bounds, dest x y cx cy, blend, src x y, xform, bk colour, usage,
  // offBmi cbBmi offBits cbBits, src cx cy.
  Le l = emr::bounds();
  // The four blend bytes are the operation, the flags, the constant alpha of 128 and the format. A
  // format of 0 means the source has no alpha of its own, so the colours stay as they are.
  l.i32s({0, 0, 4, 4}).u8(0).u8(0).u8(128).u8(0).i32s({0, 0});
  l.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0);
  // A source size of 0 x 0 takes the whole bitmap, hence the 16 bytes of pixels expected below.
  l.u32(108).u32(40).u32(148).u32(16).i32s({0, 0});
  l.bytes(emr::dib_header(2, 2).data()).bytes(two_by_two().data());
  Picture pic = draw([&](EmfWriter& f) { f.record(EMR_ALPHABLEND, l); });
  ASSERT_EQ(pic.items.size(), 1u);
  const auto& bm = std::get<BitmapItem>(pic.items[0].body);
  ASSERT_EQ(bm.pixels.size(), 16u);
  EXPECT_EQ(bm.pixels[3], 128);  // 255 * 128 / 255
  // The first pixel is the blue one from the top row, with its colour unchanged and its alpha
  // halved.
  EXPECT_EQ(bm.pixels[0], 0);
  EXPECT_EQ(bm.pixels[2], 255);
}

TEST(EmfRecords, MonochromePatternBrushesTakeTheTextAndBackgroundColours) {
  // A 1-bit 8 x 8 bitmap with a black and a white palette entry, all pixels index 0.
  Le dib = Le().u32(40).i32(8).i32(8).u16(1).u16(1).u32(0).u32(32).u32(0).u32(0).u32(2).u32(0);
  // The two palette entries bring the header block to 40 + 8 = 48 bytes, the size given in the
  // brush record.
  dib.u32(0x00000000).u32(0x00FFFFFF);
  Le bits;
  // Eight pixels of one bit fit in a byte, but a row takes up four, so the eight rows make 32
  // bytes.
  for (int i = 0; i < 8; ++i) bits.u32(0);
  Le body = Le().u32(1).u32(0).u32(32).u32(48).u32(80).u32(32).bytes(dib.data()).bytes(bits.data());
  Picture pic = draw([&](EmfWriter& f) {
    f.record(EMR_CREATEMONOBRUSH, body).record(EMR_SELECTOBJECT, select(1));
    // The text colour is set after the brush has been created and selected, so the brush must take
    // its colours when it paints. The null pen leaves the tile as the only item.
    f.record(EMR_SETTEXTCOLOR, emr::colorref(0, 0, 200)).record(EMR_SELECTOBJECT, select(0x80000008));
    f.record(EMR_RECTANGLE, emr::box(0, 0, 8, 8));
  });
  ASSERT_EQ(pic.items.size(), 1u);
  const auto& tiled = std::get<TiledItem>(pic.items[0].body);
  ASSERT_TRUE(tiled.tile);
  ASSERT_EQ(tiled.tile->pixels.size(), 256u);
  // Index 0 is black in the palette but must come out in the text colour.
  EXPECT_EQ(rgba(tiled.tile->pixels[0], tiled.tile->pixels[1], tiled.tile->pixels[2], tiled.tile->pixels[3]),
            rgba(0, 0, 200));
}

TEST(EmfRecords, ClipRegionRecords) {
  // Writes the size of the region data, the mode, a 32-byte region header and then the rectangles.
  // A count of 0 or more replaces the true number of rectangles in the header, to make it disagree
  // with the data.
  auto region = [](std::uint32_t mode, std::vector<std::array<std::int32_t, 4>> rects, std::int64_t count = -1) {
    std::uint32_t n = count >= 0 ? static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(rects.size());
    Le l;
    l.u32(static_cast<std::uint32_t>(32 + 16 * rects.size())).u32(mode);
    l.u32(32).u32(1).u32(n).u32(static_cast<std::uint32_t>(16 * rects.size())).i32s({0, 0, 0, 0});
    for (const auto& r : rects) l.i32s({r[0], r[1], r[2], r[3]});
    return l;
  };
  struct Case {
    const char* name;
    std::function<void(EmfWriter&)> records;
    std::optional<std::size_t> clip_rects;  // none: unclipped; 0: nothing visible (item dropped)
  };
  const Case cases[] = {
      {"region size 0 under RGN_AND removes the clip",
       [](EmfWriter& f) {
         // Sets a clip first, so that the record after it has something to remove.
         f.record(EMR_INTERSECTCLIPRECT, emr::box(0, 0, 5, 5));
         f.record(EMR_EXTSELECTCLIPRGN, Le().u32(0).u32(1));
       },
       std::nullopt},
      {"RGN_COPY of two rectangles",
       [&](EmfWriter& f) { f.record(EMR_EXTSELECTCLIPRGN, region(5, {{0, 0, 5, 5}, {10, 10, 20, 20}})); }, 2},
      {"RGN_COPY of 70 rectangles keeps 64",
       [&](EmfWriter& f) {
         std::vector<std::array<std::int32_t, 4>> many;
         // The rectangles are 5 wide and start 10 apart, so no two touch and none can be merged
         // with its neighbour. The limit of 64 is what reduces the number.
         for (int i = 0; i < 70; ++i) many.push_back({i * 10, 0, i * 10 + 5, 5});
         f.record(EMR_EXTSELECTCLIPRGN, region(5, many));
       },
       64},
      {"a count of 0 copies an empty region", [&](EmfWriter& f) { f.record(EMR_EXTSELECTCLIPRGN, region(5, {}, 0)); },
       0},
      {"a count beyond the region data reads what is there",
       [&](EmfWriter& f) { f.record(EMR_EXTSELECTCLIPRGN, region(5, {{0, 0, 5, 5}}, 9)); }, 1},
      {"a region that is not rectangles is ignored",
       [&](EmfWriter& f) {
         Le l = region(5, {{0, 0, 5, 5}});
         // The size and the mode take 8 bytes and the header's own size 4 more, so the type is at
         // byte 12 of the body.
         l.data()[12] = 2;  // iType
         f.record(EMR_EXTSELECTCLIPRGN, l);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) {
      c.records(f);
      f.record(EMR_RECTANGLE, emr::box(0, 0, 100, 100));
    });
    // An unset value does not compare equal to 0, so the unclipped cases go on to the checks
    // below.
    if (c.clip_rects == std::size_t{0}) {
      EXPECT_TRUE(pic.items.empty());
      continue;
    }
    ASSERT_EQ(pic.items.size(), 1u);
    const ClipListF& clip = shape_at(pic, 0).clip;
    if (!c.clip_rects) {
      EXPECT_FALSE(clip);
    } else {
      ASSERT_TRUE(clip);
      EXPECT_EQ(clip->size(), *c.clip_rects);
      // Every clip in the table starts with this rectangle, so the order of the region is kept
      // too.
      EXPECT_EQ(clip->front(), (RectF{0, 0, 5, 5}));
    }
  }
}

TEST(EmfRecords, ExtTextOutReadsItsAdvancesOrGoesWithout) {
  struct Case {
    const char* name;
    std::uint32_t options;
    Le advances;
    std::vector<float> want;
  };
  // Three characters need three advances, or three pairs with 0x2000, where the second number of
  // each pair is dropped. If one is missing, the whole list is given up, but the text is still
  // drawn. The last case checks that the shorter layout without a rectangle is read from the right
  // offsets.
  const Case cases[] = {
      {"one advance per unit", 0, Le().i32s({5, 6, 7}), {5, 6, 7}},
      {"ETO_PDY takes the x of each pair", 0x2000, Le().i32s({5, 1, 6, 2, 7, 3}), {5, 6, 7}},
      {"one entry short: no advances", 0, Le().i32s({5, 6}), {}},
      {"without a rectangle", 0x100, Le().i32s({5, 6, 7}), {5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw([&](EmfWriter& f) {
      f.record(EMR_EXTTEXTOUTW, ext_text(10, 20, 3, c.options, Le().utf16(u"abc"), c.advances));
    });
    ASSERT_EQ(pic.items.size(), 1u);
    const Text& t = text_at(pic, 0);
    EXPECT_EQ(t.text, "abc");
    EXPECT_EQ(t.advances, c.want);
    EXPECT_EQ(t.origin, (Pt{10, 20}));
  }
}

TEST(EmfRecords, TextRecordsDecodeTheirCharacters) {
  // EMR_EXTCREATEFONTINDIRECTW with a face name and a character set.
  auto font = [](std::u16string face, std::uint8_t charset, std::int32_t weight) {
    // The index, five 32-bit numbers from the height to the weight, then italic, underline,
    // strike-out and the character set as single bytes.
    Le l = Le().u32(1).i32(-12).i32(0).i32(0).i32(0).i32(weight).u8(1).u8(0).u8(0).u8(charset);
    l.u32(0).utf16(face);
    // Fills the face name up to its fixed 32 units.
    for (std::size_t i = face.size(); i < 32; ++i) l.u16(0);
    return l;
  };
  auto small = [](std::uint32_t options, const Le& chars, std::uint32_t count) {
    Le l = Le().i32s({3, 4}).u32(count).u32(options).u32(0).f32(1).f32(1);
    // Option 0x100 drops the rectangle, so the characters move forward by 16 bytes. Option 0x200,
    // used below, means one byte per character instead of two.
    if ((options & 0x100) == 0) l.i32s({0, 0, 9, 9});
    return l.bytes(chars.data());
  };
  struct Case {
    const char* name;
    std::function<void(EmfWriter&)> records;
    std::optional<std::string> text;  // none: nothing drawn
  };
  // Byte 0x80 shows which table was used: it is U+0402 under character set 204 and the euro sign
  // in Windows-1252. The expected "A" is a separate literal because it would otherwise be read as
  // part of the hex escape. A count beyond the record, such as 40 characters with 4 bytes present,
  // drops the text whole instead of cutting it.
  const Case cases[] = {
      {"EXTTEXTOUTA through the font's character set",
       [&](EmfWriter& f) {
         f.record(EMR_EXTCREATEFONTINDIRECTW, font(u"  Arial ", 204, 400)).record(EMR_SELECTOBJECT, select(1));
         f.record(EMR_EXTTEXTOUTA, ext_text(0, 0, 2, 0, Le().u8(0x80).u8('A'), Le()));
       },
       "\xD0\x82" "A"},
      {"EXTTEXTOUTA without a font reads Windows-1252",
       [&](EmfWriter& f) { f.record(EMR_EXTTEXTOUTA, ext_text(0, 0, 1, 0, Le().u8(0x80), Le())); }, "\xE2\x82\xAC"},
      {"glyph indices draw nothing",
       [&](EmfWriter& f) { f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 1, 0x10, Le().utf16(u"a"), Le())); },
       std::nullopt},
      {"characters past the record draw nothing",
       [&](EmfWriter& f) { f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 40, 0, Le().utf16(u"ab"), Le())); },
       std::nullopt},
      {"small text in UTF-16", [&](EmfWriter& f) { f.record(EMR_SMALLTEXTOUT, small(0, Le().utf16(u"hi"), 2)); },
       "hi"},
      {"small text in bytes without a rectangle",
       [&](EmfWriter& f) { f.record(EMR_SMALLTEXTOUT, small(0x300, Le().u8('o').u8('k'), 2)); }, "ok"},
      {"small text with glyph indices", [&](EmfWriter& f) { f.record(EMR_SMALLTEXTOUT, small(0x10, Le().utf16(u"hi"), 2)); },
       std::nullopt},
      {"small text whose characters run out",
       [&](EmfWriter& f) { f.record(EMR_SMALLTEXTOUT, small(0, Le().utf16(u"hi"), 3)); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = draw(c.records);
    if (!c.text) {
      EXPECT_TRUE(pic.items.empty());
      continue;
    }
    ASSERT_EQ(pic.items.size(), 1u);
    EXPECT_EQ(text_at(pic, 0).text, *c.text);
  }
}

// The white space to remove includes the no-break space, the em space and the ideographic space,
// not just ASCII. A space inside a name stays, and a name of nothing but white space becomes
// empty.
TEST(EmfRecords, FontFacesLoseTheWhiteSpaceAtTheirEnds) {
  auto font = [](std::u16string face) {
    Le l = Le().u32(1).i32(-12).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(0);
    // The name is not filled up to 32 units, so reading it also has to cope with a record that
    // ends early.
    l.u32(0).utf16(face);
    return l;
  };
  struct Case {
    std::u16string face;
    std::string want;
  };
  // The explicit length of 5 keeps the zero and the letters after it in the string, so the cut at
  // the zero is really tested. The name of 40 letters is cut to the 32 units the field can hold.
  const Case cases[] = {{u"\u00A0Arial\u3000", "Arial"},
                        {u"\u2003 MS Gothic\n", "MS Gothic"},
                        {u"Segoe UI", "Segoe UI"},
                        {u" \u00A0 ", ""},
                        {std::u16string(u"Ab\0Cd", 5), "Ab"},  // stops at the first 0
                        {std::u16string(40, u'x'), std::string(32, 'x')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Picture pic = draw([&](EmfWriter& f) {
      f.record(EMR_EXTCREATEFONTINDIRECTW, font(c.face)).record(EMR_SELECTOBJECT, select(1));
      f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 1, 0, Le().utf16(u"x"), Le()));
    });
    ASSERT_EQ(pic.items.size(), 1u);
    ASSERT_TRUE(text_at(pic, 0).font);
    EXPECT_EQ(text_at(pic, 0).font->face, c.want);
  }
}

// A weight of 2000 is brought down to 1000, while the negative height must keep its sign.
TEST(EmfRecords, FontRecordsTrimTheirFaceAndClampTheirWeight) {
  auto font = [](std::u16string face, std::int32_t weight) {
    Le l = Le().u32(1).i32(-12).i32(5).i32(0).i32(0).i32(weight).u8(1).u8(1).u8(0).u8(0);
    l.u32(0).utf16(face).u16(0);
    return l;
  };
  Picture pic = draw([&](EmfWriter& f) {
    f.record(EMR_EXTCREATEFONTINDIRECTW, font(u"  Times New Roman\t ", 2000)).record(EMR_SELECTOBJECT, select(1));
    f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 1, 0, Le().utf16(u"x"), Le()));
  });
  ASSERT_EQ(pic.items.size(), 1u);
  const Text& t = text_at(pic, 0);
  ASSERT_TRUE(t.font);
  EXPECT_EQ(t.font->face, "Times New Roman");
  EXPECT_EQ(t.font->weight, 1000);
  EXPECT_EQ(t.font->height, -12);
  EXPECT_EQ(t.font->width, 5);
  EXPECT_EQ(t.font->italic, 1);
  EXPECT_EQ(t.font->underline, 1);
}

TEST(EmfRecords, AnOpaqueRectangleIsFilledEvenWithoutText) {
  Picture pic = draw([&](EmfWriter& f) {
    // The background mode is transparent here, yet the rectangle must still be filled with the
    // background colour: option 0x0002 asks for that fill whatever the mode.
    f.record(EMR_SETBKCOLOR, emr::colorref(0, 0, 99)).record(EMR_SETBKMODE, Le().u32(1));
    f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 0, 0x0002, Le(), Le()));
  });
  ASSERT_EQ(pic.items.size(), 1u);
  EXPECT_EQ(shape_at(pic, 0).fill, rgba(0, 0, 99));
  // The far corner of the rectangle that ext_text writes, (0, 0) to (100, 100).
  EXPECT_EQ(shape_at(pic, 0).path[2].p[0], (PtF{100, 100}));
}

TEST(EmfRecords, TextIsCutAtSixteenThousandCharacters) {
  std::u16string many(20000, u'a');
  Picture pic = draw([&](EmfWriter& f) {
    // The record really holds all 20,000 characters, so the limit of 16,384 shortens the text, not
    // a lack of data. The letter takes one byte in UTF-8, so the size counts characters.
    f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 20000, 0x100, Le().utf16(many), Le()));
  });
  ASSERT_EQ(pic.items.size(), 1u);
  EXPECT_EQ(text_at(pic, 0).text.size(), 16384u);
}

TEST(EmfRecords, TextTakesTheColoursOfTheContext) {
  // Each text keeps the colours in force when its record is met. The first has a background
  // because the mode starts as opaque; the second follows the change to transparent and has none,
  // although the background colour is still set.
  Picture pic = draw([&](EmfWriter& f) {
    f.record(EMR_SETTEXTCOLOR, emr::colorref(1, 2, 3)).record(EMR_SETBKCOLOR, emr::colorref(4, 5, 6));
    f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 1, 0, Le().utf16(u"x"), Le()));
    f.record(EMR_SETBKMODE, Le().u32(1));
    f.record(EMR_EXTTEXTOUTW, ext_text(0, 0, 1, 0, Le().utf16(u"y"), Le()));
  });
  ASSERT_EQ(pic.items.size(), 2u);
  EXPECT_EQ(text_at(pic, 0).colour, rgba(1, 2, 3));
  EXPECT_EQ(text_at(pic, 0).background, rgba(4, 5, 6));
  EXPECT_FALSE(text_at(pic, 1).background);
}

TEST(EmfRecords, SharedRoutinesCheckTheirCounts) {
  // counted_into
  Le pts = Le().u32(EMR_POLYLINE).u32(44);
  // With 8 bytes of type and size, 16 of bounds, 4 of count and two points of 8 bytes, the record
  // is 44 bytes long.
  pts.i32s({0, 0, 0, 0}).u32(2).i32s({1, 2, 3, 4});
  std::vector<Pt> got;
  EXPECT_TRUE(emf::counted_into(Bytes(pts.data()), true, got));
  EXPECT_EQ(got, (std::vector<Pt>{{1, 2}, {3, 4}}));
  // The first 40 bytes end inside the second point. The call must fail and also empty the vector,
  // which still holds the points of the call before.
  EXPECT_FALSE(emf::counted_into(Bytes(std::span(pts.data()).first(40)), true, got));
  EXPECT_TRUE(got.empty());
  // dx_array with an offset whose span overflows 64 bits
  Le rec = Le().u32(EMR_EXTTEXTOUTW).u32(16).i32s({1, 2});
  // The arguments after the bytes are the offset, the number of characters and the text options.
  // Two advances of 4 bytes end exactly at the record's end, byte 16.
  EXPECT_EQ(emf::dx_array(Bytes(rec.data()), 8, 2, 0), (std::vector<float>{1, 2}));
  // With 0x2000 each character has a pair, so two need 16 bytes where 8 are left.
  EXPECT_TRUE(emf::dx_array(Bytes(rec.data()), 8, 2, 0x2000).empty());
  // The offset is 2^64 - 3, so adding the 4 bytes of one advance would wrap round to 1 and seem to
  // lie inside the record.
  EXPECT_TRUE(emf::dx_array(Bytes(rec.data()), ~std::uint64_t{0} - 2, 1, 0).empty());
  // Here the product wraps: 2^62 advances of 4 bytes are 2^64, which is 0 in 64 bits, so a plain
  // check of the end would let the count through.
  EXPECT_TRUE(emf::dx_array(Bytes(rec.data()), 0, std::uint64_t{1} << 62, 0).empty());
}

}  // namespace emf_test
}  // namespace sheetloom_metafile

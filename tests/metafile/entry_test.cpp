/*
 * Builds small EMF and WMF files in memory, parses them, and checks the picture or the error that
 * comes back. The first two tests call parse directly because they need the error; the others go
 * through parsed, which reports a missing picture and hands back an empty one. Drawn shapes are
 * then measured with extent and compared by expect_rect_near in the picture's own units. The
 * expected numbers follow from the bounds, frame and device sizes given to the writer. The tests
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "metafile/picture.h"
#include "record_writer.h"

namespace sheetloom_metafile {
namespace entry_test {

using testing::EmfWriter;
using testing::Le;
using testing::RectL;
using testing::WmfWriter;
namespace emr = testing::emr;

// EMF record types. A record starts with its type and its size in bytes, each 32 bits, and the
// size includes those eight bytes. The tests with raw write both by hand in order to get the size
// wrong.
constexpr std::uint32_t EMR_SAVEDC = 33;
constexpr std::uint32_t EMR_RECTANGLE = 43;
constexpr std::uint32_t EMR_SETMAPMODE = 17;
constexpr std::uint32_t EMR_COMMENT = 70;
constexpr std::uint32_t EMR_SETWORLDTRANSFORM = 35;
constexpr std::uint32_t EMR_CREATEPEN = 38;
constexpr std::uint32_t EMR_SELECTOBJECT = 37;
constexpr std::uint32_t EMR_CREATEDIBPATTERNBRUSHPT = 94;
constexpr std::uint32_t EMR_EXTTEXTOUTW = 84;

// WMF record functions. A record starts with a 32-bit size counted in 16-bit words, then one of
// these 16-bit functions. Parameters are stored in the reverse of the GDI call's order, so y is
// written before x in the tests below.
constexpr std::uint16_t META_SETMAPMODE = 0x0103;
constexpr std::uint16_t META_SETWINDOWORG = 0x020B;
constexpr std::uint16_t META_SETWINDOWEXT = 0x020C;
constexpr std::uint16_t META_SETVIEWPORTEXT = 0x020E;
constexpr std::uint16_t META_RECTANGLE = 0x041B;
constexpr std::uint16_t META_SETSTRETCHBLTMODE = 0x0107;

// EXPECT is used because ASSERT cannot return a value from a function. After a failure the test
// goes on with an empty Picture, so callers must assert the number of items before they index into
// them.
Picture parsed(const std::vector<std::uint8_t>& bytes) {
  ParseResult r = parse(bytes);
  EXPECT_TRUE(r.picture) << "error " << int(r.error);
  return r.picture ? std::move(*r.picture) : Picture{};
}

// The corners a shape item's path reaches, as (min x, min y, max x, max y).
RectF extent(const Item& item) {
  // Only shapes and tiled fills have a path. For another kind, such as a text item, the second
  // std::get throws.
  const auto* path = std::get_if<ShapeItem>(&item.body) ? &std::get<ShapeItem>(item.body).path
                                                         : &std::get<TiledItem>(item.body).path;
  // The box starts inside out so that the first point sets all four sides. A path without points
  // leaves it that way, which no expected rectangle matches.
  RectF r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const PathCmd& c : *path) {
    // A cubic uses three points, a close none, and the other kinds one. Control points are counted
    // too, so the box of a curve can be larger than the curve itself.
    int n = c.kind == OpKind::Cubic ? 3 : c.kind == OpKind::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      r.left = std::min(r.left, c.p[i].x);
      r.top = std::min(r.top, c.p[i].y);
      r.right = std::max(r.right, c.p[i].x);
      r.bottom = std::max(r.bottom, c.p[i].y);
    }
  }
  return r;
}

void expect_rect_near(const RectF& got, const RectF& want) {
  EXPECT_NEAR(got.left, want.left, 1e-3);
  EXPECT_NEAR(got.top, want.top, 1e-3);
  EXPECT_NEAR(got.right, want.right, 1e-3);
  EXPECT_NEAR(got.bottom, want.bottom, 1e-3);
}

// Taking ints lets the cases list values such as 0xD7 without casts. A value above 255 would keep
// only its low eight bits.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// is_metafile and parse are checked on the same bytes because they may differ: a damaged file can
// be recognised as a metafile and still give an error instead of a picture.
TEST(MetafileEntry, RecognisesTheThreeSignaturesInOrder) {
  std::vector<std::uint8_t> emf = EmfWriter().record(EMR_SAVEDC, Le()).bytes();
  std::vector<std::uint8_t> bad_signature = emf;
  // The signature follows the type, the size and two 16-byte rectangles, so it starts at 4 + 4 +
  // 16 + 16 = 40.
  bad_signature[40] = 'X';
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool metafile;
    std::optional<Error> error;  // none: a picture
  };
  // The plain WMF cases hold three little-endian words: type, header size in words, version. {1,
  // 0, 9, 0, 0, 3} reads as type 1, 9 words, version 0x0300. These six bytes are enough to be
  // recognised, though no record follows; with five bytes the version is cut and the file is
  // refused.
  const Case cases[] = {
      {"three bytes", bytes_of({1, 0, 0}), false, Error::NotMetafile},
      {"empty", {}, false, Error::NotMetafile},
      {"EMF", emf, true, std::nullopt},
      {"EMF header word without the signature", bad_signature, false, Error::NotMetafile},
      {"placeable key with 13 bytes", bytes_of({0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true,
       Error::BadHeader},
      {"placeable key without a standard header",
       bytes_of({0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 100, 0, 100, 0, 0xA0, 0x05, 0, 0}), true,
       Error::BadHeader},
      {"plain WMF in memory", bytes_of({1, 0, 9, 0, 0, 3}), true, Error::NoRecords},
      {"plain WMF on disk, version 1", bytes_of({2, 0, 9, 0, 0, 1}), true, Error::NoRecords},
      {"plain WMF of version 2", bytes_of({1, 0, 9, 0, 0, 2}), false, Error::NotMetafile},
      {"metafile type 3", bytes_of({3, 0, 9, 0, 0, 3}), false, Error::NotMetafile},
      {"header of 8 words", bytes_of({1, 0, 8, 0, 0, 3}), false, Error::NotMetafile},
      {"plain WMF cut to 5 bytes", bytes_of({1, 0, 9, 0, 0}), false, Error::NotMetafile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_metafile(c.bytes), c.metafile);
    ParseResult r = parse(c.bytes);
    EXPECT_EQ(r.picture.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(r.error, *c.error);
    }
  }
}

// An end record does not count as a record, so a file that holds nothing else gives NoRecords and
// not an empty picture. A wrong standard header is told apart from this as BadHeader.
TEST(MetafileEntry, LoopsThatTakeNoRecordGiveNoRecords) {
  WmfWriter placeable_short_header(0, 0, 100, 100, 1440);
  std::vector<std::uint8_t> short_header = placeable_short_header.bytes();
  // The placeable header takes 22 bytes and the type word of the standard header two more, so this
  // is the low byte of the header size.
  short_header[22 + 2] = 8;  // header size of 8 words
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Error error;
  };
  const Case cases[] = {
      {"EMF whose first record is EMR_EOF", EmfWriter().bytes(), Error::NoRecords},
      {"EMF whose first record has size 6", EmfWriter().raw(Le().u32(EMR_SAVEDC).u32(6)).bytes(false),
       Error::NoRecords},
      {"EMF whose first record runs past the end", EmfWriter().raw(Le().u32(EMR_SAVEDC).u32(400)).bytes(false),
       Error::NoRecords},
      {"EMF with no byte after its header", EmfWriter().bytes(false), Error::NoRecords},
      {"WMF whose first record is META_EOF", WmfWriter().bytes(), Error::NoRecords},
      {"WMF whose first record is 2 words", WmfWriter().raw(Le().u32(2).u16(0x0107)).bytes(), Error::NoRecords},
      {"placeable WMF with a standard header of 8 words", short_header, Error::BadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult r = parse(c.bytes);
    EXPECT_FALSE(r.picture);
    EXPECT_EQ(r.error, c.error);
  }
}

// The size comes from the frame if there is a reference device to measure it with, then from the
// bounds, then from what was drawn. In each case the chosen area's top left corner becomes the
// picture's origin.
TEST(MetafileEntry, EmfSizeComesFromTheFrameTheBoundsOrWhatWasDrawn) {
  struct Case {
    const char* name;
    EmfWriter file;
    RectL drawn;
    float width, height;
    RectF item;
  };
  // Frame units are 0.01 mm, so 2540 is 25.4 mm, which is one inch or 72 points, and also 25.4 * 4
  // = 101.6 pixels. A drawn width of 100 pixels therefore becomes about 70.9 points.
  const float s = 72.0f / 101.6f;  // a 2540 x 2540 frame at 4 device pixels per millimetre
  const Case cases[] = {
      {"frame with a reference device", EmfWriter({}, {0, 0, 2540, 2540}, 1000, 1000, 250, 250), {0, 0, 100, 50},
       72, 72, {0, 0, 100 * s, 50 * s}},
      {"frame without a reference device falls back to the bounds",
       EmfWriter({10, 20, 110, 70}, {0, 0, 2540, 2540}, 0, 1000, 250, 250), {10, 20, 110, 70}, 100, 50,
       {0, 0, 100, 50}},
      {"empty frame, valid bounds", EmfWriter({10, 20, 110, 70}, {}, 1000, 1000, 250, 250), {10, 20, 110, 70}, 100,
       50, {0, 0, 100, 50}},
      {"neither: the drawing's own box", EmfWriter(), {5, 5, 15, 25}, 10, 20, {0, 0, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const and record changes the writer, so the rectangle is added to a copy.
    EmfWriter file = c.file;
    file.record(EMR_RECTANGLE, emr::box(c.drawn.left, c.drawn.top, c.drawn.right, c.drawn.bottom));
    Picture pic = parsed(file.bytes());
    EXPECT_NEAR(pic.width, c.width, 1e-4);
    EXPECT_NEAR(pic.height, c.height, 1e-4);
    ASSERT_EQ(pic.items.size(), 1u);
    expect_rect_near(extent(pic.items[0]), c.item);
  }
}

// MM_HIMETRIC counts in 0.01 mm with y pointing up, so 100 is 1 mm or 4 pixels, and -100 ends up
// at +4. With an empty frame the bounds set the view, and pixels are not scaled again.
TEST(MetafileEntry, TheReferenceDeviceSetsPixelsPerMillimetre) {
  // 1000 pixels over 250 mm: MM_HIMETRIC maps (100, -100) to (4, 4).
  EmfWriter file({0, 0, 10, 10}, {}, 1000, 1000, 250, 250);
  file.record(EMR_SETMAPMODE, Le().u32(3)).record(EMR_RECTANGLE, emr::box(0, 0, 100, -100));
  Picture pic = parsed(file.bytes());
  ASSERT_EQ(pic.items.size(), 1u);
  expect_rect_near(extent(pic.items[0]), {0, 0, 4, 4});
}

TEST(MetafileEntry, ADamagedRecordEndsTheLoopAndKeepsWhatCameBefore) {
  struct Case {
    const char* name;
    Le damaged;
  };
  // The second case really holds 28 bytes, so its size of 26 fits in the file and only the
  // alignment rule can refuse it. The good rectangle of 50 written after each damaged record would
  // show up as a second item if the loop went on.
  const Case cases[] = {
      {"size 6", Le().u32(EMR_RECTANGLE).u32(6).i32s({0, 0, 0, 0})},
      {"size not a multiple of four", Le().u32(EMR_RECTANGLE).u32(26).i32s({0, 0, 1, 1, 0})},
      {"size past the end", Le().u32(EMR_RECTANGLE).u32(4000).i32s({0, 0, 1, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter file;
    file.record(EMR_RECTANGLE, emr::box(0, 0, 10, 10)).raw(c.damaged).record(EMR_RECTANGLE, emr::box(0, 0, 50, 50));
    Picture pic = parsed(file.bytes());
    ASSERT_EQ(pic.items.size(), 1u);
    expect_rect_near(extent(pic.items[0]), {0, 0, 10, 10});
  }
}

TEST(MetafileEntry, CommentsCountAsRecordsAndOnlyEmfPlusOnesReachTheHook) {
  Le plus_body = Le().u32(8).u32(0x2B464D45).u32(0x4001).u32(12);
  // Differs from plus_body in the lowest byte of the identifier, which is enough to make it
  // another kind of comment.
  Le other_body = Le().u32(8).u32(0x2B464D46).u32(0).u32(0);
  // A picture of nothing but comments is a picture, empty.
  Picture only_comments = parsed(EmfWriter().record(EMR_COMMENT, plus_body).bytes());
  // Comments draw nothing, and this file has neither frame nor bounds, so the size is 0 by 0. It
  // still parses, unlike a file with only an end record.
  EXPECT_TRUE(only_comments.items.empty());
  EXPECT_EQ(only_comments.width, 0);
  EXPECT_EQ(only_comments.height, 0);
  // A comment of another kind is skipped and the loop goes on.
  Picture after = parsed(EmfWriter()
                             .record(EMR_COMMENT, other_body)
                             .record(EMR_COMMENT, plus_body)
                             .record(EMR_RECTANGLE, emr::box(0, 0, 4, 4))
                             .bytes());
  EXPECT_EQ(after.items.size(), 1u);
}

// With 1024 saves the rectangle is still drawn. The 1025th ends the loop before the rectangle is
// read, but the file gives a picture because earlier records were taken.
TEST(MetafileEntry, TheSavedStateLimitStopsTheLoop) {
  for (int saves : {1024, 1025}) {
    SCOPED_TRACE(saves);
    EmfWriter file;
    for (int i = 0; i < saves; ++i) file.record(EMR_SAVEDC, Le());
    file.record(EMR_RECTANGLE, emr::box(0, 0, 4, 4));
    EXPECT_EQ(parsed(file.bytes()).items.size(), saves == 1024 ? 1u : 0u);
  }
}

TEST(MetafileEntry, ItemsThatFloatsCannotHoldAreDroppedOneByOne) {
  auto xform = [](float m11) { return Le().f32(m11).f32(0).f32(0).f32(1).f32(0).f32(0); };
  EmfWriter file({0, 0, 100, 100});
  // 1e38 * 100 is 1e40, beyond the largest float of about 3.4e38, so that rectangle is dropped and
  // the loop goes on. The second transform must replace the first, not multiply it, or the last
  // rectangle would be lost as well.
  file.record(EMR_SETWORLDTRANSFORM, xform(1e38f))
      .record(EMR_RECTANGLE, emr::box(0, 0, 100, 10))  // x reaches 1e40
      .record(EMR_SETWORLDTRANSFORM, xform(1))
      .record(EMR_RECTANGLE, emr::box(0, 0, 30, 40));
  Picture pic = parsed(file.bytes());
  ASSERT_EQ(pic.items.size(), 1u);
  expect_rect_near(extent(pic.items[0]), {0, 0, 30, 40});
}

TEST(MetafileEntry, StrokesAreScaledButNeverWiderThanThePicturesDiagonal) {
  // Fields are the object index, style, width as a point, and colour. The colour keeps red in its
  // lowest byte, so 0x00FF0000 is blue.
  auto pen = [](std::int32_t width) { return Le().u32(1).u32(0).i32(width).i32(0).u32(0x00FF0000); };
  struct Case {
    std::int32_t pen_width;
    float stroke;
  };
  // Frame route: 0.5 points per device unit; diagonal of 72 x 36 points.
  const float diagonal = std::hypot(72.0f, 36.0f);
  for (const Case& c : {Case{10, 5}, Case{1000, diagonal}}) {
    SCOPED_TRACE(c.pen_width);
    EmfWriter file({}, {0, 0, 2540, 1270}, 144, 144, 25, 25);  // 0.0576 px per 0.01 mm: view 146.3 x 73.2
    file.record(EMR_CREATEPEN, pen(c.pen_width)).record(EMR_SELECTOBJECT, Le().u32(1));
    file.record(EMR_RECTANGLE, emr::box(0, 0, 10, 10));
    Picture pic = parsed(file.bytes());
    ASSERT_EQ(pic.items.size(), 1u);
    const auto& shape = std::get<ShapeItem>(pic.items[0].body);
    ASSERT_TRUE(shape.stroke);
    // The view is 146.3 pixels wide, so the scale is about 0.492. A pen of 10 gives 4.92 points;
    // one of 1000 would give 492 and is held to the diagonal, about 80.5.
    float scale = 72.0f / (2540 * 0.0576f);
    EXPECT_NEAR(shape.stroke->width, std::min(c.pen_width * scale, diagonal), 1e-3);
    EXPECT_EQ(shape.stroke->colour, rgba(0, 0, 255));
  }
}

TEST(MetafileEntry, APatternBecomesOnePictureTileSharedByItsFills) {
  // Offsets count from the start of the record: 8 bytes of type and size plus six fields of 4 put
  // the bitmap header at 32, and its 40 bytes put the pixels at 72. Rows of 8 * 3 = 24 bytes are
  // already a multiple of four and need no padding.
  Le brush = Le().u32(1).u32(0).u32(32).u32(40).u32(72).u32(8 * 8 * 3);
  brush.bytes(emr::dib_header(8, 8).data()).bytes(emr::dib_bits24(8, 8, 255, 0, 0).data());
  EmfWriter file({10, 20, 110, 70});
  file.record(EMR_CREATEDIBPATTERNBRUSHPT, brush).record(EMR_SELECTOBJECT, Le().u32(1));
  file.record(EMR_SELECTOBJECT, Le().u32(0x80000008));  // NULL_PEN: fills only
  file.record(EMR_RECTANGLE, emr::box(10, 20, 30, 40)).record(EMR_RECTANGLE, emr::box(50, 20, 70, 40));
  Picture pic = parsed(file.bytes());
  ASSERT_EQ(pic.items.size(), 2u);
  const auto& a = std::get<TiledItem>(pic.items[0].body);
  const auto& b = std::get<TiledItem>(pic.items[1].body);
  ASSERT_TRUE(a.tile);
  // Compares the pointers, so both fills must hold the very same tile and not two equal copies.
  EXPECT_EQ(a.tile, b.tile);
  EXPECT_EQ(a.tile->width, 8u);
  EXPECT_EQ(a.tile->pixels.size(), 8u * 8 * 4);
  EXPECT_EQ(a.tile->pixels[0], 255);
  EXPECT_EQ(a.tile->pixel_size, (PtF{1, 1}));
  // The pattern is anchored at device (0, 0), and moving the bounds' corner (10, 20) to the
  // picture's origin takes that anchor to (-10, -20).
  EXPECT_EQ(a.tile->origin, (PtF{-10, -20}));
  expect_rect_near(extent(pic.items[1]), {40, 0, 60, 20});
}

TEST(MetafileEntry, TextRunsAreMappedIntoThePicture) {
  // 72 x 36 points over a 101.6 x 50.8 device view.
  EmfWriter file({}, {0, 0, 2540, 1270}, 1000, 1000, 250, 250);
  Le t = emr::bounds();
  t.u32(1).f32(1).f32(1);                        // graphics mode, scales
  // The fixed fields end at byte 76 of the record, where the string starts. Two UTF-16 units take
  // 4 bytes, so the advances start at 80. Changing the text means changing the count and the
  // second offset too.
  t.i32s({20, 30}).u32(2).u32(76).u32(0x0004);   // reference, count, offString, ETO_CLIPPED
  t.i32s({10, 10, 50, 40}).u32(80);              // rectangle, offDx
  t.utf16(u"Hi").i32s({7, 8});
  file.record(EMR_EXTTEXTOUTW, t);
  Picture pic = parsed(file.bytes());
  ASSERT_EQ(pic.items.size(), 1u);
  const auto& item = std::get<TextItem>(pic.items[0].body);
  ASSERT_TRUE(item.text);
  const float s = 72.0f / 101.6f;
  EXPECT_EQ(item.text->text, "Hi");
  EXPECT_EQ(item.text->advances, (std::vector<float>{7, 8}));  // logical units, not scaled
  EXPECT_NEAR(item.text->origin.x, 20 * s, 1e-4);
  EXPECT_NEAR(item.text->origin.y, 30 * s, 1e-4);
  // The axes carry the scale that the advances leave out.
  EXPECT_NEAR(item.text->x_axis.x, s, 1e-6);
  EXPECT_NEAR(item.text->y_axis.y, s, 1e-6);
  ASSERT_TRUE(item.text->clip_rect);
  EXPECT_NEAR((*item.text->clip_rect)[2], 50 * s, 1e-4);
  EXPECT_NEAR((*item.text->clip_rect)[3], 40 * s, 1e-4);
}

TEST(MetafileEntry, WmfViewFollowsThePlaceableHeaderOrTheWindow) {
  struct Case {
    const char* name;
    WmfWriter file;
    float width, height;
    RectF item;  // the rectangle (0, 0)-(1000, 500) in the picture; zeroes when nothing is drawn
    bool draw = true;
  };
  // Makes a WMF without a placeable header, whose size must then come from the window extent.
  auto plain = [](std::uint16_t mode, std::int16_t org_x, std::int16_t org_y, std::int16_t ext_x, std::int16_t ext_y) {
    WmfWriter w;
    w.record(META_SETMAPMODE, Le().u16(mode));
    w.record(META_SETWINDOWORG, Le().i16(org_y).i16(org_x));
    w.record(META_SETWINDOWEXT, Le().i16(ext_y).i16(ext_x));
    return w;
  };
  // This and the next writer try to change the mapping from within the records; the placeable box
  // must still map to 72 x 36 points.
  WmfWriter placeable_text_mode(0, 0, 1000, 500, 1000);
  placeable_text_mode.record(META_SETMAPMODE, Le().u16(1));
  WmfWriter placeable_viewport(0, 0, 1000, 500, 1000);
  placeable_viewport.record(META_SETVIEWPORTEXT, Le().i16(1000).i16(2000));
  WmfWriter placeable_nothing(0, 0, 1440, 720, 1440);
  // A record that draws nothing but is still taken; with none at all, parse would give NoRecords.
  placeable_nothing.record(META_SETSTRETCHBLTMODE, Le().u16(3));
  // At 1000 units per inch, a box 1000 wide is 72 points. In the anisotropic case the size drops
  // the sign of -1000, but the sign still flips y, so 500 lands at -500. In MM_TEXT the extent
  // sets the size but does not scale: x runs from 0 - 500 to 1000 - 500.
  const Case cases[] = {
      {"placeable: the bounding box at its units per inch", WmfWriter(0, 0, 1000, 500, 1000), 72, 36,
       {0, 0, 72, 36}},
      {"placeable with nothing drawn keeps its size", placeable_nothing, 72, 36, {}, false},
      {"placeable whose records leave the scaling modes", placeable_text_mode, 72, 36, {0, 0, 72, 36}},
      {"placeable whose records set the viewport", placeable_viewport, 72, 36, {0, 0, 72, 36}},
      {"window-sized anisotropic picture", plain(8, 0, 0, 2000, -1000), 2000, 1000, {0, -500, 1000, 0}},
      {"window in MM_TEXT", plain(1, 500, 0, 500, 100), 500, 100, {-500, 0, 500, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WmfWriter file = c.file;
    if (c.draw) file.record(META_RECTANGLE, Le().i16s({500, 1000, 0, 0}));  // bottom, right, top, left
    Picture pic = parsed(file.bytes());
    EXPECT_NEAR(pic.width, c.width, 1e-4);
    EXPECT_NEAR(pic.height, c.height, 1e-4);
    if (c.draw) {
      ASSERT_EQ(pic.items.size(), 1u);
      expect_rect_near(extent(pic.items[0]), c.item);
    } else {
      EXPECT_TRUE(pic.items.empty());
    }
  }
}

// The smallest WMF record is three words, two for the size and one for the function. The loop must
// stop at the short one rather than step over it, or the last rectangle would be a second item.
TEST(MetafileEntry, ADamagedWmfRecordEndsTheLoop) {
  WmfWriter file;
  file.record(META_RECTANGLE, Le().i16s({10, 10, 0, 0}));
  file.raw(Le().u32(2).u16(META_RECTANGLE));  // below three words
  file.record(META_RECTANGLE, Le().i16s({50, 50, 0, 0}));
  Picture pic = parsed(file.bytes());
  ASSERT_EQ(pic.items.size(), 1u);
  expect_rect_near(extent(pic.items[0]), {0, 0, 10, 10});
}

}  // namespace entry_test
}  // namespace sheetloom_metafile

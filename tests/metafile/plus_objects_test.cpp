// EMF+ objects: the readers of points, rectangles and matrices, the colour
// ramp, and the objects of the object table built from hand-made bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "metafile/plus_objects.h"
#include "plus_fixtures.h"
#include "record_writer.h"

namespace plus_objects_test {

namespace plus = sheetloom_metafile::plus;
using plus::Matrix;
using plus::Stop;
using sheetloom_metafile::Bytes;
using sheetloom_metafile::Pt;
using sheetloom_metafile::Rect;
using sheetloom_metafile::rgba;
using sheetloom_metafile::testing::Le;
using namespace sheetloom_metafile::testing::plus_bytes;

using Pts = std::vector<Pt>;

Bytes bytes_of(const Le& l) { return Bytes(l.data()); }

TEST(Readers, Points) {
  // Sixteen bytes, exactly two float pairs; the offsets and counts in the cases are measured
  // against that.
  const Le floats = Le().f32(1.5f).f32(-2).f32(3).f32(4.25f);
  const Le shorts = Le().i16s({-7, 8, 32767, -32768});
  const Le not_finite = Le().f32(1).f32(NAN);
  const Le infinite = Le().f32(INFINITY).f32(0);
  struct Case {
    const char* what;
    Le data;
    std::uint64_t offset;
    std::uint32_t count;
    bool compressed;
    std::optional<Pts> want;
  };
  // A count of zero succeeds even at offset 1000, since nothing is read. From offset 4 there are
  // 12 bytes left where two pairs need 16. The huge offset is 2^64 - 4: adding the 8 bytes of a
  // pair wraps round to 4, so a bounds check that sums the two would accept it.
  const Case cases[] = {
      {"float pairs", floats, 0, 2, false, Pts{{1.5, -2}, {3, 4.25}}},
      {"from an offset", floats, 8, 1, false, Pts{{3, 4.25}}},
      {"16-bit pairs", shorts, 0, 2, true, Pts{{-7, 8}, {32767, -32768}}},
      {"no points at all, wherever", floats, 1000, 0, false, Pts{}},
      {"one point too many", floats, 0, 3, false, std::nullopt},
      {"half a point short", floats, 4, 2, false, std::nullopt},
      {"offset past the end", floats, 17, 1, true, std::nullopt},
      {"huge offset", floats, ~std::uint64_t{0} - 3, 1, false, std::nullopt},
      {"not a number", not_finite, 0, 1, false, std::nullopt},
      {"infinite", infinite, 0, 1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = plus::points(bytes_of(c.data), c.offset, c.count, c.compressed);
    // Compares presence first and leaves the test on a mismatch, so that neither optional is read
    // while empty.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(Readers, PointCountIsCapped) {
  // 200,000 points declared, 100,000 present: the cap reads the ones there.
  Le l;
  // The x values repeat from 0 to 999, which makes the last point, number 99,999, come out as
  // (999, 1).
  for (int i = 0; i < 100'000; ++i) l.i16(static_cast<std::int16_t>(i % 1000)).i16(1);
  const auto got = plus::points(bytes_of(l), 0, 200'000, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 100'000u);
  EXPECT_EQ(got->back(), (Pt{999, 1}));
  // Starting one point in leaves 99,999 points. The count is cut to 100,000 whatever the data
  // holds, so this read still fails; the cap does not shrink to fit.
  EXPECT_FALSE(plus::points(bytes_of(l), 4, 200'000, true)) << "one short of the cap";
}

TEST(Readers, RectanglesBecomeCornerPairs) {
  const Le floats = Le().f32(1).f32(2).f32(10).f32(-5).f32(0).f32(0).f32(0).f32(0);
  const Le shorts = Le().i16s({-3, 4, 6, 2});
  auto got = plus::rects(bytes_of(floats), 0, 2, false);
  ASSERT_TRUE(got);
  // Width and height are added to the corner: 1 + 10 = 11 and 2 + -5 = -3. The second y stays
  // above the first, so code that uses these rectangles must expect corners in either order.
  EXPECT_EQ(*got, (std::vector<Rect>{{1, 2, 11, -3}, {0, 0, 0, 0}})) << "not reordered";
  got = plus::rects(bytes_of(shorts), 0, 1, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<Rect>{{-3, 4, 3, 6}}));
  EXPECT_FALSE(plus::rects(bytes_of(shorts), 0, 2, true));
  // As with points, a count of zero is an empty list and not a failure.
  got = plus::rects(bytes_of(shorts), 0, 0, true);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(Readers, RectangleCountIsCapped) {
  Le l;
  for (int i = 0; i < 50'000; ++i) l.i16s({1, 2, 3, 4});
  // The largest possible count is cut to 50,000 before the length is checked, and the 400,000
  // bytes present are exactly enough for that.
  const auto got = plus::rects(bytes_of(l), 0, 0xFFFFFFFF, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 50'000u);
}

TEST(Readers, FloatsAndMatrix) {
  const auto box = plus::floats(bytes_of(Le().f32(1).f32(2).f32(-3).f32(4)));
  ASSERT_TRUE(box);
  // The four values are kept as read; the negative third one is neither rejected nor clamped.
  EXPECT_EQ(*box, (sheetloom_metafile::Box{1, 2, -3, 4}));
  EXPECT_FALSE(plus::floats(bytes_of(Le().f32(1).f32(2).f32(3))));
  EXPECT_FALSE(plus::floats(bytes_of(Le().f32(1).f32(2).f32(3).f32(NAN))));

  // The leading word moves the matrix to offset 4 of 28 bytes. Read from offset 8, only 20 of the
  // 24 bytes it needs are left.
  const Le m = Le().u32(0).f32(2).f32(0.5f).f32(-1).f32(3).f32(10).f32(-20);
  const auto got = plus::matrix(bytes_of(m), 4);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Matrix{2, 0.5, -1, 3, 10, -20}));
  EXPECT_FALSE(plus::matrix(bytes_of(m), 8)) << "runs past the data";
  Le bad = m;
  // The sixth float starts 20 bytes into the matrix. Low byte first, the four bytes make
  // 0x7F800000, which is infinity; one bad element refuses the whole matrix.
  bad.data()[4 + 20] = 0;
  bad.data()[4 + 21] = 0;
  bad.data()[4 + 22] = 0x80;
  bad.data()[4 + 23] = 0x7F;  // dy = +infinity
  EXPECT_FALSE(plus::matrix(bytes_of(bad), 4));
}

TEST(Readers, Invert) {
  const Matrix m{2, 0.5, -1, 3, 10, -20};
  const auto inv = plus::invert(m);
  ASSERT_TRUE(inv);
  // Mapping a point forward and back must return it. The determinant is 2 * 3 - 0.5 * -1 = 6.5,
  // well away from the limit tested below.
  for (const Pt p : {Pt{0, 0}, Pt{3, -7}, Pt{1e3, 2e3}}) {
    const Pt back = inv->apply(m.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
  }
  const auto id = sheetloom_metafile::canvas::mul(m, *inv);
  EXPECT_NEAR(id.m11, 1, 1e-12);
  EXPECT_NEAR(id.m12, 0, 1e-12);
  EXPECT_NEAR(id.dx, 0, 1e-12);
  EXPECT_NEAR(id.dy, 0, 1e-12);

  struct Case {
    const char* what;
    Matrix m;
    bool invertible;
  };
  // The limit is on the size of the determinant and not its sign, so the mirror with -1 passes.
  // 1e-7 * 1e-6 is 1e-13 and too small, while 2e-12 is enough. In the last refused case the
  // determinant of 1e-10 is fine, but the inverse offset would be 1e305 * 1e5, beyond a double, so
  // the result has to be checked as well as the input.
  const Case cases[] = {
      {"singular", {1, 2, 2, 4, 0, 0}, false},
      {"determinant below 1e-12", {1e-7, 0, 0, 1e-6, 0, 0}, false},
      {"determinant of 2e-12", {2e-6, 0, 0, 1e-6, 0, 0}, true},
      {"not finite", {NAN, 0, 0, 1, 0, 0}, false},
      {"determinant overflows", {1e300, 0, 0, 1e300, 0, 0}, false},
      {"inverse overflows", {1e-5, 0, 0, 1e-5, 1e305, 0}, false},
      {"mirror", {-1, 0, 0, 1, 5, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plus::invert(c.m).has_value(), c.invertible);
  }
}

TEST(Ramp, InterpolatesEachChannel) {
  const auto red = rgba(255, 0, 0, 255), blue = rgba(0, 0, 255, 0), green = rgba(0, 255, 0, 100);
  const std::vector<Stop> two = {{0, red}, {1, blue}};
  const std::vector<Stop> three = {{0.25, red}, {0.5, green}, {1, blue}};
  // Two stops at 0.5 make a sudden change of colour, the case where the choice of pair decides the
  // result.
  const std::vector<Stop> step = {{0, red}, {0.5, red}, {0.5, blue}, {1, blue}};
  struct Case {
    const char* what;
    std::vector<Stop> stops;
    double t;
    sheetloom_metafile::Rgba want;
  };
  // At 0.5 each changing channel is 127.5 and becomes 128; at 0.25 they are 191.25 and 63.75,
  // giving 191 and 64. Alpha is mixed like the colours. At 0.75 the three-stop ramp is half way
  // from its second stop to its third, so alpha 100 falls to 50. A position that is not a number
  // fails every comparison, which is why it ends at the last colour.
  const Case cases[] = {
      {"no stops give transparent black", {}, 0.5, 0},
      {"at the start", two, 0, red},
      {"before the start", three, -4, red},
      {"at the first position", three, 0.25, red},
      {"mid-point rounds half away from zero", two, 0.5, rgba(128, 0, 128, 128)},
      {"a quarter", two, 0.25, rgba(191, 0, 64, 191)},
      {"between the second pair", three, 0.75, rgba(0, 128, 128, 50)},
      {"at the last position", two, 1, blue},
      {"beyond the end", three, 7, blue},
      {"not a number takes the last colour", two, NAN, blue},
      {"a hard step takes the first pair that reaches t", step, 0.5, red},
      {"just after a hard step", step, 0.5000001, blue},
      {"one stop", {{0.3, green}}, 0.9, green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plus::ramp(c.stops, c.t), c.want);
  }
  // Two stops at one position: the pair has no span and gives its first colour.
  EXPECT_EQ(plus::ramp({{0.5, red}, {0.5, blue}}, 0.6), blue) << "beyond both";
  // The pair from 0 to 0.5 is the first to reach t, so its end colour wins and the pair without a
  // span is not used.
  EXPECT_EQ(plus::ramp({{0, green}, {0.5, red}, {0.5, blue}}, 0.5), red);
}

// Object type 2 is a pen. Null means the bytes were refused; an object of another kind would make
// std::get throw and fail the test.
std::optional<plus::PenObj> pen_of(const Le& l) {
  auto obj = plus::parse_object(2, bytes_of(l));
  if (!obj) return std::nullopt;
  return std::get<plus::PenObj>(*obj);
}

TEST(Pen, WidthAndColourFromItsBrush) {
  const Le red = solid(0xFFFF0000);
  // The end colours have alpha 255 and 128, so the mid-point alpha is 191.5, rounded to 192.
  const Le gradient = linear(0, 0xFFFF0000, 0x800000FF);
  // The transform, then one field of each fixed size, then the dash array
  // (two entries), then the compound array (one), then two custom caps.
  const Le all_optional = matrix_bytes(1, 0, 0, 1, 0, 0)
                              .u32(1).u32(2).u32(3).f32(4).u32(5).u32(6).f32(7)
                              .u32(2).f32(1).f32(2)
                              .u32(0)
                              .u32(1).f32(1)
                              .u32(3).u8(1).u8(2).u8(3)
                              .u32(0);
  struct Case {
    const char* what;
    Le bytes;
    std::optional<plus::PenObj> want;
  };
  // The brush follows the optional fields, so its colour comes out right only when each field is
  // skipped by its exact length. 0x1FFF sets 13 bits for the 13 fields in all_optional, and the
  // three-byte cap there leaves the brush at an uneven offset. Widths are held between 0 and
  // 100,000, with 0 for one that is not a number. The oversized dash array claims 50 floats, 200
  // bytes, where only the 12 of the brush follow.
  const Case cases[] = {
      {"solid", pen(2.5f, 0, Le(), red), plus::PenObj{2.5, rgba(255, 0, 0)}},
      {"negative width", pen(-3, 0, Le(), red), plus::PenObj{0, rgba(255, 0, 0)}},
      {"huge width", pen(1e9f, 0, Le(), red), plus::PenObj{100'000, rgba(255, 0, 0)}},
      {"width not a number", pen(NAN, 0, Le(), red), plus::PenObj{0, rgba(255, 0, 0)}},
      {"linear gradient gives its mid-point", pen(1, 0, Le(), gradient), plus::PenObj{1, rgba(128, 0, 128, 192)}},
      {"hatch gives its fore colour", pen(1, 0, Le(), hatch(3, 0xFF00FF00, 0xFF0000FF)),
       plus::PenObj{1, rgba(0, 255, 0)}},
      {"transform and dashes skipped", pen(1, 0x0101, matrix_bytes(2, 0, 0, 2, 0, 0).u32(3).f32(1).f32(2).f32(3), red),
       plus::PenObj{1, rgba(255, 0, 0)}},
      {"every optional field skipped", pen(1, 0x1FFF, all_optional, red), plus::PenObj{1, rgba(255, 0, 0)}},
      {"dash count past the data", pen(1, 0x0100, Le(), Le()), std::nullopt},
      {"dash array longer than the data", pen(1, 0x0100, Le().u32(50), red), std::nullopt},
      {"custom cap larger than the cap size limit", pen(1, 0x0800, Le().u32(0x7FFFFFFF), red), std::nullopt},
      {"no brush", pen(1, 0, Le(), Le()), std::nullopt},
      {"unknown brush", pen(1, 0, Le(), Le().u32(kVersion).u32(9).u32(0)), std::nullopt},
      {"shorter than 20 bytes", Le().u32(kVersion).u32(0).u32(0).u32(0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = pen_of(c.bytes);
    // Stops at a mismatch, so the lines below can read both values once the refused cases are
    // passed over.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.want->width);
    EXPECT_EQ(got->colour, c.want->colour);
  }
}

std::optional<plus::Fill> brush_of(const Le& l) { return plus::brush(bytes_of(l), 0); }

TEST(Brush, SolidAndHatch) {
  // The stored word has alpha in its top byte, then red, green and blue, while rgba() takes alpha
  // last.
  auto b = brush_of(solid(0x80FF2010));
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<plus::SolidColor>(*b).colour, rgba(0xFF, 0x20, 0x10, 0x80));
  b = brush_of(hatch(5, 0xFF102030, 0x00405060));
  // A hatch keeps both colours with their own alpha, so a back colour of alpha 0 stays
  // transparent.
  ASSERT_TRUE(b);
  const auto& h = std::get<plus::HatchFill>(*b);
  EXPECT_EQ(h.style, 5u);
  EXPECT_EQ(h.fore, rgba(0x10, 0x20, 0x30));
  EXPECT_EQ(h.back, rgba(0x40, 0x50, 0x60, 0));

  // The offset lets a brush start inside other bytes.
  const Le inside = Le().u32(7).bytes(solid(0xFF0000FF).data());
  b = plus::brush(bytes_of(inside), 4);
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<plus::SolidColor>(*b).colour, rgba(0, 0, 255));

  EXPECT_FALSE(brush_of(Le().u32(kVersion).u32(0).u16(0))) << "short colour";
  // A hatch needs a style and two colours, 12 bytes after the type, and has 8 here.
  EXPECT_FALSE(brush_of(Le().u32(kVersion).u32(1).u32(0).u32(0))) << "short hatch";
  EXPECT_FALSE(brush_of(Le().u32(kVersion).u32(5).u32(0).u32(0).u32(0))) << "unknown type";
  EXPECT_FALSE(brush_of(Le().u32(kVersion))) << "no type";
}

TEST(Brush, LinearGradient) {
  const auto red = rgba(255, 0, 0), blue = rgba(0, 0, 255);
  // The layout is a count, then all the positions, then all the colours. The positions are out of
  // order and the third is not a number, so green is dropped and red at 0 moves ahead of blue at
  // 1.
  const Le presets = Le().u32(3).f32(1).f32(0).f32(NAN).u32(0xFF0000FF).u32(0xFFFF0000).u32(0xFF00FF00);
  // Factors have the same layout as presets, with a mixing share in place of each colour. The
  // share 0.25 gives (191, 0, 64), and 7 is clamped to 1, which is the end colour.
  const Le factors = Le().u32(3).f32(0).f32(0.5f).f32(1).f32(0).f32(0.25f).f32(7);
  const Le factors_nan = Le().u32(2).f32(0).f32(1).f32(NAN).f32(-1);
  struct Case {
    const char* what;
    Le bytes;
    std::optional<std::vector<Stop>> stops;
  };
  // Flag 0x4 brings presets and 0x8 factors. The preset cases have black end colours, so a reader
  // that used those by mistake would be seen. With 0x10 alone nothing follows the fixed part, and
  // the brush is still accepted. A preset count of zero is refused, since it would leave a
  // gradient without stops. The last case has 36 of the 48 bytes of the fixed part.
  const Case cases[] = {
      {"two end colours", linear(0, 0xFFFF0000, 0xFF0000FF), std::vector<Stop>{{0, red}, {1, blue}}},
      {"preset colours sorted, the one without a position dropped", linear(0x4, 0xFF000000, 0xFF000000, presets),
       std::vector<Stop>{{0, red}, {1, blue}}},
      {"blend factors mix the end colours, clamped", linear(0x8, 0xFFFF0000, 0xFF0000FF, factors),
       std::vector<Stop>{{0, red}, {0.5, rgba(191, 0, 64)}, {1, blue}}},
      {"a factor that is not a number keeps the start colour", linear(0x8, 0xFFFF0000, 0xFF0000FF, factors_nan),
       std::vector<Stop>{{0, red}, {1, red}}},
      {"presets win over factors", linear(0xC, 0xFF000000, 0xFF000000, presets), std::vector<Stop>{{0, red}, {1, blue}}},
      {"vertical factors are not read", linear(0x10, 0xFFFF0000, 0xFF0000FF), std::vector<Stop>{{0, red}, {1, blue}}},
      {"no preset at all", linear(0x4, 0xFFFF0000, 0xFF0000FF, Le().u32(0)), std::nullopt},
      {"presets past the data", linear(0x4, 0xFFFF0000, 0xFF0000FF, Le().u32(3).f32(0).f32(1)), std::nullopt},
      {"blend count missing", linear(0x8, 0xFFFF0000, 0xFF0000FF), std::nullopt},
      {"short fixed part", Le().u32(kVersion).u32(4).u32(0).u32(0).f32(0).f32(0).f32(1).f32(1).u32(0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto b = brush_of(c.bytes);
    ASSERT_EQ(b.has_value(), c.stops.has_value());
    if (!b) continue;
    const auto& g = std::get<plus::LinearGradient>(*b);
    EXPECT_EQ(g.stops, *c.stops);
    EXPECT_EQ(g.rect, (sheetloom_metafile::Box{0, 0, 100, 50}));
    EXPECT_EQ(g.transform, Matrix{});
  }

  // The matrix comes before the presets. With both flags set, a reader that took them the other
  // way round would get neither right.
  const Le with_matrix = Le(linear(0x2 | 0x4, 0, 0, matrix_bytes(0, 1, -1, 0, 5, 6)))
                             .bytes(Le().u32(2).f32(0).f32(1).u32(0xFFFF0000).u32(0xFF0000FF).data());
  Le wrapped = with_matrix;
  // Byte 12 is the low byte of the fourth word, after version, type and flags.
  wrapped.data()[12] = 4;  // Clamp
  const auto b = brush_of(wrapped);
  ASSERT_TRUE(b);
  const auto& g = std::get<plus::LinearGradient>(*b);
  EXPECT_EQ(g.transform, (Matrix{0, 1, -1, 0, 5, 6}));
  EXPECT_EQ(g.wrap, 4u);
  EXPECT_EQ(g.stops, (std::vector<Stop>{{0, red}, {1, blue}}));

  Le nan_rect = linear(0, 0, 0);
  // The rectangle starts at byte 16. These two bytes are the top of its x, stored low byte first,
  // and make 0x7FC00000.
  nan_rect.data()[16 + 3] = 0x7F;
  nan_rect.data()[16 + 2] = 0xC0;  // x = NaN
  EXPECT_FALSE(brush_of(nan_rect));
  EXPECT_FALSE(brush_of(linear(0x2, 0, 0, Le().f32(1).f32(0)))) << "matrix past the data";
}

TEST(Brush, PathGradient) {
  // Flags, wrap, centre colour, centre, surrounding colours, boundary.
  const auto gradient = [](std::uint32_t flags, const Le& colours, std::uint32_t count, const Le& boundary) {
    // The centre starts at byte 20 and the count at byte 28; the NaN patch at the end of this test
    // relies on those offsets.
    return Le().u32(kVersion).u32(3).u32(flags).u32(0).u32(0xFFFFFFFF).f32(50).f32(40).u32(count)
        .bytes(colours.data()).bytes(boundary.data());
  };
  // The points span 80 by 60, and the radii are half of that: 40 and 30.
  const Le points = Le().u32(3).f32(10).f32(20).f32(90).f32(20).f32(50).f32(80);
  // The first word is the byte length of the path and is left at zero until the whole size is
  // known. The path spans 60 by 30, which gives radii of 15 and 30 for height and width.
  const Le path = Le().u32(0).bytes(path_of(0, {{0, 0}, {60, 0}, {60, 30}}, {0, 1, 0x81}).data());
  Le path_sized = path;
  // The length does not count its own four bytes: 12 of header, 24 of points and 3 of types make
  // 39. Writing a single byte works only while the path stays under 256 bytes.
  path_sized.data()[0] = static_cast<std::uint8_t>(path.size() - 4);
  struct Case {
    const char* what;
    Le bytes;
    bool ok;
    sheetloom_metafile::Rgba surround = 0;
    double rx = 0, ry = 0;
    Matrix transform{};
  };
  // Flag 1 means a path boundary and flag 2 a transform after the boundary. Of several surrounding
  // colours the first is used, and with none the centre colour serves for the edge too. 300
  // colours would take 1,200 bytes and none are there. In the last case the boundary claims 200
  // bytes and has fewer.
  const Case cases[] = {
      {"point boundary", gradient(0, Le().u32(0xFF00FF00).u32(0xFF0000FF), 2, points), true, rgba(0, 255, 0), 40, 30},
      {"no surrounding colour uses the centre's", gradient(0, Le(), 0, points), true, rgba(255, 255, 255), 40, 30},
      {"path boundary", gradient(1, Le().u32(0xFF0000FF), 1, path_sized), true, rgba(0, 0, 255), 30, 15},
      {"transform after the boundary", gradient(2, Le().u32(0xFF0000FF), 1, Le(points).bytes(matrix_bytes(2, 0, 0, 2, 1, 1).data())),
       true, rgba(0, 0, 255), 40, 30, Matrix{2, 0, 0, 2, 1, 1}},
      {"transform missing", gradient(2, Le().u32(0xFF0000FF), 1, points), false},
      {"boundary without points", gradient(0, Le(), 0, Le().u32(0)), false},
      {"boundary missing", gradient(0, Le(), 0, Le()), false},
      {"surrounding colours past the data", gradient(0, Le(), 300, Le()), false},
      {"boundary path past the data", gradient(1, Le(), 0, Le().u32(200).bytes(path.data())), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto b = brush_of(c.bytes);
    ASSERT_EQ(b.has_value(), c.ok);
    if (!b) continue;
    const auto& g = std::get<plus::PathGradient>(*b);
    // Position 0 is the centre and 1 the boundary, so the ramp runs outwards.
    EXPECT_EQ(g.stops, (std::vector<Stop>{{0, rgba(255, 255, 255)}, {1, c.surround}}));
    EXPECT_EQ(g.centre, (Pt{50, 40}));
    EXPECT_EQ(g.rx, c.rx);
    EXPECT_EQ(g.ry, c.ry);
    EXPECT_EQ(g.transform, c.transform);
  }
  Le nan_centre = gradient(0, Le(), 0, points);
  // The top two bytes of the centre's x; 0xFFC00000 is a NaN with its sign bit set.
  nan_centre.data()[20 + 3] = 0xFF;
  nan_centre.data()[20 + 2] = 0xC0;
  EXPECT_FALSE(brush_of(nan_centre));
}

// Uses the Counters fixture because decoding the bitmap draws on the thread's image budget, which
// must be full at the start and put back afterwards.
TEST_F(Counters, TextureBrushTakesABitmap) {
  // A 2 x 1 bitmap of 24-bit pixels: blue then red (rows padded to 8).
  const Le image = bitmap(2, 1, 8, 0x00021808, {}, Le().u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0));
  // Writes type 2, the flags and a wrap value of 3; the optional matrix and the image come in
  // `rest`, in that order.
  const auto texture = [](std::uint32_t flags, const Le& rest) {
    return Le().u32(kVersion).u32(2).u32(flags).u32(3).bytes(rest.data());
  };
  auto b = brush_of(texture(0, image));
  ASSERT_TRUE(b);
  // This refers into the object held by `b`, so everything that uses it has to come before `b` is
  // assigned again.
  const auto& t = std::get<plus::TextureFill>(*b);
  ASSERT_TRUE(t.bitmap);
  EXPECT_EQ(t.bitmap->width, 2u);
  EXPECT_EQ(t.wrap, 3u);
  EXPECT_EQ(t.transform, Matrix{});
  // The first three bytes are 255, 0, 0, and blue is stored first, so the pixel is blue and not
  // red.
  EXPECT_EQ(plus::brush_colour(*b), rgba(0, 0, 255)) << "its first pixel";

  b = brush_of(texture(2, Le(matrix_bytes(3, 0, 0, 3, 0, 0)).bytes(image.data())));
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<plus::TextureFill>(*b).transform, (Matrix{3, 0, 0, 3, 0, 0}));

  EXPECT_FALSE(brush_of(texture(0, Le()))) << "no image";
  // The image has 36 bytes. Taking 24 of them as the matrix leaves 12, fewer than the 28 of a
  // bitmap header.
  EXPECT_FALSE(brush_of(texture(2, image))) << "the image read as a matrix is too short";
  const Le picture = Le().u32(kVersion).u32(2).u32(3).u32(8).bytes(std::vector<std::uint8_t>(8, 0));
  EXPECT_FALSE(brush_of(texture(0, picture))) << "a metafile makes no texture";
}

TEST(BrushColour, OneColourOfEachKind) {
  // An image object that exists but has no pixels, kept apart from the null pointer in the last
  // case. Both must be handled before a first pixel is read.
  auto empty = std::make_shared<sheetloom_metafile::dib::Image>();
  const auto red = rgba(255, 0, 0), blue = rgba(0, 0, 255, 0);
  struct Case {
    const char* what;
    plus::Fill fill;
    sheetloom_metafile::Rgba want;
  };
  // Both kinds of gradient are sampled at the middle of their ramp, so the order of the stops does
  // not matter. Blue has alpha 0 here, which makes the mid-point alpha 128.
  const Case cases[] = {
      {"solid", plus::SolidColor{red}, red},
      {"hatch", plus::HatchFill{1, blue, red}, blue},
      {"linear", plus::LinearGradient{{{0, red}, {1, blue}}, {}, 0, {}}, rgba(128, 0, 128, 128)},
      {"path", plus::PathGradient{{{0, blue}, {1, red}}, {}, 1, 1, {}}, rgba(128, 0, 128, 128)},
      {"texture without pixels is opaque black", plus::TextureFill{empty, {}, 0}, rgba(0, 0, 0)},
      {"texture without a bitmap is opaque black", plus::TextureFill{nullptr, {}, 0}, rgba(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plus::brush_colour(c.fill), c.want);
  }
}

TEST(Path, WalksPointTypes) {
  using sheetloom_metafile::Op;
  const std::vector<Pt> five = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  struct Case {
    const char* what;
    Le bytes;
    std::optional<std::vector<Op>> want;
  };
  // The low bits of a type byte choose the operation and 0x80 closes the figure after it. A cubic
  // takes three points, and the closing bit is read from the third, so 3, 3, 0x83 gives one cubic
  // and one close. With only two points left the same type falls back to lines. 0x21 and 0x10 keep
  // 1 and 0 once the marker bits are ignored, a line and a move. Five points need five type bytes,
  // so four are refused.
  const Case cases[] = {
      {"move, cubic closed by its end point, line", path_of(0, five, {0, 3, 3, 0x83, 1}),
       std::vector<Op>{Op::move({0, 0}), Op::cubic({1, 1}, {2, 2}, {3, 3}), Op::close(), Op::line({4, 4})}},
      {"Bezier type on the last two points gives lines", path_of(0, five, {0, 1, 1, 3, 0x83}),
       std::vector<Op>{Op::move({0, 0}), Op::line({1, 1}), Op::line({2, 2}), Op::line({3, 3}), Op::line({4, 4}),
                       Op::close()}},
      {"16-bit points, no move first, marker bits ignored", path_of(0x4000, {{-1, 2}, {3, -4}}, {0x21, 0x10}),
       std::vector<Op>{Op::line({-1, 2}), Op::move({3, -4})}},
      {"type 2 and 7 are lines", path_of(0, {{1, 1}, {2, 2}}, {2, 7}),
       std::vector<Op>{Op::line({1, 1}), Op::line({2, 2})}},
      {"no points", path_of(0, {}, {}), std::vector<Op>{}},
      {"relative points refused", path_of(0x1000, five, {0, 1, 1, 1, 1}), std::nullopt},
      {"run-length types refused", path_of(0x0800, five, {0, 1, 1, 1, 1}), std::nullopt},
      {"types past the data", path_of(0, five, {0, 1, 1, 1}), std::nullopt},
      {"points past the data", Le().u32(kVersion).u32(4).u32(0).f32(1).f32(1), std::nullopt},
      {"shorter than 12 bytes", Le().u32(kVersion).u32(0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = plus::path(bytes_of(c.bytes));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
  // A move, four lines and the close asked for by 0x81 make six operations from five points.
  const auto obj = plus::parse_object(3, bytes_of(path_of(0, five, {0, 1, 1, 1, 0x81})));
  ASSERT_TRUE(obj);
  EXPECT_EQ(std::get<plus::PathObj>(*obj).ops.size(), 6u);
}

// The length is a separate argument from the name, so a case can claim more units than the name
// has. The fields before the name take 24 bytes.
Le font_bytes(float em, std::uint32_t unit, std::uint32_t style, std::uint32_t length, const std::u16string& name) {
  return Le().u32(kVersion).f32(em).u32(unit).u32(style).u32(0).u32(length).utf16(name);
}

TEST(FontAndFormat, ReadTheirFields) {
  const std::u16string seventy(70, u'a');
  struct Case {
    const char* what;
    Le bytes;
    std::optional<std::string> family;
  };
  // The padded name is built with an explicit length of 8, because a plain literal would end at
  // its first zero. A length of 70 is accepted but cut to 64 units. The lone surrogate becomes the
  // three-byte UTF-8 replacement character, and the x after it survives. Six units need 12 bytes
  // and Arial has 10.
  const Case cases[] = {
      {"plain", font_bytes(12, 3, 5, 5, u"Arial"), "Arial"},
      {"trailing zeros dropped", font_bytes(12, 3, 5, 8, std::u16string(u"Arial\0\0\0", 8)), "Arial"},
      {"only the first 64 units", font_bytes(12, 3, 5, 70, seventy), std::string(64, 'a')},
      {"unpaired surrogate", font_bytes(12, 3, 5, 2, u"\xD800x"), "\xEF\xBF\xBDx"},
      {"name past the data", font_bytes(12, 3, 5, 6, u"Arial"), std::nullopt},
      {"size not a number", font_bytes(NAN, 3, 5, 5, u"Arial"), std::nullopt},
      {"size infinite", font_bytes(INFINITY, 3, 5, 5, u"Arial"), std::nullopt},
      {"shorter than 24 bytes", Le().u32(kVersion).f32(1).u32(0).u32(0).u32(0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto obj = plus::parse_object(6, bytes_of(c.bytes));
    ASSERT_EQ(obj.has_value(), c.family.has_value());
    if (!obj) continue;
    const auto& f = std::get<plus::FontObj>(*obj);
    EXPECT_EQ(f.family, *c.family);
    // Each accepted case is written with size 12, unit 3 and style 5, so one set of values serves
    // them all.
    EXPECT_EQ(f.em_size, 12.0f);
    EXPECT_EQ(f.unit, 3u);
    EXPECT_EQ(f.style, 5u);
  }

  // Five words, 20 bytes. The third is not checked here; it only puts the two alignments in the
  // fourth and fifth places.
  const Le format = Le().u32(kVersion).u32(0x5000).u32(0).u32(2).u32(1);
  const auto obj = plus::parse_object(7, bytes_of(format));
  ASSERT_TRUE(obj);
  const auto& sf = std::get<plus::StringFormatObj>(*obj);
  EXPECT_EQ(sf.flags, 0x5000u);
  EXPECT_EQ(sf.align, 2u);
  EXPECT_EQ(sf.line_align, 1u);
  // Two bytes short of the fifth word, so the whole object is refused and not filled in with a
  // default.
  EXPECT_FALSE(plus::parse_object(7, bytes_of(Le().u32(kVersion).u32(0).u32(0).u32(0).u16(0))));
}

TEST(ParseObject, KindsByType) {
  const Le region = Le().u32(kVersion).u32(1).u32(0x10000000).f32(0).f32(0).f32(2).f32(3);
  auto obj = plus::parse_object(4, bytes_of(region));
  ASSERT_TRUE(obj);
  ASSERT_TRUE(std::get<plus::RegionObj>(*obj).area);
  EXPECT_EQ(std::get<plus::RegionObj>(*obj).area->size(), 4u);
  EXPECT_FALSE(plus::parse_object(4, bytes_of(Le().u32(kVersion).u32(1).u32(7))));

  obj = plus::parse_object(1, bytes_of(solid(0xFF000000)));
  ASSERT_TRUE(obj);
  // Object type 1 gives the brush variant as one alternative of the object variant, so reaching a
  // solid colour takes a second std::get.
  EXPECT_TRUE(std::holds_alternative<plus::Fill>(*obj));
  // Image attributes, custom line caps and unknown types give nothing, even
  // from bytes another type would read.
  for (std::uint32_t type : {0u, 8u, 9u, 10u, 0x7Fu}) EXPECT_FALSE(plus::parse_object(type, bytes_of(solid(0))));
}

}  // namespace plus_objects_test

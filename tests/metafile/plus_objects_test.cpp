// EMF+ objects: the readers of points, rectangles and matrices, the colour
// ramp, and the objects of the object table built from hand-made bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "metafile/plus_objects.h"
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

using Pts = std::vector<Pt>;

Bytes bytes_of(const Le& l) { return Bytes(l.data()); }

TEST(Readers, Points) {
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
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(Readers, PointCountIsCapped) {
  // 200,000 points declared, 100,000 present: the cap reads the ones there.
  Le l;
  for (int i = 0; i < 100'000; ++i) l.i16(static_cast<std::int16_t>(i % 1000)).i16(1);
  const auto got = plus::points(bytes_of(l), 0, 200'000, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 100'000u);
  EXPECT_EQ(got->back(), (Pt{999, 1}));
  EXPECT_FALSE(plus::points(bytes_of(l), 4, 200'000, true)) << "one short of the cap";
}

TEST(Readers, RectanglesBecomeCornerPairs) {
  const Le floats = Le().f32(1).f32(2).f32(10).f32(-5).f32(0).f32(0).f32(0).f32(0);
  const Le shorts = Le().i16s({-3, 4, 6, 2});
  auto got = plus::rects(bytes_of(floats), 0, 2, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<Rect>{{1, 2, 11, -3}, {0, 0, 0, 0}})) << "not reordered";
  got = plus::rects(bytes_of(shorts), 0, 1, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<Rect>{{-3, 4, 3, 6}}));
  EXPECT_FALSE(plus::rects(bytes_of(shorts), 0, 2, true));
  got = plus::rects(bytes_of(shorts), 0, 0, true);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(Readers, RectangleCountIsCapped) {
  Le l;
  for (int i = 0; i < 50'000; ++i) l.i16s({1, 2, 3, 4});
  const auto got = plus::rects(bytes_of(l), 0, 0xFFFFFFFF, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 50'000u);
}

TEST(Readers, FloatsAndMatrix) {
  const auto box = plus::floats(bytes_of(Le().f32(1).f32(2).f32(-3).f32(4)));
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (sheetloom_metafile::Box{1, 2, -3, 4}));
  EXPECT_FALSE(plus::floats(bytes_of(Le().f32(1).f32(2).f32(3))));
  EXPECT_FALSE(plus::floats(bytes_of(Le().f32(1).f32(2).f32(3).f32(NAN))));

  const Le m = Le().u32(0).f32(2).f32(0.5f).f32(-1).f32(3).f32(10).f32(-20);
  const auto got = plus::matrix(bytes_of(m), 4);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Matrix{2, 0.5, -1, 3, 10, -20}));
  EXPECT_FALSE(plus::matrix(bytes_of(m), 8)) << "runs past the data";
  Le bad = m;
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
  const std::vector<Stop> step = {{0, red}, {0.5, red}, {0.5, blue}, {1, blue}};
  struct Case {
    const char* what;
    std::vector<Stop> stops;
    double t;
    sheetloom_metafile::Rgba want;
  };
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
  EXPECT_EQ(plus::ramp({{0, green}, {0.5, red}, {0.5, blue}}, 0.5), red);
}

}  // namespace plus_objects_test

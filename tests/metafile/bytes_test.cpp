// Reading record bytes: fields that do not fit read as 0, point lists are
// refused whole when they pass the end or their size overflows, and path
// commands are placed into picture units only while they stay finite.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "metafile/bytes.h"
#include "print_ops.h"

namespace bytes_test {

using sheetloom_metafile::Bytes;
using sheetloom_metafile::Op;
using sheetloom_metafile::OpKind;
using sheetloom_metafile::Placement;
using sheetloom_metafile::Pt;
using sheetloom_metafile::seg;

const std::vector<std::uint8_t> kSample = {0x01, 0x80, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x3F};

TEST(Bytes, ReadsLittleEndianFieldsAndZeroPastTheEnd) {
  Bytes b(kSample);
  EXPECT_EQ(b.u8(0), 0x01);
  EXPECT_EQ(b.u16(0), 0x8001);
  EXPECT_EQ(b.i16(0), -32767);
  EXPECT_EQ(b.u32(0), 0xFFFF8001u);
  EXPECT_EQ(b.i32(4), 0x7FFFFFFE);
  EXPECT_EQ(b.f32(8), 1.0f);
  EXPECT_EQ(b.u64(4), 0x3F80'0000'7FFF'FFFEull);
  // One byte short of a field, and offsets near the top of the range.
  EXPECT_EQ(b.u32(9), 0u);
  EXPECT_EQ(b.u16(11), 0u);
  EXPECT_EQ(b.u8(12), 0u);
  EXPECT_EQ(b.u32(std::numeric_limits<std::uint64_t>::max() - 1), 0u);
  EXPECT_TRUE(b.has(12, 0));
  EXPECT_FALSE(b.has(13, 0));
  EXPECT_FALSE(b.has(4, std::numeric_limits<std::uint64_t>::max()));
  EXPECT_FALSE(b.sub(8, 5).has_value());
  ASSERT_TRUE(b.sub(8, 4).has_value());
  EXPECT_EQ(b.sub(8, 4)->f32(0), 1.0f);
  EXPECT_EQ(b.from(100).size(), 0u);
}

struct PointsCase {
  std::uint64_t offset;
  std::uint64_t count;
  bool wide;
  bool ok;
  std::vector<Pt> points;
};

TEST(Bytes, PointsAreReadWholeOrNotAtAll) {
  // Narrow: (1, -1), (-32768, 32767); wide: (-2, 3).
  const std::vector<std::uint8_t> data = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F,
                                          0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00};
  const PointsCase cases[] = {
      {0, 2, false, true, {{1, -1}, {-32768, 32767}}},
      {8, 1, true, true, {{-2, 3}}},
      {0, 0, true, true, {}},
      {16, 0, false, true, {}},
      {8, 2, true, false, {}},
      {12, 2, false, false, {}},
      {17, 0, false, false, {}},
      // count * 8 and count * 4 overflow 64 bits.
      {0, std::numeric_limits<std::uint64_t>::max() / 8 + 1, true, false, {}},
      {0, std::numeric_limits<std::uint64_t>::max() / 4 + 1, false, false, {}},
      {0, std::uint64_t{1} << 62, false, false, {}},
  };
  Bytes b(data);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count << " wide " << c.wide);
    auto got = b.points(c.offset, c.count, c.wide);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.points);
    }
  }
}

TEST(Seg, PlacesEveryPointTheKindUses) {
  Placement place{10, 20, 0.5, 2};
  auto cubic = seg(Op::cubic({10, 20}, {12, 21}, {30, 40}), place);
  ASSERT_TRUE(cubic.has_value());
  EXPECT_EQ(cubic->kind, OpKind::Cubic);
  EXPECT_EQ(cubic->p[0].x, 0.0f);
  EXPECT_EQ(cubic->p[0].y, 0.0f);
  EXPECT_EQ(cubic->p[1].x, 1.0f);
  EXPECT_EQ(cubic->p[1].y, 2.0f);
  EXPECT_EQ(cubic->p[2].x, 10.0f);
  EXPECT_EQ(cubic->p[2].y, 40.0f);
  // A close has no points: whatever its unused slots hold is not read.
  Op close = Op::close();
  close.p[0] = {NAN, INFINITY};
  auto closed = seg(close, place);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->kind, OpKind::Close);
}

TEST(Seg, RefusesCoordinatesThatAreNotFiniteFloats) {
  Placement identity{};
  const double beyond = static_cast<double>(FLT_MAX) * 2;
  const Op bad[] = {
      Op::move({NAN, 0}),
      Op::line({0, INFINITY}),
      Op::line({beyond, 0}),
      Op::line({0, -beyond}),
      Op::cubic({0, 0}, {0, 0}, {0, 1e300}),
  };
  for (const auto& op : bad) EXPECT_FALSE(seg(op, identity).has_value());
  // The largest float itself is finite.
  auto edge = seg(Op::line({static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX)}), identity);
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->p[0].x, FLT_MAX);
  // A finite point scaled past the float range is refused too.
  EXPECT_FALSE(seg(Op::move({1e30, 0}), Placement{0, 0, 1e10, 1}).has_value());
}

}  // namespace bytes_test

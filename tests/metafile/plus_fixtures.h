// Bytes of EMF+ objects for the tests: brushes, pens, bitmaps and paths as
// the object record carries them, and a fixture that gives each test a fresh
// image budget and nesting count on its thread and puts the old ones back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "metafile/plus_objects.h"
#include "record_writer.h"

namespace sheetloom_metafile::testing::plus_bytes {

namespace plus = sheetloom_metafile::plus;

constexpr std::uint32_t kVersion = 0xDBC01002;

inline Le solid(std::uint32_t argb) { return Le().u32(kVersion).u32(0).u32(argb); }
inline Le hatch(std::uint32_t style, std::uint32_t fore, std::uint32_t back) {
  return Le().u32(kVersion).u32(1).u32(style).u32(fore).u32(back);
}
// A linear gradient brush over (0, 0, 100, 50) with the given flags and the
// bytes that follow its fixed part.
inline Le linear(std::uint32_t flags, std::uint32_t start, std::uint32_t end, const Le& rest = Le()) {
  return Le().u32(kVersion).u32(4).u32(flags).u32(0).f32(0).f32(0).f32(100).f32(50).u32(start).u32(end).u32(0).u32(0)
      .bytes(rest.data());
}
inline Le matrix_bytes(float m11, float m12, float m21, float m22, float dx, float dy) {
  return Le().f32(m11).f32(m12).f32(m21).f32(m22).f32(dx).f32(dy);
}
// A pen with the given flags, optional data and brush.
inline Le pen(float width, std::uint32_t flags, const Le& optional, const Le& brush) {
  return Le().u32(kVersion).u32(0).u32(flags).u32(0).f32(width).bytes(optional.data()).bytes(brush.data());
}
// A raw bitmap image; the palette is written when the format has the
// indexed bit.
inline Le bitmap(std::int32_t w, std::int32_t h, std::int32_t stride, std::uint32_t format,
                 const std::vector<std::uint32_t>& palette, const Le& pixels) {
  Le l;
  l.u32(kVersion).u32(1).i32(w).i32(h).i32(stride).u32(format).u32(0);
  if (format & 0x10000) {
    l.u32(0).u32(static_cast<std::uint32_t>(palette.size()));
    for (std::uint32_t c : palette) l.u32(c);
  }
  return l.bytes(pixels.data());
}
// A path of `pts` (16-bit when flag 0x4000 is set) with one type byte per
// entry of `types`.
inline Le path_of(std::uint32_t flags, const std::vector<Pt>& pts, const std::vector<std::uint8_t>& types) {
  Le l;
  l.u32(kVersion).u32(static_cast<std::uint32_t>(pts.size())).u32(flags);
  for (const Pt& p : pts) {
    if (flags & 0x4000) {
      l.i16(static_cast<std::int16_t>(p.x)).i16(static_cast<std::int16_t>(p.y));
    } else {
      l.f32(static_cast<float>(p.x)).f32(static_cast<float>(p.y));
    }
  }
  for (std::uint8_t t : types) l.u8(t);
  return l;
}

// Sets and restores the per-thread counters around a test.
class Counters : public ::testing::Test {
 protected:
  void SetUp() override {
    budget_ = plus::image_budget();
    nesting_ = plus::nesting();
    plus::image_budget() = plus::image_budget_total;
    plus::nesting() = 0;
  }
  void TearDown() override {
    plus::image_budget() = budget_;
    plus::nesting() = nesting_;
  }

 private:
  std::uint64_t budget_ = 0;
  int nesting_ = 0;
};

}  // namespace sheetloom_metafile::testing::plus_bytes

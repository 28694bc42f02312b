// The metafile's own bitmap steps: the alpha a blend or raster operation
// leaves, and the source rectangle a blit takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "metafile/dib.h"

namespace dib_test {

namespace dib = sheetloom_metafile::dib;
using sheetloom_metafile::Box;
using Px = std::vector<std::uint8_t>;

// Joins the pixels' bytes in the order given, top row first. Nothing compares their number with w
// * h, so the caller has to pass w * h pixels of four bytes, red first and alpha last.
dib::Image image(std::uint32_t w, std::uint32_t h, std::initializer_list<Px> px) {
  dib::Image img;
  img.width = w;
  img.height = h;
  for (const auto& p : px) img.pixels.insert(img.pixels.end(), p.begin(), p.end());
  return img;
}

TEST(DibPrepare, BlendsAndRasterOperationsSetAlpha) {
  struct Case {
    const char* what;
    std::uint64_t word;
    Px in;
    Px out;
  };
  // The low half of the word holds the blend: bits 8 to 15 are the constant alpha, so 128 gives
  // 0x8001, and bit 16 says the source has its own alpha. The raster operation sits in the upper
  // 32 bits.
  const std::uint64_t blend128 = 1 | (128u << 8);
  const std::uint64_t src_alpha = std::uint64_t{1} << 16;
  // With source alpha, colour is divided by the old alpha: 64 * 255 / 128 rounds to 128, and 200 *
  // 255 / 100 is 510, held at 255. Alpha is then scaled by the constant: 128 * 128 / 255 gives 64.
  // A pixel of alpha 0 has nothing to divide by and keeps its colour.
  const Case cases[] = {
      {"premultiplied source, constant 128", blend128 | src_alpha, {64, 0, 0, 128}, {128, 0, 0, 64}},
      {"premultiplied, channel saturates", blend128 | src_alpha, {200, 1, 0, 100}, {255, 3, 0, 50}},
      {"opaque source keeps its colour", blend128 | src_alpha, {64, 0, 0, 255}, {64, 0, 0, 128}},
      {"transparent source keeps its colour", blend128 | src_alpha, {64, 0, 0, 0}, {64, 0, 0, 0}},
      {"constant alpha only", blend128, {64, 0, 0, 128}, {64, 0, 0, 64}},
      {"constant 255", 1 | (255u << 8), {1, 2, 3, 200}, {1, 2, 3, 200}},
      {"SRCAND on white", std::uint64_t{0x008800C6} << 32, {255, 255, 255, 255}, {255, 255, 255, 0}},
      {"SRCAND near white", std::uint64_t{0x008800C6} << 32, {254, 255, 255, 255}, {254, 255, 255, 255}},
      {"SRCPAINT on black", std::uint64_t{0x00EE0086} << 32, {0, 0, 0, 255}, {0, 0, 0, 0}},
      {"SRCINVERT on black", std::uint64_t{0x00660046} << 32, {0, 0, 0, 255}, {0, 0, 0, 0}},
      {"SRCINVERT on grey", std::uint64_t{0x00660046} << 32, {0, 0, 1, 255}, {0, 0, 1, 255}},
      {"SRCCOPY leaves black", std::uint64_t{0x00CC0020} << 32, {0, 0, 0, 255}, {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    auto img = image(1, 1, {c.in});
    dib::prepare(img, c.word);
    EXPECT_EQ(img.pixels, c.out) << c.what;
  }
}

TEST(DibClipBlit, SourceRectanglesAreClampedToTheImage) {
  // 3 x 2 image whose pixel (x, y) has red 10 * x + y.
  auto make = [](bool bottom_up) {
    auto img = image(3, 2, {{0, 0, 0, 255}, {10, 0, 0, 255}, {20, 0, 0, 255},
                            {1, 0, 0, 255}, {11, 0, 0, 255}, {21, 0, 0, 255}});
    // The flag alone changes, not the order of the bytes. With two rows, y = 0 then means the
    // second stored row, which has the reds 1, 11 and 21.
    img.bottom_up = bottom_up;
    return img;
  };
  struct Case {
    const char* what;
    bool bottom_up;
    std::int64_t x, y, w, h;
    bool ok;
    std::uint32_t ow, oh;
    std::vector<std::uint8_t> reds;
  };
  const std::int64_t big = INT64_MAX;
  // The last cases test sums at the edge of 64 bits. INT64_MIN + INT64_MAX is -1 and -INT64_MAX +
  // INT64_MAX is 0, so both spans end before the first column. From -1 the same width ends far to
  // the right and covers all three columns.
  const Case cases[] = {
      {"whole from a zero width", false, 2, 1, 0, 5, true, 3, 2, {0, 10, 20, 1, 11, 21}},
      {"inside", false, 1, 0, 2, 1, true, 2, 1, {10, 20}},
      {"overhanging", false, -5, -5, 10, 10, true, 3, 2, {0, 10, 20, 1, 11, 21}},
      {"bottom-up counts y from the bottom", true, 0, 0, 2, 1, true, 2, 1, {1, 11}},
      {"bottom-up top row", true, 1, 1, 5, 1, true, 2, 1, {10, 20}},
      {"right of the image", false, 3, 0, 1, 1, false, 0, 0, {}},
      {"below the image", false, 0, 2, 1, 1, false, 0, 0, {}},
      {"saturating sums", false, big, big, big, big, false, 0, 0, {}},
      {"from far left to far right", false, INT64_MIN, 0, big, 1, false, 0, 0, {}},
      {"huge width from the left", false, -big, 0, big, 1, false, 0, 0, {}},
      {"huge width from -1", false, -1, 0, big, 1, true, 3, 1, {0, 10, 20}},
  };
  const Box dest{1, 2, 3, 4};
  for (const auto& c : cases) {
    auto got = dib::clip_blit(make(c.bottom_up), c.x, c.y, c.w, c.h, dest);
    ASSERT_EQ(got.has_value(), c.ok) << c.what;
    // A refused blit holds no value, so the checks below must not dereference it.
    if (!c.ok) continue;
    // The destination comes back as it was passed, even when the source was cut.
    EXPECT_EQ(got->second, dest) << c.what;
    EXPECT_EQ(got->first.width, c.ow) << c.what;
    EXPECT_EQ(got->first.height, c.oh) << c.what;
    std::vector<std::uint8_t> reds;
    for (std::size_t i = 0; i < got->first.pixels.size(); i += 4) reds.push_back(got->first.pixels[i]);
    EXPECT_EQ(reds, c.reds) << c.what;
  }
}

}  // namespace dib_test

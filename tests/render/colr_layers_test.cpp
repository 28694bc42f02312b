// Layered colour glyphs (layer lists) painted through the rasteriser and
// compared with FreeType's own rendering of the same glyph's layers
// (FT_LOAD_COLOR), pixel for pixel: structural similarity per channel, and
// the inside of every flat area within ±2.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "colr_fixture.h"
#include "ssim.h"

namespace {

using namespace colr_test;

constexpr int kSide = Canvas::kSide;

// FreeType's rendering of the glyph at 100 pixels per em (0.1 pixel per
// unit) placed with its origin where the canvas puts font (0, 0):
// premultiplied RGBA like the rasteriser's.
std::vector<std::uint8_t> freetype_layers(const std::vector<std::uint8_t>& font, std::uint32_t glyph, Rgba foreground) {
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 4);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return out;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, 0, 100);
    FT_Palette_Set_Foreground_Color(face, FT_Color{foreground.b, foreground.g, foreground.r, foreground.a});
    if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR | FT_LOAD_NO_HINTING) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      EXPECT_EQ(bm.pixel_mode, FT_PIXEL_MODE_BGRA);
      const int left = 30 + face->glyph->bitmap_left;
      const int top = 130 - face->glyph->bitmap_top;
      for (unsigned row = 0; row < bm.rows; ++row) {
        for (unsigned col = 0; col < bm.width; ++col) {
          const int x = left + int(col), y = top + int(row);
          if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
          const std::uint8_t* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch + col * 4;
          std::uint8_t* dst = out.data() + (std::size_t(y) * kSide + x) * 4;
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
          dst[3] = src[3];
        }
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

// Mean structural similarity of one channel of two RGBA pictures.
double ssim(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int channel) {
  std::vector<double> one_a, one_b;
  for (std::size_t i = std::size_t(channel); i < a.size() && i < b.size(); i += 4) {
    one_a.push_back(a[i]);
    one_b.push_back(b[i]);
  }
  return render_test::ssim(one_a, one_b, kSide, 0, 0, kSide, kSide);
}

struct Inner {
  int coloured = 0;  // flat pixels that are not transparent
  int off = 0;       // flat pixels more than 2 away in some channel
};

// Pixels whose 3 × 3 neighbourhood in the reference is one colour: away
// from every edge, where anti-aliasing differences cannot reach.
Inner inner_pixels(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& reference) {
  Inner r;
  for (int y = 1; y + 1 < kSide; ++y) {
    for (int x = 1; x + 1 < kSide; ++x) {
      const std::size_t i = (std::size_t(y) * kSide + x) * 4;
      bool flat = true;
      for (int dy = -1; dy <= 1 && flat; ++dy)
        for (int dx = -1; dx <= 1 && flat; ++dx) {
          const std::size_t j = (std::size_t(y + dy) * kSide + (x + dx)) * 4;
          flat = std::equal(&reference[i], &reference[i] + 4, &reference[j]);
        }
      if (!flat) continue;
      if (reference[i + 3] != 0) ++r.coloured;
      for (int c = 0; c < 4; ++c)
        if (std::abs(int(got[i + c]) - int(reference[i + c])) > 2) {
          ++r.off;
          break;
        }
    }
  }
  return r;
}

TEST(ColrLayers, MatchFreeTypesOwnLayerRendering) {
  const std::vector<std::uint8_t> bytes = font_bytes("colr0.ttf");
  const auto face = face_of(bytes, "Colr Zero");
  ASSERT_TRUE(face);
  const Rgba foreground = Rgba::opaque(20, 160, 60);
  // Red square, orange disc at 3/4 alpha and a foreground corner; a green
  // half-covering disc under a blue band.
  for (char32_t c : {U'\uE000', U'\uE001'}) {
    const std::uint32_t glyph = face->glyph_for(c);
    ASSERT_NE(glyph, 0u);
    const Canvas ours = paint(*face, glyph, foreground);
    ASSERT_TRUE(ours.painted);
    EXPECT_EQ(ours.left_open, 0u);
    const std::vector<std::uint8_t> reference = freetype_layers(bytes, glyph, foreground);
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_GE(ssim(ours.pixels, reference, channel), 0.95) << std::hex << std::uint32_t(c) << " channel " << channel;
    const Inner inner = inner_pixels(ours.pixels, reference);
    EXPECT_GT(inner.coloured, 2000) << std::hex << std::uint32_t(c);
    EXPECT_EQ(inner.off, 0) << std::hex << std::uint32_t(c);
  }
}

TEST(ColrLayers, ComparisonTellsADifferentForegroundApart) {
  // The foreground corner drawn in another colour by FreeType must show up
  // as flat pixels out of tolerance: the comparison above can fail.
  const std::vector<std::uint8_t> bytes = font_bytes("colr0.ttf");
  const auto face = face_of(bytes, "Colr Zero");
  ASSERT_TRUE(face);
  const std::uint32_t glyph = face->glyph_for(U'\uE000');
  const Canvas ours = paint(*face, glyph, Rgba::opaque(20, 160, 60));
  const Inner inner = inner_pixels(ours.pixels, freetype_layers(bytes, glyph, Rgba::opaque(200, 40, 60)));
  EXPECT_GT(inner.off, 100);
}

}  // namespace

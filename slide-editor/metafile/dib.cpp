/*
 * Adapts decoded bitmaps to the record that draws them, working on pixels of four bytes with alpha
 * last. prepare rewrites alpha in place for a blend or raster operation; clip_blit then finds the
 * visible part of the source rectangle and has crop copy it.
 */
#include "metafile/dib.h"

#include <algorithm>

#include "image/decode.h"

namespace sheetloom_metafile::dib {

void prepare(Image& image, std::uint64_t word) {
  auto& px = image.pixels;
  if (word & 1) {
    const std::uint32_t constant = (word >> 8) & 0xFF;
    const bool source_alpha = (word >> 16) & 1;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
      const std::uint32_t a = px[i + 3];
      // Colours are divided by alpha only for partial values: at 255 nothing would change, and 0
      // cannot be divided by.
      if (source_alpha && a > 0 && a < 255) {
        for (int c = 0; c < 3; ++c) px[i + c] = sheetloom_image::unpremultiply(px[i + c], a);
      }
      // Both alphas multiply, rounding down: 128 with a constant of 127 gives 63.
      px[i + 3] = static_cast<std::uint8_t>(a * constant / 255);
    }
    return;
  }
  const std::uint32_t rop = static_cast<std::uint32_t>(word >> 32);
  constexpr std::uint32_t kSrcInvert = 0x00660046, kSrcPaint = 0x00EE0086, kSrcAnd = 0x008800C6;
  // Black leaves the destination as it was under XOR and OR, and white does under AND, so those
  // pixels become transparent.
  if (rop == kSrcInvert || rop == kSrcPaint) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4)
      if (px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0) px[i + 3] = 0;
  } else if (rop == kSrcAnd) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4)
      if (px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255) px[i + 3] = 0;
  }
}

std::optional<std::pair<Image, Box>> clip_blit(const Image& image, std::int64_t x, std::int64_t y, std::int64_t width,
                                               std::int64_t height, const Box& dest) {
  // 128-bit sums cannot overflow for 64-bit inputs, so the clamp is exact.
  using Wide = __int128;
  const Wide iw = image.width, ih = image.height;
  Wide left = x, top = y, w = width, h = height;
  if (w <= 0 || h <= 0) {
    left = 0;
    top = 0;
    w = iw;
    h = ih;
  } else if (image.bottom_up) {
    // Here y counts from the bottom row while pixels run from the top: y = 10 and h = 30 in 100
    // rows give top = 60.
    top = ih - top - h;
  }
  const Wide x0 = std::clamp<Wide>(left, 0, iw), x1 = std::clamp<Wide>(left + w, 0, iw);
  const Wide y0 = std::clamp<Wide>(top, 0, ih), y1 = std::clamp<Wide>(top + h, 0, ih);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  // crop does not check the buffer itself.
  if (image.pixels.size() < std::uint64_t{image.width} * image.height * 4) return std::nullopt;

  return std::make_pair(crop(image, static_cast<std::size_t>(x0), static_cast<std::size_t>(y0),
                             static_cast<std::size_t>(x1), static_cast<std::size_t>(y1)),
                        dest);
}

Image crop(const Image& image, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
  Image out;
  out.width = static_cast<std::uint32_t>(x1 - x0);
  out.height = static_cast<std::uint32_t>(y1 - y0);
  const std::size_t row_bytes = std::size_t{out.width} * 4;
  out.pixels.resize(row_bytes * out.height);
  for (std::size_t r = y0; r < y1; ++r) {
    const std::uint8_t* src = image.pixels.data() + (r * image.width + x0) * 4;
    std::copy(src, src + row_bytes, out.pixels.data() + (r - y0) * row_bytes);
  }
  return out;
}

}  // namespace sheetloom_metafile::dib

// Device-independent bitmaps as BMP files and EMF and WMF records carry them:
// a BITMAPINFOHEADER (or a later, longer one), an optional colour table and
// the pixel rows. Only uncompressed (BI_RGB) and channel-mask (BI_BITFIELDS)
// bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel are read; anything else
// gives nothing, and a decode never gives a partial image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sheetloom_image::dib {

struct Header {
  std::uint32_t size = 0;  // of the header itself, in bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // |biHeight|
  std::uint16_t bits = 0;
  std::uint32_t compression = 0;
  std::uint64_t colour_table_offset = 0;  // from the start of the header
  std::uint32_t colour_entries = 0;
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
  std::uint32_t alpha_mask = 0;  // only headers of 56 bytes or more give one
  bool top_down = false;

  // The header at the start of `bytes`, or nothing when it is not one this
  // module reads.
  static std::optional<Header> read(std::span<const std::uint8_t> bytes);
};

// A decoded image: RGBA rows top to bottom.
struct Image {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bottom_up = false;  // the stored rows ran bottom to top
};

// The pixels of a bitmap whose header and colour table are `info` and whose
// rows are `bits`. At 32 bits per pixel the top byte is the alpha only when
// `keep_alpha` is set. None for a bitmap of more than `kMaxPixels` pixels.
std::optional<Image> decode(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, bool keep_alpha);

// Mirrors `image` left to right and/or top to bottom in place.
void flip(Image& image, bool horizontal, bool vertical);

}  // namespace sheetloom_image::dib

/*
 * Reads a bitmap header and expands the stored rows into 8-bit RGBA, top row first. Header::read
 * settles the sizes, the channel masks and where the colour table starts; decode calls it, then
 * tests the pixel count, the row bytes and the table before it allocates. The pixel loop reads
 * rows without bounds checks and relies on those earlier tests. flip works in place on an image
 * already decoded.
 */
#include "image/dib.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "image/decode.h"
#include "image/little_endian.h"

namespace sheetloom_image::dib {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

bool supported_depth(std::uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// One channel of a masked pixel scaled to 8 bits, rounding to nearest.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    // For a zero mask countr_zero would give 32, and a shift that wide is undefined. max then
    // stays 0 and the channel reads as 0.
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max == 0) return 0;
    std::uint64_t v = (pixel & mask) >> shift;
    // With mask 0x7C00 max is 31, so a value of 16 gives (15 + 4080) / 31 = 132. The masked value
    // is never above max, so the result fits a byte.
    return static_cast<std::uint8_t>((max / 2 + v * 255) / max);
  }
};

}  // namespace

std::optional<Header> Header::read(std::span<const std::uint8_t> data) {
  const LittleEndian b(data);
  if (b.size() < 36) return std::nullopt;
  const std::uint32_t size = b.u32(0);
  const std::int32_t width = b.i32(4);
  const std::int32_t height = b.i32(8);
  const std::uint16_t bits = b.u16(14);
  const std::uint32_t compression = b.u32(16);
  const std::uint32_t used = b.u32(32);
  if (size < 40 || width <= 0 || height == 0 || !supported_depth(bits)) return std::nullopt;
  if (compression != kBiRgb && compression != kBiBitfields) return std::nullopt;
  // The three masks sit at bytes 40 to 51, either right after a 40-byte header or inside a longer
  // one.
  if (compression == kBiBitfields && b.size() < 52) return std::nullopt;

  Header h;
  h.size = size;
  h.width = static_cast<std::uint32_t>(width);
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  h.height = static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : std::int64_t{height});
  h.bits = bits;
  h.compression = compression;
  h.top_down = height < 0;
  // Masks after a 40-byte header push the table to byte 52; with a longer header the table is
  // taken to start right at its end.
  h.colour_table_offset = std::uint64_t{size} + (size == 40 && compression == kBiBitfields ? 12 : 0);
  if (bits > 8) {
    h.colour_entries = std::min<std::uint32_t>(used, 256);
  } else {
    const std::uint32_t full = std::uint32_t{1} << bits;
    // A count of 0 or one too large means the full table: at 4 bits, 0 or 300 gives 16, while 10
    // stays 10.
    h.colour_entries = used >= 1 && used <= full ? used : full;
  }
  if (compression == kBiBitfields) {
    h.red_mask = b.u32(40);
    h.green_mask = b.u32(44);
    h.blue_mask = b.u32(48);
  } else if (bits == 16) {
    h.red_mask = 0x7C00;
    h.green_mask = 0x03E0;
    h.blue_mask = 0x001F;
  } else {
    h.red_mask = 0xFF0000;
    h.green_mask = 0xFF00;
    h.blue_mask = 0xFF;
  }
  // Headers from BITMAPV3INFOHEADER on carry an alpha mask after the others.
  if (size >= 56) h.alpha_mask = b.u32(52);
  return h;
}

std::optional<Image> decode(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, bool keep_alpha) {
  const auto header = Header::read(info);
  if (!header) return std::nullopt;
  const Header& h = *header;
  // Width and height are below 2^31, so neither product overflows 64 bits.
  const std::uint64_t w = h.width;
  const std::uint64_t rows = h.height;
  const std::uint64_t pixels = w * rows;
  if (pixels < 1 || pixels > kMaxPixels) return std::nullopt;
  // Rows are padded to whole 4-byte units: 5 pixels at 24 bits need 15 bytes and are stored in 16.
  const std::uint64_t stride = ((w * h.bits + 31) / 32) * 4;
  // With at most 40,000,000 pixels this is at most a few hundred megabytes.
  if (stride * rows > bits.size()) return std::nullopt;
  const LittleEndian table(info);
  if (!table.has(h.colour_table_offset, std::uint64_t{h.colour_entries} * 4)) return std::nullopt;

  Image img;
  img.width = h.width;
  img.height = h.height;
  img.bottom_up = !h.top_down;
  img.pixels.assign(static_cast<std::size_t>(pixels * 4), 0);

  const std::uint8_t* colours = info.data() + h.colour_table_offset;
  // Table entries are stored blue, green, red and a fourth byte that is not read, so the colour
  // order is reversed here.
  auto put_index = [&](std::uint8_t* out, std::uint32_t index) {
    if (index < h.colour_entries) {
      const std::uint8_t* e = colours + std::size_t{index} * 4;
      out[0] = e[2];
      out[1] = e[1];
      out[2] = e[0];
    }  // an index past the table stays black
    out[3] = 255;
  };
  const Channel red(h.red_mask), green(h.green_mask), blue(h.blue_mask);

  for (std::uint64_t i = 0; i < rows; ++i) {
    // In a bottom-up bitmap of 3 rows, output row 0 comes from stored row 2.
    const std::uint64_t stored = h.top_down ? i : rows - 1 - i;
    const std::uint8_t* src = bits.data() + stored * stride;
    std::uint8_t* out = img.pixels.data() + i * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, out += 4) {
      switch (h.bits) {
        case 1:
          // The leftmost pixel is in the highest bit: x = 10 reads byte 1 shifted right by 5.
          put_index(out, (src[x >> 3] >> (7 - (x & 7))) & 1);
          break;
        case 4:
          put_index(out, (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
          break;
        case 8:
          put_index(out, src[x]);
          break;
        case 16: {
          const std::uint32_t p = src[2 * x] | (src[2 * x + 1] << 8);
          out[0] = red(p);
          out[1] = green(p);
          out[2] = blue(p);
          out[3] = 255;
          break;
        }
        case 24:
          out[0] = src[3 * x + 2];
          out[1] = src[3 * x + 1];
          out[2] = src[3 * x];
          out[3] = 255;
          break;
        default: {  // 32
          const std::uint8_t* q = src + 4 * x;
          const std::uint32_t p = std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8) | (std::uint32_t{q[2]} << 16) |
                                  (std::uint32_t{q[3]} << 24);
          out[0] = red(p);
          out[1] = green(p);
          out[2] = blue(p);
          // The byte is copied as it is, without consulting alpha_mask, so the caller must decide
          // whether it means alpha.
          out[3] = keep_alpha ? q[3] : 255;
          break;
        }
      }
    }
  }
  return img;
}

void flip(Image& image, bool horizontal, bool vertical) {
  const std::size_t w = image.width, h = image.height;
  // An image with no pixels or too short a buffer is left as it was.
  if (w == 0 || h == 0 || image.pixels.size() < w * h * 4) return;
  auto* px = image.pixels.data();
  if (horizontal) {
    for (std::size_t r = 0; r < h; ++r) {
      std::uint8_t* row = px + r * w * 4;
      // Stopping at half the width keeps pairs from being swapped back; in a row of 5 the middle
      // pixel stays.
      for (std::size_t k = 0; k < w / 2; ++k) std::swap_ranges(row + k * 4, row + k * 4 + 4, row + (w - 1 - k) * 4);
    }
  }
  if (vertical) {
    for (std::size_t k = 0; k < h / 2; ++k)
      std::swap_ranges(px + k * w * 4, px + (k + 1) * w * 4, px + (h - 1 - k) * w * 4);
  }
}

}  // namespace sheetloom_image::dib

// Limits are enforced from the header, before any pixel buffer exists.
// Tiny files whose headers claim huge sides must fail at once: this binary
// counts the largest block operator new hands out, and CTest runs it with
// ASan refusing any single allocation above 64 MiB, which covers the
// libraries' own mallocs too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "image/decode.h"
#include "image/dib.h"
#include "seeds.h"
#include "support/hostile_inputs.h"
#include "support/peers.h"

namespace {

std::atomic<std::size_t> largest_new{0};

void* counted(std::size_t size) {
  std::size_t seen = largest_new.load(std::memory_order_relaxed);
  while (size > seen && !largest_new.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace image_test {

namespace img = sheetloom_image;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put_be(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}
void put_le(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get(const Bytes& b, std::size_t at, int n, bool big) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{b[at + i]} << (8 * (big ? n - 1 - i : i));
  return v;
}

// The seed with its header's sides replaced, the format's checksums kept.
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = seed("rgba.png");
  put_be(b, 16, w, 4);
  put_be(b, 20, h, 4);
  put_be(b, 29, crc32(b.data() + 12, 17), 4);  // over the chunk type and data
  return b;
}

Bytes jpeg_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = seed("rgb.jpg");
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      put_be(b, i + 5, h, 2);
      put_be(b, i + 7, w, 2);
      return b;
    }
  }
  ADD_FAILURE() << "no frame header in the JPEG seed";
  return b;
}

Bytes gif_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = seed("interlaced.gif");
  put_le(b, 6, w, 2);
  put_le(b, 8, h, 2);
  return b;
}

// Rewrites the image width and length entries of the first directory, in
// the file's byte order and the entries' own type (SHORT or LONG).
Bytes tiff_claiming(const char* file, std::uint32_t w, std::uint32_t h) {
  Bytes b = seed(file);
  const bool big = b[0] == 'M';
  const std::size_t ifd = get(b, 4, 4, big);
  const std::size_t count = get(b, ifd, 2, big);
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t at = ifd + 2 + 12 * e;
    const std::uint32_t tag = get(b, at, 2, big);
    if (tag != 256 && tag != 257) continue;
    const int n = get(b, at + 2, 2, big) == 3 ? 2 : 4;
    (big ? put_be : put_le)(b, at + 8, tag == 256 ? w : h, n);
  }
  return b;
}

// A lossless WebP header alone: 14-bit sides minus one, no alpha, version 0.
Bytes webp_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0, 0x2F, 0, 0, 0, 0, 0};
  put_le(b, 4, static_cast<std::uint32_t>(b.size() - 8), 4);
  put_le(b, 16, 6, 4);
  put_le(b, 21, (w - 1) | ((h - 1) << 14), 4);
  return b;
}

Bytes bmp_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = seed("24.bmp");
  put_le(b, 18, w, 4);
  put_le(b, 22, h, 4);
  return b;
}

struct LimitCase {
  const char* what;
  Bytes bytes;
  img::Limits limits;
  img::Size claimed;
  std::string message;
};

TEST(Limits, HugeHeadersFailBeforeAnyPixelBuffer) {
  // A JPEG's reduced scales are checked below; here it is refused too.
  const img::Limits standard{.scale_jpeg = false};
  const img::Limits webp_sides{16'000, standard.max_pixels};
  const std::string wide = "picture too large (40000 x 10)";
  const std::string huge = "picture too large (30000 x 30000)";
  const LimitCase cases[] = {
      {"png wide", png_claiming(40'000, 10), standard, {40'000, 10}, wide},
      {"png huge", png_claiming(30'000, 30'000), standard, {30'000, 30'000}, huge},
      {"jpeg wide", jpeg_claiming(40'000, 10), standard, {40'000, 10}, wide},
      {"jpeg huge", jpeg_claiming(30'000, 30'000), standard, {30'000, 30'000}, huge},
      {"gif wide", gif_claiming(40'000, 10), standard, {40'000, 10}, wide},
      {"gif huge", gif_claiming(30'000, 30'000), standard, {30'000, 30'000}, huge},
      {"gif without sides", gif_claiming(0, 6), standard, {0, 6}, "picture has no pixels (0 x 6)"},
      {"tiff little-endian wide", tiff_claiming("le.tif", 40'000, 10), standard, {40'000, 10}, wide},
      {"tiff little-endian huge", tiff_claiming("le.tif", 30'000, 30'000), standard, {30'000, 30'000}, huge},
      {"tiff big-endian wide", tiff_claiming("be-lzw.tif", 40'000, 10), standard, {40'000, 10}, wide},
      {"tiff big-endian huge", tiff_claiming("be-lzw.tif", 30'000, 30'000), standard, {30'000, 30'000}, huge},
      // WebP sides stop at 16,384, so the side limit is lowered for it.
      {"webp wide", webp_claiming(16'383, 10), webp_sides, {16'383, 10}, "picture too large (16383 x 10)"},
      {"webp huge", webp_claiming(16'383, 16'383), standard, {16'383, 16'383}, "picture too large (16383 x 16383)"},
      {"bmp wide", bmp_claiming(40'000, 10), standard, {40'000, 10}, wide},
      {"bmp huge", bmp_claiming(30'000, 30'000), standard, {30'000, 30'000}, huge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto header = img::size(c.bytes);
    ASSERT_TRUE(header.ok()) << header.failure().message;
    EXPECT_EQ(header.value(), c.claimed);
    largest_new = 0;
    auto decoded = img::decode(c.bytes, c.limits);
    const std::size_t largest = largest_new;
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.failure().message, c.message);
    // The libraries' bookkeeping is small; a pixel buffer would not be.
    EXPECT_LT(largest, std::size_t{1} << 20);
  }
}

// The limits are inclusive: a picture exactly at them decodes.
TEST(Limits, BoundariesAreInclusive) {
  struct Case {
    img::Limits limits;
    bool ok;
  };
  const Case cases[] = {{{8, 8 * 6, false}, true}, {{8, 8 * 6 - 1, false}, false}, {{7, 1'000'000, false}, false}};
  for (const char* file : {"rgba.png", "rgb.jpg", "anim.gif", "le.tif", "lossless.webp", "24.bmp"}) {
    const Bytes bytes = seed(file);
    for (const auto& c : cases) {
      auto decoded = img::decode(bytes, c.limits);
      EXPECT_EQ(decoded.ok(), c.ok) << file << " under " << c.limits.max_side << " / " << c.limits.max_pixels;
      if (!c.ok && !decoded.ok()) {
        EXPECT_EQ(decoded.failure().message, "picture too large (8 x 6)") << file;
      }
    }
  }
}

// The average of each 2 x 2 block of `full`, the picture a decoder scaling
// by a half should come close to.
Bytes halved(const img::Image& full) {
  Bytes out;
  for (std::uint32_t y = 0; y + 1 < full.height; y += 2)
    for (std::uint32_t x = 0; x + 1 < full.width; x += 2)
      for (std::size_t c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (std::uint32_t dy = 0; dy < 2; ++dy)
          for (std::uint32_t dx = 0; dx < 2; ++dx) sum += full.rgba[((y + dy) * full.width + x + dx) * 4 + c];
        out.push_back(static_cast<std::uint8_t>((sum + 2) / 4));
      }
  return out;
}

// A JPEG over the pixel limit is decoded at the largest reduced scale that
// fits it, from a half down to an eighth, and refused when an eighth is
// still too large or the caller asks for the header's own sides.
TEST(Limits, AJpegOverTheLimitDecodesAtTheScaleThatFits) {
  struct Case {
    std::uint64_t max_pixels;
    bool scale;
    img::Size decoded;  // 0 x 0: refused
  };
  const Case cases[] = {
      {48, true, {8, 6}},   // within the limit: the whole picture
      {47, true, {4, 3}},   // a half
      {11, true, {3, 3}},   // three eighths, each side rounded up
      {8, true, {2, 2}},    // a quarter
      {3, true, {1, 1}},    // an eighth
      {0, true, {0, 0}},    // nothing fits
      {47, false, {0, 0}},  // the caller counts the header's pixels
  };
  for (const char* file : {"rgb.jpg", "cmyk.jpg", "progressive.jpg"}) {
    const Bytes bytes = seed(file);
    auto full = img::decode(bytes, {});
    ASSERT_TRUE(full.ok()) << file;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << file << " within " << c.max_pixels << " pixels");
      auto decoded = img::decode(bytes, {8, c.max_pixels, c.scale});
      if (c.decoded.width == 0) {
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failure().message, "picture too large (8 x 6)");
        continue;
      }
      ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
      EXPECT_EQ((img::Size{decoded.value().width, decoded.value().height}), c.decoded);
      EXPECT_EQ(img::size(bytes).value(), (img::Size{8, 6})) << "the header's size stays the picture's own";
      if (c.decoded == img::Size{4, 3}) {
        // The same picture, not filler: close to the full decode's blocks.
        const Bytes expected = halved(full.value());
        ASSERT_EQ(decoded.value().rgba.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
          EXPECT_NEAR(decoded.value().rgba[i], expected[i], 40) << "byte " << i;
      }
    }
  }
}

// Every format's header claiming 40,000,001 pixels or 65,535 x 65,535
// (tests/support/hostile_inputs.py), with the sides left free as the slide
// pictures leave them: refused before any pixel buffer, except a JPEG,
// which is read at half its size; and the bitmaps metafile records carry,
// one of them with all its rows, are refused alike.
TEST(Limits, OnePixelBudgetForEveryFormat) {
  HUB_NEED("/usr/bin/python3");
  ASSERT_FALSE(hubtest::HostileInputs::folder().empty()) << "hostile_inputs.py failed";
  const img::Limits sides_free{std::numeric_limits<std::uint32_t>::max(), img::kMaxPixels};
  struct Case {
    const char* file;
    img::Size claimed;
    std::string message;  // empty: decoded at a reduced scale
  };
  const img::Size over{754'717, 53}, over16{8'001, 5'000}, largest{65'535, 65'535};
  const Case cases[] = {
      {"png_over.png", over, "picture too large (754717 x 53)"},
      {"png_max.png", largest, "picture too large (65535 x 65535)"},
      {"jpeg_over.jpg", over16, ""},
      {"gif_over.gif", over16, "picture too large (8001 x 5000)"},
      {"gif_max.gif", largest, "picture too large (65535 x 65535)"},
      {"tiff_over.tif", over, "picture too large (754717 x 53)"},
      {"tiff_max.tif", largest, "picture too large (65535 x 65535)"},
      {"webp_over.webp", over16, "picture too large (8001 x 5000)"},
      {"bmp_over.bmp", over, "picture too large (754717 x 53)"},
      {"bmp_max.bmp", largest, "picture too large (65535 x 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = hubtest::HostileInputs::read(c.file);
    auto header = img::size(bytes);
    ASSERT_TRUE(header.ok()) << header.failure().message;
    EXPECT_EQ(header.value(), c.claimed);
    largest_new = 0;
    auto decoded = img::decode(bytes, sides_free);
    const std::size_t largest_block = largest_new;
    if (c.message.empty()) {
      ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
      EXPECT_EQ((img::Size{decoded.value().width, decoded.value().height}), (img::Size{4'001, 2'500}));
      EXPECT_LE(largest_block, std::size_t{4'001} * 2'500 * 4);
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.failure().message, c.message);
      EXPECT_LT(largest_block, std::size_t{1} << 20);
    }
  }
  // Beyond what the format's header can state, or refused by its library
  // before a size comes out: refused all the same.
  for (const char* file : {"jpeg_max.jpg", "webp_max.webp"}) {
    SCOPED_TRACE(file);
    largest_new = 0;
    EXPECT_FALSE(img::decode(hubtest::HostileInputs::read(file), sides_free).ok());
    EXPECT_LT(largest_new, std::size_t{1} << 20);
  }
  for (const char* file : {"dib_over.dib", "dib_max.dib"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = hubtest::HostileInputs::read(file);
    ASSERT_GT(bytes.size(), 48u);
    const std::span<const std::uint8_t> all(bytes);
    largest_new = 0;
    EXPECT_FALSE(img::dib::decode(all.first(48), all.subspan(48), false));
    EXPECT_LT(largest_new, std::size_t{1} << 20);
  }
}

}  // namespace image_test

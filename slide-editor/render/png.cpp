// The rendered image as PNG bytes. An opaque image (every slide with its
// background) is written as RGB by a writer of our own straight from its
// pixels: rows with the "up" filter into zlib's run-length deflate, which
// suits slide pictures (large flat areas), then the chunks. Any other image
// has its premultiplied pixels brought back to straight alpha and goes
// through libpng by a small C writer that keeps libpng's error jump inside
// C and reports failure through its return value and message.
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "image/decode.h"
#include "render/log.h"
#include "render/png_write.h"
#include "render/render.h"

namespace sheetloom_render {
namespace {

// Larger sides are refused before any buffer is made: PNG readers refuse
// them too, and padding a short pixel vector to such a size would allocate
// without bound.
constexpr std::uint64_t kMaxPngSide = 1'000'000;
constexpr std::uint64_t kMaxPngBytes = std::uint64_t{1} << 32;

std::vector<std::uint8_t> failed(const std::string& why) {
  log::error("PNG encode: {}", why);
  return {};
}

void unpremultiply(std::vector<std::uint8_t>& pixels) {
  const std::size_t whole = pixels.size() / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t k = 0; k < 3; ++k) pixels[i + k] = sheetloom_image::unpremultiply(pixels[i + k], a);
  }
}

bool opaque(const std::vector<std::uint8_t>& pixels, std::size_t need) {
  if (pixels.size() < need) return false;
  unsigned all = 255;
  for (std::size_t i = 3; i < need; i += 4) all &= pixels[i];
  return all == 255;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

// Appends a chunk: length, type, data, then the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
  put_u32(out, std::uint32_t(size));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put_u32(out, std::uint32_t(crc32_z(crc32(0, nullptr, 0), out.data() + from, size + 4)));
}

// The Adler-32 check of the zlib stream, kept here because the filtered
// rows are mostly zero bytes: a zero byte adds nothing to the first sum and
// the first sum to the second, so eight zero bytes add 8a to b at once.
class Adler32 {
 public:
  void add(const std::uint8_t* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word == 0) {
        b_ += 8 * a_;
      } else {
        for (int k = 0; k < 8; ++k) b_ += a_ += p[k];
      }
      // a stays below 2^24 and b gains under 2^27 a step between reductions.
      if (++steps_ == 4096) reduce();
    }
    for (; n > 0; ++p, --n) b_ += a_ += *p;
    reduce();
  }
  std::uint32_t value() const { return std::uint32_t(b_ << 16 | a_); }

 private:
  static constexpr std::uint64_t kBase = 65521;
  void reduce() {
    a_ %= kBase;
    b_ %= kBase;
    steps_ = 0;
  }
  std::uint64_t a_ = 1, b_ = 0;
  int steps_ = 0;
};

// An opaque width × height RGBA picture as an RGB PNG; empty when zlib fails.
// The stream is a raw deflate between our own zlib header and check.
std::vector<std::uint8_t> opaque_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return {};
  const std::size_t row = std::size_t(width) * 3 + 1;
  std::vector<std::uint8_t> idat(deflateBound(&z, uLong(row) * height) + 6);
  idat[0] = 0x78;  // deflate, 32 KiB window
  idat[1] = 0x01;  // fastest, no dictionary; the pair is a multiple of 31
  z.next_out = idat.data() + 2;
  z.avail_out = uInt(std::min<std::size_t>(idat.size() - 6, UINT32_MAX));
  Adler32 check;
  // Rows go to deflate in batches; each is the filter type, then every byte
  // less the byte above it (the first row has zeros above).
  constexpr std::uint32_t kBatch = 16;
  std::vector<std::uint8_t> rows(row * kBatch), above(row, 0), line(row);
  bool ok = true;
  for (std::uint32_t y0 = 0; y0 < height && ok; y0 += kBatch) {
    const std::uint32_t n = std::min(kBatch, height - y0);
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint8_t* src = rgba + std::size_t(y0 + k) * width * 4;
      std::uint8_t* rgb = line.data() + 1;
      for (std::uint32_t x = 0; x < width; ++x) std::memcpy(rgb + std::size_t(x) * 3, src + std::size_t(x) * 4, 3);
      std::uint8_t* out = rows.data() + row * k;
      out[0] = 2;  // up
      for (std::size_t i = 1; i < row; ++i) out[i] = std::uint8_t(line[i] - above[i]);
      std::swap(line, above);
    }
    check.add(rows.data(), row * n);
    z.next_in = rows.data();
    z.avail_in = uInt(row * n);
    const int flush = y0 + n == height ? Z_FINISH : Z_NO_FLUSH;
    const int status = deflate(&z, flush);
    ok = flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
  }
  std::size_t compressed = 2 + z.total_out;
  deflateEnd(&z);
  if (!ok) return {};
  for (int i = 0; i < 4; ++i) idat[compressed++] = std::uint8_t(check.value() >> (24 - 8 * i));
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.reserve(compressed + 64);
  std::array<std::uint8_t, 13> header{};
  for (int i = 0; i < 4; ++i) {
    header[std::size_t(i)] = std::uint8_t(width >> (24 - 8 * i));
    header[std::size_t(4 + i)] = std::uint8_t(height >> (24 - 8 * i));
  }
  header[8] = 8;  // bits a channel
  header[9] = 2;  // RGB
  put_chunk(png, "IHDR", header.data(), header.size());
  // Chunks hold under 2^31 bytes; a few large ones suit every reader.
  constexpr std::size_t kIdat = std::size_t{1} << 24;
  for (std::size_t at = 0; at < compressed; at += kIdat) {
    put_chunk(png, "IDAT", idat.data() + at, std::min(kIdat, compressed - at));
  }
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace

std::vector<std::uint8_t> Image::to_png() const {
  const std::uint64_t row = std::uint64_t{width} * 4;
  if (height != 0 && row > std::numeric_limits<std::uint64_t>::max() / height) return {};
  const std::uint64_t need = row * height;
  if (width > kMaxPngSide || height > kMaxPngSide || need > kMaxPngBytes) {
    return failed("the image is too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (width != 0 && height != 0 && opaque(pixels, static_cast<std::size_t>(need))) {
    std::vector<std::uint8_t> png = opaque_png(pixels.data(), width, height);
    if (png.empty()) return failed("zlib could not compress the picture");
    return png;
  }
  std::vector<std::uint8_t> straight(pixels);
  unpremultiply(straight);
  if (straight.size() < need) straight.resize(static_cast<std::size_t>(need), 0);
  sheetloom_png_out out;
  if (!sheetloom_png_write_rgba(straight.data(), width, height, static_cast<std::size_t>(row), &out)) {
    return failed(out.message);
  }
  std::vector<std::uint8_t> bytes(out.bytes, out.bytes + out.size);
  std::free(out.bytes);
  return bytes;
}

}  // namespace sheetloom_render

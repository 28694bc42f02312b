// TIFF through libtiff, opened over the caller's bytes with client
// callbacks. Error and warning handlers are given per open, so nothing is
// printed and no global handler is touched; every allocation libtiff makes
// for the file is capped.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "image/codecs.h"

namespace sheetloom_image::codec {

namespace {

// The bytes libtiff reads, and the first error it reported, kept in a fixed
// buffer so that the handler never allocates or throws.
struct TiffSource {
  Bytes bytes;
  std::uint64_t at = 0;
  char error[256] = {};
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t len) {
  auto* source = static_cast<TiffSource*>(handle);
  if (len <= 0 || source->at >= source->bytes.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(len), source->bytes.size() - source->at);
  std::memcpy(out, source->bytes.data() + source->at, static_cast<std::size_t>(n));
  source->at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->at;
  if (whence == SEEK_END) base = source->bytes.size();
  // Past the end is allowed (reads there give nothing); wrapping is not.
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  source->at = base + offset;
  return source->at;
}

int tiff_close(thandle_t) { return 0; }

toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

// libtiff reads a mapped file in place and never writes to it in read mode
// (it maps files read-only itself), so the caller's bytes serve as the map.
int tiff_map(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  *base = const_cast<std::uint8_t*>(source->bytes.data());
  *size = source->bytes.size();
  return 1;
}

void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user_data);
  if (source->error[0] == '\0') std::vsnprintf(source->error, sizeof source->error, format, args);
  return 1;  // handled: libtiff's global handler stays quiet
}

int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

Failure tiff_failure(const TiffSource& source, const char* fallback) {
  return fail(Format::Tiff, source.error[0] != '\0' ? source.error : fallback);
}

// The largest single allocation libtiff may make for a picture of at most
// `max_pixels` pixels: a strip or tile of 16-bit samples can be twice the
// RGBA size.
tmsize_t allocation_cap(std::uint64_t max_pixels) {
  constexpr std::uint64_t kFloor = 16u << 20;
  const std::uint64_t cap = std::max(kFloor, std::min<std::uint64_t>(max_pixels, std::uint64_t{1} << 38) * 8);
  return static_cast<tmsize_t>(std::min<std::uint64_t>(cap, std::numeric_limits<tmsize_t>::max()));
}

Tiff open_tiff(TiffSource& source, std::uint64_t max_pixels) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), allocation_cap(max_pixels));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &source);
  return Tiff(TIFFClientOpenExt("picture", "r", &source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                tiff_map, tiff_unmap, options.get()));
}

std::optional<Size> first_size(TIFF* tiff) {
  std::uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return std::nullopt;
  }
  return Size{width, height};
}

// libtiff's RGBA interface gives premultiplied colours whenever the file
// has alpha; the picture's colours are straight.
void unpremultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c)
      rgba[i + c] = sheetloom_image::unpremultiply(rgba[i + c], a);
  }
}

}  // namespace

Result<Size> tiff_size(Bytes bytes) {
  TiffSource source{bytes};
  const Tiff tiff = open_tiff(source, kMaxPixels);
  if (!tiff) return tiff_failure(source, "unreadable header");
  const auto size = first_size(tiff.get());
  if (!size) return tiff_failure(source, "no picture size");
  return *size;
}

Result<Image> tiff_decode(Bytes bytes, const Limits& limits) {
  TiffSource source{bytes};
  const Tiff tiff = open_tiff(source, limits.max_pixels);
  if (!tiff) return tiff_failure(source, "unreadable header");
  const auto size = first_size(tiff.get());
  if (!size) return tiff_failure(source, "no picture size");
  if (auto refused = check(*size, limits)) return *std::move(refused);
  char why[1024] = {};
  if (TIFFRGBAImageOK(tiff.get(), why) != 1) return fail(Format::Tiff, why[0] != '\0' ? why : "unsupported layout");

  // libtiff writes packed ABGR words; they are unpacked in place, each word
  // into its own four bytes, so the picture is held once, not twice.
  Image out;
  out.width = size->width;
  out.height = size->height;
  out.rgba.resize(std::size_t{size->width} * size->height * 4);
  auto* words = reinterpret_cast<std::uint32_t*>(out.rgba.data());
  if (TIFFReadRGBAImageOriented(tiff.get(), size->width, size->height, words, ORIENTATION_TOPLEFT, 1) != 1) {
    return tiff_failure(source, "broken data");
  }
  for (std::size_t at = 0; at < out.rgba.size(); at += 4) {
    std::uint32_t p = 0;
    std::memcpy(&p, out.rgba.data() + at, 4);
    std::uint8_t* px = out.rgba.data() + at;
    px[0] = static_cast<std::uint8_t>(TIFFGetR(p));
    px[1] = static_cast<std::uint8_t>(TIFFGetG(p));
    px[2] = static_cast<std::uint8_t>(TIFFGetB(p));
    px[3] = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  unpremultiply(out.rgba);
  return out;
}

}  // namespace sheetloom_image::codec

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "metafile/picture.h"
#include "render/gif_frames.h"
#include "render/images.h"
#include "render/metafile_raster.h"

namespace sheetloom_render::images {

namespace {

namespace image = sheetloom_image;

// A zero side, or more pixels than one picture may have.
bool refused(std::uint64_t width, std::uint64_t height) {
  return width == 0 || height == 0 || width * height > image::kMaxPixels;
}

std::uint32_t big_endian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t big_endian16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

bool plausible_dpi(double value) { return std::isfinite(value) && value >= 10 && value <= 10'000; }

std::optional<std::pair<double, double>> png_dpi(std::span<const std::uint8_t> bytes) {
  std::size_t at = 8;
  for (int chunk = 0; chunk < 64; ++chunk) {
    if (bytes.size() - at < 8) return std::nullopt;
    const std::uint64_t length = big_endian32(bytes.data() + at);
    const std::uint8_t* type = bytes.data() + at + 4;
    if (length > bytes.size() - at - 8) return std::nullopt;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
    if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9) {
      const std::uint8_t* data = type + 4;
      if (data[8] != 1) return std::nullopt;
      const double x = big_endian32(data) * 0.0254;
      const double y = big_endian32(data + 4) * 0.0254;
      if (!plausible_dpi(x) || !plausible_dpi(y)) return std::nullopt;
      return std::pair{std::round(x), std::round(y)};
    }
    // The chunk's data and its four bytes of check sum.
    at += 8 + length;
    if (bytes.size() - at < 4) return std::nullopt;
    at += 4;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> jpeg_dpi(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18 || std::memcmp(bytes.data() + 6, "JFIF", 5) != 0) return std::nullopt;
  const std::uint8_t unit = bytes[13];
  double x = big_endian16(bytes.data() + 14);
  double y = big_endian16(bytes.data() + 16);
  if (unit == 2) {
    x *= 2.54;
    y *= 2.54;
  } else if (unit != 1) {
    return std::nullopt;
  }
  if (!plausible_dpi(x) || !plausible_dpi(y)) return std::nullopt;
  return std::pair{std::round(x), std::round(y)};
}

std::optional<RgbaImage> decode_within(std::span<const std::uint8_t> bytes, std::uint32_t target) {
  if (bytes.size() > kMaxPictureBytes) return std::nullopt;
  if (sheetloom_metafile::is_metafile(bytes)) return metafile::rasterize(bytes, target);
  if (!image::guess(bytes)) return std::nullopt;
  // Sides are bounded by the pixel count alone: a long thin picture is
  // downscaled before it is drawn. A JPEG over the count comes back at a
  // reduced scale; any other picture over it draws as missing.
  const image::Limits limits{std::numeric_limits<std::uint32_t>::max(), image::kMaxPixels};
  if (const auto header = image::size(bytes); header.ok()) {
    const image::Size sides = header.value();
    if (sides.width == 0 || sides.height == 0) return std::nullopt;
    const auto format = image::guess(bytes);
    if (format != image::Format::Jpeg && refused(sides.width, sides.height)) return std::nullopt;
    // A GIF's first frame is drawn on its whole logical screen, which a
    // file of a few bytes can declare: screens are held to the size the
    // animation reader takes.
    if (format == image::Format::Gif && std::uint64_t{sides.width} * sides.height > gif::kMaxScreenPixels)
      return std::nullopt;
  }
  auto decoded = image::decode(bytes, limits);
  if (!decoded.ok()) return std::nullopt;
  RgbaImage out = decoded.take();
  if (refused(out.width, out.height) || out.rgba.size() != std::size_t{out.width} * out.height * 4)
    return std::nullopt;
  return out;
}

bool drawable(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 && image.width <= 65'535 && image.height <= 65'535 &&
         image.rgba.size() == std::size_t{image.width} * image.height * 4;
}

// Premultiplies `count` pixels from `in` to `out`, which may be the same.
void premultiply(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
    const std::uint32_t a = in[3];
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
    out[3] = static_cast<std::uint8_t>(a);
  }
}

PixmapPtr premultiplied(const RgbaImage& image) {
  if (!drawable(image)) return nullptr;
  auto map = std::make_shared<Pixmap>();
  map->width = image.width;
  map->height = image.height;
  map->pixels.resize(image.rgba.size());
  premultiply(image.rgba.data(), map->pixels.data(), image.rgba.size() / 4);
  return map;
}

// The image's own buffer becomes the map's: a large picture is never held
// twice on its way into the cache.
PixmapPtr premultiplied_in_place(RgbaImage&& image) {
  if (!drawable(image)) return nullptr;
  auto map = std::make_shared<Pixmap>();
  map->width = image.width;
  map->height = image.height;
  map->pixels = std::move(image.rgba);
  premultiply(map->pixels.data(), map->pixels.data(), map->pixels.size() / 4);
  return map;
}

}  // namespace

std::optional<RgbaImage> decode_at(std::span<const std::uint8_t> bytes, std::uint32_t target) {
  // A picture the process has no memory for draws as missing, like any
  // other picture that cannot be read.
  try {
    return decode_within(bytes, target);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

PixmapPtr pixmap(const RgbaImage& image) {
  try {
    return premultiplied(image);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

PixmapPtr pixmap(RgbaImage&& image) {
  try {
    return premultiplied_in_place(std::move(image));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::optional<std::pair<double, double>> dpi(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return png_dpi(bytes);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_dpi(bytes);
  return std::nullopt;
}

}  // namespace sheetloom_render::images

// Any bytes decoded as a picture, then taken down the road a picture takes
// before it is drawn: resized, adjusted, premultiplied, and its resolution
// read. Never a crash, a leak or undefined behaviour; what comes back is
// as large as its sides say, and within the limits.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "image/decode.h"
#include "render/images.h"

namespace {

namespace images = sheetloom_render::images;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "decode_at: %s\n", what);
  std::abort();
}

// Pictures up to this many pixels are decoded here: larger ones are legal
// but take seconds each, which would starve the search of inputs.
constexpr std::uint64_t kMaxFuzzPixels = 4'194'304;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)images::dpi(bytes);
  if (const auto header = sheetloom_image::size(bytes);
      header.ok() && std::uint64_t{header.value().width} * header.value().height > kMaxFuzzPixels)
    return 0;
  const std::uint32_t target = 16u << (size % 6);
  auto image = images::decode_at(bytes, target);
  if (!image) return 0;
  if (image->width == 0 || image->height == 0) fault("an empty picture");
  if (std::uint64_t{image->width} * image->height * 4 > images::kMaxPictureBytes) fault("a picture over the limit");
  if (image->rgba.size() != std::size_t{image->width} * image->height * 4) fault("pixels that do not fill the picture");

  const images::RgbaImage small = images::resize(*image, std::min(image->width, 48u), std::min(image->height, 40u));
  if (small.rgba.size() != std::size_t{small.width} * small.height * 4) fault("a resize of the wrong size");
  sheetloom_model::style::PictureAdjust adjust;
  adjust.brightness = 0.25;
  adjust.contrast = -0.5;
  adjust.grayscale = (size & 1) != 0;
  adjust.bilevel_threshold = (size & 2) ? std::optional<double>(0.4) : std::nullopt;
  adjust.color_change = sheetloom_model::Rgba::opaque(255, 255, 255);
  adjust.alpha_invert = (size & 4) != 0;
  images::RgbaImage adjusted = small;
  images::apply_adjust(adjusted, adjust);
  const sheetloom_render::PixmapPtr map = images::pixmap(adjusted);
  if (!map || map->pixels.size() != std::size_t{map->width} * map->height * 4) fault("a map that does not fit");
  for (std::size_t i = 0; i < map->pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (map->pixels[i + c] > map->pixels[i + 3]) fault("a premultiplied channel above its alpha");
  return 0;
}

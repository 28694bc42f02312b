// The rendered image as PNG bytes: premultiplied pixels back to straight
// alpha, then libpng through a small C writer that keeps libpng's error
// jump inside C and reports failure through its return value and message.
#include <cstdlib>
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

}  // namespace

std::vector<std::uint8_t> Image::to_png() const {
  const std::uint64_t row = std::uint64_t{width} * 4;
  if (height != 0 && row > std::numeric_limits<std::uint64_t>::max() / height) return {};
  const std::uint64_t need = row * height;
  if (width > kMaxPngSide || height > kMaxPngSide || need > kMaxPngBytes) {
    return failed("the image is too large: " + std::to_string(width) + " x " + std::to_string(height));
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

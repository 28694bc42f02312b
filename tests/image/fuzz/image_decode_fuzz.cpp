// decode and size on any bytes under small limits: never a crash, a leak or
// an allocation beyond the limits; a decoded picture is within the limits,
// its pixels fill exactly its sides, and its size is what the header says.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "image/decode.h"

namespace {

namespace img = sheetloom_image;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "image_decode: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const img::Limits limits{4'096, 16u << 20};
  const auto format = img::guess(bytes);
  auto header = img::size(bytes);
  auto decoded = img::decode(bytes, limits);
  if (!format && (header.ok() || decoded.ok())) fault("a result for bytes guess refuses");
  if (!decoded.ok()) {
    if (decoded.failure().message.empty()) fault("a failure without a message");
    return 0;
  }
  const img::Image& image = decoded.value();
  if (image.width == 0 || image.height == 0 || image.width > limits.max_side || image.height > limits.max_side) {
    fault("a picture outside the side limit");
  }
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) fault("pixels that do not fill the picture");
  if (image.width * std::uint64_t{image.height} > limits.max_pixels) fault("a picture over the pixel limit");
  if (!header.ok()) fault("a decoded picture whose header does not read");
  const img::Size claimed = header.value();
  // Only a JPEG over the limits may come back smaller, at a reduced scale.
  const bool scaled = format == img::Format::Jpeg && image.width <= (claimed.width + 1) / 2 &&
                      image.height <= (claimed.height + 1) / 2;
  if (!(claimed == img::Size{image.width, image.height}) && !scaled) {
    fault("a decoded size that differs from the header's");
  }
  return 0;
}

// Any bytes drawn as a metafile picture for a 256-pixel size level: never a
// crash, a leak or undefined behaviour. A picture that comes back has the
// canvas size the target allows and a full pixel buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "render/metafile_raster.h"

namespace {

constexpr std::uint32_t kTarget = 256;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "metafile_rasterize: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = sheetloom_render::metafile::rasterize(std::span<const std::uint8_t>(data, size), kTarget);
  if (!image) return 0;
  if (image->width < 1 || image->height < 1) fault("a side of no pixels");
  // The longer side is the target, give or take the rounding of the other.
  if (std::max(image->width, image->height) > kTarget) fault("a canvas larger than the target");
  if (image->rgba.size() != std::size_t{image->width} * image->height * 4) fault("a short pixel buffer");
  return 0;
}

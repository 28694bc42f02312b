// Any bytes read as an animated GIF: never a crash, a leak or undefined
// behaviour; an animation has two or more frames within the frame limits,
// end times that only grow, and a frame for every time.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/images.h"

namespace {

namespace images = sheetloom_render::images;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "anim: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sheetloom_model::SharedBytes bytes = sheetloom_model::SharedBytes::copy_of(std::span(data, size));
  sheetloom_model::style::PictureAdjust adjust;
  adjust.grayscale = (size & 1) != 0;
  const images::AnimPtr animation = images::anim(bytes, adjust);
  if (images::anim(bytes, adjust) != animation) fault("a second request that was not the cached answer");
  if (!animation) return 0;
  const std::size_t n = animation->frames.size();
  if (n < 2 || n > 1000 || animation->ends.size() != n) fault("a frame count outside 2..1000");
  double previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& frame = animation->frames[i];
    if (!frame || frame->width == 0 || frame->height == 0 || frame->width > 1024 || frame->height > 1024)
      fault("a frame outside 1..1024 pixels");
    if (frame->width != animation->frames[0]->width || frame->height != animation->frames[0]->height)
      fault("frames of different sizes");
    if (frame->pixels.size() != std::size_t{frame->width} * frame->height * 4) fault("a frame's pixels do not fit");
    if (!(animation->ends[i] > previous)) fault("an end time that does not grow");
    previous = animation->ends[i];
  }
  if (std::uint64_t{animation->frames[0]->width} * animation->frames[0]->height * 4 * n > 67'108'864)
    fault("frames over 64 MiB");
  for (const double t : {0.0, 0.05, previous / 2, previous, 1e9, -3.0, double(NAN)})
    if (images::frame_at(*animation, t) >= n) fault("a time without a frame");
  return 0;
}

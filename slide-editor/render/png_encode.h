// The PNG encoder behind Image::to_png, with the number of threads it may
// use made explicit for the tests and benchmarks that compare thread counts.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render.h"

namespace sheetloom_render {

// The image's PNG bytes, its strips compressed on up to `threads` threads
// (the calling thread among them; 0 counts as 1). The bytes depend only on
// the image, never on `threads` or on how the threads were scheduled.
// Empty on failure, with the reason logged.
std::vector<std::uint8_t> encode_png(const Image& image, unsigned threads);

// The rows of one strip (the unit the threads share out) of an image
// `width` pixels wide, written with `channels` bytes a pixel (3 for an
// opaque image, else 4).
std::uint32_t png_strip_rows(std::uint32_t width, unsigned channels);

// The thread count Image::to_png uses: the machine's cores, at most 4.
unsigned png_threads();

}  // namespace sheetloom_render

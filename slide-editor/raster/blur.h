// The Gaussian blur of layers: premultiplied 8-bit pixels, edge mode none
// (everything outside the buffer is transparent), separable and linear in
// time per pixel whatever the standard deviation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sheetloom_raster {

inline constexpr double kMaxBlurSigma = 500;

// Whole pixels [x0, x1) × [y0, y1) of a buffer.
struct PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// Blurs the width × height four-channel pixels at `pixels` (rows `stride`
// bytes apart) in place with standard deviation `sigma` pixels, clamped to
// 0..500. From σ 2 up: three successive box blurs whose size d =
// floor(σ · 3·√(2π)/4 + 0.5) is applied centred for an odd d and, for an
// even d, as two boxes offset by half a pixel either way followed by one of
// size d + 1 centred; each result is the exact filtered value rounded half
// up. Below 2: a sampled Gaussian kernel of radius ceil(3σ) in single
// precision, within one level of the exact kernel's result.
// Returns false, leaving the pixels alone, when a row of `stride` bytes is
// shorter than the width.
bool gaussian_blur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma);

// The same blur computed only where it is wanted: the pixels inside `wanted`
// (clipped to the buffer) end up exactly as the whole-buffer blur leaves
// them, while every pixel of the buffer still counts as input. Pixels
// outside `wanted` are left holding partial results.
bool gaussian_blur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma,
                   PixelRect wanted);

}  // namespace sheetloom_raster

#include "raster/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "geom/path.h"

namespace sheetloom_raster {
namespace {

// Index of the first pixel of the line with any channel set; n when none.
int first_set(const std::uint8_t* line, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t p;
    std::memcpy(&p, line + std::size_t(i) * 4, 4);
    if (p != 0) return i;
  }
  return n;
}

// Four channels side by side, worked on lane by lane: 64-bit sums (two SSE
// registers or one AVX register), or 32-bit ones (one SSE register) where
// the filter's sums fit them.
using Lanes = std::uint64_t __attribute__((vector_size(32)));
using NarrowLanes = std::uint32_t __attribute__((vector_size(16)));
using SignedNarrowLanes = std::int32_t __attribute__((vector_size(16)));
using RealLanes = double __attribute__((vector_size(32)));
using PixelBytes = std::uint8_t __attribute__((vector_size(4)));
using FloatLanes = float __attribute__((vector_size(16)));

// Adds the pixel at `px` to `to` (by reference: these types stay out of
// argument registers, whose use for them depends on the target's vector width).
template <class Sum>
void add_pixel(Sum& to, const std::uint8_t* px) {
  PixelBytes b;
  std::memcpy(&b, px, 4);
  to += __builtin_convertvector(b, Sum);
}

// The three boxes' sizes and how far each window reaches left, for a
// filter of size d (see gaussian_blur).
using Boxes = std::array<std::array<int, 2>, 3>;
Boxes boxes_of(int d) {
  return d % 2 == 1 ? Boxes{{{d, d / 2}, {d, d / 2}, {d, d / 2}}} : Boxes{{{d, d / 2}, {d, d / 2 - 1}, {d + 1, d / 2}}};
}

std::uint64_t divisor_of(const Boxes& boxes) {
  return std::uint64_t(boxes[0][0]) * std::uint64_t(boxes[1][0]) * std::uint64_t(boxes[2][0]);
}

// The three boxes as one filter on a line of four-channel pixels. A box of
// size s whose window for output i is [i - l, i - l + s - 1] equals
// P[i - l + s] - P[i - l], P being the running sum of the line; three boxes
// in a row are therefore four added and four subtracted taps on the third
// running sum (one tap per choice of end in each box). Everything stays in
// integers, so the result is the exact filtered value; the sums may wrap
// around 2^64 (2^32 for narrow lanes) on long lines, which is harmless
// because the difference the taps form always fits.
template <class Sum>
class BoxFilter {
 public:
  explicit BoxFilter(const Boxes& boxes) {
    divisor_ = divisor_of(boxes);
    half_inverse_ = 0.5 / double(divisor_);
    std::array<int, 8> offsets{};
    std::size_t added = 0, subtracted = 4;
    for (int pick = 0; pick < 8; ++pick) {
      int offset = 0;
      bool negative = false;
      for (std::size_t b = 0; b < 3; ++b) {
        if ((pick >> b & 1) != 0) {
          offset += boxes[b][0] - boxes[b][1];
        } else {
          offset -= boxes[b][1];
          negative = !negative;
        }
      }
      offsets[negative ? subtracted++ : added++] = offset;
    }
    lo_ = *std::min_element(offsets.begin(), offsets.end());
    hi_ = *std::max_element(offsets.begin(), offsets.end());
    for (std::size_t t = 0; t < 4; ++t) {
      plus_[t] = std::size_t(offsets[t] - lo_);
      minus_[t] = std::size_t(offsets[t + 4] - lo_);
    }
  }

  // Filters the n pixels at `in` into pixels [o0, o1) of `out`, which may be
  // `in` itself. False, with nothing written, when the line is all zero.
  bool run(const std::uint8_t* in, int n, std::uint8_t* out, int o0, int o1) {
    const int first = first_set(in, n);
    if (first == n) return false;
    running_sums(in, n, first, o0 + lo_, o1 - 1 + hi_);
    const Sum* at = sums_.data();
    for (int i = o0; i < o1; ++i, ++at) {
      const Sum sum = (at[plus_[0]] - at[minus_[0]]) + (at[plus_[1]] - at[minus_[1]]) + (at[plus_[2]] - at[minus_[2]]) +
                      (at[plus_[3]] - at[minus_[3]]);
      store_rounded(sum, out + std::size_t(i) * 4);
    }
    return true;
  }

 private:
  // The third running sum of each channel at indices base..top of the line
  // (transparent beyond its ends), into sums_. `first` is the first set pixel.
  void running_sums(const std::uint8_t* in, int n, int first, int base, int top) {
    sums_.resize(std::size_t(top - base + 1));
    Sum p1{}, p2{}, p3{};
    int k = first;
    if (base < first) {
      // Nothing has been summed before the first set pixel.
      std::fill(sums_.begin(), sums_.begin() + std::ptrdiff_t(std::min(first, top + 1) - base), Sum{});
    } else {
      for (; k < base; ++k) {
        p3 += p2;
        p2 += p1;
        add_pixel(p1, in + std::size_t(k) * 4);
      }
    }
    Sum* s = sums_.data() + (k - base);
    for (const int end = std::min(n, top + 1); k < end; ++k) {
      *s++ = p3;
      p3 += p2;
      p2 += p1;
      add_pixel(p1, in + std::size_t(k) * 4);
    }
    for (; k <= top; ++k) {
      *s++ = p3;
      p3 += p2;
      p2 += p1;
    }
  }

  // sum / divisor rounded half up, as floor((2 sum + divisor) / (2 divisor))
  // by a reciprocal multiply. The numerator is below 2^40, so the product is
  // off by under 1e-13, while a quotient that is not a whole number sits at
  // least 1 / (2 divisor) > 5e-10 above the whole number below it: a bias of
  // 1e-12 lifts the exact whole quotients and moves no other across. The
  // quotient never passes 255, a mean of bytes.
  void store_rounded(const Sum& sum, std::uint8_t* px) const {
    using Element = std::remove_cvref_t<decltype(sum[0])>;
    const Sum twice = 2 * sum + Element(divisor_);
    RealLanes numerator;
    if constexpr (sizeof(Element) == 8) {
      // Below 2^52, the integer's bits under those of 2^52 make the double
      // 2^52 + numerator exactly (SSE has no 64-bit integer conversion).
      constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000;
      Lanes bits = twice | kTwoTo52Bits;
      std::memcpy(&numerator, &bits, sizeof numerator);
      numerator -= 4503599627370496.0;
    } else {
      numerator = __builtin_convertvector(SignedNarrowLanes(twice), RealLanes);
    }
    const RealLanes q = numerator * half_inverse_ + 1e-12;
    const PixelBytes b = __builtin_convertvector(__builtin_convertvector(q, SignedNarrowLanes), PixelBytes);
    std::memcpy(px, &b, 4);
  }

  std::array<std::size_t, 4> plus_{};  // tap positions in the sums, from an output's lowest tap
  std::array<std::size_t, 4> minus_{};
  int lo_ = 0;  // lowest and highest tap offset
  int hi_ = 0;
  std::uint64_t divisor_ = 1;
  double half_inverse_ = 0.5;
  std::vector<Sum> sums_;
};

// The sampled Gaussian of radius ceil(3σ), for σ below 2, in single
// precision (four channels a register): the results are within one level of
// the exact kernel's, and a flat area keeps its value.
class KernelFilter {
 public:
  explicit KernelFilter(double sigma) {
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> kernel(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += kernel[std::size_t(i + r)] = std::exp(-double(i) * i / (2 * sigma * sigma));
    // Weights by distance from the centre.
    weights_.resize(std::size_t(r + 1));
    for (int i = 0; i <= r; ++i) weights_[std::size_t(i)] = float(kernel[std::size_t(r + i)] / sum);
    radius_ = r;
  }

  bool run(const std::uint8_t* in, int n, std::uint8_t* out, int o0, int o1) {
    const int first = first_set(in, n);
    if (first == n) return false;
    int last = n - 1;
    while (last > first && pixel_word(in, last) == 0) --last;
    // Outputs further than the radius from every set pixel are transparent.
    const int lo = std::max(o0, first - radius_), hi = std::min(o1, last + radius_ + 1);
    if (out != in) {
      std::fill(out + std::size_t(o0) * 4, out + std::size_t(std::max(lo, o0)) * 4, 0);
      std::fill(out + std::size_t(std::min(std::max(hi, o0), o1)) * 4, out + std::size_t(o1) * 4, 0);
    }
    // The set span with twice the radius of transparent pixels either side,
    // so every output within the radius of it reads its whole window.
    const int pad = 2 * radius_;
    line_.assign(std::size_t(last - first + 1 + 2 * pad), FloatLanes{});
    for (int k = first; k <= last; ++k) {
      PixelBytes b;
      std::memcpy(&b, in + std::size_t(k) * 4, 4);
      line_[std::size_t(k - first + pad)] = __builtin_convertvector(b, FloatLanes);
    }
    const float* w = weights_.data();
    for (int i = lo; i < hi; ++i) {
      // The kernel is symmetric: pixels at the same distance share a weight.
      const FloatLanes* centre = line_.data() + (i - first + pad);
      FloatLanes sum = centre[0] * w[0];
      for (int j = 1; j <= radius_; ++j) sum += (centre[-j] + centre[j]) * w[j];
      // Truncation after adding a half rounds; the sum is never negative.
      const PixelBytes b = __builtin_convertvector(__builtin_convertvector(sum + 0.5f, SignedNarrowLanes), PixelBytes);
      std::memcpy(out + std::size_t(i) * 4, &b, 4);
    }
    return true;
  }

 private:
  static std::uint32_t pixel_word(const std::uint8_t* line, int i) {
    std::uint32_t p;
    std::memcpy(&p, line + std::size_t(i) * 4, 4);
    return p;
  }

  int radius_ = 0;
  std::vector<float> weights_;    // by distance from the centre
  std::vector<FloatLanes> line_;  // the set span of the line being filtered, padded
};

// Every row, written back over the wanted columns only. A row whose pixels
// equal the row above's (the inside of a filled shape, a flat background)
// filters to the same result, so it takes a copy of that result instead.
template <class Filter>
void blur_rows(Filter& filter, std::uint8_t* pixels, int width, int height, std::size_t stride, PixelRect w) {
  const std::size_t bytes = std::size_t(width) * 4;
  const std::size_t wanted_at = std::size_t(w.x0) * 4, wanted_bytes = std::size_t(w.x1 - w.x0) * 4;
  std::vector<std::uint8_t> above(bytes);  // the row above as it was before filtering
  const std::uint8_t* above_result = nullptr;
  bool above_set = false;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + stride * std::size_t(y);
    if (above_result != nullptr && std::memcmp(row, above.data(), bytes) == 0) {
      if (above_set) std::memcpy(row + wanted_at, above_result + wanted_at, wanted_bytes);
      continue;
    }
    std::memcpy(above.data(), row, bytes);
    above_set = filter.run(row, width, row, w.x0, w.x1);
    above_result = row;
  }
}

// The wanted columns, a strip at a time: the strip is copied into
// contiguous lines (so the filter reads memory in order rather than a row
// apart), filtered there, and its wanted rows copied back. As with rows, a
// column equal to the one before it takes a copy of that one's result.
template <class Filter>
void blur_columns(Filter& filter, std::uint8_t* pixels, int height, std::size_t stride, PixelRect w) {
  constexpr int kStrip = 16;
  const std::size_t line = std::size_t(height) * 4;
  std::vector<std::uint8_t> lines(line * kStrip);
  // The last column of the strip before, before and after filtering.
  std::vector<std::uint8_t> before_in(line), before_out(line);
  bool have_before = false, before_set = false;
  for (int x0 = w.x0; x0 < w.x1; x0 += kStrip) {
    const int cols = std::min(kStrip, w.x1 - x0);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* src = pixels + stride * std::size_t(y) + std::size_t(x0) * 4;
      for (int j = 0; j < cols; ++j) std::memcpy(&lines[line * j + std::size_t(y) * 4], src + j * 4, 4);
    }
    // Which columns repeat the one before, found before any is filtered in place.
    std::array<bool, kStrip> repeats{};
    repeats[0] = have_before && std::memcmp(&lines[0], before_in.data(), line) == 0;
    for (int j = 1; j < cols; ++j) {
      repeats[std::size_t(j)] = std::memcmp(&lines[line * j], &lines[line * (j - 1)], line) == 0;
    }
    std::memcpy(before_in.data(), &lines[line * (cols - 1)], line);
    std::array<bool, kStrip> set{};
    for (int j = 0; j < cols; ++j) {
      std::uint8_t* l = &lines[line * j];
      if (!repeats[std::size_t(j)]) {
        set[std::size_t(j)] = filter.run(l, height, l, w.y0, w.y1);
      } else if (j == 0) {
        set[0] = before_set;
        if (before_set) std::memcpy(l, before_out.data(), line);
      } else {
        set[std::size_t(j)] = set[std::size_t(j - 1)];
        if (set[std::size_t(j)]) std::memcpy(l, l - line, line);
      }
    }
    have_before = true;
    before_set = set[std::size_t(cols - 1)];
    if (before_set) std::memcpy(before_out.data(), &lines[line * (cols - 1)], line);
    for (int y = w.y0; y < w.y1; ++y) {
      std::uint8_t* dst = pixels + stride * std::size_t(y) + std::size_t(x0) * 4;
      for (int j = 0; j < cols; ++j) {
        if (set[std::size_t(j)]) std::memcpy(dst + j * 4, &lines[line * j + std::size_t(y) * 4], 4);
      }
    }
  }
}

template <class Filter>
void blur_both(Filter&& filter, std::uint8_t* pixels, int width, int height, std::size_t stride, PixelRect w) {
  blur_rows(filter, pixels, width, height, stride, w);
  blur_columns(filter, pixels, height, stride, w);
}

}  // namespace

bool gaussian_blur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma) {
  return gaussian_blur(pixels, width, height, stride, sigma, PixelRect{0, 0, width, height});
}

bool gaussian_blur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma, PixelRect wanted) {
  if (pixels == nullptr || width <= 0 || height <= 0 || !(sigma > 0)) return true;
  if (std::size_t(width) > stride / 4) return false;
  const PixelRect w{std::max(wanted.x0, 0), std::max(wanted.y0, 0), std::min(wanted.x1, width),
                    std::min(wanted.y1, height)};
  if (w.x0 >= w.x1 || w.y0 >= w.y1) return true;
  sigma = std::min(sigma, kMaxBlurSigma);
  if (sigma >= 2) {
    const Boxes boxes = boxes_of(int(std::floor(sigma * 3 * std::sqrt(2 * sheetloom_geom::kPi) / 4 + 0.5)));
    // Narrow lanes while 2 × 255 × divisor + divisor, the largest numerator
    // store_rounded forms, stays a positive 32-bit integer (σ up to about 64).
    if (divisor_of(boxes) * 511 < (std::uint64_t{1} << 31)) {
      blur_both(BoxFilter<NarrowLanes>(boxes), pixels, width, height, stride, w);
    } else {
      blur_both(BoxFilter<Lanes>(boxes), pixels, width, height, stride, w);
    }
  } else {
    blur_both(KernelFilter(sigma), pixels, width, height, stride, w);
  }
  return true;
}

}  // namespace sheetloom_raster

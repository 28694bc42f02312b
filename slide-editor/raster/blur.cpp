#include "raster/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// Four channels side by side, worked on lane by lane (two SSE registers or
// one AVX register).
using Lanes = std::uint64_t __attribute__((vector_size(32)));
using SignedLanes = std::int64_t __attribute__((vector_size(32)));
using RealLanes = double __attribute__((vector_size(32)));
using PixelBytes = std::uint8_t __attribute__((vector_size(4)));

// Adds the pixel at `px` to `to` (by reference: these types stay out of
// argument registers, whose use for them depends on the target's vector width).
void add_pixel(Lanes& to, const std::uint8_t* px) {
  PixelBytes b;
  std::memcpy(&b, px, 4);
  to += __builtin_convertvector(b, Lanes);
}

// The three boxes as one filter on a line of four-channel pixels. A box of
// size s whose window for output i is [i - l, i - l + s - 1] equals
// P[i - l + s] - P[i - l], P being the running sum of the line; three boxes
// in a row are therefore four added and four subtracted taps on the third
// running sum (one tap per choice of end in each box). Everything stays in
// integers, so the result is the exact filtered value; the sums may wrap
// around 2^64 on long lines, which is harmless because the difference the
// taps form always fits.
class BoxFilter {
 public:
  explicit BoxFilter(int d) {
    // (size, how far the window reaches left) of each box.
    const std::array<std::array<int, 2>, 3> boxes =
        d % 2 == 1 ? std::array<std::array<int, 2>, 3>{{{d, d / 2}, {d, d / 2}, {d, d / 2}}}
                   : std::array<std::array<int, 2>, 3>{{{d, d / 2}, {d, d / 2 - 1}, {d + 1, d / 2}}};
    divisor_ = std::uint64_t(boxes[0][0]) * std::uint64_t(boxes[1][0]) * std::uint64_t(boxes[2][0]);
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
    const Lanes* at = sums_.data();
    for (int i = o0; i < o1; ++i, ++at) {
      const Lanes sum = (at[plus_[0]] - at[minus_[0]]) + (at[plus_[1]] - at[minus_[1]]) +
                        (at[plus_[2]] - at[minus_[2]]) + (at[plus_[3]] - at[minus_[3]]);
      store_rounded(sum, out + std::size_t(i) * 4);
    }
    return true;
  }

 private:
  // The third running sum of each channel at indices base..top of the line
  // (transparent beyond its ends), into sums_. `first` is the first set pixel.
  void running_sums(const std::uint8_t* in, int n, int first, int base, int top) {
    sums_.resize(std::size_t(top - base + 1));
    Lanes p1{}, p2{}, p3{};
    int k = first;
    if (base < first) {
      // Nothing has been summed before the first set pixel.
      std::fill(sums_.begin(), sums_.begin() + std::ptrdiff_t(std::min(first, top + 1) - base), Lanes{});
    } else {
      for (; k < base; ++k) {
        p3 += p2;
        p2 += p1;
        add_pixel(p1, in + std::size_t(k) * 4);
      }
    }
    Lanes* s = sums_.data() + (k - base);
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
  void store_rounded(const Lanes& sum, std::uint8_t* px) const {
    const SignedLanes twice = SignedLanes(2 * sum + divisor_);
    const RealLanes q = __builtin_convertvector(twice, RealLanes) * half_inverse_ + 1e-12;
    const PixelBytes b = __builtin_convertvector(__builtin_convertvector(q, SignedLanes), PixelBytes);
    std::memcpy(px, &b, 4);
  }

  std::array<std::size_t, 4> plus_{};  // tap positions in the sums, from an output's lowest tap
  std::array<std::size_t, 4> minus_{};
  int lo_ = 0;  // lowest and highest tap offset
  int hi_ = 0;
  std::uint64_t divisor_ = 1;
  double half_inverse_ = 0.5;
  std::vector<Lanes> sums_;
};

// The sampled Gaussian of radius ceil(3σ), for σ below 2.
class KernelFilter {
 public:
  explicit KernelFilter(double sigma) {
    const int r = int(std::ceil(3 * sigma));
    kernel_.resize(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += kernel_[std::size_t(i + r)] = std::exp(-double(i) * i / (2 * sigma * sigma));
    for (double& k : kernel_) k /= sum;
  }

  bool run(const std::uint8_t* in, int n, std::uint8_t* out, int o0, int o1) {
    if (first_set(in, n) == n) return false;
    line_.assign(in, in + std::size_t(n) * 4);
    const int r = int(kernel_.size() / 2);
    for (int i = o0; i < o1; ++i) {
      const int j0 = std::max(-r, -i), j1 = std::min(r, n - 1 - i);
      for (std::size_t c = 0; c < 4; ++c) {
        double s = 0;
        for (int j = j0; j <= j1; ++j) s += line_[std::size_t(i + j) * 4 + c] * kernel_[std::size_t(j + r)];
        out[std::size_t(i) * 4 + c] = std::uint8_t(std::clamp(std::lround(s), 0L, 255L));
      }
    }
    return true;
  }

 private:
  std::vector<double> kernel_;
  std::vector<std::uint8_t> line_;
};

// Every row, written back over the wanted columns only.
template <class Filter>
void blur_rows(Filter& filter, std::uint8_t* pixels, int width, int height, std::size_t stride, PixelRect w) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + stride * std::size_t(y);
    filter.run(row, width, row, w.x0, w.x1);
  }
}

// The wanted columns, a strip at a time: the strip is copied into
// contiguous lines (so the filter reads memory in order rather than a row
// apart), filtered there, and its wanted rows copied back.
template <class Filter>
void blur_columns(Filter& filter, std::uint8_t* pixels, int height, std::size_t stride, PixelRect w) {
  constexpr int kStrip = 16;
  const std::size_t line = std::size_t(height) * 4;
  std::vector<std::uint8_t> lines(line * kStrip);
  for (int x0 = w.x0; x0 < w.x1; x0 += kStrip) {
    const int cols = std::min(kStrip, w.x1 - x0);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* src = pixels + stride * std::size_t(y) + std::size_t(x0) * 4;
      for (int j = 0; j < cols; ++j) std::memcpy(&lines[line * j + std::size_t(y) * 4], src + j * 4, 4);
    }
    std::array<bool, kStrip> set{};
    for (int j = 0; j < cols; ++j) {
      std::uint8_t* l = &lines[line * j];
      set[std::size_t(j)] = filter.run(l, height, l, w.y0, w.y1);
    }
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

bool gaussian_blur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma,
                   PixelRect wanted) {
  if (pixels == nullptr || width <= 0 || height <= 0 || !(sigma > 0)) return true;
  if (std::size_t(width) > stride / 4) return false;
  const PixelRect w{std::max(wanted.x0, 0), std::max(wanted.y0, 0), std::min(wanted.x1, width),
                    std::min(wanted.y1, height)};
  if (w.x0 >= w.x1 || w.y0 >= w.y1) return true;
  sigma = std::min(sigma, kMaxBlurSigma);
  if (sigma >= 2) {
    blur_both(BoxFilter(int(std::floor(sigma * 3 * std::sqrt(2 * sheetloom_geom::kPi) / 4 + 0.5))), pixels, width,
              height, stride, w);
  } else {
    blur_both(KernelFilter(sigma), pixels, width, height, stride, w);
  }
  return true;
}

}  // namespace sheetloom_raster

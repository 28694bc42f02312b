#include "raster/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/path.h"

namespace sheetloom_raster {
namespace {

// A box of size `size` whose window covers [i - left, i - left + size - 1]
// for output pixel i, over `n` values of one channel, transparent outside.
void box(const double* in, double* out, int n, int size, int left) {
  // Running sum over the window: each step adds one value and drops one.
  double sum = 0;
  auto at = [&](int i) { return i >= 0 && i < n ? in[i] : 0.0; };
  for (int j = -left; j < -left + size; ++j) sum += at(j);
  const double scale = 1.0 / size;
  for (int i = 0; i < n; ++i) {
    out[i] = sum * scale;
    sum += at(i - left + size) - at(i - left);
  }
}

// The three boxes of size d that blur.h describes, on one channel line of n values.
void three_boxes(std::vector<double>& v, std::vector<double>& tmp, int n, int d) {
  if (d % 2 == 1) {
    const int half = d / 2;
    box(v.data(), tmp.data(), n, d, half);
    box(tmp.data(), v.data(), n, d, half);
    box(v.data(), tmp.data(), n, d, half);
  } else {
    // Even d: the first box reaches one pixel further left, the second one
    // further right, and the third is of size d + 1, centred.
    box(v.data(), tmp.data(), n, d, d / 2);
    box(tmp.data(), v.data(), n, d, d / 2 - 1);
    box(v.data(), tmp.data(), n, d + 1, d / 2);
  }
  std::copy(tmp.begin(), tmp.begin() + n, v.begin());
}

void kernel_pass(std::vector<double>& v, std::vector<double>& tmp, int n, const std::vector<double>& k) {
  const int r = int(k.size() / 2);
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int j = -r; j <= r; ++j) {
      const int x = i + j;
      if (x >= 0 && x < n) s += v[std::size_t(x)] * k[std::size_t(j + r)];
    }
    tmp[std::size_t(i)] = s;
  }
  std::copy(tmp.begin(), tmp.begin() + n, v.begin());
}

// Blurs every line: `count` lines of `n` pixels, pixel i of line l at
// base + l * line_step + i * pixel_step. A box line is widened by the
// three boxes' reach on either side, so that what one box spreads past the
// buffer's edge is still there for the next to spread back.
void blur_lines(std::uint8_t* base, int count, int n, std::ptrdiff_t line_step, std::ptrdiff_t pixel_step,
                int d, const std::vector<double>& kernel) {
  const int pad = kernel.empty() ? 3 * (d / 2 + 1) : 0;
  const int len = n + 2 * pad;
  std::vector<double> v(static_cast<std::size_t>(len)), tmp(static_cast<std::size_t>(len));
  for (int l = 0; l < count; ++l) {
    std::uint8_t* line = base + l * line_step;
    for (int c = 0; c < 4; ++c) {
      bool any = false;
      std::fill(v.begin(), v.end(), 0.0);
      for (int i = 0; i < n; ++i) {
        v[std::size_t(i + pad)] = line[i * pixel_step + c];
        any = any || v[std::size_t(i + pad)] != 0;
      }
      if (!any) continue;
      if (kernel.empty()) {
        three_boxes(v, tmp, len, d);
      } else {
        kernel_pass(v, tmp, len, kernel);
      }
      for (int i = 0; i < n; ++i) {
        line[i * pixel_step + c] = std::uint8_t(std::clamp(std::lround(v[std::size_t(i + pad)]), 0L, 255L));
      }
    }
  }
}

}  // namespace

bool gaussian_blur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma) {
  if (pixels == nullptr || width <= 0 || height <= 0 || !(sigma > 0)) return true;
  if (std::size_t(width) > stride / 4) return false;
  sigma = std::min(sigma, kMaxBlurSigma);
  int d = 0;
  std::vector<double> kernel;
  if (sigma >= 2) {
    d = int(std::floor(sigma * 3 * std::sqrt(2 * sheetloom_geom::kPi) / 4 + 0.5));
  } else {
    const int r = int(std::ceil(3 * sigma));
    kernel.resize(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
      sum += kernel[std::size_t(i + r)] = std::exp(-double(i) * i / (2 * sigma * sigma));
    }
    for (double& k : kernel) k /= sum;
  }
  blur_lines(pixels, height, width, std::ptrdiff_t(stride), 4, d, kernel);
  blur_lines(pixels, width, height, 4, std::ptrdiff_t(stride), d, kernel);
  return true;
}

}  // namespace sheetloom_raster

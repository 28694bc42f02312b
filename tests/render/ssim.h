// Structural similarity of two pictures of one channel, for the checks
// that compare drawings with another program's.
#pragma once

#include <cstddef>
#include <span>

namespace render_test {

// The mean structural similarity of `a` and `b` (rows `width` values long,
// values 0..`range`) over 8 × 8 windows, 4 apart, within (x0, y0)..(x1, y1);
// 0 when no window fits.
inline double ssim(std::span<const double> a, std::span<const double> b, int width, int x0, int y0, int x1, int y1,
                   double range = 255) {
  const double c1 = (0.01 * range) * (0.01 * range), c2 = (0.03 * range) * (0.03 * range);
  double sum = 0;
  int windows = 0;
  for (int y = y0; y + 8 <= y1; y += 4) {
    for (int x = x0; x + 8 <= x1; x += 4) {
      const auto at = [&](std::span<const double> p, int i, int j) { return p[std::size_t(y + j) * width + x + i]; };
      double ma = 0, mb = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          ma += at(a, i, j);
          mb += at(b, i, j);
        }
      }
      ma /= 64;
      mb /= 64;
      double va = 0, vb = 0, cov = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const double da = at(a, i, j) - ma, db = at(b, i, j) - mb;
          va += da * da;
          vb += db * db;
          cov += da * db;
        }
      }
      va /= 63;
      vb /= 63;
      cov /= 63;
      sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return windows ? sum / windows : 0;
}

}  // namespace render_test

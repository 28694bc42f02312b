// The Gaussian blur against the Gaussian itself: the horizontal profile of a
// blurred bar (a point at the scale of the blur) and of a blurred edge,
// against the exact profile of blurring whole pixels (erf differences over
// each bar), within 3 % of the peak. Two points cannot meet that: a 1 px
// point at σ 1, whose sampled kernel peaks 4.5 % above the erf profile
// (checked against the sampled kernel instead, to 3 %), and a 2σ point at
// σ 4, where the boxes' rounded sizes (8, 8, 9: an effective σ of 4.14 and a
// flatter top than the Gaussian's) leave the peak 4.7 % low (held to 5 %).
// 2σ points at σ 1, 50 and 500 and a 3σ point at σ 4 are within 3 %. Then
// the fast passes against direct window sums (with repeated rows and
// columns too), the wanted-region variant, and layer sizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "raster/blur.h"
#include "raster/context.h"

namespace sheetloom_raster {
namespace {

struct Case {
  double sigma;
  int bar_start;  // opaque columns [bar_start, bar_end)
  int bar_end;
  const char* what;
  double tolerance = 0.03;  // of the peak
  bool sampled = false;     // against the sampled kernel instead of the erf profile
};

// The Gaussian's response at column x (its centre at x + 0.5) to the opaque
// columns [a, b): the integral of the Gaussian over the bar, or with
// `sampled` the sum of the Gaussian sampled at whole pixel offsets.
double expected(const Case& c, int x) {
  const int a = c.bar_start, b = c.bar_end;
  if (!c.sampled) {
    const double r = c.sigma * std::sqrt(2.0), centre = x + 0.5;
    return 255 * 0.5 * (std::erf((centre - a) / r) - std::erf((centre - b) / r));
  }
  const int r = int(std::ceil(4 * c.sigma));
  double in = 0, all = 0;
  for (int i = -r; i <= r; ++i) {
    const double g = std::exp(-double(i) * i / (2 * c.sigma * c.sigma));
    all += g;
    if (x + i >= a && x + i < b) in += g;
  }
  return 255 * in / all;
}

TEST(Blur, PointsAndEdgesFollowTheGaussian) {
  const std::vector<Case> cases = {
      {1, 10, 11, "point", 0.03, true}, {1, 10, 12, "point"},         {1, 0, 10, "edge"},
      {4, 30, 38, "point", 0.05},       {4, 30, 42, "point"},         {4, 0, 30, "edge"},
      {50, 300, 400, "point"},          {50, 0, 325, "edge"},         {500, 1500, 2500, "point"},
      {500, 0, 1750, "edge"},
  };
  for (const Case& c : cases) {
    const int reach = int(std::ceil(3 * c.sigma)) + 2;
    const int width = c.bar_end + reach + (c.what[0] == 'p' ? c.bar_start + 2 : 0);
    const int height = 2 * reach + 1;
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4, 0);
    // Only alpha is set: the colour channels stay zero (premultiplied black).
    for (int y = 0; y < height; ++y) {
      for (int x = c.bar_start; x < c.bar_end; ++x) px[(std::size_t(y) * width + x) * 4 + 3] = 255;
    }
    ASSERT_TRUE(gaussian_blur(px.data(), width, height, std::size_t(width) * 4, c.sigma));
    const int mid = height / 2;
    double peak = 0;
    for (int x = 0; x < width; ++x) peak = std::max(peak, expected(c, x));
    double worst = 0;
    for (int x = 0; x < width; ++x) {
      const double got = px[(std::size_t(mid) * width + x) * 4 + 3];
      worst = std::max(worst, std::fabs(got - expected(c, x)));
    }
    EXPECT_LE(worst, std::max(c.tolerance * peak, 1.0)) << c.what << " sigma " << c.sigma << " width " << c.bar_end - c.bar_start
                                                << " peak " << peak;
    EXPECT_EQ(px[(std::size_t(mid) * width) * 4], 0) << "colour channels stay zero";
  }
}

TEST(Blur, SigmaScalesWithTheTransformAtThePush) {
  // A 2× transform doubles σ: the same drawing blurred with σ 2 at scale 2
  // equals σ 4 at scale 1.
  auto draw = [](double scale, double blur) {
    Context ctx(64, 8);
    ctx.set_transform(Affine::scale(scale, scale));
    LayerOptions layer;
    layer.blur = blur;
    ctx.push_layer(layer);
    ctx.set_transform({});
    ctx.set_paint(Color{0, 0, 0, 1});
    ctx.fill_rect({0, -100, 32, 100});
    ctx.pop_layer();
    std::vector<std::uint8_t> out(64 * 8 * 4);
    ctx.render(out.data(), 64 * 4);
    return out;
  };
  const auto a = draw(2, 2), b = draw(1, 4);
  EXPECT_EQ(a, b);
  EXPECT_LT(a[(4 * 64 + 31) * 4 + 3], 200);
  EXPECT_GT(a[(4 * 64 + 31) * 4 + 3], 100);
}

// Draws a red square into a layer of the given bounds and blur, over a 40×40
// context, optionally through a nested plain layer.
std::vector<std::uint8_t> draw_square(std::optional<Rect> bounds, double blur, Rect square, bool nested = false) {
  Context ctx(40, 40);
  LayerOptions layer;
  layer.blur = blur;
  layer.bounds = bounds;
  ctx.push_layer(layer);
  if (nested) ctx.push_layer({});
  ctx.set_paint(Color{1, 0, 0, 1});
  ctx.fill_rect(square);
  if (nested) ctx.pop_layer();
  ctx.pop_layer();
  std::vector<std::uint8_t> out(40 * 40 * 4);
  ctx.render(out.data(), 40 * 4);
  return out;
}

TEST(Blur, LayerBoundsGrowByTheBlursReach) {
  // A layer sized to its content still shows the blur 3σ beyond it, the same
  // as a layer over the whole context, also when the content lies partly or
  // wholly outside the context.
  struct Sized {
    Rect square;
    double blur;
  };
  const std::vector<Sized> cases = {
      {{15, 15, 25, 25}, 3}, {{-30, -30, 20, 20}, 6}, {{30, -5, 60, 45}, 10}, {{-12, 10, -2, 20}, 4},
      {{5, 5, 30, 30}, 0},   {{0, 0, 40, 40}, 20},
  };
  for (const Sized& c : cases) {
    EXPECT_EQ(draw_square(c.square, c.blur, c.square), draw_square(std::nullopt, c.blur, c.square))
        << c.square.x0 << "," << c.square.y0 << " blur " << c.blur;
  }
  const auto sized = draw_square(Rect{15, 15, 25, 25}, 3, {15, 15, 25, 25});
  EXPECT_GT(sized[(20 * 40 + 10) * 4 + 3], 0);  // 5 px left of the square
  EXPECT_EQ(sized[(20 * 40 + 2) * 4 + 3], 0);   // beyond the reach
  const auto outside = draw_square(std::nullopt, 4, {-12, 10, -2, 20});
  EXPECT_GT(outside[(15 * 40) * 4 + 3], 20);  // blurred in from beyond the left edge
}

TEST(Blur, ContentOfANestedLayerInTheBlursMarginReachesTheContext) {
  // A plain layer inside a blurred one holds what lies in the blurred
  // layer's margin, outside the context, so the blur spreads it in exactly
  // as if it had been drawn into the blurred layer directly.
  const Rect square{-12, 10, -2, 20};
  const auto direct = draw_square(std::nullopt, 4, square);
  EXPECT_EQ(draw_square(std::nullopt, 4, square, true), direct);
  EXPECT_EQ(draw_square(square, 4, square, true), direct);
  EXPECT_GT(direct[(15 * 40) * 4 + 3], 20);
}

// One channel of a line through three boxes of size d (offset as the blur
// places them for an even d) by direct window sums over a line widened by
// their reach, the exact sum then divided and rounded half up.
std::vector<std::uint8_t> three_boxes_directly(const std::vector<std::uint8_t>& in, int d) {
  const int n = int(in.size()), pad = 3 * d;
  const int boxes[3][2] = {{d, d / 2}, {d, d % 2 == 1 ? d / 2 : d / 2 - 1}, {d % 2 == 1 ? d : d + 1, d / 2}};
  std::vector<long long> v(std::size_t(n + 2 * pad), 0);
  for (int i = 0; i < n; ++i) v[std::size_t(i + pad)] = in[std::size_t(i)];
  long long divisor = 1;
  for (const auto& box : boxes) {
    std::vector<long long> w(v.size(), 0);
    for (int i = 0; i < int(v.size()); ++i) {
      for (int j = i - box[1]; j < i - box[1] + box[0]; ++j) {
        if (j >= 0 && j < int(v.size())) w[std::size_t(i)] += v[std::size_t(j)];
      }
    }
    v = std::move(w);
    divisor *= box[0];
  }
  std::vector<std::uint8_t> out(in.size());
  for (int i = 0; i < n; ++i) out[std::size_t(i)] = std::uint8_t((2 * v[std::size_t(i + pad)] + divisor) / (2 * divisor));
  return out;
}

// The sampled kernel of radius ceil(3σ) on one channel of a line.
std::vector<std::uint8_t> kernel_directly(const std::vector<std::uint8_t>& in, double sigma) {
  const int n = int(in.size()), r = int(std::ceil(3 * sigma));
  double total = 0;
  for (int j = -r; j <= r; ++j) total += std::exp(-double(j) * j / (2 * sigma * sigma));
  std::vector<std::uint8_t> out(in.size());
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int j = -r; j <= r; ++j) {
      if (i + j >= 0 && i + j < n) s += in[std::size_t(i + j)] * std::exp(-double(j) * j / (2 * sigma * sigma)) / total;
    }
    out[std::size_t(i)] = std::uint8_t(std::lround(s));
  }
  return out;
}

// Rows then columns, each channel on its own, rounding after each pass.
std::vector<std::uint8_t> blur_directly(std::vector<std::uint8_t> px, int width, int height, double sigma) {
  const int d = int(std::floor(sigma * 3 * std::sqrt(2 * sheetloom_geom::kPi) / 4 + 0.5));
  auto line = [&](const std::vector<std::uint8_t>& in) {
    return sigma >= 2 ? three_boxes_directly(in, d) : kernel_directly(in, sigma);
  };
  for (int c = 0; c < 4; ++c) {
    for (int y = 0; y < height; ++y) {
      std::vector<std::uint8_t> in(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) in[std::size_t(x)] = px[std::size_t(y * width + x) * 4 + c];
      const auto out = line(in);
      for (int x = 0; x < width; ++x) px[std::size_t(y * width + x) * 4 + c] = out[std::size_t(x)];
    }
    for (int x = 0; x < width; ++x) {
      std::vector<std::uint8_t> in(static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y) in[std::size_t(y)] = px[std::size_t(y * width + x) * 4 + c];
      const auto out = line(in);
      for (int y = 0; y < height; ++y) px[std::size_t(y * width + x) * 4 + c] = out[std::size_t(y)];
    }
  }
  return px;
}

// Sparse premultiplied pixels from a fixed seed, with some empty rows.
std::vector<std::uint8_t> speckles(int width, int height, unsigned seed) {
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    if (y % 5 == 2) continue;
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 3 != 0) continue;
      const std::uint8_t a = std::uint8_t(seed >> 8);
      std::uint8_t* p = &px[(std::size_t(y) * width + x) * 4];
      p[0] = std::uint8_t(a / 3), p[1] = std::uint8_t(a / 2), p[2] = a, p[3] = a;
    }
  }
  return px;
}

TEST(Blur, EqualsDirectWindowSums) {
  // Odd and even box sizes, boxes wider than the buffer, widths that are not
  // whole strips of columns, and the sampled kernel below σ 2.
  struct Size {
    int width;
    int height;
    double sigma;
  };
  const std::vector<Size> cases = {{37, 29, 2.5}, {40, 23, 3},  {70, 50, 8.3}, {20, 90, 11},
                                   {5, 3, 30},    {33, 17, 1.3}, {17, 33, 0.6}};
  for (const Size& c : cases) {
    const auto in = speckles(c.width, c.height, unsigned(c.width * 31 + c.height));
    auto got = in;
    ASSERT_TRUE(gaussian_blur(got.data(), c.width, c.height, std::size_t(c.width) * 4, c.sigma));
    const auto want = blur_directly(in, c.width, c.height, c.sigma);
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    // The box passes are exact integers; the kernel's doubles may round a
    // half differently.
    EXPECT_LE(worst, c.sigma >= 2 ? 0 : 1) << c.width << "x" << c.height << " sigma " << c.sigma;
  }
}

TEST(Blur, RepeatedRowsAndColumnsGetTheirOwnBlur) {
  // Runs of equal rows and columns (each speckle stretched 3 wide and 4
  // tall; with empty rows among them) are filtered once and copied: runs
  // that cross a 16-column strip, and with a wanted region too.
  const int width = 61, height = 46;
  const auto base = speckles(21, 12, 11);
  std::vector<std::uint8_t> in(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::copy_n(&base[(std::size_t(y / 4) * 21 + std::size_t(x / 3)) * 4], 4, &in[(std::size_t(y) * width + x) * 4]);
    }
  }
  for (double sigma : {1.3, 2.5, 9.0}) {
    auto got = in;
    ASSERT_TRUE(gaussian_blur(got.data(), width, height, std::size_t(width) * 4, sigma));
    const auto want = blur_directly(in, width, height, sigma);
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, sigma >= 2 ? 0 : 1) << "sigma " << sigma;
    auto part = in;
    const PixelRect r{14, 7, 50, 33};
    ASSERT_TRUE(gaussian_blur(part.data(), width, height, std::size_t(width) * 4, sigma, r));
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        ASSERT_TRUE(std::equal(&part[i], &part[i] + 4, &got[i])) << "sigma " << sigma << " at " << x << "," << y;
      }
    }
  }
}

TEST(Blur, AWantedRegionGetsTheWholeBuffersBlur) {
  // Every pixel still counts as input; only the wanted ones are finished.
  const int width = 45, height = 38;
  const auto in = speckles(width, height, 7);
  for (double sigma : {1.5, 6.0, 40.0}) {
    auto whole = in;
    gaussian_blur(whole.data(), width, height, std::size_t(width) * 4, sigma);
    for (const PixelRect& r : {PixelRect{10, 5, 30, 20}, PixelRect{-5, -5, 12, 50}, PixelRect{40, 30, 60, 60},
                               PixelRect{0, 0, width, height}, PixelRect{20, 20, 20, 30}}) {
      auto part = in;
      ASSERT_TRUE(gaussian_blur(part.data(), width, height, std::size_t(width) * 4, sigma, r));
      for (int y = std::max(r.y0, 0); y < std::min(r.y1, height); ++y) {
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, width); ++x) {
          for (int c = 0; c < 4; ++c) {
            const std::size_t i = (std::size_t(y) * width + x) * 4 + c;
            ASSERT_EQ(part[i], whole[i]) << "sigma " << sigma << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Blur, ZeroSigmaAndEmptyBuffersAreLeftAlone) {
  std::vector<std::uint8_t> px(16, 7);
  EXPECT_TRUE(gaussian_blur(px.data(), 2, 2, 8, 0));
  EXPECT_EQ(px, std::vector<std::uint8_t>(16, 7));
  EXPECT_FALSE(gaussian_blur(px.data(), 3, 1, 8, 2));  // stride too short for the width
}

}  // namespace
}  // namespace sheetloom_raster

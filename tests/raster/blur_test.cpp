// The Gaussian blur against the Gaussian itself: the horizontal profile of a
// blurred bar (a point at the scale of the blur: one pixel below σ 2, 2σ
// wide above) and of a blurred edge, within 3 % of the peak. At σ 4 the
// boxes' rounded size (8, 8, 9: an effective σ of 4.14) flattens a point's
// peak by about 4 %, so that one case is held to 5 %.
#include <gtest/gtest.h>

#include <cmath>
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
};

// The sampled Gaussian's response at column x to the opaque columns.
double expected(double sigma, int x, int a, int b) {
  const int r = int(std::ceil(4 * sigma));
  double in = 0, all = 0;
  for (int i = -r; i <= r; ++i) {
    const double g = std::exp(-double(i) * i / (2 * sigma * sigma));
    all += g;
    if (x + i >= a && x + i < b) in += g;
  }
  return 255 * in / all;
}

TEST(Blur, PointsAndEdgesFollowTheGaussian) {
  const std::vector<Case> cases = {
      {1, 10, 11, "point"},       {1, 0, 10, "edge"},       {4, 30, 38, "point", 0.05},   {4, 0, 30, "edge"},
      {50, 300, 400, "point"},    {50, 0, 325, "edge"},     {500, 1500, 2500, "point"}, {500, 0, 1750, "edge"},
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
    for (int x = 0; x < width; ++x) peak = std::max(peak, expected(c.sigma, x, c.bar_start, c.bar_end));
    double worst = 0;
    for (int x = 0; x < width; ++x) {
      const double got = px[(std::size_t(mid) * width + x) * 4 + 3];
      worst = std::max(worst, std::fabs(got - expected(c.sigma, x, c.bar_start, c.bar_end)));
    }
    EXPECT_LE(worst, std::max(c.tolerance * peak, 1.0)) << c.what << " sigma " << c.sigma << " peak " << peak;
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

TEST(Blur, LayerBoundsGrowByTheBlursReach) {
  // A layer sized to its content still shows the blur 3σ beyond it, the same
  // as a layer over the whole context.
  auto draw = [](std::optional<Rect> bounds) {
    Context ctx(40, 40);
    LayerOptions layer;
    layer.blur = 3;
    layer.bounds = bounds;
    ctx.push_layer(layer);
    ctx.set_paint(Color{1, 0, 0, 1});
    ctx.fill_rect({15, 15, 25, 25});
    ctx.pop_layer();
    std::vector<std::uint8_t> out(40 * 40 * 4);
    ctx.render(out.data(), 40 * 4);
    return out;
  };
  const auto sized = draw(Rect{15, 15, 25, 25}), whole = draw(std::nullopt);
  EXPECT_EQ(sized, whole);
  EXPECT_GT(sized[(20 * 40 + 10) * 4 + 3], 0);  // 5 px left of the square
  EXPECT_EQ(sized[(20 * 40 + 2) * 4 + 3], 0);   // beyond the reach
}

TEST(Blur, ZeroSigmaAndEmptyBuffersAreLeftAlone) {
  std::vector<std::uint8_t> px(16, 7);
  EXPECT_TRUE(gaussian_blur(px.data(), 2, 2, 8, 0));
  EXPECT_EQ(px, std::vector<std::uint8_t>(16, 7));
  EXPECT_FALSE(gaussian_blur(px.data(), 3, 1, 8, 2));  // stride too short for the width
}

}  // namespace
}  // namespace sheetloom_raster

// Shape effects drawn on whole slides: the blur of shadows and glows in
// canvas pixels, where shadows fall, how see-through fills cast them, the
// reflection's fade, inner shadows, fill overlays and their blends, and
// soft edges and inner shadows that look the same at every scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "decks.h"
#include "render/png_write.h"

namespace {

namespace render = sheetloom_render;
namespace model = sheetloom_model;
using render_test::at_scale;
using render_test::deck;
using render_test::kRed;
using render_test::kWhite;
using render_test::pixel;
using render_test::rect;
using render_test::rgba;
using render_test::slide;
using Rgba = model::Rgba;

constexpr Rgba kBlack = Rgba::opaque(0, 0, 0);

model::style::Shadow shadow_of(double blur, double distance, double direction, Rgba colour = kBlack) {
  model::style::Shadow s;
  s.color = model::ColorRef::rgb(colour);
  s.blur = blur;
  s.distance = distance;
  s.direction = direction;
  return s;
}

model::Shape with_effects(model::Shape shape, model::Effects effects) {
  shape.effects = std::move(effects);
  return shape;
}

render::Image draw_one(const model::Shape& shape, double scale) {
  auto p = deck();
  slide(p).shapes.push_back(shape);
  return render::render_slide(p, 0, at_scale(scale));
}

// How much of black lies over the white slide at (x, y): 0..1.
double darkness(const render::Image& image, std::uint32_t x, std::uint32_t y) {
  return 1 - pixel(image, x, y)[0] / 255.0;
}

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(ShapeEffects, BlurAndGlowWidthInCanvasPixels) {
  // A black edge blurred with σ has, at a pixel centre c, the darkness
  // Φ((c − E) / σ) where E is where the unblurred coverage begins. The
  // shape's left edge lies at x = 200 points; the shadow has no offset, the
  // glow reaches half its stroke (0.95 r) beyond the edge.
  struct Case {
    const char* what;
    double scale;
    double shadow_blur;  // 0: none
    double glow_radius;  // 0: none
    double sigma;        // expected, canvas pixels
    double edge;         // E, canvas pixels
  };
  const Case cases[] = {
      {"6 pt shadow at scale 2", 2, 6, 0, 4, 400},
      {"6 pt shadow at scale 1", 1, 6, 0, 2, 200},
      {"10 pt glow at scale 2", 2, 0, 10, 3.4, 400 - 9.5},
      {"20 pt glow at scale 1", 1, 0, 20, 3.4, 200 - 9.5},
  };
  for (const auto& c : cases) {
    model::Effects fx;
    if (c.shadow_blur > 0) fx.outer_shadow = shadow_of(c.shadow_blur, 0, 0);
    if (c.glow_radius > 0) fx.glow = model::style::Glow{model::ColorRef::rgb(kBlack), c.glow_radius};
    const auto image = draw_one(with_effects(rect(1, 200, 100, 300, 300, kRed), fx), c.scale);
    const auto y = std::uint32_t(250 * c.scale);
    double worst = 0;
    for (int x = int(c.edge - 3 * c.sigma); x < int(200 * c.scale); ++x) {
      const double expected = normal_cdf((x + 0.5 - c.edge) / c.sigma);
      worst = std::max(worst, std::fabs(darkness(image, std::uint32_t(x), y) - expected));
    }
    // The blur is three box passes: close to, not exactly, a Gaussian.
    EXPECT_LT(worst, 0.03) << c.what;
  }
}

// A picture shape 100 points square at (100, 100) whose picture is opaque
// blue on its left half and see-through on its right half.
render::Image draw_half_picture(const model::Effects& effects) {
  constexpr std::uint32_t kSide = 20;
  std::vector<std::uint8_t> rgba(kSide * kSide * 4, 0);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide / 2; ++x) {
      rgba[(y * kSide + x) * 4 + 2] = 255;
      rgba[(y * kSide + x) * 4 + 3] = 255;
    }
  sheetloom_png_out png{};
  if (!sheetloom_png_write_rgba(rgba.data(), kSide, kSide, kSide * 4, &png)) return {};
  auto p = deck();
  model::MediaItem item;
  item.name = "half";
  item.bytes = model::SharedBytes(std::vector<std::uint8_t>(png.bytes, png.bytes + png.size));
  std::free(png.bytes);
  item.id = model::MediaId{900};
  p.media_items.push_back(std::move(item));
  model::Shape shape;
  shape.id = 1;
  shape.transform = model::Xfrm{{100, 100}, {100, 100}};
  model::style::PictureFill fill;
  fill.media = model::MediaId{900};
  shape.kind = model::ShapeKind::Picture{fill};
  shape.effects = effects;
  slide(p).shapes.push_back(std::move(shape));
  return render::render_slide(p, 0, at_scale(1));
}

TEST(ShapeEffects, PicturesShapeTheirShadowAndReflection) {
  // The shadow lies 150 points to the right (x 250..350), the reflection
  // right below (y 200..300): both only where the picture is opaque.
  model::Effects fx;
  fx.outer_shadow = shadow_of(0, 150, 0);
  model::style::Reflection r;
  r.start_opacity = 1;
  fx.reflection = r;
  const auto image = draw_half_picture(fx);
  ASSERT_EQ(image.width, 960u);
  EXPECT_EQ(pixel(image, 120, 150), rgba(Rgba::opaque(0, 0, 255)));  // the picture itself
  EXPECT_EQ(pixel(image, 180, 150), rgba(kWhite));
  EXPECT_EQ(pixel(image, 270, 150), rgba(kBlack));  // the shadow of the opaque half
  EXPECT_EQ(pixel(image, 330, 150), rgba(kWhite));  // none of the see-through half
  EXPECT_LT(pixel(image, 120, 205)[0], 200);        // the reflection of the opaque half
  EXPECT_EQ(pixel(image, 120, 205)[0], pixel(image, 120, 205)[1]);  // blue only
  EXPECT_EQ(pixel(image, 180, 205), rgba(kWhite));
}

TEST(ShapeEffects, SoftEdgeOnAPictureKeepsItsShadowHard) {
  // A soft edge of 15 points: the picture's corner is gone, its middle
  // stays; the shadow below it is drawn outside the soft edge and keeps its
  // corner.
  model::Effects fx;
  fx.soft_edge = 15;
  fx.outer_shadow = shadow_of(0, 150, 90);
  const auto image = draw_half_picture(fx);
  ASSERT_EQ(image.width, 960u);
  EXPECT_EQ(pixel(image, 140, 150), rgba(Rgba::opaque(0, 0, 255)));
  EXPECT_EQ(pixel(image, 100, 100), rgba(kWhite));
  EXPECT_EQ(pixel(image, 100, 250), rgba(kBlack));
}

TEST(ShapeEffects, BlurIsClampedAt500Pixels) {
  // A small shape with its shadow far off to the right: the shadow's
  // blur alone shapes those pixels.
  const auto draw = [](double blur) {
    model::Effects fx;
    fx.outer_shadow = shadow_of(blur, 300, 0);
    return draw_one(with_effects(rect(1, 100, 150, 200, 200, kRed), fx), 1).pixels;
  };
  const auto at_3000 = draw(3000);   // σ 1000, clamped
  const auto at_1500 = draw(1500);   // σ 500
  const auto at_1200 = draw(1200);   // σ 400
  EXPECT_EQ(at_3000, at_1500);
  EXPECT_NE(at_1500, at_1200);
}

TEST(ShapeEffects, ReflectionFadesOverItsEndPosition) {
  // A 200-point red bar; its reflection begins at its bottom edge (y = 300)
  // at 0.6 of the start alpha and fades over end position × 200 points.
  struct Case {
    double end_position;
    int last_row_coloured;  // rows below the edge that still show red
  };
  const Case cases[] = {{0, 1}, {0.01, 1}, {0.1, 19}, {1, 199}};
  for (const auto& c : cases) {
    model::Effects fx;
    model::style::Reflection r;
    r.start_opacity = 1;
    r.end_position = c.end_position;
    fx.reflection = r;
    const auto image = draw_one(with_effects(rect(1, 100, 100, 200, 200, kRed), fx), 1);
    // Just below the edge: red at about 0.6 × 0.75 over white.
    EXPECT_NEAR(pixel(image, 200, 300)[1], 255 * (1 - 0.6 * (1 - 0.5 / (2 * 100 * std::max(c.end_position, 0.01)))),
                3)
        << c.end_position;
    EXPECT_LT(pixel(image, 200, 300 + c.last_row_coloured)[1], 255) << c.end_position;
    EXPECT_EQ(pixel(image, 200, 300 + c.last_row_coloured + 2), rgba(kWhite)) << c.end_position;
  }
}

TEST(ShapeEffects, SeeThroughFillsCastSeeThroughShadows) {
  // The shadow lies 50 points to the right of a 100-point square, unblurred:
  // its darkness is the fill opacity estimate.
  struct Case {
    const char* what;
    model::Fill fill;
    double darkness;
  };
  model::style::Gradient half;
  half.stops = {{model::ColorRef::rgb(kRed), 0}, {model::ColorRef::rgb(Rgba{255, 0, 0, 0}), 1}};
  const Case cases[] = {
      {"opaque", model::Fill::solid(model::ColorRef::rgb(kRed)), 1},
      {"alpha 128", model::Fill::solid(model::ColorRef::rgb(Rgba{255, 0, 0, 128})), 128 / 255.0},
      {"gradient of alpha 255 and 0", half, 128 / 255.0},
      {"no fill", model::Fill{model::Fill::NoFill{}}, 0},
  };
  for (const auto& c : cases) {
    model::Shape shape = rect(1, 100, 100, 100, 100, kRed);
    shape.fill = c.fill;
    model::Effects fx;
    fx.outer_shadow = shadow_of(0, 50, 0);
    const auto image = draw_one(with_effects(shape, fx), 1);
    EXPECT_NEAR(darkness(image, 230, 150), c.darkness, 0.01) << c.what;
  }
}

TEST(ShapeEffects, LinesCastShadowsAtTheirWidth) {
  // An unfilled square with a 10-point line: its shadow, 50 points to the
  // right, is a band 10 points wide around the moved outline.
  model::Shape shape = rect(1, 100, 100, 100, 100, kRed);
  shape.fill = model::Fill{model::Fill::NoFill{}};
  shape.line = model::Line{};
  shape.line->width = 10;
  shape.line->fill = model::Fill::solid(model::ColorRef::rgb(Rgba::opaque(0, 0, 255)));
  model::Effects fx;
  fx.outer_shadow = shadow_of(0, 50, 0);
  const auto image = draw_one(with_effects(shape, fx), 1);
  // The shadow's square spans 150..250; its bands are 145..155 and 245..255.
  EXPECT_NEAR(darkness(image, 252, 120), 1, 0.01);
  EXPECT_NEAR(darkness(image, 146, 170), 1, 0.01);
  EXPECT_NEAR(darkness(image, 256, 120), 0, 0.01);  // beyond the band
  EXPECT_NEAR(darkness(image, 225, 150), 0, 0.01);  // inside the moved square
}

TEST(ShapeEffects, ALineShadowHasTheCornersOfItsLine) {
  // A "plus" is drawn with mitred corners by default; its line's shadow,
  // 150 points to the right, must have the same corners, not round ones.
  model::Shape shape = rect(1, 100, 100, 100, 100, kRed);
  shape.geometry = model::Geom::Preset{"plus", {}};
  shape.fill = model::Fill{model::Fill::NoFill{}};
  shape.line = model::Line{};
  shape.line->width = 12;
  shape.line->fill = model::Fill::solid(model::ColorRef::rgb(Rgba::opaque(0, 0, 255)));
  model::Effects fx;
  fx.outer_shadow = shadow_of(0, 150, 0);
  const auto image = draw_one(with_effects(shape, fx), 1);
  int inked = 0, mismatched = 0;
  for (std::uint32_t y = 85; y < 215; ++y) {
    for (std::uint32_t x = 85; x < 215; ++x) {
      const double line = 1 - pixel(image, x, y)[1] / 255.0;  // blue over white: green falls
      const double shadow = darkness(image, x + 150, y);
      if (line > 0.5) ++inked;
      if (std::fabs(line - shadow) > 0.5) ++mismatched;
    }
  }
  EXPECT_GT(inked, 2000);
  EXPECT_EQ(mismatched, 0);
}

TEST(ShapeEffects, ShadowsTurnWithTheirShapeOnlyWhenAskedTo) {
  // A square turned by 90°: a 90° shadow that turns with it falls to the
  // left of it (down in the shape's own axes), one that does not falls
  // straight down on the canvas.
  struct Case {
    bool rotates;
    bool left;
    bool below;
  };
  const Case cases[] = {{true, true, false}, {false, false, true}};
  for (const auto& c : cases) {
    model::Shape shape = rect(1, 300, 200, 100, 100, kRed);
    shape.transform->rot = 90;
    model::Effects fx;
    fx.outer_shadow = shadow_of(0, 40, 90);
    fx.outer_shadow->rotate_with_shape = c.rotates;
    const auto image = draw_one(with_effects(shape, fx), 1);
    EXPECT_EQ(darkness(image, 280, 250) > 0.99, c.left) << c.rotates;
    EXPECT_EQ(darkness(image, 350, 320) > 0.99, c.below) << c.rotates;
    EXPECT_EQ(pixel(image, 350, 250), rgba(kRed)) << c.rotates;
  }
}

TEST(ShapeEffects, InnerShadowLiesAlongTheEdgeItPointsTo) {
  // A 200-point red square at (100, 100) with a black inner shadow.
  struct Case {
    double distance;
    double blur;
    double direction;
    bool right_band;  // dark 5 points inside the right edge
    bool left_band;
  };
  const Case cases[] = {{0, 0, 0, false, false}, {20, 0, 0, true, false}, {20, 0, 180, false, true},
                        {20, 6, 0, true, false}};
  for (const auto& c : cases) {
    model::Effects fx;
    fx.inner_shadow = shadow_of(c.blur, c.distance, c.direction);
    const auto image = draw_one(with_effects(rect(1, 100, 100, 200, 200, kRed), fx), 1);
    EXPECT_EQ(pixel(image, 200, 200), rgba(kRed)) << c.distance << " " << c.direction;
    EXPECT_EQ(pixel(image, 294, 200)[0] < 128, c.right_band) << c.distance << " " << c.direction;
    EXPECT_EQ(pixel(image, 105, 200)[0] < 128, c.left_band) << c.distance << " " << c.direction;
    if (c.distance == 0 && c.blur == 0) {
      // Nothing at all inside the shape.
      for (std::uint32_t y = 101; y < 299; y += 3)
        for (std::uint32_t x = 101; x < 299; x += 3) ASSERT_EQ(pixel(image, x, y), rgba(kRed)) << x << "," << y;
    }
  }
}

TEST(ShapeEffects, FillOverlayBlendsOverTheFill) {
  // Overlay (100, 150, 100) on the fill (200, 50, 100).
  struct Case {
    const char* blend;
    Rgba expected;
  };
  const Case cases[] = {
      {"over", Rgba::opaque(100, 150, 100)},    {"mult", Rgba::opaque(78, 29, 39)},
      {"screen", Rgba::opaque(222, 171, 161)},  {"darken", Rgba::opaque(100, 50, 100)},
      {"lighten", Rgba::opaque(200, 150, 100)}, {"unknown", Rgba::opaque(100, 150, 100)},
  };
  for (const auto& c : cases) {
    model::Effects fx;
    fx.fill_overlay = model::style::FillOverlay{model::Fill::solid(model::ColorRef::rgb(Rgba::opaque(100, 150, 100))),
                                                c.blend};
    const auto image = draw_one(with_effects(rect(1, 100, 100, 100, 100, Rgba::opaque(200, 50, 100)), fx), 1);
    const auto got = pixel(image, 150, 150);
    EXPECT_NEAR(got[0], c.expected.r, 2) << c.blend;
    EXPECT_NEAR(got[1], c.expected.g, 2) << c.blend;
    EXPECT_NEAR(got[2], c.expected.b, 2) << c.blend;
    EXPECT_EQ(pixel(image, 250, 150), rgba(kWhite)) << c.blend;  // nothing outside the shape
  }
}

TEST(ShapeEffects, FillOverlayWithoutFillDrawsNothing) {
  model::Shape shape = rect(1, 100, 100, 100, 100, kRed);
  shape.fill = model::Fill{model::Fill::NoFill{}};
  model::Effects fx;
  fx.fill_overlay = model::style::FillOverlay{model::Fill::solid(model::ColorRef::rgb(kBlack)), "over"};
  const auto image = draw_one(with_effects(shape, fx), 1);
  const auto plain = draw_one(rect(2, 0, 0, 1, 1, kWhite), 1);
  EXPECT_EQ(image.pixels, plain.pixels);
}

TEST(ShapeEffects, SoftEdgeFadesTheShapeButNotItsShadow) {
  // A red square with a 20-point soft edge and a hard black shadow below:
  // the square's corner turns see-through, its middle stays red, and the
  // shadow's corner stays sharp.
  model::Effects fx;
  fx.soft_edge = 20;
  fx.outer_shadow = shadow_of(0, 150, 90);
  const auto image = draw_one(with_effects(rect(1, 100, 100, 100, 100, kRed), fx), 1);
  EXPECT_EQ(pixel(image, 150, 150), rgba(kRed));
  EXPECT_EQ(pixel(image, 101, 101), rgba(kWhite));
  EXPECT_GT(pixel(image, 150, 101)[1], 200);  // mostly faded at the edge
  EXPECT_EQ(pixel(image, 100, 250), rgba(kBlack));  // the shadow's corner
}

// The mean structural similarity of the luminance of two equally sized
// RGBA pictures over 8 × 8 windows, 4 pixels apart, within (x0, y0)..(x1, y1).
double ssim(const std::vector<double>& a, const std::vector<double>& b, int width, int x0, int y0, int x1, int y1) {
  constexpr double k1 = 0.01 * 255 * 0.01 * 255, k2 = 0.03 * 255 * 0.03 * 255;
  double sum = 0;
  int windows = 0;
  for (int y = y0; y + 8 <= y1; y += 4) {
    for (int x = x0; x + 8 <= x1; x += 4) {
      double ma = 0, mb = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          ma += a[std::size_t(y + j) * width + x + i];
          mb += b[std::size_t(y + j) * width + x + i];
        }
      ma /= 64;
      mb /= 64;
      double va = 0, vb = 0, cov = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          const double da = a[std::size_t(y + j) * width + x + i] - ma;
          const double db = b[std::size_t(y + j) * width + x + i] - mb;
          va += da * da;
          vb += db * db;
          cov += da * db;
        }
      va /= 63;
      vb /= 63;
      cov /= 63;
      sum += (2 * ma * mb + k1) * (2 * cov + k2) / ((ma * ma + mb * mb + k1) * (va + vb + k2));
      ++windows;
    }
  }
  return windows ? sum / windows : 0;
}

std::vector<double> luminance(const render::Image& image) {
  std::vector<double> out(std::size_t(image.width) * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const auto p = pixel(image, x, y);
      out[std::size_t(y) * image.width + x] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
  return out;
}

// Every 2 × 2 block averaged.
std::vector<double> halved(const std::vector<double>& big, int width, int height) {
  std::vector<double> out(std::size_t(width / 2) * (height / 2));
  for (int y = 0; y + 1 < height; y += 2)
    for (int x = 0; x + 1 < width; x += 2) {
      const std::size_t at = std::size_t(y) * width + x;
      out[std::size_t(y / 2) * (width / 2) + x / 2] = (big[at] + big[at + 1] + big[at + width] + big[at + width + 1]) / 4;
    }
  return out;
}

TEST(ShapeEffects, SoftEdgeAndInnerShadowLookTheSameAtEveryScale) {
  // A shape turned by 30° keeps the two singular values of its transform
  // equal; a stretched group would not, and is not needed here.
  struct Case {
    const char* what;
    model::Effects fx;
  };
  model::Effects soft;
  soft.soft_edge = 25;
  model::Effects inner;
  inner.inner_shadow = shadow_of(40, 25, 45);
  const Case cases[] = {{"soft edge", soft}, {"inner shadow", inner}};
  for (const auto& c : cases) {
    model::Shape shape = with_effects(rect(1, 300, 150, 300, 200, Rgba::opaque(40, 90, 200)), c.fx);
    shape.transform->rot = 30;
    shape.geometry = model::Geom::Preset{"ellipse", {}};
    const auto small = draw_one(shape, 1);
    const auto big = draw_one(shape, 2);
    ASSERT_EQ(big.width, 2 * small.width);
    const auto reduced = halved(luminance(big), int(big.width), int(big.height));
    // Only the shape's surroundings: the white slide around would lift the
    // score. Both score above 0.999; with the blur twice as wide at 1920 px
    // the soft edge scores 0.958 and the inner shadow 0.986.
    EXPECT_GE(ssim(luminance(small), reduced, int(small.width), 260, 80, 640, 420), 0.995) << c.what;
  }
}

}  // namespace

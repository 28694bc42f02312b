// Preset hatchings: the tile table and its premultiplied pixels, the tile
// laid on the canvas's axes at 0.75 pt per tile pixel, and the pattern and
// background fills reached through the slide's shapes.
#include <gtest/gtest.h>

#include "decks.h"
#include "fill_canvas.h"
#include "render/paint.h"
#include "render/pattern.h"

namespace {

namespace model = sheetloom_model;
namespace render = sheetloom_render;
namespace pattern = sheetloom_render::pattern;
using model::Rgba;
using sheetloom_geom::Affine;
using Px = std::array<std::uint8_t, 4>;
using Rows = std::array<std::uint8_t, 8>;

TEST(FillPattern, PresetRowsByExactName) {
  const struct {
    const char* name;
    Rows rows;
  } cases[] = {
      {"pct5", {0x80, 0, 0, 0, 0x08, 0, 0, 0}},
      {"pct90", {0xff, 0xff, 0xff, 0xf7, 0xff, 0xff, 0xff, 0x7f}},
      {"horz", {0xff, 0, 0, 0, 0, 0, 0, 0}},
      {"dashDnDiag", {0, 0, 0x88, 0x44, 0x22, 0x11, 0, 0}},
      {"lgConfetti", {0xb1, 0x30, 0x03, 0x1b, 0xd8, 0xc0, 0x0c, 0x8d}},
      {"sphere", {0x77, 0x89, 0x8f, 0x8f, 0x77, 0x98, 0xf8, 0xf8}},
      {"dkUpDiag", {0x33, 0x66, 0xcc, 0x99, 0x33, 0x66, 0xcc, 0x99}},
      // Unknown, and names differing in case only: the pct50 checkerboard.
      {"nope", {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}},
      {"HORZ", {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}},
      {"", {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern::rows(c.name), c.rows) << c.name;
}

TEST(FillPattern, TileIsPremultipliedWithTheOpacity) {
  const auto tile = pattern::tile("vert", Rgba{255, 0, 0, 255}, Rgba{0, 255, 255, 128}, 0.5);
  const auto px = [&](int x, int y) { return Px{tile[(y * 8 + x) * 4], tile[(y * 8 + x) * 4 + 1],
                                                 tile[(y * 8 + x) * 4 + 2], tile[(y * 8 + x) * 4 + 3]}; };
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(px(0, y), (Px{128, 0, 0, 128})) << y;  // the leftmost bit
    EXPECT_EQ(px(1, y), (Px{0, 64, 64, 64})) << y;   // alpha 128 halved, then premultiplied
    EXPECT_EQ(px(7, y), (Px{0, 64, 64, 64})) << y;
  }
  EXPECT_EQ(pattern::tile("horz", Rgba{10, 20, 30, 255}, {}, 7)[3], 255);  // opacity clamped to 1
}

// Draws a "horz" hatching of black on white over the whole 16 × 16
// canvas, the shape at 4/3 canvas pixels per point (one tile pixel per canvas pixel).
fill_test::Canvas hatched(const Affine& shape) {
  const auto inverse = *shape.inverse();
  sheetloom_geom::Path path = render::rect_path({0, 0, 16, 16});
  path.transform(inverse);  // the canvas's square in shape space
  return fill_test::draw(16, 16, [&](sheetloom_raster::Context& c) {
    pattern::fill(c, "horz", Rgba::opaque(0, 0, 0), Rgba::opaque(255, 255, 255), path, shape, 1);
  });
}

TEST(FillPattern, HatchingKeepsToTheCanvasAxesAndOrigin) {
  const double k = 4.0 / 3;
  const Affine cases[] = {
      Affine::scale(k, k),
      Affine::translate(3, 5) * Affine::scale(k, k),  // moved: the tile stays at the origin
      Affine::translate(8, 8) * Affine::rotate(sheetloom_geom::kPi / 4) * Affine::scale(k, k),
      Affine::translate(8, 8) * Affine::scale(-k, k),  // flipped
  };
  for (const Affine& shape : cases) {
    const auto canvas = hatched(shape);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; x += 5) {
        const std::uint8_t v = y % 8 == 0 ? 0 : 255;
        EXPECT_EQ(canvas.at(x, y), (Px{v, v, v, 255})) << shape.a << " " << shape.b << " at " << x << "," << y;
      }
  }
}

TEST(FillPattern, TileScalesWithTheShape) {
  // Two canvas pixels per tile pixel: the line covers two rows, blended at
  // its edges by the bilinear sampling, then 14 rows of background.
  const double k = 8.0 / 3;
  const auto canvas = hatched(Affine::scale(k, k));
  EXPECT_LT(canvas.at(4, 0)[0], 128);
  EXPECT_LT(canvas.at(4, 1)[0], 128);
  for (int y = 3; y < 15; ++y) EXPECT_EQ(canvas.at(4, y)[0], 255) << y;
  EXPECT_EQ(canvas.at(4, 2), canvas.at(4, 15));
}

TEST(FillPattern, SingularTransformDrawsNothing) {
  for (const Affine& m : {Affine::scale(0, 1), Affine{1, 1, 1, 1, 0, 0}, Affine::scale(std::nan(""), 1)}) {
    const auto canvas = fill_test::draw(8, 8, [&](sheetloom_raster::Context& c) {
      pattern::fill(c, "pct50", Rgba::opaque(0, 0, 0), Rgba::opaque(255, 255, 255), render::rect_path({0, 0, 8, 8}),
                    m, 1);
    });
    EXPECT_TRUE(canvas.blank()) << m.a << " " << m.b;
  }
}

TEST(FillPattern, PatternFillOfAShapeResolvesBothColours) {
  using namespace render_test;
  auto p = deck();
  p.slide_size.width = 12;
  p.slide_size.height = 6;
  model::Shape s = rect(1, 0, 0, 12, 6, kRed);
  s.fill = model::Fill::Pattern{"ltVert", model::ColorRef::rgb(kBlue), model::ColorRef::rgb(kGreen)};
  slide(p).shapes.push_back(s);
  // 4/3 px per point: tile pixels fall on canvas pixels.
  const render::Image image = render::render_slide(p, 0, at_scale(4.0 / 3));
  ASSERT_EQ(image.width, 16u);
  for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(image, x, 3), rgba(x % 4 == 0 ? kBlue : kGreen)) << x;
}

}  // namespace

// Bevels: the reader of their markup, the lit front face, the profiles of
// the band along the outline, the veils over other fills, and the bound on
// the work of an outline of very many points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "fill_canvas.h"
#include "render/bevel.h"
#include "render/paint.h"
#include "render/pathgrad.h"

namespace {

namespace render = sheetloom_render;
namespace bevel = sheetloom_render::bevel;
using render::Vec3;
using render::light::Lighting;
using sheetloom_color::Rgba;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Rect;
using Pixel = std::array<std::uint8_t, 4>;

const std::string kBevelScene = "<a:scene3d><a:camera prst=\"orthographicFront\"/><a:lightRig rig=\"threePt\"/></a:scene3d>";

TEST(ThreeDBevel, Reader) {
  const struct {
    std::string markup;
    bool some;
    std::string preset;
    double w, h;
  } cases[] = {
      {kBevelScene + "<a:sp3d/>", true, "circle", 0, 0},  // no bevelT: the front face only
      {kBevelScene + "<a:sp3d><a:bevelT w=\"127000\" h=\"63500\" prst=\"angle\"/></a:sp3d>", true, "angle", 10, 5},
      {kBevelScene + "<a:sp3d><a:bevelT/></a:sp3d>", true, "circle", 6, 6},
      {kBevelScene + "<a:sp3d><a:bevelT w=\"x\" h=\"-5\" prst=\"softRound\"/></a:sp3d>", true, "softRound", 6, 0},
      {kBevelScene + "<a:sp3d><a:bevelT w=\"1e12\" h=\"+1e12\"/></a:sp3d>", true, "circle", 2000, 2000},
      {kBevelScene + "<a:sp3d><a:bevelT w=\"0\"/></a:sp3d>", false, "", 0, 0},
      {kBevelScene + "<a:sp3d><a:bevelT w=\"-5\"/></a:sp3d>", false, "", 0, 0},
      {kBevelScene + "<a:sp3d><a:bevelT w=\"5\"", false, "", 0, 0},  // the tag never ends
      {"<a:sp3d><a:bevelT/></a:sp3d>", false, "", 0, 0},        // no scene
      {kBevelScene, false, "", 0, 0},                                // no shape element
  };
  for (const auto& c : cases) {
    const auto b = bevel::from_raw(c.markup);
    ASSERT_EQ(b.has_value(), c.some) << c.markup;
    if (!b) continue;
    EXPECT_EQ(b->preset, c.preset) << c.markup;
    EXPECT_NEAR(b->w, c.w, 1e-12) << c.markup;
    EXPECT_NEAR(b->h, c.h, 1e-12) << c.markup;
  }
  // The lighting is the whole markup's.
  const auto lit = bevel::from_raw("<a:scene3d><a:lightRig rig=\"flat\"/></a:scene3d><a:sp3d/>");
  ASSERT_TRUE(lit);
  EXPECT_TRUE(lit->lighting.flat);
}

Pixel premultiplied(Rgba c) { return {c.r, c.g, c.b, c.a}; }

// A 200 × 200 square on a canvas of the same size: the shading image has
// one pixel per canvas pixel, so the canvas shows its values exactly.
fill_test::Canvas bevelled(const bevel::Bevel& b, std::optional<Rgba> solid, double opacity = 1) {
  return fill_test::draw(200, 200, [&](sheetloom_raster::Context& context) {
    bevel::draw(context, b, solid, render::rect_path({0, 0, 200, 200}), {0, 0, 200, 200}, {}, opacity);
  });
}

bevel::Bevel band(const char* preset, double w, double h) {
  bevel::Bevel b;
  b.preset = preset;
  b.w = w;
  b.h = h;
  b.lighting = Lighting::from_raw("");
  return b;
}

TEST(ThreeDBevel, FrontFaceWithoutWidth) {
  const Rgba colour{200, 40, 40, 255};
  const bevel::Bevel front = band("circle", 0, 0);
  const Rgba lit = front.lighting.shade(colour, {0, 0, 1});
  const auto canvas = bevelled(front, colour);
  EXPECT_EQ(canvas.at(1, 1), premultiplied(lit));
  EXPECT_EQ(canvas.at(100, 100), premultiplied(lit));
  EXPECT_NE(lit, colour);
  // At half opacity the front colour is painted half transparent.
  EXPECT_EQ(bevelled(front, colour, 0.5).at(100, 100)[3], 128);
  // Other fills keep their look.
  EXPECT_TRUE(bevelled(front, std::nullopt).blank());
}

// Along the left edge, d points in: the angle profile has one slope over
// the whole band, the round one flattens toward the top.
TEST(ThreeDBevel, ProfilesAcrossTheBand) {
  const Rgba colour = Rgba::opaque(90, 160, 220);
  const int xs[] = {2, 7, 12, 17};  // d = 2.5, 7.5, 12.5, 17.5 of w = 20
  const auto angle = bevelled(band("angle", 20, 10), colour);
  for (int x : xs) EXPECT_EQ(angle.at(x, 100), angle.at(xs[0], 100)) << x;
  const Lighting lighting = band("angle", 20, 10).lighting;
  const double n = std::sqrt(1 + 0.25);
  EXPECT_EQ(angle.at(7, 100), premultiplied(lighting.shade(colour, {-0.5 / n, 0, 1 / n})));

  const auto round = bevelled(band("circle", 20, 10), colour);
  for (int i = 1; i < 4; ++i) EXPECT_NE(round.at(xs[i], 100), round.at(xs[i - 1], 100)) << xs[i];
  // At d = 7.5: u = 1 − 0.375, slope = 0.5 u / √(1 − u²).
  const double u = 0.625, slope = 0.5 * u / std::sqrt(1 - u * u), len = std::hypot(slope, 1.0);
  EXPECT_EQ(round.at(7, 100), premultiplied(lighting.shade(colour, {-slope / len, 0, 1 / len})));
  // Any other preset name is shaded as the round one; the flat top is lit
  // as the front.
  const auto other = bevelled(band("hardEdge", 20, 10), colour);
  for (int x : xs) EXPECT_EQ(other.at(x, 100), round.at(x, 100)) << x;
  EXPECT_EQ(round.at(100, 100), premultiplied(lighting.shade(colour, {0, 0, 1})));
}

TEST(ThreeDBevel, VeilsOverOtherFills) {
  const auto canvas = bevelled(band("circle", 20, 10), std::nullopt);
  // The rig's light comes from the upper left: the top and left slopes
  // lighten, the bottom and right ones darken, the flat top stays clear.
  for (const auto& [x, y] : {std::pair{100, 5}, std::pair{5, 100}}) {
    const Pixel p = canvas.at(x, y);
    EXPECT_GT(p[3], 0) << x << "," << y;
    EXPECT_EQ(p[0], p[3]) << x << "," << y;  // white
  }
  for (const auto& [x, y] : {std::pair{100, 194}, std::pair{194, 100}}) {
    const Pixel p = canvas.at(x, y);
    EXPECT_GT(p[3], 0) << x << "," << y;
    EXPECT_EQ(p[0], 0) << x << "," << y;  // black
  }
  EXPECT_EQ(canvas.at(100, 100), (Pixel{0, 0, 0, 0}));
  // Flat lighting leaves every pixel clear.
  bevel::Bevel flat = band("circle", 20, 10);
  flat.lighting = Lighting::from_raw("<a:lightRig rig=\"flat\"/>");
  EXPECT_TRUE(bevelled(flat, std::nullopt).blank());
}

TEST(ThreeDBevel, DegenerateBoxesDrawNothing) {
  const Rect boxes[] = {{0, 0, 0, 100}, {0, 0, 100, -1}, {0, 0, INFINITY, 100}, {NAN, 0, 100, 100}};
  for (const Rect& box : boxes) {
    const auto canvas = fill_test::draw(50, 50, [&](sheetloom_raster::Context& context) {
      bevel::draw(context, band("circle", 5, 5), Rgba::opaque(255, 0, 0), render::rect_path({0, 0, 50, 50}), box, {},
                  1);
    });
    EXPECT_TRUE(canvas.blank()) << box.x1;
  }
}

// 2,000 small circles of 100 points each: 200,000 segments that every
// pixel would otherwise measure itself against. They are cut down to the
// image's edge budget first, so the bevel draws in bounded time.
TEST(ThreeDBevel, ManySegmentsAreCutToTheBudget) {
  Path outline;
  for (int row = 0; row < 40; ++row)
    for (int col = 0; col < 50; ++col) {
      const double cx = 4 + col * 8, cy = 4 + row * 8;
      for (int i = 0; i < 100; ++i) {
        const double a = 2 * std::numbers::pi * i / 100;
        const sheetloom_geom::Point p{cx + 3 * std::cos(a), cy + 3 * std::sin(a)};
        if (i == 0) outline.move_to(p); else outline.line_to(p);
      }
      outline.close();
    }
  const Rect box{0, 0, 400, 320};
  const auto kept = render::pathgrad::budgeted(outline, box, 400, 320);
  std::size_t edges = 0;
  for (const auto& poly : kept) edges += poly.size() - 1;
  EXPECT_LE(edges, render::pathgrad::edge_budget(400, 320));
  EXPECT_EQ(render::pathgrad::edge_budget(400, 320), 500u);

  const Rgba colour = Rgba::opaque(30, 200, 60);
  const bevel::Bevel b = band("circle", 2, 2);
  const auto canvas = fill_test::draw(400, 320, [&](sheetloom_raster::Context& context) {
    bevel::draw(context, b, colour, outline, box, {}, 1);
  });
  EXPECT_GT(canvas.at(4, 4)[3], 0);    // inside the first circle
  EXPECT_GT(canvas.at(396, 316)[3], 0);  // inside the last one
  EXPECT_EQ(canvas.at(8, 8)[3], 0);    // between circles: outside the outline
}

}  // namespace

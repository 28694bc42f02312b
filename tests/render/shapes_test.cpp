// The shared shape functions: custom path text, outline geometry, the
// shadow distortion, the text transform, blur sizes and a shape's reach.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decks.h"
#include "model/shape.h"
#include "render/extent.h"
#include "render/outline.h"
#include "render/transform.h"

namespace {

namespace render = sheetloom_render;
namespace model = sheetloom_model;
using render_test::kInf;
using render_test::kNaN;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Verb;

using render_test::cl;
using render_test::ln;
using render_test::mv;
using render_test::path_of;

// Calls the shape functions directly with small inputs and compares the numbers they return;
// nothing is drawn. The order roughly follows a shape: its path text becomes elements, its
// geometry is fitted to a box, affine maps place shadow and text, and the blur and spill limits
// close the list. The tests share two small builders and an affine comparison but no state, so
// they can run in any order. Non-finite input recurs throughout, because these functions must
// answer it with an empty result, a neutral value or a cap.
TEST(RenderShapes, ParsePathFollowsTheTokenRules) {
  struct Case {
    const char* text;
    Path expected;
  };
  const Case cases[] = {
      {"M 0 0 L 10 0 L 10 10 Z", path_of({mv(0, 0), ln(10, 0), ln(10, 10), cl()})},
      {"L 5 5 L 6 6", path_of({mv(5, 5), ln(6, 6)})},
      {"C 1 2 3 4 5 6", Path{}},   // no current point
      {"M0,0", Path{}},            // "M0" is no command
      {"M 1,2,L,3 4", path_of({mv(1, 2), ln(3, 4)})},
      {"M\u00a01\u20032\u3000L\t3\n4", path_of({mv(1, 2), ln(3, 4)})},
      {"M 1 nan L 2 3", path_of({mv(2, 3)})},  // the bad M still consumes its two tokens
      {"M 1 inf L 2 3", path_of({mv(2, 3)})},
      {"M 1e1 +2 Q 3 4 5 6 z", path_of({mv(10, 2), {Verb::quad, {Point{3, 4}, Point{5, 6}}}, cl()})},
      {"M 1 2 C 1 2 3 4 5 6", path_of({mv(1, 2), {Verb::cubic, {Point{1, 2}, Point{3, 4}, Point{5, 6}}}})},
      {"M 1 2 C 1 2 3", path_of({mv(1, 2)})},  // too few numbers before the end
      {"Z M 1 2 Z L 3 4", path_of({mv(1, 2), cl(), ln(3, 4)})},
      {"m 1 2 l 3 4", Path{}},  // only upper case (and z) are commands
      {"X M 1 2 MM 3 4", path_of({mv(1, 2)})},
      {"M 1 2 L 3", path_of({mv(1, 2)})},
      {"M 1 2 L x 4 L 5 6", path_of({mv(1, 2), ln(5, 6)})},  // "x" counts as the L's first number
      {"", Path{}},
      {" , ,, ", Path{}},
  };
  for (const auto& c : cases) EXPECT_EQ(render::parse_path(c.text), c.expected) << c.text;
}

// Wraps the given paths as a shape's custom geometry and leaves every other field at its default,
// so a result depends on the paths and the box alone.
model::Shape custom(std::vector<model::CustomPath> paths) {
  model::Shape s;
  s.geometry = model::Geom::Custom{std::move(paths)};
  return s;
}

// The two sizes in a custom path are its own coordinate space, and each axis is scaled separately.
// With 10 × 20 in a 100 × 40 box the factors are 10 and 2, so (10, 20) lands on (100, 40).
TEST(RenderShapes, CustomGeometryIsScaledToTheBox) {
  const auto g = render::shape_geometry(custom({{"M 0 0 L 10 20", 10, 20, false, model::PathFill::none},
                                                {"M 0 0 L 50 60 Z", 0, -1, true, model::PathFill::norm}}),
                                        100, 40);
  // Has to stop the test on failure, since the lines below index both subpaths.
  ASSERT_EQ(g.subpaths.size(), 2u);
  EXPECT_EQ(g.subpaths[0].path, path_of({mv(0, 0), ln(100, 40)}));
  EXPECT_FALSE(g.subpaths[0].stroke);
  EXPECT_EQ(g.subpaths[0].fill, model::PathFill::none);
  EXPECT_TRUE(g.subpaths[0].even_odd);
  // Without an own size the axes are left unscaled.
  EXPECT_EQ(g.subpaths[1].path, path_of({mv(0, 0), ln(50, 60), cl()}));
  EXPECT_TRUE(g.subpaths[1].even_odd);
}

TEST(RenderShapes, UnknownPresetsAreRectanglesAndBadBoxesEmpty) {
  model::Shape s;
  s.geometry = model::Geom::Preset{"noSuchShape", {}};
  const auto g = render::shape_geometry(s, 30, 20);
  ASSERT_FALSE(g.subpaths.empty());
  // Compares the bounds rather than the elements, so the rectangle's starting corner and direction
  // stay free to change.
  EXPECT_EQ(g.subpaths[0].path.bounds(), (sheetloom_geom::Rect{0, 0, 30, 20}));
  EXPECT_TRUE(render::shape_geometry(s, kNaN, 20).subpaths.empty());
}

// The translation terms e and f get a looser tolerance than the four factors: they are made of box
// coordinates and are therefore larger, with a larger rounding error. A point maps as x' = a·x +
// c·y + e and y' = b·x + d·y + f.
void expect_affine(const Affine& got, const Affine& want) {
  EXPECT_NEAR(got.a, want.a, 1e-12);
  EXPECT_NEAR(got.b, want.b, 1e-12);
  EXPECT_NEAR(got.c, want.c, 1e-12);
  EXPECT_NEAR(got.d, want.d, 1e-12);
  EXPECT_NEAR(got.e, want.e, 1e-9);
  EXPECT_NEAR(got.f, want.f, 1e-9);
}

// The alignment names the point of the box that scaling and skewing leave in place. The expected
// translation follows from that: it is whatever brings the anchor back to where it was.
TEST(RenderShapes, ShadowLocalScalesAndSkewsAboutTheAnchor) {
  model::style::Shadow s;
  s.alignment = "ctr";
  expect_affine(render::shadow_local(s, 100, 50), Affine{});
  s.alignment = "b";
  s.scale_y = -1;  // mirrored about the bottom edge
  // y' = 100 − y: the bottom edge at 50 stays and the top edge at 0 goes to 100.
  expect_affine(render::shadow_local(s, 100, 50), Affine{1, 0, 0, -1, 0, 100});
  s = {};
  s.alignment = "tl";
  s.scale_x = 2;
  // The top left anchor is the origin, so scaling needs no translation.
  expect_affine(render::shadow_local(s, 100, 50), Affine{2, 0, 0, 1, 0, 0});
  s.alignment = "br";
  s.scale_x = 1;
  s.skew_x = 45;
  // x' = x + (y − 50): the bottom edge stays.
  expect_affine(render::shadow_local(s, 100, 50), Affine{1, 0, 1, 1, -50, 0});
  // Names that match no alignment, upper case included, still scale about the middle in x: x' = 3x
  // − 100 keeps x = 50. As y is unscaled here, these rows say nothing about the vertical anchor.
  for (const char* odd : {"", "x", "middle", "TL"}) {
    s = {};
    s.alignment = odd;
    s.scale_x = 3;
    expect_affine(render::shadow_local(s, 100, 50), Affine{3, 0, 0, 1, -100, 0});
  }
  s = {};
  s.scale_x = kNaN;
  // One non-finite value gives up the whole transform; the identity is compared exactly, not
  // within a tolerance.
  EXPECT_EQ(render::shadow_local(s, 100, 50), Affine{});
  s = {};
  s.skew_y = kInf;
  EXPECT_EQ(render::shadow_local(s, 100, 50), Affine{});
}

TEST(RenderShapes, TextTransformUnmirrorsAndTurns) {
  const sheetloom_geom::Rect box{0, 0, 100, 40};
  const Affine plain{2, 0, 0, 2, 10, 20};
  EXPECT_EQ(render::text_transform(plain, box, 0), plain);
  // A rotation that is not a number counts as no rotation, and the transform comes back unchanged
  // to the last bit.
  EXPECT_EQ(render::text_transform(plain, box, kNaN), plain);
  // Flipped horizontally: the text reads left to right again.
  const Affine flipped = plain * Affine{-1, 0, 0, 1, 100, 0};
  const Affine t = render::text_transform(flipped, box, 0);
  expect_affine(t, plain);
  // Flipped vertically: unmirrored too, which leaves it turned upside
  // down about the box centre.
  const Affine upside_down = plain * Affine{1, 0, 0, -1, 0, 40};
  // The flip gives y' = 40 − y and the unmirroring adds x' = 100 − x. Together they are a half
  // turn about (50, 20), which has a positive determinant, so the letters read properly though
  // upside down.
  expect_affine(render::text_transform(upside_down, box, 0), plain * Affine{-1, 0, 0, -1, 100, 40});
  // A quarter turn about the box centre (50, 20).
  const Affine turned = render::text_transform(Affine{}, box, 90);
  // The top centre lies 20 above the box centre. With y pointing down a positive angle turns
  // clockwise, so it ends 20 to the right, at (70, 20).
  const Point p = turned.apply({50, 0});
  EXPECT_NEAR(p.x, 70, 1e-9);
  EXPECT_NEAR(p.y, 20, 1e-9);
  const Point c = turned.apply({50, 20});
  EXPECT_NEAR(c.x, 50, 1e-9);
  EXPECT_NEAR(c.y, 20, 1e-9);
}

// The result stays within 0 to 500. Infinity takes the upper end, whereas NaN takes 0, so a plain
// minimum and maximum must not be swapped in without checking what they do with NaN.
TEST(RenderShapes, BlurIsClamped) {
  EXPECT_EQ(render::blur(3.5), 3.5f);
  EXPECT_EQ(render::blur(-1), 0.0f);
  EXPECT_EQ(render::blur(501), 500.0f);
  EXPECT_EQ(render::blur(kInf), 500.0f);
  EXPECT_EQ(render::blur(kNaN), 0.0f);
}

// Both arguments are optional because an absent width and an absent fill mean different things to
// the spill: the first falls back to a default width, the second means no line at all.
model::Line line_of(std::optional<double> width, std::optional<model::Fill> fill) {
  model::Line l;
  l.width = width;
  l.fill = std::move(fill);
  return l;
}

TEST(RenderShapes, SpillCoversLineAndEffects) {
  const model::Fill solid = model::Fill::solid(model::ColorRef::rgb(sheetloom_color::Rgba::opaque(0, 0, 0)));
  model::Effects glow;
  glow.glow = model::style::Glow{{}, 10};
  model::Effects shadow;
  shadow.outer_shadow = model::style::Shadow{};
  shadow.outer_shadow->blur = 4;
  // A negative distance must count by its size, adding 3 to the reach instead of taking it away.
  shadow.outer_shadow->distance = -3;
  shadow.outer_shadow->scale_y = 1.5;
  model::Effects reflection;
  reflection.reflection = model::style::Reflection{};
  reflection.reflection->distance = 5;
  model::Effects huge;
  huge.glow = model::style::Glow{{}, 1e9};
  // Copied after the shadow is complete, so distance and vertical scale carry over and still
  // contribute 3 + 50 once the two NaN values are dropped.
  model::Effects odd_shadow = shadow;
  odd_shadow.outer_shadow->blur = kNaN;
  odd_shadow.outer_shadow->scale_x = kNaN;

  struct Case {
    const char* name;
    std::optional<model::Line> line;
    const model::Effects* effects;
    double w, h, expected;
  };
  const model::Line two = line_of(2, solid);
  // The line rows fit three times the width plus 1: 2 gives 7, and 3.25 implies a default width of
  // 0.75. An infinite width counts as 0 and leaves the 1. Line and glow are not added up: 7 and 10
  // give 10, the larger. The shadow does add its parts, 4 + 3 + 50 = 57, and the reflection adds
  // its distance to the size of the height, 5 + 50 = 55.
  const Case cases[] = {
      {"2-point line", two, nullptr, 100, 50, 7},
      {"negative width", line_of(-2, solid), nullptr, 100, 50, 7},
      {"default width", line_of(std::nullopt, solid), nullptr, 100, 50, 3.25},
      {"no fill", line_of(2, model::Fill::NoFill{}), nullptr, 100, 50, 0},
      {"absent fill", line_of(2, std::nullopt), nullptr, 100, 50, 0},
      {"infinite width", line_of(kInf, solid), nullptr, 100, 50, 1},
      {"glow", std::nullopt, &glow, 100, 50, 10},
      {"glow under a line", two, &glow, 100, 50, 10},
      {"shadow", std::nullopt, &shadow, 100, 50, 4 + 3 + 100 * 0.5},
      {"shadow, odd values", std::nullopt, &odd_shadow, 100, 50, 3 + 50},
      {"reflection", std::nullopt, &reflection, 100, -50, 55},
      {"reflection, box not finite", std::nullopt, &reflection, 100, kNaN, 0},
      {"capped", std::nullopt, &huge, 100, 50, 2000},
      {"nothing", std::nullopt, nullptr, 100, 50, 0},
  };
  for (const auto& c : cases) {
    // The function takes pointers, with null for a missing line or missing effects, so the
    // optional is unwrapped to an address here.
    EXPECT_DOUBLE_EQ(render::extent::spill(c.line ? &*c.line : nullptr, c.effects, c.w, c.h), c.expected) << c.name;
  }
}

}  // namespace

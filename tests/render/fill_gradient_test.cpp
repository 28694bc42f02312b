// Gradient paints: the tile box, the linear axis, the "circle" focus, the
// fixed orientation of fills that do not turn with their shape, pictures
// standing in as the missing-picture drawing, and fills laid out over a
// group's box or the slide.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fill_canvas.h"
#include "render/paint.h"

namespace {

namespace model = sheetloom_model;
namespace render = sheetloom_render;
namespace raster = sheetloom_raster;
using model::Rgba;
using model::style::RelativeRect;
using sheetloom_geom::Affine;
using sheetloom_geom::PathFill;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

model::style::Gradient linear(double angle, Rgba from, Rgba to, bool turns = true) {
  model::style::Gradient g;
  g.stops = {{model::ColorRef::rgb(from), 0}, {model::ColorRef::rgb(to), 1}};
  g.kind = model::style::GradientKind::Linear{angle, false};
  g.rotate_with_shape = turns;
  return g;
}

TEST(FillGradient, TileBoxShrinksTheBoxUnlessItLeavesNoArea) {
  const Rect box{0, 0, 100, 200};
  const double nan = std::nan("");
  const struct {
    RelativeRect tile;
    Rect want;
  } cases[] = {
      {{0, 0, 0, 0}, box},
      {{0.1, 0.2, 0.3, 0.4}, {10, 40, 70, 120}},
      {{-0.5, 0, -0.5, 0}, {-50, 0, 150, 200}},  // negative insets grow it
      {{0.5, 0, 0.5, 0}, box},                   // no width left
      {{0.2, 0.6, 0, 0.6}, box},                 // crossed over
      {{nan, 0.1, 0.1, 0.1}, box},
  };
  for (const auto& c : cases) EXPECT_EQ(render::paint::tile_box(box, c.tile), c.want) << c.tile.left;
}

TEST(FillGradient, LinearAxisSpansTheTileBox) {
  const struct {
    double angle;
    Rect box;
    RelativeRect tile;
    Point start, end;
  } cases[] = {
      {0, {0, 0, 200, 100}, {}, {0, 50}, {200, 50}},
      {90, {0, 0, 200, 100}, {}, {100, 0}, {100, 100}},  // top edge to bottom edge
      {180, {0, 0, 200, 100}, {}, {200, 50}, {0, 50}},
      // Half length (200 + 100)·0.7071/2 along the 45° diagonal.
      {45, {0, 0, 200, 100}, {}, {100 - 75, 50 - 75}, {100 + 75, 50 + 75}},
      {0, {0, 0, 200, 100}, {0.25, 0, 0.25, 0}, {50, 50}, {150, 50}},
  };
  for (const auto& c : cases) {
    auto g = linear(c.angle, Rgba::opaque(0, 0, 0), Rgba::opaque(255, 255, 255));
    g.tile = c.tile;
    const auto paint = render::paint::gradient(g, {{0, Rgba::opaque(0, 0, 0)}, {1, Rgba{0, 0, 0, 200}}}, c.box, 0.5);
    const auto* l = std::get_if<raster::LinearGradient>(&paint);
    ASSERT_TRUE(l) << c.angle;
    EXPECT_NEAR(l->start.x, c.start.x, 1e-9) << c.angle;
    EXPECT_NEAR(l->start.y, c.start.y, 1e-9) << c.angle;
    EXPECT_NEAR(l->end.x, c.end.x, 1e-9) << c.angle;
    EXPECT_NEAR(l->end.y, c.end.y, 1e-9) << c.angle;
    EXPECT_EQ(l->extend, raster::Extend::pad);
    ASSERT_EQ(l->stops.size(), 2u);
    // The opacity is on every stop's alpha: 255 → 128, 200 → 100.
    EXPECT_FLOAT_EQ(l->stops[0].color.a, 128 / 255.0f);
    EXPECT_FLOAT_EQ(l->stops[1].color.a, 100 / 255.0f);
  }
  const auto diagonal = render::paint::gradient(linear(45, {}, {}), {}, {0, 0, 200, 100}, 1);
  const auto& l = std::get<raster::LinearGradient>(diagonal);
  EXPECT_NEAR(sheetloom_geom::distance(l.start, l.end) / 2, 300 * 0.70710678 / 2, 1e-6);
}

TEST(FillGradient, CircleFocusStaysInsideTheCircle) {
  const Rect box{0, 0, 200, 100};
  const double radius = std::hypot(200, 100) / 2;
  const struct {
    RelativeRect focus;
    Point want;
  } cases[] = {
      {{0.5, 0.5, 0.5, 0.5}, {100, 50}},  // the centre
      {{0.25, 0.5, 0.75, 0.5}, {50, 50}},
      // The top-left corner lies on the circle: pulled to 0.999 R.
      {{0, 0, 1, 1}, {100 - 0.999 * 100, 50 - 0.999 * 50}},
      {{-1, 0.5, 2, 0.5}, {100 - 0.999 * radius, 50}},  // far outside, pulled along the line
  };
  for (const auto& c : cases) {
    const auto g = render::paint::circle_gradient(c.focus, box, box);
    EXPECT_NEAR(g.start.x, c.want.x, 1e-9) << c.focus.left;
    EXPECT_NEAR(g.start.y, c.want.y, 1e-9) << c.focus.left;
    EXPECT_EQ(g.start_radius, 0);
    EXPECT_EQ(g.end, (Point{100, 50}));
    EXPECT_NEAR(g.end_radius, radius, 1e-9);
    EXPECT_EQ(g.extend, raster::Extend::pad);
  }
  // The focus in the shape's box, the circle in the tile box.
  const auto tiled = render::paint::circle_gradient({0.5, 0.5, 0.5, 0.5}, box, {0, 0, 20, 20});
  EXPECT_EQ(tiled.end, (Point{10, 10}));
  EXPECT_NEAR(sheetloom_geom::distance(tiled.start, tiled.end), 0.999 * std::hypot(10, 10), 1e-9);
  const Point towards_focus = tiled.start - tiled.end;  // along (90, 40), from the circle's centre
  EXPECT_NEAR(towards_focus.x * 40 - towards_focus.y * 90, 0, 1e-9);
  EXPECT_GT(towards_focus.x, 0);
  // Not finite: both circles on the centre.
  const auto bad = render::paint::circle_gradient({std::nan(""), 0, 0, 0}, box, box);
  EXPECT_EQ(bad.start, bad.end);
}

// A 30° turned square of 30 points about the middle of a 60 × 60 canvas.
Affine turned_square() {
  return Affine::translate(30, 30) * Affine::rotate(sheetloom_geom::kPi / 6) * Affine::translate(-15, -15);
}

TEST(FillGradient, FixedOrientationRunsAlongTheCanvas) {
  const fill_test::Resolving r;
  const auto draw = [&](bool turns) {
    const model::Fill fill = linear(0, Rgba::opaque(0, 0, 0), Rgba::opaque(255, 255, 255), turns);
    return fill_test::draw(60, 60, [&](raster::Context& c) {
      render::paint::fill_path(c, r.ctx, fill, std::nullopt, render::rect_path({0, 0, 30, 30}), {0, 0, 30, 30},
                               turned_square(), PathFill::norm, 1);
    });
  };
  const auto fixed = draw(false);
  const auto turning = draw(true);
  // Fixed: one colour down a canvas column, darker to the left.
  for (int y = 22; y <= 38; y += 4) {
    EXPECT_EQ(fixed.at(30, y), fixed.at(30, 22)) << y;
    EXPECT_LT(fixed.at(22, y)[0] + 20, fixed.at(38, y)[0]) << y;
  }
  // Turning with the shape: the colour changes down the column.
  EXPECT_GT(std::abs(turning.at(30, 22)[0] - turning.at(30, 38)[0]), 20);
}

TEST(FillGradient, EmptyStopListDrawsNothing) {
  const fill_test::Resolving r;
  model::style::Gradient g = linear(0, {}, {});
  g.stops.clear();
  const auto canvas = fill_test::draw(8, 8, [&](raster::Context& c) {
    render::paint::fill_path(c, r.ctx, g, std::nullopt, render::rect_path({0, 0, 8, 8}), {0, 0, 8, 8}, {},
                             PathFill::norm, 1);
  });
  EXPECT_TRUE(canvas.blank());
}

TEST(FillGradient, MissingPictureIsGreyWithDiagonals) {
  const auto canvas = fill_test::draw(20, 20, [](raster::Context& c) { render::paint::missing(c, {0, 0, 20, 20}); });
  EXPECT_EQ(canvas.at(10, 2), (std::array<std::uint8_t, 4>{230, 230, 230, 255}));
  EXPECT_EQ(canvas.at(17, 10), (std::array<std::uint8_t, 4>{230, 230, 230, 255}));
  EXPECT_LT(canvas.at(5, 5)[0], 200);   // on the falling diagonal
  EXPECT_LT(canvas.at(14, 5)[0], 200);  // on the rising one
  EXPECT_EQ(canvas.at(5, 5)[3], 255);
}

TEST(FillGradient, PictureFillsAreClippedAndUprightWhenFixed) {
  const fill_test::Resolving r;
  const Affine diamond =
      Affine::translate(20, 20) * Affine::rotate(sheetloom_geom::kPi / 4) * Affine::translate(-10, -10);
  const auto draw = [&](bool fixed) {
    model::style::PictureFill picture;
    picture.fixed_orientation = fixed;
    const model::Fill fill = picture;
    return fill_test::draw(40, 40, [&](raster::Context& c) {
      render::paint::fill_path(c, r.ctx, fill, std::nullopt, render::rect_path({0, 0, 20, 20}), {0, 0, 20, 20},
                               diamond, PathFill::norm, 0);
      EXPECT_EQ(c.open_layers(), 0u);
    });
  };
  const auto turning = draw(false);
  const auto upright = draw(true);
  // Clipped to the diamond, whatever the orientation; opacity 0 does not apply.
  for (const auto* canvas : {&turning, &upright}) {
    EXPECT_EQ(canvas->at(2, 2)[3], 0);
    EXPECT_EQ(canvas->at(20, 10)[3], 255);
  }
  // The turned box's diagonals lie along the canvas axes through the middle;
  // the upright bounding box's along the canvas diagonals.
  EXPECT_LT(turning.at(27, 19)[0], 220);
  EXPECT_EQ(turning.at(26, 26)[0], 230);
  EXPECT_EQ(upright.at(27, 19)[0], 230);
  EXPECT_LT(upright.at(26, 26)[0], 220);
}

TEST(FillGradient, DuotoneColoursAreResolvedToPlainOnes) {
  const fill_test::Resolving r;
  model::style::PictureFill picture;
  EXPECT_EQ(render::paint::resolved(r.ctx, picture, std::nullopt), picture);
  picture.adjust.duotone = {model::ColorRef::scheme(model::SchemeSlot::PhClr),
                            model::ColorRef::rgb(Rgba::opaque(1, 2, 3))};
  const auto out = render::paint::resolved(r.ctx, picture, Rgba::opaque(9, 8, 7));
  ASSERT_TRUE(out.adjust.duotone);
  EXPECT_EQ(out.adjust.duotone->first, model::ColorRef::rgb(Rgba::opaque(9, 8, 7)));
  EXPECT_EQ(out.adjust.duotone->second, model::ColorRef::rgb(Rgba::opaque(1, 2, 3)));
}

}  // namespace

// Every channel at most its alpha: what a premultiplied canvas must hold.
bool premultiplied(const fill_test::Canvas& canvas) {
  for (std::size_t i = 0; i < canvas.pixels.size(); i += 4)
    for (std::size_t k = 0; k < 3; ++k)
      if (canvas.pixels[i + k] > canvas.pixels[i + 3]) return false;
  return true;
}

TEST(FillGradient, HostileNumbersDrawNothingOrSoundPixels) {
  const fill_test::Resolving r;
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  std::vector<model::Fill> fills;
  for (const char* kind : {"circle", "rect", "shape", "other"})
    for (const RelativeRect focus : {RelativeRect{nan, 0, inf, 0}, RelativeRect{-inf, 2, 0.5, -3}}) {
      model::style::Gradient g = linear(0, Rgba::opaque(255, 0, 0), Rgba{0, 0, 255, 100});
      g.kind = model::style::GradientKind::Path{kind, focus};
      g.tile = {nan, 0, 0, 0};
      fills.push_back(g);
      g.tile = {-1e300, 0, 1e300, 0};
      fills.push_back(g);
    }
  for (const double angle : {nan, inf, 1e300}) fills.push_back(linear(angle, Rgba::opaque(1, 2, 3), {}, false));
  fills.push_back(model::Fill::Pattern{"cross", {}, {}});
  fills.push_back(model::style::PictureFill{});
  const Rect boxes[] = {{0, 0, 20, 20}, {nan, 0, 20, 20}, {0, 0, inf, 20}, {-1e300, -1e300, 1e300, 1e300},
                        {20, 20, 0, 0}, {0, 0, 1e-300, 20}};
  const Affine transforms[] = {{}, Affine::scale(1e-200, 1e-200), Affine::scale(1e200, 1e200),
                               Affine{nan, 0, 0, 1, 0, 0}, Affine{0, 1, -1, 0, 20, 0}};
  for (std::size_t f = 0; f < fills.size(); ++f)
    for (const Rect& box : boxes)
      for (const Affine& m : transforms) {
        const auto canvas = fill_test::draw(20, 20, [&](raster::Context& c) {
          render::paint::fill_path(c, r.ctx, fills[f], std::nullopt, render::rect_path({0, 0, 20, 20}), box, m,
                                   PathFill::darkenLess, 0.7);
          EXPECT_EQ(c.open_layers(), 0u);
        });
        EXPECT_TRUE(premultiplied(canvas)) << f << " " << box.x0 << " " << m.a;
      }
}

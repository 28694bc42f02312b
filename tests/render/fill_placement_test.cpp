// Fills laid out over another shape's frame: a group's fill over the
// group's box and a background fill over the slide, with a gradient so that
// the placement shows in the pixels.
#include <gtest/gtest.h>

#include "decks.h"
#include "render/render.h"

namespace {

using namespace render_test;
namespace render = sheetloom_render;

// Black at the left to white at the right.
model::Fill ramp() {
  model::style::Gradient g;
  g.stops = {{model::ColorRef::rgb(Rgba::opaque(0, 0, 0)), 0}, {model::ColorRef::rgb(Rgba::opaque(255, 255, 255)), 1}};
  g.kind = model::style::GradientKind::Linear{0, false};
  return g;
}

model::Shape from_group(std::uint32_t id, double x, double w) {
  model::Shape child = rect(id, x, 0, w, 200, kRed);
  child.fill = model::Fill::Group{};
  return child;
}

TEST(FillPlacement, GroupGradientSpansTheGroupBox) {
  auto p = deck();
  // Group box 100..500 on the slide, its child frame stretched 2:1.
  model::Shape g = group(10, 100, 100, 400, 200, {from_group(11, 0, 50), from_group(12, 150, 50)});
  g.kind.get_if<model::ShapeKind::Group>()->child_frame = model::Xfrm{{0, 0}, {200, 200}};
  g.fill = ramp();
  slide(p).shapes.push_back(g);
  const render::Image image = render::render_slide(p, 0, at_scale(0.1));
  // Children at 100..200 and 400..500: the ramp's first and last quarter,
  // not a whole ramp each.
  const auto left = pixel(image, 15, 20);
  const auto right = pixel(image, 45, 20);
  EXPECT_LT(left[0], 120);
  EXPECT_GT(right[0], 230);
  EXPECT_LT(pixel(image, 11, 20)[0], left[0]);  // darker towards the group's left edge
  EXPECT_EQ(pixel(image, 30, 20), rgba(kWhite));  // between the children: the slide
}

TEST(FillPlacement, BackgroundFillShowsTheSlideBehind) {
  auto p = deck();
  slide(p).background = model::Background{ramp()};
  slide(p).shapes.push_back(rect(1, 0, 0, 960, 270, kRed));
  model::Shape window = rect(2, 100, 0, 200, 270, kRed);
  window.fill = model::Fill::SlideBackground{};
  slide(p).shapes.push_back(window);
  const render::Image image = render::render_slide(p, 0, at_scale(0.1));
  EXPECT_EQ(pixel(image, 50, 10), rgba(kRed));
  // Through the window, the background as drawn below the red band.
  for (std::uint32_t x : {11u, 20u, 29u}) EXPECT_EQ(pixel(image, x, 10), pixel(image, x, 40)) << x;
  EXPECT_LT(pixel(image, 11, 10)[0], pixel(image, 29, 10)[0]);
}

}  // namespace

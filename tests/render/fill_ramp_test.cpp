// Gradient stops as drawn: the linear-light easing of two-colour ramps,
// the resolved stop list (tint, clamp, stable order) and fill-mode tints.
#include <gtest/gtest.h>

#include "fill_canvas.h"
#include "render/paint.h"
#include "render/ramp.h"

namespace {

namespace model = sheetloom_model;
namespace render = sheetloom_render;
using model::Rgba;
using render::ramp::Stop;
using sheetloom_geom::PathFill;

// Positions stay evenly spaced while the mixing weight follows an ease curve: at k = 4 the
// position is 0.25 but the weight is only about 0.143, which gives grey 106.
TEST(FillRamp, BlackToWhiteBecomesSeventeenEasedStops) {
  const auto out = render::ramp::expand({{0, Rgba::opaque(0, 0, 0)}, {1, Rgba::opaque(255, 255, 255)}});
  // Fatal on a mismatch, because the loop below indexes the 17-entry grey table by the size of the
  // result.
  ASSERT_EQ(out.size(), 17u);
  // Each sixteenth's weight mixed in linear light and brought back to sRGB.
  const std::array<int, 17> grey{0, 39, 61, 84, 106, 128, 149, 169, 188, 204, 218, 229, 238, 245, 250, 253, 255};
  for (std::size_t k = 0; k < out.size(); ++k) {
    EXPECT_DOUBLE_EQ(out[k].position, double(k) / 16) << k;
    EXPECT_EQ(out[k].color, Rgba::opaque(grey[k], grey[k], grey[k])) << k;
  }
  // Halfway the weight is one half, and linear 0.5 encodes to 188 in sRGB, not to the byte
  // midpoint 128.
  EXPECT_EQ(out[8].color.r, 0xBC);
}

TEST(FillRamp, ChannelsMixSeparatelyAndAlphaInBytes) {
  const auto out = render::ramp::expand({{0, Rgba{255, 0, 0, 0}}, {1, Rgba{0, 0, 255, 255}}});
  // Red keeps 0.8569 of linear full scale and encodes to 238, blue gets 0.1431 and encodes to 106.
  // Alpha skips the transfer curve: 0.1431 * 255 = 36.5, stored as 36.
  ASSERT_EQ(out.size(), 17u);
  // Weight 0.1431 at k = 4: red falls in linear light, blue rises.
  EXPECT_EQ(out[4].color, (Rgba{238, 0, 106, 36}));
  EXPECT_EQ(out[8].color.a, 128);  // 127.5 rounded away from zero
  EXPECT_EQ(out.front(), (Stop{0, Rgba{255, 0, 0, 0}}));
  EXPECT_EQ(out.back(), (Stop{1, Rgba{0, 0, 255, 255}}));
}

TEST(FillRamp, OtherListsAreDrawnUnchanged) {
  const Rgba a = Rgba::opaque(10, 20, 30);
  const Rgba b = Rgba::opaque(200, 100, 0);
  // Easing needs exactly two stops, at 0 and at 1, whose colours differ; each case but the last
  // breaks one of these conditions.
  const std::vector<std::vector<Stop>> cases{
      {},
      {{0, a}},
      {{0, a}, {0.9, b}},           // does not reach the end
      {{0.1, a}, {1, b}},           // does not start at 0
      {{0, a}, {1, a}},             // one colour
      {{0, a}, {0.5, b}, {1, a}},   // three stops
      {{0, a}, {1, Rgba{10, 20, 30, 254}}},  // differs in alpha only: eased
  };
  // Stops one short of the end, since the last case does get eased and is checked on its own
  // below.
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) EXPECT_EQ(render::ramp::expand(cases[i]), cases[i]) << i;
  EXPECT_EQ(render::ramp::expand(cases.back()).size(), 17u);
}

TEST(FillRamp, TransferFunctionsAreInverse) {
  // 0.04045 is where the sRGB curve passes from its straight segment to the power segment, so the
  // values exercise both branches and the joint.
  for (const double v : {0.0, 0.02, 0.04045, 0.2, 0.5, 0.9, 1.0})
    EXPECT_NEAR(render::ramp::from_linear(render::ramp::to_linear(v)), v, 1e-7) << v;
  // The round trip would also pass for two identity functions; this value pins the actual curve.
  EXPECT_NEAR(render::ramp::to_linear(0.5), 0.2140, 1e-4);
}

// The mix is done on the sRGB bytes: lighten goes 40 % towards white (0.4 * 255 = 102), darken 40
// % towards black (0.6 * 255 = 153), and the Less modes go 20 %.
TEST(FillRamp, FillModesTintTowardsWhiteOrBlackKeepingAlpha) {
  const Rgba red{255, 0, 0, 128};
  const struct {
    PathFill mode;
    Rgba want;
  } cases[] = {
      {PathFill::norm, red},
      {PathFill::none, red},
      {PathFill::lighten, {255, 102, 102, 128}},
      {PathFill::lightenLess, {255, 51, 51, 128}},
      {PathFill::darken, {153, 0, 0, 128}},
      {PathFill::darkenLess, {204, 0, 0, 128}},
  };
  for (const auto& c : cases) EXPECT_EQ(render::paint::tint(red, c.mode), c.want) << int(c.mode);
}

TEST(FillRamp, DarkenedSolidFillKeepsItsAlpha) {
  const fill_test::Resolving r;
  const auto& resolve = r.ctx;
  const auto fill = model::Fill::solid(model::ColorRef::rgb(Rgba{255, 0, 0, 128}));
  const auto canvas = fill_test::draw(4, 4, [&](sheetloom_raster::Context& c) {
    render::paint::fill_path(c, resolve, fill, std::nullopt, render::rect_path({0, 0, 4, 4}), {0, 0, 4, 4}, {},
                             PathFill::darken, 1);
  });
  // (153, 0, 0) at alpha 128, premultiplied.
  EXPECT_EQ(canvas.at(2, 2), (std::array<std::uint8_t, 4>{77, 0, 0, 128}));
}

TEST(FillRamp, StopsAreResolvedClampedAndSortedStably) {
  const fill_test::Resolving r;
  const auto& resolve = r.ctx;
  const Rgba a = Rgba::opaque(255, 0, 0), b = Rgba::opaque(0, 255, 0), c = Rgba::opaque(0, 0, 255);
  model::style::Gradient g;
  // Positions outside 0..1 clamp to the ends, and the two stops at 0.5 must keep their listed
  // order, a before b. Four stops also keep the list out of the easing.
  g.stops = {{model::ColorRef::rgb(c), 1.5}, {model::ColorRef::rgb(a), 0.5}, {model::ColorRef::rgb(b), 0.5},
             {model::ColorRef::rgb(a), -2}};
  const auto out = render::paint::stops(resolve, g, std::nullopt, PathFill::darken);
  const std::vector<Stop> want{{0, render::paint::tint(a, PathFill::darken)},
                               {0.5, render::paint::tint(a, PathFill::darken)},
                               {0.5, render::paint::tint(b, PathFill::darken)},
                               {1, render::paint::tint(c, PathFill::darken)}};
  EXPECT_EQ(out, want);

  // Two stops out of order are sorted first, then eased.
  g.stops = {{model::ColorRef::rgb(c), 1}, {model::ColorRef::rgb(a), 0}};
  // Sorting has to precede easing, which only accepts a list that starts at 0 and ends at 1. The
  // norm mode leaves colours untinted, so the ends compare directly with a and c.
  const auto eased = render::paint::stops(resolve, g, std::nullopt, PathFill::norm);
  ASSERT_EQ(eased.size(), 17u);
  EXPECT_EQ(eased.front().color, a);
  EXPECT_EQ(eased.back().color, c);
}

}  // namespace

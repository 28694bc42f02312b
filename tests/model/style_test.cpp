/*
 * Checks the styling values a shape can carry: gradient stops, colours, fills, lines and effects.
 * The gradient tests mark each stop with a number hidden in its colour, sort, then read the
 * numbers back to see the order. The other tests compare default-built values with the meaning of
 * an unset attribute, and check that absent members stay distinct from explicit ones.
 */
#include "model/style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sheetloom_model::style {
namespace {

// The tag is stored as the red channel, so a stop can be recognised after sorting even when its
// position has been changed or equals another's.
GradientStop stop(double position, std::uint8_t tag) { return {ColorRef::rgb(Rgba::opaque(tag, 0, 0)), position}; }

std::vector<std::uint8_t> tags(const Gradient& g) {
  std::vector<std::uint8_t> out;
  // std::get throws unless the colour base is Rgb, so this helper works only on gradients whose
  // stops have Rgb colours, as those from stop() do.
  for (const GradientStop& s : g.stops) out.push_back(std::get<ColorBase::Rgb>(s.color.base.value).color.r);
  return out;
}

TEST(Gradient, sorts_stops_by_position_keeping_the_file_order_of_ties) {
  Gradient g;
  g.stops = {stop(1.0, 1), stop(0.5, 2), stop(0.0, 3), stop(0.5, 4)};
  g.sort_stops();
  // Tags 2 and 4 both sit at 0.5 and must come out in that order. An unstable sort could swap
  // them, which would change how a hard colour edge is drawn.
  EXPECT_EQ(tags(g), (std::vector<std::uint8_t>{3, 2, 4, 1}));
}

TEST(Gradient, clamps_positions_so_the_order_is_always_defined) {
  Gradient g;
  // Clamping has to happen before sorting, because NaN compares false with everything and would
  // break the ordering std sorts rely on. NaN and -3 both become 0 and 7 becomes 1. Tag 1 then
  // stays ahead of tag 3, since the two are tied at 0 and keep their given order.
  g.stops = {stop(std::numeric_limits<double>::quiet_NaN(), 1), stop(7, 2), stop(-3, 3), stop(0.25, 4)};
  g.sort_stops();
  EXPECT_EQ(tags(g), (std::vector<std::uint8_t>{1, 3, 4, 2}));
  EXPECT_EQ(g.stops.front().position, 0.0);
  EXPECT_EQ(g.stops.back().position, 1.0);
  Gradient single;
  single.stops = {stop(0.7, 1)};
  single.sort_stops();
  EXPECT_EQ(single.stops.size(), 1u);
}

TEST(ColorRef, names_a_scheme_slot_or_falls_back_to_tx1) {
  EXPECT_EQ(ColorRef::scheme("accent2"), ColorRef::scheme(SchemeSlot::Accent2));
  EXPECT_EQ(ColorRef::scheme("phClr"), ColorRef::scheme(SchemeSlot::PhClr));
  // Slot names are matched exactly, so a number out of range, a capital letter or an empty name
  // all give Tx1 instead of failing.
  for (const char* name : {"accent9", "Accent2", "", "hyperlink"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ColorRef::scheme(name), ColorRef::scheme(SchemeSlot::Tx1));
  }
  const ColorRef tinted = ColorRef::scheme("tx1").with({sheetloom_color::TransformKind::Tint, 75000});
  ASSERT_EQ(tinted.transforms.size(), 1u);
  EXPECT_EQ(tinted.transforms[0].value, 75000);
}

// These values apply when an attribute is left out, so changing one alters how every sparse value
// of that type is read, without any error.
TEST(StyleDefaults, are_what_a_file_that_says_nothing_means) {
  const Rgba black = Rgba::opaque(0, 0, 0);
  EXPECT_EQ(ColorRef{}, ColorRef::rgb(black));
  const Fill::Pattern pattern;
  EXPECT_EQ(pattern.preset, "pct5");
  EXPECT_EQ(pattern.foreground, ColorRef::rgb(black));
  EXPECT_EQ(pattern.background, ColorRef::rgb(Rgba::opaque(255, 255, 255)));
  EXPECT_TRUE(Dash{}.is<Dash::Preset>());
  EXPECT_EQ(Dash{}.get_if<Dash::Preset>()->name, "solid");
  EXPECT_EQ(LineEnd{}, (LineEnd{"none", "med", "med"}));
  const Gradient gradient;
  EXPECT_TRUE(gradient.rotate_with_shape);
  EXPECT_TRUE(gradient.kind.is<GradientKind::Linear>());
  EXPECT_EQ(GradientKind::Path{}.path, "circle");
  const PictureFill picture;
  EXPECT_EQ(picture.mode, PictureMode{PictureMode::Stretch{}});
  EXPECT_FALSE(picture.alpha);
  const PictureMode::Tile tile;
  EXPECT_EQ(tile.scale_x, 1);
  EXPECT_EQ(tile.flip, "none");
  EXPECT_EQ(tile.align, "tl");
  const Shadow shadow;
  EXPECT_EQ(shadow.color, ColorRef::rgb(black));
  EXPECT_EQ(shadow.alignment, "b");
  EXPECT_TRUE(shadow.rotate_with_shape);
  EXPECT_EQ(shadow.scale_y, 1);
  const Reflection reflection;
  EXPECT_EQ(reflection.start_opacity, 1);
  EXPECT_EQ(reflection.end_position, 1);
  EXPECT_EQ(FillOverlay{}.blend, "over");
  EXPECT_EQ(ShapeStyle{}.font.index, "minor");
}

TEST(Effects, with_every_member_absent_are_no_effects) {
  Effects effects;
  EXPECT_TRUE(effects.empty());
  effects.glow = Glow{ColorRef::scheme(SchemeSlot::Accent1), 5};
  EXPECT_FALSE(effects.empty());
  effects = Effects{};
  // The scene is a plain string, not one of the structured effects, yet empty() has to count it.
  // Otherwise effects holding only a scene would pass for none.
  effects.scene_3d = "<a:scene3d/>";
  EXPECT_FALSE(effects.empty());
}

TEST(Line, keeps_each_member_absent_until_said) {
  Line line;
  line.width = 2;
  // Setting the width must not fill in any other member, so code reading the line can still tell
  // which parts were given.
  EXPECT_FALSE(line.fill || line.dash || line.cap || line.join || line.compound || line.head_end || line.tail_end);
  // An explicit nothing is a value of its own, unlike an absent fill.
  Line explicit_nothing = line;
  explicit_nothing.fill = Fill::NoFill{};
  EXPECT_NE(explicit_nothing, line);
}

}  // namespace
}  // namespace sheetloom_model::style

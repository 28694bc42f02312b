// The icons of empty placeholders and the glyphs over media shapes.
#include <gtest/gtest.h>

#include "fill_canvas.h"
#include "render/picture.h"

namespace picture_icons_test {

namespace model = sheetloom_model;
namespace paint = sheetloom_render::paint;
namespace raster = sheetloom_raster;
using Px = std::array<std::uint8_t, 4>;

constexpr Px kGrey{140, 140, 140, 255};
constexpr Px kClear{0, 0, 0, 0};

// The icon of a 100 × 40 placeholder drawn four times larger.
fill_test::Canvas icon(model::PhType type) {
  return fill_test::draw(400, 160, [&](raster::Context& context) {
    context.set_transform(sheetloom_geom::Affine::scale(4, 4));
    paint::placeholder_icon(context, type, {0, 0, 100, 40});
  });
}

struct Probe {
  double x, y;  // placeholder points
  Px expected;
};

void expect(const fill_test::Canvas& canvas, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(canvas.at(int(p.x * 4), int(p.y * 4)), p.expected);
  }
}

// Side 10 (0.18 × 40 is under the minimum), box 45..55 across and, its
// centre 3 above the placeholder's, 12..22 down.
TEST(PlaceholderIcon, chart_bars_stand_on_the_box_bottom) {
  expect(icon(model::PhType::Chart), {
                                          {47, 21.5, kGrey},   // first bar, 4.5 high from 22
                                          {47, 17, kClear},
                                          {50, 14.5, kGrey},   // middle bar, 8 high
                                          {50, 13.5, kClear},
                                          {53, 16.5, kGrey},   // last bar, 6 high
                                          {53, 15.5, kClear},
                                          {50, 22.5, kClear},  // nothing below the box
                                          {45, 17, kClear},    // and no box outline
                                      });
}

TEST(PlaceholderIcon, table_is_a_box_in_thirds) {
  expect(icon(model::PhType::Tbl), {
                                        {45, 17, kGrey},  // left edge, 0.6 wide
                                        {55, 17, kGrey},
                                        {50, 12, kGrey},  // top edge
                                        {48.33, 13.5, kGrey},  // first inner column
                                        {51.67, 20.5, kGrey},
                                        {46.5, 15.33, kGrey},  // first inner row
                                        {47, 14, kClear},
                                        {50, 17, kClear},
                                    });
}

TEST(PlaceholderIcon, pictures_media_and_diagrams_show_mountain_and_sun) {
  for (const auto type : {model::PhType::Pic, model::PhType::Media, model::PhType::Dgm}) {
    expect(icon(type), {
                           {52.2, 14.5, kGrey},   // the sun's centre
                           {50, 21.5, kGrey},     // the mountain
                           {46, 13, kClear},
                           {45, 17, kGrey},       // the box
                       });
  }
}

TEST(PlaceholderIcon, side_is_held_between_10_and_48) {
  // A 1000 × 1000 placeholder: side 48, centred 14.4 above the middle, so
  // the box's top edge is at 500 - 14.4 - 24 = 461.6.
  const auto canvas = fill_test::draw(1000, 1000, [](raster::Context& context) {
    paint::placeholder_icon(context, model::PhType::Tbl, {0, 0, 1000, 1000});
  });
  EXPECT_EQ(canvas.at(500, 461), kGrey);
  EXPECT_EQ(canvas.at(500, 458), kClear);
  EXPECT_EQ(canvas.at(476, 480), kGrey);   // left edge at 476
  EXPECT_EQ(canvas.at(472, 480), kClear);
}

TEST(MediaGlyph, video_is_a_dark_play_triangle_on_a_pale_disc) {
  const auto canvas = fill_test::draw(100, 100, [](raster::Context& context) {
    paint::media_glyph(context, true, {0, 0, 100, 100});
  });
  EXPECT_EQ(canvas.at(52, 50), (Px{30, 30, 30, 255}));
  EXPECT_EQ(canvas.at(50, 30), (Px{220, 220, 220, 220}));  // white at 220/255, premultiplied
  EXPECT_EQ(canvas.at(50, 20), kClear);                    // radius 25.2
}

TEST(MediaGlyph, audio_is_a_speaker_with_two_waves) {
  const auto canvas = fill_test::draw(96, 96, [](raster::Context& context) {
    paint::media_glyph(context, false, {0, 0, 96, 96});
  });
  // u = 2: the speaker spans 20..56 across; waves of radius 18 and 30
  // around (56, 48).
  const Px blue{46, 111, 216, 255};
  EXPECT_EQ(canvas.at(25, 48), blue);
  EXPECT_EQ(canvas.at(54, 22), blue);
  EXPECT_EQ(canvas.at(74, 48), blue);
  EXPECT_EQ(canvas.at(86, 48), blue);
  EXPECT_EQ(canvas.at(80, 48), kClear);
  EXPECT_EQ(canvas.at(50, 80), kClear);
}

}  // namespace picture_icons_test

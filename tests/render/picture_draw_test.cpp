// Picture fills drawn onto a canvas: placement (crop, fill rectangle,
// tiles), opacity, the cache's size levels, animation frames, missing and
// undecodable media, and the fill path that hands pictures on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "picture_fixtures.h"
#include "render/images.h"
#include "render/paint.h"
#include "render/picture.h"

namespace picture_draw_test {

using namespace picture_test;
namespace images = sheetloom_render::images;
namespace paint = sheetloom_render::paint;
namespace raster = sheetloom_raster;
using sheetloom_geom::Affine;
using sheetloom_geom::Rect;
using Px = std::array<std::uint8_t, 4>;

constexpr model::Rgba kRed = model::Rgba::opaque(255, 0, 0);
constexpr model::Rgba kGreen = model::Rgba::opaque(0, 255, 0);
constexpr model::Rgba kBlue = model::Rgba::opaque(0, 0, 255);
constexpr model::Rgba kWhite = model::Rgba::opaque(255, 255, 255);
constexpr Px kClear{0, 0, 0, 0};

Px px(model::Rgba c) { return {c.r, c.g, c.b, c.a}; }

// The fill drawn over `rect` under `transform`, clipped to `rect` as the
// shape drawing does, on a canvas of width × height.
fill_test::Canvas drawn(const model::Presentation& deck, const model::style::PictureFill& fill, const Rect& rect,
                        int width, int height, const Affine& transform = {}, bool animate = false, double time = 0) {
  return fill_test::draw(width, height, [&](raster::Context& context) {
    context.set_transform(transform);
    raster::LayerOptions clip;
    clip.clip = sheetloom_render::rect_path(rect);
    context.push_layer(clip);
    paint::picture(context, deck, fill, rect, transform, animate, time);
    context.pop_layer();
  });
}

// Vertical bands of 10 pixels: red, green, blue, white.
std::vector<std::uint8_t> bands() {
  return png_of(40, 10, [](std::uint32_t x, std::uint32_t) {
    const model::Rgba colours[] = {kRed, kGreen, kBlue, kWhite};
    return colours[x / 10];
  });
}

TEST(PictureDraw, missing_media_draws_the_grey_box_with_its_cross) {
  const model::Presentation deck = render_test::deck();
  const auto canvas = drawn(deck, fill_of(12345), {0, 0, 40, 40}, 40, 40);
  EXPECT_EQ(canvas.at(20, 4), (Px{230, 230, 230, 255}));
  // The diagonals, a grey of 160 one unit wide, darken the pixels they cross.
  for (const auto& [x, y] : {std::pair{20, 20}, std::pair{3, 36}, std::pair{36, 36}}) {
    const Px p = canvas.at(x, y);
    EXPECT_LT(p[0], 200);
    EXPECT_GE(p[0], 160);
    EXPECT_EQ(p[3], 255);
  }
}

TEST(PictureDraw, crop_fractions_choose_the_part_of_the_picture_shown) {
  const model::Presentation deck = deck_with(bands());
  struct Case {
    const char* what;
    model::style::RelativeRect crop;
    int x;
    Px expected;
  };
  const Case cases[] = {
      {"whole, left band", {}, 5, px(kRed)},
      {"whole, right band", {}, 195, px(kWhite)},
      // The middle half (green and blue) over the whole rectangle.
      {"halves cut, left", {0.25, 0, 0.25, 0}, 5, px(kGreen)},
      {"halves cut, right", {0.25, 0, 0.25, 0}, 195, px(kBlue)},
      // The last pixel before the cut shows none of the white cut away.
      {"halves cut, at the cut", {0.25, 0, 0.25, 0}, 199, px(kBlue)},
      // Right 1 counts as 0.99: with left -0.5 the picture starts at 98 %.
      {"right 1 as 0.99", {-0.5, 0, 1, 0}, 198, px(kRed)},
      {"right 1 as 0.99, before", {-0.5, 0, 1, 0}, 190, kClear},
      // Nothing visible left: a sliver 0.000001 wide fills the rectangle.
      {"visible fraction 0", {0.6, 0, 0.4, 0}, 100, px(kBlue)},
      {"not finite counts 0", {render_test::kNaN, 0, render_test::kInf, 0}, 5, px(kRed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::style::PictureFill fill = fill_of();
    fill.crop = c.crop;
    EXPECT_EQ(drawn(deck, fill, {0, 0, 200, 20}, 200, 20).at(c.x, 10), c.expected);
  }
}

TEST(PictureDraw, fill_rectangle_insets_the_picture) {
  const model::Presentation deck = deck_with(solid_png(8, 8, kRed));
  model::style::PictureFill fill = fill_of();
  fill.mode = model::style::PictureMode::Stretch{{0.1, 0.1, 0.1, 0.1}};
  const auto canvas = drawn(deck, fill, {0, 0, 100, 50}, 100, 50);
  EXPECT_EQ(canvas.at(9, 25), kClear);
  EXPECT_EQ(canvas.at(10, 25), px(kRed));
  EXPECT_EQ(canvas.at(89, 25), px(kRed));
  EXPECT_EQ(canvas.at(90, 25), kClear);
  EXPECT_EQ(canvas.at(50, 4), kClear);
  EXPECT_EQ(canvas.at(50, 5), px(kRed));
  EXPECT_EQ(canvas.at(50, 44), px(kRed));
  EXPECT_EQ(canvas.at(50, 45), kClear);
}

TEST(PictureDraw, a_large_photograph_drawn_small_is_kept_at_its_size_level) {
  const model::Presentation deck = deck_with(solid_png(4000, 3000, kGreen));
  const model::SharedBytes& bytes = deck.media_items.back().bytes;
  const auto canvas = drawn(deck, fill_of(), {0, 0, 200, 150}, 200, 150);
  EXPECT_EQ(canvas.at(100, 75), px(kGreen));
  const auto key = images::adjust_key({});
  const auto map = images::CACHE.find(bytes, 8, key);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->width, 256u);
  EXPECT_EQ(map->height, 192u);
  EXPECT_FALSE(images::CACHE.find(bytes, 9, key));
  // Twice the size: the next level, decoded again.
  drawn(deck, fill_of(), {0, 0, 400, 300}, 10, 10);
  EXPECT_EQ(images::CACHE.find(bytes, 9, key)->width, 512u);
}

TEST(PictureDraw, pictures_past_their_level_by_the_slack_are_kept_at_the_level) {
  // Up to level 10 a picture keeps its pixels up to twice the level's side;
  // from level 11 up to 4/3 of it. Past that it is downscaled to the level.
  struct Case {
    double drawn;  // the drawn width, which picks the level
    std::uint32_t level, width, height, kept_width, kept_height;
  };
  for (const Case c : {Case{200, 8, 256, 192, 256, 192}, Case{200, 8, 400, 300, 400, 300},
                       Case{200, 8, 512, 384, 512, 384}, Case{200, 8, 520, 390, 256, 192},
                       Case{2000, 11, 2730, 100, 2730, 100}, Case{2000, 11, 2740, 100, 2048, 75},
                       Case{2000, 11, 3072, 2373, 2048, 1582}}) {
    SCOPED_TRACE(testing::Message() << c.width << " at level " << c.level);
    const model::Presentation deck = deck_with(solid_png(c.width, c.height, kGreen));
    const double height = c.drawn * c.height / c.width;
    const auto canvas = drawn(deck, fill_of(), {0, 0, c.drawn, height}, 10, 10);
    EXPECT_EQ(canvas.at(5, 0), px(kGreen));
    const auto map = images::CACHE.find(deck.media_items.back().bytes, c.level, images::adjust_key({}));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width, c.kept_width);
    EXPECT_EQ(map->height, c.kept_height);
  }
}

TEST(PictureDraw, the_largest_level_fits_the_canvas_limit) {
  // 40,000 pixels drawn 1:1 ask for level 15 (32,768), past what the
  // canvas draws as an image: the map is kept at 32,766, the largest side
  // that still draws when scaled.
  const model::Presentation deck = deck_with(solid_png(40'000, 2, kBlue));
  const auto canvas = drawn(deck, fill_of(), {0, 0, 40'000, 2}, 64, 2);
  EXPECT_EQ(canvas.at(30, 1), px(kBlue));
  EXPECT_EQ(canvas.at(63, 0), px(kBlue));
  const auto map = images::CACHE.find(deck.media_items.back().bytes, 15, images::adjust_key({}));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->width, images::kMaxDrawnSide);
}

// 32 × 16 at 96 dpi: top left red, bottom left green, top right blue,
// bottom right white.
std::vector<std::uint8_t> quadrants() {
  return png_of(32, 16, [](std::uint32_t x, std::uint32_t y) {
    return x < 16 ? (y < 8 ? kRed : kGreen) : (y < 8 ? kBlue : kWhite);
  });
}

TEST(PictureDraw, tiles_at_three_quarters_of_their_pixels_from_the_alignment) {
  const model::Presentation deck = deck_with(quadrants());
  model::style::PictureMode::Tile tile;
  tile.align = "br";
  struct Probe {
    int x, y;
    model::Rgba none, xy;
  };
  // 24 × 12 point tiles, one in the bottom right corner (76..100, 38..50);
  // with "xy" its neighbours are mirrored.
  const Probe probes[] = {
      {80, 40, kRed, kRed},    {95, 40, kBlue, kBlue},  {80, 47, kGreen, kGreen},
      {56, 40, kRed, kBlue},   {71, 40, kBlue, kRed},   {80, 28, kRed, kGreen},
      {80, 35, kGreen, kRed},  {56, 28, kRed, kWhite},  {6, 40, kRed, kBlue},
  };
  for (const char* flip : {"none", "xy"}) {
    SCOPED_TRACE(flip);
    tile.flip = flip;
    model::style::PictureFill fill = fill_of();
    fill.mode = tile;
    const auto canvas = drawn(deck, fill, {0, 0, 100, 50}, 100, 50);
    for (const Probe& p : probes) {
      SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
      EXPECT_EQ(canvas.at(p.x, p.y), px(std::string(flip) == "xy" ? p.xy : p.none));
    }
  }
}

TEST(PictureDraw, tiles_follow_resolution_scale_and_offset) {
  // 192 dpi halves the natural size: 12 × 6 point tiles; sx 2 doubles the
  // width back; tx 5 moves the grid right.
  const model::Presentation deck = deck_with(quadrants());
  model::style::PictureMode::Tile tile;
  tile.scale_x = 2;
  tile.offset_x = 5;
  model::style::PictureFill fill = fill_of();
  fill.mode = tile;
  // The same picture with a pHYs of 7559 pixels per metre (192 dpi).
  std::vector<std::uint8_t> bytes = quadrants();
  const std::vector<std::uint8_t> phys = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x1D, 0x87, 0, 0, 0x1D, 0x87, 1,
                                          0x8f, 0xe5, 0xf1, 0x65};
  bytes.insert(bytes.begin() + 33, phys.begin(), phys.end());
  ASSERT_EQ(images::dpi(bytes), (std::pair<double, double>{192, 192}));
  const model::Presentation sharp = deck_with(bytes);
  const auto canvas = drawn(sharp, fill, {0, 0, 100, 50}, 100, 50);
  // Tiles 24 wide from x = 5 and 6 high from y = 0.
  EXPECT_EQ(canvas.at(6, 1), px(kRed));
  EXPECT_EQ(canvas.at(3, 1), px(kBlue));
  EXPECT_EQ(canvas.at(18, 1), px(kBlue));
  EXPECT_EQ(canvas.at(6, 4), px(kGreen));
  EXPECT_EQ(canvas.at(6, 7), px(kRed));
}

TEST(PictureDraw, tiles_with_unusable_scales_draw_nothing) {
  const model::Presentation deck = deck_with(quadrants());
  for (const double scale : {0.0, -1.0, render_test::kNaN, render_test::kInf, 1e-12}) {
    SCOPED_TRACE(scale);
    model::style::PictureMode::Tile tile;
    tile.scale_y = scale;
    model::style::PictureFill fill = fill_of();
    fill.mode = tile;
    // 1e-12 snaps to one device pixel, so that tile still draws.
    EXPECT_EQ(drawn(deck, fill, {0, 0, 40, 20}, 40, 20).blank(), scale != 1e-12);
  }
}

TEST(PictureOrigin, places_the_first_tile_by_alignment_and_offset) {
  const Rect r{10, 20, 110, 70};
  struct Case {
    const char* align;
    double tx, ty;
    double x, y;
  };
  for (const Case c : {Case{"tl", 0, 0, 10, 20}, Case{"t", 0, 0, 50, 20}, Case{"tr", 0, 0, 90, 20},
                       Case{"l", 0, 0, 10, 40}, Case{"ctr", 0, 0, 50, 40}, Case{"r", 0, 0, 90, 40},
                       Case{"bl", 0, 0, 10, 60}, Case{"b", 0, 0, 50, 60}, Case{"br", 3, -4, 93, 56},
                       Case{"middle", 1, 1, 11, 21}, Case{"ctr", render_test::kNaN, render_test::kInf, 50, 40}}) {
    SCOPED_TRACE(c.align);
    const auto p = paint::tile_origin(r, c.align, 20, 10, c.tx, c.ty);
    EXPECT_DOUBLE_EQ(p.x, c.x);
    EXPECT_DOUBLE_EQ(p.y, c.y);
  }
}

TEST(PictureDraw, alpha_below_one_draws_through_a_layer) {
  const model::Presentation deck = deck_with(solid_png(4, 4, kRed));
  for (const auto& [alpha, expected] : {std::pair{0.5, Px{128, 0, 0, 128}}, std::pair{0.95, Px{242, 0, 0, 242}}, std::pair{0.9995, px(kRed)},
                                       std::pair{-1.0, kClear}, std::pair{render_test::kNaN, px(kRed)}}) {
    SCOPED_TRACE(alpha);
    model::style::PictureFill fill = fill_of();
    fill.alpha = alpha;
    const Px got = drawn(deck, fill, {0, 0, 10, 10}, 10, 10).at(5, 5);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(got[ch], expected[ch], 1) << ch;
  }
}

TEST(PictureDraw, adjustments_reach_the_drawn_pixels) {
  const model::Presentation deck = deck_with(solid_png(4, 4, kRed));
  model::style::PictureFill fill = fill_of();
  fill.adjust.grayscale = true;
  EXPECT_EQ(drawn(deck, fill, {0, 0, 10, 10}, 10, 10).at(5, 5), (Px{54, 54, 54, 255}));
  EXPECT_EQ(drawn(deck, fill_of(), {0, 0, 10, 10}, 10, 10).at(5, 5), px(kRed));
}

TEST(PictureDraw, animated_pictures_show_the_frame_at_the_time) {
  const model::Presentation deck = deck_with(read_file(fixture("anim3.gif")));
  struct Case {
    bool animate;
    double time;
    model::Rgba colour;
  };
  for (const Case c : {Case{true, 0.25, kBlue}, Case{true, 0.15, kGreen}, Case{true, 0.35, kRed},
                       Case{false, 0.25, kRed}}) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(drawn(deck, fill_of(), {0, 0, 16, 16}, 16, 16, {}, c.animate, c.time).at(8, 8), px(c.colour));
  }
}

TEST(PictureDraw, threads_share_the_cache_while_drawing_the_same_pictures) {
  // Several renders at once over the same media and levels: each decodes
  // or finds the map and draws it; none sees another's half-made entry.
  const model::Presentation deck = deck_with(bands());
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        const double width = 40 << (i % 4);
        model::style::PictureFill fill = fill_of();
        fill.adjust.brightness = (t % 2) * 0.01;
        const auto canvas = drawn(deck, fill, {0, 0, width, 10}, 40, 10, Affine::scale(40 / width, 1));
        wrong[t] += canvas.at(5, 5)[0] < 250 || canvas.at(15, 5)[1] < 250;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, (std::vector<int>{0, 0, 0, 0}));
}

TEST(PictureDraw, undecodable_media_is_remembered_until_256_others_failed) {
  model::Presentation deck = render_test::deck();
  for (std::uint32_t id = 1; id <= 257; ++id) {
    model::MediaItem item;
    item.bytes = model::SharedBytes(std::vector<std::uint8_t>{'n', 'o', 'p', 'e', std::uint8_t(id)});
    item.id = model::MediaId{id};
    deck.media_items.push_back(std::move(item));
  }
  const model::SharedBytes& first = deck.media_items.front().bytes;
  const auto canvas = drawn(deck, fill_of(1), {0, 0, 20, 20}, 20, 20);
  EXPECT_EQ(canvas.at(10, 2), (Px{230, 230, 230, 255}));
  EXPECT_TRUE(images::CACHE.failed(first));
  for (std::uint32_t id = 2; id <= 256; ++id) drawn(deck, fill_of(id), {0, 0, 2, 2}, 2, 2);
  EXPECT_TRUE(images::CACHE.failed(first));
  drawn(deck, fill_of(257), {0, 0, 2, 2}, 2, 2);
  EXPECT_FALSE(images::CACHE.failed(first));
}

TEST(PictureDraw, pictures_with_oversized_headers_are_refused_before_decoding) {
  // A PNG header claiming 30,000 × 30,000 pixels (3.4 GB of RGBA), a GIF
  // screen of 65,535 × 65,535 and one of 8,192 × 8,192 (256 MiB of RGBA
  // from 40 bytes, over the 16,777,216 pixels a screen may have), each with
  // a frame: none is decoded.
  std::vector<std::uint8_t> png = solid_png(1, 1, kRed);
  for (const int at : {16, 20}) {
    png[at + 2] = 0x75;
    png[at + 3] = 0x30;
  }
  EXPECT_FALSE(images::decode_at(png, 256));
  EXPECT_FALSE(images::decode_at(gif_of(65'535, 65'535, 1, 0), 256));
  EXPECT_FALSE(images::decode_at(gif_of(8192, 8192, 1, 0), 256));
  EXPECT_TRUE(images::decode_at(gif_of(16, 16, 1, 0), 256));
  EXPECT_FALSE(images::decode_at(std::vector<std::uint8_t>(64, 0), 256));
}

TEST(PictureDraw, picture_fills_of_paths_draw_the_picture_in_the_fill_box) {
  model::Presentation deck = deck_with(bands());
  const auto ctx = *model::resolve::Ctx::for_slide(deck, *deck.slides.front());
  const model::Fill fill{fill_of()};
  const auto canvas = fill_test::draw(80, 20, [&](raster::Context& context) {
    paint::fill_path(context, ctx, fill, std::nullopt, sheetloom_render::rect_path({0, 0, 40, 20}), {0, 0, 80, 20},
                     {}, sheetloom_geom::PathFill::norm, 1);
  });
  EXPECT_EQ(canvas.at(5, 10), px(kRed));
  EXPECT_EQ(canvas.at(35, 10), px(kGreen));
  EXPECT_EQ(canvas.at(45, 10), kClear);  // the path ends at 40
}

TEST(PictureDraw, pictures_that_do_not_rotate_stay_upright_in_turned_paths) {
  // A square turned a quarter: (x, y) lands on (40 - y, x). Bands that turn
  // with it run down the canvas; bands that do not still run across.
  model::Presentation deck = deck_with(bands());
  const auto ctx = *model::resolve::Ctx::for_slide(deck, *deck.slides.front());
  const Affine turned{0, 1, -1, 0, 40, 0};
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed);
    model::style::PictureFill picture = fill_of();
    picture.fixed_orientation = fixed;
    const model::Fill fill{picture};
    const auto canvas = fill_test::draw(40, 40, [&](raster::Context& context) {
      paint::fill_path(context, ctx, fill, std::nullopt, sheetloom_render::rect_path({0, 0, 40, 40}), {0, 0, 40, 40},
                       turned, sheetloom_geom::PathFill::norm, 1);
    });
    EXPECT_EQ(canvas.at(5, 20), px(fixed ? kRed : kBlue));
    EXPECT_EQ(canvas.at(20, 5), px(fixed ? kBlue : kRed));
  }
}

}  // namespace picture_draw_test

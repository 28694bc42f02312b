// Metafile pictures drawn into pixels: canvas sizes, premultiplied and
// straight pixels, pens, bitmaps, pattern tiles and clips, on pictures
// built in code and on EMF bytes written by the test record writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "../metafile/record_writer.h"
#include "metafile/picture.h"
#include "render/metafile_canvas.h"
#include "render/metafile_raster.h"

namespace sheetloom_render::metafile {
namespace {

namespace mf = sheetloom_metafile;
using sheetloom_image::Image;

constexpr std::uint32_t kEmrRectangle = 43;

// Channels in the byte order of the image. They are ints so that a failed expectation prints
// numbers rather than characters.
struct Px {
  int r, g, b, a;
};

// Rows follow each other without padding, four bytes a pixel: (16, 16) in an image 32 wide starts
// at byte (16 · 32 + 16) · 4 = 2112. Nothing is range-checked, so x and y must lie inside the
// image.
Px pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

// Only the first of the three points is filled. Move and Line need no more, and Close leaves even
// that one at 0, 0.
mf::PathCmd cmd(mf::OpKind kind, float x = 0, float y = 0) { return {kind, {mf::PtF{x, y}, {}, {}}}; }

// The corners run along the top edge first, and Close supplies the fourth side back to (x0, y0).
std::vector<mf::PathCmd> box_path(float x0, float y0, float x1, float y1) {
  return {cmd(mf::OpKind::Move, x0, y0), cmd(mf::OpKind::Line, x1, y0), cmd(mf::OpKind::Line, x1, y1),
          cmd(mf::OpKind::Line, x0, y1), cmd(mf::OpKind::Close)};
}

// A picture of `side` × `side` units drawn at `side` pixels: one unit is
// one device pixel.
mf::Picture square_picture(float side) {
  mf::Picture picture;
  picture.width = side;
  picture.height = side;
  return picture;
}

Image drawn(mf::Picture& picture, std::uint32_t target) {
  std::optional<Image> image = render_picture(picture, target);
  // ASSERT_TRUE returns without a value, so it cannot stand in a function that returns an Image.
  EXPECT_TRUE(image);
  return image ? *image : Image{};
}

TEST(MetafileCanvas, SizesFollowTheTargetWithinTheLimits) {
  // The longer side takes the target and the other keeps the proportion. At 8192 × 4096 the canvas
  // is 33,554,432 pixels and passes, while a square is cut to the whole part of √40,000,000 =
  // 6324.6.
  struct Case {
    double width, height;
    std::uint32_t target;
    std::optional<CanvasSize> size;
  } cases[] = {
      {1000, 500, 256, CanvasSize{256, 128}},
      {1000, 500, 8, CanvasSize{16, 8}},       // the target is raised to 16
      {1000, 500, 32768, CanvasSize{8192, 4096}},
      // 8,192 squared is over the 40,000,000 pixels of any picture.
      {1000, 1000, 32768, CanvasSize{6324, 6324}},
      {1000, 999, 8192, CanvasSize{6327, 6321}},
      {0.5, 100, 256, CanvasSize{1, 256}},     // each side at least 1
      {500, 1000, 100, CanvasSize{50, 100}},
      {3, 2, 5, CanvasSize{16, 11}},           // 10.67 rounds up
      {0, 100, 256, std::nullopt},
      {-5, 100, 256, std::nullopt},
      {NAN, 100, 256, std::nullopt},
      {100, INFINITY, 256, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " for " << c.target);
    // Comparing the optionals themselves lets the refused sizes, which expect nullopt, go through
    // the same check as the others.
    EXPECT_EQ(canvas_size(c.width, c.height, c.target), c.size);
  }
}

TEST(MetafileRasterize, AnEmfIsDrawnAtTheCanvasSizeOfItsPicture) {
  mf::testing::EmfWriter file;
  file.record(kEmrRectangle, mf::testing::emr::box(0, 0, 1000, 500));
  const std::vector<std::uint8_t> bytes = file.bytes();
  const mf::ParseResult parsed = mf::parse(bytes);
  ASSERT_TRUE(parsed.picture);
  // The expected size is worked out from the parsed picture, apart from rasterize, so the two
  // paths must agree on it.
  const std::optional<CanvasSize> size = canvas_size(parsed.picture->width, parsed.picture->height, 256);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 256u);
  EXPECT_EQ(size->height, 128u);

  const std::optional<Image> image = rasterize(bytes, 256);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, size->width);
  EXPECT_EQ(image->height, size->height);
  // Stops the test before pixel() indexes a buffer of the wrong length.
  ASSERT_EQ(image->rgba.size(), std::size_t{256} * 128 * 4);
  // The default brush is white and the default pen black: the middle is
  // opaque white, the edge darkened by the pen.
  const Px middle = pixel(*image, 128, 64);
  EXPECT_EQ(middle.a, 255);
  EXPECT_GT(middle.r, 240);
  const Px edge = pixel(*image, 128, 0);
  EXPECT_GT(edge.a, 100);
  EXPECT_LT(edge.r, 200);
}

TEST(MetafileRasterize, BytesThatAreNoUsablePictureGiveNothing) {
  const std::vector<std::uint8_t> garbage(200, 0x41);
  EXPECT_FALSE(rasterize(garbage, 256));
  EXPECT_FALSE(rasterize({}, 256));
  // An EMF with no records at all.
  EXPECT_FALSE(rasterize(mf::testing::EmfWriter().bytes(), 256));
  // A picture of no size.
  mf::Picture empty;
  // This goes straight to render_picture, without the parser, so the refusal has to come from the
  // drawing side.
  EXPECT_FALSE(render_picture(empty, 256));
}

TEST(MetafilePixels, PremultipliesRoundingToNearest) {
  // Four pixels, one case each: 128 · 128 ÷ 255 = 64.25 gives 64, alpha 0 wipes the colour, an
  // opaque pixel is unchanged, and at alpha 1 the channel 254 rounds up to 1 while 1 rounds down
  // to 0.
  const std::vector<std::uint8_t> straight = {255, 128, 0, 128, 200, 100, 50, 0, 10, 20, 30, 255, 1, 254, 255, 1};
  const PixmapPtr map = premul(2, 2, straight);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->width, 2u);
  EXPECT_EQ(map->height, 2u);
  const std::vector<std::uint8_t> expected = {128, 64, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 0, 1, 1, 1};
  EXPECT_EQ(map->pixels, expected);
}

TEST(MetafilePixels, PremultiplyRefusesBadSizes) {
  const std::vector<std::uint8_t> four(16, 255);
  // A side of 0 wants no bytes at all, so a check on the buffer length alone would let this and
  // the next call through.
  EXPECT_FALSE(premul(0, 1, four));
  EXPECT_FALSE(premul(1, 0, four));
  EXPECT_FALSE(premul(65536, 1, four));
  EXPECT_FALSE(premul(3, 2, four));  // 24 bytes wanted, 16 given
  EXPECT_TRUE(premul(2, 2, four));
  EXPECT_TRUE(premul(1, 1, four));   // more bytes than needed is fine
}

TEST(MetafilePixels, StraightensOnlyPartlyTransparentPixels) {
  // Each channel is multiplied by 255 and divided by alpha, rounding to nearest: 64 · 255 ÷ 128 =
  // 127.5 gives 128. In the second case 200 · 255 ÷ 10 = 5100 is far over a byte, hence the limit.
  struct Case {
    std::array<std::uint8_t, 4> premultiplied, straight;
  } cases[] = {
      {{64, 0, 32, 128}, {128, 0, 64, 128}},
      {{10, 200, 0, 10}, {255, 255, 0, 10}},    // held to 255
      {{1, 2, 3, 0}, {1, 2, 3, 0}},             // alpha 0 kept as it is
      {{90, 80, 70, 255}, {90, 80, 70, 255}},   // opaque kept
      {{1, 0, 0, 3}, {85, 0, 0, 3}},            // (1 + 255) / 3
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px(c.premultiplied.begin(), c.premultiplied.end());
    // Works in place, so the array of the case is first copied into a vector.
    straighten(px);
    EXPECT_EQ(px, std::vector<std::uint8_t>(c.straight.begin(), c.straight.end()));
  }
}

TEST(MetafilePixels, AverageColourWeighsByAlpha) {
  // Colour is divided by the sum of the alphas, alpha by the number of pixels, both cut to whole
  // levels: 255 · 128 ÷ 383 = 85.2 gives blue 85, and 383 ÷ 2 = 191.5 gives alpha 191. When the
  // alphas add up to 0 the result is all zero.
  struct Case {
    std::vector<std::uint8_t> rgba;
    std::array<int, 4> expected;  // levels of 255
  } cases[] = {
      // Opaque red and half-transparent blue: red 255·255 ÷ 383 = 169.
      {{255, 0, 0, 255, 0, 0, 255, 128}, {169, 0, 85, 191}},
      // A transparent pixel's colour counts for nothing, but it thins alpha.
      {{0, 255, 0, 255, 255, 255, 255, 0}, {0, 255, 0, 127}},
      {{9, 9, 9, 0, 200, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const sheetloom_raster::Color colour = average_colour(c.rgba);
    // The colour is held in floats from 0 to 1. Scaled back it meets a whole number only because
    // the average was cut to a level first.
    EXPECT_FLOAT_EQ(colour.r * 255, c.expected[0]);
    EXPECT_FLOAT_EQ(colour.g * 255, c.expected[1]);
    EXPECT_FLOAT_EQ(colour.b * 255, c.expected[2]);
    EXPECT_FLOAT_EQ(colour.a * 255, c.expected[3]);
  }
}

TEST(MetafileRasterize, PartlyTransparentFillsComeBackStraight) {
  mf::Picture picture = square_picture(32);
  picture.items.push_back({mf::ShapeItem{box_path(0, 0, 32, 32), mf::rgba(255, 0, 0, 128), true, {}, {}}});
  const Image image = drawn(picture, 32);
  const Px p = pixel(image, 16, 16);
  EXPECT_EQ(p.a, 128);
  // Premultiplied, this red would be 128, so 255 shows that the pixels were straightened on the
  // way out.
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 0);
}

TEST(MetafileRasterize, ThinPensAreStrokedOneDevicePixelWide) {
  // A horizontal line along the middle of row 10, pen 0.2 units at one
  // device pixel a unit.
  for (float width : {0.0f, 0.2f}) {
    SCOPED_TRACE(width);
    mf::Picture picture = square_picture(32);
    // Row 10 spans y 10 to 11, so a pen one pixel wide centred on 10.5 fills it exactly and leaves
    // rows 9 and 11 clear. Left at 0.2 units, the pen would cover only a fifth of the row.
    mf::ShapeItem line{{cmd(mf::OpKind::Move, 4, 10.5f), cmd(mf::OpKind::Line, 28, 10.5f)}, {}, true,
                       mf::StrokeF{mf::rgba(0, 0, 255), width}, {}};
    picture.items.push_back({std::move(line)});
    const Image image = drawn(picture, 32);
    EXPECT_GE(pixel(image, 16, 10).a, 250);
    EXPECT_EQ(pixel(image, 16, 10).b, 255);
    EXPECT_LE(pixel(image, 16, 9).a, 5);
    EXPECT_LE(pixel(image, 16, 11).a, 5);
  }
  // A wide pen keeps its width: 4 pixels.
  mf::Picture picture = square_picture(32);
  // Centred on the boundary y = 10, a pen of 4 spans 8 to 12, which is rows 8 to 11 in full and
  // nothing of 7 or 12.
  picture.items.push_back({mf::ShapeItem{{cmd(mf::OpKind::Move, 4, 10), cmd(mf::OpKind::Line, 28, 10)}, {}, true,
                                         mf::StrokeF{mf::rgba(0, 0, 255), 4}, {}}});
  const Image image = drawn(picture, 32);
  for (std::uint32_t y : {8u, 9u, 10u, 11u}) EXPECT_GE(pixel(image, 16, y).a, 250) << y;
  EXPECT_LE(pixel(image, 16, 7).a, 5);
  EXPECT_LE(pixel(image, 16, 12).a, 5);
}

// An 8 × 8 hatch tile: the top row opaque black, the rest transparent.
std::shared_ptr<mf::Tile> hatch(float pixel_size) {
  auto tile = std::make_shared<mf::Tile>();
  tile->width = 8;
  tile->height = 8;
  tile->pixels.assign(8 * 8 * 4, 0);
  // Only alpha is set; the colour bytes stay 0, which makes the row black.
  for (std::size_t x = 0; x < 8; ++x) tile->pixels[x * 4 + 3] = 255;
  // The size of one tile pixel in picture units: 1 makes the tile 8 device pixels wide in these
  // tests, 2 makes it 16.
  tile->pixel_size = {pixel_size, pixel_size};
  return tile;
}

TEST(MetafileRasterize, SmallPatternTilesFillWithTheirAverageColour) {
  mf::Picture picture = square_picture(32);
  picture.items.push_back({mf::TiledItem{box_path(0, 0, 32, 32), true, hatch(1), {}}});
  const Image image = drawn(picture, 32);
  // 8 of 64 pixels opaque black: alpha 255 · 8 ÷ 64 = 31 everywhere.
  for (std::uint32_t y : {0u, 1u, 5u, 16u}) {
    const Px p = pixel(image, 7, y);
    EXPECT_EQ(p.a, 31) << y;
    EXPECT_EQ(p.r, 0);
  }
}

TEST(MetafileRasterize, LargePatternTilesRepeatNearestPixel) {
  mf::Picture picture = square_picture(32);
  picture.items.push_back({mf::TiledItem{box_path(0, 0, 32, 32), true, hatch(2), {}}});
  const Image image = drawn(picture, 32);
  // Two device pixels a tile pixel: rows 0-1 and 16-17 black, others clear.
  for (std::uint32_t y = 0; y < 32; ++y) {
    // The tile repeats every 8 · 2 = 16 rows and its black row covers the first two. Exact 255 or
    // 0 on both sides of the edge rules out smoothing.
    const bool line = y % 16 < 2;
    EXPECT_EQ(pixel(image, 5, y).a, line ? 255 : 0) << y;
  }
}

TEST(MetafileRasterize, ATransparentTileFillsWithNothing) {
  auto clear = hatch(1);
  std::fill(clear->pixels.begin(), clear->pixels.end(), 0);
  for (std::size_t i = 0; i < clear->pixels.size(); i += 4) clear->pixels[i] = 200;  // colour without alpha
  mf::Picture picture = square_picture(16);
  picture.items.push_back({mf::TiledItem{box_path(0, 0, 16, 16), true, clear, {}}});
  const Image image = drawn(picture, 16);
  // Colour bytes are checked as well as alpha, so the 200 left in the tile must not leak into the
  // image.
  for (std::uint8_t v : image.rgba) ASSERT_EQ(v, 0);
}

TEST(MetafileRasterize, BitmapsFillTheirDestination) {
  mf::Picture picture = square_picture(64);
  mf::BitmapItem bitmap;
  bitmap.width = 2;
  bitmap.height = 2;
  // Row by row from the top: red, green, then blue, white.
  bitmap.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  bitmap.x = 16;
  bitmap.y = 16;
  bitmap.w = 32;
  bitmap.h = 32;
  picture.items.push_back({std::move(bitmap)});
  const Image image = drawn(picture, 64);
  // Each bitmap pixel covers 16 × 16 device pixels, with centres at 24 and 40. The spots at 20 and
  // 43 lie outside those centres, where smoothing has no second colour to mix in; the last two lie
  // outside the destination.
  struct {
    std::uint32_t x, y;
    Px colour;
  } spots[] = {{20, 20, {255, 0, 0, 255}}, {43, 20, {0, 255, 0, 255}}, {20, 43, {0, 0, 255, 255}},
               {43, 43, {255, 255, 255, 255}}, {8, 8, {0, 0, 0, 0}}, {56, 56, {0, 0, 0, 0}}};
  for (const auto& s : spots) {
    const Px p = pixel(image, s.x, s.y);
    EXPECT_EQ(p.r, s.colour.r) << s.x << "," << s.y;
    EXPECT_EQ(p.g, s.colour.g) << s.x << "," << s.y;
    EXPECT_EQ(p.b, s.colour.b) << s.x << "," << s.y;
    EXPECT_EQ(p.a, s.colour.a) << s.x << "," << s.y;
  }
  // Sampled smoothly: beside the seam of red and green both show.
  const Px seam = pixel(image, 31, 20);
  // The seam is at x = 32 and this pixel's centre at 31.5, so a linear blend gives roughly 135 red
  // and 120 green. Nearest-pixel sampling would leave green at 0.
  EXPECT_GT(seam.r, 90);
  EXPECT_GT(seam.g, 90);
}

TEST(MetafileRasterize, BitmapsWhosePixelsCannotBeTakenAreSkipped) {
  mf::Picture picture = square_picture(32);
  mf::BitmapItem short_bitmap;
  short_bitmap.width = 4;
  short_bitmap.height = 4;
  // 4 × 4 pixels want 64 bytes and only 48 are given.
  short_bitmap.pixels.assign(4 * 3 * 4, 255);  // a row short
  short_bitmap.w = 32;
  short_bitmap.h = 32;
  picture.items.push_back({std::move(short_bitmap)});
  // A later, drawable item still shows.
  picture.items.push_back({mf::ShapeItem{box_path(0, 0, 8, 8), mf::rgba(0, 255, 0), true, {}, {}}});
  const Image image = drawn(picture, 32);
  // Inside the bitmap's destination but outside the green box, so any ink here would come from the
  // bitmap.
  EXPECT_EQ(pixel(image, 20, 20).a, 0);
  EXPECT_EQ(pixel(image, 4, 4).g, 255);
}

TEST(MetafileRasterize, ItemsAreDrawnOnlyInsideTheirClip) {
  mf::Picture picture = square_picture(32);
  // The clip ends on a pixel boundary, so column 15 is wholly inside and column 16 wholly outside,
  // with no partial coverage to allow for.
  auto left_half = std::make_shared<const std::vector<mf::RectF>>(std::vector<mf::RectF>{{0, 0, 16, 32}});
  picture.items.push_back({mf::ShapeItem{box_path(0, 0, 32, 32), mf::rgba(0, 0, 0), true, {}, left_half}});
  const Image image = drawn(picture, 32);
  EXPECT_EQ(pixel(image, 8, 16).a, 255);
  EXPECT_EQ(pixel(image, 15, 16).a, 255);
  EXPECT_EQ(pixel(image, 16, 16).a, 0);
  EXPECT_EQ(pixel(image, 24, 16).a, 0);
}

TEST(MetafileRasterize, DrawsInOrderWithSourceOver) {
  mf::Picture picture = square_picture(16);
  picture.items.push_back({mf::ShapeItem{box_path(0, 0, 16, 16), mf::rgba(255, 0, 0), true, {}, {}}});
  // Over opaque red, blue at 128 of 255 leaves 255 − 128 = 127 of the red. Drawn in the other
  // order, the red would hide the blue completely.
  picture.items.push_back({mf::ShapeItem{box_path(0, 0, 8, 16), mf::rgba(0, 0, 255, 128), true, {}, {}}});
  const Image image = drawn(picture, 16);
  const Px over = pixel(image, 4, 8);
  EXPECT_EQ(over.a, 255);
  EXPECT_NEAR(over.r, 127, 1);
  EXPECT_NEAR(over.b, 128, 1);
  // Right of the blue box, the first item is untouched.
  EXPECT_EQ(pixel(image, 12, 8).r, 255);
}

}  // namespace
}  // namespace sheetloom_render::metafile

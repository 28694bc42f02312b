// Slide pictures whose headers claim more pixels than any picture may have
// (tests/support/hostile_inputs.py): a JPEG is drawn from a reduced scale,
// every other format draws as missing, and a metafile is drawn without the
// bitmap it cannot hold. Decoded pictures enter the cache without a second
// copy of their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/decode.h"
#include "render/images.h"
#include "support/hostile_inputs.h"
#include "support/peers.h"

namespace images_hostile_test {

namespace images = sheetloom_render::images;

bool transparent(const images::RgbaImage& image) {
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    if (image.rgba[i] != 0) return false;
  return true;
}

TEST(SlidePictureBudget, pictures_over_the_pixel_budget_draw_as_missing_or_from_a_reduced_jpeg) {
  HUB_NEED("/usr/bin/python3");
  ASSERT_FALSE(hubtest::HostileInputs::folder().empty()) << "hostile_inputs.py failed";
  for (const char* file : {"png_over.png", "png_max.png", "jpeg_max.jpg", "gif_over.gif", "gif_max.gif",
                           "tiff_over.tif", "tiff_max.tif", "webp_over.webp", "webp_max.webp", "bmp_over.bmp",
                           "bmp_max.bmp"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(images::decode_at(hubtest::HostileInputs::read(file), 1024));
  }
  // 8,001 x 5,000 is over 40,000,000 pixels; half of it is not.
  const auto jpeg = images::decode_at(hubtest::HostileInputs::read("jpeg_over.jpg"), 1024);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 4'001u);
  EXPECT_EQ(jpeg->height, 2'500u);
}

// The bitmap inside each metafile is refused; the picture around it is
// still drawn, empty where the bitmap would have been. A bitmap let through
// would paint opaque pixels (black rows, or the JPEG's grey).
TEST(SlidePictureBudget, metafiles_draw_without_a_bitmap_over_the_budget) {
  HUB_NEED("/usr/bin/python3");
  ASSERT_FALSE(hubtest::HostileInputs::folder().empty()) << "hostile_inputs.py failed";
  for (const char* file : {"emf_dib_over.emf", "emf_dib_max.emf", "emf_plus_over.emf", "emf_plus_max.emf",
                           "emf_plus_jpeg_over.emf", "emf_plus_jpeg_max.emf"}) {
    SCOPED_TRACE(file);
    const auto drawn = images::decode_at(hubtest::HostileInputs::read(file), 256);
    ASSERT_TRUE(drawn);
    EXPECT_GT(drawn->width, 0u);
    EXPECT_TRUE(transparent(*drawn));
  }
}

TEST(SlidePictureBudget, a_decoded_picture_becomes_its_pixel_map_without_a_copy) {
  images::RgbaImage image;
  image.width = 2;
  image.height = 1;
  image.rgba = {200, 100, 50, 255, 200, 100, 50, 128};
  const auto copied = images::pixmap(image);
  const std::uint8_t* buffer = image.rgba.data();
  const auto moved = images::pixmap(std::move(image));
  ASSERT_TRUE(copied);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->pixels.data(), buffer) << "the image's own buffer holds the map";
  EXPECT_EQ(moved->pixels, copied->pixels);
  EXPECT_EQ(moved->pixels, (std::vector<std::uint8_t>{200, 100, 50, 255, 100, 50, 25, 128}));
}

}  // namespace images_hostile_test

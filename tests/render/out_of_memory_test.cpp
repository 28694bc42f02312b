// Running out of memory while a picture is read: one allocation after
// another is made to fail inside the raster decoders, the metafile reader
// and the slide-picture decode, and each time the picture is simply not
// there (ASan reports anything left behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "failing_new.h"
#include "image/decode.h"
#include "metafile/picture.h"
#include "record_writer.h"
#include "render/images.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace mt = sheetloom_metafile::testing;

Bytes seed(const std::string& name) {
  std::ifstream in(std::filesystem::path(IMAGE_SEEDS_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes small_emf() {
  mt::EmfWriter emf({0, 0, 100, 80}, {0, 0, 2646, 2117}, 1024, 768, 271, 203);
  emf.record(43, mt::Le().i32s({10, 10, 60, 40}));  // EMR_RECTANGLE
  emf.record(42, mt::Le().i32s({20, 20, 90, 70}));  // EMR_ELLIPSE
  return emf.bytes();
}

Bytes small_wmf() {
  mt::WmfWriter wmf(0, 0, 100, 80, 1440);
  wmf.record(0x041B, mt::Le().i16s({40, 60, 10, 10}));  // META_RECTANGLE: bottom, right, top, left
  return wmf.bytes();
}

// Fails each of the first allocations of `read`, then a spread of the rest,
// and hands `check` whether the failure was reached.
void each_failure(const std::string& what, const std::function<bool()>& read) {
  const std::uint64_t before = hubtest::allocations();
  ASSERT_TRUE(read()) << what << " does not read with memory to spare";
  const std::uint64_t needed = hubtest::allocations() - before;
  ASSERT_GT(needed, 0u) << what;
  for (std::uint64_t n = 1; n <= needed; n += n < 32 ? 1 : std::max<std::uint64_t>(1, needed / 200)) {
    hubtest::fail_allocation(n);
    const bool read_anyway = read();
    const bool failed = hubtest::allocation_failed();
    hubtest::fail_allocation(0);
    ASSERT_TRUE(failed) << what << ": allocation " << n << " of " << needed << " was never made";
    EXPECT_FALSE(read_anyway) << what << ": allocation " << n << " failed and a picture came back";
  }
}

TEST(PicturesOutOfMemory, ARasterDecodeGivesItsFailure) {
  for (const char* name : {"rgba.png", "rgb.jpg", "anim.gif", "le.tif", "lossless.webp", "24.bmp"}) {
    const Bytes bytes = seed(name);
    ASSERT_FALSE(bytes.empty()) << name;
    each_failure(name, [&] {
      auto image = sheetloom_image::decode(bytes, {});
      if (!image && hubtest::allocation_failed()) {
        EXPECT_EQ(image.failure().message, "not enough memory to decode the picture") << name;
      }
      return image.ok();
    });
  }
}

TEST(PicturesOutOfMemory, AMetafileGivesNoPicture) {
  const std::pair<const char*, Bytes> cases[] = {{"EMF", small_emf()}, {"WMF", small_wmf()}};
  for (const auto& [what, bytes] : cases) {
    each_failure(what, [&] {
      auto parsed = sheetloom_metafile::parse(bytes);
      if (!parsed.picture && hubtest::allocation_failed()) {
        EXPECT_EQ(parsed.error, sheetloom_metafile::Error::OutOfMemory) << what;
      }
      return parsed.picture.has_value();
    });
  }
}

TEST(PicturesOutOfMemory, ASlidePictureDrawsAsMissing) {
  const std::pair<const char*, Bytes> cases[] = {
      {"PNG", seed("rgba.png")}, {"JPEG", seed("rgb.jpg")}, {"EMF", small_emf()}};
  for (const auto& [what, bytes] : cases) {
    each_failure(std::string(what) + " decode", [&] {
      return sheetloom_render::images::decode_at(bytes, 64).has_value();
    });
    const auto image = sheetloom_render::images::decode_at(bytes, 64);
    ASSERT_TRUE(image) << what;
    each_failure(std::string(what) + " pixel map", [&] { return sheetloom_render::images::pixmap(*image) != nullptr; });
  }
}

}  // namespace

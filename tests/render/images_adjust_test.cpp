// Pixel adjustments, their cache key, premultiplication, the resolution
// read from headers, and resampling.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "picture_fixtures.h"
#include "render/images.h"

namespace images_adjust_test {

using namespace picture_test;
namespace images = sheetloom_render::images;
using Adjust = model::style::PictureAdjust;
using Px = std::array<std::uint8_t, 4>;

// The adjustment works in place, so the pixel is wrapped in a 1 × 1 image and read back from it.
Px adjusted(Px in, const Adjust& adjust) {
  images::RgbaImage image{1, 1, {in[0], in[1], in[2], in[3]}};
  images::apply_adjust(image, adjust);
  return {image.rgba[0], image.rgba[1], image.rgba[2], image.rgba[3]};
}

// Takes a plain function pointer, to which only a lambda without captures converts. Each
// adjustment starts from the defaults, so a table row names just the fields it changes.
Adjust with(void (*set)(Adjust&)) {
  Adjust a;
  set(a);
  return a;
}

struct AdjustCase {
  const char* what;
  Adjust adjust;
  Px in;
  Px out;
};

TEST(PictureAdjust, each_effect_changes_pixels_as_its_formula_says) {
  const auto white_to_clear = [](Adjust& a) { a.color_change = model::Rgba::opaque(255, 255, 255); };
  // Results are compared exactly, so each row fixes the rounding too. Grey is the luma: pure red
  // gives 0.2126 × 255 = 54.2, hence 54. At saturation 2 the pixel (200, 100, 50) becomes 282,
  // 82.35 and -17.65, which clamp and round to 255, 82 and 0.
  const AdjustCase cases[] = {
      {"no adjustment", {}, {12, 34, 56, 78}, {12, 34, 56, 78}},
      {"grayscale", with([](Adjust& a) { a.grayscale = true; }), {255, 0, 0, 255}, {54, 54, 54, 255}},
      {"colour change within 7", with(white_to_clear), {250, 250, 250, 255}, {250, 250, 250, 0}},
      {"colour change at 7", with(white_to_clear), {248, 255, 250, 255}, {248, 255, 250, 0}},
      {"colour change past 7", with(white_to_clear), {247, 255, 255, 255}, {247, 255, 255, 255}},
      // A changed pixel skips every later step, alpha inversion included.
      {"colour change before inversion",
       with([](Adjust& a) {
         a.color_change = model::Rgba::opaque(255, 255, 255);
         // If inversion still ran on the changed pixel, its alpha of 0 would come out as 255.
         a.alpha_invert = true;
       }),
       {255, 255, 255, 255},
       {255, 255, 255, 0}},
      // k = 100: channels are pushed far from 127.5 and clamp; 127 lands
      // on 77.5 (a hair above in floating point) and rounds up.
      {"contrast 1", with([](Adjust& a) { a.contrast = 1; }), {130, 125, 127, 255}, {255, 0, 78, 255}},
      // k = 0: every channel becomes 127.5, rounded half away from zero.
      {"contrast -1", with([](Adjust& a) { a.contrast = -1; }), {0, 200, 255, 255}, {128, 128, 128, 255}},
      // offset = 0.5 × 255 × (1 + 1) × 0.5.
      {"brightness 0.5", with([](Adjust& a) { a.brightness = 0.5; }), {0, 100, 200, 9}, {128, 228, 255, 9}},
      {"brightness and contrast -1 clamp to the range",
       with([](Adjust& a) {
         // Contrast -1 alone turns these same channels into 128, as an earlier row shows, so the
         // zeros here come from the brightness.
         a.brightness = -3;
         a.contrast = -1;
       }),
       {0, 200, 255, 255},
       {0, 0, 0, 255}},
      {"bi-level under", with([](Adjust& a) { a.bilevel_threshold = 0.5; }), {120, 120, 120, 200}, {0, 0, 0, 200}},
      {"bi-level at", with([](Adjust& a) { a.bilevel_threshold = 0.5; }), {128, 128, 128, 200}, {255, 255, 255, 200}},
      {"alpha inversion", with([](Adjust& a) { a.alpha_invert = true; }), {1, 2, 3, 40}, {1, 2, 3, 215}},
      // Luma 117.65: each channel moves from it by the factor.
      {"saturation 2", with([](Adjust& a) { a.saturation = 2.0; }), {200, 100, 50, 255}, {255, 82, 0, 255}},
      {"saturation held to 4", with([](Adjust& a) { a.saturation = 9.0; }), {200, 100, 50, 7}, {255, 47, 0, 7}},
      {"grayscale over saturation",
       with([](Adjust& a) {
         // Saturation 2 alone would leave this pixel pure red: 54.2 + 2 × 200.8 clamps to 255, and
         // 54.2 - 108.4 clamps to 0. Three equal channels show that grayscale decides the result.
         a.saturation = 2.0;
         a.grayscale = true;
       }),
       {255, 0, 0, 255},
       {54, 54, 54, 255}},
      // V = 0.5: half way from the first colour to the second.
      {"duotone",
       with([](Adjust& a) {
         // Black has a luma of 0 and so takes the first colour unchanged.
         a.duotone = {model::ColorRef::rgb(model::Rgba::opaque(0, 0, 100)),
                      model::ColorRef::rgb(model::Rgba::opaque(200, 255, 100))};
       }),
       {0, 0, 0, 255},
       {0, 0, 100, 255}},
      {"duotone of white",
       with([](Adjust& a) {
         // White takes the second colour whole. Its green is 254, not 255, so a channel left over
         // from the white input would show.
         a.duotone = {model::ColorRef::rgb(model::Rgba::opaque(0, 0, 100)),
                      model::ColorRef::rgb(model::Rgba::opaque(200, 254, 100))};
       }),
       {255, 255, 255, 255},
       {200, 254, 100, 255}},
      // Colours that are not plain stand in as black and white.
      {"duotone of unresolved colours",
       with([](Adjust& a) { a.duotone = {model::ColorRef::scheme("accent1"), model::ColorRef::scheme("accent2")}; }),
       {255, 0, 0, 255},
       {54, 54, 54, 255}},
  };
  for (const AdjustCase& c : cases) {
    // The trace names the row in a failure, and the expectation lets the remaining rows run.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adjusted(c.in, c.adjust), c.out);
  }
}

TEST(PictureAdjust, duotone_maps_grey_levels_along_the_pair) {
  Adjust a;
  // From black to pure red, the red channel shows the position along the pair directly, while
  // green and blue must stay 0.
  a.duotone = {model::ColorRef::rgb(model::Rgba::opaque(0, 0, 0)), model::ColorRef::rgb(model::Rgba::opaque(255, 0, 0))};
  // Luma of (0, 128, 0) is 0.7152 × 128 = 91.5: V = 0.359, red 91.5 → 92.
  EXPECT_EQ(adjusted({0, 128, 0, 255}, a), (Px{92, 0, 0, 255}));
}

TEST(PictureAdjust, key_is_equal_for_equal_adjustments_and_differs_otherwise) {
  Adjust plain;
  Adjust zero_sign;
  // Negative zero equals zero but has different bits, so a key made from the raw bits would split
  // two equal adjustments.
  zero_sign.brightness = -0.0;
  EXPECT_EQ(images::adjust_key(plain), images::adjust_key(zero_sign));
  // An absent saturation is a factor of 1.
  EXPECT_EQ(images::adjust_key(plain), images::adjust_key(with([](Adjust& a) { a.saturation = 1.0; })));
  // Each variant departs from the defaults in one field, so a field missing from the key makes two
  // keys collide. The two colour changes differ only in blue and the two duotones only in their
  // second colour, which checks that the parts count as well.
  const Adjust variants[] = {
      with([](Adjust& a) { a.saturation = 0.0; }),
      with([](Adjust& a) { a.saturation = 2.0; }),
      with([](Adjust& a) { a.brightness = 0.1; }),
      with([](Adjust& a) { a.contrast = 0.1; }),
      with([](Adjust& a) { a.grayscale = true; }),
      with([](Adjust& a) { a.bilevel_threshold = 0.5; }),
      with([](Adjust& a) { a.alpha_invert = true; }),
      with([](Adjust& a) { a.color_change = model::Rgba::opaque(1, 2, 3); }),
      with([](Adjust& a) { a.color_change = model::Rgba::opaque(1, 2, 4); }),
      with([](Adjust& a) {
        a.duotone = {model::ColorRef::rgb(model::Rgba::opaque(0, 0, 0)), model::ColorRef::scheme("accent1")};
      }),
      with([](Adjust& a) {
        a.duotone = {model::ColorRef::rgb(model::Rgba::opaque(0, 0, 0)),
                     model::ColorRef::rgb(model::Rgba::opaque(9, 9, 9))};
      }),
  };
  // The default's key goes in first, so a variant that is mistaken for no adjustment also shows up
  // as a duplicate.
  std::vector<std::uint64_t> keys{images::adjust_key(plain)};
  for (const Adjust& a : variants) {
    // A copy must give the same key, so the key has to rest on the values and not on where they
    // are stored.
    EXPECT_EQ(images::adjust_key(a), images::adjust_key(Adjust(a)));
    keys.push_back(images::adjust_key(a));
  }
  // Sorting puts equal keys side by side, so a single pass over neighbours compares every key with
  // all the others.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(PictureMap, premultiplies_with_rounding_and_refuses_sides_past_65535) {
  // One half-covered and one clear pixel. For the first, (255 × 128 + 127) ÷ 255 = 128.5, cut to
  // 128, and (128 × 128 + 127) ÷ 255 = 64.7, cut to 64. A clear pixel loses its colour altogether.
  const images::RgbaImage image{2, 1, {255, 128, 1, 128, 200, 100, 50, 0}};
  const auto map = images::pixmap(image);
  ASSERT_TRUE(map);
  // (c × A + 127) ÷ 255 in integers.
  EXPECT_EQ(map->pixels, (std::vector<std::uint8_t>{128, 64, 1, 128, 0, 0, 0, 0}));
  EXPECT_FALSE(images::pixmap({65'536, 1, std::vector<std::uint8_t>(65'536 * 4)}));
  // Both long images have buffers of the right length, so only the side decides between them.
  EXPECT_TRUE(images::pixmap({65'535, 1, std::vector<std::uint8_t>(65'535 * 4)}));
  EXPECT_FALSE(images::pixmap({0, 0, {}}));
  // Four pixels need 16 bytes; a buffer one byte short is refused, not read past its end.
  EXPECT_FALSE(images::pixmap({2, 2, std::vector<std::uint8_t>(15)}));
}

// A PNG signature, IHDR and a pHYs chunk of the given density and unit,
// then IDAT (check sums are not read by the resolution walk).
std::vector<std::uint8_t> png_with_phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG stores its numbers with the highest byte first.
  const auto u32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
  };
  const auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    // The length covers the data alone. Type, length and check sum add 12 bytes to every chunk,
    // and a walk that steps from chunk to chunk relies on that.
    u32(std::uint32_t(data.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    // Four zero bytes hold the place of the check sum, so the next chunk starts where a reader
    // expects it.
    u32(0);
  };
  // The header's 13 data bytes stay zero, since only the chunk's length matters here. With the
  // signature it takes 8 + 25 = 33 bytes.
  chunk("IHDR", std::vector<std::uint8_t>(13));
  std::vector<std::uint8_t> phys;
  for (std::uint32_t v : {x, y})
    for (int s = 24; s >= 0; s -= 8) phys.push_back(std::uint8_t(v >> s));
  phys.push_back(unit);
  chunk("pHYs", phys);
  chunk("IDAT", {});
  return b;
}

std::vector<std::uint8_t> jfif(std::uint8_t unit, std::uint16_t x, std::uint16_t y) {
  // The length of 16 counts itself but not the marker before it, so the whole is 20 bytes.
  // Densities are written high byte first, and the two closing zeros declare an empty thumbnail.
  return {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, unit,
          std::uint8_t(x >> 8), std::uint8_t(x), std::uint8_t(y >> 8), std::uint8_t(y), 0, 0};
}

TEST(PictureResolution, reads_png_and_jfif_densities_within_range) {
  using Dpi = std::optional<std::pair<double, double>>;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Dpi dpi;
  };
  const std::vector<std::uint8_t> whole = png_with_phys(3780, 3780, 1);
  // The signature and header take 33 bytes, pHYs 12 + 9 = 21 and the empty IDAT 12. Rotating from
  // offset 33 by 21 therefore swaps the last two chunks whole.
  std::vector<std::uint8_t> late_phys = whole;
  // IDAT before pHYs: the walk stops there.
  std::rotate(late_phys.begin() + 33, late_phys.begin() + 33 + 21, late_phys.begin() + 33 + 21 + 12);
  // PNG densities are per metre: 3780 × 0.0254 = 96.01, rounded to 96. Per centimetre, 40 × 2.54 =
  // 101.6 becomes 102. The file cut at 40 bytes ends inside the length and type of pHYs. One
  // density out of range refuses the pair, even when the other is plausible.
  const Case cases[] = {
      {"96 dpi", png_with_phys(3780, 3780, 1), Dpi{{96, 96}}},
      {"unequal", png_with_phys(11811, 5906, 1), Dpi{{300, 150}}},
      {"2.54 dpi is implausible", png_with_phys(100, 100, 1), std::nullopt},
      {"no unit", png_with_phys(3780, 3780, 0), std::nullopt},
      {"pHYs after IDAT", late_phys, std::nullopt},
      {"cut short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 40), std::nullopt},
      {"JFIF per inch", jfif(1, 72, 300), Dpi{{72, 300}}},
      {"JFIF per centimetre", jfif(2, 40, 118), Dpi{{102, 300}}},
      {"JFIF aspect only", jfif(0, 1, 1), std::nullopt},
      {"JFIF below 10", jfif(1, 9, 72), std::nullopt},
      {"JFIF above 10,000", jfif(1, 10'001, 72), std::nullopt},
      {"not a picture", {'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(images::dpi(c.bytes), c.dpi);
  }
}

TEST(PictureResize, averages_under_the_tent_and_keeps_flat_areas_flat) {
  // A flat colour stays exactly that colour at any size.
  images::RgbaImage flat{40, 30, {}};
  for (int i = 0; i < 40 * 30; ++i) flat.rgba.insert(flat.rgba.end(), {10, 200, 90, 255});
  // The sizes shrink both sides, shrink to a single pixel, keep one side while shrinking the
  // other, and enlarge by a factor that is not whole.
  for (const auto& [w, h] : {std::pair{7u, 5u}, std::pair{1u, 1u}, std::pair{40u, 3u}, std::pair{80u, 61u}}) {
    const images::RgbaImage out = images::resize(flat, w, h);
    // The sizes are asserted first because the loop below takes its length from the result.
    // Asserting there too stops at the first wrong pixel instead of reporting thousands.
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
      ASSERT_EQ((Px{out.rgba[i], out.rgba[i + 1], out.rgba[i + 2], out.rgba[i + 3]}), (Px{10, 200, 90, 255}));
  }
  // Halving a 4-pixel row: each output takes the tent over its neighbours,
  // so black|white gives a grey on each side.
  const images::RgbaImage row{4, 1, {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}};
  const images::RgbaImage half = images::resize(row, 2, 1);
  // Each output must hold some of the far side, but less than a quarter of it.
  EXPECT_GT(half.rgba[0], 0);
  EXPECT_LT(half.rgba[0], 64);
  EXPECT_GT(half.rgba[4], 191);
  EXPECT_LT(half.rgba[4], 255);
  // The row is symmetric, so what one side gains the other loses. A far share of one seventh, for
  // example, gives 36 and 219, which add up to 255.
  EXPECT_EQ(int(half.rgba[0]) + half.rgba[4], 255);
}

TEST(PictureResize, transparent_pixels_lend_no_colour) {
  // Red beside fully transparent black: the result is red, half covered.
  const images::RgbaImage pair{2, 1, {255, 0, 0, 255, 0, 0, 0, 0}};
  // A plain average of the channels would give a darkened red of 128. Weighting by alpha keeps red
  // at 255, while the coverage is 127.5, rounded to 128.
  const images::RgbaImage one = images::resize(pair, 1, 1);
  EXPECT_EQ((Px{one.rgba[0], one.rgba[1], one.rgba[2], one.rgba[3]}), (Px{255, 0, 0, 128}));
}

}  // namespace images_adjust_test

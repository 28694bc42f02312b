// Pictures on slides: a large photograph drawn small, first decoded and
// downscaled into the cache, then found there; the triangle downscale on
// its own; and the adjustments over a 1024-pixel picture.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "model/defaults.h"
#include "model/presentation.h"
#include "raster/context.h"
#include "render/images.h"
#include "render/picture.h"
#include "render/png_write.h"

namespace {

namespace images = sheetloom_render::images;
namespace model = sheetloom_model;

// Makes an opaque pattern with four bytes per pixel: red follows the column, green the row and
// blue the pixel number times 7, each kept modulo 256. At width 4000, pixel 4300 lies in column
// 300 of row 1, so it gets red 44, green 1 and blue 30100 mod 256 = 148.
images::RgbaImage photo(std::uint32_t width, std::uint32_t height) {
  images::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const std::size_t p = i / 4;
    image.rgba[i] = std::uint8_t(p % width);
    image.rgba[i + 1] = std::uint8_t(p / width);
    image.rgba[i + 2] = std::uint8_t(p * 7);
    image.rgba[i + 3] = 255;
  }
  return image;
}

// Encodes rows packed without padding, hence a stride of width times 4. A zero result from the
// writer becomes an empty vector, which callers here pass on unchecked.
std::vector<std::uint8_t> png(const images::RgbaImage& image) {
  sheetloom_png_out out{};
  if (!sheetloom_png_write_rgba(image.rgba.data(), image.width, image.height, std::size_t{image.width} * 4, &out))
    return {};
  // The writer's buffer is copied into the vector first, because it is released with std::free on
  // the next line.
  std::vector<std::uint8_t> bytes(out.bytes, out.bytes + out.size);
  std::free(out.bytes);
  return bytes;
}

// Takes the bytes by value and moves them into the media item, so a caller that passes an lvalue
// keeps its own copy. The id 7 must agree with the one draw() puts in its fill, or the picture
// would not refer to this item.
model::Presentation deck_with(std::vector<std::uint8_t> bytes) {
  model::Presentation deck = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
  model::MediaItem item;
  item.bytes = model::SharedBytes(std::move(bytes));
  item.id = model::MediaId{7};
  deck.media_items.push_back(std::move(item));
  return deck;
}

// Sets up a new context and pixel buffer on each call, so both photo benchmarks include that cost.
// The buffer holds 150 rows of 800 bytes, 120,000 in all, and the stride given to render must
// match it.
void draw(const model::Presentation& deck) {
  sheetloom_raster::Context context(200, 150);
  model::style::PictureFill fill;
  fill.media = model::MediaId{7};
  sheetloom_render::paint::picture(context, deck, fill, {0, 0, 200, 150}, {}, false, 0);
  std::vector<std::uint8_t> pixels(200 * 150 * 4);
  context.render(pixels.data(), 200 * 4);
  benchmark::DoNotOptimize(pixels.data());
}

// Each iteration draws a new copy of the media: a cache miss every time.
void BM_PhotoDecodedAndDrawnSmall(benchmark::State& state) {
  // Generating and encoding the photograph happens once, before the loop; the iterations only copy
  // the encoded bytes.
  const std::vector<std::uint8_t> bytes = png(photo(4000, 3000));
  for (auto _ : state) {
    // Copying the encoded bytes and building the deck are set-up, so the clock is stopped around
    // them.
    state.PauseTiming();
    const model::Presentation deck = deck_with(bytes);
    state.ResumeTiming();
    draw(deck);
  }
}
BENCHMARK(BM_PhotoDecodedAndDrawnSmall)->Unit(benchmark::kMillisecond);

void BM_PhotoFoundInCacheAndDrawnSmall(benchmark::State& state) {
  const model::Presentation deck = deck_with(png(photo(4000, 3000)));
  // An untimed first draw pays for decoding and downscaling. The loop then reuses this same deck,
  // since a deck with newly made media would miss the cache again.
  draw(deck);
  for (auto _ : state) draw(deck);
}
BENCHMARK(BM_PhotoFoundInCacheAndDrawnSmall)->Unit(benchmark::kMillisecond);

void BM_TriangleDownscale4000To256(benchmark::State& state) {
  const images::RgbaImage image = photo(4000, 3000);
  // Both sides shrink by the same factor, 4000 / 256 = 3000 / 192 = 15.625, so the proportions are
  // kept.
  for (auto _ : state) benchmark::DoNotOptimize(images::resize(image, 256, 192).rgba.data());
}
BENCHMARK(BM_TriangleDownscale4000To256)->Unit(benchmark::kMillisecond);

void BM_AdjustContrastGrayscale1024(benchmark::State& state) {
  const images::RgbaImage image = photo(1024, 1024);
  model::style::PictureAdjust adjust;
  adjust.contrast = 0.3;
  adjust.brightness = 0.1;
  adjust.grayscale = true;
  for (auto _ : state) {
    // The adjustment works in place, so each iteration needs an unadjusted copy. Copying those 4
    // MiB (1024 x 1024 x 4 bytes) is part of the measured time.
    images::RgbaImage copy = image;
    images::apply_adjust(copy, adjust);
    benchmark::DoNotOptimize(copy.rgba.data());
  }
}
BENCHMARK(BM_AdjustContrastGrayscale1024)->Unit(benchmark::kMillisecond);

}  // namespace

// Any bytes read as a presentation, then every slide drawn 128 pixels wide
// and encoded: never a crash, a leak or undefined behaviour, and never a
// fault caught while drawing. Every image has the canvas size and encodes.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "pptx/log.h"
#include "pptx/read/import.h"
#include "render/render.h"

namespace {

namespace render = sheetloom_render;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "render_deck: %s\n", what);
  std::abort();
}

// Slides drawn per input: a deck of thousands of slides tells nothing more
// and would take the time of many inputs.
constexpr std::size_t kMaxSlides = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader's warnings about broken inputs are expected here by the
  // thousand; writing them would only slow the run.
  static const bool quiet = (sheetloom_pptx::log::set_enabled(false), true);
  (void)quiet;
  auto deck = sheetloom_pptx::import(std::span<const std::uint8_t>(data, size));
  if (!deck.ok()) return 0;
  const sheetloom_model::Presentation& presentation = deck.value();
  render::RenderOptions options;
  options.scale = 128.0 / presentation.slide_size.width;
  const std::size_t slides = std::min(presentation.slides.size(), kMaxSlides);
  for (std::size_t i = 0; i < slides; ++i) {
    const std::uint64_t panics = render::kPanics.load();
    const render::Image image = render::render_slide(presentation, i, options);
    if (render::kPanics.load() != panics) fault("a fault was caught while drawing");
    if (image.width != 128 || image.height == 0 || image.height > 16000) fault("an image outside the canvas size");
    if (image.pixels.size() != std::size_t{image.width} * image.height * 4) fault("pixels that do not fill the image");
    if (image.to_png().empty()) fault("an image that does not encode");
  }
  return 0;
}

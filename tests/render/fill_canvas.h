// A small rasteriser canvas for the fill tests: draw, then read pixels back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decks.h"
#include "model/resolve.h"
#include "raster/context.h"

namespace fill_test {

// A blank deck and its slide's resolution context, for colours given as RGB.
struct Resolving {
  sheetloom_model::Presentation deck = render_test::deck();
  sheetloom_model::resolve::Ctx ctx = *sheetloom_model::resolve::Ctx::for_slide(deck, *deck.slides.front());
};

struct Canvas {
  int width;
  int height;
  std::vector<std::uint8_t> pixels;

  // Premultiplied RGBA of pixel (x, y).
  std::array<std::uint8_t, 4> at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  bool blank() const {
    for (std::uint8_t v : pixels)
      if (v != 0) return false;
    return true;
  }
};

// Runs `draw` on a fresh context of width × height and renders it.
template <class Draw>
Canvas draw(int width, int height, Draw&& draw_on) {
  sheetloom_raster::Context context(width, height);
  draw_on(context);
  Canvas canvas{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  if (!context.render(canvas.pixels.data(), std::size_t(width) * 4)) canvas.pixels.assign(canvas.pixels.size(), 0xEE);
  return canvas;
}

}  // namespace fill_test

// Pictures for the picture tests: fixture files ImageMagick wrote, PNGs made
// in code, ImageMagick run as a peer, and decks that carry media.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fill_canvas.h"
#include "model/presentation.h"
#include "render/png_write.h"

namespace picture_test {

namespace model = sheetloom_model;

inline std::string fixture(const std::string& name) { return std::string(PICTURES_DIR) + "/" + name; }

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG of width × height whose straight RGBA pixel (x, y) is `at(x, y)`.
inline std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height,
                                        const std::function<model::Rgba(std::uint32_t, std::uint32_t)>& at) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const model::Rgba c = at(x, y);
      std::uint8_t* px = rgba.data() + (std::size_t{y} * width + x) * 4;
      px[0] = c.r;
      px[1] = c.g;
      px[2] = c.b;
      px[3] = c.a;
    }
  }
  sheetloom_png_out out{};
  if (!sheetloom_png_write_rgba(rgba.data(), width, height, std::size_t{width} * 4, &out)) return {};
  std::vector<std::uint8_t> bytes(out.bytes, out.bytes + out.size);
  std::free(out.bytes);
  return bytes;
}

inline std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height, model::Rgba c) {
  return png_of(width, height, [c](std::uint32_t, std::uint32_t) { return c; });
}

// A GIF89a of a width × height screen with a four-colour table (black,
// red, lime, blue) and `frames` frames of one pixel at the top-left corner,
// each of colour (frame index mod 3) + 1 with a delay of `delay_cs`
// hundredths of a second.
inline std::vector<std::uint8_t> gif_of(std::uint16_t width, std::uint16_t height, std::size_t frames,
                                        std::uint16_t delay_cs) {
  std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8),
                                 std::uint8_t(height), std::uint8_t(height >> 8), 0x81, 0, 0};
  b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  for (std::size_t i = 0; i < frames; ++i) {
    b.insert(b.end(), {0x21, 0xF9, 4, 0, std::uint8_t(delay_cs), std::uint8_t(delay_cs >> 8), 0, 0});
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
    // LZW, minimum code size 2: clear, the colour index, end.
    const std::uint8_t index = std::uint8_t(i % 3 + 1);
    b.insert(b.end(), {2, 2, std::uint8_t(0x44 | index << 3), 0x01, 0});
  }
  b.push_back(0x3B);
  return b;
}

// What a shell command writes to its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The blank test deck with `bytes` as media item `id`.
inline model::Presentation deck_with(std::vector<std::uint8_t> bytes, std::uint32_t id = 900) {
  model::Presentation deck = render_test::deck();
  model::MediaItem item;
  item.name = "image" + std::to_string(id);
  item.bytes = model::SharedBytes(std::move(bytes));
  item.id = model::MediaId{id};
  deck.media_items.push_back(std::move(item));
  return deck;
}

inline model::style::PictureFill fill_of(std::uint32_t id = 900) {
  model::style::PictureFill fill;
  fill.media = model::MediaId{id};
  return fill;
}

}  // namespace picture_test

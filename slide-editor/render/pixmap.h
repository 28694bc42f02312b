// The premultiplied pixel maps pictures are drawn from: decoded once,
// shared between the picture cache and the paints that draw them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sheetloom_render {

// Premultiplied RGBA8, rows top to bottom without padding; each side 1 to
// 65,535 pixels.
struct Pixmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using PixmapPtr = std::shared_ptr<const Pixmap>;

}  // namespace sheetloom_render

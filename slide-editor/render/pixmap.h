// The premultiplied pixel maps pictures are drawn from: decoded once,
// shared between the picture cache and the paints that draw them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raster/context.h"

namespace sheetloom_render {

// Premultiplied RGBA8, rows top to bottom without padding; each side 1 to
// 65,535 pixels.
struct Pixmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using PixmapPtr = std::shared_ptr<const Pixmap>;

// A paint of the map at full opacity, one unit per pixel; the map must
// outlive the paint's setting.
inline sheetloom_raster::ImagePaint image_paint(const Pixmap& map, sheetloom_raster::Extend x,
                                                sheetloom_raster::Extend y, sheetloom_raster::Quality quality) {
  sheetloom_raster::ImagePaint paint;
  paint.pixels = map.pixels.data();
  paint.width = int(map.width);
  paint.height = int(map.height);
  paint.stride = std::size_t{map.width} * 4;
  paint.extend_x = x;
  paint.extend_y = y;
  paint.quality = quality;
  paint.opacity = 1;
  return paint;
}

}  // namespace sheetloom_render

// The pixel steps of metafile rasterising around the drawing itself: the
// canvas size for a picture, the average colour that stands in for a fill
// pattern drawn too small to show, and premultiplied pixels made straight.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/decode.h"
#include "raster/context.h"

namespace sheetloom_metafile {
struct Picture;
}

namespace sheetloom_render::metafile {

inline constexpr std::uint32_t kMinCanvasSide = 16;
inline constexpr std::uint32_t kMaxCanvasSide = 8192;

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

// The canvas for a picture of `width` × `height` units drawn for `target`
// pixels: the longer side is the target held to 16..8,192 pixels, the
// aspect kept, each side at least 1, and the canvas at most
// `sheetloom_image::kMaxPixels` pixels. None when a side is not a finite
// number above 0.
std::optional<CanvasSize> canvas_size(double width, double height, std::uint32_t target);

// A parsed picture drawn as `rasterize` draws it: on a canvas sized by
// `canvas_size`, straight RGBA. Takes the pixels out of its bitmap items.
// None when the picture's size is unusable or the canvas cannot be made.
std::optional<sheetloom_image::Image> render_picture(sheetloom_metafile::Picture& picture, std::uint32_t target);

// A packed colour of the metafile (red in the lowest byte) for the rasteriser.
sheetloom_raster::Color colour_of(std::uint32_t packed);

// The alpha-weighted mean colour of straight RGBA8 pixels, each channel
// 0..1; transparent black when every pixel is transparent.
sheetloom_raster::Color average_colour(std::span<const std::uint8_t> rgba);

// Premultiplied RGBA8 made straight in place. Pixels of alpha 0 or 255 are
// left as they are; for the others each colour channel becomes
// (A ÷ 2 + c × 255) ÷ A, at most 255.
void straighten(std::span<std::uint8_t> rgba);

}  // namespace sheetloom_render::metafile

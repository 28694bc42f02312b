// EMF and WMF pictures turned into pixels: the metafile interpreter's
// display list drawn onto a canvas of its own at the size asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "geom/path.h"
#include "image/decode.h"
#include "render/pixmap.h"

namespace sheetloom_metafile {
struct Text;
}
namespace sheetloom_raster {
class Context;
}

namespace sheetloom_render::metafile {

// The metafile `bytes` drawn so that its longer side is about `target`
// pixels (the canvas is 16 to 8,192 pixels on that side), as straight RGBA.
// None when the bytes are no metafile the interpreter reads.
std::optional<sheetloom_image::Image> rasterize(std::span<const std::uint8_t> bytes, std::uint32_t target);

// Straight RGBA8 premultiplied, each channel (c × A + 127) ÷ 255. None when a
// side lies outside 1..65,535 or the bytes are fewer than width × height × 4.
PixmapPtr premul(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// One text run of a metafile drawn into `context` (whose transform is left
// as the identity). `transform` maps text space (x along the baseline, y
// downwards, origin at the run's reference point) to device pixels. A run
// whose size cannot be worked out draws nothing.
void draw_text(sheetloom_raster::Context& context, const sheetloom_metafile::Text& text,
               const sheetloom_geom::Affine& transform);

}  // namespace sheetloom_render::metafile

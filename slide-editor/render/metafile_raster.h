// EMF and WMF pictures turned into pixels: the metafile interpreter's
// display list drawn onto a canvas of its own at the size asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/decode.h"
#include "render/pixmap.h"

namespace sheetloom_render::metafile {

// The metafile `bytes` drawn so that its longer side is about `target`
// pixels (the canvas is 16 to 8,192 pixels on that side), as straight RGBA.
// None when the bytes are no metafile the interpreter reads.
std::optional<sheetloom_image::Image> rasterize(std::span<const std::uint8_t> bytes, std::uint32_t target);

// Straight RGBA8 premultiplied, each channel (c × A + 127) ÷ 255. None when a
// side lies outside 1..65,535 or the bytes are fewer than width × height × 4.
PixmapPtr premul(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace sheetloom_render::metafile

// Preset hatchings: an 8 × 8 two-colour tile repeated over a path, fixed
// to the canvas axes and origin so it never turns, skews or flips with the
// shape, one tile pixel being 0.75 pt at the shape's scale.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "geom/path.h"
#include "model/color.h"
#include "raster/context.h"

namespace sheetloom_render::pattern {

// The eight rows of a preset, top first; the most significant bit is the
// leftmost pixel and a set bit is foreground. An unknown name (matched
// exactly, case and all) gives "pct50".
std::array<std::uint8_t, 8> rows(std::string_view preset);

// The tile as 8 × 8 premultiplied RGBA8 pixels, both colours' alpha first
// multiplied by `opacity` (clamped to 0..1).
std::array<std::uint8_t, 256> tile(std::string_view preset, sheetloom_color::Rgba foreground,
                                   sheetloom_color::Rgba background, double opacity);

// Fills `path` under `transform` with the preset's tile. A transform that
// cannot be inverted draws nothing. The paint transform is left identity.
void fill(sheetloom_raster::Context& context, std::string_view preset, sheetloom_color::Rgba foreground,
          sheetloom_color::Rgba background, const sheetloom_geom::Path& path, const sheetloom_geom::Affine& transform,
          double opacity);

}  // namespace sheetloom_render::pattern

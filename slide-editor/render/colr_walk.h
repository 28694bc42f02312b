// The walk of a glyph's COLR version 1 paint graph into a painter.
#pragma once

#include <cstdint>

#include "render/colr_painter.h"
#include "render/colr_table.h"

namespace sheetloom_render::colr {

// Most paints one glyph's walk visits; a graph that grows past it is
// refused.
inline constexpr std::size_t kMaxPaints = 10'000;
// Deepest nesting of paints the walk follows (it recurses once per level).
inline constexpr std::size_t kMaxNesting = 512;

// Walks the paint graph of `glyph` (whose root paint the table holds) into
// `painter`, its clip box first. A branch that comes back to a glyph or a
// paint already on its own path is skipped. False when a paint cannot be
// read or the graph is larger or deeper than the limits; what was painted
// stays, and every clip and layer pushed is popped.
bool walk_glyph(const Table& table, Painter& painter, std::uint32_t glyph);

}  // namespace sheetloom_render::colr

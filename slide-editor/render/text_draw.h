// Laid-out text onto the canvas: a whole text layout drawn in its box, the
// bullets of empty paragraphs shown while editing, and text along a warp.
#pragma once

#include <span>

#include "geom/path.h"
#include "geom/warp.h"
#include "raster/context.h"
#include "render/render.h"
#include "text/layout.h"

namespace sheetloom_render {

// Draws `layout`, made in `box`, under the text transform of `shape`
// (text_transform with the layout's rotation), with the animation's
// paragraph overrides.
void draw_layout_with(sheetloom_raster::Context& context, const sheetloom_text::TextLayout& layout,
                      const sheetloom_geom::Rect& box, const sheetloom_geom::Affine& shape,
                      std::span<const ParagraphOverride> overrides);

// Moves the bullets of empty paragraphs into the drawn runs, so that an
// empty list item being edited shows its bullet.
void preview_empty_bullets(sheetloom_text::TextLayout& layout);

namespace warp {

// Draws `layout` bent along `warp` instead of straight.
void draw(sheetloom_raster::Context& context, const sheetloom_text::TextLayout& layout, const sheetloom_geom::Rect& box,
          const sheetloom_geom::Affine& shape, std::span<const ParagraphOverride> overrides,
          const sheetloom_geom::warp::Warp& warp);

}  // namespace warp
}  // namespace sheetloom_render

// Laid-out text onto the canvas: a whole text layout drawn in its box, the
// bullets of empty paragraphs shown while editing, and text along a warp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/path.h"
#include "geom/warp.h"
#include "raster/context.h"
#include "render/render.h"
#include "text/layout.h"

namespace sheetloom_render {

// Draws `layout`, made in `box`, under the text transform of `shape`
// (text_transform with the layout's rotation), with the animation's
// paragraph overrides: highlights, then every text shadow, every glow, the
// glyphs, and last the underlines and strike-throughs. Leaves the context's
// transform and paint changed.
void draw_layout_with(sheetloom_raster::Context& context, const sheetloom_text::TextLayout& layout,
                      const sheetloom_geom::Rect& box, const sheetloom_geom::Affine& shape,
                      std::span<const ParagraphOverride> overrides);

// Moves the bullets of empty paragraphs into the drawn runs, so that an
// empty list item being edited shows its bullet.
void preview_empty_bullets(sheetloom_text::TextLayout& layout);

// How the animation shows one paragraph: the first override with its key,
// or fully shown in place.
struct ParagraphLook {
  double opacity = 1;
  double dx = 0;  // points, in text space
  double dy = 0;
  bool visible = true;

  // Not drawn at all: invisible, or faded to 0.001 or less.
  bool hidden() const { return !visible || !(opacity > 0.001); }
};
ParagraphLook paragraph_look(std::span<const ParagraphOverride> overrides, std::size_t paragraph);

// A gradient fill for glyphs: the paint, laid out in text space, and the
// transform from that space to the glyph's placement (paint space to the
// glyph's user space before the size scale).
struct GlyphPaint {
  const sheetloom_raster::Paint& paint;
  sheetloom_geom::Affine transform;
};

// Draws glyph `id` of `run` with its origin placed by `placement` (text
// points to device pixels, without the size scale): a colour glyph when
// the face paints one, else the outline filled (with `gradient` when given,
// else the run's colour, emboldened when synthetic bold) and stroked with
// the run's outline. `opacity` is the paragraph's.
void draw_glyph_with(sheetloom_raster::Context& context, const sheetloom_text::GlyphRun& run, std::uint32_t id,
                     const sheetloom_geom::Affine& placement, const GlyphPaint* gradient, double opacity);

// Draws one decoration band with the context's transform and paint: a wave
// stroked along its zig-zag, any other band filled piece by piece.
void fill_deco(sheetloom_raster::Context& context, const sheetloom_text::Deco& deco);

// The line of paragraph `para` nearest height y: by the distance of its
// baseline, or 0 when y lies within `margin` of its top and bottom; the
// first on a tie, none when the paragraph has no line.
std::optional<std::size_t> nearest_line(const sheetloom_text::TextLayout& layout, std::size_t para, double y,
                                        std::optional<double> margin);

// `into` grown to hold `r` (made `r` when empty).
void include_box(std::optional<sheetloom_geom::Rect>& into, const sheetloom_geom::Rect& r);
bool finite_box(const sheetloom_geom::Rect& r);


namespace warp {

// Bounds on the bending of one path: pieces a straight segment is cut
// into, and mapped line points in all.
inline constexpr std::size_t kMaxSegmentPieces = 512;
inline constexpr std::size_t kMaxMappedPoints = 40'000;

// The line of paragraph `para` that a point at height y belongs to: one
// whose top and bottom hold y (within 0.01 pt), else the one with the
// nearest baseline; the first on a tie, none when the paragraph has no line.
inline constexpr double kLineMargin = 0.01;
std::optional<std::size_t> line_of(const sheetloom_text::TextLayout& layout, std::size_t para, double y);

// The lines as the warp's mapper measures them, one per line record: the
// ink of every glyph outline on it (hidden paragraphs too), its ends, and
// the height it centres on: the baseline less its glyphs' largest lift, or
// less 0.18 of the line's height when no glyph lies on it.
std::vector<sheetloom_geom::warp::WarpLine> line_records(const sheetloom_text::TextLayout& layout);

// `path` flattened within `tolerance` and carried through `mapper` as a
// point of line `line`, each straight segment cut into equal pieces of at
// most `piece` so that it bends with the warp.
sheetloom_geom::Path warp_path(const sheetloom_geom::Path& path, const sheetloom_geom::warp::Mapper& mapper,
                               std::size_t line, double tolerance, double piece);

// The pieces of decoration band `deco` (its dashes, or the band itself; a
// wave as a straight band of its thickness) as one path bent like
// warp_path, all pieces within one point budget.
sheetloom_geom::Path band_path(const sheetloom_text::Deco& deco, const sheetloom_geom::warp::Mapper& mapper,
                               std::size_t line, double tolerance, double piece);

// Draws `layout` bent along `warp` instead of straight: glyph outlines and
// decoration bands mapped line by line, in plain colours, without effects.
// Leaves the fill rule non-zero.
void draw(sheetloom_raster::Context& context, const sheetloom_text::TextLayout& layout, const sheetloom_geom::Rect& box,
          const sheetloom_geom::Affine& shape, std::span<const ParagraphOverride> overrides,
          const sheetloom_geom::warp::Warp& warp);

}  // namespace warp
}  // namespace sheetloom_render

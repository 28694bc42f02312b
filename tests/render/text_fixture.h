// Hand-made text layouts for the text drawing tests: runs of the full-block
// glyph of Liberation Sans (a plain rectangle, so pixels are easy to
// predict), their lines and decorations, drawn onto a small canvas.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "fill_canvas.h"
#include "fonts/fontdb.h"
#include "render/text_draw.h"
#include "text/layout.h"

namespace text_test {

using sheetloom_geom::Affine;
using sheetloom_geom::Rect;
using sheetloom_model::Rgba;

inline sheetloom_fonts::FacePtr sans() {
  return sheetloom_fonts::FontDb::global().document_face("Liberation Sans", "Regular");
}

// The full block U+2588: in font units x 0..1451, y -1864..621 (y down).
inline std::uint32_t block(const sheetloom_fonts::FontFace& face) { return face.glyph_for(0x2588); }

// The block at size 40.96 (k = 0.02): 29.02 pt wide, from 37.28 pt above
// the baseline to 12.42 pt below.
inline constexpr double kSize = 40.96;
inline constexpr double kWidth = 1451 * 0.02;
inline constexpr double kAbove = 1864 * 0.02;
inline constexpr double kBelow = 621 * 0.02;

// A run of block glyphs at the given origins.
inline sheetloom_text::GlyphRun blocks(std::vector<sheetloom_geom::Point> at, Rgba color, std::size_t para = 0) {
  sheetloom_text::GlyphRun run;
  run.face = sans();
  run.size = kSize;
  run.color = color;
  run.para = para;
  for (const auto& p : at) run.glyphs.push_back({p.x, block(*run.face), p.y});
  return run;
}

inline sheetloom_text::LineInfo line(std::size_t para, double top, double baseline, double bottom, double x0,
                                     double x1) {
  sheetloom_text::LineInfo l;
  l.para = para;
  l.top = top;
  l.baseline = baseline;
  l.bottom = bottom;
  l.carets = {x0, x1};
  l.left = x0;
  l.right = x1;
  return l;
}

inline sheetloom_text::Deco band(Rect rect, Rgba color, bool behind, std::size_t para = 0) {
  sheetloom_text::Deco d;
  d.rect = rect;
  d.color = color;
  d.behind = behind;
  d.para = para;
  return d;
}

// The layout drawn on a w × h canvas in the box (0, 0, w, h) under `shape`.
inline fill_test::Canvas draw(const sheetloom_text::TextLayout& layout, int w, int h, const Affine& shape = {},
                              std::span<const sheetloom_render::ParagraphOverride> overrides = {}) {
  return fill_test::draw(w, h, [&](sheetloom_raster::Context& c) {
    sheetloom_render::draw_layout_with(c, layout, Rect{0, 0, double(w), double(h)}, shape, overrides);
  });
}

// Pixels of the canvas with any alpha in the rectangle [x0, x1) × [y0, y1).
inline int inked(const fill_test::Canvas& c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (c.at(x, y)[3] != 0) ++n;
  return n;
}

// The columns of row y that hold ink, as [first, last].
inline std::pair<int, int> ink_span(const fill_test::Canvas& c, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < c.width; ++x) {
    if (c.at(x, y)[3] > 127) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

}  // namespace text_test

// Checks over a whole finished layout that several test files make.
#pragma once

#include <cmath>
#include <string>

#include "text/layout.h"

namespace sheetloom_text::testing {

// The first coordinate or measurement of `laid` that is not finite, named
// for the failure message; empty when every one is.
inline std::string first_non_finite(const TextLayout& laid) {
  auto bad = [](double v) { return !std::isfinite(v); };
  auto bad_rect = [&](const Rect& r) { return bad(r.x0) || bad(r.y0) || bad(r.x1) || bad(r.y1); };
  if (bad_rect(laid.inner)) return "inner box";
  if (bad(laid.height) || bad(laid.width) || bad(laid.scale) || bad(laid.spacing_reduction) || bad(laid.rotation))
    return "measurements";
  for (const auto* runs : {&laid.runs, &laid.empty_bullets}) {
    for (const GlyphRun& run : *runs) {
      if (bad(run.size) || bad(run.fill_factor)) return "run size of paragraph " + std::to_string(run.para);
      for (const PlacedGlyph& g : run.glyphs)
        if (bad(g.x) || bad(g.y)) return "glyph of paragraph " + std::to_string(run.para);
    }
  }
  for (const Deco& d : laid.decos)
    if (bad_rect(d.rect) || bad(d.stroke_width) || bad(d.wave_length)) return "band of paragraph " + std::to_string(d.para);
  for (const LineInfo& line : laid.lines) {
    const std::string where = "line of paragraph " + std::to_string(line.para);
    if (bad(line.top) || bad(line.baseline) || bad(line.bottom) || bad(line.left) || bad(line.right) || bad(line.start))
      return where;
    for (const double c : line.carets)
      if (bad(c)) return where + " (caret)";
    for (const auto& [l, r] : line.extents)
      if (bad(l) || bad(r)) return where + " (extent)";
  }
  return {};
}

}  // namespace sheetloom_text::testing

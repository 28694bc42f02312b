// One glyph and one decoration band of laid-out text, and the paragraph
// overrides both go by.
#include <algorithm>
#include <cmath>

#include "render/colr.h"
#include "render/glyph_bitmap.h"
#include "render/glyph_cache.h"
#include "render/paint.h"
#include "render/stroke.h"
#include "render/text_draw.h"

namespace sheetloom_render {

namespace raster = sheetloom_raster;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;

ParagraphLook paragraph_look(std::span<const ParagraphOverride> overrides, std::size_t paragraph) {
  for (const ParagraphOverride& o : overrides) {
    if (std::uint64_t{o.paragraph} == std::uint64_t{paragraph}) return {o.opacity, o.dx, o.dy, o.visible};
  }
  return {};
}

void include_box(std::optional<sheetloom_geom::Rect>& into, const sheetloom_geom::Rect& r) {
  if (!into) {
    into = r;
    return;
  }
  into->x0 = std::min(into->x0, r.x0);
  into->y0 = std::min(into->y0, r.y0);
  into->x1 = std::max(into->x1, r.x1);
  into->y1 = std::max(into->y1, r.y1);
}

bool finite_box(const sheetloom_geom::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

void draw_glyph_with(raster::Context& context, const sheetloom_text::GlyphRun& run, std::uint32_t id,
                     const Affine& placement, const GlyphPaint* gradient, double opacity) {
  if (!run.face) return;
  const sheetloom_fonts::FontFace& face = *run.face;
  const double f = opacity * run.fill_factor;
  const bool outlined = run.paint.outline.has_value();
  if (!((run.color.a != 0 && f > 0) || outlined)) return;
  const double k = run.size / std::max(face.units_per_em, 1.0);

  // An outlined colour glyph is drawn plain so that its stroke has a shape
  // to follow; colour glyphs never take the synthetic slant or bold.
  if (!outlined && f > 0 && face.is_color() &&
      (colr::paint(context, face, id, placement, run.color, k, f) ||
       glyph_bitmap::paint(context, face, id, placement, run.size, f)))
    return;

  const GlyphOutline outline = glyph(face, id);
  if (outline->empty()) {
    // A bitmap glyph has no shape for the stroke to follow: its picture
    // stands in for the outlined glyph.
    if (outlined && f > 0 && face.is_color()) glyph_bitmap::paint(context, face, id, placement, run.size, f);
    return;
  }
  // Font units to the glyph's placement; the slant leans tops to the right
  // (font y runs down, so a negative y moves right).
  const double slant = run.synthetic_italic ? -0.2 : 0;
  const Affine scale{k, 0, slant * k, k, 0, 0};
  context.set_transform(placement * scale);

  if (gradient && f > 0) {
    const auto unscale = scale.inverse();
    if (unscale) {
      context.set_paint(gradient->paint);
      context.set_paint_transform(*unscale * gradient->transform);
      context.fill_path(*outline);
      context.set_paint_transform({});
    }
  } else if (!gradient && f > 0 && run.color.a != 0) {
    context.set_paint(color(run.color, f));
    context.fill_path(*outline);
    if (run.synthetic_bold) {
      context.set_stroke(round_stroke(0.025 * face.units_per_em));
      context.stroke_path(*outline);
    }
  }

  if (outlined) {
    context.set_paint(color(run.paint.outline->color, opacity));
    context.set_stroke(round_stroke(run.paint.outline->width / std::max(k, 1e-9)));
    context.stroke_path(*outline);
  }
}

void fill_deco(raster::Context& context, const sheetloom_text::Deco& deco) {
  if (const auto wave = deco.wave()) {
    if (wave->points.size() < 2) return;
    Path line;
    line.move_to(wave->points.front());
    for (std::size_t i = 1; i < wave->points.size(); ++i) line.line_to(wave->points[i]);
    context.set_stroke(round_stroke(std::max(wave->stroke_width, 0.01)));
    context.stroke_path(line);
    return;
  }
  for (const sheetloom_geom::Rect& piece : deco.pieces()) context.fill_path(rect_path(piece));
}

}  // namespace sheetloom_render

// A laid-out text body drawn in passes: highlights under everything, then
// the shadows of all runs, their glows, the glyphs, and last the underlines
// and strike-throughs, so that no run's effect lies over another's glyphs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "geom/curves.h"
#include "render/glyph_cache.h"
#include "render/paint.h"
#include "render/ramp.h"
#include "render/stroke.h"
#include "render/text_draw.h"
#include "render/transform.h"

namespace sheetloom_render {

namespace raster = sheetloom_raster;
namespace text = sheetloom_text;
using sheetloom_geom::Affine;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

namespace {

// Where a glyph's origin goes in text space: moved to (x, y), and for an
// upright glyph of vertical text turned a quarter counter-clockwise about
// its centre.
Affine glyph_place(const text::GlyphRun& run, const text::PlacedGlyph& g) {
  const Affine at = Affine::translate(g.x, g.y);
  const auto centre = run.upright_centre(g.id, g.x, g.y);
  if (!centre) return at;
  const Affine quarter{0, -1, 1, 0, 0, 0};
  return Affine::translate(centre->x, centre->y) * quarter * Affine::translate(-centre->x, -centre->y) * at;
}

Affine glyph_scale(const text::GlyphRun& run) {
  const double k = run.size / std::max(run.face->units_per_em, 1.0);
  const double slant = run.synthetic_italic ? -0.2 : 0;
  return {k, 0, slant * k, k, 0, 0};
}

double linear_scale(const Affine& m) {
  const double s = std::sqrt(std::fabs(m.determinant()));
  return std::isfinite(s) ? s : 0;
}

// One shadow or glow of a run, in terms of how it is blurred and placed.
struct Effect {
  sheetloom_model::Rgba color;
  double alpha = 0;  // layer opacity
  double blur = 0;   // factor on the text scale
  double spread = 0; // stroke width, points
  double dx = 0;
  double dy = 0;
};

std::optional<Effect> shadow_of(const text::GlyphRun& run, double opacity) {
  const auto* s = std::get_if<text::TextShadow>(&run.paint.effect);
  if (!s) return std::nullopt;
  return Effect{s->color, s->color.a / 255.0 * opacity, s->blur * 0.5, 0, s->dx, s->dy};
}

std::optional<Effect> glow_of(const text::GlyphRun& run, double opacity) {
  const auto* g = std::get_if<text::TextGlow>(&run.paint.effect);
  if (!g) return std::nullopt;
  return Effect{g->color, g->color.a / 255.0 * opacity, g->radius * 0.15, g->radius * 0.68, 0, 0};
}

// One run's effect in one blurred layer: every glyph filled (and widened
// by the spread) in the effect colour, the offset kept upright on the page.
void draw_effect(raster::Context& context, const text::GlyphRun& run, const Effect& effect, const Affine& text_space,
                 double s_t) {
  if (!(effect.alpha > 0)) return;
  const Affine scale = glyph_scale(run);
  const double k = run.size / std::max(run.face->units_per_em, 1.0);
  const Affine offset = Affine::translate(effect.dx * s_t, effect.dy * s_t);

  struct Placed {
    GlyphOutline outline;
    Affine transform;
  };
  std::vector<Placed> glyphs;
  std::optional<Rect> reach;
  for (const text::PlacedGlyph& g : run.glyphs) {
    GlyphOutline outline = glyph(*run.face, g.id);
    if (outline->empty()) continue;
    const Affine m = offset * text_space * glyph_place(run, g) * scale;
    if (const auto b = outline->bounds()) include_box(reach, sheetloom_geom::transformed_bounds(*b, m));
    glyphs.push_back({std::move(outline), m});
  }
  if (glyphs.empty()) return;

  context.set_transform({});
  raster::LayerOptions layer;
  layer.opacity = float(effect.alpha);
  layer.blur = blur(s_t * effect.blur);
  if (reach && finite_box(*reach)) {
    // The layer only needs to hold the glyphs and what the spread adds;
    // the blur's own margin is added by the layer.
    const double widest = std::max(std::hypot(text_space.a, text_space.b), std::hypot(text_space.c, text_space.d));
    const double pad = std::isfinite(widest) ? effect.spread * widest + 2 : 2;
    layer.bounds = Rect{reach->x0 - pad, reach->y0 - pad, reach->x1 + pad, reach->y1 + pad};
  }
  context.push_layer(layer);
  context.set_paint(raster::Color{float(effect.color.r / 255.0), float(effect.color.g / 255.0),
                                  float(effect.color.b / 255.0), 1});
  if (effect.spread > 0) context.set_stroke(round_stroke(effect.spread / std::max(k, 1e-9)));
  for (const Placed& p : glyphs) {
    context.set_transform(p.transform);
    context.fill_path(*p.outline);
    if (effect.spread > 0) context.stroke_path(*p.outline);
  }
  context.pop_layer();
}

template <class Make>
void effect_pass(raster::Context& context, const text::TextLayout& layout, const Affine& t,
                 std::span<const ParagraphOverride> overrides, Make&& make) {
  const double s_t = linear_scale(t);
  for (const text::GlyphRun& run : layout.runs) {
    if (!run.face || std::holds_alternative<std::monostate>(run.paint.effect)) continue;
    const ParagraphLook look = paragraph_look(overrides, run.para);
    if (look.hidden()) continue;
    if (const auto effect = make(run, look.opacity))
      draw_effect(context, run, *effect, t * Affine::translate(look.dx, look.dy), s_t);
  }
}

// The line a glyph of `run` at baseline y takes its gradient from: the
// line of its paragraph with the nearest baseline (the earlier on a tie),
// else the first line; none without lines.
std::optional<std::size_t> gradient_line(const text::TextLayout& layout, std::size_t para, double y) {
  const auto line = nearest_line(layout, para, y, std::nullopt);
  if (!line && !layout.lines.empty()) return 0;
  return line;
}

// The rectangle a gradient spans on a line: the line's horizontal extent
// and its height, or the text box when those are not a proper rectangle.
Rect gradient_rect(const text::TextLayout& layout, std::optional<std::size_t> line, const Rect& box) {
  if (!line) return box;
  const text::LineInfo& info = layout.lines[*line];
  if (info.carets.empty()) return box;
  const auto [lo, hi] = std::minmax_element(info.carets.begin(), info.carets.end());
  const Rect r{*lo, info.top, *hi, info.bottom};
  if (!finite_box(r) || !(r.x1 > r.x0) || !(r.y0 < r.y1)) return box;
  return r;
}

std::vector<ramp::Stop> gradient_stops(const text::TextGradient& g) {
  std::vector<ramp::Stop> stops;
  const std::size_t n = std::min(g.gradient.stops.size(), g.stop_colors.size());
  stops.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = g.gradient.stops[i].position;
    stops.push_back({std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0), g.stop_colors[i]});
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const ramp::Stop& a, const ramp::Stop& b) { return a.position < b.position; });
  return ramp::expand(std::move(stops));
}

void draw_run(raster::Context& context, const text::TextLayout& layout, const text::GlyphRun& run,
              const Rect& box, const Affine& t, const ParagraphLook& look) {
  const Affine moved = t * Affine::translate(look.dx, look.dy);
  const text::TextGradient* gradient =
      run.paint.gradient && !run.paint.gradient->gradient.stops.empty() ? &*run.paint.gradient : nullptr;
  if (!gradient) {
    for (const text::PlacedGlyph& g : run.glyphs)
      draw_glyph_with(context, run, g.id, moved * glyph_place(run, g), nullptr, look.opacity);
    return;
  }
  // One paint per line of the run, made on the line's first glyph.
  const std::vector<ramp::Stop> stops = gradient_stops(*gradient);
  std::vector<std::pair<std::optional<std::size_t>, raster::Paint>> paints;
  for (const text::PlacedGlyph& g : run.glyphs) {
    const auto line = gradient_line(layout, run.para, g.y);
    auto it = std::find_if(paints.begin(), paints.end(), [&](const auto& p) { return p.first == line; });
    if (it == paints.end()) {
      paints.emplace_back(line, paint::gradient(gradient->gradient, stops, gradient_rect(layout, line, box),
                                                run.fill_factor * look.opacity));
      it = std::prev(paints.end());
    }
    const Affine place = glyph_place(run, g);
    const auto back = place.inverse();
    if (!back) continue;
    const GlyphPaint glyph_paint{it->second, *back};
    draw_glyph_with(context, run, g.id, moved * place, &glyph_paint, look.opacity);
  }
}

void draw_decos(raster::Context& context, const text::TextLayout& layout, const Affine& t,
                std::span<const ParagraphOverride> overrides, bool behind) {
  for (const text::Deco& deco : layout.decos) {
    if (deco.behind != behind) continue;
    const ParagraphLook look = paragraph_look(overrides, deco.para);
    if (look.hidden()) continue;
    context.set_transform(t * Affine::translate(look.dx, look.dy));
    context.set_paint(color(deco.color, look.opacity));
    fill_deco(context, deco);
  }
}

}  // namespace

std::optional<std::size_t> nearest_line(const text::TextLayout& layout, std::size_t para, double y,
                                        std::optional<double> margin) {
  std::optional<std::size_t> best;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const text::LineInfo& line = layout.lines[i];
    if (line.para != para) continue;
    const bool within = margin && y >= line.top - *margin && y <= line.bottom + *margin;
    const double d = within ? 0 : std::fabs(line.baseline - y);
    if (!best || d < nearest) {
      best = i;
      nearest = d;
    }
  }
  return best;
}

void draw_layout_with(raster::Context& context, const text::TextLayout& layout, const Rect& box, const Affine& shape,
                      std::span<const ParagraphOverride> overrides) {
  const Affine t = text_transform(shape, box, layout.rotation);
  draw_decos(context, layout, t, overrides, true);
  effect_pass(context, layout, t, overrides, shadow_of);
  effect_pass(context, layout, t, overrides, glow_of);
  for (const text::GlyphRun& run : layout.runs) {
    if (!run.face) continue;
    const bool fills = run.fill_factor > 0 && run.color.a != 0;
    if (!fills && !run.paint.outline) continue;
    const ParagraphLook look = paragraph_look(overrides, run.para);
    if (look.hidden()) continue;
    draw_run(context, layout, run, box, t, look);
  }
  draw_decos(context, layout, t, overrides, false);
}

}  // namespace sheetloom_render

// Text bent along a warp: every glyph outline and decoration band is
// flattened and carried, point by point, through the warp's mapper for its
// line. Lines are measured first (their ink and the height their glyphs
// centre on) because the mapper places each line as a whole.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "render/glyph_cache.h"
#include "render/paint.h"
#include "render/stroke.h"
#include "render/text_draw.h"
#include "render/transform.h"

namespace sheetloom_render::warp {

namespace raster = sheetloom_raster;
namespace text = sheetloom_text;
namespace gw = sheetloom_geom::warp;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

namespace {

// Builds the mapped path, one straight segment at a time, within the
// point budget.
class Bender {
 public:
  Bender(const gw::Mapper& mapper, std::size_t line, double piece) : mapper_(mapper), line_(line), piece_(piece) {}

  void move(Point p) {
    close_gap();
    out_.move_to(mapper_.map(line_, p));
    cur_ = start_ = p;
    open_ = true;
  }
  void line(Point p) {
    if (!open_) move(cur_);
    segment(p);
  }
  void close() {
    if (!open_) return;
    if (!(cur_ == start_)) segment(start_);
    out_.close();
    cur_ = start_;
    open_ = false;
  }
  Point current() const { return cur_; }
  // The point budget is used up: segments add nothing more.
  bool full() const { return used_ >= kMaxMappedPoints; }
  // Moves the pen without drawing, for a curve whose points would all be
  // dropped anyway.
  void skip_to(Point p) {
    if (!open_) move(cur_);
    cur_ = p;
  }
  Path finish() {
    close_gap();
    return std::move(out_);
  }

 private:
  // A subpath left open is closed by the fill along a straight device
  // line; mapping its closing segment too makes that edge bend as well.
  void close_gap() {
    if (open_ && sheetloom_geom::distance(cur_, start_) > 1e-9) segment(start_);
    open_ = false;
  }

  void segment(Point to) {
    const Point from = cur_;
    cur_ = to;
    const double length = sheetloom_geom::distance(from, to);
    std::size_t n = 1;
    if (std::isfinite(length)) {
      n = std::size_t(std::clamp(std::ceil(length / piece_), 1.0, double(kMaxSegmentPieces)));
    }
    for (std::size_t i = 1; i <= n; ++i) {
      if (used_ >= kMaxMappedPoints) return;
      const double t = double(i) / double(n);
      const Point q = i == n ? to : from + (to - from) * t;
      out_.line_to(mapper_.map(line_, q));
      ++used_;
    }
  }

  const gw::Mapper& mapper_;
  std::size_t line_;
  double piece_;
  Path out_;
  Point cur_{};
  Point start_{};
  bool open_ = false;
  std::size_t used_ = 0;
};

// What is kept of a glyph between measuring the lines and drawing.
struct GlyphRecord {
  Path outline;  // text-box points
  ParagraphLook look;
  const text::GlyphRun* run = nullptr;
  std::size_t line = 0;
};

struct LineMeasure {
  std::optional<Rect> ink;
  std::optional<double> lift;
};

// How far above the baseline a glyph's body is centred: between the
// baseline and the ascender, by the face's metrics.
std::optional<double> glyph_lift(const text::GlyphRun& run) {
  if (!(run.size >= 0)) return std::nullopt;
  const sheetloom_fonts::FontFace& face = *run.face;
  const double k = run.size / std::max(face.units_per_em, 1.0);
  const double descender = -face.descent;
  const double lift = ((face.ascent + descender) * 0.375 - descender) * k;
  if (std::isnan(lift)) return std::nullopt;
  return std::clamp(lift, -run.size, run.size);
}

std::vector<GlyphRecord> collect(const text::TextLayout& layout, std::span<const ParagraphOverride> overrides,
                                 std::vector<LineMeasure>& lines) {
  std::vector<GlyphRecord> records;
  for (const text::GlyphRun& run : layout.runs) {
    if (!run.face) continue;
    const double k = run.size / std::max(run.face->units_per_em, 1.0);
    const double slant = run.synthetic_italic ? -0.2 : 0;
    const std::optional<double> lift = glyph_lift(run);
    const ParagraphLook look = paragraph_look(overrides, run.para);
    for (const text::PlacedGlyph& g : run.glyphs) {
      const auto line = line_of(layout, run.para, g.y);
      if (!line) continue;
      // Measured before the outline is fetched: spaces centre a line too.
      LineMeasure& measure = lines[*line];
      if (lift) measure.lift = measure.lift ? std::max(*measure.lift, *lift) : *lift;
      const GlyphOutline outline = glyph(*run.face, g.id);
      if (outline->empty()) continue;
      Path placed = *outline;
      placed.transform(Affine::translate(g.x, g.y) * Affine{k, 0, slant * k, k, 0, 0});
      const auto bounds = placed.bounds();
      if (!bounds || !finite_box(*bounds)) continue;
      include_box(measure.ink, *bounds);
      records.push_back({std::move(placed), look, &run, *line});
    }
  }
  return records;
}

std::vector<gw::WarpLine> mapper_lines(const text::TextLayout& layout, const std::vector<LineMeasure>& measures) {
  std::vector<gw::WarpLine> out;
  out.reserve(layout.lines.size());
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const text::LineInfo& line = layout.lines[i];
    const double lift = measures[i].lift.value_or(0.18 * (line.bottom - line.top));
    out.push_back({measures[i].ink, line.left, line.right, line.baseline - lift});
  }
  return out;
}

struct Precision {
  double tolerance;
  double piece;
};

// About a tenth of a device pixel of flattening error and two device
// pixels per mapped piece, after the warp's largest stretch.
Precision precision(const Affine& t, double stretch) {
  double s = std::sqrt(std::fabs(t.determinant()));
  if (!std::isfinite(s)) s = 0;
  const double scale = stretch * std::max(s, 1e-6);
  return {std::clamp(0.1 / scale, 1e-4, 2.0), std::clamp(2 / scale, 1e-3, 50.0)};
}

void draw_decos(raster::Context& context, const text::TextLayout& layout, const Affine& t,
                std::span<const ParagraphOverride> overrides, const gw::Mapper& mapper, const Precision& p,
                bool behind) {
  for (const text::Deco& deco : layout.decos) {
    if (deco.behind != behind) continue;
    const ParagraphLook look = paragraph_look(overrides, deco.para);
    if (look.hidden()) continue;
    const auto line = line_of(layout, deco.para, (deco.rect.y0 + deco.rect.y1) / 2);
    if (!line) continue;
    context.set_transform(t * Affine::translate(look.dx, look.dy));
    context.set_paint(color(deco.color, look.opacity));
    context.fill_path(band_path(deco, mapper, *line, p.tolerance, p.piece));
  }
}

void draw_glyph(raster::Context& context, const GlyphRecord& g, const Affine& t, const gw::Mapper& mapper,
                const Precision& p) {
  const text::GlyphRun& run = *g.run;
  if (g.look.hidden()) return;
  const double f = g.look.opacity * run.fill_factor;
  const bool fills = f > 0 && run.color.a != 0;
  if (!fills && !run.paint.outline) return;
  const Path bent = warp_path(g.outline, mapper, g.line, p.tolerance, p.piece);
  context.set_transform(t * Affine::translate(g.look.dx, g.look.dy));
  if (fills) {
    context.set_paint(color(run.color, f));
    context.fill_path(bent);
    if (run.synthetic_bold) {
      context.set_stroke(round_stroke(0.025 * run.size));
      context.stroke_path(bent);
    }
  }
  if (run.paint.outline) {
    context.set_paint(color(run.paint.outline->color, g.look.opacity));
    context.set_stroke(round_stroke(std::max(run.paint.outline->width, 0.0)));
    context.stroke_path(bent);
  }
}

}  // namespace

std::optional<std::size_t> line_of(const text::TextLayout& layout, std::size_t para, double y) {
  return nearest_line(layout, para, y, kLineMargin);
}

std::vector<gw::WarpLine> line_records(const text::TextLayout& layout) {
  std::vector<LineMeasure> measures(layout.lines.size());
  collect(layout, {}, measures);
  return mapper_lines(layout, measures);
}

Path warp_path(const Path& path, const gw::Mapper& mapper, std::size_t line, double tolerance, double piece) {
  Bender bender(mapper, line, piece);
  for (const sheetloom_geom::PathEl& el : path.elements()) {
    switch (el.verb) {
      case sheetloom_geom::Verb::move:
        bender.move(el.p[0]);
        break;
      case sheetloom_geom::Verb::line:
        bender.line(el.p[0]);
        break;
      case sheetloom_geom::Verb::quad:
      case sheetloom_geom::Verb::cubic: {
        // The curve alone, flattened from the current point; the walk stops
        // once the budget is used up, as a huge curve may have millions of
        // chords.
        if (!bender.full()) {
          Path curve;
          curve.move_to(bender.current());
          curve.push(el);
          sheetloom_geom::flatten(curve, tolerance, [&](Point q, bool starts) {
            if (!starts) bender.line(q);
            return !bender.full();
          });
        }
        bender.skip_to(el.end());
        break;
      }
      case sheetloom_geom::Verb::close:
        bender.close();
        break;
    }
  }
  return bender.finish();
}

Path band_path(const text::Deco& deco, const gw::Mapper& mapper, std::size_t line, double tolerance, double piece) {
  // All pieces in one path share one point budget: a band cut into
  // thousands of dashes at a high zoom must not make millions of points.
  Path pieces;
  for (const Rect& r : deco.pieces()) pieces.append(rect_path(r));
  return warp_path(pieces, mapper, line, tolerance, piece);
}

void draw(raster::Context& context, const text::TextLayout& layout, const Rect& box, const Affine& shape,
          std::span<const ParagraphOverride> overrides, const gw::Warp& warp) {
  const Affine t = text_transform(shape, box, layout.rotation);
  std::vector<LineMeasure> measures(layout.lines.size());
  const std::vector<GlyphRecord> glyphs = collect(layout, overrides, measures);
  const std::vector<gw::WarpLine> lines = mapper_lines(layout, measures);
  const gw::Mapper mapper = warp.mapper(lines, layout.inner);
  const Precision p = precision(t, mapper.scale());

  context.set_fill_rule(raster::FillRule::nonzero);
  draw_decos(context, layout, t, overrides, mapper, p, true);
  for (const GlyphRecord& g : glyphs) draw_glyph(context, g, t, mapper, p);
  draw_decos(context, layout, t, overrides, mapper, p, false);
  context.set_fill_rule(raster::FillRule::nonzero);
}

}  // namespace sheetloom_render::warp

#include "render/colr_walk.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sheetloom_render::colr {

namespace {

using sheetloom_geom::Point;

// The end point of a linear gradient given as p0, p1 and the rotation
// point p2: the colour runs along the normal of p0-p2 through p0, so p1 is
// projected onto that normal.
Point linear_end(Point p0, Point p1, Point p2) {
  const double dx = p2.x - p0.x;
  const double dy = p2.y - p0.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 1e-12)) return p1;
  const double nx = -dy;
  const double ny = dx;
  const double t = ((p1.x - p0.x) * nx + (p1.y - p0.y) * ny) / len2;
  return {p0.x + t * nx, p0.y + t * ny};
}

class Walk {
 public:
  Walk(const Table& table, Painter& painter) : table_(table), painter_(painter) {}

  bool glyph(std::uint32_t id, std::uint32_t root) {
    glyphs_.push_back(id);
    const std::size_t open = painter_.open();
    if (auto box = table_.clip_box(id)) painter_.push_clip_box(*box);
    const bool ok = paint(root);
    while (painter_.open() > open) painter_.pop();
    glyphs_.pop_back();
    return ok;
  }

 private:
  bool paint(std::uint32_t offset) {
    if (++visited_ > kMaxPaints || path_.size() >= kMaxNesting) return false;
    // A layer list that holds itself would never end.
    if (std::find(path_.begin(), path_.end(), offset) != path_.end()) return true;
    const auto p = table_.paint_at(offset);
    if (!p) return false;
    path_.push_back(offset);
    const bool ok = dispatch(*p);
    path_.pop_back();
    return ok;
  }

  bool dispatch(const Paint& p) {
    switch (p.format) {
      case Paint::layers:
        for (std::uint32_t i = 0; i < p.layer_count; ++i) {
          // An index past 32 bits would wrap onto the list's first layers.
          const std::uint64_t index = std::uint64_t{p.first_layer} + i;
          const auto layer = index <= 0xFFFFFFFF ? table_.layer_paint(std::uint32_t(index)) : std::nullopt;
          if (!layer || !paint(*layer)) return false;
        }
        return true;
      case Paint::solid:
        painter_.fill_solid(p.color.palette_index, p.color.alpha);
        return true;
      case Paint::linear:
        painter_.fill_linear(p.p0, linear_end(p.p0, p.p1, p.p2), p.line);
        return true;
      case Paint::radial:
        painter_.fill_radial(p.p0, p.r0, p.p1, p.r1, p.line);
        return true;
      case Paint::sweep:
        painter_.fill_sweep(p.p0, p.start_angle, p.end_angle, p.line);
        return true;
      case Paint::glyph: {
        painter_.push_clip_glyph(p.glyph_id);
        const bool ok = paint(p.child);
        painter_.pop();
        return ok;
      }
      case Paint::colr_glyph: {
        // A glyph that paints itself, directly or further down, is skipped.
        if (std::find(glyphs_.begin(), glyphs_.end(), p.glyph_id) != glyphs_.end()) return true;
        const auto root = table_.root_paint(p.glyph_id);
        return !root || glyph(p.glyph_id, *root);
      }
      case Paint::composite: {
        // The source meets the backdrop alone, in a group of its own, and
        // the result goes over what lies below.
        painter_.push_composite(3);
        bool ok = paint(p.backdrop);
        if (ok) {
          painter_.push_composite(p.mode);
          ok = paint(p.child);
          painter_.pop();
        }
        painter_.pop();
        return ok;
      }
      default: {
        // The transform kinds (the table reader decodes no other format).
        painter_.push_transform(p.affine);
        const bool ok = paint(p.child);
        painter_.pop_transform();
        return ok;
      }
    }
  }

  const Table& table_;
  Painter& painter_;
  std::size_t visited_ = 0;
  std::vector<std::uint32_t> path_;
  std::vector<std::uint32_t> glyphs_;
};

}  // namespace

bool walk_glyph(const Table& table, Painter& painter, std::uint32_t glyph) {
  const auto root = table.root_paint(glyph);
  if (!root) return false;
  return Walk(table, painter).glyph(glyph, *root);
}

}  // namespace sheetloom_render::colr

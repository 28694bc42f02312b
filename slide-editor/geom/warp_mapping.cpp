#include "geom/warp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sheetloom_geom::warp {

// Named rather than anonymous: the library is built as one unity source.
namespace mapping_parts {

constexpr double kMinStep = 1e-9;  // points closer than this are one point
constexpr double kMaxScale = 10000;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Point unit_or_zero(Point v) {
  const double l = length(v);
  return l > 1e-12 ? Point{v.x / l, v.y / l} : Point{};
}

// The unit-square guide as a path. Curves need a pen position to start
// from, so a guide that opens with one drops it; an arc brings its own.
Path unit_path(std::span<const GuideSeg> segs, bool& closed) {
  Path path;
  bool has_pen = false;
  closed = false;
  for (const GuideSeg& seg : segs) {
    if (const auto* m = std::get_if<Move>(&seg)) {
      path.move_to(m->p);
      has_pen = true;
    } else if (const auto* l = std::get_if<Line>(&seg)) {
      has_pen ? path.line_to(l->p) : path.move_to(l->p);
      has_pen = true;
    } else if (const auto* q = std::get_if<Quad>(&seg)) {
      if (has_pen) path.quad_to(q->c, q->p);
    } else if (const auto* c = std::get_if<Cubic>(&seg)) {
      if (has_pen) path.cubic_to(c->c1, c->c2, c->p);
    } else if (const auto* a = std::get_if<Arc>(&seg)) {
      const double start = a->start * kPi / 180;
      const Point from = ellipse_point(a->centre, a->radii, start);
      has_pen ? path.line_to(from) : path.move_to(from);
      has_pen = true;
      // Text is measured along the guide, so its arcs are held far tighter
      // than a shape's outline.
      append_arc(path, a->centre, a->radii, start, a->sweep * kPi / 180, kGuideArcTolerance, kQuarterTurn);
      closed = std::fabs(a->sweep) >= 359.999;
    }
  }
  return path;
}

// What the mapper needs to know of one band's lines.
struct BandLines {
  std::size_t first = 0;  // index of its first and last line
  std::size_t last = 0;
  bool has_lines = false;
  bool has_ink = false;
  double y0 = 0;  // its inked range, later normalised
  double y1 = 0;
  double widest = -std::numeric_limits<double>::infinity();  // largest end - start
};

// Line i of n in band k of m: the lines are cut into m consecutive groups,
// the later groups never the larger ones.
std::size_t band_of_line(std::size_t i, std::size_t n, std::size_t bands) {
  if (bands < 2) return 0;
  for (std::size_t k = bands; k-- > 1;) {
    if ((n * k + bands - 1) / bands <= i) return k;
  }
  return 0;
}

std::vector<BandLines> gather(std::span<const WarpLine> lines, std::span<const std::size_t> band_of,
                              std::size_t band_count) {
  std::vector<BandLines> out(std::max<std::size_t>(band_count, 1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    BandLines& b = out[band_of[i]];
    if (!b.has_lines) b.first = i;
    b.last = i;
    b.has_lines = true;
    b.widest = std::max(b.widest, lines[i].end - lines[i].start);
    if (const auto& ink = lines[i].ink) {
      b.y0 = b.has_ink ? std::min(b.y0, ink->y0) : ink->y0;
      b.y1 = b.has_ink ? std::max(b.y1, ink->y1) : ink->y1;
      b.has_ink = true;
    }
  }
  return out;
}

// Every band as tall as the tallest, each centred on its own ink, so that
// lines of one size come out the same size in every band. Returns that
// height.
double even_out_heights(std::vector<BandLines>& bands) {
  double tallest = 0;
  for (const BandLines& b : bands) {
    if (b.has_ink) tallest = std::max(tallest, b.y1 - b.y0);
  }
  for (BandLines& b : bands) {
    if (!b.has_ink) continue;
    const double mid2 = b.y0 + b.y1;
    b.y0 = (mid2 - tallest) / 2;
    b.y1 = (mid2 + tallest) / 2;
  }
  return tallest;
}

// The horizontal scale shared by all pair bands: the band whose text is
// widest beside its guides spans them exactly.
double shared_width_scale(const Warp& warp, std::span<const WarpLine> lines, std::span<const std::size_t> band_of,
                          double cx) {
  double f = std::numeric_limits<double>::infinity();
  for (std::size_t b = 0; b < warp.bands.size(); ++b) {
    const Band::Pair* pair = warp.bands[b].pair();
    if (!pair) continue;
    double reach = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (band_of[i] != b || !lines[i].ink) continue;
      reach = std::max({reach, std::fabs(lines[i].ink->x0 - cx), std::fabs(lines[i].ink->x1 - cx)});
    }
    if (reach > 1e-9) f = std::min(f, ((pair->top.length() + pair->bottom.length()) / 2) / (2 * reach));
  }
  return std::isfinite(f) ? f : 1;
}

// How much taller than the text the widest gap between a band's guides is.
double vertical_magnification(const Warp& warp, std::span<const BandLines> bands, double text_height) {
  double z = 1;
  if (!(text_height > 1e-9)) return z;
  for (std::size_t b = 0; b < warp.bands.size(); ++b) {
    const Band::Pair* pair = warp.bands[b].pair();
    if (!pair || !bands[b].has_ink) continue;
    double gap = 0;
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      gap = std::max(gap, distance(pair->top.at(f * pair->top.length()).point,
                                   pair->bottom.at(f * pair->bottom.length()).point));
    }
    z = std::max(z, gap / text_height);
  }
  return z;
}

}  // namespace mapping_parts

bool Guide::extend(Point p) {
  if (points.size() >= kMaxPoints) return false;
  if (mapping_parts::finite(p)) {
    if (points.empty()) {
      points.push_back(p);
      lengths.push_back(0);
    } else if (const double d = distance(points.back(), p); d > mapping_parts::kMinStep) {
      points.push_back(p);
      lengths.push_back(lengths.back() + d);
    }
  }
  return points.size() < kMaxPoints;
}

Guide Guide::from_points(std::span<const Point> pts, bool closed) {
  Guide g;
  g.closed = closed;
  for (Point p : pts) {
    if (!g.extend(p)) break;
  }
  return g;
}

Guide::Sample Guide::at(double s) const {
  const std::size_t n = points.size();
  if (n == 0) return {{0, 0}, {1, 0}};
  const double total = length();
  if (n == 1 || total <= 1e-9) return {points[0], {1, 0}};
  if (!std::isfinite(s)) s = 0;
  if (closed) {
    s = std::fmod(s, total);
    if (s < 0) s += std::fabs(total);
  }
  std::size_t i = 0;
  if (s >= total) {
    i = n - 2;
  } else if (s > 0) {
    const auto after = std::upper_bound(lengths.begin(), lengths.end(), s);
    i = std::min(std::size_t(after - lengths.begin()) - 1, n - 2);
  }
  Point dir = points[i + 1] - points[i];
  const double len = sheetloom_geom::length(dir);
  dir = len > 1e-12 ? Point{dir.x / len, dir.y / len} : Point{1, 0};
  return {points[i] + dir * (s - lengths[i]), dir};
}

Guide Guide::offset(double d) const {
  const std::size_t n = points.size();
  if (n <= 1 || !std::isfinite(d) || d == 0) return *this;
  using mapping_parts::unit_or_zero;
  Guide out;
  out.closed = closed;
  for (std::size_t i = 0; i < n; ++i) {
    // Each point moves along the bisector of the segments that meet there;
    // a closed guide's ends meet each other.
    const Point u_in = i > 0 ? unit_or_zero(points[i] - points[i - 1])
                       : closed ? unit_or_zero(points[n - 1] - points[n - 2])
                                : Point{};
    const Point u_out = i + 1 < n ? unit_or_zero(points[i + 1] - points[i])
                        : closed  ? unit_or_zero(points[1] - points[0])
                                  : Point{};
    const Point s = u_in + u_out;
    const double ls = sheetloom_geom::length(s);
    const Point normal = ls > 1e-12 ? Point{s.y / ls, -s.x / ls} : Point{0, -1};
    if (!out.extend(points[i] + normal * d)) break;
  }
  return out;
}

Guide guide(std::span<const GuideSeg> segs, Rect rect) {
  bool closed = false;
  Path path = mapping_parts::unit_path(segs, closed);
  path.transform(Affine{rect.x1 - rect.x0, 0, 0, rect.y1 - rect.y0, rect.x0, rect.y0});
  Guide g;
  g.closed = closed;
  // Points go into the guide as flattening makes them, and flattening stops
  // when the guide is full: a guide over a huge rectangle would otherwise
  // make hundreds of millions of points to keep 100,001 of them.
  flatten(path, kFlattenTolerance, [&](Point p, bool) { return g.extend(p); });
  return g;
}

std::optional<Warp> warp(std::string_view name, std::span<const double> adjust, Rect rect) {
  for (double v : {rect.x0, rect.y0, rect.x1, rect.y1}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const Rect box{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
                 std::max(rect.y0, rect.y1)};
  // Corners near the ends of the number range can still be a width or
  // height that is not; nothing could be placed on such guides.
  if (!std::isfinite(box.x1 - box.x0) || !std::isfinite(box.y1 - box.y0)) return std::nullopt;
  const std::optional<std::vector<Spec>> specs = spec(name, Adj{adjust, adjust_defaults(name)});
  if (!specs) return std::nullopt;
  Warp out;
  out.bands.reserve(specs->size());
  for (const Spec& s : *specs) {
    if (const Spec::Pair* p = s.pair()) {
      out.bands.push_back(Band{Band::Pair{guide(p->top, box), guide(p->bottom, box)}});
    } else if (const Spec::Single* one = s.single()) {
      out.bands.push_back(Band{Band::Single{guide(one->path, box), one->anchor}});
    }
  }
  return out;
}

Mapper Warp::mapper(std::span<const WarpLine> lines, Rect box) const {
  using namespace mapping_parts;
  Mapper m;
  m.warp = this;

  std::vector<std::size_t> band_of(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) band_of[i] = band_of_line(i, lines.size(), bands.size());
  std::vector<BandLines> per_band = gather(lines, band_of, bands.size());

  double ink_x0 = std::numeric_limits<double>::infinity();
  double ink_x1 = -std::numeric_limits<double>::infinity();
  for (const WarpLine& line : lines) {
    if (!line.ink) continue;
    ink_x0 = std::min(ink_x0, line.ink->x0);
    ink_x1 = std::max(ink_x1, line.ink->x1);
  }
  const double cx = ink_x0 <= ink_x1 ? (ink_x0 + ink_x1) / 2 : 0;

  const double text_height = even_out_heights(per_band);
  const double w = shared_width_scale(*this, lines, band_of, cx);
  const double z = vertical_magnification(*this, per_band, text_height);

  std::size_t offset_points = 0;
  m.entries.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const WarpLine& line = lines[i];
    const std::size_t b = band_of[i];
    const BandLines& group = per_band[b];
    const Band::Single* single = b < bands.size() ? bands[b].single() : nullptr;
    if (!single) {
      const Band::Pair* pair = b < bands.size() ? bands[b].pair() : nullptr;
      const double len = pair ? (pair->top.length() + pair->bottom.length()) / 2 : 0;
      m.entries.push_back(Between{b, cx, w, len, group.has_ink ? group.y0 : 0, group.has_ink ? group.y1 : 1});
      continue;
    }
    // Text longer than its guide is shrunk to fit, never stretched.
    double guide_len = single->guide.length();
    const double k = group.widest > 1e-9 && group.widest > guide_len ? guide_len / group.widest : 1;
    const double reference = single->anchor == Anchor::Last    ? lines[group.last].base
                             : single->anchor == Anchor::First ? lines[group.first].base
                                                               : (lines[group.first].base + lines[group.last].base) / 2;
    const double off = k * (reference - line.base);
    OnGuide entry;
    entry.band = b;
    // Lines away from the anchor ride a copy of the guide at their own
    // distance. The copies are capped in number and, since one can hold as
    // many points as its guide, in points too: past either cap a line rides
    // the band's guide.
    if (std::fabs(off) > 1e-6 && std::isfinite(off) && m.offsets.size() < Mapper::kMaxOffsets &&
        offset_points + single->guide.points.size() <= Mapper::kMaxOffsetPoints) {
      m.offsets.push_back(single->guide.offset(off));
      offset_points += m.offsets.back().points.size();
      entry.offset = m.offsets.size() - 1;
      guide_len = m.offsets.back().length();
    }
    // Keep the line's alignment: its share of the free room on the left
    // becomes its share of the guide left over.
    const double gl = std::max(line.start - box.x0, 0.0);
    const double gr = std::max(box.x1 - line.end, 0.0);
    const double f = gl + gr > 1e-9 ? gl / (gl + gr) : 0.5;
    entry.x0 = line.start;
    entry.s0 = (guide_len - k * std::max(line.end - line.start, 0.0)) * f;
    entry.k = k;
    entry.base = line.base;
    m.entries.push_back(entry);
  }

  const double scale = std::max(z, w);
  m.scale = std::isfinite(scale) ? std::clamp(scale, 1.0, kMaxScale) : 1;
  return m;
}

Point Mapper::map(std::size_t line, Point p) const {
  if (line >= entries.size() || !warp) return p;
  Point out = p;
  if (const Between* e = std::get_if<Between>(&entries[line])) {
    const Band::Pair* pair = e->band < warp->bands.size() ? warp->bands[e->band].pair() : nullptr;
    if (!pair) return p;
    const double u = e->len > 1e-9 ? e->w * (p.x - e->cx) / e->len + 0.5 : 0.5;
    const double t = e->y1 - e->y0 > 1e-9 ? (p.y - e->y0) / (e->y1 - e->y0) : 0.5;
    const Point top = pair->top.at(u * pair->top.length()).point;
    const Point bottom = pair->bottom.at(u * pair->bottom.length()).point;
    out = top + (bottom - top) * t;
  } else if (const OnGuide* e = std::get_if<OnGuide>(&entries[line])) {
    const Guide* g = nullptr;
    if (e->offset && *e->offset < offsets.size()) {
      g = &offsets[*e->offset];
    } else if (e->band < warp->bands.size()) {
      if (const Band::Single* single = warp->bands[e->band].single()) g = &single->guide;
    }
    if (!g) return p;
    const Guide::Sample at = g->at(e->s0 + (p.x - e->x0) * e->k);
    // Height above the base line goes out along the guide's normal.
    const double h = e->k * (e->base - p.y);
    out = {at.point.x + h * at.tangent.y, at.point.y - h * at.tangent.x};
  }
  return mapping_parts::finite(out) ? out : p;
}

}  // namespace sheetloom_geom::warp

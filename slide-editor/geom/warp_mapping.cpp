#include "geom/warp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sheetloom_geom::warp {

// Named rather than anonymous: the library is built as one unity source.
namespace mapping_parts {

constexpr double kMinStep = 1e-9;  // points closer than this are one point
constexpr double kMaxScale = 10000;

// Whether a and b are both finite, in one test of a few arithmetic
// instructions (x - x is 0 for every finite x and not a number otherwise):
// Mapper::map asks it of every point it makes.
inline bool both_finite(double a, double b) { return (a - a) + (b - b) == 0; }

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

// A position on a closed guide of length total, brought into [0, total].
double wrap_around(double s, double total) {
  s = std::fmod(s, total);
  return s < 0 ? s + std::fabs(total) : s;
}

}  // namespace mapping_parts

bool Guide::extend(Point p) {
  if (points_.size() >= kMaxPoints) return false;
  if (finite(p)) {
    if (points_.empty()) {
      points_.push_back(p);
      lengths_.push_back(0);
    } else if (const Point step = p - points_.back(); sheetloom_geom::length(step) > mapping_parts::kMinStep) {
      const double d = sheetloom_geom::length(step);
      points_.push_back(p);
      lengths_.push_back(lengths_.back() + d);
      directions_.push_back({step.x / d, step.y / d});
    }
  }
  return points_.size() < kMaxPoints;
}

void Guide::finish() {
  stretch_starts_.clear();
  stretch_first_ends_.clear();
  stretches_per_length_ = 0;
  const std::size_t n = points_.size();
  if (n < 2 || !(length() > 1e-9)) return;
  // Stretches no longer than the shortest segment hold one segment end at
  // most, so a position is placed with one comparison. The segments of a
  // guide flattened from curves differ in length by a factor of two or so;
  // one with a few much shorter ones gets two stretches a segment and
  // searches a little more.
  double shortest = length();
  for (std::size_t i = 1; i < n; ++i) shortest = std::min(shortest, lengths_[i] - lengths_[i - 1]);
  const double most = 2.0 * double(n - 1);
  const double wanted = std::ceil(length() / shortest);
  const std::size_t stretches = std::size_t(wanted < most ? std::max(wanted, double(n - 1)) : most);
  stretches_per_length_ = double(stretches) / length();
  stretch_starts_.resize(stretches);
  stretch_first_ends_.resize(stretches);
  std::size_t last_before = 0;  // the last point in a stretch before j
  for (std::size_t j = 0; j < stretches; ++j) {
    while (last_before + 2 < n && stretch_of(lengths_[last_before + 1]) < j) ++last_before;
    stretch_starts_[j] = std::uint32_t(last_before);
    stretch_first_ends_[j] = lengths_[last_before + 1];
  }
}

std::size_t Guide::stretch_of(double s) const {
  const double j = s * stretches_per_length_;
  const std::size_t last = stretch_starts_.size() - 1;
  return j < double(last) ? std::size_t(j) : last;
}

// lengths_[lo] <= s < lengths_[hi] holds from the start: the point that
// closes the stretch before s's lies before s, and the first point of a
// stretch after it lies beyond s.
inline std::size_t Guide::segment_at(double s) const {
  const std::size_t n = points_.size();
  if (!(s > 0)) return 0;
  if (s >= lengths_.back()) return n - 2;
  std::size_t lo = 0, hi = n - 1;
  if (!stretch_starts_.empty()) {
    const std::size_t j = stretch_of(s);
    lo = stretch_starts_[j];
    if (j + 1 < stretch_starts_.size()) hi = stretch_starts_[j + 1] + std::size_t{1};
    // At most one segment end in the stretch: which side of it s lies is a
    // coin toss that a branch would mispredict, and its length is kept
    // beside the stretch so that nothing waits for lo to be read first.
    if (hi - lo <= 2) return std::min(lo + std::size_t(stretch_first_ends_[j] <= s), n - 2);
  }
  const double* base = lengths_.data() + lo;
  for (std::size_t len = hi - lo; len > 1;) {
    const std::size_t half = len / 2;
    base = base[half] <= s ? base + half : base;
    len -= half;
  }
  return std::min(std::size_t(base - lengths_.data()), n - 2);
}

Guide Guide::from_points(std::span<const Point> pts, bool closed) {
  Guide g(closed);
  for (Point p : pts) {
    if (!g.extend(p)) break;
  }
  g.finish();
  return g;
}

Guide::Sample Guide::at(double s) const {
  const std::size_t n = points_.size();
  if (n == 0) return {{0, 0}, {1, 0}};
  const double total = length();
  if (n == 1 || total <= 1e-9) return {points_[0], {1, 0}};
  if (!std::isfinite(s)) s = 0;
  if (closed_) s = mapping_parts::wrap_around(s, total);
  const std::size_t i = segment_at(s);
  const Point dir = directions_[i];
  return {points_[i] + dir * (s - lengths_[i]), dir};
}

Guide Guide::offset(double d) const {
  const std::size_t n = points_.size();
  if (n <= 1 || !std::isfinite(d) || d == 0) return *this;
  using mapping_parts::unit_or_zero;
  Guide out(closed_);
  for (std::size_t i = 0; i < n; ++i) {
    // Each point moves along the bisector of the segments that meet there;
    // a closed guide's ends meet each other.
    const Point u_in = i > 0 ? unit_or_zero(points_[i] - points_[i - 1])
                       : closed_ ? unit_or_zero(points_[n - 1] - points_[n - 2])
                                 : Point{};
    const Point u_out = i + 1 < n ? unit_or_zero(points_[i + 1] - points_[i])
                        : closed_ ? unit_or_zero(points_[1] - points_[0])
                                  : Point{};
    const Point s = u_in + u_out;
    const double ls = sheetloom_geom::length(s);
    const Point normal = ls > 1e-12 ? Point{s.y / ls, -s.x / ls} : Point{0, -1};
    if (!out.extend(points_[i] + normal * d)) break;
  }
  out.finish();
  return out;
}

Guide guide(std::span<const GuideSeg> segs, Rect rect) {
  bool closed = false;
  Path path = mapping_parts::unit_path(segs, closed);
  path.transform(Affine{rect.x1 - rect.x0, 0, 0, rect.y1 - rect.y0, rect.x0, rect.y0});
  Guide g(closed);
  // Points go into the guide as flattening makes them, and flattening stops
  // when the guide is full: a guide over a huge rectangle would otherwise
  // make hundreds of millions of points to keep 100,001 of them.
  flatten(path, kFlattenTolerance, [&](Point p, bool) { return g.extend(p); });
  g.finish();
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
  m.warp_ = this;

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
  m.entries_.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const WarpLine& line = lines[i];
    const std::size_t b = band_of[i];
    const BandLines& group = per_band[b];
    const Band::Single* single = b < bands.size() ? bands[b].single() : nullptr;
    if (!single) {
      const Band::Pair* pair = b < bands.size() ? bands[b].pair() : nullptr;
      const double len = pair ? (pair->top.length() + pair->bottom.length()) / 2 : 0;
      m.entries_.push_back(Between{b, cx, w, len, group.has_ink ? group.y0 : 0, group.has_ink ? group.y1 : 1});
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
    if (std::fabs(off) > 1e-6 && std::isfinite(off) && m.offsets_.size() < Mapper::kMaxOffsets &&
        offset_points + single->guide.points().size() <= Mapper::kMaxOffsetPoints) {
      m.offsets_.push_back(single->guide.offset(off));
      offset_points += m.offsets_.back().points().size();
      entry.offset = m.offsets_.size() - 1;
      guide_len = m.offsets_.back().length();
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
    m.entries_.push_back(entry);
  }

  // Resolve once what every point of a line would otherwise look up again;
  // the offset guides are all in place by now.
  m.rides_.resize(m.entries_.size());
  for (std::size_t i = 0; i < m.entries_.size(); ++i) {
    const OnGuide* e = std::get_if<OnGuide>(&m.entries_[i]);
    if (!e) continue;
    const Guide& g = e->offset ? m.offsets_[*e->offset] : bands[e->band].single()->guide;
    if (g.points().size() < 2 || !(g.length() > 1e-9) || g.closed()) continue;
    m.rides_[i] = Mapper::Ride{&g, e->s0, e->x0, e->k, e->base};
  }

  const double scale = std::max(z, w);
  m.scale_ = std::isfinite(scale) ? std::clamp(scale, 1.0, kMaxScale) : 1;
  return m;
}

// The common case in few instructions: a line riding an open guide, at a
// finite position. The point is read as two numbers and built again only
// on return; passed whole it would be stored in halves and read back as
// one, a stall that cost as much as the rest.
Point Mapper::map(std::size_t line, const Point& p) const {
  if (line >= rides_.size()) return p;
  const Ride& r = rides_[line];
  const double x = p.x, y = p.y;
  const double s = r.s0 + (x - r.x0) * r.k;
  if (!r.guide || !mapping_parts::both_finite(s, 0)) return map_in_general(line, p);
  const Guide& g = *r.guide;
  const std::size_t i = g.segment_at(s);
  const double ax = g.points_[i].x, ay = g.points_[i].y;
  const double tx = g.directions_[i].x, ty = g.directions_[i].y;
  const double along = s - g.lengths_[i];
  // Height above the base line goes out along the guide's normal.
  const double h = r.k * (r.base - y);
  const double mx = ax + tx * along + h * ty;
  const double my = ay + ty * along - h * tx;
  if (!mapping_parts::both_finite(mx, my)) return p;
  return {mx, my};
}

// Every other case, step by step: between two guides, along a closed or
// degenerate guide, or at a position that is not a number.
Point Mapper::map_in_general(std::size_t line, Point p) const {
  if (line >= entries_.size() || !warp_) return p;
  Point out = p;
  if (const Between* e = std::get_if<Between>(&entries_[line])) {
    const Band::Pair* pair = e->band < warp_->bands.size() ? warp_->bands[e->band].pair() : nullptr;
    if (!pair) return p;
    const double u = e->len > 1e-9 ? e->w * (p.x - e->cx) / e->len + 0.5 : 0.5;
    const double t = e->y1 - e->y0 > 1e-9 ? (p.y - e->y0) / (e->y1 - e->y0) : 0.5;
    const Point top = pair->top.at(u * pair->top.length()).point;
    const Point bottom = pair->bottom.at(u * pair->bottom.length()).point;
    out = top + (bottom - top) * t;
  } else if (const OnGuide* e = std::get_if<OnGuide>(&entries_[line])) {
    const Guide* g = nullptr;
    if (e->offset && *e->offset < offsets_.size()) {
      g = &offsets_[*e->offset];
    } else if (e->band < warp_->bands.size()) {
      if (const Band::Single* single = warp_->bands[e->band].single()) g = &single->guide;
    }
    if (!g) return p;
    const Guide::Sample at = g->at(e->s0 + (p.x - e->x0) * e->k);
    const double h = e->k * (e->base - p.y);
    out = {at.point.x + h * at.tangent.y, at.point.y - h * at.tangent.x};
  }
  return finite(out) ? out : p;
}

}  // namespace sheetloom_geom::warp

/*
 * Moves a path sideways by cutting it into subpaths, shifting each segment by itself and joining
 * the shifted pieces again. The joins are worked out from the original segments' directions and
 * corner points, not from the shifted curves, so each moved piece travels with its source. A
 * segment that cannot be shifted yields an empty path and drops out, and its neighbours are then
 * joined to each other. Each subpath is gathered in a list of its own before it reaches the
 * output, because a later join may still change points already placed.
 */
#include "render/compound.h"

#include <cmath>
#include <vector>

#include "geom/curves.h"

namespace sheetloom_render::compound {

using sheetloom_geom::Cubic;
using sheetloom_geom::Path;
using sheetloom_geom::PathEl;
using sheetloom_geom::Point;
using sheetloom_geom::Verb;

namespace {

constexpr double kMaxCoordinate = 10'000'000;

double cross_z(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double dot_product(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double squared_length(Point v) { return dot_product(v, v); }

bool offsettable(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < kMaxCoordinate &&
         std::fabs(p.y) < kMaxCoordinate;
}

// A direction counts when it is longer than 1e-9.
Point first_direction_of(std::initializer_list<Point> candidates) {
  for (const Point& v : candidates) {
    if (squared_length(v) > 1e-18) return v;
  }
  return {};
}

Path offset_line(Point a, Point b, double distance) {
  const Point d = b - a;
  const double len = std::sqrt(squared_length(d));
  if (!(len > 1e-12)) return {};
  // The direction turned by a quarter and scaled to `distance`: a line from (0, 0) to (10, 0)
  // moved by 2 gets the shift (0, 2) and runs from (0, 2) to (10, 2).
  const Point shift = Point{-d.y, d.x} * (distance / len);
  Path out;
  out.move_to(a + shift);
  out.line_to(b + shift);
  return out;
}

// Replaces the point an element ends at.
void set_end_point(PathEl& el, Point p) {
  switch (el.verb) {
    case Verb::move:
    case Verb::line: el.p[0] = p; break;
    case Verb::quad: el.p[1] = p; break;
    case Verb::cubic: el.p[2] = p; break;
    case Verb::close: break;
  }
}

struct Moved {
  Segment source;
  Path path;  // starts with a move
};

// Appends one subpath's moved segments to `out`, joined, closed when asked.
void emit(Path& out, const std::vector<Segment>& segments, bool closed, double distance, double tolerance) {
  std::vector<Moved> moved;
  moved.reserve(segments.size());
  for (const Segment& s : segments) {
    Path p = offset_seg(s, distance, tolerance);
    if (!p.empty()) moved.push_back({s, std::move(p)});
  }
  if (moved.empty()) return;
  std::vector<PathEl> els;
  auto append_rest = [&](const Path& p) {
    const auto& src = p.elements();
    // The leading move is left out, since the join has already brought the pen to this piece's
    // start and a second move would split the subpath.
    els.insert(els.end(), src.begin() + 1, src.end());
  };
  els.push_back(moved[0].path.elements()[0]);
  append_rest(moved[0].path);
  // A mitre of two straight offsets moves their shared corner; any other
  // join adds lines through the mitre point, or straight across (a bevel).
  auto join = [&](const Moved& prev, const Moved& next, bool replace_first) {
    const Point next_start = next.path.elements()[0].p[0];
    const auto m = miter(prev.source, next.source, distance);
    // The source verbs are tested, not the moved ones: a flat curve also comes back as a line, but
    // is joined with added lines.
    if (m && prev.source.verb == Verb::line && next.source.verb == Verb::line) {
      set_end_point(els.back(), *m);
      // The closing join shares its corner with the opening move, which has to shift along with
      // the last line's end.
      if (replace_first) els.front().p[0] = *m;
      return;
    }
    if (m) els.push_back({Verb::line, {*m}});
    els.push_back({Verb::line, {next_start}});
  };
  for (std::size_t i = 1; i < moved.size(); ++i) {
    join(moved[i - 1], moved[i], false);
    append_rest(moved[i].path);
  }
  if (closed) {
    join(moved.back(), moved.front(), true);
    els.push_back({Verb::close, {}});
  }
  for (const PathEl& el : els) out.push(el);
}

}  // namespace

Point Segment::end() const {
  switch (verb) {
    case Verb::quad: return p[1];
    case Verb::cubic: return p[2];
    default: return p[0];
  }
}

Cubic Segment::cubic() const {
  switch (verb) {
    case Verb::quad: {
      // Raises the degree without changing the shape: start (0, 0), control (3, 3) and end (6, 0)
      // give the controls (2, 2) and (4, 2).
      const Point c = p[0], e = p[1];
      return {start, start + (c - start) * (2.0 / 3.0), e + (c - e) * (2.0 / 3.0), e};
    }
    case Verb::cubic: return {start, p[0], p[1], p[2]};
    default: {
      const Point e = p[0];
      return {start, start + (e - start) * (1.0 / 3.0), start + (e - start) * (2.0 / 3.0), e};
    }
  }
}

std::vector<Subpath> subpaths(const Path& path) {
  std::vector<Subpath> out;
  Subpath current;
  Point start{}, pen{};
  auto finish = [&](bool closed) {
    current.closed = closed;
    // Moves with nothing drawn after them leave no subpath, but a close is recorded even without
    // segments; emit() then writes nothing for it.
    if (!current.segments.empty() || closed) out.push_back(std::move(current));
    current = {};
  };
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::move:
        finish(false);
        start = pen = el.p[0];
        break;
      case Verb::line:
      case Verb::quad:
      case Verb::cubic: {
        const Segment s{el.verb, pen, el.p};
        current.segments.push_back(s);
        pen = s.end();
        break;
      }
      case Verb::close: {
        const Point gap = pen - start;
        if (std::sqrt(squared_length(gap)) > 1e-9) current.segments.push_back({Verb::line, pen, {start}});
        finish(true);
        pen = start;
        break;
      }
    }
  }
  finish(false);
  return out;
}

Path offset_seg(const Segment& segment, double distance, double tolerance) {
  if (!std::isfinite(distance) || !offsettable(segment.start)) return {};
  for (int i = 0; i < point_count(segment.verb); ++i) {
    if (!offsettable(segment.p[std::size_t(i)])) return {};
  }
  if (segment.verb == Verb::line) return offset_line(segment.start, segment.p[0], distance);
  if (segment.verb != Verb::quad && segment.verb != Verb::cubic) return {};
  const Cubic c = segment.cubic();
  const Point chord = c.p3 - c.p0;
  // The bound grows with the chord's squared length, so flatness does not depend on scale: for a
  // chord 100 long it is 1e-5, which puts both controls within 1e-7 of the chord's line.
  const double limit = std::fmax(squared_length(chord), 1e-18) * 1e-9;
  if (std::fabs(cross_z(c.p1 - c.p0, chord)) <= limit && std::fabs(cross_z(c.p2 - c.p0, chord)) <= limit) {
    return offset_line(c.p0, c.p3, distance);
  }
  Path out;
  sheetloom_geom::offset_cubic(out, c, distance, tolerance);
  return out;
}

std::pair<Point, Point> tangents(const Segment& s) {
  const Point p0 = s.start;
  switch (s.verb) {
    case Verb::quad: {
      const Point p1 = s.p[0], p2 = s.p[1];
      // Nearest point first: when the control coincides with an end, the difference is zero and
      // the direction comes from the next point along.
      return {first_direction_of({p1 - p0, p2 - p0}), first_direction_of({p2 - p1, p2 - p0})};
    }
    case Verb::cubic: {
      const Point p1 = s.p[0], p2 = s.p[1], p3 = s.p[2];
      return {first_direction_of({p1 - p0, p2 - p0, p3 - p0}), first_direction_of({p3 - p2, p3 - p1, p3 - p0})};
    }
    default: {
      const Point d = s.p[0] - p0;
      return {d, d};
    }
  }
}

std::optional<Point> miter(const Segment& previous, const Segment& next, double distance) {
  Point t1 = tangents(previous).second, t2 = tangents(next).first;
  const double l1 = std::sqrt(squared_length(t1)), l2 = std::sqrt(squared_length(t2));
  if (!(l1 > 1e-12) || !(l2 > 1e-12) || !std::isfinite(l1) || !std::isfinite(l2)) return std::nullopt;
  t1 = t1 * (1 / l1);
  t2 = t2 * (1 / l2);
  // g is 1 plus the cosine of the turn. The corner moves by distance * sqrt(2 / g), so the limit
  // of 0.02 keeps a mitre within 10 times the distance.
  const double g = 1 + dot_product(t1, t2);
  if (!(g > 0.02)) return std::nullopt;
  const Point n = Point{-t1.y, t1.x} + Point{-t2.y, t2.x};
  // For a right turn from (1, 0) to (0, 1) at (10, 0) with distance 2, g is 1 and n is (-1, 1),
  // giving (8, 2).
  const Point m = previous.end() + n * (distance / g);
  if (!std::isfinite(m.x) || !std::isfinite(m.y)) return std::nullopt;
  return m;
}

Path offset(const Path& path, double distance, double tolerance) {
  // A distance that is not a number fails this test, and the result is then empty because
  // offset_seg() refuses each segment.
  if (std::fabs(distance) < 1e-9) return path;
  Path out;
  for (const Subpath& sub : subpaths(path)) emit(out, sub.segments, sub.closed, distance, tolerance);
  return out;
}

}  // namespace sheetloom_render::compound

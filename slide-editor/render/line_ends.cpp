/*
 * Shortens the open ends of a path by given arc lengths, and finds the end points of a path with
 * the points they are approached from. For trimming, the elements are grouped into contours, and a
 * contour to be cut becomes a list of measured segments that is cut at its head, then its tail,
 * and written back as lines and cubics. Only the first contour can lose its head and only the last
 * its tail; contours that are not cut are copied element by element.
 */
#include "render/line_ends.h"

#include <cmath>
#include <vector>

#include "geom/curves.h"

namespace sheetloom_render {

using sheetloom_geom::Cubic;
using sheetloom_geom::Path;
using sheetloom_geom::PathEl;
using sheetloom_geom::Point;
using sheetloom_geom::Verb;

namespace {

// Shared by measuring a curve and by finding the parameter at a length, so both work to the same
// tolerance.
constexpr double kAccuracy = 0.001;

// A line or a cubic of one contour (quadratics raised to cubics).
struct Seg {
  bool line = true;
  // For a line only p0 and p3 count: part() moves just those two, and emit() reads no inner
  // points.
  Cubic c;
  double length = 0;
};

Point lerp(Point a, Point b, double t) { return a + (b - a) * t; }

double measure(const Seg& s) {
  return s.line ? sheetloom_geom::distance(s.c.p0, s.c.p3) : sheetloom_geom::arc_length(s.c, kAccuracy);
}

// The part of the segment from parameter t0 to t1.
Seg part(const Seg& s, double t0, double t1) {
  Seg out = s;
  if (s.line) {
    out.c.p0 = lerp(s.c.p0, s.c.p3, t0);
    out.c.p3 = lerp(s.c.p0, s.c.p3, t1);
  } else {
    out.c = sheetloom_geom::subsegment(s.c, t0, t1);
  }
  out.length = measure(out);
  return out;
}

// The parameter at arc length `at` from the segment's start.
double param(const Seg& s, double at) {
  if (s.line) return s.length > 0 ? at / s.length : 1;
  return sheetloom_geom::param_at_length(s.c, at, kAccuracy);
}

// One contour: its move and the segments after it, or, closed, kept whole.
struct Contour {
  std::size_t first = 0;  // index of its move
  std::size_t last = 0;   // one past its last element
  bool closed = false;
};

std::vector<Contour> contours(const std::vector<PathEl>& els) {
  std::vector<Contour> out;
  for (std::size_t i = 0; i < els.size(); ++i) {
    // Elements before any move still open a contour, so nothing is lost; segments() refuses such a
    // contour and it is copied as it is.
    if (els[i].verb == Verb::move || out.empty()) out.push_back({i, i, false});
    out.back().last = i + 1;
    if (els[i].verb == Verb::close) out.back().closed = true;
  }
  return out;
}

// The contour's segments with their lengths; none when one is not finite.
std::optional<std::vector<Seg>> segments(const std::vector<PathEl>& els, const Contour& contour, Point& start) {
  if (els[contour.first].verb != Verb::move) return std::nullopt;
  std::vector<Seg> out;
  Point pen = els[contour.first].p[0];
  // Handed back for a contour that is only a move: it has no segments, and emit() still needs a
  // point to move to.
  start = pen;
  for (std::size_t i = contour.first; i < contour.last; ++i) {
    const PathEl& el = els[i];
    Seg s;
    switch (el.verb) {
      case Verb::move:
        continue;
      case Verb::line:
        s.c = {pen, pen, el.p[0], el.p[0]};
        break;
      case Verb::quad:
        s.line = false;
        // Each cubic control point lies two thirds of the way from an end to the quadratic's
        // control point: ends (0,0) and (6,0) with control (3,3) give (2,2) and (4,2).
        s.c = {pen, pen + (el.p[0] - pen) * (2.0 / 3), el.p[1] + (el.p[0] - el.p[1]) * (2.0 / 3), el.p[1]};
        break;
      case Verb::cubic:
        s.line = false;
        s.c = {pen, el.p[0], el.p[1], el.p[2]};
        break;
      case Verb::close:
        continue;
    }
    s.length = measure(s);
    if (!std::isfinite(s.length)) return std::nullopt;
    pen = s.c.p3;
    out.push_back(s);
  }
  return out;
}

// Whole segments are dropped while they fit in the trim, then the next one is cut. With lengths 3
// and 10 and a trim of 5, the first goes, 2 remain, and the second is cut at parameter 0.2,
// leaving 8.
void cut_head(std::vector<Seg>& segs, double trim) {
  std::size_t i = 0;
  for (; i < segs.size(); ++i) {
    if (segs[i].length <= trim) {
      trim -= segs[i].length;
      continue;
    }
    segs[i] = part(segs[i], param(segs[i], trim), 1);
    break;
  }
  if (i == segs.size() && !segs.empty()) {
    // Nothing is left: the contour shrinks to its far end.
    const Point end = segs.back().c.p3;
    // A zero-length line keeps the contour in the path, and gives a later cut_tail() a segment to
    // work on.
    segs.assign(1, Seg{true, {end, end, end, end}, 0});
    return;
  }
  segs.erase(segs.begin(), segs.begin() + static_cast<std::ptrdiff_t>(i));
}

void cut_tail(std::vector<Seg>& segs, double trim) {
  std::size_t n = segs.size();
  for (; n > 0; --n) {
    Seg& s = segs[n - 1];
    if (s.length <= trim) {
      trim -= s.length;
      continue;
    }
    // The cut is measured from the segment's start, so the rest of the trim comes off its length.
    s = part(s, 0, param(s, s.length - trim));
    break;
  }
  if (n == 0 && !segs.empty()) {
    const Point start = segs.front().c.p0;
    segs.assign(1, Seg{true, {start, start, start, start}, 0});
    return;
  }
  segs.resize(n);
}

void emit(Path& out, const std::vector<Seg>& segs, Point start) {
  out.move_to(segs.empty() ? start : segs.front().c.p0);
  for (const Seg& s : segs) {
    if (s.line)
      out.line_to(s.c.p3);
    else
      out.cubic_to(s.c.p1, s.c.p2, s.c.p3);
  }
}

}  // namespace

Path trim_ends(const Path& path, double head, double tail) {
  const auto& els = path.elements();
  const std::vector<Contour> list = contours(els);
  const bool cut_first = head > 0 && !list.empty() && !list.front().closed;
  const bool cut_last = tail > 0 && !list.empty() && !list.back().closed;
  // A head or tail that is not finite leaves the whole path as it was, even if the other one could
  // be cut.
  if (!(cut_first || cut_last) || !std::isfinite(head) || !std::isfinite(tail)) return path;

  Path out;
  out.reserve(els.size() + 1);
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Contour& contour = list[k];
    const bool first = k == 0 && cut_first;
    const bool last = k + 1 == list.size() && cut_last;
    Point start;
    auto segs = (first || last) ? segments(els, contour, start) : std::nullopt;
    // Reached by contours that need no cut and by those segments() refuses; both keep their
    // original elements, quadratics included.
    if (!segs) {
      for (std::size_t i = contour.first; i < contour.last; ++i) out.push(els[i]);
      continue;
    }
    if (first) cut_head(*segs, head);
    if (last) cut_tail(*segs, tail);
    emit(out, *segs, start);
  }
  return out;
}

// Control points are gathered too, so on a curve the neighbour of an end is normally its control
// point, and the two together give the tangent there.
std::optional<LineEnds> line_ends(const Path& path) {
  std::vector<Point> points;
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::move:
      case Verb::line:
        points.push_back(el.p[0]);
        break;
      case Verb::quad:
        points.insert(points.end(), {el.p[0], el.p[1]});
        break;
      case Verb::cubic:
        points.insert(points.end(), {el.p[0], el.p[1], el.p[2]});
        break;
      case Verb::close:
        break;
    }
  }
  if (points.empty()) return std::nullopt;
  LineEnds ends{points.front(), {}, points.back(), {}};
  auto away = [](Point a, Point b) { return sheetloom_geom::distance(a, b) > 1e-6; };
  // Points within 1e-6 of the end give no usable direction and are skipped, from the front for the
  // start and from the back for the end.
  std::size_t i = 1;
  while (i < points.size() && !away(points[i], ends.start)) ++i;
  std::size_t j = points.size() - 1;
  while (j > 0 && !away(points[j - 1], ends.end)) --j;
  // Every point coincides with the start, or with the end, so there is no direction to report.
  if (i == points.size() || j == 0) return std::nullopt;
  ends.start_from = points[i];
  ends.end_from = points[j - 1];
  return ends;
}

}  // namespace sheetloom_render

/*
 * Turns boxes, angles and point lists into move, line, cubic and close commands, keeping no state
 * between calls. The curved outlines share one helper that appends cubics for a sweep but emits no
 * move, so its callers first bring the path to the arc's start point. Angles are parameters of the
 * ellipse equation, and with y growing downwards a positive sweep runs clockwise.
 */
#include "metafile/geom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace sheetloom_metafile::geom {

namespace {

constexpr double kPi = std::numbers::pi;

void append_arc(std::vector<Op>& out, double cx, double cy, double rx, double ry, double start, double sweep) {
  // A non-finite sweep must not reach the segment count: it gives one segment.
  double count = std::ceil(std::fabs(sweep) / (kPi / 2));
  // Negated so that NaN, for which comparisons are false, also ends at 1. A zero sweep gets one
  // degenerate cubic.
  if (!(count >= 1)) count = 1;
  // Caps an infinite count before the cast to int. Up to two full turns, pieces stay within a
  // quarter turn.
  if (count > 8) count = 8;
  const int n = static_cast<int>(count);
  const double theta = sweep / n;
  // Handle length for one piece: a quarter turn gives 4/3 * tan(22.5 degrees), about 0.5523. A
  // negative sweep makes k negative, which turns the handles round without a branch.
  const double k = 4.0 / 3.0 * std::tan(theta / 4);
  for (int i = 0; i < n; ++i) {
    const double a0 = start + i * theta, a1 = a0 + theta;
    const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    out.push_back(Op::cubic({cx + rx * c0 - k * rx * s0, cy + ry * s0 + k * ry * c0},
                            {cx + rx * c1 + k * rx * s1, cy + ry * s1 - k * ry * c1},
                            {cx + rx * c1, cy + ry * s1}));
  }
}

}  // namespace

std::vector<Op> rect(double left, double top, double right, double bottom) {
  return {Op::move({left, top}), Op::line({right, top}), Op::line({right, bottom}), Op::line({left, bottom}),
          Op::close()};
}

std::vector<Op> arc(double cx, double cy, double rx, double ry, double start, double sweep) {
  std::vector<Op> out;
  append_arc(out, cx, cy, rx, ry, start, sweep);
  return out;
}

std::vector<Op> ellipse(double left, double top, double right, double bottom) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  std::vector<Op> out;
  out.reserve(6);
  out.push_back(Op::move({cx + rx, cy}));
  append_arc(out, cx, cy, rx, ry, 0, 2 * kPi);
  out.push_back(Op::close());
  return out;
}

std::vector<Op> round_rect(double left, double top, double right, double bottom, double corner_width,
                           double corner_height) {
  // Sorted edges are needed because the corner offsets below go inwards from each side. The radii
  // stop at half a side: a box 100 wide with corner width 300 gets rx 50.
  const double l = std::min(left, right), r = std::max(left, right);
  const double t = std::min(top, bottom), b = std::max(top, bottom);
  // The record gives the corner ellipse's size, not its radius.
  const double rx = std::min(std::fabs(corner_width) / 2, (r - l) / 2);
  const double ry = std::min(std::fabs(corner_height) / 2, (b - t) / 2);
  std::vector<Op> out;
  out.reserve(10);
  out.push_back(Op::move({l + rx, t}));
  out.push_back(Op::line({r - rx, t}));
  append_arc(out, r - rx, t + ry, rx, ry, -kPi / 2, kPi / 2);
  out.push_back(Op::line({r, b - ry}));
  append_arc(out, r - rx, b - ry, rx, ry, 0, kPi / 2);
  out.push_back(Op::line({l + rx, b}));
  append_arc(out, l + rx, b - ry, rx, ry, kPi / 2, kPi / 2);
  out.push_back(Op::line({l, t + ry}));
  append_arc(out, l + rx, t + ry, rx, ry, kPi, kPi / 2);
  out.push_back(Op::close());
  return out;
}

std::vector<Op> arc_shape(ArcKind kind, double left, double top, double right, double bottom, double start_x,
                          double start_y, double end_x, double end_y) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  // A flat box still gives angles: the radii divide at least by the
  // smallest normal double.
  const double drx = std::max(rx, DBL_MIN), dry = std::max(ry, DBL_MIN);
  // Dividing by the radii turns the ellipse into a unit circle, so with radii 100 and 50 the
  // offset (100, 50) gives 45 degrees.
  const double start = std::atan2((start_y - cy) / dry, (start_x - cx) / drx);
  const double end = std::atan2((end_y - cy) / dry, (end_x - cx) / drx);
  // The arc runs towards decreasing angles. With start 0 and end pi/2, fmod gives -pi/2, v becomes
  // 3pi/2 and the sweep -3pi/2. Coinciding angles mean the whole ellipse.
  double v = std::fmod(start - end, 2 * kPi);
  if (v < 0) v += 2 * kPi;
  const double sweep = v < 1e-12 ? -2 * kPi : -v;
  const Pt s{cx + rx * std::cos(start), cy + ry * std::sin(start)};

  std::vector<Op> out;
  out.reserve(12);
  if (kind == ArcKind::Pie) {
    out.push_back(Op::move({cx, cy}));
    out.push_back(Op::line(s));
  } else {
    out.push_back(Op::move(s));
  }
  append_arc(out, cx, cy, rx, ry, start, sweep);
  if (kind == ArcKind::Pie) out.push_back(Op::line({cx, cy}));
  if (kind != ArcKind::Arc) out.push_back(Op::close());
  return out;
}

std::vector<Op> subpaths(std::span<const Pt> points, std::span<const std::uint32_t> counts, bool closed) {
  std::vector<Op> out;
  out.reserve(points.size() + (closed ? std::min(points.size(), counts.size()) : 0));
  std::size_t next = 0;
  for (std::uint32_t count : counts) {
    if (next >= points.size()) break;  // every later group is empty
    // The last group is cut to the points left: 5 points with counts 3, 0, 4 give figures of 3 and
    // 2 points.
    const std::size_t take = std::min<std::size_t>(count, points.size() - next);
    if (take == 0) continue;
    out.push_back(Op::move(points[next]));
    for (std::size_t i = 1; i < take; ++i) out.push_back(Op::line(points[next + i]));
    if (closed) out.push_back(Op::close());
    next += take;
  }
  return out;
}

}  // namespace sheetloom_metafile::geom

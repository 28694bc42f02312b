#include "geom/curves.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_geom {
namespace {

// Eight-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr double kNodes[] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                             0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
constexpr double kWeights[] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                               0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

double gauss(const Cubic& c, double a, double b) {
  double sum = 0;
  for (int i = 0; i < 8; ++i) sum += kWeights[i] * length(c.derivative((a + b) / 2 + (b - a) / 2 * kNodes[i]));
  return sum * (b - a) / 2;
}

// Adaptive: halves an interval until its two halves agree with the whole.
double adaptive(const Cubic& c, double a, double b, double whole, double accuracy, int depth) {
  const double m = (a + b) / 2;
  const double left = gauss(c, a, m), right = gauss(c, m, b);
  if (depth >= 16 || std::fabs(left + right - whole) <= accuracy) return left + right;
  return adaptive(c, a, m, left, accuracy / 2, depth + 1) + adaptive(c, m, b, right, accuracy / 2, depth + 1);
}

Point normal(Point d) {
  const double l = length(d);
  return l > 0 ? Point{-d.y / l, d.x / l} : Point{0, 0};
}

// A tangent at t that does not vanish at a cusp-like end.
Point tangent(const Cubic& c, double t) {
  Point d = c.derivative(t);
  if (length(d) > 1e-12) return d;
  d = t < 0.5 ? c.p2 - c.p0 : c.p3 - c.p1;
  return length(d) > 1e-12 ? d : c.p3 - c.p0;
}

void offset_piece(Path& out, const Cubic& c, double dist, double tol, int depth) {
  // Ends moved along their normals; inner controls keep the end tangents,
  // their lengths scaled by the offset's change of radius (approximately).
  const Point n0 = normal(tangent(c, 0)), n3 = normal(tangent(c, 1));
  const Point q0 = c.p0 + n0 * dist, q3 = c.p3 + n3 * dist;
  const Point nm = normal(tangent(c, 0.5));
  const Point target_mid = c.at(0.5) + nm * dist;
  // Scale the control arms so that the offset's midpoint lands on target.
  const Point a1 = c.p1 - c.p0, a2 = c.p2 - c.p3;
  const Point base_mid = (q0 + q3) * 0.5;
  // mid = base + 3/8 (k a1 + k a2): solve for k along the arm sum.
  const Point arms = (a1 + a2) * 0.375;
  const double al = arms.x * arms.x + arms.y * arms.y;
  const double k = al > 1e-18 ? ((target_mid - base_mid).x * arms.x + (target_mid - base_mid).y * arms.y) / al : 1;
  const Cubic q{q0, q0 + a1 * k, q3 + a2 * k, q3};
  double err = 0;
  for (int i = 1; i < 8; ++i) {
    const double t = i / 8.0;
    const Point want = c.at(t) + normal(tangent(c, t)) * dist;
    err = std::max(err, distance(want, q.at(t)));
  }
  if (err <= tol || depth >= 10 || !std::isfinite(err)) {
    out.cubic_to(q.p1, q.p2, q.p3);
    return;
  }
  offset_piece(out, subsegment(c, 0, 0.5), dist, tol, depth + 1);
  offset_piece(out, subsegment(c, 0.5, 1), dist, tol, depth + 1);
}

}  // namespace

Point Cubic::derivative(double t) const {
  const double u = 1 - t;
  return (p1 - p0) * (3 * u * u) + (p2 - p1) * (6 * u * t) + (p3 - p2) * (3 * t * t);
}

double arc_length(const Cubic& c, double accuracy, double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0) return 0;
  const double acc = accuracy > 0 ? accuracy : 1e-9;
  return adaptive(c, 0, t, gauss(c, 0, t), acc, 0);
}

double param_at_length(const Cubic& c, double len, double accuracy) {
  const double total = arc_length(c, accuracy / 4);
  if (!(len > 0)) return 0;
  if (!(len < total)) return 1;
  // Bisection on the monotone length: each step halves the bracket.
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    const double l = arc_length(c, accuracy / 4, mid);
    if (std::fabs(l - len) <= accuracy / 2) return mid;
    (l < len ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

Cubic subsegment(const Cubic& c, double t0, double t1) {
  // Blossoms: the control points of the piece are the polar forms at
  // (t0, t0, t0), (t0, t0, t1), (t0, t1, t1), (t1, t1, t1).
  auto blossom = [&](double a, double b, double d) {
    auto lerp = [](Point p, Point q, double t) { return p + (q - p) * t; };
    const Point x0 = lerp(c.p0, c.p1, a), x1 = lerp(c.p1, c.p2, a), x2 = lerp(c.p2, c.p3, a);
    const Point y0 = lerp(x0, x1, b), y1 = lerp(x1, x2, b);
    return lerp(y0, y1, d);
  };
  return {blossom(t0, t0, t0), blossom(t0, t0, t1), blossom(t0, t1, t1), blossom(t1, t1, t1)};
}

void offset_cubic(Path& out, const Cubic& c, double distance_, double tolerance) {
  if (out.empty()) out.move_to(c.p0 + normal(tangent(c, 0)) * distance_);
  offset_piece(out, c, distance_, tolerance > 0 ? tolerance : 1e-3, 0);
}

std::vector<Point> flatten_arc(Point centre, double radius, double start, double sweep, double tolerance) {
  std::vector<Point> pts;
  if (!std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(sweep) || !(radius >= 0)) return pts;
  // A chord spanning angle θ strays r (1 − cos(θ/2)) from the arc.
  // fmax, unlike clamp, takes a NaN tolerance to the floor.
  const double tol = std::fmin(std::fmax(tolerance, 1e-9), radius > 0 ? radius : 1.0);
  const double step = radius > 0 ? 2 * std::acos(std::clamp(1 - tol / radius, -1.0, 1.0)) : kPi;
  const double n = std::clamp(std::ceil(std::fabs(sweep) / std::max(step, 1e-9)), 1.0, 65536.0);
  for (int i = 0; i <= int(n); ++i) {
    const double a = start + sweep * i / n;
    pts.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
  return pts;
}

Rect transformed_bounds(const Rect& r, const Affine& m) {
  const Point c[] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}), m.apply({r.x0, r.y1}), m.apply({r.x1, r.y1})};
  Rect out{c[0].x, c[0].y, c[0].x, c[0].y};
  for (const Point& p : c) {
    out.x0 = std::min(out.x0, p.x);
    out.y0 = std::min(out.y0, p.y);
    out.x1 = std::max(out.x1, p.x);
    out.y1 = std::max(out.y1, p.y);
  }
  return out;
}

}  // namespace sheetloom_geom

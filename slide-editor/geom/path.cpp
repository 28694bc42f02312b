#include "geom/path.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_geom {

double length(Point v) { return std::hypot(v.x, v.y); }
double distance(Point a, Point b) { return length(b - a); }

Affine Affine::rotate(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

std::optional<Affine> Affine::inverse() const {
  const double det = determinant();
  if (!std::isfinite(det) || det == 0) return std::nullopt;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  Affine inv{ia, ib, ic, id, -(ia * e + ic * f), -(ib * e + id * f)};
  for (double v : {inv.a, inv.b, inv.c, inv.d, inv.e, inv.f}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return inv;
}

Affine operator*(const Affine& l, const Affine& r) {
  return {l.a * r.a + l.c * r.b,       l.b * r.a + l.d * r.b,       l.a * r.c + l.c * r.d,
          l.b * r.c + l.d * r.d,       l.a * r.e + l.c * r.f + l.e, l.b * r.e + l.d * r.f + l.f};
}

Point PathEl::end() const {
  switch (verb) {
    case Verb::move:
    case Verb::line: return p[0];
    case Verb::quad: return p[1];
    case Verb::cubic: return p[2];
    case Verb::close: break;
  }
  return {};
}

void Path::transform(const Affine& m) {
  for (PathEl& el : els_) {
    for (int i = 0; i < point_count(el.verb); ++i) el.p[i] = m.apply(el.p[i]);
  }
}

namespace {

struct BoxAccumulator {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;

  void add(Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  std::optional<Rect> result() const {
    if (x0 > x1) return std::nullopt;
    return Rect{x0, y0, x1, y1};
  }
};

// Parameters in (0, 1) where one coordinate of a cubic has a turning point:
// the roots of its derivative 3 (a t^2 + b t + c).
int cubic_extrema(double p0, double p1, double p2, double p3, double out[2]) {
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  int n = 0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out[n++] = t;
  };
  if (std::fabs(a) < 1e-12 * (std::fabs(b) + std::fabs(c) + 1e-300)) {
    if (b != 0) keep(-c / b);
    return n;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return n;
  const double root = std::sqrt(disc);
  keep((-b + root) / (2 * a));
  keep((-b - root) / (2 * a));
  return n;
}

}  // namespace

Path rect_path(const Rect& r) {
  Path path;
  path.move_to({r.x0, r.y0});
  path.line_to({r.x1, r.y0});
  path.line_to({r.x1, r.y1});
  path.line_to({r.x0, r.y1});
  path.close();
  return path;
}

std::optional<Rect> Path::bounds() const {
  BoxAccumulator box;
  Point cur{}, start{};
  for (const PathEl& el : els_) {
    switch (el.verb) {
      case Verb::move:
        cur = start = el.p[0];
        box.add(cur);
        break;
      case Verb::line:
        cur = el.p[0];
        box.add(cur);
        break;
      case Verb::quad: {
        const Point p0 = cur, p1 = el.p[0], p2 = el.p[1];
        box.add(p2);
        for (int axis = 0; axis < 2; ++axis) {
          const double a0 = axis ? p0.y : p0.x, a1 = axis ? p1.y : p1.x, a2 = axis ? p2.y : p2.x;
          const double den = a0 - 2 * a1 + a2;
          if (den == 0) continue;
          const double t = (a0 - a1) / den;
          if (t > 0 && t < 1) box.add(detail::quad_at(p0, p1, p2, t));
        }
        cur = p2;
        break;
      }
      case Verb::cubic: {
        const Point p0 = cur, p1 = el.p[0], p2 = el.p[1], p3 = el.p[2];
        box.add(p3);
        double ts[2];
        for (int axis = 0; axis < 2; ++axis) {
          const int n = axis ? cubic_extrema(p0.y, p1.y, p2.y, p3.y, ts) : cubic_extrema(p0.x, p1.x, p2.x, p3.x, ts);
          for (int i = 0; i < n; ++i) box.add(detail::cubic_at(p0, p1, p2, p3, ts[i]));
        }
        cur = p3;
        break;
      }
      case Verb::close:
        cur = start;
        break;
    }
  }
  return box.result();
}

namespace {

// The radial error of the usual cubic for a circular arc of angle phi on
// the unit circle is about 1.8e-5 phi^6 (2.7e-4 for a quarter turn). An
// ellipse is a scaled circle, so its error is at most the larger radius
// times that.
constexpr double kUnitArcError = 1.82e-5;
// A turn of an ellipse 1e20 wide needs some 4,000 pieces; only an ellipse
// far wider than any page (a size a hostile file gives) reaches this cap,
// which keeps such an arc to a few megabytes at the cost of its tolerance.
constexpr std::size_t kMaxArcPieces = std::size_t{1} << 16;

}  // namespace

void append_arc(Path& path, Point centre, Point radii, double start, double sweep, double tolerance,
                double max_piece) {
  if (!std::isfinite(sweep) || sweep == 0 || !std::isfinite(start)) return;
  for (double v : {centre.x, centre.y, radii.x, radii.y}) {
    if (!std::isfinite(v)) return;
  }
  // Past a full turn an arc only retraces its ellipse, so a sweep of more
  // than two turns (which only a hostile angle gives) is drawn as one turn
  // and its remainder: the same points, the same non-zero fill and solid
  // stroke, without tracing thousands of turns. The last piece still ends
  // at start + sweep.
  constexpr double kTurn = 2 * kPi;
  const double end_angle = start + sweep;
  if (std::fabs(sweep) > 2 * kTurn) sweep = std::copysign(kTurn + std::fmod(std::fabs(sweep), kTurn), sweep);
  const double r = std::max(std::fabs(radii.x), std::fabs(radii.y));
  double piece = max_piece > 0 && std::isfinite(max_piece) ? max_piece : kQuarterTurn;
  if (r > 0 && tolerance > 0) piece = std::min(piece, std::pow(tolerance / (r * kUnitArcError), 1.0 / 6.0));
  const double want = std::ceil(std::fabs(sweep) / piece - 1e-9);
  const std::size_t n = std::clamp<double>(want, 1, double(kMaxArcPieces));
  const double step = sweep / double(n);
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  Point from = ellipse_point(centre, radii, start);
  for (std::size_t i = 0; i < n; ++i) {
    const double a0 = start + step * double(i);
    const double a1 = i + 1 == n ? end_angle : start + step * double(i + 1);
    const Point to = ellipse_point(centre, radii, a1);
    const Point c1 = from + Point{-radii.x * std::sin(a0), radii.y * std::cos(a0)} * k;
    const Point c2 = to - Point{-radii.x * std::sin(a1), radii.y * std::cos(a1)} * k;
    path.cubic_to(c1, c2, to);
    from = to;
  }
}

namespace detail {

double second_difference(Point p0, Point p1, Point p2) { return length(p0 - p1 * 2 + p2); }

std::size_t flatten_steps(double second_derivative_bound, double tolerance) {
  constexpr double kMaxSteps = double(std::size_t{1} << 24);
  if (!(tolerance > 0)) tolerance = kFlattenTolerance;
  const double n = std::ceil(std::sqrt(second_derivative_bound / (8 * tolerance)));
  if (!(n >= 1)) return 1;  // NaN lands here too
  return std::size_t(std::min(n, kMaxSteps));
}

}  // namespace detail

}  // namespace sheetloom_geom

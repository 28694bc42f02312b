// The engine's own small 2-D path library: points, rectangles, the
// six-number affine, paths of move/line/quadratic/cubic/close elements, arcs
// turned into cubics within a tolerance, flattening and bounds.
//
// It is ours rather than Cairo's because a Cairo path needs a drawing
// context, the geometry code must fix the element kinds and tolerances
// itself, and the rasteriser replays these paths into Cairo unchanged.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sheetloom_geom {

struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
  friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
  friend Point operator*(double k, Point a) { return {a.x * k, a.y * k}; }
};

double length(Point v);
double distance(Point a, Point b);
inline bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// An axis-aligned rectangle as left, top, right, bottom.
struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// The affine [a b c d e f]: (x, y) maps to (a x + c y + e, b x + d y + f).
// A product applies its right-hand factor first.
struct Affine {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;

  static Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Turns by `radians`, from +x towards +y (clockwise on a y-down page).
  static Affine rotate(double radians);

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  double determinant() const { return a * d - b * c; }
  // None when the matrix is singular or not finite.
  std::optional<Affine> inverse() const;

  friend Affine operator*(const Affine& l, const Affine& r);
  friend bool operator==(const Affine&, const Affine&) = default;
};

enum class Verb : std::uint8_t { move, line, quad, cubic, close };

// The points an element of `verb` holds: 1 for move and line, 2 for quad,
// 3 for cubic, none for close.
constexpr int point_count(Verb verb) {
  return verb == Verb::close ? 0 : verb == Verb::quad ? 2 : verb == Verb::cubic ? 3 : 1;
}

// One path element. move and line use p[0]; quad p[0] (control) and p[1]
// (end); cubic p[0], p[1] (controls) and p[2] (end); close none.
struct PathEl {
  Verb verb = Verb::close;
  std::array<Point, 3> p{};

  // The pen position after the element; close has none of its own (the
  // path knows where its subpath began).
  Point end() const;
  friend bool operator==(const PathEl&, const PathEl&) = default;
};

class Path {
 public:
  void move_to(Point p) { els_.push_back({Verb::move, {p}}); }
  void line_to(Point p) { els_.push_back({Verb::line, {p}}); }
  void quad_to(Point c, Point p) { els_.push_back({Verb::quad, {c, p}}); }
  void cubic_to(Point c1, Point c2, Point p) { els_.push_back({Verb::cubic, {c1, c2, p}}); }
  void close() { els_.push_back({Verb::close, {}}); }
  void push(const PathEl& el) { els_.push_back(el); }
  void append(const Path& other) { els_.insert(els_.end(), other.els_.begin(), other.els_.end()); }
  void clear() { els_.clear(); }
  void reserve(std::size_t n) { els_.reserve(n); }

  const std::vector<PathEl>& elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  std::size_t size() const { return els_.size(); }

  void transform(const Affine& m);
  // The tight box of the drawn curves (curve extrema, not control points),
  // lone moves included; none for a path without points. Non-finite
  // coordinates are passed over.
  std::optional<Rect> bounds() const;

  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<PathEl> els_;
};

// The outline of `r` as one closed subpath, corners in the order
// top-left, top-right, bottom-right, bottom-left.
Path rect_path(const Rect& r);

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kQuarterTurn = kPi / 2;

// The arc tolerances the geometry code uses: shapes, and the finer one of
// text-warp guides, whose points text is measured along.
inline constexpr double kShapeArcTolerance = 0.05;
inline constexpr double kGuideArcTolerance = 1e-5;
inline constexpr double kFlattenTolerance = 0.02;

// Appends the elliptical arc of `centre` and `radii` (both at least 0)
// from parametric angle `start` through `sweep` (radians, positive from +x
// towards +y) as cubic Béziers that stay within `tolerance` of the true
// ellipse, each covering at most `max_piece` radians. The arc begins at the
// path's current point: no move or line is added. A zero or non-finite
// sweep, or non-finite input, appends nothing. A sweep of more than two
// turns is drawn as one turn and its remainder, which covers the same
// points and ends at the same angle. At most 65,536 pieces are appended: an
// ellipse too wide for them is drawn coarser instead.
void append_arc(Path& path, Point centre, Point radii, double start, double sweep, double tolerance,
                double max_piece = kQuarterTurn);

// The point of that ellipse at parametric angle t (radians).
inline Point ellipse_point(Point centre, Point radii, double t) {
  return {centre.x + radii.x * std::cos(t), centre.y + radii.y * std::sin(t)};
}

namespace detail {
// Segments a quadratic or cubic needs so that its chords stay within
// `tolerance`: the chord error of n equal parameter steps is at most
// max|B''| / (8 n^2). Capped so that a curve of astronomical size cannot
// spin for ever; callers that need fewer points stop the walk themselves.
std::size_t flatten_steps(double second_difference, double tolerance);
double second_difference(Point p0, Point p1, Point p2);

inline Point quad_at(Point p0, Point p1, Point p2, double t) {
  const double u = 1 - t;
  return p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t);
}
inline Point cubic_at(Point p0, Point p1, Point p2, Point p3, double t) {
  const double u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}
}  // namespace detail

// Walks `path` as polylines within `tolerance`, calling emit(point,
// starts_subpath) for every point in order: the point of each move (with
// starts_subpath true), the end of each line, the chord ends of each curve,
// and the subpath's start again on a close that does not already stand
// there. emit returns false to stop the walk at once, so a caller that keeps
// a bounded number of points never holds the rest.
template <class Emit>
void flatten(const Path& path, double tolerance, Emit&& emit) {
  Point cur{};
  Point start{};
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::move:
        cur = start = el.p[0];
        if (!emit(cur, true)) return;
        break;
      case Verb::line:
        cur = el.p[0];
        if (!emit(cur, false)) return;
        break;
      case Verb::quad: {
        const Point p0 = cur, p1 = el.p[0], p2 = el.p[1];
        const std::size_t n = detail::flatten_steps(2 * detail::second_difference(p0, p1, p2), tolerance);
        for (std::size_t i = 1; i <= n; ++i) {
          const Point q = i == n ? p2 : detail::quad_at(p0, p1, p2, double(i) / double(n));
          if (!emit(q, false)) return;
        }
        cur = p2;
        break;
      }
      case Verb::cubic: {
        const Point p0 = cur, p1 = el.p[0], p2 = el.p[1], p3 = el.p[2];
        const double dd = std::fmax(detail::second_difference(p0, p1, p2), detail::second_difference(p1, p2, p3));
        const std::size_t n = detail::flatten_steps(6 * dd, tolerance);
        for (std::size_t i = 1; i <= n; ++i) {
          const Point q = i == n ? p3 : detail::cubic_at(p0, p1, p2, p3, double(i) / double(n));
          if (!emit(q, false)) return;
        }
        cur = p3;
        break;
      }
      case Verb::close:
        if (!(cur == start)) {
          cur = start;
          if (!emit(cur, false)) return;
        }
        break;
    }
  }
}

}  // namespace sheetloom_geom

/*
 * Queries a geometry's subpaths as a whole and turns the preset code's pen calls into path
 * elements. The helpers share `cur`: each arc derives its centre from it, so a stale value
 * displaces the curve.
 */
#include "geom/geometry.h"

#include <cmath>
#include <utility>

namespace sheetloom_geom {

bool Geometry::is_open() const {
  for (const SubPath& sp : subpaths) {
    if (sp.fill != PathFill::none) return false;
  }
  return true;
}

Path Geometry::outline() const {
  Path out;
  std::size_t n = 0;
  for (const SubPath& sp : subpaths) n += sp.path.size();
  out.reserve(n);
  for (const SubPath& sp : subpaths) out.append(sp.path);
  return out;
}

void Pb::arc(double wR, double hR, double stAng, double swAng) {
  constexpr double kDeg = kPi / 180;
  const double st = stAng * kDeg;
  const double e = (stAng + swAng) * kDeg;
  // Steps back from the pen to the centre: from (100, 50) with radii 50 and stAng 180, the cosine
  // is -1, giving (150, 50).
  const Point centre{cur.x - wR * std::cos(st), cur.y - hR * std::sin(st)};
  append_arc(path, centre, {std::fabs(wR), std::fabs(hR)}, st, e - st, kShapeArcTolerance);
  // The pen follows the signed radii, as the arc's own definition does;
  // with no sweep it stays exactly where it was.
  if (e != st) cur = {centre.x + wR * std::cos(e), centre.y + hR * std::sin(e)};
}

void Pb::poly(const std::vector<Point>& points) {
  if (!points.empty()) {
    move_to(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) line_to(points[i]);
  }
  // `cur` stays on the last point, not the first, as close() only touches the path.
  close();
}

void Pb::ellipse(double cx, double cy, double rx, double ry) {
  move_to({cx + rx, cy});
  append_arc(path, {cx, cy}, {std::fabs(rx), std::fabs(ry)}, 0, 2 * kPi, kShapeArcTolerance);
  cur = {cx + rx * std::cos(2 * kPi), cy + ry * std::sin(2 * kPi)};
  close();
}

// Only the path is reset; `cur` keeps its last position.
Path Pb::take() { return std::exchange(path, Path{}); }

}  // namespace sheetloom_geom

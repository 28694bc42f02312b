/*
 * Turns adjust values, angles and standard paths into the pieces that preset builders assemble
 * into a Geometry. Adjusts are looked up and bounded first, so later arithmetic stays finite. Arcs
 * given by visual angle pass through parametric and arc_to to the pen, while arc_around takes
 * parametric degrees directly. The geometry helpers then attach paths, the four mid sites and a
 * text rectangle.
 */
#include "geom/preset_detail.h"

#include <cmath>

namespace sheetloom_geom::preset {

double AdjLookup::operator()(std::size_t i) const {
  double v = 0;
  if (i < given_.size()) {
    v = given_[i];
  } else if (i < defaults_.size()) {
    v = defaults_[i];
  }
  // A given value that is not finite yields 0, not the catalogue default, because the choice of
  // source is already made.
  if (!std::isfinite(v)) return 0;
  return detail::clamp(v, -kLimit, kLimit);
}

std::vector<Point> mid_sites(double w, double h) { return {{w / 2, 0}, {0, h / 2}, {w / 2, h}, {w, h / 2}}; }

Geometry simple(Path path, Rect text, double w, double h) {
  Geometry g;
  g.subpaths.push_back({std::move(path), true, false, PathFill::norm});
  g.sites = mid_sites(w, h);
  g.text = text;
  return g;
}

namespace detail {

double parametric(double visual, double wR, double hR) {
  // Quarter turns are the same in both measures. Returning them early keeps them exact when a
  // radius is 0: with wR = 0, atan2 would turn 90 into 0.
  if (std::fmod(visual, 90) == 0) return visual;
  const double th = visual * kDeg;
  const double t = std::atan2(wR * std::sin(th), hR * std::cos(th)) / kDeg;
  // atan2 loses whole turns, so the nearest count is restored: visual 405 with radii 2 and 1 gives
  // t = 63.43, then 423.43.
  return t + 360 * std::round((visual - t) / 360);
}

void arc_to(Pb& pb, double wR, double hR, double stAng, double swAng) {
  const double st = stAng / 60000;
  const double sw = swAng / 60000;
  const double t1 = parametric(st, wR, hR);
  const double t2 = parametric(st + sw, wR, hR);
  // The parametric and the visual sweep lie within half a turn of each
  // other, so whole turns of the visual sweep carry over.
  double sweep = t2 - t1;
  sweep += 360 * std::round((sw - sweep) / 360);
  pb.arc(wR, hR, t1, sweep);
}

void arc_around(Pb& pb, Point centre, double rx, double ry, double start, double sweep) {
  append_arc(pb.path, centre, {std::fabs(rx), std::fabs(ry)}, start * kDeg, sweep * kDeg, kShapeArcTolerance);
  // A zero sweep draws nothing, so the pen must stay where it is.
  if (sweep != 0) pb.cur = ellipse_point(centre, {std::fabs(rx), std::fabs(ry)}, (start + sweep) * kDeg);
}

Rect ellipse_inset(double w, double h) {
  return {kEllipseInset * w, kEllipseInset * h, (1 - kEllipseInset) * w, (1 - kEllipseInset) * h};
}

std::vector<Point> ellipse_sites(double w, double h) {
  std::vector<Point> sites;
  sites.reserve(8);
  for (int i = 0; i < 8; ++i) {
    // Angles fall from -90, so i = 2 gives -180, the left site (0, h/2).
    const double theta = (-90 - 45 * i) * kDeg;
    sites.push_back({w / 2 + w / 2 * std::cos(theta), h / 2 + h / 2 * std::sin(theta)});
  }
  return sites;
}

Rect inset(double w, double h, double by) { return {by, by, w - by, h - by}; }

SubPath sub(StdPath&& p, bool stroke, PathFill fill) { return {std::move(p.path), stroke, false, fill}; }
SubPath sub(Path&& p, bool stroke, PathFill fill, bool even_odd) { return {std::move(p), stroke, even_odd, fill}; }

Geometry from_standard(StdShape&& s, double w, double h) {
  Geometry g;
  for (StdPath& p : s.paths) {
    const PathFill fill = p.fill;
    if (fill != PathFill::none) g.subpaths.push_back(sub(std::move(p), true, fill));
  }
  g.sites = mid_sites(w, h);
  g.text = s.text;
  return g;
}

Geometry with_text(Geometry g, Rect text) {
  g.text = text;
  return g;
}

Handle handle(Point pos, Point base, double dx, double dy, unsigned index, double min, double max) {
  return {pos, base, dx, dy, index, min, max};
}

}  // namespace detail

}  // namespace sheetloom_geom::preset

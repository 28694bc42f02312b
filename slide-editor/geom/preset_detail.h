// What the preset drawing code shares and nothing outside it uses: the
// DrawingML formula helpers (guarded against the zero divisors and negative
// radicands of degenerate boxes), the visual-to-parametric arc, the paths of
// a preset drawn from the standard's own formulas, and the builder's
// dispatch records.
#pragma once

#include "geom/preset.h"

#include <cmath>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace sheetloom_geom::preset {

// One path of a preset as the standard draws it, with its attributes.
struct StdPath {
  Path path;
  PathFill fill = PathFill::norm;
  bool stroke = true;
};

struct StdShape {
  std::vector<StdPath> paths;
  Rect text;
};

using BuildFn = Geometry (*)(std::string_view name, const AdjLookup& adj, double w, double h);
struct NamedBuilder {
  std::string_view name;
  BuildFn build;
};

// The names preset::build draws itself, by the file that draws them.
std::span<const NamedBuilder> line_and_rect_builders();
std::span<const NamedBuilder> basic_builders();
std::span<const NamedBuilder> arrow_builders();  // and the equation shapes
std::span<const NamedBuilder> flowchart_builders();
std::span<const NamedBuilder> banner_builders();
// The names preset::extra::build knows, by the file that draws them.
namespace extra {
std::span<const NamedBuilder> further_builders();
std::span<const NamedBuilder> arrow_and_ribbon_builders();
}  // namespace extra

namespace detail {

inline constexpr double kDeg = kPi / 180;
inline constexpr double kFloor = 1e-9;
// The text rectangle of an ellipse: the square inscribed in it.
inline constexpr double kEllipseInset = 0.146447;

// A divisor that may be 0 on a degenerate box, kept at least 1e-9 from 0.
inline double guard(double d) { return std::fabs(d) < kFloor ? (d < 0 ? -kFloor : kFloor) : d; }
inline double muldiv(double x, double y, double z) { return x * y / guard(z); }
inline double adddiv(double x, double y, double z) { return (x + y) / guard(z); }
inline double root(double x) { return x > 0 ? std::sqrt(x) : 0; }
// DrawingML angles are 1/60000 of a degree.
inline double rad60k(double a) { return a / 60000 * kDeg; }
inline double at2(double x, double y) { return std::atan2(y, x) / kDeg * 60000; }
inline double cat2(double x, double y, double z) { return x * std::cos(std::atan2(z, y)); }
inline double sat2(double x, double y, double z) { return x * std::sin(std::atan2(z, y)); }
inline double cos60k(double x, double y) { return x * std::cos(rad60k(y)); }
inline double sin60k(double x, double y) { return x * std::sin(rad60k(y)); }
inline double tan60k(double x, double y) { return x * std::tan(rad60k(y)); }
inline double mod(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
// The lower bound first, then the upper: an empty range gives the upper.
inline double clamp(double v, double lo, double hi) { return std::fmin(std::fmax(v, lo), hi); }
inline double pin(double lo, double v, double hi) { return clamp(v, lo, hi); }

// The parametric angle (degrees) of the point an ellipse of radii (wR, hR)
// has in the visual direction `visual` (degrees), in the same turn.
double parametric(double visual, double wR, double hR);
// The standard's arcTo (angles in 1/60000 degree, visual) drawn with
// Pb::arc's parametric angles.
void arc_to(Pb& pb, double wR, double hR, double stAng, double swAng);

// Arc(centre, rx, ry, start, sweep) of the family routines: an elliptical
// arc by parametric angles in degrees from the pen, which already stands at
// its start; the pen ends at its end.
void arc_around(Pb& pb, Point centre, double rx, double ry, double start, double sweep);

Rect ellipse_inset(double w, double h);
// The eight sites of an ellipse, the top first, then anticlockwise on screen.
std::vector<Point> ellipse_sites(double w, double h);
Rect inset(double w, double h, double by);

// The subpath of a standard path with the stroke and fill a preset's entry
// gives it.
SubPath sub(StdPath&& p, bool stroke, PathFill fill);
SubPath sub(Path&& p, bool stroke = true, PathFill fill = PathFill::norm, bool even_odd = false);
// The standard's drawing as the builder draws it when an entry says no
// more: its filled paths, each stroked (a fill="none" path there only
// retraces the outline), the mid sites and no handles.
Geometry from_standard(StdShape&& s, double w, double h);
Geometry with_text(Geometry g, Rect text);
Handle handle(Point pos, Point base, double dx, double dy, unsigned index, double min, double max);

}  // namespace detail

}  // namespace sheetloom_geom::preset

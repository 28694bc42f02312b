// Measuring and cutting cubic segments: evaluation, arc length and
// its inverse, subsegments, offsets of cubics, circular arcs flattened to
// points, and the bounds of a transformed rectangle.
#pragma once

#include <vector>

#include "geom/path.h"

namespace sheetloom_geom {

struct Cubic {
  Point p0;
  Point p1;
  Point p2;
  Point p3;

  Point at(double t) const { return detail::cubic_at(p0, p1, p2, p3, t); }
  Point derivative(double t) const;
};

// Arc length of the cubic between parameters 0 and t (default the whole
// curve) to within `accuracy`. Non-finite control points give NaN.
double arc_length(const Cubic& c, double accuracy, double t = 1);
// The parameter where the arc length from 0 reaches `length`, to within
// `accuracy` of that length; clamped to 0..1.
double param_at_length(const Cubic& c, double length, double accuracy);

// The part of the cubic between parameters t0 and t1, as a cubic.
Cubic subsegment(const Cubic& c, double t0, double t1);

// Appends to `out` cubics (each as a cubic_to, after a move to the first
// point when `out` is empty) that stay within `tolerance` of the curve
// offset by `distance` along its left normal (+y side for a +x tangent
// turned by a quarter towards +y). Subdivides at most 2^10 times.
void offset_cubic(Path& out, const Cubic& c, double distance, double tolerance);

// Points of the circular arc of `centre` and `radius` from angle `start`
// through `sweep` (radians) whose chords stay within `tolerance` of the arc,
// both ends included; at most 65,537 points. A full circle is sweep 2π. A
// tolerance that is not a positive number is taken as the finest, 1e-9.
std::vector<Point> flatten_arc(Point centre, double radius, double start, double sweep, double tolerance);

// The axis-aligned bounds of the rectangle `r` mapped by `m`.
Rect transformed_bounds(const Rect& r, const Affine& m);

}  // namespace sheetloom_geom

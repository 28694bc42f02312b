// Compound (double and triple) lines are drawn as several thinner strokes,
// each along the path moved sideways. These are the pieces of that sideways
// move: one segment at a time, the joins between moved segments, and the
// whole path.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "geom/curves.h"
#include "geom/path.h"

namespace sheetloom_render::compound {

// One drawn piece of a path: its start point and the element that draws it
// (a line, quadratic or cubic).
struct Segment {
  sheetloom_geom::Verb verb = sheetloom_geom::Verb::line;
  sheetloom_geom::Point start;
  std::array<sheetloom_geom::Point, 3> p{};

  sheetloom_geom::Point end() const;
  // The segment as a cubic of the same shape (a line's controls at thirds).
  sheetloom_geom::Cubic cubic() const;
};

// The segments of one subpath in order; a closed one ends with the straight
// segment back to its start when the pen stood more than 1e-9 away.
struct Subpath {
  std::vector<Segment> segments;
  bool closed = false;
};

// The path cut into its subpaths. A move starts a new one; segments after a
// close without a move start a new one at the closed subpath's start.
std::vector<Subpath> subpaths(const sheetloom_geom::Path& path);

// The segment moved sideways by `distance` (positive to the right of travel
// on a y-down page), as a path that starts with a move to its first point;
// empty when the segment is degenerate, has a coordinate that is not finite
// or beyond ±10,000,000, or the distance is not finite. Curves stay within
// `tolerance` of the true offset.
sheetloom_geom::Path offset_seg(const Segment& segment, double distance, double tolerance);

// The directions in which the segment leaves its start and reaches its end;
// zero vectors when the segment has no direction there.
std::pair<sheetloom_geom::Point, sheetloom_geom::Point> tangents(const Segment& segment);

// Where the offsets by `distance` of two consecutive segments meet: none
// when a direction is missing or the turn is too sharp (about 168.5° or
// more), so that the join is bevelled instead of reaching far out.
std::optional<sheetloom_geom::Point> miter(const Segment& previous, const Segment& next, double distance);

// The path moved sideways by `distance`, subpath by subpath, its moved
// segments joined by mitres or bevels; a copy when |distance| < 1e-9.
sheetloom_geom::Path offset(const sheetloom_geom::Path& path, double distance, double tolerance);

}  // namespace sheetloom_render::compound

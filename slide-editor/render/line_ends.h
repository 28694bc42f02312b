// A stroked path's two ends: cutting a length off each end (so that a line
// stops short of its arrowheads) and the points that give each end its
// direction.
#pragma once

#include <optional>

#include "geom/path.h"

namespace sheetloom_render {

// `path` with `head` cut from the start of its first contour and `tail`
// from the end of its last, by arc length (measured to 0.001): whole
// segments are removed and the one where the length is reached is split.
// A closed contour is not cut, and nothing is cut when a length along the
// way is not finite. Cutting a contour's whole length leaves its far end
// alone.
sheetloom_geom::Path trim_ends(const sheetloom_geom::Path& path, double head, double tail);

// The two ends of a path and their direction points: the first point with
// the first later point more than 1e-6 away from it, and the last point
// with the last earlier point more than 1e-6 away from it, over every
// point of every element, control points included.
struct LineEnds {
  sheetloom_geom::Point start;
  sheetloom_geom::Point start_from;
  sheetloom_geom::Point end;
  sheetloom_geom::Point end_from;
};
// None when all the points lie within 1e-6 of each other's end.
std::optional<LineEnds> line_ends(const sheetloom_geom::Path& path);

}  // namespace sheetloom_render

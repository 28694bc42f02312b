// Morphing one shape's geometry into another's: both outlines are broken
// into chains of cubic Béziers once, matched sub-path by sub-path and
// contour by contour, refined to equal segment counts and turned to a common
// start point and direction; every frame of the change is then a linear
// blend of the prepared points, with weights that cross-fade fills and
// strokes the two sides do not share.
#pragma once

#include "geom/geometry.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace sheetloom_geom::morph {

// One piece of outline as cubic Béziers: a start point, then two controls
// and an end per segment, so a contour of s segments holds 3 s + 1 points
// (at least 4). A closed contour ends on its first point.
struct Contour {
  std::vector<Point> points;
  bool closed = false;

  std::size_t segments() const { return points.empty() ? 0 : (points.size() - 1) / 3; }
  friend bool operator==(const Contour&, const Contour&) = default;
};

// The fill and stroke settings of one side's sub-path.
struct Style {
  bool stroke = true;
  bool even_odd = false;
  PathFill fill = PathFill::norm;

  friend bool operator==(const Style&, const Style&) = default;
};

// One sub-path position of a morph: the two sides' contours, paired by
// index with equal point counts, and the styles of the sides that have a
// sub-path there.
struct Part {
  std::vector<Contour> from;
  std::vector<Contour> to;
  std::optional<Style> source_style;
  std::optional<Style> target_style;
};

// The contours of one sub-path's elements. Lines and quadratics become
// cubics; a contour without a segment, or with a coordinate that is not
// finite, is left out.
std::vector<Contour> contours(const Path& path);

// The contour cut into n segments, the extra pieces going to its longest
// segments; returned as it is when it already has n or more.
Contour refine(const Contour& contour, std::size_t n);

// Pairs source and target contours by position, refines each pair to a
// common segment count (at least 12) and picks the start point and direction
// of the target that moves least against the source. A contour without a
// partner gets one that is a single point, placed where the contour sits
// relative to its side's box (`source_box`, `target_box`: the boxes of all
// points of each side, if it has any).
std::pair<std::vector<Contour>, std::vector<Contour>> align(std::vector<Contour> source,
                                                            std::vector<Contour> target,
                                                            std::optional<Rect> source_box,
                                                            std::optional<Rect> target_box);

// One path of the contours: move, cubics, and a close for closed ones.
Path to_path(const std::vector<Contour>& contours);

// How much of a returned sub-path's fill and stroke to draw (0 to 1): the
// caller multiplies the sub-path's fill and stroke opacity by them.
struct Fade {
  double fill = 1;
  double stroke = 1;

  friend bool operator==(const Fade&, const Fade&) = default;
};

// A per-axis scale that brings one side's box units to the drawn size.
struct Scale {
  double x = 1;
  double y = 1;
};

struct Frame {
  Geometry geometry;
  std::vector<Fade> fades;  // one per sub-path of `geometry`, in order
};

// A morph prepared once (the costly matching) and drawn per frame.
class GeometryMorph {
 public:
  GeometryMorph(const Geometry& source, const Geometry& target);

  // The in-between geometry at progress t (held to 0..1; a t that is not
  // finite counts as 0), each side first scaled by its own factors. It has
  // no handles or sites, and every coordinate in it is finite: a contour
  // that scaling pushes out of range is left out.
  Frame at(double t, Scale source_scale, Scale target_scale) const;

  const std::vector<Part>& parts() const { return parts_; }
  Rect text_from() const { return text_from_; }
  Rect text_to() const { return text_to_; }

 private:
  std::vector<Part> parts_;
  Rect text_from_;
  Rect text_to_;
};

}  // namespace sheetloom_geom::morph

namespace sheetloom_geom {
using morph::GeometryMorph;
}  // namespace sheetloom_geom

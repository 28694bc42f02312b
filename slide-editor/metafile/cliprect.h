// Geometry cut to a convex polygon in device units: the polygon's
// normalisation, Sutherland-Hodgman clipping of fills, parametric clipping
// of strokes, and the cutting of raw items (outlines polygon by polygon,
// bitmaps cropped and masked, text given a clip box).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "metafile/raw.h"
#include "metafile/types.h"

namespace sheetloom_metafile::cliprect {

// A flattened figure.
struct Subpath {
  std::vector<Pt> points;
  bool closed = false;
};

// `points` as a convex polygon of positive orientation without repeated or
// collinear vertices, or nothing when they are not convex, degenerate or not
// finite.
std::optional<std::vector<Pt>> convex(std::span<const Pt> points);

// The corners (left, top), (right, top), (right, bottom), (left, bottom).
std::vector<Pt> rect_poly(const Rect& r);

// `subject` clipped to the convex polygon `poly`.
std::vector<Pt> clip_polygon(std::span<const Pt> subject, std::span<const Pt> poly);

// Path commands as polylines, 16 points per cubic.
std::vector<Subpath> flatten(std::span<const Op> ops);

// Fills and strokes of flattened figures clipped to `poly`, as path
// commands: closed polygons for fills, polylines for strokes.
std::vector<Op> clip_fill(std::span<const Subpath> subpaths, std::span<const Pt> poly);
std::vector<Op> clip_stroke(std::span<const Subpath> subpaths, std::span<const Pt> poly);

// Whether all four corners of `r` lie inside `poly`.
bool bbox_inside(const Rect& r, std::span<const Pt> poly);

// The bounding box of the commands' points, or nothing without points.
std::optional<Rect> ops_bbox(std::span<const Op> ops);

// The raw items (none, one or two) that replace `item` cut to `poly`.
std::vector<Raw> clip_raw(Raw item, std::span<const Pt> poly);

}  // namespace sheetloom_metafile::cliprect

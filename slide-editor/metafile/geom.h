// Outlines of the GDI shape records as path commands in logical units:
// rectangles, ellipses, rounded rectangles, arcs, chords, pies and groups of
// polygon points. Curves are cubic Bezier segments. Nothing here maps, clips
// or draws.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "metafile/types.h"

namespace sheetloom_metafile::geom {

// The box's corners in the order given, closed.
std::vector<Op> rect(double left, double top, double right, double bottom);

// The closed ellipse inscribed in the box.
std::vector<Op> ellipse(double left, double top, double right, double bottom);

// The closed rectangle with corners rounded by an ellipse of the given size.
std::vector<Op> round_rect(double left, double top, double right, double bottom, double corner_width,
                           double corner_height);

// The cubic segments of an elliptic arc from angle `start` over `sweep`
// (radians, as the parameter of the ellipse point), without a move-to.
std::vector<Op> arc(double cx, double cy, double rx, double ry, double start, double sweep);

enum class ArcKind : std::uint8_t { Arc = 0, Chord = 1, Pie = 2 };

// EMR_ARC, EMR_CHORD and EMR_PIE: the box and the two radial points.
std::vector<Op> arc_shape(ArcKind kind, double left, double top, double right, double bottom, double start_x,
                          double start_y, double end_x, double end_y);

// One figure per group of `counts` points, closed when `closed`.
std::vector<Op> subpaths(std::span<const Pt> points, std::span<const std::uint32_t> counts, bool closed);

}  // namespace sheetloom_metafile::geom

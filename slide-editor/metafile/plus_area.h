// EMF+ regions and clip areas, held as at most one convex polygon: exact for
// rectangles, flattened ellipses and their intersections; unions, shapes that
// are not convex and the exclusive combine modes are approximated by boxes or
// by their first operand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "metafile/plus_objects.h"

namespace sheetloom_metafile::plus {

inline constexpr int max_region_depth = 32;

struct RegionNode {
  Area area;
  std::uint64_t size = 0;  // bytes the node took
};

// The region node at `offset` (the root of a Region object is at 8), read at
// `depth` (the root has 0); nothing when it cannot be read.
std::optional<RegionNode> region_node(Bytes data, std::uint64_t offset, int depth);

// The convex polygon of a single small convex figure, else the box around
// every point of the commands (control points included); empty without points.
Area area_of_ops(std::span<const Op> ops);
Area area_intersect(const Area& a, const Area& b);
Area area_union(const Area& a, const Area& b);
Area map_area(const Area& area, const Matrix& m);

}  // namespace sheetloom_metafile::plus

/*
 * Reads the serialized region tree of a Region object into one clip area and combines, builds and
 * maps such areas. An Area without a value is unbounded, a polygon of two points or fewer covers
 * nothing, and anything else is a convex polygon. The functions keep these cases apart, because
 * mixing them up would turn a clip that hides everything into no clip at all. region_node walks
 * the tree by recursion, and the size each node reports tells its parent where the next child
 * starts.
 */
#include "metafile/plus_area.h"

#include <algorithm>
#include <cmath>

#include "metafile/cliprect.h"

namespace sheetloom_metafile::plus {

namespace {

// Region node types.
constexpr std::uint32_t kNodeRect = 0x10000000;
constexpr std::uint32_t kNodePath = 0x10000001;
constexpr std::uint32_t kNodeEmpty = 0x10000002;
constexpr std::uint32_t kNodeInfinite = 0x10000003;
constexpr std::uint32_t kNodeAnd = 1;
constexpr std::uint32_t kNodeOr = 2;
constexpr std::uint32_t kNodeLastCombine = 5;  // Xor, Exclude and Complement keep the left child

// A single figure is taken as it is only while it stays this small; larger
// ones (and everything else) stand for their bounding box.
constexpr std::size_t kMaxConvexPoints = 256;

std::vector<Pt> box_poly(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The box around `a` and `b` (either may be empty) as a polygon.
std::vector<Pt> box_around(std::span<const Pt> a, std::span<const Pt> b) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto list : {a, b}) {
    for (const Pt& p : list) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
  }
  // Without points x0 is still +infinity and x1 -infinity, so this test catches the empty case.
  if (x0 > x1) return {};
  return box_poly(x0, y0, x1, y1);
}

std::optional<RegionNode> rect_node(Bytes data, std::uint64_t offset) {
  if (!data.has(offset, 20)) return std::nullopt;
  const double x = data.f32(offset + 4), y = data.f32(offset + 8);
  const double w = data.f32(offset + 12), h = data.f32(offset + 16);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  // A negative width or height is turned round: x = 10 with w = -4 spans 6 to 10.
  const Rect r{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
  return RegionNode{cliprect::rect_poly(r), 20};
}

std::optional<RegionNode> path_node(Bytes data, std::uint64_t offset) {
  if (!data.has(offset, 8)) return std::nullopt;
  const std::uint32_t size = data.u32(offset + 4);
  if (size <= 3) return std::nullopt;
  const auto bytes = data.sub(offset + 8, size);
  if (!bytes) return std::nullopt;
  // A path that cannot be read covers nothing rather than failing the region.
  const auto ops = path(*bytes);
  // The full stored length is reported even for an unreadable path, so a sibling after it is still
  // found.
  return RegionNode{ops ? area_of_ops(*ops) : Area{std::vector<Pt>{}}, 8 + std::uint64_t{size}};
}

}  // namespace

std::optional<RegionNode> region_node(Bytes data, std::uint64_t offset, int depth) {
  // Stops runaway recursion; a failure here or in a child fails every combine node above it.
  if (depth > max_region_depth || !data.has(offset, 4)) return std::nullopt;
  const std::uint32_t type = data.u32(offset);
  switch (type) {
    case kNodeRect:
      return rect_node(data, offset);
    case kNodePath:
      return path_node(data, offset);
    case kNodeEmpty:
      return RegionNode{std::vector<Pt>{}, 4};
    case kNodeInfinite:
      return RegionNode{std::nullopt, 4};
    default:
      break;
  }
  if (type > kNodeLastCombine) return std::nullopt;
  const auto left = region_node(data, offset + 4, depth + 1);
  if (!left) return std::nullopt;
  // For a combine node at offset 8 with two rectangles, the left is read at 12, the right at 32,
  // and the size is 4 + 20 + 20 = 44.
  const auto right = region_node(data, offset + 4 + left->size, depth + 1);
  if (!right) return std::nullopt;
  const std::uint64_t size = 4 + left->size + right->size;
  switch (type) {
    case 0:
      // The right child replaces the left, which still had to be read to learn where the right one
      // starts.
      return RegionNode{right->area, size};
    case kNodeAnd:
      return RegionNode{area_intersect(left->area, right->area), size};
    case kNodeOr:
      return RegionNode{area_union(left->area, right->area), size};
    default:
      return RegionNode{left->area, size};
  }
}

Area area_of_ops(std::span<const Op> ops) {
  const auto figures = cliprect::flatten(ops);
  if (figures.size() == 1 && figures[0].points.size() <= kMaxConvexPoints) {
    if (auto poly = cliprect::convex(figures[0].points)) return std::move(*poly);
  }
  std::vector<Pt> corners;
  for (const Op& op : ops) {
    for (int i = 0; i < op.points(); ++i) corners.push_back(op.p[i]);
  }
  // A cubic stays within the hull of its control points, so this box may be too large but does not
  // cut the curve.
  return box_around(corners, {});
}

Area area_intersect(const Area& a, const Area& b) {
  if (!a) return b;
  if (!b) return a;
  if (a->size() <= 2 || b->size() <= 2) return std::vector<Pt>{};
  const auto cut = cliprect::clip_polygon(*a, *b);
  auto poly = cliprect::convex(cut);
  // Must be an empty polygon, since an Area without a value would lift the clip.
  if (!poly) return std::vector<Pt>{};
  return std::move(*poly);
}

Area area_union(const Area& a, const Area& b) {
  if (!a || !b) return std::nullopt;
  if (a->size() <= 2) return b;
  if (b->size() <= 2) return a;
  // The gap between the operands is covered too: boxes spanning 0 to 10 and 20 to 30 give 0 to 30.
  return box_around(*a, *b);
}

Area map_area(const Area& area, const Matrix& m) {
  if (!area) return std::nullopt;
  if (area->size() <= 2) return std::vector<Pt>{};
  std::vector<Pt> mapped;
  mapped.reserve(area->size());
  for (const Pt& p : *area) mapped.push_back(m.apply(p));
  auto poly = cliprect::convex(mapped);
  // Points that no longer form a convex polygon after mapping cover nothing.
  if (!poly) return std::vector<Pt>{};
  return std::move(*poly);
}

}  // namespace sheetloom_metafile::plus

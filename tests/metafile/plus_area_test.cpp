// EMF+ areas: region nodes and their combinations, paths as areas, the
// intersection and union of areas and their mapping by a matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "metafile/plus_area.h"
#include "record_writer.h"

namespace plus_area_test {

namespace plus = sheetloom_metafile::plus;
using plus::Area;
using sheetloom_metafile::Bytes;
using sheetloom_metafile::Op;
using sheetloom_metafile::Pt;
using sheetloom_metafile::testing::Le;

using Pts = std::vector<Pt>;

// Region node bytes.
constexpr std::uint32_t kRect = 0x10000000, kPath = 0x10000001, kEmpty = 0x10000002, kInfinite = 0x10000003;

Le rect_node(float x, float y, float w, float h) { return Le().u32(kRect).f32(x).f32(y).f32(w).f32(h); }
// A combination stores no lengths, so a reader must finish the left child to learn where the right
// one begins. Two rectangles give 4 + 20 + 20 = 44 bytes.
Le combine(std::uint32_t type, const Le& left, const Le& right) {
  return Le().u32(type).bytes(left.data()).bytes(right.data());
}
// A float path of the given points, every point a line point except the
// first, the last one closing the figure.
Le path_bytes(const Pts& pts, std::uint32_t flags = 0) {
  // A header of 12 bytes, then 8 bytes and later 1 type byte per point, without padding at the
  // end. A triangle takes 12 + 24 + 3 = 39 bytes; path_node() stores that 39 as the size and adds
  // 8 bytes of its own.
  Le l;
  l.u32(0xDBC01002).u32(static_cast<std::uint32_t>(pts.size())).u32(flags);
  for (const Pt& p : pts) l.f32(static_cast<float>(p.x)).f32(static_cast<float>(p.y));
  for (std::size_t i = 0; i < pts.size(); ++i) l.u8(i == 0 ? 0 : (i + 1 == pts.size() ? 0x81 : 1));
  return l;
}
Le path_node(const Le& path) { return Le().u32(kPath).u32(static_cast<std::uint32_t>(path.size())).bytes(path.data()); }

// A polygon as the unit of comparison: the same vertices in the same cyclic
// order, starting anywhere.
bool same_polygon(const Pts& a, const Pts& b) {
  if (a.size() != b.size()) return false;
  // Without this, two empty polygons would count as different, because the loop below would not
  // run at all.
  if (a.empty()) return true;
  // Tries each vertex of a as the start. A reversed order does not match, so a result with the
  // wrong orientation fails even if its corners are right.
  for (std::size_t shift = 0; shift < a.size(); ++shift) {
    bool all = true;
    for (std::size_t i = 0; i < a.size() && all; ++i) {
      const Pt& p = a[(i + shift) % a.size()];
      all = std::fabs(p.x - b[i].x) < 1e-9 && std::fabs(p.y - b[i].y) < 1e-9;
    }
    if (all) return true;
  }
  return false;
}

// Keeps the two special areas apart in messages: no value means unbounded, an empty list prints as
// [] and covers nothing.
std::string show(const Area& a) {
  if (!a) return "unbounded";
  std::string s = "[";
  for (const Pt& p : *a) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s + "]";
}

void expect_area(const Area& got, const Area& want) {
  // This comes first because the comparison below dereferences both areas. A failed ASSERT leaves
  // this helper only; the calling test goes on.
  ASSERT_EQ(got.has_value(), want.has_value()) << show(got);
  if (want) {
    EXPECT_TRUE(same_polygon(*got, *want)) << show(got) << " want " << show(want);
  }
}

// With x0 < x1 and y0 < y1 this order has a positive signed area, and same_polygon() holds results
// to it.
Pts box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A region object: version and node count, then the root node.
Le region(const Le& root) { return Le().u32(0xDBC01002).u32(0).bytes(root.data()); }

TEST(RegionNode, ReadsEachNodeKind) {
  const Pts l_shape = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
  const Pts triangle = {{0, 0}, {10, 0}, {0, 10}};
  // The expected value has three levels: no outer value means the node must fail, an Area without
  // a value is unbounded, and an empty Pts covers nothing. The size counts the bytes of the node
  // with its children.
  struct Case {
    const char* what;
    Le root;
    std::optional<Area> want;  // none: the node fails
    std::uint64_t size = 0;
  };
  // A rectangle takes 20 bytes and a node that is just a type takes 4, so a combination of the two
  // has 4 + 20 + 4 = 28. Xor, exclude and complement are approximated by the left child: excluding
  // an infinite region from a box still gives the box.
  const Case cases[] = {
      {"rectangle", rect_node(1, 2, 3, 4), Area{box(1, 2, 4, 6)}, 20},
      {"negative width swaps the corners", rect_node(4, 2, -3, 4), Area{box(1, 2, 4, 6)}, 20},
      {"negative height swaps the corners", rect_node(1, 6, 3, -4), Area{box(1, 2, 4, 6)}, 20},
      {"empty", Le().u32(kEmpty), Area{Pts{}}, 4},
      {"infinite", Le().u32(kInfinite), Area{std::nullopt}, 4},
      {"and of overlapping rectangles is their overlap", combine(1, rect_node(0, 0, 10, 10), rect_node(5, 5, 10, 10)),
       Area{box(5, 5, 10, 10)}, 44},
      {"and of disjoint rectangles is empty", combine(1, rect_node(0, 0, 1, 1), rect_node(5, 5, 1, 1)), Area{Pts{}}, 44},
      {"or of two rectangles is the box around both", combine(2, rect_node(0, 0, 1, 1), rect_node(5, 5, 1, 1)),
       Area{box(0, 0, 6, 6)}, 44},
      {"or with an infinite child is unbounded", combine(2, rect_node(0, 0, 1, 1), Le().u32(kInfinite)),
       Area{std::nullopt}, 28},
      {"or with an empty child is the other", combine(2, Le().u32(kEmpty), rect_node(0, 0, 1, 1)), Area{box(0, 0, 1, 1)},
       28},
      {"xor keeps the left child", combine(3, rect_node(0, 0, 1, 1), rect_node(5, 5, 1, 1)), Area{box(0, 0, 1, 1)}, 44},
      {"exclude keeps the left child", combine(4, rect_node(0, 0, 1, 1), Le().u32(kInfinite)), Area{box(0, 0, 1, 1)},
       28},
      {"complement keeps the left child", combine(5, Le().u32(kEmpty), rect_node(0, 0, 1, 1)), Area{Pts{}}, 28},
      {"type 0 takes the right child", combine(0, rect_node(0, 0, 1, 1), rect_node(5, 5, 1, 1)), Area{box(5, 5, 6, 6)},
       44},
      {"convex path", path_node(path_bytes(triangle)), Area{triangle}, 8 + 12 + 24 + 3},
      {"L-shaped path gives its box", path_node(path_bytes(l_shape)), Area{box(0, 0, 10, 10)}, 8 + 12 + 48 + 6},
      {"unreadable path covers nothing", path_node(path_bytes(triangle, 0x1000)), Area{Pts{}}, 8 + 12 + 24 + 3},
      {"path size of 3 fails", Le().u32(kPath).u32(3).u32(0), std::nullopt},
      {"path size past the data fails", Le().u32(kPath).u32(40).zeros(12), std::nullopt},
      {"unknown node type fails", Le().u32(6).bytes(rect_node(0, 0, 1, 1).data()).bytes(rect_node(0, 0, 1, 1).data()),
       std::nullopt},
      {"short rectangle fails", Le().u32(kRect).f32(1).f32(2).f32(3), std::nullopt},
      {"rectangle that is not finite fails", rect_node(0, NAN, 1, 1), std::nullopt},
      {"rectangle with an infinite side fails", rect_node(0, 0, INFINITY, 1), std::nullopt},
      {"missing right child fails", Le().u32(1).bytes(rect_node(0, 0, 1, 1).data()), std::nullopt},
      {"failed left child fails", combine(2, Le().u32(0x10000009), rect_node(0, 0, 1, 1)), std::nullopt},
      {"no type at all fails", Le().u16(0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Le object = region(c.root);
    // Offset 8 skips the version and node count that region() writes; the root starts at depth 0.
    const auto node = plus::region_node(Bytes(object.data()), 8, 0);
    ASSERT_EQ(node.has_value(), c.want.has_value());
    // The assertion has already matched both sides, so a missing node was expected here and there
    // is no area to compare.
    if (!node) continue;
    expect_area(node->area, *c.want);
    EXPECT_EQ(node->size, c.size);
  }
}

// `levels` nested combine nodes, each with a combine node or finally a
// rectangle on the left and a rectangle on the right.
Le nested(int levels) {
  Le node = rect_node(0, 0, 10, 10);
  // Each round wraps the previous node as a left child, so the innermost rectangle ends up
  // `levels` below the root.
  for (int i = 0; i < levels; ++i) node = combine(1, node, rect_node(1, 1, 10, 10));
  return node;
}

TEST(RegionNode, DepthIsBounded) {
  // A node at depth max_region_depth is still read. One level more fails the whole region, not
  // just the deep branch.
  const Le deep_ok = region(nested(plus::max_region_depth));
  const auto ok = plus::region_node(Bytes(deep_ok.data()), 8, 0);
  ASSERT_TRUE(ok);
  // The spans 0 to 10 and 1 to 11 meet in 1 to 10, and further rounds with the same right child
  // change nothing.
  expect_area(ok->area, box(1, 1, 10, 10));

  const Le too_deep = region(nested(plus::max_region_depth + 1));
  EXPECT_FALSE(plus::region_node(Bytes(too_deep.data()), 8, 0));
  // The depth a caller starts from counts too.
  const Le leaf = region(rect_node(0, 0, 1, 1));
  EXPECT_TRUE(plus::region_node(Bytes(leaf.data()), 8, plus::max_region_depth));
  EXPECT_FALSE(plus::region_node(Bytes(leaf.data()), 8, plus::max_region_depth + 1));
}

// A regular polygon of `n` vertices around (0, 0) with radius 100, as a
// closed path.
std::vector<Op> regular(int n) {
  std::vector<Op> ops;
  for (int i = 0; i < n; ++i) {
    // The product with pi comes first, so the division is done in double; i / n on its own would
    // be 0 for every vertex.
    const double a = 2 * std::numbers::pi * i / n;
    const Pt p{100 * std::cos(a), 100 * std::sin(a)};
    ops.push_back(i == 0 ? Op::move(p) : Op::line(p));
  }
  ops.push_back(Op::close());
  return ops;
}

TEST(AreaOfOps, ConvexFiguresStayExactOthersBecomeTheirBox) {
  // Control point distance for a quarter circle of radius 10. The factor is 4 / 3 * tan(90 / 4
  // degrees); kk below is the same formula for arcs of 18 degrees, before the factor 100 for the
  // radius.
  const double k = 0.55228475 * 10;
  // A circle of radius 10 around (20, 20) in four cubics.
  const std::vector<Op> circle = {Op::move({30, 20}),           Op::cubic({30, 20 + k}, {20 + k, 30}, {20, 30}),
                                  Op::cubic({20 - k, 30}, {10, 20 + k}, {10, 20}),
                                  Op::cubic({10, 20 - k}, {20 - k, 10}, {20, 10}),
                                  Op::cubic({20 + k, 10}, {30, 20 - k}, {30, 20}), Op::close()};
  // A circle of 20 cubics flattens to 321 points: the box around its
  // control points, which reach out of the circle a little.
  // It starts half a step round, so that the control points beside the
  // axes stick out of the circle's own box.
  const double step = 2 * std::numbers::pi / 20, kk = 4.0 / 3 * std::tan(step / 4);
  std::vector<Op> fine = {Op::move({100 * std::cos(step / 2), 100 * std::sin(step / 2)})};
  // Starting from 0 works because the figure surrounds the origin, so each bound can only move
  // outwards.
  double left = 0, top = 0, right = 0, bottom = 0;
  for (int i = 0; i < 20; ++i) {
    const double a = step * (i + 0.5), b = step * (i + 1.5);
    // c1 leaves the arc's start at angle a along the tangent, and c2 lies back along the tangent
    // from its end at angle b, so neighbouring arcs join without a corner.
    const Pt c1{100 * (std::cos(a) - kk * std::sin(a)), 100 * (std::sin(a) + kk * std::cos(a))};
    const Pt c2{100 * (std::cos(b) + kk * std::sin(b)), 100 * (std::sin(b) - kk * std::cos(b))};
    fine.push_back(Op::cubic(c1, c2, {100 * std::cos(b), 100 * std::sin(b)}));
    for (const Pt& p : {c1, c2}) {
      left = std::min(left, p.x), right = std::max(right, p.x), top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  }
  fine.push_back(Op::close());
  // Points on the circle reach 100 at most. A control point beyond that makes the expected box
  // differ from one around the flattened curve, so the test can tell the two apart.
  ASSERT_GT(right, 100);

  const auto r256 = plus::area_of_ops(regular(256));
  ASSERT_TRUE(r256);
  EXPECT_EQ(r256->size(), 256u) << "256 points are kept as the polygon";
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // One vertex above the 256 that are kept, so the box is expected. It is gathered from the
  // vertices here; Close is skipped because it brings no point.
  for (const Op& op : regular(257)) {
    if (op.kind == sheetloom_metafile::OpKind::Close) continue;
    x0 = std::min(x0, op.p[0].x), x1 = std::max(x1, op.p[0].x), y0 = std::min(y0, op.p[0].y), y1 = std::max(y1, op.p[0].y);
  }
  expect_area(plus::area_of_ops(regular(257)), box(x0, y0, x1, y1));

  const auto round = plus::area_of_ops(circle);
  ASSERT_TRUE(round);
  // Four cubics at 16 points each make 64; the last one returns to the start (30, 20), which is
  // not listed twice.
  EXPECT_EQ(round->size(), 64u) << "the flattened circle itself";
  // This figure is convex too, but its 321 points are over the limit of 256.
  expect_area(plus::area_of_ops(fine), box(left, top, right, bottom));

  // Two figures: the box around both, control points included.
  expect_area(plus::area_of_ops(std::vector<Op>{Op::move({0, 0}), Op::line({1, 0}), Op::line({0, 1}), Op::close(),
                                                Op::move({5, 5}), Op::cubic({9, 5}, {5, 12}, {6, 6})}),
              box(0, 0, 9, 12));
  // A lone line has no area of its own: its box, flat.
  expect_area(plus::area_of_ops(std::vector<Op>{Op::move({0, 0}), Op::line({4, 0})}), box(0, 0, 4, 0));
  // Without any point the area covers nothing; it must not come out as unbounded.
  expect_area(plus::area_of_ops({}), Pts{});
  expect_area(plus::area_of_ops(std::vector<Op>{Op::close()}), Pts{});
}

TEST(AreaOps, IntersectAndUnion) {
  const Area a = box(0, 0, 10, 10), b = box(5, 5, 15, 15), far = box(20, 20, 30, 30);
  // Two points enclose nothing: intersecting with them gives an empty area although the line lies
  // inside the box, and a union ignores them.
  const Area line = Pts{{0, 0}, {10, 10}};
  const Area none = Pts{};
  struct Case {
    const char* what;
    Area got, want;
  };
  // The triangle's long side runs along x + y = 20 and just touches the box corner (10, 10), so
  // the box lies wholly inside and comes back unchanged. In a union, unbounded wins even over
  // empty.
  const Case cases[] = {
      {"intersect with unbounded is the other", plus::area_intersect(std::nullopt, a), a},
      {"intersect unbounded with unbounded", plus::area_intersect(std::nullopt, std::nullopt), std::nullopt},
      {"intersect keeps the first when the second is unbounded", plus::area_intersect(b, std::nullopt), b},
      {"intersect of overlapping boxes", plus::area_intersect(a, b), box(5, 5, 10, 10)},
      {"intersect of disjoint boxes", plus::area_intersect(a, far), none},
      {"intersect with two points", plus::area_intersect(a, line), none},
      {"intersect with empty", plus::area_intersect(none, a), none},
      {"intersect of a box and a triangle", plus::area_intersect(a, Pts{{0, 0}, {20, 0}, {0, 20}}), a},
      {"union with unbounded", plus::area_union(a, std::nullopt), std::nullopt},
      {"union of unbounded and empty", plus::area_union(std::nullopt, none), std::nullopt},
      {"union of boxes is the box around them", plus::area_union(a, far), box(0, 0, 30, 30)},
      {"union with empty is the other", plus::area_union(none, b), b},
      {"union with two points is the other", plus::area_union(a, line), a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_area(c.got, c.want);
  }
}

TEST(MapArea, MapsAndNormalises) {
  // x becomes 100 - x, so 0 to 10 turns into 90 to 100 and the vertices run the other way round;
  // map_area() has to reverse them to match box().
  const plus::Matrix mirror{-1, 0, 0, 1, 100, 0};
  // Sends every y to 0, which leaves the mapped box without height.
  const plus::Matrix squash{1, 0, 0, 0, 0, 0};
  const plus::Matrix twice{2, 0, 0, 2, 1, 1};
  struct Case {
    const char* what;
    Area in;
    plus::Matrix m;
    Area want;
  };
  // With `twice`, 0 maps to 2 * 0 + 1 = 1 and 10 to 21. In the last case 1e300 * 1e300 exceeds the
  // range of a double and becomes infinite, which must give an empty area, not an unbounded one.
  const Case cases[] = {
      {"unbounded stays unbounded", std::nullopt, twice, std::nullopt},
      {"scaled and moved", box(0, 0, 10, 10), twice, box(1, 1, 21, 21)},
      {"mirrored keeps a positive orientation", box(0, 0, 10, 10), mirror, box(90, 0, 100, 10)},
      {"squashed flat covers nothing", box(0, 0, 10, 10), squash, Pts{}},
      {"a zero-width rectangle covers nothing", box(5, 0, 5, 10), twice, Pts{}},
      {"two points cover nothing", Pts{{0, 0}, {1, 1}}, twice, Pts{}},
      {"empty stays empty", Pts{}, twice, Pts{}},
      {"overflow to infinity covers nothing", box(0, 0, 1e300, 1e300), plus::Matrix{1e300, 0, 0, 1e300, 0, 0}, Pts{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_area(plus::map_area(c.in, c.m), c.want);
  }
  const auto mirrored = plus::map_area(box(0, 0, 10, 10), mirror);
  ASSERT_TRUE(mirrored && mirrored->size() == 4);
  // The shoelace sum, twice the signed area: 200 for the box from (90, 0) to (100, 10), and -200
  // if the vertices were left in mirrored order. It checks the orientation without same_polygon().
  double twice_area = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Pt p = (*mirrored)[i], q = (*mirrored)[(i + 1) % 4];
    twice_area += p.x * q.y - q.x * p.y;
  }
  EXPECT_GT(twice_area, 0);
}

}  // namespace plus_area_test

// Outlines of the GDI shape records: ellipses, rounded rectangles, arcs,
// chords and pies as cubic segments, and polygon groups.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "metafile/geom.h"
#include "print_ops.h"

namespace geom_test {

namespace geom = sheetloom_metafile::geom;
using sheetloom_metafile::Op;
using sheetloom_metafile::OpKind;
using sheetloom_metafile::Pt;

constexpr double kPi = std::numbers::pi;

// Drops the coordinates, so comparing kinds pins only the sequence of ops; the points need their
// own checks.
std::vector<OpKind> kinds(const std::vector<Op>& ops) {
  std::vector<OpKind> k;
  for (const auto& o : ops) k.push_back(o.kind);
  return k;
}

// A cubic keeps its two control points first and its end in p[2]. A Close would give its p[0],
// which means nothing here, so the tests pass only the ops before it.
Pt end_of(const Op& op) { return op.kind == OpKind::Cubic ? op.p[2] : op.p[0]; }

// The point halfway along a cubic that starts at `from`.
Pt middle(Pt from, const Op& c) {
  // The weights are those of a cubic Bezier at t = 1/2: 1/8, 3/8, 3/8, 1/8. The start has to be
  // passed in because an op holds no start point of its own.
  return {0.125 * from.x + 0.375 * c.p[0].x + 0.375 * c.p[1].x + 0.125 * c.p[2].x,
          0.125 * from.y + 0.375 * c.p[0].y + 0.375 * c.p[1].y + 0.125 * c.p[2].y};
}

void expect_pt(Pt got, Pt want, const char* what, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
}

constexpr auto M = OpKind::Move;
constexpr auto L = OpKind::Line;
constexpr auto C = OpKind::Cubic;
constexpr auto Z = OpKind::Close;

TEST(MetafileGeom, RectangleKeepsItsCorners) {
  auto r = geom::rect(10, 5, 0, 0);
  EXPECT_EQ(kinds(r), (std::vector<OpKind>{M, L, L, L, Z}));
  // The box is given with its corners reversed, and the outline starts at the first corner as
  // given instead of sorting them.
  expect_pt(r[0].p[0], {10, 5}, "start");
  expect_pt(r[1].p[0], {0, 5}, "second");
  expect_pt(r[3].p[0], {10, 0}, "fourth");
}

TEST(MetafileGeom, EllipseRunsClockwiseFromTheRight) {
  auto e = geom::ellipse(0, 0, 20, 10);
  ASSERT_EQ(kinds(e), (std::vector<OpKind>{M, C, C, C, C, Z}));
  expect_pt(e[0].p[0], {20, 5}, "start");
  expect_pt(end_of(e[1]), {10, 10}, "after the first quarter (downwards on screen)");
  expect_pt(end_of(e[2]), {0, 5}, "after the second");
  expect_pt(end_of(e[4]), {20, 5}, "closed");
  // The quarter's middle lies on the ellipse to within the cubic's error.
  Pt m = middle(e[0].p[0], e[1]);
  // Dividing each offset from the centre (10, 5) by its radius maps the ellipse onto the unit
  // circle, so a point on the outline measures 1.
  const double on = std::hypot((m.x - 10) / 10, (m.y - 5) / 5);
  EXPECT_NEAR(on, 1.0, 3e-4);
  // Reversed corners give the same ellipse.
  EXPECT_EQ(geom::ellipse(20, 10, 0, 0)[1], e[1]);
}

TEST(MetafileGeom, RoundedRectangleRadiiAreHalfTheCornerClampedToTheBox) {
  auto r = geom::round_rect(100, 50, 0, 0, -200, 20);  // unordered box, negative corner width
  ASSERT_EQ(kinds(r), (std::vector<OpKind>{M, L, C, L, C, L, C, L, C, Z}));
  // Half of the corner width 200, sign dropped, is 100, which is cut to half the box width, 50.
  // Half of the corner height 20 is 10, below the limit of 25, so it stays.
  expect_pt(r[0].p[0], {50, 0}, "rx 50");
  // The top edge would run from x = 50 to 100 - 50 = 50. The empty line is still emitted, so the
  // ops keep their places whatever the radii.
  expect_pt(r[1].p[0], {50, 0}, "top edge is empty");
  expect_pt(end_of(r[2]), {100, 10}, "ry 10");
  expect_pt(r[3].p[0], {100, 40}, "right edge");
  expect_pt(end_of(r[4]), {50, 50}, "bottom right corner");
  expect_pt(end_of(r[6]), {0, 40}, "bottom left corner");
  expect_pt(end_of(r[8]), {50, 0}, "back at the start");
  // Zero corners: the plain outline with corners that do not bend.
  auto sharp = geom::round_rect(0, 0, 10, 10, 0, 0);
  // Stops the test on a wrong size, since the next line indexes up to 8. Those even indices are
  // the four corner cubics.
  ASSERT_EQ(sharp.size(), 10u);
  for (int i : {2, 4, 6, 8}) EXPECT_EQ(sharp[i].p[0], sharp[i].p[2]);
  expect_pt(end_of(sharp[2]), {10, 0}, "sharp corner");
}

TEST(MetafileGeom, ArcSegmentsAreAtMostEight) {
  struct Case {
    double sweep;
    std::size_t segments;
  };
  // One segment for each quarter turn begun, whatever the sign, and at least one: 10 pi would need
  // 20 and is held to 8. NaN and infinity have no integer value to convert to, so their counts are
  // pinned too.
  const Case cases[] = {{0, 1}, {kPi / 2, 1}, {kPi / 2 + 1e-9, 2}, {-kPi, 2}, {2 * kPi, 4}, {10 * kPi, 8},
                        {NAN, 1}, {INFINITY, 8}};
  for (const auto& c : cases) EXPECT_EQ(geom::arc(0, 0, 1, 1, 0, c.sweep).size(), c.segments) << c.sweep;
  // A sweep of 10 pi: 8 segments of 1.25 pi, ending where 10 pi ends.
  auto big = geom::arc(0, 0, 1, 1, 0, 10 * kPi);
  expect_pt(end_of(big[0]), {std::cos(1.25 * kPi), std::sin(1.25 * kPi)}, "first segment");
  expect_pt(end_of(big[7]), {1, 0}, "last segment", 1e-9);
  // A zero sweep is one degenerate segment at the start.
  auto none = geom::arc(5, 5, 2, 3, kPi / 2, 0);
  // Centre (5, 5), radii 2 and 3, angle pi / 2: y is 5 + 3 = 8. Both control points must sit there
  // as well as the end.
  for (const auto& p : none[0].p) expect_pt(p, {5, 8}, "degenerate");
}

TEST(MetafileGeom, ArcsRunCounterClockwiseFromStartToEnd) {
  // A circle of radius 50 about (50, 50).
  auto quarter = geom::arc_shape(geom::ArcKind::Arc, 0, 0, 100, 100, 100, 50, 50, 0);
  // After the box come the start point and then the end point. An Arc stays open, hence no Close.
  ASSERT_EQ(kinds(quarter), (std::vector<OpKind>{M, C}));
  expect_pt(quarter[0].p[0], {100, 50}, "start on the right");
  expect_pt(end_of(quarter[1]), {50, 0}, "end at the top");
  Pt m = middle(quarter[0].p[0], quarter[1]);
  EXPECT_GT(m.x, 50);
  EXPECT_LT(m.y, 50);  // through the upper right

  auto three = geom::arc_shape(geom::ArcKind::Arc, 0, 0, 100, 100, 50, 0, 100, 50);
  // Start at the top and end on the right: the direction is fixed, so the arc goes the long way
  // round, three quarters, and not the short quarter between them.
  ASSERT_EQ(kinds(three), (std::vector<OpKind>{M, C, C, C}));
  expect_pt(end_of(three[1]), {0, 50}, "through the left");
  expect_pt(end_of(three[2]), {50, 100}, "through the bottom");
  expect_pt(end_of(three[3]), {100, 50}, "to the right");

  // Radial points off the ellipse: the ray through them meets it.
  auto far = geom::arc_shape(geom::ArcKind::Arc, 0, 0, 100, 100, 1000, 50, 50, -1000);
  expect_pt(far[0].p[0], {100, 50}, "far start");
  expect_pt(end_of(far[1]), {50, 0}, "far end");
}

TEST(MetafileGeom, ChordsPiesAndFullEllipses) {
  auto full = geom::arc_shape(geom::ArcKind::Arc, 0, 0, 100, 100, 7, 3, 7, 3);
  // Equal start and end points mean a whole turn, unlike a zero sweep given to arc, which is one
  // degenerate segment.
  EXPECT_EQ(kinds(full), (std::vector<OpKind>{M, C, C, C, C}));
  expect_pt(end_of(full[4]), full[0].p[0], "full turn back to the start");
  // The turn is counter-clockwise on screen: the first quarter moves up.
  auto circle = geom::arc_shape(geom::ArcKind::Arc, 0, 0, 100, 100, 100, 50, 100, 50);
  expect_pt(end_of(circle[1]), {50, 0}, "first quarter goes up");

  auto chord = geom::arc_shape(geom::ArcKind::Chord, 0, 0, 100, 100, 100, 50, 50, 0);
  // The straight side of a chord is drawn by the Close alone, with no Line for it.
  EXPECT_EQ(kinds(chord), (std::vector<OpKind>{M, C, Z}));
  auto pie = geom::arc_shape(geom::ArcKind::Pie, 0, 0, 100, 100, 100, 50, 50, 0);
  EXPECT_EQ(kinds(pie), (std::vector<OpKind>{M, L, C, L, Z}));
  expect_pt(pie[0].p[0], {50, 50}, "pie centre");
  expect_pt(pie[1].p[0], {100, 50}, "pie start");
  expect_pt(pie[3].p[0], {50, 50}, "pie back to the centre");
  auto half = geom::arc_shape(geom::ArcKind::Pie, 0, 0, 100, 100, 100, 50, 0, 50);
  // Half a turn takes two cubics, so the line back to the centre moves from index 3 to 4.
  EXPECT_EQ(kinds(half), (std::vector<OpKind>{M, L, C, C, L, Z}));

  // A flat box still finds its angles.
  auto flat = geom::arc_shape(geom::ArcKind::Arc, 0, 10, 100, 10, 100, 10, 0, 10);
  // The box has no height, so a vertical radius of 0 must not turn into NaN or infinity on the way
  // to the angles.
  for (const auto& op : flat)
    for (int i = 0; i < op.points(); ++i) EXPECT_TRUE(std::isfinite(op.p[i].x) && std::isfinite(op.p[i].y));
  expect_pt(end_of(flat.back()), {0, 10}, "flat end");
}

TEST(MetafileGeom, SubpathsTakeTheirCountsOfPoints) {
  const Pt pts[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  struct Case {
    const char* what;
    std::vector<std::uint32_t> counts;
    bool closed;
    std::vector<OpKind> want;
  };
  // With five points, counts 2, 0, 5 take two, then none without even a Move, then the three left.
  // Of the two huge counts the first takes all five and the second finds nothing; added in 32 bits
  // they would wrap. Points that no count claims are not drawn.
  const Case cases[] = {
      {"2, 0, 5 cut to what remains", {2, 0, 5}, false, {M, L, M, L, L}},
      {"closed groups", {3, 2}, true, {M, L, L, Z, M, L, Z}},
      {"a single point is a figure", {1, 4}, false, {M, M, L, L, L}},
      {"huge counts", {0xFFFFFFFF, 0xFFFFFFFF}, true, {M, L, L, L, L, Z}},
      {"no counts", {}, true, {}},
  };
  for (const auto& c : cases) {
    auto got = geom::subpaths(pts, c.counts, c.closed);
    EXPECT_EQ(kinds(got), c.want) << c.what;
  }
  auto two = geom::subpaths(pts, std::vector<std::uint32_t>{2, 0, 5}, false);
  // The zero count emits nothing, so index 2 is already the Move of the group with count 5.
  expect_pt(two[2].p[0], {2, 2}, "second group starts at the third point");
  expect_pt(two[4].p[0], {4, 4}, "and takes the rest");
}

}  // namespace geom_test

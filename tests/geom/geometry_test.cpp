/*
 * Tests the pen `Pb`, which appends elements to its path while keeping the current point in `cur`,
 * and `Geometry`, which gathers finished paths as sub-paths. An arc takes its centre from the
 * pen's position and start angle, so arc tests move first and then check both where the pen ends
 * and how far the flattened curve strays from the true one. The Geometry tests fill sub-paths from
 * `take` and ask whether the whole is open and what its joined outline is.
 */
#include "geom/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sheetloom_geom {
namespace {

// Turns curves into points for distance checks; the callback's flag is of no interest here.
std::vector<Point> flattened(const Path& path) {
  std::vector<Point> points;
  flatten(path, kFlattenTolerance, [&](Point p, bool) {
    points.push_back(p);
    return true;
  });
  return points;
}

TEST(PbArc, without_sweep_appends_nothing_and_keeps_the_pen) {
  Pb pb;
  pb.move_to({40, 30});
  pb.arc(20, 10, 33, 0);
  // The single element is the move. The start angle of 33 must not matter when there is no sweep.
  EXPECT_EQ(pb.path.size(), 1u);
  EXPECT_EQ(pb.cur, (Point{40, 30}));
}

TEST(PbArc, half_turn_back_from_ninety_degrees_ends_two_radii_up) {
  // From (x, y) at 90 degrees the centre lies r above; sweeping -180
  // degrees passes the right side and ends at the top, 2r above the start.
  Pb pb;
  pb.move_to({100, 80});
  pb.arc(25, 25, 90, -180);
  EXPECT_NEAR(pb.cur.x, 100, 1e-9);
  EXPECT_NEAR(pb.cur.y, 30, 1e-9);
  const auto& els = pb.path.elements();
  ASSERT_GT(els.size(), 1u);
  // Starts at 1 because element 0 is the move; an arc must not put a joining line before its first
  // cubic.
  for (std::size_t i = 1; i < els.size(); ++i) EXPECT_EQ(els[i].verb, Verb::cubic);
  // The last cubic's end must agree with `cur`, or whatever is drawn next would start off the
  // curve.
  EXPECT_NEAR(els.back().p[2].x, 100, 1e-9);
  EXPECT_NEAR(els.back().p[2].y, 30, 1e-9);
  for (Point p : flattened(pb.path)) {
    EXPECT_NEAR(distance(p, {100, 55}), 25, kShapeArcTolerance);
    EXPECT_GE(p.x, 100 - 1e-9);  // clockwise from the bottom means the right side
  }
}

TEST(PbArc, follows_the_ellipse_through_the_current_point) {
  Pb pb;
  pb.move_to({200, 50});  // (w, vc) of a 200 by 100 ellipse, angle 0
  pb.arc(100, 50, 0, 90);
  EXPECT_NEAR(pb.cur.x, 100, 1e-9);
  EXPECT_NEAR(pb.cur.y, 100, 1e-9);
  for (Point p : flattened(pb.path)) {
    // Dividing by the radii maps the ellipse to a unit circle. The tolerance is divided by 50, the
    // smaller radius, because an error along that axis grows most.
    const double r = std::hypot((p.x - 100) / 100, (p.y - 50) / 50);
    EXPECT_NEAR(r, 1, kShapeArcTolerance / 50);
  }
}

TEST(PbPoly, closes_a_polygon_and_only_closes_an_empty_one) {
  Pb empty;
  empty.poly({});
  ASSERT_EQ(empty.path.size(), 1u);
  EXPECT_EQ(empty.path.elements()[0].verb, Verb::close);

  Pb pb;
  pb.poly({{0, 0}, {10, 0}, {5, 8}});
  Path want;
  want.move_to({0, 0});
  want.line_to({10, 0});
  want.line_to({5, 8});
  want.close();
  EXPECT_EQ(pb.path, want);
  // The pen stays at the last corner after the close and does not return to (0, 0).
  EXPECT_EQ(pb.cur, (Point{5, 8}));
}

TEST(PbEllipse, starts_at_the_rightmost_point_and_closes) {
  Pb pb;
  pb.ellipse(50, 40, 30, 20);
  const auto& els = pb.path.elements();
  // A move, at least four curves for the full turn, and the close.
  ASSERT_GE(els.size(), 6u);
  EXPECT_EQ(els.front().verb, Verb::move);
  EXPECT_EQ(els.front().p[0], (Point{80, 40}));
  EXPECT_EQ(els.back().verb, Verb::close);
  EXPECT_NEAR(els[els.size() - 2].p[2].x, 80, 1e-9);
  EXPECT_NEAR(els[els.size() - 2].p[2].y, 40, 1e-9);
  EXPECT_NEAR(pb.cur.x, 80, 1e-9);
  // Clockwise on screen: the first quarter goes down (towards larger y).
  EXPECT_GT(els[1].p[2].y, 40);
  for (Point p : flattened(pb.path)) EXPECT_NEAR(std::hypot((p.x - 50) / 30, (p.y - 40) / 20), 1, 0.05 / 20);
}

TEST(PbTake, hands_over_the_path_and_leaves_the_pen_empty) {
  Pb pb;
  pb.poly({{1, 1}, {2, 2}});
  const Path taken = pb.take();
  EXPECT_EQ(taken.size(), 3u);
  // The emptied pen can draw again at once, which the outline test relies on.
  EXPECT_TRUE(pb.path.empty());
}

// An open two-element path that is stroked whatever its fill, so the fill is the only thing the
// cases vary.
SubPath line_subpath(PathFill fill) {
  Pb pb;
  pb.move_to({0, 0});
  pb.line_to({10, 10});
  return {pb.take(), true, false, fill};
}

TEST(Geometry, is_open_only_when_no_subpath_is_filled) {
  struct Case {
    std::vector<PathFill> fills;
    bool open;
  };
  // A Geometry without sub-paths counts as open, and one filled sub-path, first or last, is enough
  // to make it not open.
  for (const Case& c : std::vector<Case>{{{}, true},
                                         {{PathFill::none}, true},
                                         {{PathFill::none, PathFill::none}, true},
                                         {{PathFill::norm, PathFill::none}, false},
                                         {{PathFill::none, PathFill::darkenLess}, false}}) {
    Geometry g;
    for (PathFill f : c.fills) g.subpaths.push_back(line_subpath(f));
    EXPECT_EQ(g.is_open(), c.open) << c.fills.size();
  }
}

TEST(Geometry, outline_joins_every_subpath_in_order_with_moves_and_closes) {
  Geometry g;
  Pb pb;
  pb.poly({{0, 0}, {10, 0}, {10, 10}});
  g.subpaths.push_back({pb.take(), true, false, PathFill::norm});
  // The same pen is used again after `take`, so this polygon must not carry over points of the
  // first.
  pb.poly({{20, 20}, {30, 20}, {30, 30}});
  g.subpaths.push_back({pb.take(), false, true, PathFill::lighten});
  g.subpaths.push_back(line_subpath(PathFill::none));

  const Path outline = g.outline();
  const auto& els = outline.elements();
  // Two triangles of move, line, line and close, plus a move and a line: 4 + 4 + 2. Neither fill
  // nor stroke keeps a sub-path out.
  ASSERT_EQ(els.size(), 10u);
  EXPECT_EQ(els[0], (PathEl{Verb::move, {Point{0, 0}}}));
  EXPECT_EQ(els[3].verb, Verb::close);
  EXPECT_EQ(els[4], (PathEl{Verb::move, {Point{20, 20}}}));
  EXPECT_EQ(els[7].verb, Verb::close);
  EXPECT_EQ(els[9], (PathEl{Verb::line, {Point{10, 10}}}));
}

}  // namespace
}  // namespace sheetloom_geom

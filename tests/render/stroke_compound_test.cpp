// Paths moved sideways for the bands of compound lines: segment offsets and
// their guards, end directions, mitred and bevelled joins.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decks.h"
#include "render/compound.h"

namespace {

namespace compound = sheetloom_render::compound;
using render_test::kInf;
using render_test::kNaN;
using sheetloom_geom::Path;
using sheetloom_geom::PathEl;
using sheetloom_geom::Point;
using sheetloom_geom::Verb;

// Checks the sideways moves on coordinates worked out by hand, first for whole paths and then for
// the parts: subpaths, single segments, end tangents and miter points. A positive distance moves
// to the right of travel with y pointing down, so a direction (x, y) has the normal (−y, x);
// nearly every expected point below follows from that. Where a curve's offset has no simple
// coordinates, it is measured against points sampled from the source instead.
constexpr double kPiD = 3.14159265358979323846;

// A segment keeps its start apart from the points that follow, the last of which is its end. These
// three builders take the points in drawing order.
compound::Segment line(Point a, Point b) { return {Verb::line, a, {b}}; }
compound::Segment cubic(Point a, Point c1, Point c2, Point b) { return {Verb::cubic, a, {c1, c2, b}}; }
compound::Segment quad(Point a, Point c, Point b) { return {Verb::quad, a, {c, b}}; }

// Reduces a path to its verbs, so that a test can settle the structure first and then index the
// elements' points without running past the end.
std::vector<Verb> verbs(const Path& p) {
  std::vector<Verb> out;
  for (const PathEl& el : p.elements()) out.push_back(el.verb);
  return out;
}

void expect_near(Point got, Point want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

TEST(RenderCompound, RectangleBandsAreMitred) {
  Path rect;
  rect.move_to({0, 0});
  rect.line_to({10, 0});
  rect.line_to({10, 10});
  rect.line_to({0, 10});
  rect.close();
  // Clockwise on the page: right of travel is inside.
  struct Case {
    double distance;
    std::vector<Point> corners;
  };
  // At distance 1 the corner (0, 0) moves inwards to (1, 1), at −2 outwards to (−2, −2). The first
  // corner is listed twice because the moved closing side ends where the outline began.
  const Case cases[] = {
      {1, {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}}},
      {-2, {{-2, -2}, {12, -2}, {12, 12}, {-2, 12}, {-2, -2}}},
  };
  for (const auto& c : cases) {
    const Path out = compound::offset(rect, c.distance, 0.1);
    // The source has three lines and a close, the result four lines and a close: the closing side
    // is written out as a segment of its own, as it has to be moved like the others.
    ASSERT_EQ(verbs(out), (std::vector<Verb>{Verb::move, Verb::line, Verb::line, Verb::line, Verb::line, Verb::close}));
    for (std::size_t i = 0; i < c.corners.size(); ++i) expect_near(out.elements()[i].p[0], c.corners[i]);
  }
  // Within 1e-9 the path is returned as it is.
  EXPECT_EQ(compound::offset(rect, 1e-10, 0.1), rect);
}

// A miter grows without bound as a turn nears 180 degrees, so beyond a limit the join becomes a
// straight line between the two moved ends. The angles pin that limit from both sides.
TEST(RenderCompound, HairpinTurnsAreBevelled) {
  // Open polyline (0,0) → (10,0) → back at `turn` degrees; offset by 1.
  struct Case {
    double turn;
    bool bevel;
  };
  // What counts is 1 plus the cosine of the turn: about 0.0197 at 168.6 degrees, which is
  // bevelled, and about 0.0603 at 160, which is still mitred.
  const Case cases[] = {{170, true}, {168.6, true}, {160, false}, {90, false}};
  for (const auto& c : cases) {
    const double a = c.turn * kPiD / 180;
    const Point dir{std::cos(a), std::sin(a)};
    Path p;
    p.move_to({0, 0});
    p.line_to({10, 0});
    p.line_to(Point{10, 0} + dir * 10);
    const Path out = compound::offset(p, 1, 0.1);
    // The corner moved along the second line's normal. For a turn of 90 degrees the direction is
    // (0, 1), the normal (−1, 0) and the point (9, 0).
    const Point second_start = Point{10, 0} + Point{-dir.y, dir.x};
    if (c.bevel) {
      ASSERT_EQ(verbs(out), (std::vector<Verb>{Verb::move, Verb::line, Verb::line, Verb::line})) << c.turn;
      expect_near(out.elements()[1].p[0], {10, 1});
      expect_near(out.elements()[2].p[0], second_start);
    } else {
      ASSERT_EQ(verbs(out), (std::vector<Verb>{Verb::move, Verb::line, Verb::line})) << c.turn;
      // The miter offset is the sum of both unit normals divided by 1 plus the cosine between the
      // directions. At 90 degrees that is ((0, 1) + (−1, 0)) / 1, giving (9, 1).
      const double g = 1 + dir.x;
      expect_near(out.elements()[1].p[0], Point{10, 0} + (Point{0, 1} + Point{-dir.y, dir.x}) * (1 / g));
    }
    // The far end has no join, so it moves straight along its normal whichever way the corner was
    // made.
    expect_near(out.elements().back().p[0], Point{10, 0} + dir * 10 + Point{-dir.y, dir.x});
  }
}

TEST(RenderCompound, CurvedJoinsGoThroughTheMiterPoint) {
  // A line into a cubic that leaves straight down: a right-angle join.
  Path p;
  p.move_to({0, 0});
  p.line_to({10, 0});
  p.cubic_to({10, 5}, {15, 10}, {20, 10});
  const Path out = compound::offset(p, -1, 0.01);
  const auto& els = out.elements();
  // A lower bound, not an exact count, since the moved curve may be split into more than one
  // cubic.
  ASSERT_GE(els.size(), 5u);
  EXPECT_EQ(els[1].verb, Verb::line);
  expect_near(els[1].p[0], {10, -1});  // the line's own end
  expect_near(els[2].p[0], {11, -1});  // the miter point
  expect_near(els[3].p[0], {11, 0});   // the moved curve's start
  EXPECT_EQ(els[4].verb, Verb::cubic);
  // Read from the last element, however many cubics there are. The curve ends travelling along +x,
  // so −1 moves (20, 10) up to (20, 9).
  expect_near(els.back().p[2], {20, 9});
}

TEST(RenderCompound, SubpathsAndClosesAreKept) {
  Path p;
  p.move_to({0, 0});
  p.line_to({10, 0});
  p.move_to({0, 20});
  p.line_to({10, 20});
  p.line_to({10, 30});
  p.line_to({0, 20});  // already at the start: no closing line is added
  p.close();
  const Path out = compound::offset(p, 1, 0.1);
  // The open subpath gains no close and its neighbour keeps its own. The triangle has three lines
  // in and three out, unlike the rectangle above, whose close had a side to draw.
  EXPECT_EQ(verbs(out), (std::vector<Verb>{Verb::move, Verb::line, Verb::move, Verb::line, Verb::line, Verb::line,
                                           Verb::close}));
  expect_near(out.elements()[0].p[0], {0, 1});
  expect_near(out.elements()[1].p[0], {10, 1});
  // Splits the source path, not the moved one. The close shows up as a flag and adds no fourth
  // segment here.
  const auto subs = compound::subpaths(p);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_FALSE(subs[0].closed);
  EXPECT_TRUE(subs[1].closed);
  EXPECT_EQ(subs[1].segments.size(), 3u);
}

TEST(RenderCompound, SegmentOffsetsAndTheirGuards) {
  const double big = 1e7;
  // A refused segment yields an empty path. The rows cover lengths of zero or nearly zero,
  // non-finite points, and coordinates that reach 10,000,000 in size, control points included.
  const compound::Segment refused[] = {
      line({0, 0}, {0, 0}),
      line({0, 0}, {1e-13, 0}),
      line({0, 0}, {kNaN, 1}),
      line({kInf, 0}, {1, 1}),
      line({0, 0}, {big, 0}),
      line({-big, 0}, {0, 0}),
      cubic({0, 0}, {1, 1}, {2, kNaN}, {3, 0}),
      quad({0, 0}, {big, 1}, {3, 0}),
  };
  for (const auto& s : refused) EXPECT_TRUE(compound::offset_seg(s, 1, 0.1).empty());
  // The reverse of the loop above: a sound segment with a distance that is not finite.
  EXPECT_TRUE(compound::offset_seg(line({0, 0}, {1, 0}), kNaN, 0.1).empty());
  EXPECT_TRUE(compound::offset_seg(line({0, 0}, {1, 0}), kInf, 0.1).empty());

  // Just inside the guard, a line moves along its normal.
  const Path edge = compound::offset_seg(line({0, 0}, {9'999'999, 0}), 2, 0.1);
  ASSERT_EQ(verbs(edge), (std::vector<Verb>{Verb::move, Verb::line}));
  expect_near(edge.elements()[1].p[0], {9'999'999, 2});

  // A cubic whose controls lie on its chord is moved as a line.
  const Path straight = compound::offset_seg(cubic({0, 0}, {1, 1}, {2, 2}, {3, 3}), 1, 0.1);
  ASSERT_EQ(verbs(straight), (std::vector<Verb>{Verb::move, Verb::line}));
  // The chord runs along (1, 1), so its unit normal is (−1, 1) divided by the root of 2.
  expect_near(straight.elements()[0].p[0], {-1 / std::sqrt(2.0), 1 / std::sqrt(2.0)});

  // Curves: ends moved along their normals, the middle within tolerance.
  struct Curve {
    compound::Segment segment;
    Point start;
    Point end;
  };
  // Both curves start along +x, so their starts move 2 down the page. Both end travelling
  // downwards, so their ends move 2 to the left: (20, 20) to (18, 20) and (10, 10) to (8, 10).
  const Curve curves[] = {
      {cubic({0, 0}, {10, 0}, {20, 10}, {20, 20}), {0, 2}, {18, 20}},
      {quad({0, 0}, {10, 0}, {10, 10}), {0, 2}, {8, 10}},
  };
  for (const auto& c : curves) {
    const Path out = compound::offset_seg(c.segment, 2, 0.01);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.elements()[0].verb, Verb::move);
    expect_near(out.elements()[0].p[0], c.start, 1e-9);
    // Reads the third point of the last element, which relies on the moved quadratic being made of
    // cubics too.
    expect_near(out.elements().back().p[2], c.end, 1e-9);
    // Every drawn point of the offset lies 2 from the curve (checked
    // against a fine sampling of the source).
    const sheetloom_geom::Cubic src = c.segment.cubic();
    sheetloom_geom::flatten(out, 0.001, [&](Point q, bool) {
      double nearest = 1e9;
      for (int i = 0; i <= 2000; ++i) nearest = std::fmin(nearest, sheetloom_geom::distance(q, src.at(i / 2000.0)));
      // The allowance is wider than the 0.01 tolerance asked for, leaving room for the flattening
      // and the sampling. Distance alone cannot tell the two sides of the curve apart; the end
      // points checked above do that.
      EXPECT_NEAR(nearest, 2, 0.03);
      return true;
    });
  }
}

// The tangents are plain differences of points, not unit vectors. A control point that coincides
// with the end in question is skipped for the next one along, and if all points coincide the
// result is the zero vector.
TEST(RenderCompound, TangentsFallBackThroughTheControlPoints) {
  struct Case {
    compound::Segment segment;
    Point start;
    Point end;
  };
  // For example, when the second control sits on the end (3, 3), the end tangent is taken from the
  // first control (1, 0) and becomes (2, 3).
  const Case cases[] = {
      {line({1, 1}, {4, 5}), {3, 4}, {3, 4}},
      {quad({0, 0}, {2, 0}, {2, 2}), {2, 0}, {0, 2}},
      {quad({0, 0}, {0, 0}, {2, 2}), {2, 2}, {2, 2}},
      {quad({0, 0}, {2, 2}, {2, 2}), {2, 2}, {2, 2}},
      {quad({1, 1}, {1, 1}, {1, 1}), {0, 0}, {0, 0}},
      {cubic({0, 0}, {1, 0}, {3, 1}, {3, 3}), {1, 0}, {0, 2}},
      {cubic({0, 0}, {0, 0}, {3, 1}, {3, 3}), {3, 1}, {0, 2}},
      {cubic({0, 0}, {0, 0}, {0, 0}, {3, 3}), {3, 3}, {3, 3}},
      {cubic({0, 0}, {1, 0}, {3, 3}, {3, 3}), {1, 0}, {2, 3}},
      {cubic({0, 0}, {3, 3}, {3, 3}, {3, 3}), {3, 3}, {3, 3}},
      {cubic({0, 0}, {1e-10, 0}, {2, 0}, {3, 0}), {2, 0}, {1, 0}},  // too short to count
  };
  for (const auto& c : cases) {
    const auto [start, end] = compound::tangents(c.segment);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

TEST(RenderCompound, MiterPointAndItsLimits) {
  const auto right_angle = compound::miter(line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), 1);
  // Without this stop a missing point would be dereferenced on the next line.
  ASSERT_TRUE(right_angle);
  expect_near(*right_angle, {9, 1});
  // Straight on: the point is the end moved by the distance.
  const auto straight = compound::miter(line({0, 0}, {10, 0}), line({10, 0}, {20, 0}), -3);
  ASSERT_TRUE(straight);
  expect_near(*straight, {10, -3});
  // On a full reversal the normals cancel and 1 plus the cosine is 0, so there is no miter point
  // to return.
  EXPECT_FALSE(compound::miter(line({0, 0}, {10, 0}), line({10, 0}, {0, 0}), 1));      // reversal
  EXPECT_FALSE(compound::miter(line({0, 0}, {0, 0}), line({0, 0}, {10, 0}), 1));       // no direction
  EXPECT_FALSE(compound::miter(line({0, 0}, {10, 0}), line({10, 0}, {20, 1}), kNaN));  // not finite
  EXPECT_FALSE(compound::miter(line({0, 0}, {kInf, 0}), line({10, 0}, {20, 1}), 1));
}

}  // namespace

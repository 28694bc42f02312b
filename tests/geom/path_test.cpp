/*
 * Checks arcs built from cubics, the flattening of curves into chords, path bounds, and affine
 * transforms. Accuracy is measured by sampling: points on the emitted pieces are held against the
 * true ellipse, and points on the true curve against the emitted polyline. An element stores its
 * control points and end but not its start, so loops over elements carry the previous end along in
 * a variable. append_arc adds cubics without a move, so a caller that wants a complete path first
 * moves to the arc's start.
 */
#include "geom/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace sheetloom_geom {
namespace {

// How far a point lies from the ellipse, bounded from above: in the unit
// circle's space the radial miss is | |u| - 1 |, and the ellipse is that
// circle scaled by at most the larger radius.
double ellipse_miss(Point q, Point centre, Point radii) {
  // Both radii must be non-zero. The bound can be far above the true distance on a flat ellipse:
  // with radii 400 and 30, a point 3 beyond the short axis has |u| = 1.1 and counts as 400 × 0.1 =
  // 40. A result within the tolerance therefore proves the point is close enough.
  const Point u{(q.x - centre.x) / radii.x, (q.y - centre.y) / radii.y};
  return std::max(radii.x, radii.y) * std::fabs(length(u) - 1);
}

// For cubic elements only: p[0] and p[1] are the controls and p[2] the end, while the start comes
// from the caller.
Point cubic_point(Point p0, const PathEl& el, double t) { return detail::cubic_at(p0, el.p[0], el.p[1], el.p[2], t); }

// Angles are in radians, and the sign of the sweep is its direction. The tolerance is a distance
// in the same units as the radii.
struct ArcCase {
  Point centre;
  Point radii;
  double start;
  double sweep;
  double tolerance;
};

class ArcWithinTolerance : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcWithinTolerance, stays_on_the_ellipse_in_quarter_turns_at_most) {
  const ArcCase c = GetParam();
  Path path;
  const Point first = ellipse_point(c.centre, c.radii, c.start);
  path.move_to(first);
  append_arc(path, c.centre, c.radii, c.start, c.sweep, c.tolerance);

  const auto& els = path.elements();
  ASSERT_GE(els.size(), 2u);
  // One element is the opening move, so the rest are pieces. A sweep of -2.5 is 1.59 quarter turns
  // and needs at least two. The 1e-9 keeps rounding in the division from demanding a fifth piece
  // for a full circle.
  EXPECT_GE(double(els.size() - 1), std::fabs(c.sweep) / kQuarterTurn - 1e-9);
  Point from = first;
  double worst = 0;
  for (std::size_t i = 1; i < els.size(); ++i) {
    ASSERT_EQ(els[i].verb, Verb::cubic);
    // Samples both ends and 63 points between them, since a piece can stray from the ellipse
    // anywhere along its length.
    for (int s = 0; s <= 64; ++s) worst = std::max(worst, ellipse_miss(cubic_point(from, els[i], s / 64.0), c.centre, c.radii));
    from = els[i].p[2];
  }
  EXPECT_LE(worst, c.tolerance);
  const Point end = ellipse_point(c.centre, c.radii, c.start + c.sweep);
  // The allowance grows with the coordinate: about 1e-9 near zero, but about 1e-3 at 1e6, where
  // rounding is coarser.
  EXPECT_NEAR(from.x, end.x, 1e-9 * (1 + std::fabs(end.x)));
  EXPECT_NEAR(from.y, end.y, 1e-9 * (1 + std::fabs(end.y)));
}

INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcWithinTolerance,
    ::testing::Values(ArcCase{{0, 0}, {100, 100}, 0, 2 * kPi, kShapeArcTolerance},
                      ArcCase{{50, 20}, {400, 30}, 0.3, -2.5, kShapeArcTolerance},
                      ArcCase{{0, 0}, {1e6, 2e5}, -1, 4 * kPi, kShapeArcTolerance},
                      ArcCase{{0.5, 0.5}, {0.5, 0.25}, kPi, kPi, kGuideArcTolerance},
                      ArcCase{{0, 0}, {1, 1}, 0, 2 * kPi, kGuideArcTolerance},
                      ArcCase{{0, 0}, {2, 3}, 0, 0.01, kShapeArcTolerance}));

// No move goes first, so the size counts just the pieces.
TEST(Arc, splits_a_small_circle_into_quarter_turns_and_no_more) {
  Path path;
  append_arc(path, {0, 0}, {100, 100}, 0, 2 * kPi, kShapeArcTolerance);
  EXPECT_EQ(path.size(), 4u);
}

TEST(Arc, caps_a_sweep_of_thousands_of_turns_and_still_ends_where_it_should) {
  // A pie whose angles a file put 10^10 units apart sweeps some 900 turns.
  Path path;
  // 1e10 units of 1/60000 degree are about 166,667 degrees, or 2,909 radians.
  const double sweep = 1e10 / 60000 * kPi / 180;
  append_arc(path, {0, 0}, {3.5e14, 0.5}, 0, sweep, kShapeArcTolerance);
  EXPECT_LE(path.size(), 65536u);
  const Point end = ellipse_point({0, 0}, {3.5e14, 0.5}, sweep);
  // Neighbouring doubles near 3.5e14 are 0.0625 apart, so x is allowed 1, while y, on a radius of
  // 0.5, is held to 1e-9.
  EXPECT_NEAR(path.elements().back().p[2].x, end.x, 1);
  EXPECT_NEAR(path.elements().back().p[2].y, end.y, 1e-9);
}

TEST(Arc, draws_a_sweep_of_many_turns_as_one_turn_and_its_remainder) {
  // Past a full turn the arc only retraces its ellipse: as many pieces as
  // one turn and the rest, on the ellipse, ending where the whole sweep ends.
  const Point centre{40, 30};
  const Point radii{300, 200};
  const double start = 0.4;
  // The rest has the sign of the turns, so both parts of the sweep run the same way.
  for (const auto& [turns, rest] : std::vector<std::pair<double, double>>{{1000, 1.0}, {-463, -0.25}, {3, 2.5}}) {
    const double sweep = turns * 2 * kPi + rest;
    Path many;
    Path once;
    append_arc(many, centre, radii, start, sweep, kShapeArcTolerance);
    // One full turn in the direction of the rest, plus the rest: for {-463, -0.25} that is -2π -
    // 0.25.
    append_arc(once, centre, radii, start, std::copysign(2 * kPi, rest) + rest, kShapeArcTolerance);
    EXPECT_EQ(many.size(), once.size()) << turns;
    Point from = ellipse_point(centre, radii, start);
    double worst = 0;
    for (const PathEl& el : many.elements()) {
      for (int s = 0; s <= 16; ++s) worst = std::max(worst, ellipse_miss(cubic_point(from, el, s / 16.0), centre, radii));
      from = el.p[2];
    }
    EXPECT_LE(worst, kShapeArcTolerance) << turns;
    // Worked out from the whole sweep, so dropping the extra turns must not shift the end.
    const Point end = ellipse_point(centre, radii, start + sweep);
    EXPECT_NEAR(from.x, end.x, 1e-9) << turns;
    EXPECT_NEAR(from.y, end.y, 1e-9) << turns;
  }
}

TEST(Arc, appends_nothing_for_no_sweep_or_non_finite_input) {
  const double nan = std::nan("");
  // Each row is radius, start, sweep. The first is finite but has no sweep; the others put a NaN
  // or an infinity in one place.
  for (auto [radius, start, sweep] : std::vector<std::tuple<double, double, double>>{
           {10, 0, 0}, {10, 0, nan}, {10, nan, 1}, {nan, 0, 1}, {INFINITY, 0, 1}, {10, 0, INFINITY}}) {
    Path path;
    append_arc(path, {0, 0}, {radius, radius}, start, sweep, kShapeArcTolerance);
    EXPECT_TRUE(path.empty()) << radius << " " << start << " " << sweep;
  }
}

// The equality is exact: with no radius, each control point is the centre itself.
TEST(Arc, zero_radii_give_a_finite_degenerate_piece) {
  Path path;
  append_arc(path, {5, 5}, {0, 0}, 0, kPi, kShapeArcTolerance);
  ASSERT_FALSE(path.empty());
  for (const PathEl& el : path.elements()) {
    EXPECT_EQ(el.verb, Verb::cubic);
    for (Point p : el.p) EXPECT_EQ(p, (Point{5, 5}));
  }
}

// The largest distance from the curve, sampled finely, to the emitted
// polyline.
double polyline_miss(const std::vector<Point>& poly, Point q) {
  // Stays infinite for fewer than two points, so an empty polyline fails the test rather than
  // passing it.
  double best = INFINITY;
  for (std::size_t i = 1; i < poly.size(); ++i) {
    const Point a = poly[i - 1], b = poly[i], ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    // Projects q onto the segment's line and clamps to its ends. A segment of no length would
    // divide by zero, so t = 0 measures to its point instead.
    const double t = len2 > 0 ? std::clamp(((q.x - a.x) * ab.x + (q.y - a.y) * ab.y) / len2, 0.0, 1.0) : 0;
    best = std::min(best, distance(q, a + ab * t));
  }
  return best;
}

TEST(Flatten, keeps_curves_within_the_tolerance) {
  struct Curve {
    Path path;
    Point p0;
  };
  std::vector<Curve> curves(3);
  curves[0].path.move_to({0, 0});
  curves[0].path.cubic_to({300, -200}, {-100, 500}, {400, 400});
  curves[1].path.move_to({10, 10});
  curves[1].path.quad_to({500, 10}, {20, 300});
  curves[2].path.move_to({0, 0});
  curves[2].path.cubic_to({0.1, 0}, {0.1, 0.1}, {0.2, 0.1});
  for (const Curve& c : curves) {
    std::vector<Point> poly;
    // Returning true asks for the next point.
    flatten(c.path, kFlattenTolerance, [&](Point p, bool) {
      poly.push_back(p);
      return true;
    });
    const PathEl& el = c.path.elements()[1];
    const Point p0 = c.path.elements()[0].p[0];
    double worst = 0;
    for (int s = 0; s <= 2000; ++s) {
      const double t = s / 2000.0;
      const Point q = el.verb == Verb::cubic ? cubic_point(p0, el, t) : detail::quad_at(p0, el.p[0], el.p[1], t);
      worst = std::max(worst, polyline_miss(poly, q));
    }
    EXPECT_LE(worst, kFlattenTolerance);
    // Exact equality: the last chord must end on the curve's own end, not on a rounded evaluation
    // of it, or following elements would not join.
    EXPECT_EQ(poly.back(), el.end());
  }
}

TEST(Flatten, reports_moves_lines_and_the_return_of_a_close) {
  Path path;
  path.move_to({0, 0});
  path.line_to({10, 0});
  path.line_to({10, 10});
  path.close();
  path.move_to({20, 20});
  path.line_to({30, 20});
  path.line_to({20, 20});
  path.close();  // already back at the start: nothing more
  std::vector<std::pair<Point, bool>> seen;
  flatten(path, kFlattenTolerance, [&](Point p, bool starts) {
    seen.emplace_back(p, starts);
    return true;
  });
  // The first close reports its return to (0, 0) as an ordinary point with false. The second adds
  // none, because the line before it already ended at the start.
  const std::vector<std::pair<Point, bool>> want{{{0, 0}, true},   {{10, 0}, false},  {{10, 10}, false},
                                                 {{0, 0}, false},  {{20, 20}, true},  {{30, 20}, false},
                                                 {{20, 20}, false}};
  EXPECT_EQ(seen, want);
}

TEST(Flatten, stops_as_soon_as_the_caller_has_enough) {
  // A curve the size of a hostile deck's box would give tens of millions of
  // chords; a caller that keeps 100,001 points must not pay for the rest.
  Path path;
  path.move_to({0, 0});
  path.cubic_to({1e14, 0}, {1e14, 1e14}, {0, 1e14});
  std::size_t calls = 0;
  // Returns false on call 100,001, and the count then shows that no call followed it.
  flatten(path, kFlattenTolerance, [&](Point, bool) { return ++calls < 100001; });
  EXPECT_EQ(calls, 100001u);
}

// The control points alone would give y from -40 to 100. The cubic reaches 3/4 of 100 at its
// middle and the quad half of -40.
TEST(Bounds, hug_the_curves_rather_than_their_control_points) {
  Path path;
  path.move_to({0, 0});
  path.cubic_to({0, 100}, {100, 100}, {100, 0});  // peaks at y = 75
  path.quad_to({150, -40}, {200, 0});             // dips to y = -20
  const auto box = path.bounds();
  ASSERT_TRUE(box);
  EXPECT_DOUBLE_EQ(box->x0, 0);
  EXPECT_DOUBLE_EQ(box->x1, 200);
  EXPECT_NEAR(box->y1, 75, 1e-9);
  EXPECT_NEAR(box->y0, -20, 1e-9);
}

TEST(Bounds, cover_lone_moves_skip_non_finite_points_and_are_absent_for_no_points) {
  Path empty;
  EXPECT_FALSE(empty.bounds());
  Path closes;
  closes.close();
  EXPECT_FALSE(closes.bounds());
  Path path;
  path.move_to({3, 4});
  // One bad coordinate drops the whole point: its y of 100 must not widen the box, whose largest y
  // stays 9.
  path.line_to({std::nan(""), 100});
  path.move_to({-1, 9});
  EXPECT_EQ(path.bounds(), (Rect{-1, 4, 3, 9}));
}

TEST(Affine, applies_the_right_hand_factor_first) {
  // Scales (1, 1) to (2, 3), then moves it to (12, 23). The other order moves it to (11, 21) first
  // and then scales it to (22, 63).
  const Affine m = Affine::translate(10, 20) * Affine::scale(2, 3);
  EXPECT_EQ(m.apply({1, 1}), (Point{12, 23}));
  const Affine n = Affine::scale(2, 3) * Affine::translate(10, 20);
  EXPECT_EQ(n.apply({1, 1}), (Point{22, 63}));
  const Point turned = Affine::rotate(kPi / 2).apply({1, 0});
  EXPECT_NEAR(turned.x, 0, 1e-15);
  EXPECT_NEAR(turned.y, 1, 1e-15);  // clockwise on a y-down page
}

TEST(Affine, inverts_regular_matrices_and_refuses_singular_ones) {
  const Affine m = Affine::translate(5, -7) * Affine::rotate(0.7) * Affine::scale(3, -0.5);
  const auto inv = m.inverse();
  ASSERT_TRUE(inv);
  const Point back = inv->apply(m.apply({12.5, -3}));
  EXPECT_NEAR(back.x, 12.5, 1e-12);
  EXPECT_NEAR(back.y, -3, 1e-12);
  EXPECT_FALSE(Affine::scale(0, 1).inverse());
  // The outer parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_FALSE((Affine{std::nan(""), 0, 0, 1, 0, 0}).inverse());
  // Neither factor is zero, but the determinant, 1e-400, underflows to 0 in a double.
  EXPECT_FALSE(Affine::scale(1e-200, 1e-200).inverse());
}

TEST(Path, transform_moves_every_point_of_every_element) {
  Path path;
  path.move_to({1, 1});
  path.line_to({2, 1});
  path.quad_to({3, 1}, {3, 2});
  path.cubic_to({3, 3}, {2, 3}, {1, 3});
  path.close();
  // Doubles first and then shifts x by 10, so (1, 1) becomes (12, 2). The close has no point to
  // move but must survive.
  path.transform(Affine::translate(10, 0) * Affine::scale(2, 2));
  Path want;
  want.move_to({12, 2});
  want.line_to({14, 2});
  want.quad_to({16, 2}, {16, 4});
  want.cubic_to({16, 6}, {14, 6}, {12, 6});
  want.close();
  EXPECT_EQ(path, want);
}

}  // namespace
}  // namespace sheetloom_geom

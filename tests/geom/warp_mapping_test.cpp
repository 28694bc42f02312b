/*
 * Checks how text is bent onto guides, from the bottom up. A Guide is a polyline with running
 * lengths that turns a position along it into a point and a tangent; segments drawn in the unit
 * square are stretched over a rectangle to make one. A warp holds bands, each with a pair of
 * guides or a single one, and its mapper shares lines of text out over the bands and then maps
 * points by the index of their line. Several tests pin down the limits on points, offset guides
 * and scale that keep huge rectangles affordable.
 */
#include "geom/warp.h"

#include "geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// A named namespace of its own keeps these helpers apart from the other
// suites in a unity build.
namespace sheetloom_geom::warp::mapping_tests {
namespace {

using sheetloom_geom::testing::near;
using sheetloom_geom::testing::show;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Guide polyline(std::vector<Point> points, bool closed = false) { return Guide::from_points(points, closed); }

Point unit_or_zero(Point v) {
  const double l = length(v);
  return l > 0 ? v * (1 / l) : Point{};
}

// A full circle flattened the way guides are: radius r about c, clockwise
// on the page from the left.
Guide circle(Point c, double r) {
  // The segment is written in the unit square with angles in degrees, and the rectangle stretches
  // it. For c = (100, 100) and r = 40 the box runs from 60 to 140 both ways and the guide starts
  // at (60, 100).
  return guide(Segs{Arc{{0.5, 0.5}, {0.5, 0.5}, 180, 360}}, Rect{c.x - r, c.y - r, c.x + r, c.y + r});
}

// ---- Guide::from_points ----------------------------------------------------

TEST(GuideFromPoints, keeps_finite_distinct_points_with_their_lengths) {
  struct Case {
    const char* label;
    std::vector<Point> in;
    std::vector<Point> points;
    std::vector<double> lengths;
  };
  // All cases ask for a closed guide, to show that the flag is kept even when no point is. A
  // skipped point leaves no trace in the lengths: with the NaN point gone, (3, 4) lies 5 from (0,
  // 0). The last side of the four-point case is 5 long, which takes 11 to 16.
  const std::vector<Case> cases{
      {"two equal points keep one", {{1, 2}, {1, 2}}, {{1, 2}}, {0}},
      {"a nearly equal point is the same point", {{1, 2}, {1, 2 + 1e-10}, {4, 6}}, {{1, 2}, {4, 6}}, {0, 5}},
      {"a NaN point is skipped", {{0, 0}, {kNaN, 1}, {3, 4}}, {{0, 0}, {3, 4}}, {0, 5}},
      {"an infinite point is skipped", {{kInf, 0}, {0, 0}, {0, -kInf}, {0, 2}}, {{0, 0}, {0, 2}}, {0, 2}},
      {"lengths add up", {{0, 0}, {3, 4}, {3, 10}, {0, 6}}, {{0, 0}, {3, 4}, {3, 10}, {0, 6}}, {0, 5, 11, 16}},
      {"nothing gives nothing", {}, {}, {}},
  };
  for (const Case& c : cases) {
    const Guide g = Guide::from_points(c.in, true);
    EXPECT_EQ(g.points(), c.points) << c.label;
    EXPECT_EQ(g.lengths(), c.lengths) << c.label;
    EXPECT_TRUE(g.closed()) << c.label;
  }
}

TEST(GuideFromPoints, stops_at_100001_points) {
  std::vector<Point> many;
  for (int i = 0; i < 250000; ++i) many.push_back({double(i), 0});
  const Guide g = Guide::from_points(many, false);
  ASSERT_EQ(g.points().size(), Guide::kMaxPoints);
  EXPECT_EQ(g.lengths().size(), Guide::kMaxPoints);
  EXPECT_EQ(g.points().back(), (Point{100000, 0}));
  EXPECT_EQ(g.length(), 100000);

  // extend returns false on the point that fills the guide, though it stores that point, so false
  // means that no more are wanted. That is the answer flatten takes from its callback as the sign
  // to stop. A further point is refused and leaves the size as it was.
  Guide fed;
  std::size_t accepted = 0;
  while (fed.extend({double(accepted), 1})) ++accepted;
  EXPECT_EQ(accepted + 1, Guide::kMaxPoints);  // the last point fills it
  EXPECT_FALSE(fed.extend({1e9, 1}));
  EXPECT_EQ(fed.points().size(), Guide::kMaxPoints);
}

// ---- Guide::at ----------------------------------------------------------------

TEST(GuideAt, walks_the_polyline_and_runs_straight_on_past_its_ends) {
  // Right 10, then down 10.
  const Guide g = polyline({{0, 0}, {10, 0}, {10, 10}});
  struct Case {
    double s;
    Point point;
    Point tangent;
  };
  // At a corner the later segment gives the tangent, so position 10 already points down. Past an
  // end the guide runs on along the tangent there: 25 is 5 beyond the end and lands on (10, 15).
  // NaN and both infinities count as position 0, not as far off either way.
  const std::vector<Case> cases{
      {0, {0, 0}, {1, 0}},      {4, {4, 0}, {1, 0}},    {10, {10, 0}, {0, 1}}, {15, {10, 5}, {0, 1}},
      {20, {10, 10}, {0, 1}},   {-5, {-5, 0}, {1, 0}},  {25, {10, 15}, {0, 1}}, {kNaN, {0, 0}, {1, 0}},
      {kInf, {0, 0}, {1, 0}},   {-kInf, {0, 0}, {1, 0}},
  };
  for (const Case& c : cases) {
    const Guide::Sample at = g.at(c.s);
    EXPECT_TRUE(near(at.point, c.point, 1e-12)) << "s = " << c.s;
    EXPECT_TRUE(near(at.tangent, c.tangent, 1e-12)) << "s = " << c.s;
  }
}

// The segment of a position is found through an index of equal stretches
// of the guide; guides whose segments differ wildly in length, or are all
// alike, must give what a walk along the guide gives.
TEST(GuideAt, finds_the_segment_a_walk_along_the_guide_finds) {
  // Lengths within one guide differ by up to a factor of 1e12, so a single stretch of the index
  // can hold several points while one long segment spans many stretches.
  const std::vector<std::vector<double>> segment_lengths{
      {1, 1000, 0.5, 0.5, 0.5, 3},
      {5, 5, 5, 5},
      {1e-6, 1e6, 1e-6, 2e-6, 1},
      {7},
  };
  for (const std::vector<double>& segs : segment_lengths) {
    // A zigzag, so that each segment has its own direction.
    std::vector<Point> pts{{0, 0}};
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const double turn = i % 2 ? 0.3 : -0.4;
      pts.push_back(pts.back() + Point{std::cos(turn), std::sin(turn)} * segs[i]);
    }
    const Guide g = polyline(pts);
    ASSERT_EQ(g.points().size(), pts.size());
    std::vector<double> probes;
    // The choice of segment changes at the joints, so each stored length is probed together with
    // the doubles right below and above it. The evenly spaced probes cover the insides.
    for (double l : g.lengths()) probes.insert(probes.end(), {l, std::nextafter(l, -kInf), std::nextafter(l, kInf)});
    for (int i = 0; i <= 997; ++i) probes.push_back(g.length() * i / 997.0);
    for (double s : probes) {
      if (!(s > 0 && s < g.length())) continue;
      // The bound of two keeps seg + 1 a valid point, and <= hands a joint to the segment that
      // starts there. Running lengths of 0, 1 and 1001 give segment 1 for s = 1.
      std::size_t seg = 0;  // the last point at or before s
      while (seg + 2 < g.points().size() && g.lengths()[seg + 1] <= s) ++seg;
      const Point dir = unit_or_zero(g.points()[seg + 1] - g.points()[seg]);
      const Guide::Sample at = g.at(s);
      ASSERT_TRUE(near(at.tangent, dir, 1e-12)) << "s = " << s << " of " << g.length();
      ASSERT_TRUE(near(at.point, g.points()[seg] + dir * (s - g.lengths()[seg]), 1e-9 * (1 + s))) << s;
    }
  }
}

TEST(GuideAt, degenerate_guides_stay_at_their_first_point) {
  struct Case {
    const char* label;
    Guide guide;
    Point point;
  };
  // With no direction to run on in, the position is ignored and the tangent is (1, 0), so a caller
  // still gets a unit vector.
  const std::vector<Case> cases{
      {"no points", Guide{}, {0, 0}},
      {"one point", polyline({{3, 4}}), {3, 4}},
      {"no length", polyline({{3, 4}, {3, 4}}), {3, 4}},
  };
  for (const Case& c : cases) {
    for (double s : {0.0, 5.0, -5.0}) {
      const Guide::Sample at = c.guide.at(s);
      EXPECT_EQ(at.point, c.point) << c.label;
      EXPECT_EQ(at.tangent, (Point{1, 0})) << c.label;
    }
  }
}

TEST(GuideAt, wraps_around_a_closed_guide_only) {
  const Guide loop = circle({0, 0}, 50);
  ASSERT_TRUE(loop.closed());
  const double total = loop.length();
  EXPECT_NEAR(total, 2 * kPi * 50, 0.05);
  for (double s : {10.0, 123.0}) {
    EXPECT_TRUE(near(loop.at(total + s).point, loop.at(s).point, 1e-9)) << s;
    EXPECT_TRUE(near(loop.at(s - 3 * total).point, loop.at(s).point, 1e-9)) << s;
  }
  EXPECT_TRUE(near(loop.at(-10).point, loop.at(total - 10).point, 1e-9));

  const Guide open = Guide::from_points(loop.points(), false);
  const Guide::Sample end = open.at(total);
  const Guide::Sample past = open.at(total + 10);
  EXPECT_TRUE(near(past.point, end.point + end.tangent * 10, 1e-9));
}

// ---- Guide::offset -----------------------------------------------------------

TEST(GuideOffset, copies_for_no_distance_or_no_segment) {
  const Guide g = polyline({{0, 0}, {10, 0}, {10, 10}});
  for (double d : {0.0, kNaN, kInf, -kInf}) {
    const Guide copy = g.offset(d);
    EXPECT_EQ(copy.points(), g.points()) << d;
    EXPECT_EQ(copy.lengths(), g.lengths()) << d;
  }
  const Guide lone = polyline({{1, 1}});
  EXPECT_EQ(lone.offset(5).points(), lone.points());
}

TEST(GuideOffset, moves_a_left_to_right_guide_up_for_a_positive_distance) {
  const Guide g = polyline({{0, 10}, {50, 10}, {100, 10}});
  // The move goes to the left of the direction of travel on a y-down page, so the same sign means
  // up or down depending on which way the guide runs.
  EXPECT_EQ(g.offset(5).points(), (std::vector<Point>{{0, 5}, {50, 5}, {100, 5}}));
  EXPECT_EQ(g.offset(-5).points(), (std::vector<Point>{{0, 15}, {50, 15}, {100, 15}}));
  // Right to left, positive is down.
  const Guide back = polyline({{100, 10}, {0, 10}});
  EXPECT_EQ(back.offset(5).points(), (std::vector<Point>{{100, 15}, {0, 15}}));
}

TEST(GuideOffset, moves_a_corner_along_its_bisector) {
  const Guide g = polyline({{0, 0}, {10, 0}, {10, 10}});
  const Guide out = g.offset(2);
  ASSERT_EQ(out.points().size(), 3u);
  EXPECT_TRUE(near(out.points()[0], {0, -2}, 1e-12));
  // The normals either side of the corner are (0, -1) and (1, 0). Their bisector has length 1
  // before it is multiplied by 2, so the corner lands on (11.41, -1.41): it moves by the distance
  // itself and not out to (12, -2), where the offset sides would meet.
  EXPECT_TRUE(near(out.points()[1], Point{10, 0} + Point{std::sqrt(2.0), -std::sqrt(2.0)}, 1e-12));
  EXPECT_TRUE(near(out.points()[2], {12, 10}, 1e-12));
}

TEST(GuideOffset, grows_a_clockwise_circle_and_keeps_it_closed) {
  const Guide loop = circle({100, 100}, 40);
  // Left of clockwise travel is outwards, so 6 gives a radius of 46 and -6 one of 34.
  for (double d : {6.0, -6.0}) {
    const Guide out = loop.offset(d);
    EXPECT_TRUE(out.closed());
    EXPECT_EQ(out.points().size(), loop.points().size());
    for (Point p : out.points()) EXPECT_NEAR(distance(p, {100, 100}), 40 + d, 0.03) << d;
  }
}

// ---- warp::guide --------------------------------------------------------------

TEST(WarpGuide, stretches_the_unit_square_over_the_rectangle) {
  const Guide g = guide(Segs{Move{{0, 0}}, Line{{1, 0}}, Line{{1, 1}}}, Rect{10, 20, 110, 70});
  EXPECT_EQ(g.points(), (std::vector<Point>{{10, 20}, {110, 20}, {110, 70}}));
  EXPECT_EQ(g.lengths(), (std::vector<double>{0, 100, 150}));
  EXPECT_FALSE(g.closed());
}

TEST(WarpGuide, needs_a_pen_for_curves_but_not_for_lines_or_arcs) {
  const Rect unit{0, 0, 1, 1};
  // A curve without a pen is dropped; a line without one starts the guide.
  const Guide curve_first = guide(Segs{Quad{{0.5, 1}, {1, 0}}, Cubic{{0, 1}, {1, 1}, {1, 0}}, Line{{0, 0.5}}, Line{{1, 0.5}}}, unit);
  EXPECT_EQ(curve_first.points(), (std::vector<Point>{{0, 0.5}, {1, 0.5}}));
  // An arc starts with a line from the pen to its start.
  const Guide arc = guide(Segs{Move{{0, 0}}, Arc{{0.5, 0.5}, {0.5, 0.5}, 180, 90}}, Rect{0, 0, 100, 100});
  ASSERT_GE(arc.points().size(), 3u);
  EXPECT_EQ(arc.points()[0], (Point{0, 0}));
  // Angles grow clockwise on a y-down page, so 180 is the left end at (0, 50) and 90 more leads to
  // the top at (50, 0).
  EXPECT_TRUE(near(arc.points()[1], {0, 50}, 1e-12));
  EXPECT_TRUE(near(arc.points().back(), {50, 0}, 1e-9));
  EXPECT_FALSE(arc.closed());
}

TEST(WarpGuide, follows_arcs_within_the_flattening_tolerance) {
  struct Case {
    Arc arc;
    Rect rect;
    bool closed;
  };
  // A sweep short of a full turn by 0.0005 degrees still closes the guide, and one short by 0.01
  // degrees doesn't. The last case is a half turn with radii 300 and 60 once stretched.
  const std::vector<Case> cases{
      {{{0.5, 0.5}, {0.5, 0.5}, 180, 360}, {0, 0, 400, 400}, true},
      {{{0.5, 0.5}, {0.5, 0.5}, 90, -359.9995}, {0, 0, 400, 400}, true},
      {{{0.5, 0.5}, {0.5, 0.5}, 90, -359.99}, {0, 0, 400, 400}, false},
      {{{0.5, 0.3}, {0.5, 0.3}, 180, 180}, {0, 0, 600, 200}, false},
  };
  for (const Case& c : cases) {
    const Guide g = guide(Segs{c.arc}, c.rect);
    EXPECT_EQ(g.closed(), c.closed) << c.arc.sweep;
    const double w = c.rect.x1 - c.rect.x0, h = c.rect.y1 - c.rect.y0;
    const Point centre{c.rect.x0 + c.arc.centre.x * w, c.rect.y0 + c.arc.centre.y * h};
    const Point radii{c.arc.radii.x * w, c.arc.radii.y * h};
    // The arc is held to 1e-5 in the unit square, which is 1e-5 / r in the
    // unit circle's terms.
    const double slack = kGuideArcTolerance / std::min(c.arc.radii.x, c.arc.radii.y) + 1e-12;
    for (Point p : g.points()) {
      const Point u{(p.x - centre.x) / radii.x, (p.y - centre.y) / radii.y};
      EXPECT_NEAR(length(u), 1, slack) << c.arc.sweep;
    }
    // Chords stay within the flattening tolerance: a chord of length l on a
    // circle of radius r sags l^2 / (8 r).
    const double r = std::max(radii.x, radii.y);
    for (std::size_t i = 1; i < g.points().size(); ++i) {
      const double l = distance(g.points()[i - 1], g.points()[i]);
      // On the circle of radius 200 a chord of 4 sags 16 / 1600 = 0.01. On the ellipse the radius
      // of curvature runs from 60 * 60 / 300 = 12 to 300 * 300 / 60 = 1500, so the formula with
      // 300 is only a rough estimate there and gets a factor of 4.
      EXPECT_LE(l * l / (8 * r), kFlattenTolerance * (radii.x == radii.y ? 1.01 : 4));
    }
  }
}

// A guide over a hostile deck's huge text box: flattening it whole would
// make hundreds of millions of points for 100,001 to be kept.
TEST(WarpGuide, keeps_the_first_100001_points_of_a_huge_guide_without_making_the_rest) {
  const std::optional<Warp> w = warp("textArchUp", {}, Rect{0, 0, 1e14, 1e14});
  ASSERT_TRUE(w);
  const Guide& g = w->bands.at(0).single()->guide;
  EXPECT_EQ(g.points().size(), Guide::kMaxPoints);
  // Doubles near 5e13 are about 0.008 apart, hence the loose 1e-2.
  EXPECT_TRUE(near(g.points().front(), {0, 5e13}, 1e-2));
  for (std::size_t i = 1; i < g.points().size(); ++i) ASSERT_GT(g.lengths()[i], g.lengths()[i - 1]);
}

TEST(WarpGuide, fed_as_it_flattens_equals_the_guide_made_from_every_point) {
  // Large enough for several hundred thousand points, small enough to hold
  // them all for the comparison.
  const Segs arc{Arc{{0.5, 0.5}, {0.5, 0.5}, 180, 360}};
  const Rect rect{0, 0, 4e9, 4e9};
  // The arc is built in the unit square, scaled by the rectangle and only then flattened. The
  // comparison below is exact, so other steps that are equal on paper, such as building the arc at
  // full size, could fail it through rounding alone.
  Path path;
  path.move_to(ellipse_point({0.5, 0.5}, {0.5, 0.5}, kPi));
  append_arc(path, {0.5, 0.5}, {0.5, 0.5}, kPi, 2 * kPi, kGuideArcTolerance, kQuarterTurn);
  path.transform(Affine{rect.x1, 0, 0, rect.y1, 0, 0});
  std::vector<Point> all;
  flatten(path, kFlattenTolerance, [&](Point p, bool) {
    all.push_back(p);
    return true;
  });
  // More than twice the limit, so the cut-off is really exercised; with fewer points than the
  // limit both ways could agree without it.
  ASSERT_GT(all.size(), 2 * Guide::kMaxPoints);
  const Guide whole = Guide::from_points(all, true);
  const Guide fed = guide(arc, rect);
  EXPECT_EQ(fed.points(), whole.points());
  EXPECT_EQ(fed.lengths(), whole.lengths());
  // The guide counts as closed although the points it keeps end well before the full turn.
  EXPECT_TRUE(fed.closed());
}

// ---- warp::warp -------------------------------------------------------------------

TEST(WarpWarp, gives_nothing_for_a_rectangle_that_is_not_finite_or_a_name_it_does_not_know) {
  // In the last rectangle each corner is finite, but the width of 3.4e308 overflows to infinity,
  // so a test of the corners alone would let it through.
  for (const Rect r : {Rect{kNaN, 0, 100, 100}, Rect{0, 0, kInf, 100}, Rect{0, -kInf, 100, 100}, Rect{0, 0, 100, kNaN},
                       Rect{-1.7e308, 0, 1.7e308, 100}}) {
    EXPECT_FALSE(warp("textPlain", {}, r)) << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
  }
  for (const char* name : {"textNoShape", "", "textplain", "ellipse"}) EXPECT_FALSE(warp(name, {}, Rect{0, 0, 100, 100})) << name;
}

TEST(WarpWarp, makes_one_band_per_spec_band_with_their_anchors) {
  struct Case {
    const char* name;
    std::vector<std::size_t> kinds;  // 0 pair, 1 single
    std::vector<Anchor> anchors;     // of the singles
  };
  // A band with a pair of guides has no anchor; for a single guide the anchor says which line of
  // the band rides the guide itself. On the button that is the last line of the top band, the
  // middle one on the bar and the first of the bottom band.
  const std::vector<Case> cases{
      {"textPlain", {0}, {}},
      {"textArchUp", {1}, {Anchor::Last}},
      {"textArchDown", {1}, {Anchor::First}},
      {"textButton", {1, 1, 1}, {Anchor::Last, Anchor::Middle, Anchor::First}},
      {"textButtonPour", {0, 0, 0}, {}},
      {"textDeflateInflate", {0, 0}, {}},
  };
  for (const Case& c : cases) {
    const std::optional<Warp> w = warp(c.name, {}, Rect{0, 0, 300, 200});
    ASSERT_TRUE(w) << c.name;
    std::vector<std::size_t> kinds;
    std::vector<Anchor> anchors;
    for (const Band& b : w->bands) {
      kinds.push_back(b.kind.index());
      if (b.single()) anchors.push_back(b.single()->anchor);
    }
    EXPECT_EQ(kinds, c.kinds) << c.name;
    EXPECT_EQ(anchors, c.anchors) << c.name;
  }
}

TEST(WarpWarp, normalises_a_rectangle_given_corner_first_either_way) {
  const std::optional<Warp> a = warp("textCurveUp", {}, Rect{10, 20, 210, 120});
  const std::optional<Warp> b = warp("textCurveUp", {}, Rect{210, 120, 10, 20});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bands[0].pair()->top.points(), b->bands[0].pair()->top.points());
  EXPECT_EQ(a->bands[0].pair()->bottom.points(), b->bands[0].pair()->bottom.points());
  EXPECT_TRUE(near(a->bands[0].pair()->top.points().front(), {10, 20 + 0.45977 * 100}, 1e-9));
}

TEST(WarpWarp, a_zero_width_rectangle_gives_guides_of_no_length) {
  const std::optional<Warp> w = warp("textPlain", {}, Rect{40, 0, 40, 100});
  ASSERT_TRUE(w);
  // Both ends of the top guide fall on (40, 0), so it has no direction, and positions off its
  // start stay put instead of running on.
  const Guide& top = w->bands[0].pair()->top;
  EXPECT_EQ(top.length(), 0);
  for (double s : {0.0, 10.0, -3.0}) {
    EXPECT_EQ(top.at(s).point, (Point{40, 0}));
    EXPECT_EQ(top.at(s).tangent, (Point{1, 0}));
  }
}

// ---- Warp::mapper and Mapper::map ------------------------------------------------

// A line of text of the given extent, ink a little inside it, base 80% down.
WarpLine text_line(double start, double end, double top, double bottom) {
  // For a top of 40 and a bottom of 60 the base is 40 + 0.8 * 20 = 56.
  return WarpLine{Rect{start, top, end, bottom}, start, end, top + 0.8 * (bottom - top)};
}

TEST(WarpMapper, shares_lines_out_over_the_bands_later_groups_never_larger) {
  const std::optional<Warp> button = warp("textButton", {}, Rect{0, 0, 300, 300});
  ASSERT_TRUE(button);
  struct Case {
    std::size_t lines;
    std::vector<std::size_t> bands;
  };
  // Seven lines over three bands go 3, 2, 2: an equal share of two each, with the line left over
  // going to the first band. With fewer lines than bands the last bands stay empty.
  const std::vector<Case> cases{
      {1, {0}}, {2, {0, 1}}, {3, {0, 1, 2}}, {4, {0, 0, 1, 2}}, {5, {0, 0, 1, 1, 2}}, {7, {0, 0, 0, 1, 1, 2, 2}}};
  for (const Case& c : cases) {
    std::vector<WarpLine> lines;
    for (std::size_t i = 0; i < c.lines; ++i) lines.push_back(text_line(50, 250, 20.0 * i, 20.0 * i + 20));
    const Mapper m = button->mapper(lines, Rect{0, 0, 300, 300});
    std::vector<std::size_t> bands;
    for (const LineMap& e : m.entries()) bands.push_back(std::get<OnGuide>(e).band);
    EXPECT_EQ(bands, c.bands) << c.lines << " lines";
  }
  // A warp of one band takes every line.
  const std::optional<Warp> plain = warp("textPlain", {}, Rect{0, 0, 300, 300});
  const std::vector<WarpLine> three{text_line(0, 10, 0, 10), text_line(0, 10, 10, 20), text_line(0, 10, 20, 30)};
  const Mapper all_in_one = plain->mapper(three, Rect{0, 0, 300, 300});
  for (const LineMap& e : all_in_one.entries()) EXPECT_EQ(std::get<Between>(e).band, 0u);
}

TEST(WarpMapper, centres_one_line_on_the_arch_riding_the_arch_itself) {
  const Rect box{0, 0, 200, 100};
  const std::optional<Warp> w = warp("textArchUp", {}, box);
  ASSERT_TRUE(w);
  const std::vector<WarpLine> lines{text_line(60, 140, 40, 60)};
  const Mapper m = w->mapper(lines, box);
  ASSERT_EQ(m.entries().size(), 1u);
  const OnGuide& e = std::get<OnGuide>(m.entries()[0]);
  // The only line is also the last, which is the anchor of textArchUp, so it needs no offset
  // guide. The text is 80 long and the arch about 242, so k stays 1.
  EXPECT_FALSE(e.offset);
  EXPECT_TRUE(m.offsets().empty());
  EXPECT_EQ(e.k, 1);
  // The line's middle on its base lands on the top of the arch, and a point
  // 10 above it 10 further up (along the normal of the chord there).
  const double base = lines[0].base;
  EXPECT_TRUE(near(m.map(0, {100, base}), {100, 0}, 0.05));
  EXPECT_TRUE(near(m.map(0, {100, base - 10}), {100, -10}, 0.2));
  // Its ends sit at equal arc lengths either side of the top.
  const Point left = m.map(0, {60, base}), right = m.map(0, {140, base});
  EXPECT_NEAR(left.y, right.y, 0.05);
  EXPECT_NEAR(left.x + right.x, 200, 0.05);
}

TEST(WarpMapper, keeps_a_lines_alignment_along_a_single_guide) {
  const Rect box{0, 0, 200, 100};
  const std::optional<Warp> w = warp("textArchUp", {}, box);
  const Guide& g = w->bands[0].single()->guide;
  struct Case {
    const char* label;
    double start, end;
    double s0;
  };
  const double L = g.length();
  // A line keeps its share of free room on the left when it goes from the box to the guide. Text
  // 80 wide in a box of 200 leaves 120 free; starting at 40 it has a third of that on its left, so
  // s0 is a third of the guide's own free length.
  const std::vector<Case> cases{
      {"left aligned starts at the guide's start", 0, 80, 0},
      {"right aligned ends at the guide's end", 120, 200, L - 80},
      {"a third of the room on the left", 40, 120, (L - 80) / 3},
  };
  for (const Case& c : cases) {
    const std::vector<WarpLine> lines{text_line(c.start, c.end, 40, 60)};
    const Mapper m = w->mapper(lines, box);
    EXPECT_NEAR(std::get<OnGuide>(m.entries()[0]).s0, c.s0, 1e-9) << c.label;
    EXPECT_TRUE(near(m.map(0, {c.start, lines[0].base}), g.at(c.s0).point, 1e-9)) << c.label;
  }
}

TEST(WarpMapper, stacks_earlier_lines_on_offset_arcs_outside_the_anchor_line) {
  const Rect box{0, 0, 400, 200};
  const std::optional<Warp> w = warp("textArchUp", {}, box);
  // The bases are 16, 36 and 56. The last line is the anchor, so the others are offset by the gap
  // between its base and theirs: 56 - 16 = 40 and 56 - 36 = 20.
  const std::vector<WarpLine> lines{text_line(100, 300, 0, 20), text_line(100, 300, 20, 40),
                                    text_line(100, 300, 40, 60)};
  const Mapper m = w->mapper(lines, box);
  ASSERT_EQ(m.offsets().size(), 2u);
  const OnGuide& first = std::get<OnGuide>(m.entries()[0]);
  const OnGuide& second = std::get<OnGuide>(m.entries()[1]);
  const OnGuide& third = std::get<OnGuide>(m.entries()[2]);
  EXPECT_EQ(first.offset, 0u);
  EXPECT_EQ(second.offset, 1u);
  EXPECT_FALSE(third.offset);
  // 40 and 20 above the arc, measured at the top, and still centred.
  EXPECT_TRUE(near(m.map(0, {200, lines[0].base}), {200, -40}, 0.05));
  EXPECT_TRUE(near(m.map(1, {200, lines[1].base}), {200, -20}, 0.05));
  EXPECT_TRUE(near(m.map(2, {200, lines[2].base}), {200, 0}, 0.05));
  // Every point of an offset arc lies outside the arc by its distance.
  for (Point p : m.offsets()[0].points()) {
    const Point u{(p.x - 200) / 200, (p.y - 100) / 100};
    EXPECT_GT(length(u), 1) << show(p);
  }
}

TEST(WarpMapper, anchors_the_first_line_of_a_downward_arch_and_the_middle_of_a_button) {
  const Rect box{0, 0, 300, 300};
  const std::vector<WarpLine> three{text_line(50, 250, 0, 20), text_line(50, 250, 20, 40), text_line(50, 250, 40, 60)};
  const Mapper down = warp("textArchDown", {}, box)->mapper(three, box);
  EXPECT_FALSE(std::get<OnGuide>(down.entries()[0]).offset);
  EXPECT_TRUE(std::get<OnGuide>(down.entries()[1]).offset);
  EXPECT_TRUE(std::get<OnGuide>(down.entries()[2]).offset);

  // Nine lines on a button, three a band: the middle one of the middle band
  // rides the bar, the first of the bottom band the lower arc.
  std::vector<WarpLine> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(text_line(50, 250, 20.0 * i, 20.0 * i + 20));
  const std::optional<Warp> button = warp("textButton", {}, box);
  const Mapper m = button->mapper(nine, box);
  std::vector<bool> on_offset;
  for (const LineMap& e : m.entries()) on_offset.push_back(bool(std::get<OnGuide>(e).offset));
  EXPECT_EQ(on_offset, (std::vector<bool>{true, true, false, true, false, true, false, true, true}));
  EXPECT_TRUE(near(m.map(4, {150, nine[4].base}), {150, 150}, 1e-9));
}

TEST(WarpMapper, shrinks_text_longer_than_its_guide_and_never_stretches) {
  const Rect box{0, 0, 100, 100};
  const std::optional<Warp> w = warp("textButton", {}, box);
  const double bar = w->bands[1].single()->guide.length();
  ASSERT_NEAR(bar, 100, 1e-9);
  struct Case {
    double advance;
    double k;
  };
  for (const Case c : {Case{2 * bar, 0.5}, Case{bar / 2, 1}, Case{bar, 1}}) {
    // Three lines give each band one, so the line under test has the bar to itself and the other
    // two are fillers. k is the guide's length over the text's, held to at most 1: 100 / 200 is
    // 0.5, while 100 / 50 would be 2 and becomes 1.
    const std::vector<WarpLine> lines{text_line(0, 1, 0, 10), text_line(0, c.advance, 10, 20), text_line(0, 1, 20, 30)};
    const Mapper m = w->mapper(lines, box);
    EXPECT_DOUBLE_EQ(std::get<OnGuide>(m.entries()[1]).k, c.k) << c.advance;
  }
}

TEST(WarpMapper, spreads_the_widest_text_over_a_pair_of_guides_exactly) {
  const Rect box{0, 0, 200, 100};
  const std::optional<Warp> w = warp("textPlain", {}, box);
  const std::vector<WarpLine> lines{text_line(50, 150, 20, 40), text_line(70, 130, 40, 80)};
  const Mapper m = w->mapper(lines, box);
  // The wider line runs from 50 to 150, so the centre is 100 and w is 200 / 100 = 2; the ink of
  // both lines spans 20 to 80. For (75, 35), x is 100 - 25 * 2 = 50, and (35 - 20) / 60 is a
  // quarter of the way down, which is 25 between guides at 0 and 100.
  const Between& e = std::get<Between>(m.entries()[0]);
  EXPECT_EQ(e.cx, 100);
  EXPECT_EQ(e.w, 2);
  EXPECT_EQ(e.len, 200);
  EXPECT_EQ(e.y0, 20);
  EXPECT_EQ(e.y1, 80);
  struct Case {
    Point in;
    Point out;
  };
  for (const Case& c : {Case{{50, 20}, {0, 0}}, Case{{150, 80}, {200, 100}}, Case{{100, 50}, {100, 50}},
                        Case{{75, 35}, {50, 25}}}) {
    EXPECT_TRUE(near(m.map(0, c.in), c.out, 1e-9)) << show(c.in);
    EXPECT_TRUE(near(m.map(1, c.in), c.out, 1e-9)) << show(c.in);
  }
  // Text 60 high between guides 100 apart is magnified 100/60; the
  // horizontal factor 2 is larger.
  EXPECT_EQ(m.scale(), 2);
}

TEST(WarpMapper, gives_every_band_the_height_of_the_tallest) {
  const Rect box{0, 0, 200, 200};
  const std::optional<Warp> w = warp("textDeflateInflate", {}, box);
  // The inks are 40 and 20 high. With a height of its own, the smaller text would fill its band
  // just as the larger one does and lose its relative size; instead both bands use 40, and the
  // second range grows about its middle from 50 to 70 into 40 to 80.
  const std::vector<WarpLine> lines{text_line(0, 200, 0, 40), text_line(0, 200, 50, 70)};
  const Mapper m = w->mapper(lines, box);
  const Between& a = std::get<Between>(m.entries()[0]);
  const Between& b = std::get<Between>(m.entries()[1]);
  EXPECT_EQ(a.band, 0u);
  EXPECT_EQ(b.band, 1u);
  EXPECT_EQ(a.y0, 0);
  EXPECT_EQ(a.y1, 40);
  EXPECT_EQ(b.y0, 40);  // centred on 60, 40 high
  EXPECT_EQ(b.y1, 80);
}

TEST(WarpMapper, holds_its_scale_between_1_and_10000) {
  struct Case {
    const char* label;
    Rect rect;
    std::vector<WarpLine> lines;
    double lo, hi;
  };
  // Without ink or lines there is nothing to measure and the scale is 1. Text far larger than its
  // guides would come out below 1 and is held there; the speck would need about 1e9 / 1e-3 = 1e12
  // and is held at 10000.
  const std::vector<Case> cases{
      {"no ink", {0, 0, 200, 100}, {WarpLine{std::nullopt, 0, 100, 50}}, 1, 1},
      {"text wider than its guides", {0, 0, 200, 100}, {text_line(-1000, 1000, 0, 1000)}, 1, 1},
      {"a speck of text on huge guides", {0, 0, 1e9, 1e9}, {text_line(0, 1e-3, 0, 1e-3)}, 10000, 10000},
      {"no lines", {0, 0, 200, 100}, {}, 1, 1},
  };
  for (const Case& c : cases) {
    const std::optional<Warp> w = warp("textInflate", {}, c.rect);
    const double scale = w->mapper(c.lines, c.rect).scale();
    EXPECT_GE(scale, c.lo) << c.label;
    EXPECT_LE(scale, c.hi) << c.label;
  }
}

TEST(WarpMapper, returns_the_point_itself_when_nothing_applies) {
  const Rect box{0, 0, 200, 100};
  const std::optional<Warp> arch = warp("textArchUp", {}, box);
  const std::vector<WarpLine> lines{text_line(0, 100, 0, 20)};
  const Mapper m = arch->mapper(lines, box);
  EXPECT_EQ(m.map(1, {3, 4}), (Point{3, 4}));   // past the last line
  EXPECT_EQ(m.map(99, {3, 4}), (Point{3, 4}));
  const Point got = m.map(0, {3, kNaN});
  EXPECT_EQ(got.x, 3);
  EXPECT_TRUE(std::isnan(got.y));
  // A position that is not a number counts as the guide's start.
  EXPECT_TRUE(near(m.map(0, {kNaN, lines[0].base}), arch->bands[0].single()->guide.at(0).point, 1e-12));
}

TEST(WarpMapper, carries_a_line_round_a_closed_guide) {
  const Rect box{0, 0, 200, 200};
  const std::optional<Warp> circle = warp("textCircle", {}, box);
  const Guide& g = circle->bands[0].single()->guide;
  ASSERT_TRUE(g.closed());
  const std::vector<WarpLine> lines{text_line(0, 100, 0, 20)};
  const Mapper m = circle->mapper(lines, box);
  const OnGuide& e = std::get<OnGuide>(m.entries()[0]);
  // A point a whole turn and a bit past the line's start lands where the
  // bit does.
  const double x = e.x0 + (g.length() + 30) / e.k;
  // Mapping turns x into s0 + (x - x0) * k, so the division by k above puts the point a full
  // length and 30 past s0, and the closed guide takes the whole turn off again.
  EXPECT_TRUE(near(m.map(0, {x, e.base}), g.at(e.s0 + 30).point, 1e-9));
  EXPECT_TRUE(near(m.map(0, {e.x0 + 30 / e.k, e.base}), g.at(e.s0 + 30).point, 1e-9));
}

TEST(WarpMapper, makes_at_most_4096_offset_guides) {
  const Rect box{0, 0, 100, 50};
  const std::optional<Warp> w = warp("textArchUp", {}, box);
  std::vector<WarpLine> lines;
  // The last of the 5000 lines is the anchor, so the other 4999 all call for an offset guide; the
  // first 4096 in order get one.
  for (int i = 0; i < 5000; ++i) lines.push_back(text_line(10, 90, 0.01 * i, 0.01 * i + 0.01));
  const Mapper m = w->mapper(lines, box);
  EXPECT_EQ(m.offsets().size(), Mapper::kMaxOffsets);
  EXPECT_EQ(std::get<OnGuide>(m.entries()[4095]).offset, 4095u);
  // The rest ride the arc itself.
  for (std::size_t i = 4096; i < lines.size(); ++i) EXPECT_FALSE(std::get<OnGuide>(m.entries()[i]).offset) << i;
}

// Each offset guide can hold as many points as its guide, and a hostile
// deck's text box makes guides of 100,001 points: 4096 of those would be
// ten gigabytes.
TEST(WarpMapper, holds_its_offset_guides_to_a_budget_of_points) {
  const Rect box{0, 0, 1e14, 1e14};
  const std::optional<Warp> w = warp("textArchUp", {}, box);
  ASSERT_EQ(w->bands[0].single()->guide.points().size(), Guide::kMaxPoints);
  std::vector<WarpLine> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(text_line(0, 1e13, 1e9 * i, 1e9 * i + 1e9));
  const Mapper m = w->mapper(lines, box);
  std::size_t points = 0;
  for (const Guide& g : m.offsets()) points += g.points().size();
  EXPECT_LE(points, Mapper::kMaxOffsetPoints);
  EXPECT_EQ(m.offsets().size(), Mapper::kMaxOffsetPoints / Guide::kMaxPoints);
  EXPECT_FALSE(std::get<OnGuide>(m.entries()[30]).offset);
  EXPECT_TRUE(std::isfinite(m.map(30, {5e12, 1e9}).x));
}

}  // namespace
}  // namespace sheetloom_geom::warp::mapping_tests

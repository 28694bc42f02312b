/*
 * Tests the morph between two shapes stage by stage, in the order the data passes through it.
 * `contours` turns a path into runs of cubic segments, `refine` splits segments to reach a wanted
 * count, and `align` pairs the contours of two sides and picks start and direction so that
 * matching points lie close together. `GeometryMorph` does this for each sub-path position, and
 * `at` then blends points, text rectangle and styles for a given progress. Helpers build contours
 * whose refined points can be worked out by hand, and many expected values rest on that.
 */
#include "geom/morph.h"

#include "geom_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace sheetloom_geom::morph {
namespace {

using testing::near;
using testing::show;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A contour of straight segments through `corners`, closed back to the first.
Contour polygon(const std::vector<Point>& corners, bool closed = true) {
  // Expects at least one corner. Controls sit at the thirds of each side, as in the contours made
  // from lines, so the parameter runs evenly along it and equal steps cut equal lengths.
  Contour c{{corners[0]}, closed};
  std::vector<Point> stops(corners.begin() + 1, corners.end());
  if (closed) stops.push_back(corners[0]);
  for (Point p : stops) {
    // The last point stored is also the start of the next segment, so n segments take 3n + 1
    // points.
    const Point from = c.points.back();
    c.points.insert(c.points.end(), {from + (p - from) * (1.0 / 3), from + (p - from) * (2.0 / 3), p});
  }
  return c;
}

Contour regular(std::size_t sides, double radius = 10, Point centre = {0, 0}) {
  std::vector<Point> corners;
  for (std::size_t i = 0; i < sides; ++i) {
    // The first corner is at angle 0, the rightmost point, and the corners follow in the direction
    // of growing angle.
    const double a = 2 * kPi * double(i) / double(sides);
    corners.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
  return polygon(corners);
}

// A closed regular polygon of that many sides from three on; an open
// polyline of one or two segments below.
Contour with_segments(std::size_t n, double radius = 10, Point centre = {0, 0}) {
  if (n >= 3) return regular(n, radius, centre);
  std::vector<Point> corners{centre};
  // The y of every other point is raised by 1, so two segments form a bend and not one straight
  // line: (0, 0), (10, 1), (20, 0).
  for (std::size_t i = 1; i <= n; ++i) corners.push_back({centre.x + radius * double(i), centre.y + double(i % 2)});
  return polygon(corners, false);
}

// The points that lie on the curve: the start and every segment's end.
std::vector<Point> on_curve(const Contour& c) {
  std::vector<Point> out;
  // Steps over the two controls between one segment end and the next.
  for (std::size_t i = 0; i < c.points.size(); i += 3) out.push_back(c.points[i]);
  return out;
}

// Pushes the elements as given, which allows sequences such as a line without a move before it.
Path path_of(std::initializer_list<PathEl> els) {
  Path p;
  for (const PathEl& el : els) p.push(el);
  return p;
}

PathEl mv(double x, double y) { return {Verb::move, {Point{x, y}}}; }
PathEl ln(double x, double y) { return {Verb::line, {Point{x, y}}}; }
PathEl cl() { return {Verb::close, {}}; }

// ---- contours ----

TEST(MorphContours, turn_each_element_kind_into_cubic_segments) {
  struct Case {
    const char* name;
    Path path;
    std::vector<Contour> want;
  };
  // Raising a quadratic moves two thirds of the way from each end to its control: from (0, 0) and
  // (6, 0) towards (3, 3) gives (2, 2) and (4, 2). A close adds a segment only if the path is not
  // already back at its start, but marks the contour closed either way.
  const Case cases[] = {
      {"a lone move is dropped", path_of({mv(1, 2)}), {}},
      {"one line segment is kept, controls at the thirds", path_of({mv(0, 0), ln(9, 3)}),
       {{{{0, 0}, {3, 1}, {6, 2}, {9, 3}}, false}}},
      {"a line without a move starts at the origin", path_of({ln(3, 0)}), {{{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false}}},
      {"a quadratic is raised to a cubic", path_of({mv(0, 0), {Verb::quad, {Point{3, 3}, Point{6, 0}}}}),
       {{{{0, 0}, {2, 2}, {4, 2}, {6, 0}}, false}}},
      {"a cubic is taken as it is",
       path_of({mv(0, 0), {Verb::cubic, {Point{1, 5}, Point{4, 5}, Point{5, 0}}}}),
       {{{{0, 0}, {1, 5}, {4, 5}, {5, 0}}, false}}},
      {"a close adds the straight way back", path_of({mv(0, 0), ln(3, 0), ln(3, 3), cl()}),
       {{{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 2}, {1, 1}, {0, 0}}, true}}},
      {"a close already at the start adds nothing but still closes", path_of({mv(0, 0), ln(3, 0), ln(0, 0), cl()}),
       {{{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}, true}}},
      {"a move then a close is dropped", path_of({mv(5, 5), cl(), mv(0, 0), ln(3, 0)}),
       {{{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false}}},
      {"a line after a close starts at the last move", path_of({mv(6, 0), ln(9, 0), cl(), ln(6, 3)}),
       {{{{6, 0}, {7, 0}, {8, 0}, {9, 0}, {8, 0}, {7, 0}, {6, 0}}, true},
        {{{6, 0}, {6, 1}, {6, 2}, {6, 3}}, false}}},
      {"a move ends the open contour", path_of({mv(0, 0), ln(3, 0), mv(9, 9), ln(9, 6)}),
       {{{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false}, {{{9, 9}, {9, 8}, {9, 7}, {9, 6}}, false}}},
      {"a contour with a non-finite point is dropped, the next kept",
       path_of({mv(0, 0), ln(kNan, 1), ln(2, 2), cl(), mv(0, 0), ln(3, 0)}),
       {{{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false}}},
      {"an infinite point in an open contour drops it at the end", path_of({mv(0, 0), ln(kInf, 0)}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Contour> got = contours(c.path);
    // Stops here on a wrong count, since the loop indexes both lists.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(near(got[i].points, c.want[i].points, 1e-12)) << "contour " << i;
      EXPECT_EQ(got[i].closed, c.want[i].closed) << "contour " << i;
    }
  }
}

// ---- refine ----

TEST(MorphRefine, hands_extra_pieces_to_the_longest_pieces) {
  // A 200 by 100 rectangle in 12 pieces: its long sides get 4, its short
  // sides 2, so every piece is 50 long.
  const Contour rect = polygon({{0, 0}, {200, 0}, {200, 100}, {0, 100}});
  // Traced from 4 segments: the first two extras halve the long sides to pieces of 100, the next
  // four give 3, 2, 3 and 2 pieces, and the last two go to the long sides again because 66.7 is
  // longer than 50.
  const Contour fine = refine(rect, 12);
  EXPECT_EQ(fine.segments(), 12u);
  EXPECT_TRUE(fine.closed);
  const std::vector<Point> want = {{0, 0},     {50, 0},    {100, 0},   {150, 0},  {200, 0},
                                   {200, 50},  {200, 100}, {150, 100}, {100, 100}, {50, 100},
                                   {0, 100},   {0, 50},    {0, 0}};
  EXPECT_TRUE(near(on_curve(fine), want, 1e-9));
}

TEST(MorphRefine, the_first_of_equally_long_segments_wins_a_tie) {
  const Contour two = polygon({{0, 0}, {10, 0}, {20, 0}}, false);
  // Both segments are 10 long, so the one extra piece goes to the first, which is cut at 5, and
  // the second stays whole.
  EXPECT_TRUE(near(on_curve(refine(two, 3)), {{0, 0}, {5, 0}, {10, 0}, {20, 0}}, 1e-12));
}

TEST(MorphRefine, splits_a_curve_at_equal_parameter_steps) {
  // An uneven curve, so that equal parameter steps are not equal lengths and the two ways of
  // splitting cannot be confused.
  const Point p0{0, 0}, p1{0, 90}, p2{30, 90}, p3{90, 0};
  const Contour curve{{p0, p1, p2, p3}, false};
  for (std::size_t n : {2u, 3u, 7u}) {
    SCOPED_TRACE(n);
    const Contour fine = refine(curve, n);
    ASSERT_EQ(fine.segments(), n);
    // Runs up to and including n, because n pieces have n + 1 ends.
    for (std::size_t i = 0; i <= n; ++i) {
      EXPECT_TRUE(near(fine.points[3 * i], detail::cubic_at(p0, p1, p2, p3, double(i) / double(n)), 1e-9)) << i;
    }
    // Each piece is the same curve: its midpoint lies on the original.
    for (std::size_t i = 0; i < n; ++i) {
      // Four points in a row are one piece; its last point is the first of the next piece.
      const Point* s = &fine.points[3 * i];
      EXPECT_TRUE(near(detail::cubic_at(s[0], s[1], s[2], s[3], 0.5),
                       detail::cubic_at(p0, p1, p2, p3, (double(i) + 0.5) / double(n)), 1e-9));
    }
  }
}

TEST(MorphRefine, leaves_a_contour_with_enough_segments_as_it_is) {
  const Contour square = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(refine(square, 4), square);
  // Refining never merges segments: asking for 2 leaves all 4. An empty contour has nothing to
  // split and stays empty.
  EXPECT_EQ(refine(square, 2), square);
  EXPECT_EQ(refine(Contour{}, 5), Contour{});
}

// ---- align ----

TEST(MorphAlign, refines_both_sides_to_a_common_count_of_at_least_12) {
  struct Case {
    std::size_t source;  // segments; 0 for no contour
    std::size_t target;
    std::size_t want;
  };
  // The expected counts are the least common multiple, raised to a multiple of at least 12: 8 and
  // 12 give 24, 24 and 16 give 48. Where that grows too large, a multiple of the larger count
  // alone is taken: 7 and 9 would need 63 and get 18, 25 and 3 would need 75 and get 25. A side
  // without a contour adds no condition, so 5 alone becomes 15.
  const Case cases[] = {
      {4, 4, 12},   {3, 4, 12},   {7, 9, 18},  {1, 1, 12},  {2, 3, 12}, {13, 13, 13},
      {5, 0, 15},   {0, 7, 14},   {60, 1, 60}, {61, 1, 61}, {1, 0, 12}, {4, 6, 12},
      {8, 12, 24},  {24, 16, 48}, {25, 3, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " and " + std::to_string(c.target));
    std::vector<Contour> a, b;
    // A count of 0 leaves that side's list empty; `align` must still return one contour for it.
    if (c.source) a.push_back(with_segments(c.source));
    // A different size and place, so the counts cannot depend on the two sides looking alike.
    if (c.target) b.push_back(with_segments(c.target, 20, {5, 5}));
    auto [from, to] = align(a, b, std::nullopt, std::nullopt);
    ASSERT_EQ(from.size(), 1u);
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(from[0].segments(), c.want);
    EXPECT_EQ(to[0].segments(), c.want);
  }
}

TEST(MorphAlign, turns_a_closed_target_to_the_start_that_fits_the_source) {
  const Contour source = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // The same square in the same direction, started at the opposite corner, so the best start is
  // half a turn away.
  const Contour target = polygon({{10, 10}, {0, 10}, {0, 0}, {10, 0}});
  auto [from, to] = align({source}, {target}, std::nullopt, std::nullopt);
  // With both sides closed the source keeps its own start and only the target is turned; a
  // tolerance of 0 shows that its points are untouched.
  EXPECT_TRUE(near(from[0].points, refine(source, 12).points, 0));
  EXPECT_TRUE(near(to[0].points, from[0].points, 1e-9));
  EXPECT_TRUE(to[0].closed);
}

TEST(MorphAlign, reverses_a_target_drawn_the_other_way) {
  const Contour source = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // Read backwards this runs (0, 10), (0, 0), (10, 0), (10, 10), one corner off the source's
  // start. Reversal alone is not enough: direction and start have to be found together.
  const Contour backwards = polygon({{0, 10}, {10, 10}, {10, 0}, {0, 0}});
  auto [from, to] = align({source}, {backwards}, std::nullopt, std::nullopt);
  EXPECT_TRUE(near(to[0].points, from[0].points, 1e-9));
}

TEST(MorphAlign, keeps_the_target_direction_when_both_directions_cost_the_same) {
  // A horizontal line against a vertical one, both already of 12 segments on
  // whole numbers, so that both directions cost exactly the same: the first
  // pass stands.
  Contour across{{}, false}, down{{}, false};
  // 37 points are 12 segments, so refining changes nothing. Point j of one line is as far from (0,
  // a) as from (0, -a), which makes the two directions equal without rounding.
  for (int j = 0; j <= 36; ++j) {
    across.points.push_back({double(j - 18), 0});
    down.points.push_back({0, double(j - 18)});
  }
  auto [from, to] = align({across}, {down}, std::nullopt, std::nullopt);
  // Compared exactly, controls included, so a needless reversal would show.
  EXPECT_EQ(to[0], down);

  // A target contour without a partner costs nothing either way.
  const Contour alone = polygon({{0, 0}, {10, 0}}, false);
  // The missing source becomes a single point, and the distances to it add up to the same sum in
  // either direction, so the line must keep running from (0, 0) to (10, 0).
  auto [none, grown] = align({}, {alone}, std::nullopt, std::nullopt);
  EXPECT_TRUE(near(grown[0].points.front(), {0, 0}, 0));
  EXPECT_TRUE(near(grown[0].points.back(), {10, 0}, 0));
}

TEST(MorphAlign, keeps_the_first_start_when_every_start_fits_equally) {
  // A shape of no size (a preset on a 0 by 0 box) against a 12-gon whose
  // corners are the whole-number points of a circle of radius 5 (controls on
  // the corners): every start and both directions cost exactly the same, so
  // the 12-gon stays as it was drawn.
  const Contour dot{std::vector<Point>(37, Point{0, 0}), true};
  // Each of these is exactly 5 from the origin, with 3, 4 and 5 as the sides of a right triangle,
  // so no rounding can favour one start over another.
  const Point corners[] = {{5, 0},  {4, 3},   {3, 4},   {0, 5},  {-3, 4}, {-4, 3},
                           {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
  Contour ring{{corners[0]}, true};
  for (std::size_t i = 1; i <= 12; ++i) {
    // Index 12 wraps to corner 0 and closes the ring. Controls at the thirds would not be whole
    // numbers and could upset the tie.
    ring.points.insert(ring.points.end(), {corners[i - 1], corners[i % 12], corners[i % 12]});
  }
  auto [from, to] = align({dot}, {ring}, std::nullopt, std::nullopt);
  EXPECT_EQ(to[0], ring);
  EXPECT_EQ(from[0], dot);
}

TEST(MorphAlign, turns_the_source_when_it_is_closed_and_the_target_open) {
  // The target walks the same square from (0, 0) but is not closed: the
  // source is turned to start there too, the target keeps its start.
  const Contour source = polygon({{10, 10}, {0, 10}, {0, 0}, {10, 0}});
  // The start is repeated as a last corner, which makes four segments without setting the closed
  // flag.
  const Contour open = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, false);
  auto [from, to] = align({source}, {open}, std::nullopt, std::nullopt);
  // An open contour cannot start elsewhere without a jump in the middle, so it must come back
  // exactly as refined.
  EXPECT_EQ(to[0], refine(open, 12));
  EXPECT_TRUE(near(from[0].points, to[0].points, 1e-9));
  EXPECT_TRUE(from[0].closed);
}

TEST(MorphAlign, tries_at_most_128_starts_on_long_contours) {
  // 300 segments: starts are tried every third segment. A target turned by
  // 150 segments is found exactly; one turned by a single segment is not,
  // and stays at its own start, the nearest start tried.
  const Contour source = regular(300);
  // Builds the same outline started k segments later, which is 3k points. The first and last
  // points of a closed contour coincide, so the wrap goes on at index 1: for k = 150, j = 450
  // reads point 900 and j = 451 reads point 1.
  const auto turned_by = [&](std::size_t k) {
    Contour c{{}, true};
    for (std::size_t j = 0; j < source.points.size(); ++j) {
      const std::size_t first = 3 * k, count = source.points.size();
      c.points.push_back(source.points[j < count - first ? first + j : j - (count - first) + 1]);
    }
    return c;
  };
  auto [from150, to150] = align({source}, {turned_by(150)}, std::nullopt, std::nullopt);
  // 300 segments over at most 128 starts means a step of 3, and 150 is a multiple of 3.
  EXPECT_TRUE(near(to150[0].points, source.points, 1e-9));

  auto [from1, to1] = align({source}, {turned_by(1)}, std::nullopt, std::nullopt);
  // Point 3 is the end of the first segment, where this target was drawn to start. A shift back by
  // one segment falls between the starts tried, and the neighbouring ones are 2 or 3 segments off.
  EXPECT_TRUE(near(to1[0].points.front(), source.points[3], 1e-9));
}

TEST(MorphAlign, a_contour_without_partner_meets_a_point_carried_into_the_other_box) {
  // `own` is the box of the side that has the lone contour and `other` the box of the side that
  // lacks it. The centre keeps its relative place: 70 of 100 becomes 0.7 * 200 = 140 across and
  // 0.7 * 50 = 35 down. If either box is missing the centre stays where it is, and an axis of no
  // width counts as 0.5.
  struct Case {
    const char* name;
    std::optional<Rect> own;
    std::optional<Rect> other;
    Point want;
  };
  // The lone source contour's box is (60, 60)-(80, 80): centre (70, 70).
  const Case cases[] = {
      {"in proportion", Rect{0, 0, 100, 100}, Rect{0, 0, 200, 50}, {140, 35}},
      {"no box on the other side", Rect{0, 0, 100, 100}, std::nullopt, {70, 70}},
      {"no box on its own side", std::nullopt, Rect{0, 0, 200, 50}, {70, 70}},
      {"a box without width takes the middle", Rect{70, 0, 70, 100}, Rect{0, 0, 200, 50}, {100, 35}},
  };
  // `big` is paired with `target` by order, which leaves `small` as the second contour without a
  // partner.
  const Contour big = polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  const Contour small = polygon({{60, 60}, {80, 60}, {80, 80}, {60, 80}});
  const Contour target = polygon({{0, 0}, {200, 0}, {200, 50}, {0, 50}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [from, to] = align({big, small}, {target}, c.own, c.other);
    ASSERT_EQ(to.size(), 2u);
    EXPECT_EQ(from[1].segments(), 12u);
    // The point is repeated to match the partner's count, so blending can go through both lists by
    // index.
    ASSERT_EQ(to[1].points.size(), from[1].points.size());
    EXPECT_TRUE(to[1].closed);
    for (Point p : to[1].points) ASSERT_TRUE(near(p, c.want, 1e-9));

    // The other way round: a lone target contour grows from the point.
    auto [grown_from, grown_to] = align({target}, {big, small}, c.other, c.own);
    // Sides and boxes are swapped together, so the same point is expected, now on the source side.
    for (Point p : grown_from[1].points) ASSERT_TRUE(near(p, c.want, 1e-9));
  }
}

// ---- GeometryMorph ----

Geometry geometry_of(std::vector<SubPath> subpaths, Rect text = {}) {
  Geometry g;
  g.subpaths = std::move(subpaths);
  g.text = text;
  return g;
}

// Copies the style field by field; the default style serves tests in which styles play no part.
SubPath sub_path(Path path, Style style = {}) { return {std::move(path), style.stroke, style.even_odd, style.fill}; }

Path rect_path(double x0, double y0, double x1, double y1) {
  Path p;
  p.move_to({x0, y0});
  p.line_to({x1, y0});
  p.line_to({x1, y1});
  // The left side is not drawn but left to the close, so the contour gets its fourth segment from
  // there.
  p.line_to({x0, y1});
  p.close();
  return p;
}

std::vector<Point> path_points(const Path& path) { return testing::vertices(path); }

TEST(GeometryMorph, holds_progress_to_0_to_1_and_reads_a_bad_one_as_0) {
  const Geometry source = geometry_of({sub_path(rect_path(0, 0, 10, 10))}, {1, 1, 9, 9});
  const Geometry target = geometry_of({sub_path(rect_path(0, 0, 40, 20))}, {2, 2, 38, 18});
  const GeometryMorph morph(source, target);
  // The factors make the source 20 by 30 and the target 20 by 20, so mixing up the two scales
  // would show at either end.
  const Scale sa{2, 3}, sb{0.5, 1};
  const std::vector<Point> at_source = path_points(morph.at(0, sa, sb).geometry.subpaths[0].path);
  const std::vector<Point> at_target = path_points(morph.at(1, sa, sb).geometry.subpaths[0].path);

  // The ends are the two outlines, each scaled by its own factors.
  const auto on_edge = [](const std::vector<Point>& points, double w, double h) {
    for (Point p : points) {
      const bool inside = p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h;
      // Refining adds points along the sides, so points cannot be matched with corners. It is
      // enough that each lies within the box and on one of its edges.
      if (!inside || (p.x != 0 && p.x != w && p.y != 0 && p.y != h)) {
        return ::testing::AssertionFailure() << show(p) << " is off the edge";
      }
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(on_edge(at_source, 20, 30));
  EXPECT_TRUE(on_edge(at_target, 20, 20));

  struct Case {
    double t;
    const std::vector<Point>* want;
    Rect text;
  };
  // Finite values are held to the range, so 2 gives the target. Infinity is not held to 1 but read
  // as a bad value, and so gives the source, just as NaN does. The text follows the scale: (1, 1,
  // 9, 9) by 2 and 3 is (2, 3, 18, 27).
  const Case cases[] = {
      {-1, &at_source, {2, 3, 18, 27}}, {kNan, &at_source, {2, 3, 18, 27}}, {kInf, &at_source, {2, 3, 18, 27}},
      {-kInf, &at_source, {2, 3, 18, 27}}, {2, &at_target, {1, 2, 19, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const Frame f = morph.at(c.t, sa, sb);
    ASSERT_EQ(f.geometry.subpaths.size(), 1u);
    // Exact equality: an out-of-range progress has to take the same path through the code as the
    // end itself.
    EXPECT_EQ(path_points(f.geometry.subpaths[0].path), *c.want);
    EXPECT_TRUE(near(f.geometry.text, c.text, 1e-12));
    EXPECT_TRUE(f.geometry.handles.empty());
    EXPECT_TRUE(f.geometry.sites.empty());
  }
}

TEST(GeometryMorph, blends_points_and_text_linearly) {
  const Geometry source = geometry_of({sub_path(rect_path(0, 0, 10, 10))}, {0, 0, 10, 10});
  const Geometry target = geometry_of({sub_path(rect_path(20, 0, 30, 10))}, {20, 0, 30, 10});
  // The target is the source moved by 20, so a quarter of the way shifts each point by 5.
  const Frame f = GeometryMorph(source, target).at(0.25, {}, {});
  const std::vector<Point> got = path_points(f.geometry.subpaths[0].path);
  for (Point p : got) EXPECT_TRUE((p.x >= 5 - 1e-9 && p.x <= 15 + 1e-9 && p.y >= -1e-9 && p.y <= 10 + 1e-9)) << show(p);
  EXPECT_TRUE(near(got.front(), {5, 0}, 1e-12));
  EXPECT_TRUE(near(f.geometry.text, {5, 0, 15, 10}, 1e-12));
  EXPECT_EQ(f.geometry.subpaths[0].path.elements().back().verb, Verb::close);
}

TEST(GeometryMorph, a_mirroring_scale_keeps_the_text_rectangle_ordered) {
  const Geometry g = geometry_of({sub_path(rect_path(0, 0, 10, 10))}, {1, 2, 9, 8});
  const GeometryMorph morph(g, g);
  // Scaling x by -1 turns 1 and 9 into -1 and -9, which have to change places to keep the left
  // edge below the right one.
  EXPECT_TRUE(near(morph.at(0, {-1, 1}, {1, -1}).geometry.text, {-9, 2, -1, 8}, 1e-12));
  EXPECT_TRUE(near(morph.at(1, {-1, 1}, {1, -1}).geometry.text, {1, -8, 9, -2}, 1e-12));
}

TEST(GeometryMorph, styles_and_fades_of_a_sub_path_position) {
  const Style plain{true, false, PathFill::norm};
  const Style fill_only{false, false, PathFill::norm};
  const Style line_only{true, false, PathFill::none};
  const Style bare_line{false, false, PathFill::none};
  const Style dark{false, false, PathFill::darken};
  const Style holes{true, true, PathFill::norm};
  const Style dark_holes{false, true, PathFill::darken};
  // Not one half, so that a fade of t cannot pass for one of 1 - t.
  const double t = 0.25;
  // One expected sub-path, bottom layer first; `fade` holds the opacity of the fill and then of
  // the stroke.
  struct Want {
    Style style;
    Fade fade;
  };
  struct Case {
    const char* name;
    std::optional<Style> source;
    std::optional<Style> target;
    std::vector<Want> want;
  };
  // A sub-path found on one side only keeps full opacity, because it vanishes by shrinking to a
  // point. Where both sides fill differently, the lower fill stays at 1 and the upper one fades,
  // so the background never shows through halfway. An even-odd target goes beneath a plain source:
  // on top, its holes would still show the source at the end. Strokes belong to the lower layer,
  // so the upper one has none.
  const Case cases[] = {
      {"equal styles", plain, plain, {{plain, {1, 1}}}},
      {"only the source has the position", holes, std::nullopt, {{holes, {1, 1}}}},
      {"only the target has the position", std::nullopt, dark, {{dark, {1, 1}}}},
      {"a fill fades out as a stroke fades in", fill_only, line_only, {{{true, false, PathFill::norm}, {1 - t, t}}}},
      {"an unfilled source: the target fill fades in", line_only, plain, {{plain, {t, 1}}}},
      {"neither fills: only the stroke fades", line_only, bare_line, {{line_only, {0, 1 - t}}}},
      {"an unfilled target: the source fill fades out", holes, bare_line, {{holes, {1 - t, 1 - t}}}},
      {"two fills: the target's over the source's", plain, dark,
       {{plain, {1, 1 - t}}, {{false, false, PathFill::darken}, {t, 0}}}},
      {"an even-odd source stays beneath", holes, dark, {{holes, {1, 1 - t}}, {dark, {t, 0}}}},
      {"an even-odd target goes beneath", plain, dark_holes,
       {{{true, true, PathFill::darken}, {1, 1 - t}}, {{false, false, PathFill::norm}, {1 - t, 0}}}},
      {"both even-odd", holes, dark_holes, {{holes, {1, 1 - t}}, {dark_holes, {t, 0}}}},
      {"the fill differs, strokes both", plain, {{true, false, PathFill::lighten}},
       {{plain, {1, 1}}, {{false, false, PathFill::lighten}, {t, 0}}}},
  };
  const Path square = rect_path(0, 0, 10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SubPath> a, b;
    // Both sides begin with the same square, so the position under test is always the second, even
    // when one side lacks it.
    a.push_back(sub_path(square));
    b.push_back(sub_path(square));
    if (c.source) a.push_back(sub_path(rect_path(2, 2, 4, 4), *c.source));
    if (c.target) b.push_back(sub_path(rect_path(3, 3, 6, 6), *c.target));
    const Frame f = GeometryMorph(geometry_of(a), geometry_of(b)).at(t, {}, {});
    ASSERT_EQ(f.fades.size(), f.geometry.subpaths.size());
    // A position yields one sub-path, or two when fills are layered, after the one of the shared
    // square.
    ASSERT_EQ(f.geometry.subpaths.size(), 1 + c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const SubPath& s = f.geometry.subpaths[1 + i];
      EXPECT_EQ((Style{s.stroke, s.even_odd, s.fill}), c.want[i].style) << i;
      EXPECT_NEAR(f.fades[1 + i].fill, c.want[i].fade.fill, 1e-12) << i;
      EXPECT_NEAR(f.fades[1 + i].stroke, c.want[i].fade.stroke, 1e-12) << i;
      // Two layers must cover the same area, or the fading fill would leave an edge visible.
      EXPECT_EQ(s.path, f.geometry.subpaths[1].path) << "every sub-path of a position has its path";
    }
  }
}

TEST(GeometryMorph, an_extra_source_sub_path_shrinks_to_its_carried_centre) {
  const Style darker{true, false, PathFill::darken};
  const Geometry source = geometry_of({sub_path(rect_path(0, 0, 100, 100)), sub_path(rect_path(60, 60, 80, 80), darker)});
  const Geometry target = geometry_of({sub_path(rect_path(0, 0, 200, 50))});
  const GeometryMorph morph(source, target);
  ASSERT_EQ(morph.parts().size(), 2u);
  // An empty style marks the side on which the position does not exist.
  EXPECT_FALSE(morph.parts()[1].target_style);

  const Frame end = morph.at(1, {}, {});
  ASSERT_EQ(end.geometry.subpaths.size(), 2u);
  // Still opaque at the end: the sub-path has become a point but has not faded.
  EXPECT_EQ(end.fades[1], (Fade{1, 1}));
  EXPECT_EQ(end.geometry.subpaths[1].fill, PathFill::darken);
  // No text rectangles are given, so the boxes come from the outlines: (70, 70) in 100 by 100 is
  // carried to (140, 35) in 200 by 50.
  for (Point p : path_points(end.geometry.subpaths[1].path)) ASSERT_TRUE(near(p, {140, 35}, 1e-9));
  const Frame half = morph.at(0.5, {}, {});
  // Halfway from the corner (60, 60) to (140, 35).
  EXPECT_TRUE(near(path_points(half.geometry.subpaths[1].path).front(), {100, 47.5}, 1e-9));
}

TEST(GeometryMorph, a_position_without_contours_gives_empty_paths) {
  Path lone_move;
  lone_move.move_to({5, 5});
  const Geometry source = geometry_of({sub_path(lone_move, {true, false, PathFill::norm})});
  const Geometry target = geometry_of({sub_path(lone_move, {true, false, PathFill::darken})});
  const Frame f = GeometryMorph(source, target).at(0.5, {}, {});
  // Two different fills still make two layers although a lone move gives no contour, so the
  // sub-paths exist with nothing in them.
  ASSERT_EQ(f.geometry.subpaths.size(), 2u);
  EXPECT_TRUE(f.geometry.subpaths[0].path.empty());
  EXPECT_TRUE(f.geometry.subpaths[1].path.empty());

  const Frame nothing = GeometryMorph(Geometry{}, Geometry{}).at(0.5, {}, {});
  EXPECT_TRUE(nothing.geometry.subpaths.empty());
  EXPECT_TRUE(nothing.fades.empty());
}

TEST(GeometryMorph, leaves_out_contours_that_scaling_makes_non_finite) {
  const Geometry source = geometry_of({sub_path(rect_path(0, 0, 1e10, 1e10))}, {0, 0, 1e10, 1e10});
  const Geometry target = geometry_of({sub_path(rect_path(0, 0, 5, 5))}, {1, 1, 4, 4});
  const GeometryMorph morph(source, target);
  struct Case {
    const char* name;
    Scale sa;
    Scale sb;
  };
  // 1e10 times 1e300 is past the largest double, and an infinite factor times a coordinate of 0 is
  // NaN, so a check on the points before scaling would not be enough.
  const Case cases[] = {
      {"an overflowing scale", {1e300, 1}, {1, 1}},
      {"a NaN scale", {kNan, 1}, {1, 1}},
      {"an infinite scale of an empty box", {1, 1}, {kInf, kInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame f = morph.at(0.5, c.sa, c.sb);
    // The sub-path itself stays, with an empty path, so that fades and sub-paths keep matching by
    // index.
    ASSERT_EQ(f.geometry.subpaths.size(), 1u);
    EXPECT_TRUE(f.geometry.subpaths[0].path.empty());
    // The text rectangle is blended apart from the contours and has to come out finite on its own.
    for (double v : {f.geometry.text.x0, f.geometry.text.y0, f.geometry.text.x1, f.geometry.text.y1}) {
      EXPECT_TRUE(std::isfinite(v));
    }
  }
}

TEST(GeometryMorph, a_custom_sub_path_with_a_non_finite_point_loses_only_that_contour) {
  Path custom = rect_path(0, 0, 10, 10);
  // Starts a second contour in the same path, after the rectangle has been closed.
  custom.move_to({0, 0});
  custom.line_to({kNan, 3});
  const Geometry source = geometry_of({sub_path(custom)});
  const Geometry target = geometry_of({sub_path(rect_path(0, 0, 20, 20))});
  const Frame f = GeometryMorph(source, target).at(0.5, {}, {});
  ASSERT_EQ(f.geometry.subpaths.size(), 1u);
  const auto& els = f.geometry.subpaths[0].path.elements();
  // One move means one contour: the rectangle is still there and the line to NaN is gone.
  EXPECT_EQ(std::count_if(els.begin(), els.end(), [](const PathEl& e) { return e.verb == Verb::move; }), 1);
}

// Every preset morphs into star5 and back: the ends reproduce each side's
// outline points, and every frame is finite with one fade per sub-path.
TEST(GeometryMorph, every_preset_morphs_to_a_star_with_finite_frames) {
  const Geometry star = testing::built("star5", {}, 200, 100);
  // Goes through `contours` and not the raw path, so lone moves, which never reach a frame, are
  // not looked for.
  const auto outline_points = [](const Geometry& g, Scale s) {
    std::vector<Point> out;
    for (const SubPath& sp : g.subpaths) {
      for (const Contour& c : contours(sp.path)) {
        for (Point p : on_curve(c)) out.push_back({p.x * s.x, p.y * s.y});
      }
    }
    return out;
  };
  const auto frame_points = [](const Frame& f) {
    std::vector<Point> out;
    for (const SubPath& sp : f.geometry.subpaths) {
      for (Point p : path_points(sp.path)) out.push_back(p);
    }
    return out;
  };
  // One-way on purpose: refining adds points and aligning may change start and direction, so a
  // frame holds more points in another order, but none of the outline's own may be lost.
  const auto contains_all = [](const std::vector<Point>& have, const std::vector<Point>& want) {
    for (Point w : want) {
      const bool found = std::any_of(have.begin(), have.end(), [&](Point p) { return distance(p, w) <= 1e-6; });
      if (!found) return ::testing::AssertionFailure() << show(w) << " is missing";
    }
    return ::testing::AssertionSuccess();
  };
  // Unequal factors per axis and per side, so that swapped axes or sides would move the points.
  const Scale sa{1.5, 2}, sb{0.5, 3};
  // Runs over the preset table itself, so a preset added there is covered without a change here.
  for (const preset::PresetInfo& info : preset::PRESETS) {
    SCOPED_TRACE(std::string(info.name));
    const Geometry shape = testing::built(info.name, {}, 200, 100);
    // Both directions are tried because `align` treats source and target differently; pointers
    // avoid copying the shapes.
    for (const auto& [from, to] : {std::pair{&shape, &star}, std::pair{&star, &shape}}) {
      const GeometryMorph morph(*from, *to);
      const Frame first = morph.at(0, sa, sb);
      const Frame last = morph.at(1, sa, sb);
      EXPECT_TRUE(contains_all(frame_points(first), outline_points(*from, sa)));
      EXPECT_TRUE(contains_all(frame_points(last), outline_points(*to, sb)));
      for (double t : {0.0, 0.3, 1.0}) {
        const Frame f = morph.at(t, sa, sb);
        // A caller reads fades and sub-paths by the same index, so the sizes must agree at both
        // ends and in between.
        ASSERT_EQ(f.fades.size(), f.geometry.subpaths.size());
        for (Point p : frame_points(f)) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        for (const Fade& fade : f.fades) {
          EXPECT_TRUE(fade.fill >= 0 && fade.fill <= 1 && fade.stroke >= 0 && fade.stroke <= 1);
        }
      }
    }
  }
}

}  // namespace
}  // namespace sheetloom_geom::morph

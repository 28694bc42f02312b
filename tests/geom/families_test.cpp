/*
 * Checks preset shape builders against hand-worked numbers on small boxes, many of them 200 by
 * 100. A builder is called directly, or by preset name through `build` or `built`, and the
 * resulting path, text rectangle and handles are compared with literal coordinates. `vertices` and
 * `verbs` split a path into its points and its drawing commands, so position and structure can be
 * checked apart. Tolerances are 0 for coordinates that must come out exact, tiny where
 * floating-point arithmetic is involved, and up to 0.6 where the expected numbers are rounded or
 * the outline meets the box only roughly.
 */
#include "geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sheetloom_geom::preset {
namespace {

using testing::built;
using testing::near;
using testing::starts_with;
using testing::vertices;
using testing::verbs;

// Fills the places beside a corner under test, so that only that corner can change the outline.
constexpr Corner kSquare{};

TEST(CornerRect, square_corners_give_a_plain_closed_rectangle) {
  const Path p = corner_rect({}, 200, 100);
  // Five vertices for four corners: the last side is drawn as a line back to the start, and the
  // close after it adds no point.
  EXPECT_TRUE(near(vertices(p), {{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}}, 0));
  EXPECT_EQ(verbs(p), (std::vector<Verb>{Verb::move, Verb::line, Verb::line, Verb::line, Verb::line, Verb::close}));
}

TEST(CornerRect, zero_snips_keep_their_lines_and_zero_rounds_add_nothing) {
  // Corners are listed clockwise from the top left. A snip adds its own line even at size 0, so
  // the bottom corners (200, 100) and (0, 100) each come out twice.
  const Corner snip0{CornerKind::snip, 0}, snip20{CornerKind::snip, 20};
  // snip2SameRect with adj2 0: the bottom snips repeat their corner points.
  EXPECT_TRUE(near(vertices(corner_rect({snip20, snip20, snip0, snip0}, 200, 100)),
                   {{20, 0}, {180, 0}, {200, 20}, {200, 100}, {200, 100}, {0, 100}, {0, 100}, {0, 20}, {20, 0}}, 0));
  const Corner round0{CornerKind::round, 0};
  // Whole paths are compared, so a zero round may leave neither a cubic nor a line of no length
  // behind.
  EXPECT_EQ(corner_rect({round0, round0, round0, round0}, 200, 100), corner_rect({}, 200, 100));
  // A negative size counts as 0; a square corner ignores its size.
  EXPECT_EQ(corner_rect({Corner{CornerKind::round, -5}, Corner{CornerKind::square, 30}, kSquare, kSquare}, 200, 100),
            corner_rect({}, 200, 100));
}

TEST(CornerRect, round_corners_are_quarter_arcs) {
  const Corner r{CornerKind::round, 10};
  const Path p = corner_rect({r, kSquare, kSquare, kSquare}, 200, 100);
  const auto v = vertices(p);
  // The outline starts where the top-left arc ends, one radius along the top edge. That arc is
  // therefore drawn last, which is why the element before the close is a cubic.
  EXPECT_TRUE(near(v.front(), {10, 0}, 0));
  EXPECT_TRUE(near(v.back(), {10, 0}, 1e-12));
  EXPECT_EQ(verbs(p).back(), Verb::close);
  EXPECT_EQ(verbs(p)[verbs(p).size() - 2], Verb::cubic);
}

TEST(Arrow, right_arrow_with_defaults) {
  const Geometry g = arrow(0, 200, 100, 50000, 50000);
  // Both values are taken of the short side here: 50000 makes the shaft 50 thick (y 25 to 75) and
  // the head 50 long (x 150 to 200).
  EXPECT_TRUE(near(vertices(g.subpaths[0].path), {{0, 25}, {150, 25}, {150, 0}, {200, 50}, {150, 100}, {150, 75}, {0, 75}}, 1e-12));
  // The text runs into the head until the shaft's edge meets the slope: the edge from (150, 0) to
  // (200, 50) is at x = 175 when y = 25.
  EXPECT_TRUE(near(g.text, {0, 25, 175, 75}, 1e-12));
  ASSERT_EQ(g.handles.size(), 2u);
  // A handle's position is its base plus value times step: 50 - 50000 * 0.0005 = 25. The second
  // handle gives 200 - 50000 * 0.001 = 150, and its maximum of 200000 is a head as long as the
  // box.
  EXPECT_EQ(g.handles[0], (Handle{{150, 25}, {150, 50}, 0, -0.0005, 0, 0, 100000}));
  EXPECT_EQ(g.handles[1], (Handle{{150, 50}, {200, 50}, -0.001, 0, 1, 0, 200000}));
}

TEST(Arrow, second_handle_shows_the_value_past_its_range) {
  const Geometry g = arrow(0, 200, 100, 50000, 250000);
  EXPECT_TRUE(near(vertices(g.subpaths[0].path)[1], {0, 25}, 1e-12));  // the head takes the whole length
  ASSERT_EQ(g.handles.size(), 2u);
  // The outline holds the value to 200000 but the handle does not: 200 - 250000 * 0.001 = -50.
  EXPECT_TRUE(near(g.handles[1].pos, {-50, 50}, 1e-12));
}

TEST(Arrow, every_direction_points_its_tip_the_right_way) {
  struct Case {
    std::uint8_t direction;
    Point tip;
    Rect text;
  };
  const Case cases[] = {
      {0, {200, 50}, {0, 25, 175, 75}},
      {1, {0, 50}, {25, 25, 200, 75}},
      {2, {50, 0}, {25, 25, 75, 200}},
      {3, {50, 200}, {25, 0, 75, 175}},
  };
  for (const Case& c : cases) {
    // The box is turned with the arrow, so the shaft runs along the side of 200 in each case and
    // the expected numbers are mirrored or swapped copies of the first.
    const double w = c.direction < 2 ? 200 : 100, h = c.direction < 2 ? 100 : 200;
    const Geometry g = arrow(c.direction, w, h, 50000, 50000);
    // The tip is the fourth vertex whichever way the arrow points; a change in drawing order would
    // break this index.
    EXPECT_TRUE(near(vertices(g.subpaths[0].path)[3], c.tip, 1e-12)) << int(c.direction);
    EXPECT_TRUE(near(g.text, c.text, 1e-12)) << int(c.direction);
    EXPECT_TRUE(near(g.handles[1].base, c.tip, 0)) << int(c.direction);
  }
}

TEST(Arrow, an_empty_box_has_only_the_first_handle) {
  // The head's range is box length over short side, 200 / 100 in the default case above; with both
  // at 0 that ratio has no value.
  EXPECT_EQ(arrow(0, 0, 0, 50000, 50000).handles.size(), 1u);
}

TEST(DoubleArrow, text_covers_the_shaft_only) {
  // With heads of 50 at both ends the text stops at x 50 and 150, where `arrow` would let it reach
  // 25 further into the head.
  EXPECT_TRUE(near(double_arrow(false, 200, 100, 50000, 50000).text, {50, 25, 150, 75}, 1e-12));
  // On a flat box the vertical heads meet: a text rectangle of no height.
  const Geometry up_down = double_arrow(true, 200, 100, 50000, 50000);
  // Each head is 50 long, half the short side of 100, so the two use up the whole height and the
  // shaft shrinks to the line y = 50.
  EXPECT_TRUE(near(up_down.text, {50, 50, 150, 50}, 1e-12));
  EXPECT_TRUE(near(vertices(up_down.subpaths[0].path)[1], {0, 50}, 1e-12));
}

TEST(WedgeRect, picks_the_side_and_base_of_the_tip) {
  struct Case {
    double adj1, adj2;
    std::vector<Point> wedge;  // empty: a plain rectangle
  };
  // The tip is measured from the box's centre in parts of its size: x = 120 + 240 * 0.20833, y =
  // 60 + 120 * 0.625 = 135. Values of 10000 put it at (144, 72), inside the box, so no wedge is
  // drawn.
  const Point tip{120 + 240 * 0.20833, 135};
  const Case cases[] = {
      {20833, 62500, {{180, 120}, tip, {100, 120}}},
      {-20833, 62500, {{100, 120}, {120 - 240 * 0.20833, 135}, {40, 120}}},
      {10000, 10000, {}},
      // On the corner counts as outside: a degenerate bottom wedge.
      {50000, 50000, {{180, 120}, {240, 120}, {100, 120}}},
  };
  for (const Case& c : cases) {
    const auto v = vertices(wedge_rect(240, 120, c.adj1, c.adj2, 0).subpaths[0].path);
    if (c.wedge.empty()) {
      EXPECT_TRUE(near(v, {{0, 0}, {240, 0}, {240, 120}, {0, 120}, {0, 0}}, 1e-9)) << c.adj1;
      continue;
    }
    // move, top edge end, right side, then the bottom wedge.
    EXPECT_TRUE(near(std::vector<Point>(v.begin() + 3, v.begin() + 6), c.wedge, 1e-9)) << c.adj1 << " " << c.adj2;
  }
}

TEST(WedgeRect, limits_the_corner_radius_to_half_the_short_side) {
  // A value of 100000 asks for a radius of 120, the whole short side; it is held to 60, so the
  // outline starts at (60, 0).
  const Geometry g = build("wedgeRoundRectCallout", std::vector<double>{-20833, 62500, 100000}, 240, 120).value();
  EXPECT_TRUE(near(vertices(g.subpaths[0].path).front(), {60, 0}, 1e-12));
  // 0.29289 is 1 - cos 45°, the distance from a corner of the box to its arc along either axis for
  // a radius of 1.
  const double i = 0.29289 * 60;
  EXPECT_TRUE(near(g.text, {i, i, 240 - i, 120 - i}, 1e-9));
  ASSERT_EQ(g.handles.size(), 1u);
  EXPECT_TRUE(near(g.handles[0].pos, {120 - 240 * 0.20833, 135}, 1e-9));
  EXPECT_EQ(g.handles[0].base, (Point{120, 60}));
}

TEST(Star, five_points_and_their_text_rectangle) {
  const double ratio = 19098.0 / 50000;
  EXPECT_TRUE(starts_with(star(5, 200, 100, ratio), {{100, 0}, {123.6, 38.2}, {200, 38.2}}, 0.05));
  const auto text = star_text_rect(5, 200, 100, ratio);
  ASSERT_TRUE(text);
  EXPECT_TRUE(near(*text, {61.8, 38.2, 138.2, 76.4}, 0.05));
  // Outer and inner points alternate, giving two per tip, and the starting point is not repeated
  // at the end.
  EXPECT_EQ(star(12, 200, 100, 0.5).size(), 24u);
  // Four-pointed stars have a text rectangle of this kind, six-pointed ones do not, so a caller
  // must handle an empty result.
  EXPECT_TRUE(star_text_rect(4, 200, 100, 0.5));
  EXPECT_FALSE(star_text_rect(6, 200, 100, 0.5));
}

TEST(Star, text_of_the_other_stars_is_an_inset_by_the_value) {
  // These results fit an inset of short side * (50000 - value) / 200000 on all four sides: 100 *
  // 40000 / 200000 = 20 for 10000, and 0 for 50000.
  EXPECT_TRUE(near(built("star8", {50000}, 200, 100).text, {0, 0, 200, 100}, 1e-12));
  EXPECT_TRUE(near(built("star8", {10000}, 200, 100).text, {20, 20, 180, 80}, 1e-12));
  EXPECT_TRUE(near(built("star24", {37500}, 160, 160).text, {10, 10, 150, 150}, 1e-12));
  const Geometry g = built("star5", {}, 200, 100);
  ASSERT_EQ(g.handles.size(), 1u);
  EXPECT_TRUE(near(g.handles[0].pos, {100, 50 - 50 * 19098.0 / 50000}, 1e-9));
  EXPECT_EQ(g.handles[0].dy, -0.001);
}

TEST(PolygonRegular, touches_all_four_sides) {
  EXPECT_TRUE(near(polygon_regular(5, 200, 100, -90), {{100, 0}, {200, 38.2}, {161.8, 100}, {38.2, 100}, {0, 38.2}}, 0.05));
  // A box without width must flatten the points to exactly x = 0, whatever the cosines are.
  for (Point p : polygon_regular(12, 0, 100, 15)) EXPECT_EQ(p.x, 0);
}

TEST(Math, divide_keeps_its_dots_on_a_wide_flat_box) {
  // maxAdj3 is held by 36745 w / h and never falls below 1000: the dots
  // stay circles of at least 1 % of the height.
  const Geometry flat = math("mathDivide", 1000, 10, 23520, 5880, 11760);
  const auto box = flat.subpaths[0].path.bounds();
  ASSERT_TRUE(box);
  EXPECT_TRUE(std::isfinite(box->y0));
  // The opposite proportions: 36745 w / h is only 36.745 here, and the outline must still have
  // bounds.
  const Geometry thin = math("mathDivide", 1, 1000, 23520, 5880, 11760);
  EXPECT_TRUE(thin.subpaths[0].path.bounds());
}

TEST(Math, text_rectangles) {
  // The bars reach 73.49 to either side of the centre, so the text runs from 26.51 to 173.49. Half
  // a bar is 11.76 high; for the equals sign the text covers half the gap, 5.88, plus a whole bar,
  // 23.52, each way.
  const double xl = 100 - 200 * 73490.0 / 200000, xr = 200 - xl;
  EXPECT_TRUE(near(math("mathPlus", 200, 100, 23520, 0, 0).text, {xl, 50 - 11.76, xr, 50 + 11.76}, 1e-9));
  EXPECT_TRUE(near(math("mathMinus", 200, 100, 23520, 0, 0).text, {xl, 50 - 11.76, xr, 50 + 11.76}, 1e-9));
  EXPECT_TRUE(near(math("mathEqual", 200, 100, 23520, 11760, 0).text, {xl, 50 - 5.88 - 23.52, xr, 50 + 5.88 + 23.52}, 1e-9));
}

TEST(Cloud, callout_bubbles_lead_towards_the_tip) {
  const Geometry g = cloud("cloudCallout", 200, 100, -20833, 62500);
  ASSERT_EQ(g.subpaths.size(), 2u);
  // Two ellipses: the 0.55 one lies inside the box's middle and is left out.
  std::vector<Point> starts;
  for (const PathEl& el : g.subpaths[1].path.elements()) {
    if (el.verb == Verb::move) starts.push_back(el.p[0]);
  }
  // An ellipse starts at its rightmost point, so each expected x is a centre plus a radius (9 and
  // 6). The centres lie 0.75 and 0.95 of the way from the box's centre (100, 50) to the tip.
  EXPECT_TRUE(near(starts, {{68.75 + 9, 96.875}, {60.417 + 6, 109.375}}, 1e-3));
  ASSERT_EQ(g.handles.size(), 1u);
  EXPECT_TRUE(near(g.handles[0].pos, {58.334, 112.5}, 1e-3));

  // This tip is at (700, 350), far enough out for the bubble at 0.55 to clear the box as well.
  const Geometry far = cloud("cloudCallout", 200, 100, 300000, 300000);
  std::size_t moves = 0;
  for (const PathEl& el : far.subpaths[1].path.elements()) moves += el.verb == Verb::move;
  EXPECT_EQ(moves, 3u);
}

TEST(Cloud, the_plain_cloud_has_lobe_marks_and_no_bubbles) {
  const Geometry g = cloud("cloud", 200, 100, 0, 0);
  ASSERT_EQ(g.subpaths.size(), 2u);
  EXPECT_EQ(g.subpaths[1].fill, PathFill::none);
  std::size_t moves = 0;
  for (const PathEl& el : g.subpaths[1].path.elements()) moves += el.verb == Verb::move;
  // Each lobe mark is a separate stroke with its own move, so counting moves counts marks.
  EXPECT_EQ(moves, 11u);
  EXPECT_TRUE(g.handles.empty());
  // The outline starts at (3900, 14370) of the 43200 frame.
  EXPECT_TRUE(near(vertices(g.subpaths[0].path).front(), {3900 * 200 / 43200.0, 14370 * 100 / 43200.0}, 1e-9));
  const auto box = g.subpaths[0].path.bounds();
  ASSERT_TRUE(box);
  // The lobes only come close to the box's edges, hence the wide tolerance.
  EXPECT_TRUE(near(*box, {0, 0, 200, 100}, 0.6));
}

TEST(Ribbon, clamps_and_orders_ends_folds_band) {
  const Geometry down = ribbon(0, 200, 100, 16667, 50000);
  ASSERT_EQ(down.subpaths.size(), 3u);
  EXPECT_EQ(down.subpaths[1].fill, PathFill::darkenLess);
  // A band value of 50000 is half the width, centred from 50 to 150. The upward ribbon below is
  // held to 25000, a band of 50 from 75 to 125.
  EXPECT_TRUE(near(down.text, {50, 16.667, 150, 100}, 1e-9));
  const Geometry up = ribbon(1, 200, 100, 90000, 0);  // held to 33333 and 25000
  EXPECT_TRUE(near(up.text, {75, 0, 125, 100 - 33.333}, 1e-9));
}

TEST(Scroll, values_past_the_range_behave_as_its_end) {
  EXPECT_EQ(scroll(0, 200, 100, 90000), scroll(0, 200, 100, 25000));
  const Geometry v = scroll(1, 200, 100, 12500);
  // The roll is 12.5, an eighth of the short side, and the text keeps half of that, 6.25, from the
  // left, right and bottom.
  EXPECT_TRUE(near(v.text, {6.25, 12.5, 193.75, 93.75}, 1e-12));
  EXPECT_EQ(v.subpaths[1].fill, PathFill::darkenLess);
}

}  // namespace
}  // namespace sheetloom_geom::preset

/*
 * Compares preset shapes with hand-worked outlines, text rectangles, handles, subpath layouts and
 * sites. Most tests call built(name, adjust, width, height) for a box 200 wide and 100 high, so
 * the shorter side is 100 and an adjust value of 25000 measured on it reads as 25. An empty adjust
 * list leaves a shape at its default proportions. Coordinates grow downwards, so a larger y is
 * lower on the page. The table tests run their rows through one loop and stream the shape's name,
 * without which a failure would not tell its row. The tests share no state.
 */
#include "geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sheetloom_geom::preset {
namespace {

using testing::built;
using testing::near;
using testing::vertices;

// Half of 1 - cos 45°, which is 0.5 × (1 - 0.707107): the part of a box's side between its edge
// and the rectangle inscribed in its ellipse at 45 degrees.
constexpr double kInset = 0.146447;

// Bars and slants here go by the shorter side, but the triangle and diagStripe go by the full
// sides: 25000 puts the triangle's apex at 0.25 × 200 = 50, yet slants the parallelogram by 25. In
// the halfFrame row with 20000 twice, the diagonal from (200, 0) to (0, 100) cuts the top bar, 20
// thick, at x = 160 and the left bar at y = 90.
TEST(BasicShapes, polygons_of_given_adjusts) {
  struct Case {
    std::string_view name;
    std::vector<double> adjust;
    std::vector<Point> outline;
  };
  const Case cases[] = {
      // The bars are clamped on their own (the top one to 50000) and cut
      // along the box's diagonal.
      {"halfFrame", {150000, 10000}, {{0, 0}, {200, 0}, {100, 50}, {10, 50}, {10, 95}, {0, 100}}},
      {"halfFrame", {20000, 20000}, {{0, 0}, {200, 0}, {160, 20}, {20, 20}, {20, 90}, {0, 100}}},
      // The left bar is held to 100000 of ss: 100 wide.
      {"corner", {20000, 150000}, {{0, 0}, {100, 0}, {100, 80}, {200, 80}, {200, 100}, {0, 100}}},
      {"parallelogram", {25000}, {{0, 100}, {25, 0}, {200, 0}, {175, 100}}},
      {"trapezoid", {25000}, {{0, 100}, {25, 0}, {175, 0}, {200, 100}}},
      {"hexagon", {}, {{0, 50}, {25, 0}, {175, 0}, {200, 50}, {175, 100}, {25, 100}}},
      {"triangle", {25000}, {{0, 100}, {50, 0}, {200, 100}}},
      {"diagStripe", {50000}, {{0, 50}, {100, 0}, {200, 0}, {0, 100}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(near(vertices(built(c.name, c.adjust, 200, 100).subpaths[0].path), c.outline, 1e-9)) << c.name;
  }
}

TEST(BasicShapes, text_rectangles) {
  struct Case {
    std::string_view name;
    std::vector<double> adjust;
    Rect text;
  };
  // The left edge is at 100 - 100 × 0.7071 = 29.29 and the top edge at 50 - 50 × 0.7071 = 14.64.
  // The open and partial ellipses in the table keep this rectangle of the whole ellipse.
  const Rect ellipse{kInset * 200, kInset * 100, (1 - kInset) * 200, (1 - kInset) * 100};
  const Case cases[] = {
      {"ellipse", {}, ellipse},
      {"pie", {}, ellipse},
      {"chord", {}, ellipse},
      {"teardrop", {}, ellipse},
      {"arc", {}, ellipse},
      {"donut", {}, ellipse},
      {"triangle", {}, {50, 50, 150, 100}},
      {"rtTriangle", {}, {200.0 / 12, 700.0 / 12, 1400.0 / 12, 1100.0 / 12}},
      {"parallelogram", {25000}, {17.5, 8, 182.5, 92}},
      {"trapezoid", {25000}, {16.5, 20, 183.5, 100}},
      {"diamond", {}, {50, 25, 150, 75}},
      {"pentagon", {}, {40, 27, 160, 90}},
      {"dodecagon", {}, {26, 13, 174, 87}},
      {"hexagon", {}, {15, 14, 185, 86}},
      {"octagon", {}, {14.6445, 14.6445, 185.3555, 85.3555}},
      {"frame", {}, {12.5, 12.5, 187.5, 87.5}},
      {"halfFrame", {}, {0, 0, 200, 100}},
      {"corner", {50000, 50000}, {0, 50, 200, 100}},
      // The stripe's text rectangle is the top-left quarter whatever the value.
      {"diagStripe", {10000}, {0, 0, 100, 50}},
      {"diagStripe", {90000}, {0, 0, 100, 50}},
      // The plus keeps its horizontal bar for the text, also on tall boxes.
      {"plus", {}, {0, 25, 200, 75}},
      {"plaque", {}, {0.7 * 16.667, 0.7 * 16.667, 200 - 0.7 * 16.667, 100 - 0.7 * 16.667}},
      {"can", {}, {0, 25, 200, 87.5}},
      {"cube", {}, {0, 25, 175, 100}},
      {"bevel", {}, {12.5, 12.5, 187.5, 87.5}},
      {"blockArc", {}, {0, 0, 200, 100}},
      {"foldedCorner", {}, {0, 0, 200, 100 - 16.667}},
      {"heart", {}, {40, 25, 160, 70}},
      {"lightningBolt", {}, {200 * 8757.0 / 21600, 100 * 7637.0 / 21600, 200 * 13917.0 / 21600, 100 * 12963.0 / 21600}},
      {"sun", {25000}, {100 - 0.353555 * 100, 50 - 0.353555 * 50, 100 + 0.353555 * 100, 50 + 0.353555 * 50}},
      {"cloud", {}, {200 * 2977.0 / 21600, 100 * 3262.0 / 21600, 200 * 17087.0 / 21600, 100 * 17337.0 / 21600}},
      {"bracketPair", {}, {16.667 * 0.29289, 16.667 * 0.29289, 200 - 16.667 * 0.29289, 100 - 16.667 * 0.29289}},
      {"bracePair", {}, {1.2 * 8.333, 1.2 * 8.333, 200 - 1.2 * 8.333, 100 - 1.2 * 8.333}},
      {"leftBracket", {}, {0, 0, 200, 100}},
      {"rightBrace", {}, {0, 0, 200, 100}},
  };
  // The tolerance is 1e-3 because several rows use rounded factors such as 16.667 and 0.29289.
  for (const Case& c : cases) EXPECT_TRUE(near(built(c.name, c.adjust, 200, 100).text, c.text, 1e-3)) << c.name;
  // On the tall box the shorter side is the width, so the arm is still cut by 25: the text runs
  // from y = 25 to 200 - 25 = 175 over the full width of 100.
  EXPECT_TRUE(near(built("plus", {}, 100, 200).text, {0, 25, 100, 175}, 1e-9));
}

// The outer arc belongs to an ellipse centred on the right edge at (200, 50) with radii 200 and
// 50, so q is its half-height at x = l as a fraction of 50. With l = 29.29, q is about 0.521 and
// the text runs from y = 23.95 to 76.05, between x = l and x = g.
TEST(BasicShapes, moon_text_sits_inside_the_outer_arc) {
  // g = 100, l = 9598 g / 32768 and the outer arc's height at x = l.
  const double g = 100, l = 9598 * g / 32768, q = std::sqrt(1 - std::pow(1 - l / 200, 2));
  EXPECT_TRUE(near(built("moon", {}, 200, 100).text, {l, 50 - 50 * q, g, 50 + 50 * q}, 1e-9));
}

// A handle sits at base + (dx, dy) × value, after the value is held between min and max. The sun's
// 60000 is held to 46875, and 46875 × 0.002 gives x = 93.75; the triangle's 150000 is held to
// 100000, which puts its handle at x = 200. Where max is 100000 or 200000 on a slant, the limit
// has grown with the box's ratio of width to height.
TEST(BasicShapes, handles) {
  struct Case {
    std::string_view name;
    std::vector<double> adjust;
    std::vector<Handle> handles;
  };
  const Case cases[] = {
      {"triangle", {150000}, {{{200, 0}, {0, 0}, 0.002, 0, 0, 0, 100000}}},
      {"parallelogram", {25000}, {{{25, 0}, {0, 0}, 0.001, 0, 0, 0, 200000}}},
      {"trapezoid", {}, {{{25, 0}, {0, 0}, 0.001, 0, 0, 0, 100000}}},
      {"hexagon", {}, {{{25, 0}, {0, 0}, 0.001, 0, 0, 0, 100000}}},
      {"octagon", {90000}, {{{50, 0}, {0, 0}, 0.001, 0, 0, 0, 50000}}},
      {"frame", {}, {{{12.5, 0}, {0, 0}, 0.001, 0, 0, 0, 50000}}},
      {"plus", {}, {{{25, 0}, {0, 0}, 0.001, 0, 0, 0, 50000}}},
      {"can", {}, {{{100, 25}, {100, 0}, 0, 0.001, 0, 0, 50000}}},
      {"cube", {}, {{{0, 25}, {0, 0}, 0, 0.001, 0, 0, 100000}}},
      {"donut", {}, {{{25, 50}, {0, 50}, 0.001, 0, 0, 0, 50000}}},
      {"noSmoking", {}, {{{18.75, 50}, {0, 50}, 0.001, 0, 0, 0, 50000}}},
      {"sun", {60000}, {{{93.75, 50}, {0, 50}, 0.002, 0, 0, 12500, 46875}}},
      {"pie", {}, {}},
      {"halfFrame", {}, {}},
  };
  for (const Case& c : cases) {
    const auto got = built(c.name, c.adjust, 200, 100).handles;
    // This has to be an ASSERT: it leaves the test on a mismatch, before the loop indexes
    // c.handles by the size of the other list. Shapes listed with no handles are checked by this
    // line alone.
    ASSERT_EQ(got.size(), c.handles.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(near(got[i].pos, c.handles[i].pos, 1e-9)) << c.name;
      EXPECT_EQ(got[i].base, c.handles[i].base) << c.name;
      EXPECT_DOUBLE_EQ(got[i].dx, c.handles[i].dx) << c.name;
      EXPECT_DOUBLE_EQ(got[i].dy, c.handles[i].dy) << c.name;
      EXPECT_DOUBLE_EQ(got[i].max, c.handles[i].max) << c.name;
      EXPECT_EQ(got[i].min, c.handles[i].min) << c.name;
    }
  }
}

// Subpaths are compared by index, so their order counts as well as their flags. The frame and the
// donut have a single subpath, so their hole has to come from the even-odd rule within it.
TEST(BasicShapes, subpath_layouts) {
  struct Layout {
    bool stroke;
    bool even_odd;
    PathFill fill;
  };
  struct Case {
    std::string_view name;
    std::vector<Layout> subpaths;
  };
  const Layout norm{true, false, PathFill::norm};
  const Layout line_only{true, false, PathFill::none};
  // Paired with line_only for arcs, brackets and braces: the first subpath is filled without a
  // line, the second is drawn as a line without a fill. Tests that want the visible line of such a
  // shape therefore read subpath 1.
  const Layout fill_only{false, false, PathFill::norm};
  const Case cases[] = {
      {"ellipse", {norm}},
      {"frame", {{true, true, PathFill::norm}}},
      {"can", {norm, {true, false, PathFill::lighten}}},
      {"cube", {norm, {true, false, PathFill::lightenLess}, {true, false, PathFill::darkenLess}}},
      {"bevel",
       {norm, {true, false, PathFill::lightenLess}, {true, false, PathFill::lighten},
        {true, false, PathFill::darkenLess}, {true, false, PathFill::darken}}},
      {"donut", {{true, true, PathFill::norm}}},
      {"noSmoking", {{true, true, PathFill::norm}, norm}},
      {"foldedCorner", {norm, {true, false, PathFill::darkenLess}}},
      {"smileyFace", {norm, {true, false, PathFill::darkenLess}, line_only}},
      {"cloud", {norm, line_only}},
      {"arc", {fill_only, line_only}},
      {"bracketPair", {fill_only, line_only}},
      {"bracePair", {fill_only, line_only}},
      {"leftBracket", {fill_only, line_only}},
      {"rightBracket", {fill_only, line_only}},
      {"leftBrace", {fill_only, line_only}},
      {"rightBrace", {fill_only, line_only}},
      {"sun", {norm}},
      {"heart", {norm}},
  };
  for (const Case& c : cases) {
    const Geometry g = built(c.name, {}, 200, 100);
    // Stops before c.subpaths could be indexed past its end.
    ASSERT_EQ(g.subpaths.size(), c.subpaths.size()) << c.name;
    for (std::size_t i = 0; i < g.subpaths.size(); ++i) {
      EXPECT_EQ(g.subpaths[i].stroke, c.subpaths[i].stroke) << c.name << " " << i;
      EXPECT_EQ(g.subpaths[i].even_odd, c.subpaths[i].even_odd) << c.name << " " << i;
      EXPECT_EQ(g.subpaths[i].fill, c.subpaths[i].fill) << c.name << " " << i;
    }
  }
}

// The ellipse's sites start at the top and run anticlockwise on the page, through the left, the
// bottom and the right. The diagonal ones lie at 45 degrees of the parameter: 100 - 70.711 =
// 29.289 and 50 - 35.355 = 14.645.
TEST(BasicShapes, sites) {
  const std::vector<Point> ellipse8{{100, 0},        {29.289, 14.645}, {0, 50},   {29.289, 85.355},
                                    {100, 100},      {170.711, 85.355}, {200, 50}, {170.711, 14.645}};
  for (std::string_view name : {"ellipse", "donut", "noSmoking", "smileyFace"}) {
    EXPECT_TRUE(near(built(name, {}, 200, 100).sites, ellipse8, 1e-3)) << name;
  }
  // The sites are the three corners and the middles of the three sides. With the apex at (50, 0),
  // the right side's middle is ((50 + 200) / 2, 50) = (125, 50).
  EXPECT_TRUE(near(built("triangle", {25000}, 200, 100).sites,
                   {{50, 0}, {25, 50}, {0, 100}, {100, 100}, {200, 100}, {125, 50}}, 1e-9));
  // The heart has no sites of its own outline here; it must give exactly what mid_sites gives for
  // the box.
  EXPECT_EQ(built("heart", {}, 200, 100).sites, mid_sites(200, 100));
}

TEST(BasicShapes, no_smoking_bar_runs_corner_to_corner_inside_the_ring) {
  // Subpath 0 is the ring and subpath 1 the bar.
  const auto bar = vertices(built("noSmoking", {18750}, 200, 100).subpaths[1].path);
  // The long sides step by (99, 49.6), the slope of the box's diagonal. The short sides step by
  // (8.4, 16.8), about 18.8 long, which is the ring's thickness of 18.75 within the rounding of
  // these corners.
  EXPECT_TRUE(near(bar, {{54.7, 16.8}, {153.7, 66.4}, {145.3, 83.2}, {46.3, 33.6}}, 0.05));
}

TEST(BasicShapes, smiley_frowns_for_negative_values) {
  const Geometry g = built("smileyFace", {-4653}, 200, 100);
  // Subpath 2 is the mouth: a move to one end, then a quad whose p[0] is the control point and
  // p[1] the other end. The reference points into g, so g has to stay alive while it is used.
  const PathEl& mouth = g.subpaths[2].path.elements()[1];
  ASSERT_EQ(mouth.verb, Verb::quad);
  // -4653 of 100000 on a height of 100 moves the mouth's ends 4.653 down from y = 72.
  const double end_y = 72 + 4.653;
  EXPECT_TRUE(near(mouth.p[1], {156, end_y}, 1e-9));
  EXPECT_TRUE(near(g.subpaths[2].path.elements()[0].p[0], {44, end_y}, 1e-9));
  // The control point is higher on the page than the ends, so the curve bulges upwards: a frown.
  EXPECT_LT(mouth.p[0].y, end_y);
  // Past the range the value is held at ±4653.
  EXPECT_EQ(built("smileyFace", {-9000}, 200, 100).subpaths[2].path, g.subpaths[2].path);
}

TEST(BasicShapes, left_brace_tip_is_clamped_to_the_bottom_edge) {
  // adj2 above 100000 puts the tip at h; the top arc keeps its own limit
  // (y1 = 8.333), so the lower arc reaches below the box by y1.
  const Path p = built("leftBrace", {8333, 150000}, 200, 100).subpaths[1].path;
  // Bounds are optional, being absent for a path with no points, hence the check before they are
  // read.
  const auto box = p.bounds();
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->y1, 100 + 8.333, 1e-3);
  EXPECT_NEAR(box->y0, 0, 1e-9);
}

TEST(BasicShapes, pie_angles_are_used_as_given) {
  // From 0 to 270 degrees: starts at the right, sweeps clockwise round the
  // bottom and left to the top, then to the centre.
  const auto v = vertices(built("pie", {}, 200, 100).subpaths[0].path);
  EXPECT_TRUE(near(v.front(), {200, 50}, 1e-9));
  // The centre is the last vertex, so the arc's own end is the one before it.
  EXPECT_TRUE(near(v[v.size() - 2], {100, 0}, 1e-9));
  EXPECT_TRUE(near(v.back(), {100, 50}, 1e-9));
  // Angles beyond a turn are not pinned into 0..360.
  const auto beyond = vertices(built("pie", {-5400000, 5400000}, 200, 100).subpaths[0].path);
  // Angles are in 1/60000 degree, so -5400000 is -90 degrees, the top. Held at 0, the pie would
  // start at (200, 50) instead.
  EXPECT_TRUE(near(beyond.front(), {100, 0}, 1e-9));
  EXPECT_TRUE(near(beyond[beyond.size() - 2], {100, 100}, 1e-9));
}

TEST(BasicShapes, a_pie_swept_hundreds_of_turns_is_the_pie_of_one_turn_and_the_rest) {
  // A hostile file's angles, 400 turns apart (adjust values are held to
  // 1e10): drawn as once round and on to 270 degrees, with the pieces of
  // that alone.
  const auto hostile = vertices(built("pie", {-21600000.0 * 400, 16200000}, 200, 100).subpaths[0].path);
  // The sweep is 400.75 turns; one turn and the rest make 1.75, hence 0 to 630 degrees here.
  const auto plain = vertices(built("pie", {0, 16200000 + 21600000}, 200, 100).subpaths[0].path);
  EXPECT_TRUE(near(hostile, plain, 1e-6));
}

TEST(BasicShapes, arcs_start_and_end_at_their_visual_angles) {
  // chord from 45 degrees (the direction, not the parameter) to 270.
  const auto v = vertices(built("chord", {}, 200, 100).subpaths[0].path);
  // Turns a direction into the ellipse's parameter by scaling the sine by the x radius and the
  // cosine by the y radius. For 45 degrees on radii 100 and 50, t is about 63.4 degrees and the
  // point is (144.7, 94.7).
  const double t = std::atan2(std::sin(kPi / 4) * 100, std::cos(kPi / 4) * 50);
  EXPECT_TRUE(near(v.front(), {100 + 100 * std::cos(t), 50 + 50 * std::sin(t)}, 1e-9));
  // Using 45 degrees as the parameter itself would give (170.7, 85.4), where this ratio is 0.5.
  EXPECT_NEAR((v.front().y - 50) / (v.front().x - 100), 1, 1e-9);  // on the 45-degree ray
  // On an axis the direction and the parameter agree, so 270 degrees is plainly the top.
  EXPECT_TRUE(near(v.back(), {100, 0}, 1e-9));
}

// With both sides 0, a ratio of two lengths is 0/0, which is NaN in floating point. The shapes
// must not let that reach a vertex: each one has to land on the origin.
TEST(BasicShapes, a_zero_size_box_collapses_every_point) {
  for (std::string_view name : {"ellipse", "pie", "chord", "can", "moon", "sun", "noSmoking", "blockArc", "plaque",
                                "heart", "smileyFace", "leftBrace", "teardrop"}) {
    const Geometry g = built(name, {}, 0, 0);
    for (const SubPath& sp : g.subpaths) {
      for (Point p : vertices(sp.path)) EXPECT_TRUE(near(p, {0, 0}, 1e-12)) << name;
    }
  }
}

}  // namespace
}  // namespace sheetloom_geom::preset

// The presets preset::extra::build draws.
#include "geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sheetloom_geom::preset {
namespace {

using testing::built;
using testing::near;
using testing::starts_with;
using testing::vertices;

// Calls extra::build directly with the catalogue's defaults, so a test sees this builder alone and
// not the entry's choice between the two. A name without a row gets no defaults and its missing
// values read as 0. An ASSERT cannot be used in a function that returns a value, so a refusal is
// recorded as a failure and an empty Geometry is handed back.
Geometry extra_built(std::string_view name, std::vector<double> adjust, double w, double h) {
  const auto row = info(name);
  const AdjLookup adj(adjust, row ? row->adjust_defaults : std::span<const double>{});
  auto g = extra::build(name, adj, w, h);
  EXPECT_TRUE(g) << name;
  return g ? *g : Geometry{};
}

TEST(Extra, knows_its_names_byte_for_byte_only) {
  const AdjLookup none({}, {});
  // These differ from real names by case, by one digit (gear7, callout4) or by a trailing letter,
  // so neither a case-blind nor a prefix comparison would pass.
  for (std::string_view name : {"rectangle", "textbox", "", "LineInv", "lineinv", "gear7", "callout4", "x",
                                "leftRightCircularArrowX"}) {
    EXPECT_FALSE(extra::build(name, none, 200, 100)) << name;
  }
}

TEST(Extra, line_inv_rises_and_is_open) {
  const Geometry g = extra_built("lineInv", {}, 200, 100);
  ASSERT_EQ(g.subpaths.size(), 1u);
  EXPECT_EQ(g.subpaths[0].fill, PathFill::none);
  EXPECT_TRUE(near(vertices(g.subpaths[0].path), {{0, 100}, {200, 0}}, 0));
  // The sites follow the rising line, bottom left then top right, and not the corners that "line"
  // uses.
  EXPECT_EQ(g.sites, (std::vector<Point>{{0, 100}, {200, 0}}));
  EXPECT_TRUE(g.is_open());
}

TEST(Extra, non_isosceles_trapezoid) {
  const Geometry g = extra_built("nonIsoscelesTrapezoid", {}, 200, 100);
  EXPECT_TRUE(near(vertices(g.subpaths[0].path), {{0, 100}, {25, 0}, {175, 0}, {200, 100}}, 1e-12));
  EXPECT_TRUE(near(g.text, {16.5, 20, 183.5, 100}, 1e-12));
  ASSERT_EQ(g.handles.size(), 2u);
  EXPECT_EQ(g.handles[0], (Handle{{25, 0}, {0, 0}, 0.001, 0, 0, 0, 100000}));
  // Measured from the right edge, so its step is negative: 200 - 25000 * 0.001 = 175. The fifth
  // member is 1 because this handle drives the second adjust value. The limit of 100000 is worth
  // 100 units, half the width, where the two top corners would meet.
  EXPECT_EQ(g.handles[1], (Handle{{175, 0}, {200, 0}, -0.001, 0, 1, 0, 100000}));
  // No width: maxAdj is 0 and every point lies on x = 0.
  for (Point p : vertices(extra_built("nonIsoscelesTrapezoid", {}, 0, 100).subpaths[0].path)) EXPECT_EQ(p.x, 0);
}

TEST(Extra, tabs_are_held_to_half_the_box) {
  const Geometry tabs = extra_built("cornerTabs", {}, 200, 100);
  // The tab size is a twentieth of the diagonal, about 11.18 here.
  const double md = std::hypot(200, 100) / 20;
  EXPECT_TRUE(near(tabs.text, {md, md, 200 - md, 100 - md}, 1e-12));
  EXPECT_TRUE(starts_with(vertices(tabs.subpaths[0].path), {{0, 0}, {md, 0}, {0, md}}, 1e-12));
  // A twentieth of this diagonal is about 50, far more than the box is wide, so the tab is held to
  // half of 10. The same 5 is used vertically, and the text box is left with no width at x = 5.
  EXPECT_TRUE(near(extra_built("squareTabs", {}, 10, 1000).text, {5, 5, 5, 995}, 1e-12));
  const Path empty = extra_built("plaqueTabs", {}, 0, 0).subpaths[0].path;
  // Tabs of no size leave just a move and a close, so even an empty box yields a subpath.
  EXPECT_EQ(testing::verbs(empty), (std::vector<Verb>{Verb::move, Verb::close}));
}

TEST(Extra, gear6_teeth_and_text) {
  const Geometry g = extra_built("gear6", {}, 200, 100);
  // The first tooth is centred on x = 100, as 78.253 + 121.747 = 200, and is 15 high, from 16.165
  // to 1.165: the default 15000 of the short side 100.
  EXPECT_TRUE(starts_with(vertices(g.subpaths[0].path),
                          {{78.253, 16.165}, {81.779, 1.165}, {118.221, 1.165}, {121.747, 16.165}}, 1e-3));
  EXPECT_TRUE(near(g.text, {39.896, 25.251, 160.104, 74.749}, 1e-3));
  // adj2 is held to adj1.
  EXPECT_EQ(extra_built("gear6", {3000, 5000}, 200, 100), extra_built("gear6", {3000, 3000}, 200, 100));
  // The first value of gear9 stops at 20000, so 30000 must give an identical geometry.
  EXPECT_EQ(extra_built("gear9", {30000, 1763}, 200, 100), extra_built("gear9", {20000, 1763}, 200, 100));
}

TEST(Extra, high_gear9_teeth_overlap_with_backward_arcs) {
  // Teeth wider than their step make the inner arcs run backwards; the
  // outline is drawn as computed and stays finite.
  const Geometry g = extra_built("gear9", {20000, 2730}, 200, 100);
  const auto box = g.subpaths[0].path.bounds();
  ASSERT_TRUE(box);
  EXPECT_TRUE(std::isfinite(box->x0) && std::isfinite(box->y1));
}

TEST(Extra, funnel) {
  const Geometry g = extra_built("funnel", {}, 200, 100);
  // Outline and opening share one path. With the even-odd rule the inner ellipse becomes a hole
  // whichever way round it is drawn.
  EXPECT_TRUE(g.subpaths[0].even_odd);
  EXPECT_TRUE(near(vertices(g.subpaths[0].path).front(), {0.745, 28.047}, 1e-3));
  EXPECT_TRUE(near(g.text, {50, 50, 150, 100 - 100.0 / 15}, 1e-9));
  // The opening: an ellipse of radii (95, 20) from its rightmost point.
  bool found = false;
  // The opening is a contour of its own, so its start is a move: centre (100, 25) plus the radius
  // 95 gives (195, 25).
  for (const PathEl& el : g.subpaths[0].path.elements()) found |= el.verb == Verb::move && el.p[0] == Point{195, 25};
  EXPECT_TRUE(found);
}

TEST(Extra, pie_wedge_and_offline_storage) {
  const Geometry wedge = extra_built("pieWedge", {}, 200, 100);
  const auto v = vertices(wedge.subpaths[0].path);
  EXPECT_TRUE(near(v.front(), {0, 100}, 0));
  // The next to last vertex is the end of the quarter arc. It is computed from angles and gets a
  // small tolerance, while the corners before and after must be exact.
  EXPECT_TRUE(near(v[v.size() - 2], {200, 0}, 1e-9));
  EXPECT_TRUE(near(v.back(), {200, 100}, 0));
  const Geometry storage = extra_built("flowChartOfflineStorage", {}, 200, 100);
  ASSERT_EQ(storage.subpaths.size(), 2u);
  // The bar lies at four fifths of the height. The sides of the downward triangle have closed in
  // to x = 80 and x = 120 there, so the bar ends on them.
  EXPECT_TRUE(near(vertices(storage.subpaths[1].path), {{80, 80}, {120, 80}}, 1e-12));
  EXPECT_EQ(storage.sites, (std::vector<Point>{{100, 0}, {50, 50}, {100, 100}, {150, 50}}));
}

TEST(Extra, chart_markers_draw_lines_over_an_unstroked_box) {
  struct Case {
    std::string_view name;
    std::size_t lines;
  };
  for (const Case& c : {Case{"chartX", 2}, Case{"chartStar", 3}, Case{"chartPlus", 2}}) {
    const Geometry g = extra_built(c.name, {}, 200, 100);
    ASSERT_EQ(g.subpaths.size(), 2u);
    EXPECT_FALSE(g.subpaths[0].stroke);
    EXPECT_EQ(g.subpaths[1].fill, PathFill::none);
    // Each line is a move and a line_to, hence two elements per line.
    EXPECT_EQ(g.subpaths[1].path.size(), 2 * c.lines) << c.name;
  }
}

TEST(Extra, line_callouts) {
  struct Case {
    std::string_view name;
    std::vector<bool> strokes;  // the box first
  };
  // The first flag tells whether the box has a border. An accent bar adds a subpath between box
  // and leader, and the leader stays last, which the checks below rely on when they take back().
  const Case cases[] = {
      {"callout1", {false, true}},
      {"accentCallout1", {false, true, true}},
      {"borderCallout2", {true, true}},
      {"accentBorderCallout1", {true, true, true}},
      {"accentBorderCallout3", {true, true, true}},
  };
  for (const Case& c : cases) {
    const Geometry g = extra_built(c.name, {}, 200, 100);
    ASSERT_EQ(g.subpaths.size(), c.strokes.size()) << c.name;
    for (std::size_t i = 0; i < c.strokes.size(); ++i) EXPECT_EQ(g.subpaths[i].stroke, c.strokes[i]) << c.name;
  }
  // Leader values are held to 100 box sizes.
  const Geometry far = extra_built("callout2", {18750, -8333, 18750, -16667, 2e8, -5e8}, 200, 100);
  EXPECT_TRUE(near(vertices(far.subpaths.back().path).back(), {-20000, 10000}, 0));
  const auto leader = vertices(extra_built("accentCallout3", {}, 200, 100).subpaths.back().path);
  EXPECT_EQ(leader.size(), 4u);
}

TEST(Extra, two_way_arrow_callouts) {
  const Geometry lr = extra_built("leftRightArrowCallout", {}, 200, 100);
  // The head is 25 deep and the shaft half that on either side of its middle, from y = 37.5. The
  // box takes 48123 of the width, 96.246, centred on 100, which gives 51.877 and 148.123.
  EXPECT_TRUE(starts_with(vertices(lr.subpaths[0].path),
                          {{0, 50}, {25, 25}, {25, 37.5}, {51.877, 37.5}, {51.877, 0}, {148.123, 0}}, 1e-3));
  EXPECT_TRUE(near(lr.text, {51.877, 0, 148.123, 100}, 1e-3));
  const Geometry ud = extra_built("upDownArrowCallout", {}, 200, 100);
  EXPECT_TRUE(starts_with(vertices(ud.subpaths[0].path), {{100, 0}, {75, 25}, {87.5, 25}, {87.5, 25.939}, {0, 25.939}}, 1e-3));
  EXPECT_TRUE(near(ud.text, {0, 25.939, 200, 74.061}, 1e-3));
}

TEST(Extra, quad_arrow_callout_box_is_never_narrower_than_the_shaft) {
  const Geometry g = extra_built("quadArrowCallout", {18515, 18515, 18515, 10000}, 200, 100);
  // 10000 gives a box 20 wide, more than the shaft's 18.515, so the width stands at 90 to 110. The
  // same share of the height is only 10, so the shaft's 18.515 replaces it: 50 - 9.2575 = 40.7425.
  EXPECT_TRUE(near(g.text, {90, 40.7425, 110, 59.2575}, 1e-4));
  // A negative shaft value is held to 0. Vertices 2 and 29 lie on opposite sides of the same
  // shaft, so equal y means no width; both indexes depend on the order in which the outline is
  // drawn.
  const auto v = vertices(extra_built("quadArrowCallout", {-5000}, 200, 100).subpaths[0].path);
  EXPECT_EQ(v[2].y, v[29].y);  // a shaft of no width
}

TEST(Extra, curved_arrows) {
  const Geometry right = extra_built("curvedRightArrow", {}, 200, 100);
  ASSERT_EQ(right.subpaths.size(), 2u);
  EXPECT_EQ(right.subpaths[0].fill, PathFill::darkenLess);
  // The front band's arc ends at (L - ah, yS); the head follows.
  std::vector<Point> head;
  // Picks the head out of the whole outline by position: its base is at x = 200 - 25 = 175 and its
  // tip at (200, 75). The points stay in drawing order, so the comparison also fixes the order
  // from arc end to wing, tip and wing.
  for (Point p : vertices(right.subpaths[1].path)) {
    if (std::fabs(p.x - 175) < 1e-9 || p == Point{200, 75}) head.push_back(p);
  }
  EXPECT_TRUE(near(head, {{175, 62.255}, {175, 49.755}, {200, 75}, {175, 99.755}, {175, 87.255}}, 1e-3));
  // Each turned into place: the tip where it points, everything in the box.
  struct Case {
    std::string_view name;
    Point tip;
  };
  for (const Case& c : {Case{"curvedRightArrow", {200, 75}}, Case{"curvedLeftArrow", {0, 75}},
                        Case{"curvedUpArrow", {175, 0}}, Case{"curvedDownArrow", {175, 100}}}) {
    const Geometry g = extra_built(c.name, {}, 200, 100);
    bool tip = false;
    for (Point p : vertices(g.subpaths[1].path)) tip |= bool(near(p, c.tip, 1e-9));
    EXPECT_TRUE(tip) << c.name;
    // The bounds are taken over the joined outline of both bands, with a slack of 1e-9 for
    // rounding in the turned versions.
    const auto box = g.outline().bounds();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->x0 >= -1e-9 && box->y0 >= -1e-9 && box->x1 <= 200 + 1e-9 && box->y1 <= 100 + 1e-9) << c.name;
  }
}

TEST(Extra, circular_arrow_with_defaults) {
  const auto v = vertices(extra_built("circularArrow", {}, 200, 100).subpaths[0].path);
  EXPECT_TRUE(near(v.front(), {6.25, 50}, 1e-9));
  // The head: outer wing, tip, inner wing, inner attach point.
  bool found = false;
  // The head is searched for because the number of arc vertices before it depends on how the arc
  // is split. Stopping at i + 3 keeps the three points read ahead inside the vector.
  for (std::size_t i = 0; i + 3 < v.size(); ++i) {
    if (near(v[i], {180.653, 26.482}, 1e-3)) {
      found = true;
      EXPECT_TRUE(near({v[i + 1], v[i + 2], v[i + 3]}, {{187.5, 50}, {155.653, 26.482}, {153.502, 26.482}}, 2e-2));
    }
  }
  EXPECT_TRUE(found);
}

TEST(Extra, ring_head_falls_back_to_its_base_when_the_line_misses) {
  // leftCircularArrow on 160 by 120 with these values: the inner attach
  // line misses the inner ellipse, so the base stands in.
  const double ss = 120, hw = ss * 0.2, th = ss * 0.1;
  // The radii run to the middle of the band: 80 - 24 = 56 and 60 - 24 = 36. Half the thickness is
  // the lower bound, which keeps the inner ellipse from getting a negative radius in small boxes.
  const extra::Ring ring{{80, 60}, std::max(80 - hw, th / 2), std::max(60 - hw, th / 2), th, hw};
  // The angles are in degrees, from 3000000 / 60000 = 50. Entry 4 of the head is the inner attach
  // point, and the full preset below must contain the same point.
  const auto head = ring.head(50, -50);
  EXPECT_TRUE(near(head[4], {106.586, 91.684}, 1e-3));
  const Geometry g = extra_built("leftCircularArrow", {10000, -3000000, 3000000, 12000000, 20000}, 160, 120);
  const auto v = vertices(g.subpaths[0].path);
  bool attached = false;
  for (Point p : v) attached |= near(p, {106.586, 91.684}, 1e-3);
  EXPECT_TRUE(attached);
}

TEST(Extra, circular_arrows_on_a_flat_box_are_plain_rectangles) {
  for (std::string_view name : {"circularArrow", "leftCircularArrow", "leftRightCircularArrow"}) {
    const Geometry g = extra_built(name, {}, 0, 100);
    // Without width the short side is 0 and there is no ring to draw, so the outline must equal
    // that of a plain rectangle with no corner sizes.
    EXPECT_EQ(g.subpaths[0].path, corner_rect({}, 0, 100)) << name;
    EXPECT_EQ(g.text, (Rect{0, 0, 0, 100}));
  }
}

TEST(Extra, swoosh_arrow) {
  const Path p = extra_built("swooshArrow", {}, 200, 100).subpaths[0].path;
  const auto& els = p.elements();
  // Guards the fixed indexes below. The eight elements are seven with an end point and a close, so
  // vertices() returns seven points.
  ASSERT_EQ(els.size(), 8u);
  EXPECT_EQ(els[1].verb, Verb::quad);
  EXPECT_TRUE(near({els[1].p[0], els[1].p[1]}, {{33.333, 33.333}, {183.333, 12.5}}, 1e-3));
  EXPECT_TRUE(near(vertices(p), {{0, 100}, {183.333, 12.5}, {181.925, 0}, {200, 19.9}, {187.555, 50}, {186.148, 37.5},
                                 {0, 100}}, 1e-3));
  // Control point of the lower curve, which leads from the head back to the start at (0, 100).
  EXPECT_TRUE(near(els[6].p[0], {50, 45.833}, 1e-3));
}

TEST(Extra, ellipse_ribbons_mirror_each_other) {
  EXPECT_TRUE(near(extra_built("ellipseRibbon", {}, 200, 100).text, {50, 25, 150, 96.875}, 1e-9));
  EXPECT_TRUE(near(extra_built("ellipseRibbon2", {}, 200, 100).text, {50, 3.125, 150, 75}, 1e-9));
  const Geometry g = extra_built("ellipseRibbon", {}, 200, 100);
  ASSERT_EQ(g.subpaths.size(), 3u);
  EXPECT_EQ(g.subpaths[1].fill, PathFill::darkenLess);
  const auto a = vertices(g.subpaths[2].path), b = vertices(extra_built("ellipseRibbon2", {}, 200, 100).subpaths[2].path);
  ASSERT_EQ(a.size(), b.size());
  // Vertices are compared pairwise, so the second ribbon must keep the drawing order and x values
  // of the first and only turn y into 100 - y. The text boxes above follow the same rule: 25 to
  // 96.875 becomes 3.125 to 75.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(near(b[i], {a[i].x, 100 - a[i].y}, 1e-9));
}

TEST(Extra, left_right_ribbon) {
  const Geometry g = extra_built("leftRightRibbon", {}, 200, 100);
  EXPECT_TRUE(near(g.text, {50, 33.334, 150, 66.666}, 1e-3));
  // The left and right sites are not level: they lie 8.334 above and below the middle, half the
  // 16667 share of the height, because the two halves of the ribbon are offset.
  EXPECT_TRUE(near(g.sites, {{0, 41.666}, {100, 33.334}, {200, 58.334}, {100, 66.666}}, 1e-3));
  ASSERT_EQ(g.subpaths.size(), 4u);
  EXPECT_FALSE(g.subpaths[0].stroke);
  EXPECT_EQ(g.subpaths[1].fill, PathFill::none);
  EXPECT_EQ(g.subpaths[2].fill, PathFill::darkenLess);
  // Calling the shape directly with its three values must give the same geometry as going by name,
  // which checks the catalogue's defaults and their order together.
  EXPECT_EQ(extra::left_right_ribbon(200, 100, 50000, 50000, 16667), g);
}

}  // namespace
}  // namespace sheetloom_geom::preset

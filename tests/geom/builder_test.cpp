/*
 * Runs the preset builder from its entry point down to single shapes. A sweep over the buildable
 * names and hostile sizes comes first, because the later tests compare exact numbers for a few
 * shapes and would not notice a NaN elsewhere. After that come the refusals, the split of names
 * between the entry and extra::build, and the rules by which AdjLookup turns an index into a
 * number. The line and rectangle tests then check points, sites, text boxes and handles, mostly on
 * a 200 by 100 box, where a proportion of 100000 is worth 200 along the width or 100 on the short
 * side.
 */
#include "geom_test_util.h"

#include "geom/preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sheetloom_geom::preset {
namespace {

using testing::built;
using testing::near;
using testing::vertices;
using testing::verbs;

// Plays two roles with opposite results: as a box side it makes build() return nothing, while as
// an adjust value it reads as 0 and the shape is still drawn.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The standard's connectors that have no catalogue row but are drawn.
const std::vector<std::string_view> kExtraConnectors{"bentConnector4", "bentConnector5", "curvedConnector2",
                                                     "curvedConnector4", "curvedConnector5"};

// The catalogue's 183 rows come first, then the five connectors it lacks, 188 names in total. The
// split test below depends on that total, so a new catalogue row or extra connector changes its
// numbers as well.
std::vector<std::string_view> every_buildable_name() {
  std::vector<std::string_view> names;
  for (const PresetInfo& p : PRESETS) names.push_back(p.name);
  names.insert(names.end(), kExtraConnectors.begin(), kExtraConnectors.end());
  return names;
}

// Returns an empty string when the whole geometry is finite, otherwise a word for the first part
// that is not. Comparing that string with "" puts the failing part into the test's message, which
// a plain bool could not do.
std::string finite_fault(const Geometry& g) {
  const auto bad = [](double v) { return !std::isfinite(v); };
  for (std::size_t s = 0; s < g.subpaths.size(); ++s) {
    for (const PathEl& el : g.subpaths[s].path.elements()) {
      // Only the points a verb uses are read: none for close, two for quad, three for cubic, one
      // for move or line. Looking at the remaining slots of el.p would judge numbers that are not
      // part of the outline.
      const int n = el.verb == Verb::close ? 0 : el.verb == Verb::quad ? 2 : el.verb == Verb::cubic ? 3 : 1;
      for (int i = 0; i < n; ++i) {
        if (bad(el.p[i].x) || bad(el.p[i].y)) return "subpath " + std::to_string(s);
      }
    }
  }
  for (const Handle& hd : g.handles) {
    // The limits are checked along with the positions, so a handle without a natural end needs
    // large finite limits, as bentConnector3 has with -1000000 and 1000000, and not infinities.
    for (double v : {hd.pos.x, hd.pos.y, hd.base.x, hd.base.y, hd.dx, hd.dy, hd.min, hd.max}) {
      if (bad(v)) return "handle";
    }
  }
  for (Point s : g.sites) {
    if (bad(s.x) || bad(s.y)) return "site";
  }
  for (double v : {g.text.x0, g.text.y0, g.text.x1, g.text.y1}) {
    if (bad(v)) return "text";
  }
  return "";
}

// Every preset on degenerate, ordinary and astronomically long boxes with
// missing, default, zero, huge, NaN and overflowing adjust values: always a
// geometry, never a non-finite number.
TEST(Build, every_preset_gives_finite_geometry_for_any_box_and_adjusts) {
  struct Box {
    double w, h;
  };
  // A point, a box without width, one wide, one tall, and one so long and flat that its sides
  // differ by a factor of 7e14.
  const Box boxes[] = {{0, 0}, {0, 100}, {200, 100}, {100, 200}, {7e14, 1}};
  // Eight copies are enough to fill borderCallout3, whose row has eight defaults; for shapes with
  // fewer values the surplus entries must do no harm.
  const auto all = [](double v) { return std::vector<double>(8, v); };
  for (std::string_view name : every_buildable_name()) {
    const auto row = info(name);
    // The extra connectors have no row, so their default set is empty and repeats the first set.
    const std::vector<double> defaults =
        row ? std::vector<double>(row->adjust_defaults.begin(), row->adjust_defaults.end()) : std::vector<double>{};
    // The empty set makes the builder look up the defaults itself, the second hands them over
    // explicitly. 1e308 would become infinite as soon as it was multiplied by a side of 200, so it
    // only passes because AdjLookup holds values to 1e10 first.
    const std::vector<std::vector<double>> adjust_sets{{}, defaults, all(0), all(1e12), all(-1e12), all(kNaN),
                                                       all(1e308)};
    for (const Box& box : boxes) {
      for (std::size_t k = 0; k < adjust_sets.size(); ++k) {
        const auto g = build(name, adjust_sets[k], box.w, box.h);
        // Has to stop the test on failure, since the next lines dereference g.
        ASSERT_TRUE(g) << name << " " << box.w << "x" << box.h << " set " << k;
        EXPECT_EQ(finite_fault(*g), "") << name << " " << box.w << "x" << box.h << " set " << k;
        EXPECT_FALSE(g->subpaths.empty()) << name;
      }
    }
  }
}

TEST(Build, refuses_non_finite_boxes_and_flattens_negative_ones) {
  EXPECT_FALSE(build("rect", {}, INFINITY, 10));
  EXPECT_FALSE(build("rect", {}, kNaN, 10));
  EXPECT_FALSE(build("rect", {}, 10, -INFINITY));
  EXPECT_FALSE(build("roundRect", {}, 10, kNaN));
  // A negative height counts as 0 and is not refused like an infinite one. The corners then fall
  // together in pairs, (30, 0) twice and (0, 0) twice, and the fifth vertex is the return to the
  // start.
  const Geometry g = built("rect", {}, 30, -5);
  EXPECT_TRUE(near(vertices(g.subpaths[0].path), {{0, 0}, {30, 0}, {30, 0}, {0, 0}, {0, 0}}, 0));
  EXPECT_EQ(g.text, (Rect{0, 0, 30, 0}));
}

TEST(Build, gives_none_for_names_neither_builder_knows) {
  // Near misses in case and length, such as "Rect" for "rect" and "textbox" for "textBox", show
  // that no folding or prefix matching takes place.
  for (std::string_view name : {"Rect", "star9", "rectangle", "textbox", "", "ab", "x",
                                "aVeryLongNameThatIsNotAPresetAtAll"}) {
    EXPECT_FALSE(build(name, {}, 100, 100)) << name;
  }
}

TEST(Build, draws_150_names_itself_and_hands_exactly_38_on) {
  // Every buildable name goes to exactly one builder; extra::build answers
  // the 38 it owns and nothing the entry draws itself.
  const AdjLookup none({}, {});
  std::size_t extra_names = 0;
  for (std::string_view name : every_buildable_name()) {
    if (extra::build(name, none, 100, 50)) ++extra_names;
  }
  EXPECT_EQ(extra_names, 38u);
  // Follows by subtraction, 188 - 38 = 150, without calling build(). That the entry really draws
  // these names is shown by the sweep above.
  EXPECT_EQ(every_buildable_name().size() - extra_names, 150u);
  EXPECT_FALSE(extra::build("rect", none, 100, 50));
  // The callout family is divided between the builders: the entry keeps borderCallout1, while
  // borderCallout2 belongs to extra::build.
  EXPECT_FALSE(extra::build("borderCallout1", none, 100, 50));
  EXPECT_TRUE(extra::build("borderCallout2", none, 100, 50));
}

TEST(AdjLookup, takes_given_then_catalogue_then_zero_per_index) {
  const double defaults[] = {10, 20, 30};
  // Index 0 is given, index 1 is given but NaN, index 2 lies past the given values and falls to
  // the catalogue, and index 3 lies past both lists.
  const double given[] = {1, kNaN};
  const AdjLookup adj(given, defaults);
  EXPECT_EQ(adj(0), 1);
  EXPECT_EQ(adj(1), 0);  // NaN reads as 0, not as the default
  EXPECT_EQ(adj(2), 30);
  EXPECT_EQ(adj(3), 0);
}

TEST(AdjLookup, holds_values_to_ten_billion) {
  // Infinity is treated like NaN and becomes 0. Only finite values are clamped, so -1e11 stops at
  // -1e10 while 9.9e9 passes unchanged.
  const double given[] = {1e308, -INFINITY, -1e11, 9.9e9};
  const AdjLookup adj(given, {});
  EXPECT_EQ(adj(0), 1e10);
  EXPECT_EQ(adj(1), 0);
  EXPECT_EQ(adj(2), -1e10);
  EXPECT_EQ(adj(3), 9.9e9);
}

TEST(Lines, are_open_with_their_ends_as_sites) {
  for (std::string_view name : {"line", "straightConnector1", "bentConnector2", "bentConnector3", "bentConnector5",
                                "curvedConnector2", "curvedConnector3", "curvedConnector4"}) {
    const Geometry g = built(name, {}, 200, 100);
    ASSERT_EQ(g.subpaths.size(), 1u) << name;
    EXPECT_EQ(g.subpaths[0].fill, PathFill::none) << name;
    EXPECT_TRUE(g.subpaths[0].stroke) << name;
    EXPECT_TRUE(g.is_open()) << name;
    // The sites are the two ends, in drawing order, however many bends lie between them; closed
    // shapes use mid_sites instead.
    EXPECT_EQ(g.sites, (std::vector<Point>{{0, 0}, {200, 100}})) << name;
    EXPECT_EQ(g.text, (Rect{0, 0, 200, 100})) << name;
  }
}

TEST(Lines, draw_their_polylines) {
  struct Case {
    std::string_view name;
    std::vector<double> adjust;
    std::vector<Point> points;
  };
  // The bend stands at width * value / 100000: the default 50000 gives x = 100, -20000 gives -40
  // and 30000 gives 60.
  const Case cases[] = {
      {"line", {}, {{0, 0}, {200, 100}}},
      {"bentConnector2", {}, {{0, 0}, {200, 0}, {200, 100}}},
      {"bentConnector3", {}, {{0, 0}, {100, 0}, {100, 100}, {200, 100}}},
      // Bends are not clamped: this one lies left of the box.
      {"bentConnector3", {-20000}, {{0, 0}, {-40, 0}, {-40, 100}, {200, 100}}},
      // Only the first value counts; without a catalogue row it defaults to 0.
      {"bentConnector4", {30000, 70000}, {{0, 0}, {60, 0}, {60, 100}, {200, 100}}},
      {"bentConnector5", {}, {{0, 0}, {0, 0}, {0, 100}, {200, 100}}},
  };
  for (const Case& c : cases) EXPECT_TRUE(near(vertices(built(c.name, c.adjust, 200, 100).subpaths[0].path), c.points, 1e-9)) << c.name;
}

TEST(Lines, bent_connector_handle_follows_the_unclamped_bend) {
  const Geometry g = built("bentConnector3", {-20000}, 200, 100);
  ASSERT_EQ(g.handles.size(), 1u);
  // A handle's position is its base plus value times step: 0 + -20000 * 0.002 = -40, the step
  // being 200 / 100000. It sits halfway up the upright piece, at y = 50.
  EXPECT_EQ(g.handles[0], (Handle{{-40, 50}, {0, 50}, 0.002, 0, 0, -1000000, 1000000}));
  EXPECT_TRUE(built("curvedConnector3", {}, 200, 100).handles.empty());
}

TEST(Lines, curved_connector2_bends_at_the_far_side) {
  // The value 12345 must have no effect. Both cubics meet at (200, 50) with controls straight
  // above and below, at y = 25 and 75, so the join has no kink.
  const Path p = built("curvedConnector2", {12345}, 200, 100).subpaths[0].path;
  const auto& els = p.elements();
  ASSERT_EQ(verbs(p), (std::vector<Verb>{Verb::move, Verb::cubic, Verb::cubic}));
  EXPECT_TRUE(near(std::vector<Point>(els[1].p.begin(), els[1].p.end()), {{100, 0}, {200, 25}, {200, 50}}, 1e-12));
  EXPECT_TRUE(near(std::vector<Point>(els[2].p.begin(), els[2].p.end()), {{200, 75}, {200, 100}, {200, 100}}, 1e-12));
}

TEST(Lines, line_in_an_empty_box_is_a_point) {
  const Geometry g = built("line", {}, 0, 0);
  EXPECT_TRUE(near(vertices(g.subpaths[0].path), {{0, 0}, {0, 0}}, 0));
  EXPECT_EQ(g.sites, (std::vector<Point>{{0, 0}, {0, 0}}));
}

TEST(Rectangles, corner_sizes_text_and_handles) {
  struct Case {
    std::string_view name;
    std::vector<double> adjust;
    Rect text;
    std::vector<Handle> handles;
  };
  // An arc of radius r crosses the diagonal of its corner at r * (1 - 1/√2), about 0.29289 r from
  // either side. Text inset by that much just clears the curve.
  const double k = 0.29289;
  // Corner sizes are fractions of the short side, here 100, so 20000 means 20. With two rounded
  // sizes the larger sets the inset on all sides, as 30 does for {10000, 30000}. Snips inset by
  // half the cut: 60000 is held to 50000, a cut of 50 and an inset of 25. An empty handle list
  // asserts that the shape offers none.
  const Case cases[] = {
      {"rect", {}, {0, 0, 200, 100}, {}},
      {"textBox", {}, {0, 0, 200, 100}, {}},
      {"flowChartProcess", {}, {0, 0, 200, 100}, {}},
      {"roundRect", {20000}, {20 * k, 20 * k, 200 - 20 * k, 100 - 20 * k}, {{{20, 0}, {0, 0}, 0.001, 0, 0, 0, 50000}}},
      {"roundRect", {kNaN}, {0, 0, 200, 100}, {{{0, 0}, {0, 0}, 0.001, 0, 0, 0, 50000}}},
      {"round1Rect", {10000}, {10 * k, 10 * k, 200 - 10 * k, 100 - 10 * k}, {}},
      {"round2SameRect", {10000, 30000}, {30 * k, 30 * k, 200 - 30 * k, 100 - 30 * k}, {}},
      {"round2DiagRect", {40000, 0}, {40 * k, 40 * k, 200 - 40 * k, 100 - 40 * k}, {}},
      {"snip1Rect", {20000}, {0, 10, 190, 100}, {{{180, 0}, {200, 0}, -0.001, 0, 0, 0, 50000}}},
      {"snip2SameRect", {60000, 60000}, {25, 25, 175, 75}, {}},
      {"snip2DiagRect", {10000, 30000}, {15, 15, 185, 85}, {}},
      {"snipRoundRect", {10000, 20000}, {10, 10, 190, 90}, {}},
      {"flowChartAlternateProcess", {}, {100.0 / 6 * k, 100.0 / 6 * k, 200 - 100.0 / 6 * k, 100 - 100.0 / 6 * k}, {}},
  };
  for (const Case& c : cases) {
    const Geometry g = built(c.name, c.adjust, 200, 100);
    EXPECT_TRUE(near(g.text, c.text, 1e-9)) << c.name;
    EXPECT_EQ(g.handles, c.handles) << c.name;
    ASSERT_EQ(g.subpaths.size(), 1u);
    EXPECT_EQ(g.sites, mid_sites(200, 100));
  }
}

TEST(Rectangles, round_corners_are_arcs_of_the_clamped_size) {
  // 60000 is held to 50000: radius half the short side, so the straight
  // vertical edges vanish.
  const Path p = built("roundRect", {60000}, 200, 100).subpaths[0].path;
  const auto v = vertices(p);
  EXPECT_TRUE(near(v.front(), {50, 0}, 1e-12));
  const auto box = p.bounds();
  ASSERT_TRUE(box);
  EXPECT_TRUE(near(*box, {0, 0, 200, 100}, 1e-9));
  // Square corners for a NaN value: only lines.
  for (Verb verb : verbs(built("roundRect", {kNaN}, 200, 100).subpaths[0].path)) EXPECT_NE(verb, Verb::cubic);
}

// Both values are held to 50000, a cut of 50, so the cuts meet halfway down the left and right
// edges. Those edges shrink to nothing but stay in the path, which is why (200, 50) and (0, 50)
// appear twice.
TEST(Rectangles, snips_cut_every_corner_when_both_values_are_large) {
  const Path p = built("snip2SameRect", {60000, 60000}, 200, 100).subpaths[0].path;
  EXPECT_TRUE(near(vertices(p), {{50, 0}, {150, 0}, {200, 50}, {200, 50}, {150, 100}, {50, 100}, {0, 50}, {0, 50}, {50, 0}}, 1e-12));
}

}  // namespace
}  // namespace sheetloom_geom::preset

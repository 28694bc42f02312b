// The block arrows, flowchart shapes, stars and banners, callouts and
// action buttons the builder draws itself.
#include "geom_test_util.h"

#include <gtest/gtest.h>

namespace sheetloom_geom::preset {
namespace {

using testing::built;
using testing::near;
using testing::vertices;

// Adjust values count in 1/100000 of the shorter side, here 100, so 120000 makes the point 120
// long and its shoulder lands at 200 - 120 = 80. The text ends halfway along the point, at (80 +
// 200) / 2 = 140.
TEST(BlockArrows, home_plate_and_chevron) {
  const Geometry plate = built("homePlate", {120000}, 200, 100);
  EXPECT_TRUE(near(vertices(plate.subpaths[0].path), {{0, 0}, {80, 0}, {200, 50}, {80, 100}, {0, 100}}, 1e-9));
  EXPECT_TRUE(near(plate.text, {0, 0, 140, 100}, 1e-9));
  ASSERT_EQ(plate.handles.size(), 1u);
  // The handle starts at the right edge and moves left as the value grows: 200 - 0.001 * 120000 =
  // 80. Its upper limit of 200000 is the value at which the point takes the full width of 200.
  EXPECT_EQ(plate.handles[0], (Handle{{80, 0}, {200, 0}, -0.001, 0, 0, 0, 200000}));
  // x1 = 120 passes x2 = 80: the text takes the whole box.
  EXPECT_TRUE(near(built("chevron", {120000}, 200, 100).text, {0, 0, 200, 100}, 0));
  // With the default value the notch reaches x = 50 and the shoulder sits at 150, so the text fits
  // between them.
  EXPECT_TRUE(near(built("chevron", {}, 200, 100).text, {50, 0, 150, 100}, 1e-9));
}

// Each value has its own limit, whatever the others hold. A shaft of 50000 is 50 wide and stays so
// although the head is narrower, which the text rectangle shows: 25 either side of the centre
// (100, 50).
TEST(BlockArrows, values_are_clamped_each_on_its_own) {
  // A shaft wider than the head: the standard would hold adj1 to 2 adj2.
  const auto quad = vertices(built("quadArrow", {50000, 10000, 10000}, 200, 100).subpaths[0].path);
  // Starts at the bottom edge so that the loop can only lower it. The narrow head must still reach
  // the top of the box.
  double top = 100;
  for (Point p : quad) top = std::min(top, p.y);
  EXPECT_EQ(top, 0);
  EXPECT_TRUE(near(built("quadArrow", {50000, 10000, 10000}, 200, 100).text, {75, 25, 125, 75}, 1e-9));
  // 90000 gives the same rectangle as 50000, so the shaft stops at half the shorter side.
  EXPECT_TRUE(near(built("quadArrow", {90000}, 200, 100).text, {75, 25, 125, 75}, 1e-9));
}

// The box is 200 by 100 so that a length taken from the width instead of the shorter side, or the
// reverse, changes the result.
TEST(BlockArrows, text_rectangles) {
  struct Case {
    std::string_view name;
    std::vector<double> adjust;
    Rect text;
  };
  // Callout boxes scale with the side the arrow points along: 0.64977 of 200 for left and right,
  // of 100 for up and down. The notched arrow's text ends where the shaft's edge meets the head's
  // slope: the head runs from x = 150 to 200, and at y = 25 its edge is at 175. The striped
  // arrow's text starts at 5/32 of the shorter side, 15.625, past the stripes.
  const Case cases[] = {
      {"leftRightUpArrow", {}, {25, 100 - 25 - 12.5, 175, 100 - 25 + 12.5}},
      {"bentArrow", {}, {0, 0, 200, 100}},
      {"uturnArrow", {}, {0, 0, 200, 100}},
      {"leftUpArrow", {}, {0, 0, 200, 100}},
      {"bentUpArrow", {}, {0, 0, 200, 100}},
      {"rightArrowCallout", {}, {0, 0, 200 * 0.64977, 100}},
      {"leftArrowCallout", {}, {200 - 200 * 0.64977, 0, 200, 100}},
      {"upArrowCallout", {}, {0, 100 - 64.977, 200, 100}},
      {"downArrowCallout", {}, {0, 0, 200, 64.977}},
      // The box part leaves the head its length.
      {"rightArrowCallout", {25000, 25000, 25000, 100000}, {0, 0, 175, 100}},
      {"upArrowCallout", {25000, 25000, 25000, 100000}, {0, 25, 200, 100}},
      {"notchedRightArrow", {}, {25, 25, 175, 75}},
      {"stripedRightArrow", {}, {15.625, 25, 175, 75}},
  };
  for (const Case& c : cases) EXPECT_TRUE(near(built(c.name, c.adjust, 200, 100).text, c.text, 1e-6)) << c.name;
}

// Both variants must offer the same handles as the plain right arrow, compared field by field, so
// a change to that arrow's limits or bases has to carry over to them.
TEST(BlockArrows, notched_and_striped_arrows_keep_the_arrows_handles) {
  for (std::string_view name : {"notchedRightArrow", "stripedRightArrow"}) {
    EXPECT_EQ(built(name, {}, 200, 100).handles, built("rightArrow", {}, 200, 100).handles) << name;
  }
  // The notch is the last vertex. It is as deep as the head is long at the shaft's half height: 25
  // * 50 / 50 = 25.
  EXPECT_TRUE(near(vertices(built("notchedRightArrow", {}, 200, 100).subpaths[0].path).back(), {25, 50}, 1e-9));
}

TEST(Flowchart, text_rectangles) {
  struct Case {
    std::string_view name;
    Rect text;  // fractions of the box
  };
  // Half of 1 - cos 45 degrees, the margin of the rectangle inscribed in an ellipse. It is rounded
  // to six digits, and the 1e-9 tolerance below asks for this rounded value rather than the exact
  // one.
  const double e = 0.146447;
  const Case cases[] = {
      {"flowChartDecision", {0.25, 0.25, 0.75, 0.75}},
      {"flowChartInputOutput", {0.14, 0.08, 0.86, 0.92}},
      {"flowChartPredefinedProcess", {0.125, 0, 0.875, 1}},
      {"flowChartInternalStorage", {0.125, 0.125, 1, 1}},
      {"flowChartDocument", {0, 0, 1, 17322.0 / 21600}},
      {"flowChartMultidocument", {0, 3675.0 / 21600, 18595.0 / 21600, 17322.0 / 21600}},
      {"flowChartTerminator", {0.048, 0.15, 0.952, 0.85}},
      {"flowChartPreparation", {0.12, 0.14, 0.88, 0.86}},
      {"flowChartManualInput", {0, 0.2, 1, 1}},
      {"flowChartManualOperation", {0.2, 0, 0.8, 1}},
      {"flowChartConnector", {e, e, 1 - e, 1 - e}},
      {"flowChartOffpageConnector", {0, 0, 1, 0.8}},
      {"flowChartPunchedCard", {0, 0.2, 1, 1}},
      {"flowChartPunchedTape", {0, 0.2, 1, 0.8}},
      {"flowChartSummingJunction", {e, e, 1 - e, 1 - e}},
      {"flowChartOr", {e, e, 1 - e, 1 - e}},
      {"flowChartCollate", {0.25, 0.25, 0.75, 0.75}},
      {"flowChartSort", {0.25, 0.25, 0.75, 0.75}},
      {"flowChartExtract", {0.25, 0.5, 0.75, 1}},
      {"flowChartMerge", {0.25, 0, 0.75, 0.5}},
      {"flowChartOnlineStorage", {1.0 / 6, 0, 5.0 / 6, 1}},
      {"flowChartDelay", {0, 0.15, 0.85, 0.85}},
      {"flowChartMagneticTape", {e, e, 1 - e, 1 - e}},
      {"flowChartMagneticDisk", {0, 1.0 / 3, 1, 5.0 / 6}},
      {"flowChartMagneticDrum", {1.0 / 6, 0, 2.0 / 3, 1}},
      {"flowChartDisplay", {1.0 / 6, 0, 5.0 / 6, 1}},
  };
  // Fractions are scaled to a 300 by 120 box, so x and y cannot be swapped unnoticed. For example,
  // the punched card's 0.2 becomes a top margin of 24.
  for (const Case& c : cases) {
    const Rect t = c.text;
    EXPECT_TRUE(near(built(c.name, {}, 300, 120).text, {t.x0 * 300, t.y0 * 120, t.x1 * 300, t.y1 * 120}, 1e-9))
        << c.name;
  }
}

// The fills and strokes lists run in parallel, one entry per subpath, and must have equal lengths
// because the loop indexes both by the size of fills. The multidocument splits its work: the first
// subpath only fills, the second only strokes.
TEST(Flowchart, subpaths_and_sites) {
  struct Case {
    std::string_view name;
    std::vector<PathFill> fills;
    std::vector<bool> strokes;
    std::size_t sites;
  };
  const Case cases[] = {
      {"flowChartPredefinedProcess", {PathFill::norm, PathFill::none}, {true, true}, 4},
      {"flowChartInternalStorage", {PathFill::norm, PathFill::none}, {true, true}, 4},
      {"flowChartMultidocument", {PathFill::norm, PathFill::none}, {false, true}, 4},
      {"flowChartSummingJunction", {PathFill::norm, PathFill::none}, {true, true}, 8},
      {"flowChartOr", {PathFill::norm, PathFill::none}, {true, true}, 8},
      {"flowChartConnector", {PathFill::norm}, {true}, 8},
      {"flowChartSort", {PathFill::norm, PathFill::none}, {true, true}, 4},
      {"flowChartExtract", {PathFill::norm}, {true}, 6},
      {"flowChartMagneticDisk", {PathFill::norm, PathFill::norm}, {true, true}, 4},
      {"flowChartMagneticDrum", {PathFill::norm, PathFill::none}, {true, true}, 4},
      {"flowChartCollate", {PathFill::norm}, {true}, 4},
      {"flowChartDocument", {PathFill::norm}, {true}, 4},
  };
  for (const Case& c : cases) {
    const Geometry g = built(c.name, {}, 200, 100);
    // The count is asserted first because the loop below indexes the subpaths.
    ASSERT_EQ(g.subpaths.size(), c.fills.size()) << c.name;
    for (std::size_t i = 0; i < c.fills.size(); ++i) {
      EXPECT_EQ(g.subpaths[i].fill, c.fills[i]) << c.name;
      EXPECT_EQ(g.subpaths[i].stroke, c.strokes[i]) << c.name;
    }
    EXPECT_EQ(g.sites.size(), c.sites) << c.name;
  }
}

// The outline starts at 0.16 of the width, x = 32, where the straight top edge begins. Only the
// curved ends can carry the bounds out to x = 0 and x = 200.
TEST(Flowchart, terminator_has_half_elliptic_ends) {
  const Path p = built("flowChartTerminator", {}, 200, 100).subpaths[0].path;
  const auto box = p.bounds();
  ASSERT_TRUE(box);
  EXPECT_TRUE(near(*box, {0, 0, 200, 100}, 1e-6));
  EXPECT_TRUE(near(vertices(p).front(), {32, 0}, 1e-12));
  EXPECT_TRUE(near(built("flowChartCollate", {}, 200, 100).sites, mid_sites(200, 100), 0));
  // Sites run from the apex down the left side, along the base and back up the right side. Their
  // order matters, since the lists are compared position by position.
  EXPECT_TRUE(near(built("flowChartExtract", {}, 200, 100).sites,
                   {{100, 0}, {50, 50}, {0, 100}, {100, 100}, {200, 100}, {150, 50}}, 1e-12));
}

// The wave's amplitude is held to 20000 and the double wave's to 12500, and the text keeps twice
// that from top and bottom: 40 and 25. The shift is held to 10000 either way and costs 40 on both
// sides, whatever its sign.
TEST(Banners, wave_clamps_amplitude_and_shift) {
  EXPECT_TRUE(near(built("wave", {30000, 20000}, 200, 100).text, {40, 40, 160, 60}, 1e-9));
  EXPECT_TRUE(near(built("doubleWave", {30000, -20000}, 200, 100).text, {40, 25, 160, 75}, 1e-9));
  // Comparing whole geometries shows that the clamp reaches the outline, handles and sites too,
  // not just the text.
  EXPECT_EQ(built("wave", {30000, 20000}, 200, 100), built("wave", {20000, 10000}, 200, 100));
}

// A box of 21600 by 21600 matches the grid of the standard's coordinates, so the scale is 1 and
// its numbers appear unchanged.
TEST(Banners, irregular_seals_use_the_standards_text) {
  EXPECT_TRUE(near(built("irregularSeal1", {}, 21600, 21600).text, {4627, 6320, 16702, 13937}, 1e-9));
  EXPECT_TRUE(near(built("irregularSeal2", {}, 21600, 21600).text, {5372, 6382, 14640, 15935}, 1e-9));
}

// The values are offsets from the centre in 1/100000 of the width and height. The first pair puts
// the tip at about (58.3, 112.5), below the box; the second puts it at (110, 55), inside the
// ellipse.
TEST(Callouts, wedge_ellipse_draws_its_wedge_even_with_the_tip_inside) {
  for (std::vector<double> adjust : {std::vector<double>{-20833, 62500}, {5000, 5000}}) {
    const Geometry g = built("wedgeEllipseCallout", adjust, 200, 100);
    const auto v = vertices(g.subpaths[0].path);
    const Point tip{100 + 200 * adjust[0] / 100000, 50 + 100 * adjust[1] / 100000};
    EXPECT_TRUE(near(v.back(), tip, 1e-9));
    ASSERT_EQ(g.handles.size(), 1u);
    EXPECT_EQ(g.handles[0], (Handle{tip, {100, 50}, 0.002, 0.001, 0, -1000000, 1000000}));
    // The arc leaves the ellipse 10 degrees either side of the tip's direction.
    const double pang = std::atan2(tip.y - 50, tip.x - 100);
    const Point start = v.front();
    // Both directions plus 10 degrees stay below 180, so the angles can be compared without
    // wrapping. Dividing by the radii 100 and 50 in the next check then proves that the start lies
    // on the ellipse itself.
    EXPECT_NEAR(std::atan2(start.y - 50, start.x - 100), pang + 10 * kPi / 180, 1e-9);
    EXPECT_NEAR(std::hypot((start.x - 100) / 100, (start.y - 50) / 50), 1, 1e-12);
  }
}

TEST(Callouts, border_callout1_line_reaches_outside_the_box) {
  const Geometry g = built("borderCallout1", {}, 200, 100);
  ASSERT_EQ(g.subpaths.size(), 2u);
  EXPECT_EQ(g.subpaths[1].fill, PathFill::none);
  // Both ends lie left of the box, at x = -16.666 and -76.666, and the far end is also below it.
  // The line must not be clipped or clamped to the box.
  EXPECT_TRUE(near(vertices(g.subpaths[1].path), {{-0.08333 * 200, 18.75}, {-0.38333 * 200, 112.5}}, 1e-9));
}

// The shorter side is 100, so the unit is 30 and the icon's square runs from (20, 70) to (80, 130)
// around the centre (50, 100). The walls of the house stand at 0.7 of a unit: 50 - 21 = 29 and 50
// + 21 = 71.
TEST(ActionButtons, icons_sit_around_the_centre_in_units_of_three_tenths_ss) {
  const Geometry home = built("actionButtonHome", {}, 100, 200);
  ASSERT_EQ(home.subpaths.size(), 2u);
  EXPECT_EQ(home.subpaths[1].fill, PathFill::darkenLess);
  EXPECT_TRUE(near(vertices(home.subpaths[1].path),
                   {{50, 70}, {80, 100}, {71, 100}, {71, 130}, {29, 130}, {29, 100}, {20, 100}}, 1e-9));
  // The blank button keeps a second subpath, only with nothing in it, so index 1 is valid here as
  // well.
  EXPECT_TRUE(built("actionButtonBlank", {}, 100, 200).subpaths[1].path.empty());
  const auto help = built("actionButtonHelp", {}, 100, 200).subpaths[1].path.bounds();
  ASSERT_TRUE(help);
  EXPECT_TRUE(near(*help, {20, 70, 80, 130}, 1e-6));
  // Walks the preset table instead of a list of names, so a button added to the group is checked
  // too. The icon must affect neither the text, which takes the whole box, nor the first subpath,
  // which stays a plain rectangle.
  for (const PresetInfo& p : PRESETS) {
    if (p.group != PresetGroup::ActionButtons) continue;
    const Geometry g = built(p.name, {}, 100, 200);
    EXPECT_EQ(g.text, (Rect{0, 0, 100, 200})) << p.name;
    EXPECT_EQ(g.subpaths[0].path, corner_rect({}, 100, 200)) << p.name;
  }
}

}  // namespace
}  // namespace sheetloom_geom::preset

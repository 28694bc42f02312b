/*
 * Pins the static side of the presets: which rows PRESETS holds, in what order, and what info()
 * returns for a name. The catalogue tests combine a walk over the whole table, which catches
 * added, lost or doubled rows, with samples that fix single positions, default values and display
 * names. The remaining tests cover helpers that take a name or a size directly: the two name
 * predicates, the four edge sites, and simple(), which wraps a path into a Geometry. The
 * predicates accept names that have no row, so their answers do not show that a preset exists.
 */
#include "geom/preset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sheetloom_geom::preset {
namespace {

// One row counter runs through the groups without being reset, so a group that is too long, too
// short or split shifts what follows and fails at the first wrong row.
TEST(Catalogue, holds_the_groups_contiguously_in_their_order_and_sizes) {
  const std::vector<std::pair<PresetGroup, std::size_t>> groups{
      {PresetGroup::Lines, 6},       {PresetGroup::Rectangles, 9},       {PresetGroup::Basic, 53},
      {PresetGroup::BlockArrows, 31}, {PresetGroup::Equation, 6},        {PresetGroup::Flowchart, 29},
      {PresetGroup::StarsAndBanners, 21}, {PresetGroup::Callouts, 16}, {PresetGroup::ActionButtons, 12}};
  std::size_t row = 0;
  for (const auto& [group, size] : groups) {
    for (std::size_t i = 0; i < size; ++i, ++row) {
      // Stops the test before a short table would be indexed past its end.
      ASSERT_LT(row, PRESETS.size());
      EXPECT_EQ(PRESETS[row].group, group) << PRESETS[row].name;
    }
  }
  // The sizes add up to 183. Without this line, rows appended after the last group would go
  // unnoticed.
  EXPECT_EQ(row, PRESETS.size());
  std::set<std::string_view> names;
  // insert() reports false in second when the name is already in the set, which makes the failure
  // name the duplicate.
  for (const PresetInfo& p : PRESETS) EXPECT_TRUE(names.insert(p.name).second) << p.name << " twice";
}

TEST(Catalogue, keeps_the_fixed_order_at_group_edges) {
  // The indexes follow from the group sizes: 6 + 9 = 15 is the first Basic row, adding 53 gives 68
  // for the first block arrow, and 182 is the last of 183 rows. Code that stores row numbers would
  // break if these moved.
  const std::vector<std::pair<std::size_t, std::string_view>> rows{
      {0, "line"},          {5, "lineInv"},          {6, "rect"},           {14, "round2DiagRect"},
      {15, "textBox"},      {67, "chartPlus"},       {68, "rightArrow"},    {98, "quadArrowCallout"},
      {99, "mathPlus"},     {105, "flowChartProcess"}, {133, "flowChartOfflineStorage"}, {134, "irregularSeal1"},
      {154, "doubleWave"},  {155, "wedgeRectCallout"}, {170, "accentBorderCallout3"},
      {171, "actionButtonBackPrevious"}, {182, "actionButtonBlank"}};
  for (const auto& [index, name] : rows) EXPECT_EQ(PRESETS[index].name, name) << index;
}

TEST(Catalogue, adjust_defaults_are_the_standards_without_stretch_guides) {
  // Two units are mixed here. Sizes are parts of 100000, while angles count 60000 to a degree, so
  // 16200000 in arc, pie and chord is 270 degrees and 10800000 is 180. An empty list, as for
  // pentagon or decagon, is an expected result and not a gap.
  const std::vector<std::pair<std::string_view, std::vector<double>>> rows{
      {"bentConnector3", {50000}},
      {"curvedConnector3", {50000}},
      {"roundRect", {16667}},
      {"snip2DiagRect", {0, 16667}},
      {"hexagon", {25000}},
      {"star5", {19098}},
      {"star6", {28868}},
      {"star7", {34601}},
      {"star10", {42533}},
      {"pentagon", {}},
      {"heptagon", {}},
      {"decagon", {}},
      {"dodecagon", {}},
      {"pie", {0, 16200000}},
      {"chord", {2700000, 16200000}},
      {"blockArc", {10800000, 0, 25000}},
      {"smileyFace", {4653}},
      {"gear6", {15000, 3526}},
      {"gear9", {10000, 1763}},
      {"arc", {16200000, 0}},
      {"uturnArrow", {25000, 25000, 25000, 43750, 75000}},
      {"circularArrow", {12500, 1142319, 20457681, 10800000, 12500}},
      {"leftCircularArrow", {12500, -1142319, 1142319, 10800000, 12500}},
      {"leftRightCircularArrow", {12500, 1142319, 20457681, 11942319, 12500}},
      {"rightArrowCallout", {25000, 25000, 25000, 64977}},
      {"quadArrowCallout", {18515, 18515, 18515, 48123}},
      {"mathNotEqual", {23520, 6600000, 11760}},
      {"wedgeRectCallout", {-20833, 62500}},
      {"borderCallout3", {18750, -8333, 18750, -16667, 100000, -16667, 112963, -8333}},
      {"textBox", {}},
      {"rect", {}},
  };
  for (const auto& [name, want] : rows) {
    const auto row = info(name);
    ASSERT_TRUE(row) << name;
    // Vectors compare by length, order and value, so a default moved to another index fails even
    // when the numbers are the same.
    EXPECT_EQ(std::vector<double>(row->adjust_defaults.begin(), row->adjust_defaults.end()), want) << name;
  }
}

TEST(Catalogue, display_names_follow_each_groups_rules) {
  // Splitting a name into words would not give these texts: homePlate reads as a pentagon arrow,
  // can as a cylinder, and leftCircularArrow as counter-clockwise. In the callouts borderCallout1
  // does not mention its border, whereas callout3 states that it has none.
  const std::vector<std::pair<std::string_view, std::string_view>> rows{
      {"line", "Line"},
      {"bentConnector2", "Connector: Elbow (one bend)"},
      {"lineInv", "Line: Rising"},
      {"rect", "Rectangle"},
      {"snipRoundRect", "Rectangle: Top Corners One Rounded and One Snipped"},
      {"textBox", "Text Box"},
      {"ellipse", "Oval"},
      {"nonIsoscelesTrapezoid", "Trapezoid: Uneven Sides"},
      {"lightningBolt", "Lightning Bolt"},
      {"noSmoking", "\"Not Allowed\" Symbol"},
      {"corner", "L-Shape"},
      {"plus", "Cross"},
      {"can", "Cylinder"},
      {"chartStar", "Chart Marker: Star Lines"},
      {"leftRightUpArrow", "Arrow: Left-Right-Up"},
      {"uturnArrow", "Arrow: U-Turn"},
      {"curvedDownArrow", "Arrow: Curved Down"},
      {"bentUpArrow", "Arrow: Bent-Up"},
      {"homePlate", "Arrow: Pentagon"},
      {"leftCircularArrow", "Arrow: Circular Counter-clockwise"},
      {"leftRightCircularArrow", "Arrow: Circular Two-headed"},
      {"upDownArrowCallout", "Callout: Up-Down Arrow"},
      {"mathMultiply", "Multiplication Sign"},
      {"flowChartSummingJunction", "Flowchart: Summing Junction"},
      {"flowChartInputOutput", "Flowchart: Data"},
      {"flowChartOffpageConnector", "Flowchart: Off-page Connector"},
      {"flowChartMagneticDrum", "Flowchart: Direct Access Storage"},
      {"irregularSeal2", "Explosion: 14 Points"},
      {"star24", "Star: 24 Points"},
      {"ellipseRibbon2", "Ribbon: Curved and Tilted Up"},
      {"wedgeRoundRectCallout", "Speech Bubble: Rectangle with Corners Rounded"},
      {"cloudCallout", "Thought Bubble: Cloud"},
      {"borderCallout1", "Callout: Line"},
      {"accentCallout2", "Callout: Bent Line with Accent Bar"},
      {"callout3", "Callout: Double Bent Line with No Border"},
      {"accentBorderCallout1", "Callout: Line with Border and Accent Bar"},
      {"actionButtonReturn", "Action Button: Go Back"},
      {"actionButtonBlank", "Action Button: Custom"},
  };
  for (const auto& [name, display] : rows) {
    const auto row = info(name);
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->display_name, display) << name;
  }
}

TEST(Info, matches_names_exactly) {
  EXPECT_FALSE(info("RoundRect"));
  // A missing row does not mean the name cannot be drawn: build() accepts bentConnector4, and its
  // adjust values then default to 0.
  EXPECT_FALSE(info("bentConnector4"));
  EXPECT_FALSE(info(""));
  EXPECT_FALSE(info("rect "));
  const auto text_box = info("textBox");
  ASSERT_TRUE(text_box);
  // textBox follows straight after the rectangles in the table but is the first row of the Basic
  // group.
  EXPECT_EQ(text_box->group, PresetGroup::Basic);
  EXPECT_TRUE(text_box->adjust_defaults.empty());
}

TEST(IsLineLike, is_a_prefix_test_for_connectors) {
  // Only the bent and curved connectors match by prefix, with any ending or none. "line", "arc"
  // and "straightConnector1" must match whole, so lineInv is not line-like here although it
  // belongs to the Lines group and is drawn open.
  const std::vector<std::pair<std::string_view, bool>> rows{
      {"line", true},          {"arc", true},           {"straightConnector1", true}, {"bentConnector", true},
      {"bentConnector3", true}, {"bentConnector42", true}, {"curvedConnectorXyz", true}, {"curvedConnector", true},
      {"lineInv", false},      {"straightConnector2", false}, {"blockArc", false},     {"Arc", false},
      {"", false},             {"Line", false}};
  for (const auto& [name, want] : rows) EXPECT_EQ(is_line_like(name), want) << name;
}

TEST(MitredByDefault, names_the_29_presets_and_every_action_button) {
  // The list follows no symmetry that could be used to complete it: rightArrow is in and leftArrow
  // is not, star5 and star6 are in and star7 is not.
  const std::vector<std::string_view> mitred{
      "plus",          "rightArrow",       "upArrow",          "downArrow",        "upDownArrow",
      "leftUpArrow",   "bentUpArrow",      "stripedRightArrow", "notchedRightArrow", "chevron",
      "leftArrowCallout", "leftRightArrowCallout", "upDownArrowCallout", "quadArrowCallout", "mathPlus",
      "mathMinus",     "mathMultiply",     "mathEqual",        "mathNotEqual",     "star5",
      "star6",         "star8",            "star10",           "star12",           "star16",
      "star24",        "star32",           "ellipseRibbon",    "ellipseRibbon2"};
  for (std::string_view name : mitred) EXPECT_TRUE(mitred_by_default(name)) << name;
  // Action buttons match by prefix, so even an ending that no row has is accepted.
  for (std::string_view name : {"actionButton", "actionButtonHome", "actionButtonAnything"}) {
    EXPECT_TRUE(mitred_by_default(name)) << name;
  }
  std::size_t count = 0;
  // Each true adds 1. Counting over the catalogue finds a thirtieth mitred preset that the list
  // above would miss; the buttons are left out because their prefix rule is tested separately.
  for (const PresetInfo& p : PRESETS) count += mitred_by_default(p.name) && !p.name.starts_with("actionButton");
  EXPECT_EQ(count, 29u);
  for (std::string_view name : {"leftArrow", "leftRightArrow", "quadArrow", "star4", "star7", "homePlate",
                                "mathDivide", "rightArrowCallout", "Plus", ""}) {
    EXPECT_FALSE(mitred_by_default(name)) << name;
  }
}

TEST(MidSites, are_the_four_edge_middles_in_order) {
  // The order is top, left, bottom, right. Anything that refers to a site by its index depends on
  // it, so it must not be sorted or rotated.
  EXPECT_EQ(mid_sites(200, 100), (std::vector<Point>{{100, 0}, {0, 50}, {100, 100}, {200, 50}}));
  // An empty box still has four sites, all at the origin, so the indexes stay valid.
  EXPECT_EQ(mid_sites(0, 0), (std::vector<Point>(4, Point{0, 0})));
}

TEST(Simple, wraps_a_path_as_one_stroked_filled_subpath) {
  Path path;
  path.move_to({0, 0});
  path.line_to({5, 5});
  // The text rectangle is stored as given, even though it has nothing to do with the 10 by 20 box;
  // the box only determines the sites. The open path is kept as it is, with no closing element
  // added.
  const Geometry g = simple(path, {1, 2, 3, 4}, 10, 20);
  ASSERT_EQ(g.subpaths.size(), 1u);
  EXPECT_EQ(g.subpaths[0], (SubPath{path, true, false, PathFill::norm}));
  EXPECT_TRUE(g.handles.empty());
  EXPECT_EQ(g.sites, mid_sites(10, 20));
  EXPECT_EQ(g.text, (Rect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace sheetloom_geom::preset

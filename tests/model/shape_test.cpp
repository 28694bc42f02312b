/*
 * Checks the shape model by building small values and comparing what its functions return: names
 * read from XML, line detection, defaults, copies, ink widths, tree walks and path text. Many
 * tests are tables of input and expected result looped under SCOPED_TRACE, so a failure names its
 * row and the remaining rows still run. The small builder functions fill in only the fields a test
 * needs, and nested group builders make the trees for the walk tests. No state passes from one
 * test to another.
 */
#include "model/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sheetloom_model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PhType, reads_xml_names_with_body_for_anything_else) {
  // Each pair is checked in both directions, so from_xml and xml_name have to stay inverses for
  // these sixteen values. A type added to only one of the two mappings would fail here once it is
  // listed.
  const std::pair<const char*, PhTypeValue> known[] = {
      {"title", PhType::Title},   {"ctrTitle", PhType::CtrTitle}, {"subTitle", PhType::SubTitle},
      {"body", PhType::Body},     {"obj", PhType::Obj},           {"chart", PhType::Chart},
      {"tbl", PhType::Tbl},       {"clipArt", PhType::ClipArt},   {"dgm", PhType::Dgm},
      {"media", PhType::Media},   {"pic", PhType::Pic},           {"dt", PhType::Dt},
      {"ftr", PhType::Ftr},       {"sldNum", PhType::SldNum},     {"hdr", PhType::Hdr},
      {"sldImg", PhType::SldImg},
  };
  for (const auto& [name, want] : known) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PhType::from_xml(name), want);
    EXPECT_EQ(PhType(want).xml_name(), name);
  }
  // Matching is exact: "Title" fails on case and "title " on its trailing space. The result for an
  // unknown name is Body, not an empty value, so a caller cannot tell it from a real "body".
  for (const char* name : {"", "Title", "SLDNUM", "footer", "title "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PhType::from_xml(name), PhType::Body);
  }
}

// The kind defaults to Plain, so a test that passes only a geometry sees what the geometry alone
// decides.
Shape with_geometry(Geom geometry, ShapeKind kind = ShapeKind::Plain{}) {
  Shape shape;
  shape.geometry = std::move(geometry);
  shape.kind = std::move(kind);
  return shape;
}

TEST(Shape, is_line_for_connectors_and_line_like_presets) {
  struct Case {
    const char* name;
    Shape shape;
    bool line;
  };
  // A connector counts as a line whatever its geometry, even a rect. For a plain shape the preset
  // name decides, and "lineInv" shows that beginning with "line" is not enough. A plain custom
  // outline is not a line even when its path is a single straight segment.
  const Case cases[] = {
      {"connector with a custom outline", with_geometry(Geom::Custom{}, ShapeKind::Connector{}), true},
      {"connector drawn as a rect", with_geometry(Geom::Preset{"rect", {}}, ShapeKind::Connector{}), true},
      {"plain bentConnector3", with_geometry(Geom::Preset{"bentConnector3", {50000}}), true},
      {"plain line", with_geometry(Geom::Preset{"line", {}}), true},
      {"plain arc", with_geometry(Geom::Preset{"arc", {}}), true},
      {"plain rect", with_geometry(Geom::Preset{"rect", {}}), false},
      {"plain lineInv", with_geometry(Geom::Preset{"lineInv", {}}), false},
      {"custom outline", with_geometry(Geom::Custom{{CustomPath{"M 0 0 L 1 1", 1, 1}}}), false},
      {"default shape", Shape{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shape.is_line(), c.line);
  }
}

TEST(Shape, default_is_a_plain_rect_with_nothing_set) {
  const Shape shape;
  EXPECT_EQ(shape.id, 0u);
  EXPECT_TRUE(shape.kind.is<ShapeKind::Plain>());
  EXPECT_EQ(shape.geometry, Geom(Geom::Preset{"rect", {}}));
  // A default Geom is itself the rect preset, so the default shape gets its outline from there and
  // not from an empty geometry.
  EXPECT_EQ(Geom{}, Geom(Geom::Preset{"rect", {}}));
  EXPECT_TRUE(shape.name.empty() && shape.description.empty() && shape.title.empty() && shape.tags.empty());
  EXPECT_FALSE(shape.hidden || shape.decorative || shape.locked || shape.text_box);
  EXPECT_FALSE(shape.placeholder || shape.transform || shape.style || shape.fill || shape.line || shape.effects ||
               shape.text || shape.click || shape.hover || shape.diagram);
}

TEST(Shape, copies_are_deep_down_to_a_chart) {
  chart::Chart chart;
  chart.title = "Sales";
  Shape frame;
  frame.kind = ShapeKind::Chart{Box<chart::Chart>(chart)};
  Shape copy = frame;
  // The change goes through the copy's boxed chart. If copying a Shape shared the box's content,
  // the frame's title would turn into "Costs" as well.
  copy.kind.get_if<ShapeKind::Chart>()->chart->title = "Costs";
  EXPECT_EQ(frame.kind.get_if<ShapeKind::Chart>()->chart->title, "Sales");
  EXPECT_NE(copy, frame);
}

TEST(Ink, sample_width_follows_pressure_unless_legacy) {
  struct Case {
    bool legacy;
    double width;
    float pressure;
    double want;
  };
  // The result is the absolute width times the pressure, with the pressure held between 0.08 and
  // 1: pressure 0.02 with width -2 gives 2 * 0.08 = 0.16, and 1.5 gives 2 * 1 = 2. A NaN or
  // infinite pressure counts as full pressure. Legacy ink ignores the pressure, and a width that
  // is not finite gives 0 in both modes.
  const Case cases[] = {
      {false, -2, 0.02f, 0.16},
      {false, -2, 1.5f, 2},
      {false, -2, std::numeric_limits<float>::quiet_NaN(), 2},
      {false, -2, std::numeric_limits<float>::infinity(), 2},
      {false, 2, 0.5f, 1},
      {true, -2, 0.02f, 2},
      {true, -2, 1.5f, 2},
      {false, kNaN, 0.5f, 0},
      {true, kInf, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.legacy << " " << c.width << " " << c.pressure);
    // EXPECT_NEAR absorbs float rounding but still fails on a NaN result, so the last two rows
    // show that a real 0 comes back.
    EXPECT_NEAR(ink_sample_width(c.legacy, c.width, c.pressure), c.want, 1e-9);
  }
}

TEST(Ink, pressure_is_legacy_only_when_every_sample_reads_a_half) {
  auto samples = [](std::initializer_list<float> pressures) {
    std::vector<InkSample> out;
    for (float p : pressures) out.push_back({0, 0, p});
    return out;
  };
  // An "every sample" test over an empty list would naturally come out true, so the empty case
  // needs its own answer: no samples means not legacy.
  EXPECT_FALSE(ink_pressure_is_legacy({}));
  // Samples need not be exactly 0.5. A distance of 0.0009 is still accepted while 0.002 is not,
  // and one sample outside the tolerance, or one NaN, makes the whole stroke not legacy.
  EXPECT_TRUE(ink_pressure_is_legacy(samples({0.5f, 0.5009f})));
  EXPECT_TRUE(ink_pressure_is_legacy(samples({0.4995f})));
  EXPECT_FALSE(ink_pressure_is_legacy(samples({0.5f, 0.502f})));
  EXPECT_FALSE(ink_pressure_is_legacy(samples({0.5f, std::numeric_limits<float>::quiet_NaN()})));
}

Shape named(std::string name) {
  Shape shape;
  shape.name = std::move(name);
  return shape;
}

Shape group_of(std::string name, std::vector<Shape> members) {
  Shape shape = named(std::move(name));
  shape.kind = ShapeKind::Group{std::move(members), {}};
  return shape;
}

TEST(Walk, visits_pre_order_with_depths) {
  // A group is visited before its members, and its whole subtree before its next sibling. So c,
  // inside h inside g, comes at depth 2 ahead of the top-level d at depth 0.
  const std::vector<Shape> tree = {named("a"), group_of("g", {named("b"), group_of("h", {named("c")})}), named("d")};
  std::string visited;
  walk(tree, [&](const Shape& shape, unsigned depth) { visited += shape.name + std::to_string(depth) + " "; });
  EXPECT_EQ(visited, "a0 g0 b1 h1 c2 d0 ");
}

TEST(Walk, stops_below_depth_64) {
  // One shape at each of 71 depths: a leaf inside 70 nested groups.
  Shape nested = named("leaf");
  for (int i = 0; i < 70; ++i) nested = group_of("group", {std::move(nested)});
  std::vector<Shape> tree = {std::move(nested)};
  unsigned deepest = 0;
  int visited = 0;
  walk(tree, [&](const Shape&, unsigned depth) {
    deepest = std::max(deepest, depth);
    ++visited;
  });
  // The limit is inclusive: depths 0 to 64 are visited, which makes 65 shapes, and the six at
  // depths 65 to 70 are skipped without an error.
  EXPECT_EQ(deepest, 64u);
  EXPECT_EQ(visited, 65);
}

TEST(Walk, can_change_the_shapes_it_visits) {
  std::vector<Shape> tree = {group_of("g", {named("b")})};
  std::uint32_t counter = 10;
  // Ids follow the visiting order, and next_id advances the counter before giving its value: from
  // 10, the group gets 11 and its member 12. The callback takes a non-const reference, so the ids
  // land in the tree itself.
  walk(tree, [&](Shape& shape, unsigned) { shape.id = next_id(counter); });
  EXPECT_EQ(tree[0].id, 11u);
  EXPECT_EQ(tree[0].kind.get_if<ShapeKind::Group>()->members[0].id, 12u);
}

TEST(PathText, writes_numbers_with_at_most_three_decimals) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are rounded to three decimals and trailing zeros dropped, so 2/3 gives "0.667" and
  // 999.9996 carries over to "1000". A small negative that rounds to zero loses its sign.
  // Magnitudes are capped at 1e15, which keeps 1e20 from producing a longer number, and NaN and
  // both infinities become "0".
  const Case cases[] = {
      {12, "12"},
      {-3.5, "-3.5"},
      {0.125, "0.125"},
      {1.0 / 3, "0.333"},
      {2.0 / 3, "0.667"},
      {100, "100"},
      {10.1, "10.1"},
      {-0.0001, "0"},
      {-0.0, "0"},
      {0.0004, "0"},
      {0.0006, "0.001"},
      {999.9996, "1000"},
      {1e20, "1000000000000000"},
      {-1e20, "-1000000000000000"},
      {1e15, "1000000000000000"},
      {kNaN, "0"},
      {kInf, "0"},
      {-kInf, "0"},
      {123456789.123456, "123456789.123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    EXPECT_EQ(PathText::number(c.value), c.text);
  }
}

TEST(PathText, writes_each_command_and_number_followed_by_a_space_trimmed_at_the_end) {
  PathText path;
  path.move_to(0, 0);
  path.line_to(10, 0.5);
  path.quad_to(1, 2, 3, 4);
  path.cubic_to(1, 2, 3, 4, 5.25, 6);
  path.close();
  EXPECT_EQ(path.take(), "M 0 0 L 10 0.5 Q 1 2 3 4 C 1 2 3 4 5.25 6 Z");
  // take hands over the text and leaves the path empty, so the same object can start a new path
  // right after.
  EXPECT_EQ(path.take(), "");
  // Coordinates follow the same limits as PathText::number: 1e300 is capped at 1e15 and NaN is
  // written as 0, so the path text stays parseable.
  path.move_to(1e300, kNaN);
  EXPECT_EQ(path.take(), "M 1000000000000000 0");
}

}  // namespace
}  // namespace sheetloom_model

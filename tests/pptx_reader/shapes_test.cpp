/*
 * Checks how the XML of a slide's shape tree becomes model shapes, along with its backgrounds,
 * control pictures and text areas. Tests write fragments that Deck::el wraps in a root element and
 * parses; Deck::tree and Deck::one then pass them to shapes::sp_tree with the deck's Imp and
 * slide. The Imp carries the id counter, media list and budget, and an IdCtx the id map and shape
 * count, so one reading affects the next that shares them. Tests that check messages create a
 * Warnings object before the reading it is to observe.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ctx_zip.h"
#include "package_fixture.h"
#include "pptx/read/shapes.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::shapes_tests {
namespace {

using sheetloom_model::Background;
using sheetloom_model::Connection;
using sheetloom_model::Fill;
using sheetloom_model::Geom;
using sheetloom_model::Shape;
using sheetloom_model::ShapeKind;
using sheetloom_model::Theme;
using sheetloom_model::text::TextAnchor;
using shapes::Area;
using shapes::IdCtx;
using testing::Warnings;

constexpr const char* kSlide = "ppt/slides/slide1.xml";
// Declared on each root that el builds. Snippets that use further prefixes, such as p14 or mc,
// declare those themselves.
constexpr const char* kNs = R"( xmlns:p="P" xmlns:a="A" xmlns:r="R")";
// Fresh ids start above this in every fixture.
constexpr std::uint32_t kCounter = 5000;

std::string rel(const char* id, const char* kind, const char* target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/" + kind + "\" Target=\"" + target + "\"/>";
}

// A slide whose relationships reach a picture, a missing picture, a video,
// a sound and a 3-D model, and the package parts behind them.
struct Deck {
  // The targets of rGone and rLostModel have no entry in this zip, so those relationships resolve
  // to a part name but not to any data.
  std::vector<std::uint8_t> bytes = ctx_zip::zip({
      {kSlide, std::string("<p:sld") + kNs + "/>"},
      {"ppt/slides/_rels/slide1.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           rel("rImg", "image", "../media/image1.png") + rel("rGone", "image", "../media/gone.png") +
           rel("rVid", "video", "../media/clip1.mp4") + rel("rAud", "audio", "../media/sound1.wav") +
           rel("rModel", "model3d", "../media/model1.glb") + rel("rLostModel", "model3d", "../media/lost.glb") +
           rel("rInk", "customXml", "../ink/ink1.xml") + "</Relationships>"},
      {"ppt/media/image1.png", "png"},
      {"ppt/media/clip1.mp4", "mp4"},
      {"ppt/media/sound1.wav", "wav"},
      {"ppt/media/model1.glb", "glb"},
      {"ppt/ink/ink1.xml", "<ink/>"},
  });
  // Declaration order matters from bytes to slide: package is opened from bytes, and imp and slide
  // are both built from package.
  opc::Package package = opc::Package::open(bytes).value();
  Imp imp{package, kCounter};
  Part slide = make_slide();
  // Owns the element parsed last, so that el can return a reference instead of a copy.
  xml::El holder;

  Part make_slide() {
    auto doc = load(package, kSlide);
    EXPECT_TRUE(doc);
    return Part(package, kSlide, *doc);
  }

  // The result refers to holder. The next call to el, tree or one replaces what it points at, so
  // use it before then. A snippet that does not parse fails the test and leaves an empty element.
  const xml::El& el(std::string_view inner, std::string_view root = "p:spTree") {
    auto doc = xml::parse("<" + std::string(root) + kNs + ">" + std::string(inner) + "</" + std::string(root) + ">");
    EXPECT_TRUE(doc.ok()) << inner;
    holder = doc.ok() ? std::move(doc.value().root) : xml::El{};
    return holder;
  }

  std::vector<Shape> tree(std::string_view inner, IdCtx& ids) { return shapes::sp_tree(imp, slide, ids, el(inner), 0); }
  // Each call starts with an empty id map and a shape count of zero, while the counter, media and
  // budget of imp go on from the last reading.
  std::vector<Shape> tree(std::string_view inner) {
    IdCtx ids;
    return tree(inner, ids);
  }
  // The name of the media item with that id, or "" when there is none.
  std::string media_name(sheetloom_model::MediaId id) const {
    for (const auto& item : imp.media)
      if (item.id == id) return item.name;
    return "";
  }
  // A count other than one fails the test, but the caller still gets a shape to check: the first
  // one, or an empty one.
  Shape one(std::string_view inner) {
    auto shapes = tree(inner);
    EXPECT_EQ(shapes.size(), 1u) << inner;
    return shapes.empty() ? Shape{} : shapes.front();
  }
};

// The first argument is the whole attribute, name and quotes included, not just its value.
std::string sp(std::string_view id_attr, std::string_view inner = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr " + std::string(id_attr) + " name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>" +
         std::string(inner) + "</p:sp>";
}

// The fixed id 900 is the one that ends the expected id lists wherever the connector is a
// top-level shape.
std::string cxn(std::string_view ends) {
  return "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"900\" name=\"c\"/><p:cNvCxnSpPr>" + std::string(ends) +
         "</p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";
}

// The walk goes into groups as well, and with several connectors the last one visited wins. The
// result points into the given vector, which must stay alive and unchanged while it is used.
const ShapeKind::Connector* connector_in(const std::vector<Shape>& shapes) {
  const ShapeKind::Connector* found = nullptr;
  sheetloom_model::walk(shapes, [&](const Shape& s, unsigned) {
    if (auto* c = s.kind.get_if<ShapeKind::Connector>()) found = c;
  });
  return found;
}

// Ids from 2 to 1073741823 are kept; others, and repeats, get the next number above kCounter in
// tree order. Connector ends name file ids and are translated through the same map. With 5 used
// twice, the first shape keeps 5, the second becomes 5001, and both ends point at 5. An end
// without idx gets site 0.
TEST(ShapeIds, KeptWhenUsableFreshOtherwiseAndConnectorsFollow) {
  struct Case {
    const char* name;
    std::string tree;
    std::vector<std::uint32_t> ids;  // top-level shapes in order
    std::optional<Connection> start;
    std::optional<Connection> end;
  };
  // In the clamping case the ends differ in text from the ids they reach: -3 and -1 both become 0,
  // and 99999999999 and 4294967295 both become 4294967295. Clamping shapes and ends differently
  // would leave these connectors loose.
  const std::vector<Case> cases = {
      {"a repeated id goes to the first holder", sp("id=\"5\"") + sp("id=\"5\"") +
           cxn(R"(<a:stCxn id="5" idx="2"/><a:endCxn id="5"/>)"),
       {5, kCounter + 1, 900}, Connection{5, 2}, Connection{5, 0}},
      {"ids outside 2..2^30-1 are replaced and ends follow them",
       sp("id=\"1\"") + sp("id=\"1073741824\"") + sp("id=\"1073741823\"") +
           cxn(R"(<a:stCxn id="1" idx="1"/><a:endCxn id="1073741824" idx="3"/>)"),
       {kCounter + 1, kCounter + 2, 1073741823, 900}, Connection{kCounter + 1, 1}, Connection{kCounter + 2, 3}},
      {"an end naming no shape is dropped", sp("id=\"7\"") + cxn(R"(<a:stCxn id="7"/><a:endCxn id="42"/>)"),
       {7, 900}, Connection{7, 0}, std::nullopt},
      {"a negative and a huge id clamp and still map",
       sp("id=\"-3\"") + sp("id=\"99999999999\"") + cxn(R"(<a:stCxn id="-1"/><a:endCxn id="4294967295"/>)"),
       {kCounter + 1, kCounter + 2, 900}, Connection{kCounter + 1, 0}, Connection{kCounter + 2, 0}},
      {"a graphic frame is a shape of the tree",
       R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="12" name="f"/></p:nvGraphicFramePr><a:graphic>)"
       R"(<a:graphicData uri="urn:x"/></a:graphic></p:graphicFrame>)" +
           cxn(R"(<a:stCxn id="12" idx="1"/>)"),
       {12, 900}, Connection{12, 1}, std::nullopt},
      {"a connector inside a group reaches a top-level shape",
       sp("id=\"10\"") + "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"11\" name=\"g\"/></p:nvGrpSpPr>" +
           cxn(R"(<a:stCxn id="10"/>)") + "</p:grpSp>",
       {10, 11}, Connection{10, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new deck puts the counter back to 5000, which the expected ids rely on.
    Deck deck;
    IdCtx ids;
    auto shapes = deck.tree(c.tree, ids);
    std::vector<std::uint32_t> got;
    // Only the top level is listed, so the case with a connector inside a group expects 10 and 11
    // but no 900.
    for (const auto& s : shapes) got.push_back(s.id);
    EXPECT_EQ(got, c.ids);
    const auto* conn = connector_in(shapes);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->start, c.start);
    EXPECT_EQ(conn->end, c.end);
  }
}

TEST(ShapeIds, NoFileIdsLeaveConnectorsUnconnectedAndRenumberingGivesFreshIds) {
  Deck deck;
  // None of these three has a file id, and the second has no properties at all, yet each still
  // becomes a shape with a fresh number.
  const std::string bare = R"(<p:sp><p:nvSpPr/></p:sp><p:sp/><p:cxnSp><p:nvCxnSpPr><p:cNvCxnSpPr>)"
                           R"(<a:stCxn id="1"/><a:endCxn id="2"/></p:cNvCxnSpPr></p:nvCxnSpPr></p:cxnSp>)";
  IdCtx bare_ids;
  auto shapes = deck.tree(bare, bare_ids);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].id, kCounter + 1);
  EXPECT_EQ(shapes[2].id, kCounter + 3);
  EXPECT_TRUE(bare_ids.map.empty());
  const auto* conn = connector_in(shapes);
  ASSERT_NE(conn, nullptr);
  // The ends ask for 1 and 2, but fresh numbers are not entered in the map, so there is nothing to
  // match them with.
  EXPECT_EQ(conn->start, std::nullopt);
  EXPECT_EQ(conn->end, std::nullopt);

  // With renumber set, even usable ids are replaced. The map still leads from each file id to its
  // new number, so 5 gives 5004 and 6 gives 5005. Numbering goes on from 5003 because the counter
  // belongs to the Imp, not to the IdCtx.
  IdCtx fresh;
  fresh.renumber = true;
  shapes = deck.tree(sp("id=\"5\"") + sp("id=\"6\"") + sp("id=\"5\""), fresh);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].id, kCounter + 4);
  EXPECT_EQ(shapes[1].id, kCounter + 5);
  EXPECT_EQ(shapes[2].id, kCounter + 6);
  EXPECT_EQ(fresh.map.at(5), kCounter + 4);  // the first holder keeps the entry
  EXPECT_EQ(fresh.map.at(6), kCounter + 5);
  EXPECT_EQ(fresh.count, 3u);
}

TEST(ShapeIds, NonVisualPropertiesAndPlaceholders) {
  Deck deck;
  Shape s = deck.one(
      R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="Title 1" descr="d" title="t" hidden="1">)"
      R"(<a:extLst><a:ext><adec:decorative xmlns:adec="X" val="1"/></a:ext></a:extLst></p:cNvPr>)"
      R"(<p:cNvSpPr txBox="1"/><p:nvPr><p:ph type="ctrTitle" idx="4294967296" orient="vert" sz="half" hasCustomPrompt="1"/>)"
      R"(</p:nvPr></p:nvSpPr></p:sp>)");
  EXPECT_EQ(s.name, "Title 1");
  EXPECT_EQ(s.description, "d");
  EXPECT_EQ(s.title, "t");
  EXPECT_TRUE(s.hidden);
  EXPECT_TRUE(s.decorative);
  EXPECT_TRUE(s.text_box);
  ASSERT_TRUE(s.placeholder);
  EXPECT_EQ(s.placeholder->type, sheetloom_model::PhType::CtrTitle);
  // The file says 4294967296, one more than 32 bits hold; it is held at the largest value instead
  // of wrapping to 0.
  EXPECT_EQ(s.placeholder->index, 4294967295u);
  EXPECT_TRUE(s.placeholder->vertical);
  EXPECT_EQ(s.placeholder->size, "half");
  EXPECT_TRUE(s.placeholder->custom_prompt);

  // An empty ph element still makes a placeholder, with type Obj and index 0. A missing size stays
  // unset, so it can be told apart from one that was written.
  Shape obj = deck.one(R"(<p:sp><p:nvSpPr><p:cNvPr id="3"/><p:nvPr><p:ph/></p:nvPr></p:nvSpPr></p:sp>)");
  ASSERT_TRUE(obj.placeholder);
  EXPECT_EQ(obj.placeholder->type, sheetloom_model::PhType::Obj);
  EXPECT_EQ(obj.placeholder->index, 0u);
  EXPECT_FALSE(obj.placeholder->vertical);
  EXPECT_EQ(obj.placeholder->size, std::nullopt);
}

TEST(ShapeLocks, EveryAttributeOfTheElementsListMustBeSet) {
  // The whole list for a shape, and the picture case uses it too. Four of the eight are not enough
  // to lock a shape.
  const std::string all_sp = R"(noGrp="1" noRot="1" noMove="1" noResize="1" noEditPoints="1" noAdjustHandles="1" )"
                             R"(noChangeArrowheads="1" noChangeShapeType="1")";
  struct Case {
    std::string tree;
    bool locked;
  };
  const std::vector<Case> cases = {
      {"<p:sp><p:nvSpPr><p:cNvPr id=\"2\"/><p:cNvSpPr><a:spLocks " + all_sp + "/></p:cNvSpPr></p:nvSpPr></p:sp>", true},
      {R"(<p:sp><p:nvSpPr><p:cNvPr id="2"/><p:cNvSpPr><a:spLocks noGrp="1" noRot="1" noMove="1" noResize="1"/>)"
       R"(</p:cNvSpPr></p:nvSpPr></p:sp>)",
       false},
      {"<p:pic><p:nvPicPr><p:cNvPr id=\"2\"/><p:cNvPicPr><a:picLocks " + all_sp +
           "/></p:cNvPicPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"rImg\"/></p:blipFill></p:pic>",
       true},
      {R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2"/><p:cNvGrpSpPr><a:grpSpLocks noGrp="1" noUngrp="1" noRot="1" )"
       R"(noMove="1" noResize="1"/></p:cNvGrpSpPr></p:nvGrpSpPr></p:grpSp>)",
       true},
      {R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2"/><p:cNvGrpSpPr><a:grpSpLocks noGrp="1" noRot="1" )"
       R"(noMove="1" noResize="1"/></p:cNvGrpSpPr></p:nvGrpSpPr></p:grpSp>)",
       false},
      {R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="2"/><p:cNvCxnSpPr><a:cxnSpLocks noGrp="1"/></p:cNvCxnSpPr>)"
       R"(</p:nvCxnSpPr></p:cxnSp>)",
       false},
  };
  // The two group cases differ only in noUngrp, which shows that it belongs to a group's list; a
  // group does not need the shape-only attributes such as noEditPoints.
  for (const auto& c : cases) {
    Deck deck;
    EXPECT_EQ(deck.one(c.tree).locked, c.locked) << c.tree;
  }
}

TEST(ShapeGeometry, PresetsAdjustsAndInheritedMarks) {
  // A custom geometry without paths is the mark for "take it from the layout": placeholders that
  // give no geometry get it, while plain shapes fall back to rect. An empty custGeom on a plain
  // shape must therefore not come out as this value.
  const Geom inherited = Geom::Custom{};
  struct Case {
    const char* name;
    std::string tree;
    Geom geometry;
  };
  const std::string ph = R"(<p:nvSpPr><p:cNvPr id="2"/><p:nvPr><p:ph type="body"/></p:nvPr></p:nvSpPr>)";
  auto gds = [](int n, const char* gd) {
    std::string out;
    for (int i = 0; i < n; ++i) out += gd;
    return out;
  };
  // The number in a guide's name gives its place, counted from 1, and a bare adj means the first.
  // Gaps before it are filled with the preset's own defaults, so roundRect with only adj2 = 20000
  // becomes {16667, 20000}. A preset that is not known is filled with 0, as in {7, 0, -1.5}. A
  // guide that cannot be used leaves no entry. The limit of sixteen counts guides looked at:
  // sixteen useless ones hide the good one after them.
  const std::vector<Case> cases = {
      {"a placeholder without spPr inherits", "<p:sp>" + ph + "</p:sp>", inherited},
      {"a placeholder whose spPr has no geometry inherits", "<p:sp>" + ph + "<p:spPr><a:ln/></p:spPr></p:sp>", inherited},
      {"a placeholder with its own preset keeps it",
       "<p:sp>" + ph + R"(<p:spPr><a:prstGeom prst="ellipse"/></p:spPr></p:sp>)", Geom::Preset{"ellipse", {}}},
      {"a plain shape without spPr stays rect", sp("id=\"2\""), Geom{}},
      {"no prst is rect", sp("id=\"2\"", "<p:spPr><a:prstGeom/></p:spPr>"), Geom::Preset{"rect", {}}},
      {"no avLst empties the adjusts", sp("id=\"2\"", R"(<p:spPr><a:prstGeom prst="roundRect"/></p:spPr>)"),
       Geom::Preset{"roundRect", {}}},
      {"adj2 pads with the first default",
       sp("id=\"2\"", R"(<p:spPr><a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj2" fmla=" val 20000 "/>)"
                      R"(</a:avLst></a:prstGeom></p:spPr>)"),
       Geom::Preset{"roundRect", {16667, 20000}}},
      {"adj and adj+3 set indexes 0 and 2 of an unknown preset",
       sp("id=\"2\"", R"(<p:spPr><a:prstGeom prst="Custom"><a:avLst><a:gd name="adj+3" fmla="val -1.5"/>)"
                      R"(<a:gd name="adj" fmla="val 7"/></a:avLst></a:prstGeom></p:spPr>)"),
       Geom::Preset{"Custom", {7, 0, -1.5}}},
      {"adj0, adj17 and formulas that are no val are unusable",
       sp("id=\"2\"", R"(<p:spPr><a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj0" fmla="val 1"/>)"
                      R"(<a:gd name="adj17" fmla="val 1"/><a:gd name="adj1" fmla="*/ 1 2 3"/>)"
                      R"(<a:gd name="adj1" fmla="val x"/><a:gd name="adj1" fmla="val 1e999"/></a:avLst></a:prstGeom></p:spPr>)"),
       Geom::Preset{"roundRect", {}}},
      {"only the first sixteen guides are looked at",
       sp("id=\"2\"", "<p:spPr><a:prstGeom prst=\"roundRect\"><a:avLst>" +
                          gds(16, R"(<a:gd name="adj17" fmla="val 1"/>)") +
                          R"(<a:gd name="adj" fmla="val 5"/></a:avLst></a:prstGeom></p:spPr>)"),
       Geom::Preset{"roundRect", {}}},
      {"prstGeom wins over custGeom",
       sp("id=\"2\"", R"(<p:spPr><a:custGeom/><a:prstGeom prst="line"/></p:spPr>)"), Geom::Preset{"line", {}}},
      {"a custom geometry without paths leaves rect", sp("id=\"2\"", "<p:spPr><a:custGeom/></p:spPr>"), Geom{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deck deck;
    EXPECT_EQ(deck.one(c.tree).geometry, c.geometry);
  }
}

TEST(ShapeGeometry, CustomPathsAreRead) {
  Deck deck;
  // The box is 127000 file units a side, which is 10 points at 12,700 to the point, while the path
  // is drawn in its own space of 100 by 100.
  Shape s = deck.one(sp("id=\"2\"",
                        R"(<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="127000" cy="127000"/></a:xfrm>)"
                        R"(<a:custGeom><a:pathLst><a:path w="100" h="100"><a:moveTo><a:pt x="0" y="0"/></a:moveTo>)"
                        R"(<a:lnTo><a:pt x="100" y="100"/></a:lnTo></a:path></a:pathLst></a:custGeom></p:spPr>)"));
  const auto* custom = s.geometry.get_if<Geom::Custom>();
  ASSERT_NE(custom, nullptr);
  ASSERT_EQ(custom->paths.size(), 1u);
  EXPECT_FALSE(custom->paths[0].data.empty());
}

TEST(ShapeProperties, FillsEffectsAndThreeDMarkup) {
  Deck deck;
  // The shape asks for the slide's background and also has a red fill of its own; the background
  // wins.
  Shape s = deck.one(R"(<p:sp useBgFill="1"><p:nvSpPr><p:cNvPr id="2"/></p:nvSpPr><p:spPr>)"
                     R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:sp3d><a:bevelT w="1"/></a:sp3d>)"
                     R"(</p:spPr></p:sp>)");
  ASSERT_TRUE(s.fill);
  EXPECT_TRUE(s.fill->get_if<Fill::SlideBackground>());
  ASSERT_TRUE(s.effects);
  // The bevel in the markup names no preset, so this is the default for a bevel that is there. The
  // second shape below has an sp3d without a bevel and leaves the field unset.
  EXPECT_EQ(s.effects->bevel_preset, "circle");
  ASSERT_TRUE(s.effects->scene_3d);
  EXPECT_NE(s.effects->scene_3d->find("bevelT"), std::string::npos);
  EXPECT_NE(s.effects->scene_3d->find("xmlns:a=\"A\""), std::string::npos);  // standalone
  // The 3-D markup alone is enough to create the effects record, so its other fields must be
  // expected to be unset.
  EXPECT_FALSE(s.effects->outer_shadow);

  Shape plain = deck.one(sp("id=\"2\"", R"(<p:spPr><a:scene3d><a:camera/></a:scene3d><a:sp3d prstMaterial="x"/>)"
                                        R"(<a:effectLst><a:softEdge rad="12700"/></a:effectLst></p:spPr>)"));
  ASSERT_TRUE(plain.effects);
  // A radius of 12700 file units is one point.
  EXPECT_EQ(plain.effects->soft_edge, 1.0);
  EXPECT_EQ(plain.effects->bevel_preset, std::nullopt);
  ASSERT_TRUE(plain.effects->scene_3d);
  // Both elements are kept in one string, with scene3d before sp3d.
  EXPECT_LT(plain.effects->scene_3d->find("scene3d"), plain.effects->scene_3d->find("sp3d"));
  EXPECT_EQ(plain.fill, std::nullopt);

  Shape none = deck.one(sp("id=\"2\"", "<p:spPr/>"));
  EXPECT_EQ(none.effects, std::nullopt);
  EXPECT_EQ(none.line, std::nullopt);
}

TEST(ShapeStyle, ReferencesClampAndFontDefaultsToMinor) {
  Deck deck;
  // Matrix indexes are clamped: 2000 comes down to 1003 and -4 goes up to 0. The effect reference
  // is missing altogether and reads as 0.
  auto st = shapes::style(deck.el(R"(<a:lnRef idx="2000"><a:schemeClr val="accent1"/></a:lnRef>)"
                                  R"(<a:fillRef idx="-4"/><a:fontRef idx=""><a:srgbClr val="00FF00"/></a:fontRef>)",
                                  "p:style"));
  EXPECT_EQ(st.line.index, 1003u);
  EXPECT_EQ(st.line.color, sheetloom_model::ColorRef::scheme("accent1"));
  EXPECT_EQ(st.fill.index, 0u);
  EXPECT_EQ(st.effect.index, 0u);
  // The font index is text, so an idx that is present but empty stays empty. Only a style with no
  // fontRef at all gives "minor", as the last check shows.
  EXPECT_EQ(st.font.index, "");
  EXPECT_TRUE(st.font.color);
  EXPECT_EQ(shapes::style(deck.el("", "p:style")).font.index, "minor");
}

TEST(ShapeGroups, ChildFramesAndNestingLimit) {
  struct Case {
    const char* name;
    std::string props;
    sheetloom_geom::Xfrm child;
  };
  // Expected frames are in points, at 12,700 file units each: an offset of 12700, 25400 is 1, 2
  // and an extent of 38100, 50800 is 3, 4. The child frame falls back to the group's own offset
  // and extent, but not to its rotation or flip; the second case sets both in the file and this
  // value has neither.
  sheetloom_geom::Xfrm own;
  own.off = {1, 2};
  own.ext = {3, 4};
  sheetloom_geom::Xfrm child;
  child.off = {10, 20};
  child.ext = {30, 40};
  const std::vector<Case> cases = {
      {"no grpSpPr", "", sheetloom_geom::Xfrm{}},
      {"xfrm without child space",
       R"(<p:grpSpPr><a:xfrm rot="600000" flipH="1"><a:off x="12700" y="25400"/><a:ext cx="38100" cy="50800"/></a:xfrm></p:grpSpPr>)",
       own},
      {"both child offset and extent",
       R"(<p:grpSpPr><a:xfrm><a:off x="12700" y="25400"/><a:ext cx="38100" cy="50800"/><a:chOff x="127000" y="254000"/>)"
       R"(<a:chExt cx="381000" cy="508000"/></a:xfrm></p:grpSpPr>)",
       child},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deck deck;
    Shape g = deck.one(R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2"/></p:nvGrpSpPr>)" + c.props + sp("id=\"3\"") +
                       "</p:grpSp>");
    const auto* group = g.kind.get_if<ShapeKind::Group>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->child_frame, c.child);
    ASSERT_EQ(group->members.size(), 1u);
    EXPECT_EQ(group->members[0].id, 3u);
  }

  std::string nested = sp("id=\"2\"");
  // Wraps one shape in 33 groups, one more level of content than is read.
  for (int i = 0; i < 33; ++i) nested = "<p:grpSp>" + nested + "</p:grpSp>";
  Deck deck;
  Warnings warnings;
  IdCtx ids;
  auto shapes = deck.tree(nested, ids);
  unsigned groups = 0;
  // Starts at a number the test cannot end on by accident. The walk reaches outer groups before
  // inner ones, so the last value written is that of the innermost group.
  std::size_t innermost_members = 99;
  sheetloom_model::walk(shapes, [&](const Shape& s, unsigned) {
    if (auto* g = s.kind.get_if<ShapeKind::Group>()) {
      ++groups;
      innermost_members = g->members.size();
    }
  });
  EXPECT_EQ(groups, 33u);
  // The innermost group itself stays, but its content is one level too deep and is dropped, so the
  // count below is 33 groups and no shape.
  EXPECT_EQ(innermost_members, 0u);
  EXPECT_EQ(ids.count, 33u);
  EXPECT_EQ(warnings.texts(),
            std::vector<std::string>{"sheetloom_pptx::read::shapes|pptx: group nesting too deep in ppt/slides/slide1.xml"});
}

TEST(ShapeTree, StopsAtTwentyThousandShapesPerContext) {
  std::string many;
  for (int i = 0; i < 20'001; ++i) many += "<p:sp/>";
  Deck deck;
  Warnings warnings;
  IdCtx ids;
  auto shapes = deck.tree("<p:grpSp>" + many + "</p:grpSp>", ids);
  ASSERT_EQ(shapes.size(), 1u);  // the group stays, holding what fitted
  EXPECT_EQ(shapes[0].kind.get_if<ShapeKind::Group>()->members.size(), 20'000u);
  EXPECT_EQ(ids.count, 20'001u);  // the group itself counts once its members are read
  const std::string line = "sheetloom_pptx::read::shapes|pptx: too many shapes in ppt/slides/slide1.xml";
  EXPECT_EQ(warnings.texts(), (std::vector<std::string>{line}));

  // Control pictures count against the same limit, silently.
  auto controls = shapes::controls(deck.imp, deck.slide, ids,
                                   deck.el(R"(<p:control><p:pic/></p:control>)", "p:controls"));
  // The same ids are passed on purpose: their count is already past the limit, so the control's
  // picture finds no room.
  EXPECT_TRUE(controls.empty());
}

// The import's budget runs across trees: a slide listed again is read
// again and its shapes are charged again, until the budget is spent; then
// every later tree stops at once and nothing more is said.
TEST(ShapeTree, StopsWhereTheImportsBudgetIsSpent) {
  const std::string three = sp(R"(id="2")") + sp(R"(id="3")") + sp(R"(id="4")");
  // The charge for one shape is measured, not written down, because it depends on the size of the
  // model's types on the platform at hand.
  std::uint64_t one_shape = 0;
  {
    Deck deck;
    one_shape = shapes::record_bytes(deck.one(sp(R"(id="2")")));
  }
  struct Case {
    const char* what;
    ImportBudget::Limits limits;
    std::vector<std::size_t> tops;  // top-level shapes of each of three readings
    std::string spent;
  };
  // Each reading offers three shapes. With room for four, the first reading takes three, the
  // second one and the third none. The byte limit of four and a half shapes gives the same counts,
  // because the fifth shape would only half fit and is not taken in part.
  const Case cases[] = {
      {"four shapes", {.shapes = 4}, {3, 1, 0}, "4 shapes"},
      {"room for four shapes and a half",
       {.model_bytes = 4 * one_shape + one_shape / 2},
       {3, 1, 0},
       fmt::format("{:g} MB of model", static_cast<double>(4 * one_shape + one_shape / 2) / (1 << 20))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    Warnings warnings;
    deck.imp.budget = ImportBudget(c.limits);
    std::vector<std::size_t> tops;
    for (int reading = 0; reading < 3; ++reading) tops.push_back(deck.tree(three).size());
    EXPECT_EQ(tops, c.tops);
    EXPECT_TRUE(deck.imp.budget.spent());
    // Four in both cases: the shape that did not fit is not counted as taken.
    EXPECT_EQ(deck.imp.budget.shapes_taken(), 4u);
    EXPECT_EQ(warnings.texts(), std::vector<std::string>{"sheetloom_pptx::read|pptx: the deck passed the import "
                                                         "budget (" + c.spent + "); later shapes and text dropped"});
  }
}

// A shape's fill, outline, effects and links live beside its record; the
// record's charge counts each one that is set.
TEST(ShapeTree, ARecordsChargeCountsWhatItHoldsOutOfLine) {
  using sheetloom_model::Effects;
  using sheetloom_model::Line;
  // The charge of a shape with the same id and name but nothing set. Subtracting it leaves only
  // what the shape properties add.
  std::uint64_t bare = 0;
  {
    Deck deck;
    bare = shapes::record_bytes(deck.one(sp(R"(id="2")", "<p:spPr/>")));
  }
  struct Case {
    const char* sp_pr;
    std::uint64_t beyond_bare;
  };
  // A part is charged by the size of its type, whatever it holds. An explicit noFill is a fill
  // that is set, so it costs as much as a solid one.
  const Case cases[] = {
      {R"(<p:spPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></p:spPr>)", sizeof(Fill)},
      {R"(<p:spPr><a:noFill/><a:ln w="12700"/></p:spPr>)", sizeof(Fill) + sizeof(Line)},
      {R"(<p:spPr><a:effectLst><a:glow rad="1"/></a:effectLst></p:spPr>)", sizeof(Effects)},
  };
  for (const Case& c : cases) {
    Deck deck;
    const Shape shape = deck.one(sp(R"(id="2")", c.sp_pr));
    EXPECT_EQ(shapes::record_bytes(shape) - bare, c.beyond_bare) << c.sp_pr;
  }
}

TEST(ShapePictures, PicturesClipsAndUnreadableImages) {
  const std::string blip = R"(<p:blipFill><a:blip r:embed="rImg"/></p:blipFill>)";
  auto pic = [](std::string_view nv_pr, std::string_view fill) {
    return R"(<p:pic><p:nvPicPr><p:cNvPr id="2" name="P"/><p:cNvPicPr/><p:nvPr>)" + std::string(nv_pr) +
           "</p:nvPr></p:nvPicPr>" + std::string(fill) + "</p:pic>";
  };
  {
    Deck deck;
    Warnings warnings;
    Shape s = deck.one(pic("", R"(<p:blipFill><a:blip r:embed="rGone"/></p:blipFill>)"));
    // A picture whose image cannot be read is not dropped from the tree; it stays as a plain
    // shape, and the warning names it.
    EXPECT_TRUE(s.kind.get_if<ShapeKind::Plain>());
    EXPECT_EQ(warnings.texts(), std::vector<std::string>{"sheetloom_pptx::read::shapes|pptx: picture P in "
                                                         "ppt/slides/slide1.xml has no readable image"});
  }
  {
    Deck deck;
    Shape s = deck.one(pic("", blip));
    const auto* p = s.kind.get_if<ShapeKind::Picture>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(deck.media_name(p->picture.media), "image1.png");
  }
  // One picture element with clip markup. The numbers are what the model should hold after
  // clamping, not what the file says.
  struct Case {
    const char* name;
    std::string nv_pr;
    const char* media_part;
    bool video;
    std::uint32_t trim_start, trim_end, fade_in, fade_out;
    std::vector<std::pair<std::string, std::uint32_t>> bookmarks;
  };
  // Times are cut to whole numbers and clamped to 32 bits: 1.9 becomes 1, -5 becomes 0 and 1e20
  // becomes 4294967295. A bookmark with no name and an unreadable time is kept as an empty name at
  // 0. In the third case video is false although the part is clip1.mp4, since the only file
  // element there is an audioFile.
  const std::vector<Case> cases = {
      {"video preferred", R"(<a:audioFile r:link="rAud"/><a:videoFile r:link="rVid"/>)", "clip1.mp4",
       true, 0, 0, 0, 0, {}},
      {"audio alone", R"(<a:audioFile r:link="rAud"/>)", "sound1.wav", false, 0, 0, 0, 0, {}},
      {"the media element wins and carries trims, fades and bookmarks",
       R"(<a:audioFile r:link="rAud"/><p:extLst><p:ext><p14:media xmlns:p14="Q" r:embed="rVid"><p14:trim st="1.9" end="-5"/>)"
       R"(<p14:fade in="1e20" out="250"/><p14:bmkLst><p14:bmk name="a" time="10"/><p14:bmk time="x"/></p14:bmkLst>)"
       R"(</p14:media></p:ext></p:extLst>)",
       "clip1.mp4", false, 1, 0, 4294967295u, 250, {{"a", 10}, {"", 0}}},
      {"an unreadable media element falls back to the file element and keeps its trims",
       R"(<a:videoFile r:link="rVid"/><p:extLst><p:ext><p14:media xmlns:p14="Q" r:embed="rGone"><p14:trim st="7"/>)"
       R"(</p14:media></p:ext></p:extLst>)",
       "clip1.mp4", true, 7, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deck deck;
    Shape s = deck.one(pic(c.nv_pr, blip));
    const auto* m = s.kind.get_if<ShapeKind::Media>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(deck.media_name(m->media), c.media_part);
    EXPECT_EQ(m->video, c.video);
    // The picture's own image is not lost when it turns into a clip: it becomes the poster.
    ASSERT_TRUE(m->poster);
    EXPECT_EQ(deck.media_name(*m->poster), "image1.png");
    EXPECT_EQ(m->trim_start, c.trim_start);
    EXPECT_EQ(m->trim_end, c.trim_end);
    EXPECT_EQ(m->fade_in, c.fade_in);
    EXPECT_EQ(m->fade_out, c.fade_out);
    EXPECT_EQ(m->bookmarks, c.bookmarks);
  }
}

TEST(ShapeContentParts, ModelsAreReadInkIsNot) {
  Deck deck;
  Warnings warnings;
  IdCtx ids;
  // Six pieces go in and three shapes come out: a model, a model with a fallback, and the fallback
  // picture of an ink part. The bare ink part and the model whose part is missing leave only a
  // warning each. The fallback's picture names an image that is gone, so the search for a poster
  // must go on to the next blip.
  auto shapes = deck.tree(
      R"(<p14:contentPart xmlns:p14="Q" r:id="rModel"><p14:nvContentPartPr><p14:cNvPr id="4" name="M"/></p14:nvContentPartPr>)"
      R"(<p14:xfrm><a:off x="12700" y="0"/><a:ext cx="0" cy="0"/></p14:xfrm></p14:contentPart>)"
      R"(<p14:contentPart xmlns:p14="Q" r:id="rInk"/><p14:contentPart xmlns:p14="Q" r:id="rLostModel"/>)"
      R"(<mc:AlternateContent xmlns:mc="M"><mc:Choice Requires="am3d"><p:graphicFrame><a:graphic><a:graphicData>)"
      R"(<am3d:model3d xmlns:am3d="D"><p14:contentPart xmlns:p14="Q" r:id="rModel"/></am3d:model3d>)"
      R"(</a:graphicData></a:graphic></p:graphicFrame></mc:Choice><mc:Fallback><p:pic><p:blipFill>)"
      R"(<a:blip r:embed="rGone"/></p:blipFill></p:pic><a:blip r:embed="rImg"/></mc:Fallback></mc:AlternateContent>)"
      R"(<mc:AlternateContent xmlns:mc="M"><mc:Choice><p14:contentPart xmlns:p14="Q" r:id="rInk"/></mc:Choice>)"
      R"(<mc:Fallback><p:pic><p:nvPicPr><p:cNvPr id="8"/></p:nvPicPr><p:blipFill><a:blip r:embed="rImg"/>)"
      R"(</p:blipFill></p:pic></mc:Fallback></mc:AlternateContent>)",
      ids);
  ASSERT_EQ(shapes.size(), 3u);
  const auto* model = shapes[0].kind.get_if<ShapeKind::Model3d>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(shapes[0].id, 4u);
  EXPECT_EQ(shapes[0].name, "M");
  ASSERT_TRUE(shapes[0].transform);
  EXPECT_EQ(shapes[0].transform->off.x, 1.0);
  // A content part that stands alone has no fallback to take a poster from.
  EXPECT_EQ(model->poster, std::nullopt);

  const auto* alt = shapes[1].kind.get_if<ShapeKind::Model3d>();
  ASSERT_NE(alt, nullptr);
  // Both refer to the same package part, so they share one media item.
  EXPECT_EQ(alt->model, model->model);
  ASSERT_TRUE(alt->poster);
  EXPECT_EQ(deck.media_name(*alt->poster), "image1.png");

  // Ink in a Choice is still reported as not imported, but here the Fallback offers a picture,
  // which takes its place with its own id.
  EXPECT_TRUE(shapes[2].kind.get_if<ShapeKind::Picture>());
  EXPECT_EQ(shapes[2].id, 8u);
  EXPECT_EQ(ids.count, 3u);

  const std::string part = "ppt/slides/slide1.xml";
  // The warnings follow the order of the tree. The second ink part is reported like the first,
  // even though its picture was used.
  EXPECT_EQ(warnings.texts(), (std::vector<std::string>{
                                  "sheetloom_pptx::read::shapes|pptx: content part in " + part + " not imported",
                                  "sheetloom_pptx::read::shapes|pptx: 3-D model part missing in " + part,
                                  "sheetloom_pptx::read::shapes|pptx: content part in " + part + " not imported",
                              }));
}

TEST(ShapeContentParts, SearchLooksSixteenLevelsDown) {
  Deck deck;
  auto nest = [](int levels) {
    std::string inner = R"(<p14:contentPart xmlns:p14="Q"/>)";
    for (int i = 0; i < levels; ++i) inner = "<x>" + inner + "</x>";
    return inner;
  };
  // The root c is where the search starts, so 15 wrappers put the content part 16 levels below it,
  // the deepest place searched. One more wrapper hides it.
  EXPECT_NE(shapes::find_content_part::rec(deck.el(nest(15), "c"), 0), nullptr);
  EXPECT_EQ(shapes::find_content_part::rec(deck.el(nest(16), "c"), 0), nullptr);
}

TEST(ShapeControls, EachControlShowsItsPicture) {
  Deck deck;
  IdCtx ids;
  auto shapes = shapes::controls(
      deck.imp, deck.slide, ids,
      deck.el(R"(<p:control name="a"/><p:control><p:pic><p:nvPicPr><p:cNvPr id="9"/></p:nvPicPr><p:blipFill>)"
              R"(<a:blip r:embed="rImg"/></p:blipFill></p:pic></p:control><p:other><p:pic/></p:other>)",
              "p:controls"));
  // The first control has no picture and yields nothing, and a picture inside an element that is
  // not a control is passed over. Neither adds to the count.
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].id, 9u);
  EXPECT_TRUE(shapes[0].kind.get_if<ShapeKind::Picture>());
  EXPECT_EQ(ids.count, 1u);
}

TEST(Backgrounds, FillsAndThemeReferences) {
  struct Case {
    const char* name;
    std::string c_sld;
    std::optional<Background> expected;
  };
  // Left as constructed: a bgRef without idx must give the same values as a reference nobody has
  // filled in.
  Background::ThemeRef default_ref;
  Background::ThemeRef coloured{7, sheetloom_model::ColorRef::scheme("accent2")};
  // A bgPr without a fill is still a background, one with no fill, whereas a bg with neither child
  // gives none. The difference matters to a reader that looks elsewhere when a slide has no
  // background of its own.
  const std::vector<Case> cases = {
      {"no bg", "<p:spTree/>", std::nullopt},
      {"bgPr with only effects", "<p:bg><p:bgPr><a:effectLst/></p:bgPr></p:bg>", Background{Fill{Fill::NoFill{}}}},
      {"bgPr with a fill", R"(<p:bg><p:bgPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></p:bgPr></p:bg>)",
       Background{Fill::solid(sheetloom_model::ColorRef::scheme("accent1"))}},
      {"bgRef without idx", "<p:bg><p:bgRef/></p:bg>", Background{default_ref}},
      {"bgRef with a colour", R"(<p:bg><p:bgRef idx="7"><a:schemeClr val="accent2"/></p:bgRef></p:bg>)",
       Background{coloured}},
      {"bg with neither", "<p:bg/>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deck deck;
    EXPECT_EQ(background(deck.imp, deck.slide, deck.el(c.c_sld, "p:cSld")), c.expected);
  }
}

TEST(ThemeShapeAnchor, ReadFromTheShapeDefaults) {
  struct Case {
    std::optional<std::string> xml;
    std::optional<TextAnchor> anchor;
  };
  // The defaults are kept as text, which need not be balanced. The part belonging to spDef ends at
  // its end tag or, when that is missing, where txDef starts, so an anchor in lnDef or txDef is
  // not taken for the shape's. An anchor value that is not known gives nothing, not a default.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {R"(<a:objectDefaults><a:spDef><a:bodyPr rtlCol="0" anchor="ctr"/></a:spDef></a:objectDefaults>)",
       TextAnchor::Center},
      {R"(<a:spDef><a:bodyPr anchor="b"></a:bodyPr></a:spDef>)", TextAnchor::Bottom},
      {R"(<a:spDef><a:bodyPr anchor="dist"/></a:spDef>)", TextAnchor::Distributed},
      {R"(<a:spDef><a:bodyPr/><a:lstStyle anchor="t"/></a:spDef>)", std::nullopt},  // not on bodyPr
      {R"(<a:spDef><a:spPr/></a:spDef><a:lnDef><a:bodyPr anchor="t"/></a:lnDef>)", std::nullopt},
      {R"(<a:spDef><a:spPr/><a:txDef><a:bodyPr anchor="t"/></a:txDef>)", std::nullopt},  // no end tag: up to txDef
      {R"(<a:spDef><a:bodyPr anchor="middle"/></a:spDef>)", std::nullopt},
      {R"(<a:txDef><a:bodyPr anchor="t"/></a:txDef>)", std::nullopt},
  };
  for (const auto& c : cases) {
    Theme theme;
    theme.kept_xml = c.xml;
    EXPECT_EQ(theme_shape_anchor(theme), c.anchor) << c.xml.value_or("(none)");
  }
}

TEST(TextArea, CustomIsTheBoxPresetsUseTheirTextRectangle) {
  struct Case {
    const char* name;
    Geom geometry;
    Area expected;
  };
  // For the ellipse in a box of 200 by 100, the half sizes 100 and 50 times cos 45° are about
  // 70.71 and 35.36. The text box then starts at 29.29, 14.64 and measures 141.42 by 70.71.
  const std::vector<Case> cases = {
      {"custom", Geom::Custom{}, {0, 0, 200, 100}},
      {"rect", Geom{}, {0, 0, 200, 100}},
      {"unknown preset falls back to rect", Geom::Preset{"noSuchShape", {}}, {0, 0, 200, 100}},
      // An ellipse's text box is inscribed: its corners sit at cos 45°.
      {"ellipse", Geom::Preset{"ellipse", {}},
       {100 - 100 * 0.70710678118654757, 50 - 50 * 0.70710678118654757, 200 * 0.70710678118654757,
        100 * 0.70710678118654757}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Area got = shapes::text_area(c.geometry, 200, 100);
    EXPECT_NEAR(got.x, c.expected.x, 1e-3);
    EXPECT_NEAR(got.y, c.expected.y, 1e-3);
    EXPECT_NEAR(got.width, c.expected.width, 1e-3);
    EXPECT_NEAR(got.height, c.expected.height, 1e-3);
  }
  // A width that is no number passes through as it is and does not spoil the height.
  Area whole = shapes::text_area(Geom{}, std::nan(""), 10);
  EXPECT_TRUE(std::isnan(whole.width));
  EXPECT_EQ(whole.height, 10);
}

}  // namespace
}  // namespace sheetloom_pptx::read::shapes_tests

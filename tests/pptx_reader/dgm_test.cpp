/*
 * Checks how SmartArt diagrams are read from a presentation: small XML models, zip packages built
 * in memory and real decks go in, and the outline, kind, style, pictures and text placement that
 * come out are compared with expected values. Short string builders make the models, parse_doc
 * turns them into trees, and SmartArtPackage adds the slide, relationships and id counter that the
 * reading functions need. The outline and identifier tests call the dgm functions directly, while
 * later ones go through read::shapes. Reading calls that create shapes or media advance the
 * package's id counter, so the placement tests build a fresh package per case. The last test
 * compares whole decks with the output of a Python script.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <cstdio>
#include <string>
#include <vector>

#include "ctx_zip.h"
#include "pptx/dgm.h"
#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/shapes.h"
#include "pptx/xml.h"
#include "support/peers.h"

namespace sheetloom_pptx::dgm_tests {
namespace {

using sheetloom_model::Diagram;
using sheetloom_model::Shape;
using sheetloom_model::ShapeKind;
using sheetloom_model::style::Fill;
using sheetloom_model::text::TextBody;

// EXPECT is used because gtest's ASSERT macros need a function returning void. A parse failure is
// therefore recorded with its source text, and the caller carries on with an empty document.
xml::Doc parse_doc(std::string_view text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(doc.value()) : xml::Doc{};
}

// A data model from points and connections written in short form.
std::string data_model(std::string_view points, std::string_view connections) {
  // Both arguments are spliced in as raw XML, so callers must pass well-formed elements. The two
  // xmlns declarations bind the dgm and a prefixes that the fragments use.
  return std::string(R"(<dgm:dataModel xmlns:dgm="D" xmlns:a="A"><dgm:ptLst>)") + std::string(points) +
         "</dgm:ptLst><dgm:cxnLst>" + std::string(connections) + "</dgm:cxnLst></dgm:dataModel>";
}

// The root point has the fixed id 0, so par_of("0", x) hangs x at the top level. The optional
// argument goes inside the point, which is how kDocPrSet supplies layout, style and colour
// identifiers.
std::string doc_pt(std::string_view pr_set = "") {
  return R"(<dgm:pt modelId="0" type="doc">)" + std::string(pr_set) + "</dgm:pt>";
}

// An empty type leaves the attribute out, which gives an ordinary node. The id and text are not
// escaped, so they must not hold markup characters.
std::string node_pt(std::string_view id, std::string_view text, std::string_view type = "") {
  std::string t = type.empty() ? "" : R"( type=")" + std::string(type) + '"';
  return R"(<dgm:pt modelId=")" + std::string(id) + '"' + t + "><dgm:t><a:bodyPr/><a:p><a:r><a:t>" +
         std::string(text) + "</a:t></a:r></a:p></dgm:t></dgm:pt>";
}

// No type attribute is written, so these connections count as parent to child; other types are
// spelled out by hand in the tests. An empty ord omits srcOrd altogether, which lets a test tell
// an absent order from an explicit 0. The connections share one modelId, so a reader must not key
// them by it.
std::string par_of(std::string_view src, std::string_view dest, std::string_view ord = "") {
  std::string o = ord.empty() ? "" : R"( srcOrd=")" + std::string(ord) + '"';
  return R"(<dgm:cxn modelId="c" srcId=")" + std::string(src) + R"(" destId=")" + std::string(dest) + '"' + o + "/>";
}

// "text@level" per listed node, with "!" for an assistant and "[title]".
std::vector<std::string> listing(const xml::Doc& doc) {
  // The flattened form makes a whole outline comparable in one step. For example, an assistant A
  // at the top level gives "A@0!", and B with the title Boss gives "B@0[Boss]".
  std::vector<std::string> out;
  for (const auto& [id, node] : dgm::outline_ids(doc))
    out.push_back(node.text + "@" + std::to_string(node.level) + (node.assistant ? "!" : "") +
                  (node.title.empty() ? "" : "[" + node.title + "]"));
  return out;
}

TEST(SmartArtOutline, ListsNodesDepthFirstInConnectionOrder) {
  struct Case {
    const char* what;
    std::string model;
    std::vector<std::string> expected;
  };
  // Builds a single chain from the root 0 through 1, 2 and so on to 11, so node n sits n - 1 steps
  // below the top level. Nodes 9, 10 and 11 would be at 8, 9 and 10, and the level cap brings the
  // last two down to 8 without dropping them.
  std::string deep_points = doc_pt(), deep_cxns;
  for (int i = 1; i <= 11; ++i) {
    deep_points += node_pt(std::to_string(i), "n" + std::to_string(i));
    deep_cxns += par_of(std::to_string(i - 1), std::to_string(i));
  }
  // In the first case a has order 1 and b has order 0, so b leads, its child b1 follows at level
  // 1, and a comes last. In the cycle case a leads to b, and the connection back to a adds nothing
  // because a is already listed. The title match is case-sensitive: titleText1 gives B its title,
  // while TitleText2 leaves A without one.
  const std::vector<Case> cases = {
      {"srcOrd orders siblings; a child's children come before its next sibling",
       data_model(doc_pt() + node_pt("a", "A") + node_pt("b", "B") + node_pt("b1", "B1"),
                  par_of("0", "a", "1") + par_of("0", "b", "0") + par_of("b", "b1")),
       {"B@0", "B1@1", "A@0"}},
      {"equal srcOrd keeps document order; absent counts as 0",
       data_model(doc_pt() + node_pt("a", "A") + node_pt("b", "B") + node_pt("c", "C"),
                  par_of("0", "a", "1") + par_of("0", "b") + par_of("0", "c", "0")),
       {"B@0", "C@0", "A@0"}},
      {"a node reachable twice is listed once, at its first visit",
       data_model(doc_pt() + node_pt("a", "A") + node_pt("b", "B") + node_pt("x", "X"),
                  par_of("0", "a", "0") + par_of("0", "b", "1") + par_of("a", "x") + par_of("b", "x")),
       {"A@0", "X@1", "B@0"}},
      {"a cycle is cut",
       data_model(doc_pt() + node_pt("a", "A") + node_pt("b", "B"), par_of("0", "a") + par_of("a", "b") + par_of("b", "a")),
       {"A@0", "B@1"}},
      {"levels stop at 8", data_model(deep_points, deep_cxns),
       {"n1@0", "n2@1", "n3@2", "n4@3", "n5@4", "n6@5", "n7@6", "n8@7", "n9@8", "n10@8", "n11@8"}},
      {"assistants are marked; titles come from title presentation points",
       data_model(doc_pt() + node_pt("a", "A", "asst") + node_pt("b", "B") +
                      R"(<dgm:pt modelId="p" type="pres"><dgm:prSet presAssocID="b" presName="titleText1"/>)"
                      R"(<dgm:t><a:p><a:r><a:t>Boss</a:t></a:r></a:p></dgm:t></dgm:pt>)"
                      R"(<dgm:pt modelId="q" type="pres"><dgm:prSet presAssocID="a" presName="TitleText2"/>)"
                      R"(<dgm:t><a:p><a:r><a:t>Not a title name</a:t></a:r></a:p></dgm:t></dgm:pt>)",
                  par_of("0", "a") + par_of("0", "b")),
       {"A@0!", "B@0[Boss]"}},
      {"other connection types, unknown destinations and other point types are passed over",
       data_model(doc_pt() + node_pt("a", "A") + node_pt("s", "S", "sibTrans") + node_pt("b", "B"),
                  par_of("0", "a") + par_of("0", "s") + par_of("0", "missing") +
                      R"(<dgm:cxn srcId="0" destId="b" type="presOf"/>)"),
       {"A@0"}},
      {"a later point with the same id replaces the text",
       data_model(doc_pt() + node_pt("a", "old") + node_pt("a", "new"), par_of("0", "a")), {"new@0"}},
      {"without a doc point there is no outline", data_model(node_pt("a", "A"), par_of("0", "a")), {}},
      {"without a point list there is no outline", R"(<dataModel><cxnLst/></dataModel>)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(listing(parse_doc(c.model)), c.expected) << c.what;
}

TEST(SmartArtOutline, StopsAtTheNodeCeiling) {
  std::string points = doc_pt(), cxns;
  // The 2,100 nodes are direct children of the root, so the level cap plays no part and the count
  // alone ends the listing. The test needs dgm::kMaxNodes to be no higher than this number; raise
  // the loop bound if the ceiling grows past it.
  for (int i = 0; i < 2'100; ++i) {
    points += node_pt("n" + std::to_string(i), "x");
    cxns += par_of("0", "n" + std::to_string(i));
  }
  EXPECT_EQ(dgm::outline_ids(parse_doc(data_model(points, cxns))).size(), dgm::kMaxNodes);
}

TEST(SmartArtOutline, JoinsParagraphTextsBySingleSpaces) {
  struct Case {
    const char* t_children;
    const char* expected;
  };
  // Runs and fields within a paragraph join with nothing between them, so "Al" and "pha" give
  // "Alpha", and a space is added between paragraphs. A paragraph that is empty or holds only
  // blanks is skipped, leaving no doubled or trailing separator. The bytes C2 A0 are a no-break
  // space in UTF-8 and count as blank too. Kept text is not trimmed, so "x " keeps its space.
  const Case cases[] = {
      {"<a:p><a:r><a:t>A</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>B</a:t></a:r></a:p>", "A B"},
      {"<a:p><a:r><a:t>Al</a:t></a:r><a:r><a:t>pha</a:t></a:r></a:p><a:p><a:r><a:t> \t</a:t></a:r></a:p>", "Alpha"},
      {"<a:bodyPr/><a:p><a:fld><a:t>7</a:t></a:fld><a:r><a:t> days</a:t></a:r></a:p>", "7 days"},
      {"<a:p><a:r><a:t>\xC2\xA0</a:t></a:r></a:p><a:p><a:r><a:t>x </a:t></a:r></a:p>", "x "},
      {"", ""},
  };
  for (const Case& c : cases) {
    xml::Doc doc = parse_doc(std::string(R"(<t xmlns:a="A">)") + c.t_children + "</t>");
    EXPECT_EQ(dgm::paragraphs(doc.root.children), c.expected) << c.t_children;
  }
}

TEST(SmartArtKinds, EveryKindRoundTripsThroughItsStandardLayout) {
  const char* const kinds[] = {
      "blockList", "hBulletList", "process", "chevron", "verticalProcess", "stepUp", "cycle", "blockCycle",
      "radial", "hierarchy", "pyramid", "invertedPyramid", "matrix", "titledMatrix", "pictureList",
      "pictureCaption", "pictureProcess", "pictureHList", "timeline", "venn", "target", "textCycle",
      "continuousCycle", "horizontalHierarchy", "gridMatrix", "gear", "funnel", "segmentedCycle",
      "multidirectionalCycle", "orgChart", "halfCircleOrgChart", "nameTitleOrgChart", "verticalBoxList",
      "trapezoidList", "tableList", "accentProcess", "continuousBlockProcess", "bendingProcess", "linearVenn",
      "stackedVenn", "nestedTarget", "cycleMatrix", "segmentedPyramid", "pie", "list"};
  std::set<std::string> ids;
  // The mapping has to be reversible: if two kinds shared a layout identifier, reading it back
  // could return just one of them, so the set insertion checks that each identifier is new. Every
  // lookup passes the category "list", which shows that these identifiers settle the kind without
  // help from a matching category.
  for (const char* kind : kinds) {
    std::string id = dgm::layout_id(kind);
    EXPECT_TRUE(id.starts_with("urn:microsoft.com/office/officeart/")) << id;
    EXPECT_TRUE(ids.insert(id).second) << kind << " shares " << id;
    EXPECT_EQ(dgm::kind_for(id, "list"), kind) << id;
  }
  // An unknown kind still yields a usable layout identifier instead of an empty string.
  EXPECT_EQ(dgm::layout_id("noSuchKind"), "urn:microsoft.com/office/officeart/2005/8/layout/vList2");
}

TEST(SmartArtKinds, ClassesOtherLayoutsByName) {
  struct Case {
    std::string id;
    const char* category;
    const char* kind;
  };
  const std::string urn = "urn:microsoft.com/office/officeart/";
  // The last segment of the identifier is compared without regard to case, and so is the category.
  // A telling name wins over the category: "my/gearbox" is a gear although its category says
  // matrix. The category decides when the name says nothing, as with "my/thing" in Cycle, or when
  // one layout serves two uses, as pList2 does for process and list. With neither, the kind is
  // list.
  const Case cases[] = {
      {urn + "2005/8/layout/pList2", "Process", "pictureProcess"},
      {urn + "2005/8/layout/pList2", "list", "pictureHList"},
      {"urn:other/PLIST2", "PROCESS", "pictureProcess"},
      {urn + "2005/8/layout/myOrgChart2", "relationship", "orgChart"},
      {urn + "2008/layout/NameAndTitleOrganizationalChart", "", "nameTitleOrgChart"},
      {"x/OrganizationalChart7", "", "orgChart"},
      {urn + "2008/layout/AlternatingHexagons", "list", "list"},
      {urn + "2005/8/layout/lProcess2", "list", "process"},
      {"urn:other/default", "", "blockList"},
      {"DEFAULT", "", "blockList"},
      {urn + "2005/8/layout/hList9", "list", "hBulletList"},
      {urn + "2005/8/layout/vList5", "", "list"},
      {urn + "2005/8/layout/hierarchy4", "", "hierarchy"},
      {"my/upArrow", "", "process"},
      {"my/thing", "Cycle", "cycle"},
      {"my/gearbox", "matrix", "gear"},
      {urn + "2005/8/layout/venn1 ", "", "venn"},
      {"", "", "list"},
  };
  for (const Case& c : cases) EXPECT_EQ(dgm::kind_for(c.id, c.category), c.kind) << c.id << " / " << c.category;
}

TEST(SmartArtVariants, StyleAndColourIdentifiers) {
  struct StyleCase {
    const char* id;
    const char* style;
  };
  // Unlike layout names, style names are case-sensitive: 3d1 reads as polished, but 3D1 does not
  // match it and comes out as intense. The identifier may also stand alone without a path, as
  // "3d5" does. An empty result means that no variant is named.
  const StyleCase styles[] = {
      {"urn:microsoft.com/office/officeart/2005/8/quickstyle/3d1", "polished"},
      {"q/3d2", "inset"}, {"q/3d3", "cartoon"}, {"q/3d4", "powder"}, {"3d5", "brick"},
      {"q/simple1", ""}, {"q/simple2", "subtle"}, {"q/simple3", "subtle"}, {"q/simple4", "outline"},
      {"q/simple5", "intense"}, {"q/3D1", "intense"}, {"", ""},
  };
  for (const StyleCase& c : styles) EXPECT_EQ(dgm::style_for(c.id), c.style) << c.id;

  struct ColourCase {
    const char* id;
    const char* colours;
  };
  // A colorful number n from 2 to 5 names the range from n to n + 1, so colorful3 becomes range34;
  // 1, 6 and larger numbers give nothing. An accent number must lie between 1 and 6, and a suffix
  // of 3, 4 or 5 adds Grad. The suffix is read as a whole number, so accent5_45 stays plain
  // accent5. A leading plus sign is accepted, but trailing letters, as in colorful4x, are not.
  const ColourCase colours[] = {
      {"urn:microsoft.com/office/officeart/2005/8/colors/colorful1", ""},
      {"c/colorful2", "range23"}, {"c/colorful3", "range34"}, {"c/colorful+5", "range56"},
      {"c/colorful6", ""}, {"c/colorful", ""}, {"c/colorful4x", ""}, {"c/colorful999", ""},
      {"c/accent1_2", "accent1"}, {"c/accent2_4", "accent2Grad"}, {"c/accent6_1", "accent6"},
      {"c/accent3_3", "accent3Grad"}, {"c/accent4_5", "accent4Grad"}, {"c/accent5_45", "accent5"},
      {"c/accent0_2", ""}, {"c/accent7_2", ""}, {"c/accent", ""}, {"c/accent+2", "accent2"},
      {"c/dark1_2", ""}, {"", ""},
  };
  for (const ColourCase& c : colours) EXPECT_EQ(dgm::colors_for(c.id), c.colours) << c.id;
}

TEST(SmartArtPictures, ListsTheFirstPictureOfEachNode) {
  auto pres = [](std::string_view assoc, std::string_view embed) {
    return R"(<dgm:pt modelId="p" type="pres"><dgm:prSet presAssocID=")" + std::string(assoc) +
           R"("/><dgm:spPr><a:blipFill><a:blip r:embed=")" + std::string(embed) + R"("/></a:blipFill></dgm:spPr></dgm:pt>)";
  };
  std::string model = data_model(
      doc_pt() + node_pt("a", "A") + node_pt("b", "B") + pres("b", "rId7") + pres("a", "rId3") + pres("a", "rId4") +
          pres("unlisted", "rId9") + R"(<dgm:pt modelId="p" type="node"><dgm:prSet presAssocID="b"/></dgm:pt>)",
      par_of("0", "a", "0") + par_of("0", "b", "1"));
  // Each pair holds a node's index in the outline and the relationship id of its picture. The
  // order follows the presentation points, so b at index 1 comes before a at index 0. The second
  // picture of a is dropped, as is the one tied to a node that is not in the outline.
  std::vector<std::pair<std::size_t, std::string>> expected = {{1, "rId7"}, {0, "rId3"}};
  EXPECT_EQ(dgm::node_pictures(parse_doc(model)), expected);
}

// A package with one slide whose SmartArt frame names its parts.
struct SmartArtPackage {
  // Members are initialised in declaration order, whatever the constructor's list says. The
  // package is opened from bytes, and imp is built on package, so these three must stay in this
  // order.
  std::vector<std::uint8_t> bytes;
  opc::Package package;
  read::Imp imp;
  read::Part part;

  // The relationships point at layout, style and colour parts that exist only when a test passes
  // them in extra. rX is the exception, an external target that no entry can satisfy. The Override
  // gives data1.xml its own content type, while other XML parts use the default.
  static std::vector<std::uint8_t> make(const ctx_zip::Entries& extra) {
    ctx_zip::Entries entries = {
        {"[Content_Types].xml",
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/ppt/diagrams/data1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml"/></Types>)"},
        {"ppt/slides/slide1.xml", "<sld/>"},
        {"ppt/slides/_rels/slide1.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rLo" Type="t/diagramLayout" Target="../diagrams/layout1.xml"/>)"
         R"(<Relationship Id="rQs" Type="t/diagramQuickStyle" Target="../diagrams/quickStyle1.xml"/>)"
         R"(<Relationship Id="rCs" Type="t/diagramColors" Target="../diagrams/colors1.xml"/>)"
         R"(<Relationship Id="rX" Type="t/diagramColors" Target="http://example.com/c.xml" TargetMode="External"/>)"
         "</Relationships>"},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    return ctx_zip::zip(entries);
  }

  // The id counter starts at 100, so the first id handed out is 101. That keeps new ids clear of
  // the small ones the tests give their own shapes. The value() call has no fallback, so extra
  // must form a package that opens.
  explicit SmartArtPackage(const ctx_zip::Entries& extra = {})
      : bytes(make(extra)), package(opc::Package::open(bytes).value()), imp(package, 100) {
    xml::Doc slide = parse_doc("<sld/>");
    part = read::Part(package, "ppt/slides/slide1.xml", slide);
  }
};

// The layout here is venn1, which differs from what the layout parts in the tests name. A kind of
// venn therefore shows that the reader fell back on the data model.
const std::string kDocPrSet =
    R"(<dgm:prSet loTypeId="urn:microsoft.com/office/officeart/2005/8/layout/venn1")"
    R"( qsTypeId="urn:microsoft.com/office/officeart/2005/8/quickstyle/3d3")"
    R"( csTypeId="urn:microsoft.com/office/officeart/2005/8/colors/colorful3"/>)";

TEST(SmartArtDiagram, ReadsKindVariantsAndRelatedParts) {
  // The layout part names pList2 while the data model says venn1, and the part wins. Its first
  // category is process, so the kind is pictureProcess; taking the second, list, would give
  // pictureHList.
  const std::string layout = R"(<layoutDef uniqueId="urn:microsoft.com/office/officeart/2005/8/layout/pList2">)"
                             R"(<catLst><cat type="process"/><cat type="list"/></catLst></layoutDef>)";
  SmartArtPackage pkg({{"ppt/diagrams/layout1.xml", layout},
                       {"ppt/diagrams/quickStyle1.xml", "<styleDef/>"},
                       {"ppt/diagrams/colors1.xml", std::string("<colorsDef>\xFF</colorsDef>")}});
  xml::Doc rel_ids = parse_doc(R"(<dgm:relIds xmlns:dgm="D" xmlns:r="R" r:dm="rDm" r:lo="rLo" r:qs="rQs" r:cs="rCs"/>)");
  xml::Doc model = parse_doc(data_model(doc_pt(kDocPrSet) + node_pt("a", "A"), par_of("0", "a")));
  std::optional<Diagram> diagram = read::shapes::diagram_outline(pkg.imp, pkg.part, rel_ids.root, model);
  ASSERT_TRUE(diagram);
  EXPECT_EQ(diagram->kind, "pictureProcess");
  EXPECT_EQ(diagram->layout, "urn:microsoft.com/office/officeart/2005/8/layout/pList2");
  EXPECT_EQ(diagram->style, "cartoon");
  EXPECT_EQ(diagram->colours, "range34");
  EXPECT_EQ(diagram->layout_definition, layout);
  EXPECT_EQ(diagram->quick_style_definition, "<styleDef/>");
  EXPECT_EQ(diagram->colour_definition, std::nullopt) << "invalid UTF-8 is not kept";
  ASSERT_EQ(diagram->nodes.size(), 1u);
  EXPECT_EQ(diagram->nodes[0].text, "A");
}

TEST(SmartArtDiagram, FallsBackOnTheDataModelsLayoutWhenThePartSaysNothing) {
  struct Case {
    const char* what;
    std::string layout_part;
    std::string rel_ids;
    const char* kind;
    bool layout_text;
  };
  // Blanks after the root element keep the XML well formed at any length, so size alone decides
  // these two cases. With the tag in front the text is over the limit and is ignored, giving venn.
  // Cut to exactly kMaxRelatedPartBytes it is read, giving gear, so the limit is inclusive.
  const std::string big(dgm::kMaxRelatedPartBytes + 1, ' ');
  // The kind and the kept text are decided separately. A part that can't be parsed or has no
  // uniqueId still has its text kept, although the kind comes from the data model. When the part
  // can't be reached or is too large, both the text and its kind are passed over.
  const Case cases[] = {
      {"no uniqueId", R"(<layoutDef><catLst><cat type="list"/></catLst></layoutDef>)", R"(r:lo="rLo")", "venn", true},
      {"not XML", "<<<", R"(r:lo="rLo")", "venn", true},
      {"past 4 MiB", "<layoutDef uniqueId=\"x/gear1\"/>" + big, R"(r:lo="rLo")", "venn", false},
      {"at 4 MiB", ("<layoutDef uniqueId=\"x/gear1\"/>" + big).substr(0, dgm::kMaxRelatedPartBytes), R"(r:lo="rLo")",
       "gear", true},
      {"no relationship", "<layoutDef uniqueId=\"x/gear1\"/>", R"(r:lo="rNone")", "venn", false},
      {"external target", "<layoutDef uniqueId=\"x/gear1\"/>", R"(r:lo="rX")", "venn", false},
  };
  for (const Case& c : cases) {
    SmartArtPackage pkg({{"ppt/diagrams/layout1.xml", c.layout_part}});
    xml::Doc rel_ids = parse_doc(R"(<relIds xmlns:r="R" )" + c.rel_ids + "/>");
    xml::Doc model = parse_doc(data_model(doc_pt(kDocPrSet) + node_pt("a", "A"), par_of("0", "a")));
    auto diagram = read::shapes::diagram_outline(pkg.imp, pkg.part, rel_ids.root, model);
    ASSERT_TRUE(diagram) << c.what;
    EXPECT_EQ(diagram->kind, c.kind) << c.what;
    EXPECT_EQ(diagram->layout_definition.has_value(), c.layout_text) << c.what;
    EXPECT_EQ(diagram->quick_style_definition, std::nullopt) << c.what;
  }
}

TEST(SmartArtDiagram, NoNodeMeansNoDiagram) {
  SmartArtPackage pkg;
  xml::Doc rel_ids = parse_doc("<relIds/>");
  // The point exists but no connection leads to it, so the outline is empty even though the
  // layout, style and colours are known.
  xml::Doc model = parse_doc(data_model(doc_pt(kDocPrSet) + node_pt("a", "A"), ""));
  EXPECT_EQ(read::shapes::diagram_outline(pkg.imp, pkg.part, rel_ids.root, model), std::nullopt);
}

// A plain 100 x 50 rectangle at (10, 20) holding "hello".
Shape text_box(double rot = 0) {
  Shape shape;
  shape.id = 5;
  shape.name = "Box";
  shape.transform = sheetloom_geom::Xfrm{{10, 20}, {100, 50}, rot};
  shape.text = TextBody::from_text("hello");
  // The style indexes are nonzero and the fill is solid so that a later check can see them cleared
  // on a shape made to carry only text. The font index is set because it has to survive that step.
  shape.style = sheetloom_model::style::ShapeStyle{};
  shape.style->line.index = 2;
  shape.style->fill.index = 1;
  shape.style->effect.index = 3;
  shape.style->font.index = "major";
  shape.fill = Fill{Fill::Solid{}};
  return shape;
}

sheetloom_geom::Xfrm rect(double x, double y, double w, double h, double rot = 0) {
  return sheetloom_geom::Xfrm{{x, y}, {w, h}, rot};
}

TEST(SmartArtText, InsetsTheTextWhenTheRectangleFitsTheTextArea) {
  SmartArtPackage pkg;
  read::shapes::IdCtx ids;
  Shape shape = text_box();
  shape.text->body.inset_left = 1;
  // The rectangle spans x 30 to 80 and y 25 to 55 inside a box spanning 10 to 110 and 20 to 70.
  // The gaps are 20 left, 5 top, 30 right and 15 bottom, and the body's own insets are added to
  // them. The left inset was set to 1; the others take the defaults of 7.2 at the sides and 3.6
  // above and below.
  auto moved = read::shapes::text_on_rect(shape, pkg.imp, ids, rect(30, 25, 50, 30));
  EXPECT_EQ(moved, std::nullopt);
  const auto& body = shape.text->body;
  EXPECT_NEAR(*body.inset_left, 20 + 1, 1e-9);
  EXPECT_NEAR(*body.inset_top, 5 + 3.6, 1e-9);
  EXPECT_NEAR(*body.inset_right, 30 + 7.2, 1e-9);
  EXPECT_NEAR(*body.inset_bottom, 15 + 3.6, 1e-9);
  // Placing text by insets creates no shape, so it must not use up the shape allowance.
  EXPECT_EQ(ids.count, 0u);

  // A rotated shape carries the rectangle's centre into its own frame.
  Shape turned = text_box(360);
  EXPECT_EQ(read::shapes::text_on_rect(turned, pkg.imp, ids, rect(10, 20, 100, 50, 720)), std::nullopt);
  EXPECT_NEAR(*turned.text->body.inset_left, 7.2, 1e-9);
}

TEST(SmartArtText, MovesTheTextToANewShapeWhenInsetsCannotPlaceIt) {
  struct Case {
    const char* what;
    Shape shape;
    sheetloom_geom::Xfrm rect;
    double rotation;
  };
  Shape flipped = text_box();
  flipped.transform->flipH = true;
  Shape vertical = text_box();
  vertical.text->body.direction = sheetloom_model::text::TextDir::Vert;
  Shape body_turned = text_box(30);
  body_turned.text->body.rotation = 45;
  // Apart from the second, the rectangles have the size and position that insets could handle, so
  // the property named in each case is what forces a new shape. In the second, the rectangle
  // starts at 0 while the box starts at 10, which would need a left inset of -10. In the last, the
  // shape's 30 and the rectangle's 350 add up to 380, which wraps to 20; the body's own 45 stays
  // with the text.
  const Case cases[] = {
      {"the rectangle turned by 90 degrees", text_box(), rect(30, 25, 50, 30, 90), 90},
      {"the rectangle outside the text area", text_box(), rect(0, 25, 50, 30), 0},
      {"a flipped shape", flipped, rect(30, 25, 50, 30), 0},
      {"vertical text", vertical, rect(30, 25, 50, 30), 0},
      {"turned text in a turned shape", body_turned, rect(30, 25, 50, 30, 350), 20},
  };
  for (const Case& c : cases) {
    // A new package per case restarts the counter at 100, so each moved shape is expected to get
    // 101.
    SmartArtPackage pkg;
    read::shapes::IdCtx ids;
    // The call takes the text out of the shape it is given, so it works on a copy. The untouched
    // case is needed below to compare the moved text with what was there before.
    Shape owner = c.shape;
    owner.click = sheetloom_model::text::Hyperlink{};
    auto moved = read::shapes::text_on_rect(owner, pkg.imp, ids, c.rect);
    ASSERT_TRUE(moved) << c.what;
    // The id must show up in three places: on the new shape, in the package counter and in the set
    // of ids seen. The shape count rises as well, because the new shape uses part of the same
    // allowance.
    EXPECT_EQ(moved->id, 101u) << c.what;
    EXPECT_EQ(pkg.imp.id_counter, 101u) << c.what;
    EXPECT_TRUE(ids.seen.contains(101)) << c.what;
    EXPECT_EQ(ids.count, 1u) << c.what;
    EXPECT_EQ(moved->name, "Box");
    ASSERT_TRUE(moved->transform);
    EXPECT_EQ(moved->transform->off, c.rect.off) << c.what;
    EXPECT_EQ(moved->transform->ext, c.rect.ext) << c.what;
    EXPECT_NEAR(moved->transform->rot, c.rotation, 1e-9) << c.what;
    EXPECT_FALSE(moved->transform->flipH || moved->transform->flipV) << c.what;
    // The new shape lies over its owner and should add nothing visible except text. Fill and line
    // are set to none explicitly, and the style's line, fill and effect indexes are zero, while
    // the font index stays so the text keeps its typeface.
    EXPECT_EQ(moved->fill, Fill{Fill::NoFill{}});
    ASSERT_TRUE(moved->line);
    EXPECT_EQ(moved->line->fill, Fill{Fill::NoFill{}});
    ASSERT_TRUE(moved->style);
    EXPECT_EQ(moved->style->line.index + moved->style->fill.index + moved->style->effect.index, 0u);
    EXPECT_EQ(moved->style->font.index, "major");
    // The link is copied so that a click on the text, which now belongs to a separate shape, still
    // works.
    EXPECT_EQ(moved->click, owner.click);
    EXPECT_EQ(moved->text, c.shape.text) << c.what;
    EXPECT_FALSE(owner.text) << c.what;
  }
}

TEST(SmartArtText, LeavesTheShapeAloneWhenThereIsNothingToPlace) {
  struct Case {
    const char* what;
    Shape shape;
    sheetloom_geom::Xfrm rect;
  };
  Shape no_transform = text_box();
  no_transform.transform.reset();
  Shape no_text = text_box();
  no_text.text.reset();
  Shape empty_text = text_box();
  empty_text.text = TextBody::from_text("");
  Shape infinite = text_box();
  infinite.transform->off.x = std::numeric_limits<double>::infinity();
  // For a plain box, a rectangle turned by 90 degrees leads to a new shape, so nothing coming back
  // is due to the condition named in each case. The NaN sits in the rectangle and not in the
  // shape, because NaN differs from itself and would break the equality check below.
  const Case cases[] = {
      {"no transform", no_transform, rect(0, 0, 50, 30, 90)},
      {"no text", no_text, rect(0, 0, 50, 30, 90)},
      {"empty text", empty_text, rect(0, 0, 50, 30, 90)},
      {"a shape placed at infinity", infinite, rect(0, 0, 50, 30, 90)},
      {"a rectangle of no width", text_box(), rect(0, 0, 0.01, 30, 90)},
      {"a rectangle of no height", text_box(), rect(0, 0, 30, 0.005, 90)},
      {"a rectangle turned by NaN", text_box(), rect(0, 0, 50, 30, std::nan(""))},
  };
  for (const Case& c : cases) {
    SmartArtPackage pkg;
    read::shapes::IdCtx ids;
    Shape shape = c.shape;
    EXPECT_EQ(read::shapes::text_on_rect(shape, pkg.imp, ids, c.rect), std::nullopt) << c.what;
    // Besides returning nothing, the call must leave the shape unchanged and take no id. A partial
    // change would lose text or leave a gap in the numbering.
    EXPECT_EQ(shape, c.shape) << c.what;
    EXPECT_EQ(pkg.imp.id_counter, 100u) << c.what;
  }

  SmartArtPackage pkg;
  read::shapes::IdCtx full;
  // The count stands exactly at the limit, so one more shape is refused. The text must then remain
  // on its owner, since moving it without a new shape would lose it.
  full.count = read::shapes::kMaxShapes;
  Shape shape = text_box();
  EXPECT_EQ(read::shapes::text_on_rect(shape, pkg.imp, full, rect(0, 0, 50, 30, 90)), std::nullopt);
  EXPECT_TRUE(shape.text) << "the text stays when no shape may be added";
}

TEST(SmartArtText, InsertsMovedTextRightAfterItsShapeInsideGroups) {
  SmartArtPackage pkg;
  read::shapes::IdCtx ids;
  // Offsets are in EMU, 12,700 to the point, so 127000 is 10 and 254000 is 20 points. Rotation is
  // in 60,000ths of a degree, so 5400000 is 90. The first rectangle starts at y 10 while its box
  // starts at y 20, so insets can't place it.
  xml::Doc tree = parse_doc(
      R"(<dsp:spTree xmlns:dsp="S" xmlns:a="A"><dsp:nvGrpSpPr/><dsp:grpSpPr/>)"
      R"(<dsp:sp><dsp:txXfrm><a:off x="127000" y="127000"/><a:ext cx="254000" cy="254000"/></dsp:txXfrm></dsp:sp>)"
      R"(<dsp:grpSp><dsp:grpSpPr/><dsp:sp/><dsp:sp><dsp:txXfrm rot="5400000"><a:off x="0" y="0"/>)"
      R"(<a:ext cx="254000" cy="127000"/></dsp:txXfrm></dsp:sp></dsp:grpSp></dsp:spTree>)");
  Shape first = text_box(), second = text_box(), third = text_box(), leftover = text_box();
  first.id = 1, second.id = 2, third.id = 3, leftover.id = 9;
  Shape group;
  group.id = 4;
  group.kind = ShapeKind::Group{{second, third}, {}};
  // Elements and shapes are matched by position, level by level: first takes the first sp, group
  // takes the grpSp, and second and third take the two sp elements inside it. The leftover shape
  // has no element and passes through unchanged. The property elements at the front of each level
  // take no shape.
  auto out = read::shapes::smartart_text_rects(pkg.imp, ids, tree.root, {first, group, leftover}, 0);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].id, 1u);
  EXPECT_EQ(out[1].id, 101u) << "the first box's rectangle lies outside its text area";
  EXPECT_EQ(out[1].transform->off, (sheetloom_geom::Point{10, 10}));
  EXPECT_EQ(out[2].id, 4u);
  EXPECT_EQ(out[3].id, 9u);
  const auto& members = out[2].kind.get_if<ShapeKind::Group>()->members;
  ASSERT_EQ(members.size(), 3u);
  // The second shape's element has no text rectangle, so its text stays. The third one's text
  // moves to a shape placed directly after it within the group, which keeps the stacking order. It
  // gets 102 because the first box already took 101.
  EXPECT_EQ(members[0].id, 2u);
  EXPECT_TRUE(members[0].text);
  EXPECT_EQ(members[1].id, 3u);
  EXPECT_FALSE(members[1].text);
  EXPECT_EQ(members[2].id, 102u);
  EXPECT_EQ(members[2].transform->rot, 90);
}

TEST(SmartArtData, KeepsADataModelWithoutItsDrawingReference) {
  SmartArtPackage pkg({{"ppt/diagrams/data1.xml",
                        R"(<dgm:dataModel xmlns:dgm="D" xmlns:a="A"><dgm:ptLst/><dgm:extLst>)"
                        R"(<a:ext uri="{1}"><dsp:dataModelExt xmlns:dsp="S" relId="rId6"/></a:ext>)"
                        R"(<a:ext uri="{2}"><other/></a:ext></dgm:extLst></dgm:dataModel>)"},
                       {"ppt/diagrams/bad.xml", "<<"}});
  // The reference to the drawing part is removed together with the ext element around it, because
  // its relationship id means something only beside the original slide. The unrelated ext stays.
  // The stored name is the last part of the path, and the content type comes from the package's
  // Override.
  auto id = read::shapes::diagram_data(pkg.imp, "ppt/diagrams/data1.xml");
  ASSERT_TRUE(id);
  EXPECT_EQ(static_cast<std::uint32_t>(*id), 101u);
  ASSERT_EQ(pkg.imp.media.size(), 1u);
  const auto& item = pkg.imp.media[0];
  EXPECT_EQ(item.id, *id);
  EXPECT_EQ(item.name, "data1.xml");
  EXPECT_EQ(item.content_type, "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml");
  std::string text(item.bytes.view());
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            R"(<dgm:dataModel xmlns:dgm="D" xmlns:a="A"><dgm:ptLst/><dgm:extLst>)"
            R"(<a:ext uri="{2}"><other/></a:ext></dgm:extLst></dgm:dataModel>)");
  EXPECT_EQ(read::shapes::diagram_data(pkg.imp, "ppt/diagrams/bad.xml"), std::nullopt);
  EXPECT_EQ(read::shapes::diagram_data(pkg.imp, "ppt/diagrams/none.xml"), std::nullopt);
  // A part that doesn't parse or doesn't exist must not leave a half-made media item behind.
  EXPECT_EQ(pkg.imp.media.size(), 1u);
}


std::string from_hex(std::string_view hex) {
  std::string out;
  // A dash stands for an empty string. The fields are read with >>, which skips blanks, so a field
  // with no characters would vanish and shift the ones after it.
  if (hex == "-") return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// A command that can't start gives an empty string without a failure, so the caller needs its own
// check that something was read. A nonzero exit status is reported with the command that caused
// it.
std::string run_python(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char chunk[65536];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

// The outline of every SmartArt frame in the corpus reads as Python's
// xml.etree reading of the same parts lists it, with the same layout,
// style and colour identifiers; a few decks pin the families they use.
TEST(SmartArtCorpus, OutlinesMatchPythonsReading) {
  std::filesystem::path corpus = std::filesystem::path(PPTX_READER_CORPUS_DIR) / "pptx";
  HUB_NEED("corpus/pptx");
  // Decks not listed here are still compared node by node; they just have no fixed kind to match.
  const std::map<std::string, std::string> kinds = {
      {"poi-SmartArt.pptx", "blockList"}, {"poi-smartart-simple.pptx", "venn"}, {"poi-stress021.pptx", "orgChart"},
      {"poi-smartart-rotated-text.pptx", "list"}};
  std::size_t frames = 0, nodes = 0;
  for (const char* deck : {"poi-60810.pptx", "poi-SmartArt.pptx", "poi-customGeo.pptx", "poi-smartart-rotated-text.pptx",
                           "poi-smartart-simple.pptx", "poi-stress021.pptx", "pypptx-ph-populated-placeholders.pptx"}) {
    std::ifstream in(corpus / deck, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto opened = opc::Package::open(bytes);
    ASSERT_TRUE(opened.ok()) << deck;
    const opc::Package* package = &opened.value();
    // The script prints one record per line: F starts a frame, and the N lines after it describe
    // that frame's nodes in order. Names and text are in hex, so spaces and line breaks inside
    // them can't split a record. The single quotes keep paths with spaces whole in the shell.
    std::istringstream lines(run_python("python3 '" PPTX_READER_TEST_DIR "/tools/smartart_outline.py' '" +
                                        (corpus / deck).string() + "'"));
    std::optional<Diagram> diagram;
    std::size_t next_node = 0;
    std::string where;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string tag;
      fields >> tag;
      if (tag == "F") {
        // A new frame closes the one before it, so this is where nodes that the script did not
        // list are noticed. The last frame of a deck has no successor and gets the same check
        // after the loop.
        if (diagram) { EXPECT_EQ(next_node, diagram->nodes.size()) << where; }
        std::string slide, layout, style, colours;
        std::size_t index = 0;
        fields >> slide >> index >> layout >> style >> colours;
        where = std::string(deck) + " " + slide + " frame " + std::to_string(index);
        auto doc = read::load(*package, slide);
        ASSERT_TRUE(doc) << where;
        read::Part part(*package, slide, *doc);
        // The script's index counts the relIds elements of a slide from zero, so both sides must
        // walk the slide in the same order.
        auto frames_found = doc->root.find_all("relIds");
        ASSERT_LT(index, frames_found.size()) << where;
        const xml::El& rel_ids = *frames_found[index];
        const opc::Rel* dm_rel = part.rels.get(rel_ids.attr("r:dm").value_or(""));
        ASSERT_NE(dm_rel, nullptr) << where;
        auto model = package->xml(dm_rel->target_part);
        ASSERT_TRUE(model) << where;
        read::Imp imp(*package);
        diagram = read::shapes::diagram_outline(imp, part, rel_ids, *model);
        ASSERT_TRUE(diagram) << where;
        EXPECT_EQ(diagram->layout, from_hex(layout)) << where;
        // The script reports raw identifiers, which go through the same mapping the reader uses.
        // This checks that the right identifier was picked; the mapping itself is covered by the
        // variant tests above.
        EXPECT_EQ(diagram->style, dgm::style_for(from_hex(style))) << where;
        EXPECT_EQ(diagram->colours, dgm::colors_for(from_hex(colours))) << where;
        EXPECT_TRUE(diagram->layout_definition && diagram->quick_style_definition && diagram->colour_definition) << where;
        if (auto kind = kinds.find(deck); kind != kinds.end()) { EXPECT_EQ(diagram->kind, kind->second) << where; }
        next_node = 0;
        ++frames;
      } else if (tag == "N") {
        ASSERT_TRUE(diagram) << deck;
        int level = 0, assistant = 0;
        std::string text, title;
        fields >> level >> assistant >> text >> title;
        // Checked before indexing, since the script may list more nodes than the reader found. The
        // position is advanced on the next line, so the node numbers in the messages start at 1.
        ASSERT_LT(next_node, diagram->nodes.size()) << where;
        const auto& node = diagram->nodes[next_node++];
        EXPECT_EQ(node.level, level) << where << " node " << next_node;
        EXPECT_EQ(node.assistant, assistant != 0) << where << " node " << next_node;
        EXPECT_EQ(node.text, from_hex(text)) << where << " node " << next_node;
        EXPECT_EQ(node.title, from_hex(title)) << where << " node " << next_node;
        ++nodes;
      }
    }
    if (diagram) { EXPECT_EQ(next_node, diagram->nodes.size()) << where; }
  }
  // Without these floors the test would pass when the script printed nothing, because the
  // comparisons run only for lines that arrive.
  EXPECT_GE(frames, 15u);
  EXPECT_GT(nodes, 60u);
}

}  // namespace
}  // namespace sheetloom_pptx::dgm_tests

/*
 * Checks how a part is prepared for reading: alternates are settled, relationships and prefix
 * declarations are gathered, and fragments are written out so that they stand alone. Most tests
 * parse a small piece of XML, run one function on it and compare the written text. The later ones
 * pack a slide into an archive and go through load and Part, where these steps work together. The
 * last test repeats this on real decks and has xmllint confirm that each kept fragment declares
 * the prefixes it uses.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pptx/read/context.h"
#include "pptx/xml.h"
#include "ctx_zip.h"
#include "package_fixture.h"
#include "support/peers.h"

namespace sheetloom_pptx::read::context_tests {
namespace {

// Moves the root out of the parsed document. Bad XML is a non-fatal failure that names the text,
// and the caller goes on with an empty element.
xml::El parse_el(std::string_view text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(doc.value().root) : xml::El{};
}

// Comparing written text checks the order of children and attributes as well as their presence.
std::string written(const xml::El& el) {
  std::string out;
  xml::write_el(el, out, 0);
  return out;
}

// Wraps a body in a root that declares the markup-compatibility prefix.
std::string in_root(std::string_view body) { return "<r xmlns:mc=\"urn:mc\">" + std::string(body) + "</r>"; }

// Each entry tests one rule alone. rId1 has the model kind but a .bin target, rId2 has the image
// kind but a target ending in .GLB, rId3 has both marks but is external, and rId4 has neither.
opc::Rels model_rels() {
  opc::Rels rels;
  rels.items.push_back({"rId1", "model3d", "t/model3d", "../media/m.bin", "ppt/media/m.bin", false});
  rels.items.push_back({"rId2", "image", "t/image", "../media/cube.GLB", "ppt/media/cube.GLB", false});
  rels.items.push_back({"rId3", "model3d", "t/model3d", "http://x/m.glb", "http://x/m.glb", true});
  rels.items.push_back({"rId4", "image", "t/image", "../media/a.png", "ppt/media/a.png", false});
  return rels;
}

// The first acceptable Choice wins, then the Fallback, and with neither the alternate vanishes. A
// Choice is acceptable when each prefix in Requires is understood: "p14 v" fails on v. A missing
// Requires asks for nothing and so passes. Two kinds of content add a condition: a Choice with an
// ink content part is passed over, and a chartex Choice counts only if it holds a frame with a
// chartex address.
TEST(MarkupCompatibility, TakesTheUnderstoodBranch) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;  // the body after resolving
  } cases[] = {
      {"understood choice", R"(<mc:AlternateContent><mc:Choice Requires="p14"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>)",
       "<c/>"},
      {"one token not understood", R"(<mc:AlternateContent><mc:Choice Requires="p14 v"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>)",
       "<f/>"},
      {"nothing acceptable", R"(<a/><mc:AlternateContent><mc:Choice Requires="v"><c/></mc:Choice></mc:AlternateContent><b/>)",
       "<a/><b/>"},
      {"no Requires at all", R"(<mc:AlternateContent><mc:Choice><c/></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>)",
       "<c/>"},
      {"tokens split at any white space",
       "<mc:AlternateContent><mc:Choice Requires=\"p15\xC2\xA0" "a14\ta16\xE3\x80\x80" "c14\"><c/></mc:Choice></mc:AlternateContent>",
       "<c/>"},
      {"ideographic space is not a token of its own",
       "<mc:AlternateContent><mc:Choice Requires=\"p15\xE3\x80\x80x\"><c/></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>",
       "<f/>"},
      {"ink choice never taken",
       R"(<mc:AlternateContent><mc:Choice Requires="p14"><p14:contentPart r:id="rId9"/></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>)",
       "<f/>"},
      {"chartex choice with a chartex frame",
       R"(<mc:AlternateContent><mc:Choice Requires="cx1"><g><a:graphic><a:graphicData uri="http://x/2014/chartex"/></a:graphic></g></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>)",
       R"(<g><a:graphic><a:graphicData uri="http://x/2014/chartex"/></a:graphic></g>)"},
      {"chartex choice without one",
       R"(<mc:AlternateContent><mc:Choice Requires="cx1"><g><a:graphicData uri="http://x/chart"/></g></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>)",
       "<f/>"},
      {"fallback found wherever it stands, second choice taken",
       R"(<mc:AlternateContent><mc:Fallback><f/></mc:Fallback><mc:Choice Requires="v"><c1/></mc:Choice><mc:Choice Requires="a15"><c2/></mc:Choice></mc:AlternateContent>)",
       "<c2/>"},
      {"text dropped, several children kept in order",
       R"(<mc:AlternateContent><mc:Fallback>t<x/>u<y/></mc:Fallback></mc:AlternateContent>)", "<x/><y/>"},
      {"nested inside the taken branch",
       R"(<mc:AlternateContent><mc:Choice Requires="p14"><g><mc:AlternateContent><mc:Choice Requires="zz"/><mc:Fallback><in/></mc:Fallback></mc:AlternateContent></g></mc:Choice></mc:AlternateContent>)",
       "<g><in/></g>"},
      {"a branch child that is itself an alternate",
       R"(<mc:AlternateContent><mc:Fallback><mc:AlternateContent><mc:Choice Requires="a14"><deep/></mc:Choice></mc:AlternateContent></mc:Fallback></mc:AlternateContent>)",
       "<deep/>"},
      {"deep below the root", R"(<a><b><mc:AlternateContent><mc:Fallback><f/></mc:Fallback></mc:AlternateContent></b></a>)",
       "<a><b><f/></b></a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xml::El root = parse_el(in_root(c.body));
    // With no relationships given, no alternate is kept for a 3-D model, so each one must be
    // replaced.
    resolve_mc_rels(root, 0, nullptr);
    // These alternates declare no prefixes themselves, so the elements that take their place gain
    // no attributes and the two texts can match exactly.
    EXPECT_EQ(written(root), in_root(c.expected));
  }
}

// The alternate and its branch disappear, so declarations made on them would be lost to the
// children. The nearest one wins: for p14 the first child keeps "own", the second gets "branch",
// and "ac" from the alternate reaches neither. Added declarations follow the child's own
// attributes, those of the branch before those of the alternate.
TEST(MarkupCompatibility, CarriesTheBranchDeclarationsOntoItsChildren) {
  xml::El root = parse_el(
      R"(<r><mc:AlternateContent xmlns:mc="m" xmlns:p14="ac"><mc:Choice Requires="p14" xmlns:p14="branch" xmlns:a14="a"><p:sp xmlns:p14="own" id="1"/><p:x/></mc:Choice></mc:AlternateContent></r>)");
  resolve_mc_rels(root, 0, nullptr);
  EXPECT_EQ(written(root),
            R"(<r><p:sp xmlns:p14="own" id="1" xmlns:a14="a" xmlns:mc="m"/>)"
            R"(<p:x xmlns:p14="branch" xmlns:a14="a" xmlns:mc="m"/></r>)");
}

TEST(MarkupCompatibility, KeepsAnAlternateHoldingA3dModelWhenRelationshipsAreGiven) {
  struct Case {
    const char* id;
    bool kept;
  } cases[] = {
      {"rId1", true},   // kind model3d
      {"rId2", true},   // target ends in .GLB
      {"rId3", false},  // external
      {"rId4", false},  // a picture
      {"rId8", false},  // names nothing
  };
  opc::Rels rels = model_rels();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::string body = std::string(R"(<mc:AlternateContent><mc:Choice Requires="am3d"><g><p:contentPart r:id=")") + c.id +
                       R"("/></g></mc:Choice><mc:Fallback><f/></mc:Fallback></mc:AlternateContent>)";
    xml::El with_rels = parse_el(in_root(body));
    // With relationships at hand, an alternate whose Choice refers to a model is left whole,
    // fallback included. For the other ids the result is the fallback, as it is without
    // relationships.
    resolve_mc_rels(with_rels, 0, &rels);
    EXPECT_EQ(written(with_rels), c.kept ? in_root(body) : in_root("<f/>"));
    xml::El without = parse_el(in_root(body));
    resolve_mc_rels(without, 0, nullptr);
    EXPECT_EQ(written(without), in_root("<f/>"));
  }
}

// Keeping an alternate does not end the work: the walk goes on inside its branches, and the inner
// alternate is replaced by its fallback while the outer one stays.
TEST(MarkupCompatibility, ResolvesAlternatesNestedInAKeptOne) {
  opc::Rels rels = model_rels();
  xml::El root = parse_el(in_root(
      R"(<mc:AlternateContent><mc:Choice Requires="am3d"><p:contentPart r:id="rId1"/><mc:AlternateContent><mc:Fallback><f/></mc:Fallback></mc:AlternateContent></mc:Choice></mc:AlternateContent>)"));
  resolve_mc_rels(root, 0, &rels);
  EXPECT_EQ(written(root),
            in_root(R"(<mc:AlternateContent><mc:Choice Requires="am3d"><p:contentPart r:id="rId1"/><f/></mc:Choice></mc:AlternateContent>)"));
}

TEST(ModelSearch, LooksSixteenLevelsDown) {
  opc::Rels rels = model_rels();
  // The content part ends up exactly the given number of levels below Choice: nested(16) has 15
  // groups with the part inside the last, and nested(17) puts it one level past the limit.
  auto nested = [](int levels) {
    std::string text = "<Choice>";
    for (int i = 0; i < levels - 1; ++i) text += "<g>";
    text += R"(<contentPart r:id="rId1"/>)";
    for (int i = 0; i < levels - 1; ++i) text += "</g>";
    return text + "</Choice>";
  };
  EXPECT_TRUE(choice_has_model3d(parse_el(nested(16)), rels));
  EXPECT_FALSE(choice_has_model3d(parse_el(nested(17)), rels));
  // A picture's content part does not stop the search for a model beside it.
  EXPECT_TRUE(choice_has_model3d(
      parse_el(R"(<Choice><contentPart r:id="rId4"><contentPart x:id="rId2"/></contentPart></Choice>)"), rels));
  // An empty id names nothing, and an id without a prefix is no relationship reference, so neither
  // counts although rId1 is a model.
  EXPECT_FALSE(choice_has_model3d(parse_el(R"(<Choice><contentPart r:id=""/><contentPart id="rId1"/></Choice>)"), rels));
}

// A kept fragment gains the candidates whose prefix is used in it, on an element or an attribute,
// and which its top element does not declare already. They are added in the order of the
// candidates, so r comes before a in the first row. The unused p, the default namespace and the
// plain id stay out. The prefix xml needs no declaration, and an unused one of the element's own
// is left in place.
TEST(KeptFragments, DeclareThePrefixesTheyUse) {
  const Attrs candidates = {{"xmlns:p", "P"}, {"xmlns:r", "R"}, {"xmlns:a", "A"}, {"xmlns:a14", "A14"},
                            {"xmlns", "default"}, {"id", "7"}};
  struct Case {
    const char* element;
    const char* expected;
  } cases[] = {
      {R"(<a:ext uri="u"><a14:x r:embed="rId1"/></a:ext>)",
       R"(<a:ext uri="u" xmlns:r="R" xmlns:a="A" xmlns:a14="A14"><a14:x r:embed="rId1"/></a:ext>)"},
      {R"(<a:ext xmlns:a="mine"><a14:x r:embed="rId1"/></a:ext>)",
       R"(<a:ext xmlns:a="mine" xmlns:r="R" xmlns:a14="A14"><a14:x r:embed="rId1"/></a:ext>)"},
      {R"(<plain xml:lang="en" xmlns:q="Q"/>)", R"(<plain xml:lang="en" xmlns:q="Q"/>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(keep_xml(parse_el(c.element), candidates), c.expected);
  }
}

// The ids are sorted as text, so "rId10" comes before "rId2", and rId2 is listed once although two
// attributes name it. The empty id, o:relid, the id without a prefix and the xmlns:id declaration
// add nothing.
TEST(KeptFragments, ListTheirRelationshipsSortedOnce) {
  xml::El el = parse_el(
      R"(<g><p:pic r:embed="rId2"><a r:link="rId10"/><b r:id="rId2"/><c r:id=""/><d x:pict="rId3" o:relid="rId4" id="rId5" xmlns:id="rId6"/></p:pic></g>)");
  EXPECT_EQ(rel_refs(el), (std::vector<std::string>{"rId10", "rId2", "rId3"}));
}

// The local name is what follows the last colon, so "a:b:id" counts, and it is matched with its
// case, so "r:Id" does not. The prefix may be any but one that begins with xmlns, which rules out
// "xmlnsx" as well. An empty value is no reference.
TEST(KeptFragments, RelationshipAttributesByLocalName) {
  struct Case {
    const char* name;
    const char* value;
    bool is_rel;
  } cases[] = {
      {"r:id", "rId1", true},       {"x:embed", "rId1", true}, {"r:link", "a", true},   {"v:href", "a", true},
      {"r:dm", "a", true},          {"r:lo", "a", true},       {"r:qs", "a", true},     {"r:cs", "a", true},
      {"o:pict", "a", true},        {"a:b:id", "a", true},     {"o:relid", "a", false}, {"id", "rId1", false},
      {"r:id", "", false},          {"xmlns:id", "a", false},  {"r:Id", "a", false},    {"xmlnsx:id", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_rel_attr(c.name, c.value), c.is_rel) << c.name << "=" << c.value;
}

// Names are compared without regard to case or a leading slash. The folder must match whole, so
// "pptx/notes.xml" is not taken for a part under ppt/, and "docProps/core.xml.bak" differs from
// the core part. A name with a ".." segment is refused even outside those folders.
TEST(KeptParts, OnlyPartsNoReaderInterprets) {
  struct Case {
    const char* name;
    bool keepable;
  } cases[] = {
      {"customXml/item1.xml", true},     {"docProps/custom.xml", true},     {"PPT/slides/slide1.xml", false},
      {"docProps/core.xml", false},      {"DOCPROPS/APP.XML", false},       {"[Content_Types].xml", false},
      {"customXml/../x.xml", false},     {"/ppt/presentation.xml", false},  {"pptx/notes.xml", true},
      {"docProps/core.xml.bak", true},
  };
  for (const auto& c : cases) EXPECT_EQ(keepable(c.name), c.keepable) << c.name;
}

// The declarations below the root are the point of this slide. a14 appears twice with one value, v
// twice with two values, and xmlns:a is bound again to something other than the root's. The
// fallback uses a14, which is declared on the shape tree beside it and not on an ancestor.
const char* const kSlide =
    R"(<p:sld xmlns:p="P" xmlns:a="A" xmlns:r="R"><p:cSld>)"
    R"(<p:spTree xmlns:a14="A14" xmlns:p14="P14"><p:sp xmlns:a14="A14" xmlns:v="V1"/><p:sp xmlns:v="V2" xmlns:a="other"/></p:spTree>)"
    R"(<mc:AlternateContent xmlns:mc="MC"><mc:Choice Requires="v"><p:x/></mc:Choice><mc:Fallback><a14:kept r:embed="rId2"/></mc:Fallback></mc:AlternateContent>)"
    R"(</p:cSld></p:sld>)";

const char* const kSlideRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId2" Type="http://x/image" Target="../media/image1.png"/></Relationships>)";

TEST(PartContext, GathersRelationshipsAndDeclarationsMadeBelowTheRoot) {
  auto bytes = ctx_zip::zip({{"ppt/slides/slide1.xml", kSlide}, {"ppt/slides/_rels/slide1.xml.rels", kSlideRels}});
  auto package = opc::Package::open(bytes);
  ASSERT_TRUE(package.ok()) << package.error().display();
  auto doc = load(package.value(), "ppt/slides/slide1.xml");
  ASSERT_TRUE(doc);
  Part part(package.value(), "ppt/slides/slide1.xml", *doc);
  EXPECT_EQ(part.name, "ppt/slides/slide1.xml");
  ASSERT_EQ(part.rels.items.size(), 1u);
  // The target is relative to the folder of the slide: "../media/image1.png" from ppt/slides
  // becomes ppt/media/image1.png.
  EXPECT_EQ(part.rels.items[0].target_part, "ppt/media/image1.png");
  EXPECT_EQ(part.root_attrs, (Attrs{{"xmlns:p", "P"}, {"xmlns:a", "A"}, {"xmlns:r", "R"}}));
  // v is declared twice with two values, xmlns:a is the root's own.
  EXPECT_EQ(part.inner_decls, (Attrs{{"xmlns:a14", "A14"}, {"xmlns:p14", "P14"}, {"xmlns:mc", "MC"}}));
  // The alternate was settled on loading; what it left keeps its prefixes.
  const xml::El* kept = doc->root.find("kept");
  ASSERT_NE(kept, nullptr);
  // The three declarations come from three places: mc was moved onto the element when the
  // alternate was settled, r is the root's, and a14 comes from the gathered inner declarations. p
  // and a are left out because the fragment does not use them.
  EXPECT_EQ(part.keep_inner(*kept), R"(<a14:kept r:embed="rId2" xmlns:mc="MC" xmlns:r="R" xmlns:a14="A14"/>)");
  EXPECT_EQ(doc->root.find("x"), nullptr);
}

// The first name is not in the archive, and the second is there but does not parse. A caller sees
// the same empty result for both.
TEST(PartContext, MissingOrBrokenPartsLoadAsNothing) {
  auto bytes = ctx_zip::zip({{"ppt/slides/slide1.xml", "no markup here"}});
  auto package = opc::Package::open(bytes);
  ASSERT_TRUE(package.ok()) << package.error().display();
  EXPECT_FALSE(load(package.value(), "ppt/slides/slide2.xml"));
  EXPECT_FALSE(load(package.value(), "ppt/slides/slide1.xml"));
}

// Real decks that hold alternates, 3-D models among them.
const char* const kAlternateDecks[] = {
    "poi-2411-Performance_Up.pptx", "poi-bug54570.pptx",          "poi-bug62513.pptx",
    "poi-bug64693.pptx",            "poi-missing-blip-fill.pptx", "poi-stress013.pptx",
    "pypptx-shp-access-ole-object.pptx",
};

// Sorts the alternates below an element into those with a Choice that holds a model and all
// others. It descends into every child, alternates included, so nested ones are counted too. The
// totals are added to, never reset, so the caller must start them at zero.
void count_alternates(const xml::El& element, const opc::Rels& rels, int& kept, int& stray) {
  element.for_each_child([&](const xml::El& child) {
    if (child.is("AlternateContent")) {
      bool model = false;
      child.for_each_child([&](const xml::El& branch) { model = model || (branch.is("Choice") && choice_has_model3d(branch, rels)); });
      ++(model ? kept : stray);
    }
    count_alternates(child, rels, kept, stray);
  });
}

// The errors xmllint finds in a file of fragments, each standing alone under
// a wrapper that declares nothing: an undeclared prefix is an error there.
// Repeated xml:id values across fragments are no fault of a fragment.
std::string xmllint_complaints(const std::string& fragments) {
  // The process id keeps test processes that run at the same time from writing to one file.
  auto file = std::filesystem::temp_directory_path() / ("kept-fragments-" + std::to_string(::getpid()) + ".xml");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before xmllint opens it.
  std::ofstream(file, std::ios::binary) << "<fragments>" << fragments << "</fragments>";
  // xmllint writes its complaints to standard error, and the pipe carries standard output, so the
  // two are joined.
  std::string command = "xmllint --noout '" + file.string() + "' 2>&1";
  std::string said;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  std::string errors;
  std::size_t start = 0;
  while (start < said.size()) {
    // The minimum turns "no newline found" into the end of the text, so a last line without a
    // newline is still looked at. The start then moves one past the end and the loop stops.
    std::size_t end = std::min(said.find('\n', start), said.size());
    std::string_view line(said.data() + start, end - start);
    // Only lines marked as errors are kept, without the source excerpts around them; the second
    // test drops the validity errors that repeated ids cause.
    if (line.find(" error : ") != std::string_view::npos && line.find("validity error") == std::string_view::npos)
      errors.append(line).push_back('\n');
    start = end + 1;
  }
  return errors;
}

TEST(CorpusDecks, LoadWithoutAlternatesAndKeepWellFormedFragments) {
  HUB_NEED("corpus/pptx");
  int resolved = 0;
  for (const char* deck : kAlternateDecks) {
    SCOPED_TRACE(deck);
    auto bytes = testing::read_bytes(testing::corpus_dir() / deck);
    auto package = opc::Package::open(bytes);
    ASSERT_TRUE(package.ok()) << package.error().display();
    std::string fragments;
    for (std::string_view key : package.value().keys()) {
      if (!key.ends_with(".xml") || key.find("_rels/") != std::string_view::npos) continue;
      // This parse leaves the alternates as they stand in the part, which gives the count before
      // loading. The loaded document must exist exactly when this one does.
      auto raw = package.value().xml(key);
      auto doc = load(package.value(), key);
      ASSERT_EQ(bool(raw), bool(doc)) << key;
      if (!doc) continue;
      Part part(package.value(), key, *doc);
      int kept = 0, stray = 0, before = 0, ignored = 0;
      // Both counts use the same relationships, so an alternate is judged the same way before and
      // after loading.
      count_alternates(doc->root, part.rels, kept, stray);
      count_alternates(raw->root, part.rels, before, ignored);
      EXPECT_EQ(stray, 0) << key;
      // The raw total less what loading kept is the number settled: with three alternates in the
      // part and one kept for its model, this adds two.
      resolved += before + ignored - kept;
      // Every element two levels down, and every extension, kept alone.
      doc->root.for_each_child([&](const xml::El& child) {
        fragments += part.keep_inner(child);
        child.for_each_child([&](const xml::El& grandchild) { fragments += part.keep_inner(grandchild); });
      });
      // Extensions are also taken from any depth, so one that lies two levels down goes in twice,
      // which does no harm to the check.
      for (const xml::El* ext : doc->root.find_all("ext")) fragments += part.keep_inner(*ext);
    }
    // The fragments of a whole deck are checked together, so xmllint runs once for each deck.
    EXPECT_EQ(xmllint_complaints(fragments), "");
  }
  // This keeps the test from passing on decks in which there was next to nothing to settle.
  EXPECT_GT(resolved, 10);
}

}  // namespace
}  // namespace sheetloom_pptx::read::context_tests

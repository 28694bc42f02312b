// What readers ask of an opened package: parsed parts with their size
// budget, relationships and content types.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package_fixture.h"
#include "pptx/opc.h"

namespace sheetloom_pptx::opc {
namespace {

using testing::make_zip;
using testing::Warnings;

// Opens the archive for a JSON layout. A refusal is recorded with EXPECT_TRUE, since ASSERT macros
// need a void function, and an empty Package is returned so that the calling test can still run
// on.
Package open_layout(const std::string& layout) {
  auto package = Package::open(make_zip(layout));
  EXPECT_TRUE(package.ok()) << (package.ok() ? "" : package.error().display());
  return package.ok() ? std::move(package).value() : Package();
}

// Makes one JSON entry for a layout. Only quotes and backslashes in the text are escaped, so `a"b`
// becomes `a\"b`; the name goes in as it is, and neither may hold raw line breaks or other control
// characters.
std::string entry(std::string_view name, std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return fmt::format(R"({{"name": "{}", "text": "{}"}})", name, escaped);
}

// Seven children of which five become relationships: rId5 has no Target and Note is another
// element, so both are dropped. The last one counts despite its prefix, because elements are
// matched by local name, and it repeats rId1. TargetMode is matched without regard to case.
constexpr std::string_view kSlideRels =
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId1' Type='http://x/relationships/slideLayout' Target='../slideLayouts/slideLayout1.xml'/>"
    "<Relationship Id='rId2' Type='http://x/relationships/hyperlink' Target='http://e.com/a%20b#top' "
    "TargetMode='EXTERNAL'/>"
    "<Relationship Id='rId3' Type='image' Target='/ppt/media/a%20b.png'/>"
    "<Relationship Id='rId4' Type='http://x/relationships/image' TargetMode='Internal' Target='media/x.png'/>"
    "<Relationship Id='rId5' Type='http://x/relationships/image'/>"
    "<Note Id='rId6' Type='t' Target='n.xml'/>"
    "<r:Relationship Id='rId1' Type='http://x/relationships/other' Target='dup.xml'/>"
    "</Relationships>";

TEST(PackageRels, AreReadFromTheSourcePartsRelsPart) {
  const Package package = open_layout(
      "{\"entries\": [" + entry("ppt/slides/_rels/slide1.xml.rels", kSlideRels) + "," +
      entry("_rels/presentation.xml.rels",
            "<Relationships><Relationship Id='a' Type='t/officeDocument' Target='ppt/p.xml'/></Relationships>") +
      "]}");
  // Expected in document order. The kind is what follows the last slash of the type, or the whole
  // type when it has none, as with rId3. An internal target is resolved against the source's
  // folder and percent-decoded: from ppt/slides, `../slideLayouts/slideLayout1.xml` gives
  // `ppt/slideLayouts/slideLayout1.xml`, and `a%20b.png` gives `a b.png`. An external target is
  // left untouched, `%20` and fragment included.
  struct Want {
    std::string_view id, kind, type, target, target_part;
    bool external;
  } want[] = {
      {"rId1", "slideLayout", "http://x/relationships/slideLayout", "../slideLayouts/slideLayout1.xml",
       "ppt/slideLayouts/slideLayout1.xml", false},
      {"rId2", "hyperlink", "http://x/relationships/hyperlink", "http://e.com/a%20b#top", "http://e.com/a%20b#top",
       true},
      {"rId3", "image", "image", "/ppt/media/a%20b.png", "ppt/media/a b.png", false},
      {"rId4", "image", "http://x/relationships/image", "media/x.png", "ppt/slides/media/x.png", false},
      {"rId1", "other", "http://x/relationships/other", "dup.xml", "ppt/slides/dup.xml", false},
  };
  // The second spelling differs in case and has a leading slash, yet must reach the same rels
  // part.
  for (std::string_view source : {"ppt/slides/slide1.xml", "/PPT/Slides/Slide1.xml"}) {
    const Rels rels = package.rels(source);
    // Fatal on a mismatch, because the loop below indexes `want` by the position in `items`.
    ASSERT_EQ(rels.items.size(), std::size(want)) << source;
    for (std::size_t i = 0; i < rels.items.size(); ++i) {
      const Rel& got = rels.items[i];
      EXPECT_EQ(got.id, want[i].id);
      EXPECT_EQ(got.kind, want[i].kind);
      EXPECT_EQ(got.type, want[i].type);
      EXPECT_EQ(got.target, want[i].target);
      // The folder keeps the source's spelling; lookups normalise it.
      EXPECT_EQ(norm(got.target_part), norm(want[i].target_part)) << source;
      if (source.front() != '/') {
        EXPECT_EQ(got.target_part, want[i].target_part);
      }
      EXPECT_EQ(got.external, want[i].external) << got.id;
    }
    ASSERT_TRUE(rels.get("rId1"));
    EXPECT_EQ(rels.get("rId1")->kind, "slideLayout");  // the first of two
    // Ids are compared with case, unlike part names.
    EXPECT_FALSE(rels.get("RID1"));
    EXPECT_FALSE(rels.get("rId5"));
    // The first of a kind that names a part: an external target is passed over.
    ASSERT_TRUE(rels.first_internal("image"));
    EXPECT_EQ(rels.first_internal("image")->id, "rId3");
    // The only hyperlink is external, so nothing is found; kinds, too, are compared with case.
    EXPECT_FALSE(rels.first_internal("hyperlink"));
    EXPECT_FALSE(rels.first_internal("Image"));
  }
  // A source at the package root has its rels in the top `_rels` folder, and its targets resolve
  // without any folder in front.
  ASSERT_EQ(package.rels("/presentation.xml").items.size(), 1u);
  EXPECT_EQ(package.rels("/presentation.xml").items[0].target_part, "ppt/p.xml");
  // A source without a rels part gives an empty list, not an error.
  EXPECT_TRUE(package.rels("ppt/slides/slide2.xml").items.empty());
  EXPECT_TRUE(package.rels("").items.empty());
}

// Ids are looked up in an index kept by `add`: a copy looks up as the
// original does, the first of a repeated id wins, and items put in the
// list directly are still found.
TEST(PackageRels, LookupsHoldForCopiesAndForItemsPutInDirectly) {
  Rels rels;
  rels.add(Rel{.id = "a", .kind = "one"});
  rels.add(Rel{.id = "b", .kind = "two"});
  rels.add(Rel{.id = "a", .kind = "three"});
  const Rels copy = rels;
  // The cast gives both pointers the type `const Rels*`; without it the braced list would mix two
  // types and not compile.
  for (const Rels* each : {static_cast<const Rels*>(&rels), &copy}) {
    ASSERT_TRUE(each->get("a"));
    EXPECT_EQ(each->get("a")->kind, "one");
    ASSERT_TRUE(each->get("b"));
    EXPECT_EQ(each->get("b")->kind, "two");
    EXPECT_FALSE(each->get("c"));
  }
  // This item bypasses `add`, so the index does not know it. The `add` after it must still record
  // the right position for "d", although the list has grown behind the index's back.
  rels.items.push_back(Rel{.id = "c", .kind = "four"});
  rels.add(Rel{.id = "d", .kind = "five"});
  const std::pair<std::string_view, std::string_view> found[] = {{"a", "one"}, {"c", "four"}, {"d", "five"}};
  for (const auto& [id, kind] : found) {
    ASSERT_TRUE(rels.get(id)) << id;
    EXPECT_EQ(rels.get(id)->kind, kind);
  }
  // The copy was taken before "c" went in, so it must not share its items with the original.
  EXPECT_FALSE(copy.get("c"));
}

// Extensions and part names repeat in different case, so the first of each must win. The bin
// Default and the bare.xml Override lack a ContentType.
constexpr std::string_view kContentTypes =
    "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>"
    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
    "<Default Extension='PNG' ContentType='image/png'/>"
    "<Default Extension='png' ContentType='second/png'/>"
    "<Default Extension='xml' ContentType='application/xml'/>"
    "<Default Extension='bin'/>"
    "<Override PartName='/PPT/SLIDES/SLIDE1.XML' ContentType='application/slide+xml'/>"
    "<Override PartName='/ppt/slides/slide1.xml' ContentType='second'/>"
    "<Override PartName='/ppt/bare.xml'/>"
    "<Override PartName='/ppt/noext' ContentType='override/no-extension'/>"
    "</Types>";

TEST(PackageContentTypes, OverrideBeforeDefault) {
  const Package package = open_layout("{\"entries\": [" + entry("[Content_Types].xml", kContentTypes) + "]}");
  struct Case {
    std::string_view part;
    std::optional<std::string> type;
  } cases[] = {
      {"ppt/slides/slide1.xml", "application/slide+xml"},
      {"/ppt/Slides/Slide1.xml", "application/slide+xml"},
      {"ppt/slides/slide2.xml", "application/xml"},
      {"ppt/media/image1.png", "image/png"},
      {"ppt/media/image1.Png", "image/png"},
      {"ppt/bare.xml", std::nullopt},  // its Override wins and has no type
      {"ppt/data.bin", std::nullopt},
      {"ppt/media/movie.mp4", std::nullopt},
      {"ppt/noext", "override/no-extension"},
      {"ppt/other", std::nullopt},
  };
  // The table answers the same question as `content_type`, so both are held to the same cases.
  const auto table = sheetloom_pptx::opc::ContentTypes::of(package);
  for (const auto& c : cases) {
    EXPECT_EQ(package.content_type(c.part), c.type) << c.part;
    EXPECT_EQ(table.type(c.part), c.type) << c.part;
  }

  // Without a content types part no type is known, not even for the common xml extension.
  const Package without = open_layout("{\"entries\": [" + entry("ppt/a.xml", "<a/>") + "]}");
  EXPECT_EQ(without.content_type("ppt/a.xml"), std::nullopt);
  EXPECT_EQ(sheetloom_pptx::opc::ContentTypes::of(without).type("ppt/a.xml"), std::nullopt);
}

TEST(PackageXml, MissingPartsAreSilentBadOnesAreWarned) {
  const Package package = open_layout(fmt::format(R"({{"entries": [
      {{"name": "ppt/Good.xml", "text": "<p:sld xmlns:p='p'><p:cSld/></p:sld>"}},
      {{"name": "ppt/empty.xml", "text": ""}},
      {{"name": "ppt/at-limit.xml", "text": "<a/>", "pad_to": {}}},
      {{"name": "ppt/over-limit.xml", "text": "<a/>", "pad_to": {}}}]}})",
                                                  Limits::kMaxXmlBytes, Limits::kMaxXmlBytes + 1));
  // Created after the package is opened, so it collects only what the `xml` calls below write.
  Warnings warnings;
  const auto good = package.xml("/PPT/good.xml");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->root.name, "p:sld");
  // `child` finds by local name, while `name` above keeps the prefix.
  ASSERT_TRUE(good->root.child("cSld"));
  EXPECT_FALSE(package.xml("ppt/missing.xml"));
  EXPECT_TRUE(warnings.texts().empty());

  // The limit is inclusive: a part of exactly kMaxXmlBytes parses, and one byte more is refused.
  const auto at_limit = package.xml("ppt/at-limit.xml");
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->root.name, "a");
  EXPECT_TRUE(warnings.texts().empty());

  // Stored as `ppt/empty.xml`; the warning repeats the name as it was asked for.
  EXPECT_FALSE(package.xml("ppt/Empty.xml"));
  EXPECT_FALSE(package.xml("ppt/over-limit.xml"));
  EXPECT_EQ(warnings.texts(), (std::vector<std::string>{
                                  "sheetloom_pptx::opc|pptx: ppt/Empty.xml: malformed XML: no root element",
                                  "sheetloom_pptx::opc|pptx: XML part ppt/over-limit.xml too large",
                              }));
}

}  // namespace
}  // namespace sheetloom_pptx::opc

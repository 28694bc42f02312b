// The import driver over small constructed decks: what fails an import, what
// is skipped, the settings read from the presentation part, the id counter,
// masters and layouts, and the deck-level records.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ctx_zip.h"
#include "package_fixture.h"
#include "pptx/read/budget.h"
#include "pptx/read/import.h"

namespace {

using sheetloom_pptx::read::import_checked;
using sheetloom_pptx::testing::Warnings;

// Each literal starts with a space, so the three declarations can follow a root element's name
// directly, as in "<p:sld" + kNs + ">". A part built without them must declare for itself the
// prefixes it uses, as the comment and diagram parts below do.
constexpr const char* kNs =
    R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// Ends in a slash so that rels() can append a short kind: "slide" becomes the full type ending in
// /relationships/slide.
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds a relationship part from (kind, target) pairs. Ids follow the position in the list, so
// the first entry is rId1, and inserting or moving an entry changes what the r:id values elsewhere
// in a deck point at. Nothing is escaped here, so a target with a special character must arrive as
// XML text.
std::string rels(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  // Counts from zero and is raised before use, so numbering starts at rId1.
  int n = 0;
  for (const auto& [kind, target] : entries)
    out += "<Relationship Id=\"rId" + std::to_string(++n) + "\" Type=\"" + kRelNs + kind + "\" Target=\"" + target + "\"/>";
  return out + "</Relationships>";
}

// The smallest shape used here: it has no geometry, no text and no position, so whatever the model
// shows for those is filled in by the importer. `extra` lands inside p:nvPr, where a p:ph element
// turns the shape into a placeholder.
std::string shape(int id, const std::string& extra = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + extra +
         "</p:nvPr></p:nvSpPr><p:spPr/></p:sp>";
}

// Wraps the shapes in a cSld whose root group takes id 1. Shapes handed in therefore use ids from
// 2 upwards to stay distinct within their part.
std::string tree(const std::string& shapes) {
  return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
}

// A deck with one master, one layout and the given slides (each its shapes'
// XML); the presentation part's root carries `presentation_extra`.
struct Deck {
  // Pasted straight behind the namespace declarations in the root tag, so a value needs its own
  // leading space.
  std::string presentation_attrs;
  // Children of p:presentation that come after the slide list, such as sizes, font lists or
  // extension lists.
  std::string presentation_extra;
  // One entry for each slide part, holding only the shapes; zip() adds the tree and the root. An
  // empty string still makes a slide, while an empty vector makes none.
  std::vector<std::string> slides;
  std::string master_shapes;
  // Added to the package as they stand, by full part name. A part here is not linked to anything
  // unless a relationship is given too.
  std::vector<std::pair<std::string, std::string>> extra_parts;
  // Relationships of the presentation part, numbered after the master (rId1) and all listed
  // slides. With one slide and no missing ones the first of them is rId3; with two slides it is
  // rId4.
  std::vector<std::pair<std::string, std::string>> extra_rels;
  int listed_missing = 0;  // slides listed without a part
  // Leaves out the master's own part alone. The presentation still lists and relates to it, and
  // its relationship part and the layout are still written.
  bool without_master = false;
  std::string slide_ids_before;  // sldId entries ahead of the slides'
  std::string master_tail;       // after the master's layout list
  std::string layout_shapes;
  std::string layout_tail;       // after the layout's cSld
  // Numbered from rId2, since rId1 of the master is its layout.
  std::vector<std::pair<std::string, std::string>> master_rels;
  // Numbered from rId2, since rId1 of a slide is its layout. Shape XML that uses r:id counts on
  // the order given here.
  std::vector<std::pair<std::string, std::string>> slide_rels;  // of every slide
  std::string slide_tail;  // after every slide's cSld
  // Override elements for [Content_Types].xml. Without one, a part ending in .xml has the plain
  // type application/xml, and other extensions have no type declared.
  std::string content_type_overrides;

  // Builds the package from the current fields without changing them, so a test may call it twice,
  // or alter a field in between to get a variant of the same deck.
  std::vector<std::uint8_t> zip() const {
    ctx_zip::Entries entries;
    entries.emplace_back("[Content_Types].xml",
                         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                         R"(<Default Extension="xml" ContentType="application/xml"/>)" +
                             content_type_overrides + "</Types>");
    entries.emplace_back("_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}}));
    // The master has to stay first, because the presentation's master list refers to rId1 as fixed
    // text.
    std::vector<std::pair<std::string, std::string>> pres_rels{{"slideMaster", "slideMasters/slideMaster1.xml"}};
    std::string ids;
    // Listed slides count both kinds. With one missing and two real slides the total is 3:
    // slide1.xml is listed without a part, and slide2.xml and slide3.xml exist.
    std::size_t total = slides.size() + static_cast<std::size_t>(listed_missing);
    for (std::size_t i = 0; i < total; ++i) {
      // The id in the list must match the position in pres_rels: slide i sits behind the master at
      // index i + 1, which rels() names rId(i + 2).
      pres_rels.emplace_back("slide", "slides/slide" + std::to_string(i + 1) + ".xml");
      // File slide ids run from 256 in listing order, and missing slides use theirs up. With one
      // missing, the first slide that exists has 257.
      ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i + 2) + "\"/>";
    }
    // Appended after the slides so that the rId(i + 2) values already written into `ids` stay
    // right.
    for (const auto& rel : extra_rels) pres_rels.push_back(rel);
    entries.emplace_back("ppt/_rels/presentation.xml.rels", rels(pres_rels));
    entries.emplace_back("ppt/presentation.xml",
                         std::string("<p:presentation") + kNs + presentation_attrs +
                             "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                             "<p:sldIdLst>" + slide_ids_before + ids + "</p:sldIdLst>" + presentation_extra + "</p:presentation>");
    if (!without_master)
      entries.emplace_back("ppt/slideMasters/slideMaster1.xml",
                         std::string("<p:sldMaster") + kNs + ">" + tree(master_shapes) +
                             "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>" +
                             master_tail + "</p:sldMaster>");
    // The layout goes first because the master's layout list names rId1.
    std::vector<std::pair<std::string, std::string>> layout_rel{{"slideLayout", "../slideLayouts/slideLayout1.xml"}};
    layout_rel.insert(layout_rel.end(), master_rels.begin(), master_rels.end());
    entries.emplace_back("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(layout_rel));
    entries.emplace_back("ppt/slideLayouts/slideLayout1.xml", std::string("<p:sldLayout") + kNs + " type=\"title\">" +
                                                                  tree(layout_shapes) + layout_tail + "</p:sldLayout>");
    for (std::size_t i = 0; i < slides.size(); ++i) {
      // Slides named after the missing ones, so a missing slide sits first.
      std::size_t number = i + 1 + static_cast<std::size_t>(listed_missing);
      entries.emplace_back("ppt/slides/slide" + std::to_string(number) + ".xml",
                           std::string("<p:sld") + kNs + ">" + tree(slides[i]) + slide_tail + "</p:sld>");
      // Links the slide to the one layout; any further relationships follow from rId2.
      std::vector<std::pair<std::string, std::string>> own{{"slideLayout", "../slideLayouts/slideLayout1.xml"}};
      own.insert(own.end(), slide_rels.begin(), slide_rels.end());
      entries.emplace_back("ppt/slides/_rels/slide" + std::to_string(number) + ".xml.rels", rels(own));
    }
    // Nothing here compares names, so an extra part named like one of the deck's own parts would
    // add a second entry rather than replace it.
    for (const auto& part : extra_parts) entries.push_back(part);
    return ctx_zip::zip(entries);
  }
};

// Two levels of failure are told apart: bytes that are no zip at all, and a zip that opens but
// gives no usable presentation. The display text is compared whole, so the part name in it counts
// as well.
TEST(Import, FailsOnlyForAPackageWithoutAReadablePresentation) {
  struct Case {
    const char* what;
    ctx_zip::Entries entries;
    std::string display;
  };
  const std::string slide_root = std::string("<p:sld") + kNs + ">" + tree("") + "</p:sld>";
  // The last two packages have no _rels/.rels, and the expected text still names
  // ppt/presentation.xml: that is the path tried when no relationship names a main part. The first
  // package does have one, pointing at a well-formed part with the wrong root.
  const Case cases[] = {
      {"main part is a slide",
       {{"_rels/.rels", rels({{"officeDocument", "ppt/slides/slide1.xml"}})}, {"ppt/slides/slide1.xml", slide_root}},
       "not a PPTX file: ppt/slides/slide1.xml is not a presentation part"},
      {"no main part", {{"docProps/app.xml", "<Properties/>"}}, "not a PPTX file: missing or unreadable ppt/presentation.xml"},
      {"main part not XML",
       {{"ppt/presentation.xml", "<p:presentation"}},
       "not a PPTX file: missing or unreadable ppt/presentation.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A Warnings object gathers what is reported while it exists, without being passed to the
    // import, so it has to be created before the call. Here its contents are not read.
    Warnings quiet;
    auto result = import_checked(ctx_zip::zip(c.entries));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), c.display);
  }
  // Five bytes of plain text, passed to import() itself. The error kind is checked instead of the
  // text, as this failure comes before any part is looked for.
  const std::vector<std::uint8_t> not_zip{'h', 'e', 'l', 'l', 'o'};
  auto result = sheetloom_pptx::import(not_zip);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, sheetloom_pptx::PptxError::Kind::NotAPackage);
}

// A missing slide costs that slide alone: the import succeeds, later slides keep their order and
// their file ids, and the part's name is reported in `skipped`.
TEST(Import, SkipsAListedSlideWhosePartIsMissing) {
  Deck deck;
  deck.listed_missing = 1;
  deck.slides = {shape(2), shape(3)};
  Warnings warnings;
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->presentation.slides.size(), 2u);
  // 256 belonged to the missing slide1.xml, so the two slides left carry 257 and 258. The ids come
  // from the list and are not renumbered after a skip.
  EXPECT_EQ(result->presentation.slides[0]->file_slide_id, 257u);
  EXPECT_EQ(result->presentation.slides[1]->file_slide_id, 258u);
  EXPECT_EQ(result->skipped, std::vector<std::string>{"ppt/slides/slide1.xml"});
  // A warning's text holds its source, a bar and then the message, so an exact comparison has to
  // include the part before the bar.
  auto texts = warnings.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "sheetloom_pptx::read|pptx: slide ppt/slides/slide1.xml is missing or unreadable; skipped"),
            texts.end());
  // The plain entry point accepts the same deck, so a skipped slide is no failure there either.
  EXPECT_TRUE(sheetloom_pptx::import(deck.zip()).ok());
}

// Guards the work done for a hostile or damaged list: fifty entries for one unparseable part must
// cost one parse, yet `skipped` still gets one name for each entry.
TEST(Import, ReadsABrokenSlideListedManyTimesOnce) {
  Deck deck;
  deck.slides = {shape(2)};
  // Cut off inside its root tag, so the part exists but cannot be parsed.
  deck.extra_parts = {{"ppt/slides/slide9.xml", "<p:sld"}};
  deck.extra_rels = {{"slide", "slides/slide9.xml"}};  // rId3
  for (int i = 0; i < 50; ++i) deck.slide_ids_before += R"(<p:sldId id="300" r:id="rId3"/>)";
  Warnings warnings;
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->presentation.slides.size(), 1u);
  EXPECT_EQ(result->skipped, std::vector<std::string>(50, "ppt/slides/slide9.xml"));
  const auto texts = warnings.texts();
  // Compares beginnings only, because the malformed XML message may go on with details of the
  // parse error that the test does not fix.
  const auto count = [&](std::string_view prefix) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return text.starts_with(prefix); });
  };
  // Each listing is skipped with its warning, but the part is parsed once.
  EXPECT_EQ(count("sheetloom_pptx::read|pptx: slide ppt/slides/slide9.xml is missing or unreadable; skipped"), 50);
  EXPECT_EQ(count("sheetloom_pptx::opc|pptx: ppt/slides/slide9.xml: malformed XML"), 1);
}

// Two list entries for one part give two slides in the model. They must differ in their model ids,
// while the shapes inside keep the ids from the file.
TEST(Import, ReadsASlideListedTwiceTwice) {
  Deck deck;
  deck.slides = {shape(2)};
  deck.extra_rels = {{"slide", "slides/slide1.xml"}};  // rId3
  deck.slide_ids_before = R"(<p:sldId id="300" r:id="rId3"/>)";
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  const auto& slides = result->presentation.slides;
  ASSERT_EQ(slides.size(), 2u);
  // The entry with id 300 stands ahead of the deck's own, so it comes first. The order is that of
  // the list, not of the id numbers.
  EXPECT_EQ(slides[0]->file_slide_id, 300u);
  EXPECT_EQ(slides[1]->file_slide_id, 256u);
  EXPECT_NE(slides[0]->id, slides[1]->id);
  for (const auto& slide : slides) {
    ASSERT_EQ(slide->shapes.size(), 1u);
    // Both copies keep shape id 2: shape ids may repeat between slides, and reading the part again
    // does not hand out new ones.
    EXPECT_EQ(slide->shapes[0].id, 2u);
  }
  EXPECT_TRUE(result->skipped.empty());
}

// The slides of the deck with its one slide listed three more times ahead
// of its own listing, through the presentation's rId3, made here ahead of
// the deck's other extra relationships; none when the import fails.
auto slides_listed_four_times(Deck& deck) {
  // Put at the front so that this relationship is rId3 whatever else the deck has; a caller's own
  // first extra relationship moves to rId4. That number holds only for a deck with exactly one
  // slide. The deck is changed, so a second call on it would list the slide more often than four
  // times.
  deck.extra_rels.insert(deck.extra_rels.begin(), {"slide", "slides/slide1.xml"});
  for (int i = 0; i < 3; ++i) deck.slide_ids_before += R"(<p:sldId id="300" r:id="rId3"/>)";
  auto result = import_checked(deck.zip());
  // An EXPECT rather than an ASSERT, since the fatal form may only be used in functions returning
  // void. Callers therefore check for four slides before they look at any.
  EXPECT_TRUE(result.ok());
  return result.ok() ? std::move(result->presentation.slides) : decltype(result->presentation.slides){};
}

// How many of the warnings hold `text`.
long warnings_with(const Warnings& warnings, const std::string& text) {
  // Held in one variable so that both iterators below come from the same range.
  const auto texts = warnings.texts();
  return std::count_if(texts.begin(), texts.end(),
                       [&](const std::string& warning) { return warning.find(text) != std::string::npos; });
}

// How many of the warnings say that the part is not well-formed XML.
long malformed_warnings(const Warnings& warnings, const std::string& part) {
  // The part name is framed by the prefix and the colon, so a message about another part whose
  // name merely contains this one is not counted.
  return warnings_with(warnings, "pptx: " + part + ": malformed XML");
}

// A slide listed again keeps its notes and comments at every listing, while
// its notes slide and comment parts are parsed once for all of them.
TEST(Import, ReadsASlidesNotesAndCommentsOnceForAllItsListings) {
  // The notes text is expected from a body placeholder, so the shape carries type="body" and a
  // text body.
  const std::string notes = std::string("<p:notes") + kNs + ">" +
                            tree(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="n"/><p:cNvSpPr/><p:nvPr>)"
                                 R"(<p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>)"
                                 R"(<a:p><a:r><a:t>Say this</a:t></a:r></a:p></p:txBody></p:sp>)") +
                            "</p:notes>";
  const std::string comments =
      R"(<p:cmLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">)"
      R"(<p:cm authorId="0" dt="2024-01-01T00:00:00"><p:pos x="80" y="16"/><p:text>Old</p:text></p:cm></p:cmLst>)";
  struct Case {
    const char* what;
    bool broken;
  };
  // The readable case shows what the slides hold, but reading the parts four times would look the
  // same there. The malformed case makes the number of parses visible, because each parse of a
  // broken part would leave a warning.
  for (const Case& c : {Case{"readable parts", false}, Case{"malformed parts", true}}) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = {shape(2)};
    // These become rId2 and rId3 of the slide. No shape refers to them: notes and comments are
    // found through the relationship itself.
    deck.slide_rels = {{"notesSlide", "../notesSlides/notesSlide1.xml"}, {"comments", "../comments/comment1.xml"}};
    deck.extra_parts = {{"ppt/notesSlides/notesSlide1.xml", c.broken ? "<p:notes" : notes},
                        {"ppt/comments/comment1.xml", c.broken ? "<p:cmLst" : comments},
                        {"ppt/commentAuthors.xml", std::string("<p:cmAuthorLst") + kNs +
                                                       R"(><p:cmAuthor id="0" name="Lee" initials="L"/></p:cmAuthorLst>)"}};
    deck.extra_rels = {{"commentAuthors", "commentAuthors.xml"}};  // rId4
    Warnings warnings;
    const auto slides = slides_listed_four_times(deck);
    ASSERT_EQ(slides.size(), 4u);
    for (const auto& slide : slides) {
      // Broken notes or comments leave the slide in place with empty notes and no comments;
      // neither the slide nor the import is given up.
      EXPECT_EQ(slide->notes.text(), c.broken ? "" : "Say this");
      ASSERT_EQ(slide->comments.size(), c.broken ? 0u : 1u);
      if (!c.broken) {
        EXPECT_EQ(slide->comments[0].text, "Old");
        // The comment stores only authorId="0"; the name is looked up in the presentation's author
        // part, at every listing.
        EXPECT_EQ(slide->comments[0].author_name, "Lee");
      }
    }
    for (const char* part : {"ppt/notesSlides/notesSlide1.xml", "ppt/comments/comment1.xml"})
      EXPECT_EQ(malformed_warnings(warnings, part), c.broken ? 1 : 0) << part;
  }
}

// A slide listed again keeps its SmartArt group at every listing, while the
// frame's data model and drawing are parsed once for all of them.
TEST(Import, ReadsASmartArtFramesPartsOnceForAllItsListings) {
  constexpr const char* kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
  constexpr const char* kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";
  // The relIds element names data, layout, style and colours as rId2 to rId5. These numbers fit
  // only the order of slide_rels below.
  const std::string frame =
      std::string(R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="d"/><p:cNvGraphicFramePr/><p:nvPr/>)"
                  R"(</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></p:xfrm>)"
                  R"(<a:graphic><a:graphicData uri=")") +
      kDgm + R"("><dgm:relIds xmlns:dgm=")" + kDgm +
      R"(" r:dm="rId2" r:lo="rId3" r:qs="rId4" r:cs="rId5"/></a:graphicData></a:graphic></p:graphicFrame>)";
  // The model has a document point "0" and one content point "n" with the text "Plan", joined by a
  // connection. Its extension names the drawing as rId6, an id looked up among the slide's
  // relationships, not those of the data part.
  const std::string data_model =
      std::string(R"(<dgm:dataModel xmlns:dgm=")") + kDgm + R"(" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
      R"(<dgm:ptLst><dgm:pt modelId="0" type="doc"/><dgm:pt modelId="n"><dgm:t><a:bodyPr/><a:p><a:r><a:t>Plan</a:t>)"
      R"(</a:r></a:p></dgm:t></dgm:pt></dgm:ptLst><dgm:cxnLst><dgm:cxn modelId="c" srcId="0" destId="n"/></dgm:cxnLst>)"
      R"(<dgm:extLst><a:ext uri="x"><dsp:dataModelExt xmlns:dsp=")" + kDsp + R"(" relId="rId6"/></a:ext></dgm:extLst>)"
      "</dgm:dataModel>";
  // One drawn shape, tied to the data model's point by modelId "n". It becomes the single member
  // of the group expected below.
  const std::string drawing =
      std::string(R"(<dsp:drawing xmlns:dsp=")") + kDsp + R"(" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
      R"(<dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>)"
      R"(<dsp:sp modelId="n"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr><a:xfrm>)"
      R"(<a:off x="0" y="0"/><a:ext cx="457200" cy="457200"/></a:xfrm><a:prstGeom prst="rect"/></dsp:spPr></dsp:sp>)"
      "</dsp:spTree></dsp:drawing>";
  struct Case {
    const char* what;
    bool broken;  // the drawing does not parse: the frame is kept as it stands
  };
  for (const Case& c : {Case{"readable drawing", false}, Case{"malformed drawing", true}}) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = {frame};
    // The order is fixed by the ids used above: data is rId2, layout rId3, style rId4, colours
    // rId5 and the drawing rId6.
    deck.slide_rels = {{"diagramData", "../diagrams/data1.xml"},
                       {"diagramLayout", "../diagrams/layout1.xml"},
                       {"diagramQuickStyle", "../diagrams/quickStyle1.xml"},
                       {"diagramColors", "../diagrams/colors1.xml"},
                       {"diagramDrawing", "../diagrams/drawing1.xml"}};
    deck.extra_parts = {{"ppt/diagrams/data1.xml", data_model},
                        {"ppt/diagrams/drawing1.xml", c.broken ? "<dsp:drawing" : drawing},
                        {"ppt/diagrams/layout1.xml", "<layoutDef/>"},
                        {"ppt/diagrams/quickStyle1.xml", "<styleDef/>"},
                        {"ppt/diagrams/colors1.xml", "<colorsDef/>"}};
    Warnings warnings;
    const auto slides = slides_listed_four_times(deck);
    ASSERT_EQ(slides.size(), 4u);
    for (const auto& slide : slides) {
      ASSERT_EQ(slide->shapes.size(), 1u);
      const auto& shape = slide->shapes[0];
      // The frame turns into a group only if its drawing can be read. With a broken one the shape
      // remains on the slide as some other kind, so one shape is expected in both cases.
      const auto* group = shape.kind.get_if<sheetloom_model::ShapeKind::Group>();
      if (c.broken) {
        EXPECT_EQ(group, nullptr);
        continue;
      }
      ASSERT_NE(group, nullptr);
      EXPECT_EQ(group->members.size(), 1u);
      ASSERT_TRUE(shape.diagram);
      // One node from two points: the document point is the root of the diagram and is not counted
      // as content.
      ASSERT_EQ(shape.diagram->nodes.size(), 1u);
      EXPECT_EQ(shape.diagram->nodes[0].text, "Plan");
      // The layout part is carried along as its own text, so it must come back exactly as it was
      // put into the package.
      EXPECT_EQ(shape.diagram->layout_definition, "<layoutDef/>");
    }
    // One warning for four listings shows that the failed parse is remembered as well as a good
    // one.
    EXPECT_EQ(malformed_warnings(warnings, "ppt/diagrams/drawing1.xml"), c.broken ? 1 : 0);
  }
}

// A slide listed again keeps its chart at every listing, each a chart of its
// own, while the chart part is read once for all of them: the warning its
// unusable relationship gives at each reading is given once.
TEST(Import, ReadsAChartPartOnceForAllListingsOfItsSlide) {
  constexpr const char* kChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
  Deck deck;
  // The chart is named through rId2, the first relationship in slide_rels.
  deck.slides = {std::string(R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="c"/><p:cNvGraphicFramePr/>)"
                             R"(<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/>)"
                             R"(</p:xfrm><a:graphic><a:graphicData uri=")") +
                 kChart + R"("><c:chart xmlns:c=")" + kChart +
                 R"(" r:id="rId2"/></a:graphicData></a:graphic></p:graphicFrame>)"};
  deck.slide_rels = {{"chart", "../charts/chart1.xml"}};
  // The chart XML is well-formed, so a parse warning cannot serve as the counter here; the refused
  // relationship of the chart part does that instead. Its target is written with &apos; and stands
  // for it's.bin, which is in the package, so the refusal is not for want of the part.
  deck.extra_parts = {
      {"ppt/charts/chart1.xml",
       std::string(R"(<c:chartSpace xmlns:c=")") + kChart +
           R"("><c:chart><c:plotArea><c:barChart><c:barDir val="col"/><c:ser><c:idx val="0"/><c:order val="0"/>)"
           R"(<c:val><c:numLit><c:ptCount val="1"/><c:pt idx="0"><c:v>3</c:v></c:pt></c:numLit></c:val></c:ser>)"
           R"(</c:barChart></c:plotArea></c:chart></c:chartSpace>)"},
      {"ppt/charts/_rels/chart1.xml.rels", rels({{"package", "../embeddings/it&apos;s.bin"}})},
      {"ppt/embeddings/it's.bin", "x"}};
  Warnings warnings;
  const auto slides = slides_listed_four_times(deck);
  ASSERT_EQ(slides.size(), 4u);
  for (const auto& slide : slides) {
    ASSERT_EQ(slide->shapes.size(), 1u);
    const auto* chart = slide->shapes[0].kind.get_if<sheetloom_model::ShapeKind::Chart>();
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->chart->series.size(), 1u);
    // The literal has one point, index 0 with value 3. Values are optional so that a point without
    // a number can be told from zero.
    EXPECT_EQ(chart->chart->series[0].values, (std::vector<std::optional<double>>{3.0}));
  }
  // Four listings would give four such warnings if the chart part were read for each of them.
  EXPECT_EQ(warnings_with(warnings, "pptx: skipping chart relationship rId1"), 1);
}

// A slide listed again keeps its embedded object at every listing, while
// the relationships of the object's part, which decide whether the part is
// kept with it, are read once for all of them.
TEST(Import, ReadsAnObjectPartsRelationshipsOnceForAllListingsOfItsSlide) {
  const std::string frame =
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="o"/><p:cNvGraphicFramePr/><p:nvPr/>)"
      R"(</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></p:xfrm><a:graphic>)"
      R"(<a:graphicData uri="http://schemas.openxmlformats.org/presentationml/2006/ole">)"
      R"(<p:oleObj r:id="rId2" progId="Package"/></a:graphicData></a:graphic></p:graphicFrame>)";
  struct Case {
    const char* what;
    std::optional<std::string> rels;  // of the embedded part
    // How many parts stay attached to the object: the embedded part is either kept or left off,
    // while the object itself is expected in all cases.
    std::size_t kept_parts;
    long malformed;
  };
  // A part with relationships of its own is not kept. A relationship part that cannot be parsed
  // counts as none, so the embedded part is kept, with one warning however often the slide is
  // listed.
  const Case cases[] = {
      {"no relationships", std::nullopt, 1, 0},
      {"relationships of its own", rels({{"image", "../media/a.png"}}), 0, 0},
      {"a malformed relationship part", std::string("<Relationships"), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = {frame};
    deck.slide_rels = {{"oleObject", "../embeddings/oleObject1.bin"}};
    deck.extra_parts = {{"ppt/embeddings/oleObject1.bin", "x"}};
    // The relationships of a part live in a _rels folder beside it, under the part's full name
    // plus .rels; any other name would leave them unconnected to the object.
    if (c.rels) deck.extra_parts.emplace_back("ppt/embeddings/_rels/oleObject1.bin.rels", *c.rels);
    Warnings warnings;
    const auto slides = slides_listed_four_times(deck);
    ASSERT_EQ(slides.size(), 4u);
    for (const auto& slide : slides) {
      ASSERT_EQ(slide->shapes.size(), 1u);
      const auto* object = slide->shapes[0].kind.get_if<sheetloom_model::ShapeKind::Object>();
      ASSERT_NE(object, nullptr);
      // The label comes from progId, and it is there whether or not the part was kept.
      EXPECT_EQ(object->label, "Package");
      EXPECT_EQ(object->parts.size(), c.kept_parts);
    }
    EXPECT_EQ(malformed_warnings(warnings, "ppt/embeddings/_rels/oleObject1.bin.rels"), c.malformed);
  }
}

// Every listing of a slide keeps the slide's extension list, written out
// once for all of them.
TEST(Import, EveryListingKeepsTheSlidesExtensionList) {
  Deck deck;
  deck.slides = {shape(2)};
  // The list holds no r:id, so nothing in it depends on the slide's relationships.
  deck.slide_tail = R"(<p:extLst><p:ext uri="{kept}"><p:x/></p:ext></p:extLst>)";
  Warnings quiet;
  const auto slides = slides_listed_four_times(deck);
  ASSERT_EQ(slides.size(), 4u);
  for (const auto& slide : slides) {
    // A list handed on to the first listing alone would leave the other three without a value.
    ASSERT_TRUE(slide->kept_extensions.has_value());
    EXPECT_NE(slide->kept_extensions->find(R"(uri="{kept}")"), std::string::npos) << *slide->kept_extensions;
  }
}

// Walking slide markup is paid for by the listing, up to the limit: the walk
// that would pass it is refused, and with it every later charge, with one
// warning.
TEST(ImportBudget, SlideMarkupWalkedStopsAtItsLimit) {
  Warnings warnings;
  // The limit is set to 1 << 20, which is 1,048,576 bytes, so the test can reach it with two
  // charges.
  sheetloom_pptx::read::ImportBudget budget({.markup_bytes = 1 << 20});
  EXPECT_TRUE(budget.take_markup(600'000));
  // 600,000 + 448,576 is 1,048,576. A charge that fills the budget exactly is still granted;
  // refusal starts with the next byte.
  EXPECT_TRUE(budget.take_markup(448'576));  // the limit exactly
  EXPECT_FALSE(budget.take_markup(1));
  EXPECT_TRUE(budget.spent());
  // Once one limit is passed the whole budget is spent, so charges of another kind are refused
  // although their own limit was not reached.
  EXPECT_FALSE(budget.take_bytes(1));
  // Even a charge of nothing is refused now, so callers can take the answer as a sign to stop.
  EXPECT_FALSE(budget.take_markup(0));
  // The whole list is compared, which also proves that the two later refusals added no warning of
  // their own.
  EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"sheetloom_pptx::read|pptx: the deck passed the import budget "
                                                        "(1 MB of slide markup read); later shapes and text dropped"}));
}

// Sizes in the file are in EMU, with 12,700 to a point: 12192000 is 960 and 6858000 is 540. Width
// and height are judged apart, so one bad value falls back to its default without affecting the
// other.
TEST(Import, ReadsSizesAndTheFirstSlideNumber) {
  struct Case {
    std::string attrs;
    std::string extra;
    double width, height, notes_width, notes_height;
    std::uint32_t first;
  };
  // Zero, text and an absurdly large width all give 960: 254000000000 would be 20,000,000 points.
  // In that last row the height 127000 is still taken as 10. The first slide number is held to 0
  // through 9999, so -5 gives 0 and 123456 gives 9999, while text that is no number gives the
  // default 1.
  const Case cases[] = {
      {"", "", 960, 540, 540, 720, 1},
      {R"( firstSlideNum="-5")", R"(<p:sldSz cx="0" cy="6858000"/>)", 960, 540, 540, 720, 0},
      {R"( firstSlideNum="123456")", R"(<p:sldSz cx="12192000" cy="abc"/>)", 960, 540, 540, 720, 9999},
      {R"( firstSlideNum="abc")", R"(<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>)", 720,
       540, 540, 720, 1},
      {R"( firstSlideNum="7")", R"(<p:sldSz cx="254000000000" cy="127000"/>)", 960, 10, 540, 720, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs + c.extra);
    Deck deck;
    deck.presentation_attrs = c.attrs;
    deck.presentation_extra = c.extra;
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& p = result->presentation;
    EXPECT_EQ(p.slide_size.width, c.width);
    EXPECT_EQ(p.slide_size.height, c.height);
    EXPECT_EQ(p.notes_size.width, c.notes_width);
    EXPECT_EQ(p.notes_size.height, c.notes_height);
    EXPECT_EQ(p.first_slide_number, c.first);
  }
}

// New ids must not collide with shape ids kept from the file. The counter therefore starts one
// past the highest kept id, wherever in the deck that shape is, and the first slide receives that
// value.
TEST(Import, SeedsTheIdCounterFromKeptShapeIds) {
  struct Case {
    const char* what;
    std::vector<std::string> slides;
    std::string master_shapes;
    bool notes_master;
    std::uint32_t first_slide_id;
  };
  // With shape ids 3 on the slide and 700 on the master, the first slide becomes 701. An id of
  // 2^30 is ignored for this purpose, so beside it a shape with id 40 leads to 41; counting it
  // would push all new ids up there.
  const Case cases[] = {
      {"no shapes", {""}, "", false, 2},
      {"shape id 5000 on a slide", {shape(5000)}, "", false, 5001},
      {"shape id 2^30 does not count", {shape(1073741824) + shape(40)}, "", false, 41},
      {"master shape id counts", {shape(3)}, shape(700), false, 701},
      {"notes master shape id counts", {shape(3)}, "", true, 9001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = c.slides;
    deck.master_shapes = c.master_shapes;
    // The notes master is linked by a relationship alone. Its shape id 9000 has to be seen before
    // the first slide gets its id, or 9001 could not come out.
    if (c.notes_master) {
      deck.extra_rels.emplace_back("notesMaster", "notesMasters/notesMaster1.xml");
      deck.extra_parts.emplace_back("ppt/notesMasters/notesMaster1.xml",
                                    std::string("<p:notesMaster") + kNs + ">" + tree(shape(9000)) + "</p:notesMaster>");
    }
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& p = result->presentation;
    ASSERT_FALSE(p.slides.empty());
    EXPECT_EQ(static_cast<std::uint32_t>(p.slides[0]->id), c.first_slide_id);
    EXPECT_EQ(p.notes_master.has_value(), c.notes_master);
    if (c.notes_master) {
      // The part gives no name, so this one is supplied by the importer.
      EXPECT_EQ((*p.notes_master)->name, "Notes Master");
      ASSERT_EQ((*p.notes_master)->shapes.size(), 1u);
      // Every id given out after the kept one lies past it.
      EXPECT_GT((*p.notes_master)->id, 9000u);
    }
  }
}

TEST(Import, ReadsMastersLayoutsAndSlides) {
  Deck deck;
  // The p:ph element goes through shape()'s second argument and makes this a title placeholder
  // without geometry or text.
  deck.slides = {shape(2, R"(<p:ph type="title"/>)")};
  Warnings quiet;
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  const auto& p = result->presentation;
  ASSERT_EQ(p.masters.size(), 1u);
  ASSERT_EQ(p.masters[0]->layouts.size(), 1u);
  const auto& layout = p.masters[0]->layouts[0];
  // Taken from type="title" on the layout's root, which zip() writes for all decks.
  EXPECT_EQ(layout.kind, sheetloom_model::LayoutType::Title);
  // The file links slide and layout by a relationship; in the model the link is the layout's newly
  // given id.
  EXPECT_EQ(p.slides[0]->layout_id, layout.id);
  // A master without a name of its own takes its theme's.
  EXPECT_EQ(p.masters[0]->name, p.masters[0]->theme.name);
  ASSERT_EQ(p.slides[0]->shapes.size(), 1u);
  EXPECT_TRUE(p.slides[0]->shapes[0].placeholder.has_value());
}

// A deck needs a master and a layout for its slides to refer to, so losing the last master brings
// in a default one instead of failing the import.
TEST(Import, UsesADefaultMasterWhenNoneReads) {
  Deck deck;
  deck.slides = {shape(2)};
  deck.without_master = true;
  Warnings warnings;
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  const auto& p = result->presentation;
  ASSERT_EQ(p.masters.size(), 1u);
  ASSERT_FALSE(p.masters[0]->layouts.empty());
  // The slide's relationship still names slideLayout1.xml, and that part exists, but no master
  // that was read owns it. The slide is tied to the default master's first layout instead.
  EXPECT_EQ(p.slides[0]->layout_id, p.masters[0]->layouts[0].id);
  auto texts = warnings.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "sheetloom_pptx::read|pptx: master ppt/slideMasters/slideMaster1.xml missing; skipped"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "sheetloom_pptx::read|pptx: no readable slide master; using a default one"),
            texts.end());
  // Ids given out after the default master stay clear of its own.
  EXPECT_GT(p.id_counter, 200u);
}

// The settings come from the presProps part, while the custom show they may name is defined in the
// presentation part, so the two have to be read together.
TEST(Import, ReadsShowSettings) {
  struct Case {
    std::string show;
    std::string type;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    std::optional<std::string> custom;
    sheetloom_model::Rgba pen;
  };
  const auto red = sheetloom_model::Rgba::opaque(255, 0, 0);
  // Browse together with kiosk gives "browsed", and neither gives "speaker". A range of 0 to -3 is
  // raised to 1 to 1. Custom show 9 is not defined, so its id is kept as text, while id 1 becomes
  // its name "Short". A theme colour for the pen leaves the default red; an explicit RGB value is
  // used.
  const Case cases[] = {
      {R"(<p:showPr><p:browse/><p:kiosk/></p:showPr>)", "browsed", std::nullopt, std::nullopt, red},
      {R"(<p:showPr><p:kiosk/><p:sldRg st="0" end="-3"/></p:showPr>)", "kiosk", std::pair{1u, 1u}, std::nullopt, red},
      {R"(<p:showPr><p:custShow id="9"/><p:penClr><a:schemeClr val="accent1"/></p:penClr></p:showPr>)", "speaker",
       std::nullopt, std::string("9"), red},
      {R"(<p:showPr><p:custShow id="1"/><p:penClr><a:srgbClr val="00FF00"/></p:penClr></p:showPr>)", "speaker",
       std::nullopt, std::string("Short"), sheetloom_model::Rgba::opaque(0, 255, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    Deck deck;
    deck.presentation_extra = R"(<p:custShowLst><p:custShow name="Short" id="1"><p:sldLst/></p:custShow></p:custShowLst>)";
    // Found by its relationship type; nothing in the presentation XML refers to it by id.
    deck.extra_rels.emplace_back("presProps", "presProps.xml");
    deck.extra_parts.emplace_back("ppt/presProps.xml",
                                  std::string("<p:presentationPr") + kNs + ">" + c.show + "</p:presentationPr>");
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& show = result->presentation.show;
    EXPECT_EQ(show.show_type, c.type);
    EXPECT_EQ(show.slide_range, c.range);
    EXPECT_EQ(show.custom_show, c.custom);
    EXPECT_EQ(show.pen_color, c.pen);
  }
}

// Known content is turned into sections and taken out of the extension list, so it would not be
// stored twice. Of the rest, a single entry is dropped if it holds a relationship id, and its
// neighbours stay; layouts and masters treat such a list differently.
TEST(Import, ReadsSectionsAndKeepsOtherExtensions) {
  Deck deck;
  deck.slides = {shape(2), shape(3)};
  // Section entries name slides by file id: 257 is the second slide, 256 the first, and 999
  // matches none. The p14 prefix is bound to "urn:p14", so reading the sections does not depend on
  // the usual namespace name.
  deck.presentation_extra =
      R"(<p:extLst><p:ext uri="{521415D9-36F7-43E2-AB2F-B90AF26B5E84}"><p14:sectionLst xmlns:p14="urn:p14">)"
      R"(<p14:section name="One"><p14:sldIdLst><p14:sldId id="257"/><p14:sldId id="999"/></p14:sldIdLst></p14:section>)"
      R"(<p14:section><p14:sldIdLst><p14:sldId id="256"/></p14:sldIdLst></p14:section></p14:sectionLst></p:ext>)"
      R"(<p:ext uri="{other}"><x:thing xmlns:x="urn:x"/></p:ext>)"
      R"(<p:ext uri="{linked}"><x:thing xmlns:x="urn:x" r:id="rId1"/></p:ext></p:extLst>)";
  Warnings quiet;
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  const auto& p = result->presentation;
  ASSERT_EQ(p.sections.size(), 2u);
  EXPECT_EQ(p.sections[0].name, "One");
  // The unknown id 999 is left out without disturbing the section, and 257 has been replaced by
  // the slide's id in the model.
  EXPECT_EQ(p.sections[0].slides, std::vector{p.slides[1]->id});
  // A section without a name is kept, with an empty one.
  EXPECT_EQ(p.sections[1].name, "");
  EXPECT_EQ(p.sections[1].slides, std::vector{p.slides[0]->id});
  ASSERT_TRUE(p.kept_extensions.has_value());
  EXPECT_NE(p.kept_extensions->find("{other}"), std::string::npos);
  // This entry carries r:id="rId1", which would point at nothing certain once relationships are
  // numbered anew.
  EXPECT_EQ(p.kept_extensions->find("{linked}"), std::string::npos);
  EXPECT_EQ(p.kept_extensions->find("sectionLst"), std::string::npos);
}

// Deck-wide header and footer settings are worked out from the placeholders found on a slide,
// since this deck states them nowhere else.
TEST(Import, DetectsHeadersAndFooters) {
  Deck deck;
  // The text goes in as raw XML within one paragraph, so a case can pass runs, a field or nothing.
  auto body = [](const std::string& text) {
    return "<p:txBody><a:bodyPr/><a:p>" + text + "</a:p></p:txBody>";
  };
  auto ph_shape = [&](int id, const std::string& type, const std::string& text) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" +
           type + "\"/></p:nvPr></p:nvSpPr><p:spPr/>" + body(text) + "</p:sp>";
  };
  // The first footer is empty and the second has text, so an empty placeholder must not end the
  // search. The date is an automatic field, and the slide number placeholder has no text at all.
  deck.slides = {ph_shape(2, "ftr", "") + ph_shape(3, "ftr", "<a:r><a:t>Footer</a:t></a:r>") +
                 ph_shape(4, "dt", R"(<a:fld id="{1}" type="datetime1"><a:t>1/1/2024</a:t></a:fld>)") +
                 ph_shape(5, "sldNum", "")};
  Warnings quiet;
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  const auto& hf = result->presentation.header_footer;
  EXPECT_TRUE(hf.footer_shown);
  // Comes from the second footer placeholder, shape 3.
  EXPECT_EQ(hf.footer, "Footer");
  EXPECT_TRUE(hf.date_shown);
  // The field's stored "1/1/2024" is only its last display, so the date counts as shown but
  // without a fixed text.
  EXPECT_EQ(hf.date, "");
  // The mere presence of the placeholder is enough here; its paragraph is empty.
  EXPECT_TRUE(hf.slide_number_shown);
  EXPECT_FALSE(hf.header_shown);
}

// Like shape(), but with room for geometry in p:spPr and for a whole text body. Both are raw XML,
// and without `body` the shape has no p:txBody.
std::string placeholder(int id, const std::string& type, const std::string& sp_pr, const std::string& body = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" +
         type + "\"/></p:nvPr></p:nvSpPr><p:spPr>" + sp_pr + "</p:spPr>" + body + "</p:sp>";
}

// An adjustment of "30000" becomes a guide named adj with the formula "val 30000", which reads as
// the single value 30000. Without one the list is empty, and so are the expected adjustments.
std::string preset(const std::string& name, const std::string& adjust = "") {
  std::string gd = adjust.empty() ? "" : "<a:gd name=\"adj\" fmla=\"val " + adjust + "\"/>";
  return "<a:prstGeom prst=\"" + name + "\"><a:avLst>" + gd + "</a:avLst></a:prstGeom>";
}

// For any other geometry it returns a name that no case expects, so a comparison fails with a
// readable message and no null pointer is followed.
sheetloom_model::Geom::Preset preset_of(const sheetloom_model::Shape& shape) {
  const auto* found = shape.geometry.get_if<sheetloom_model::Geom::Preset>();
  return found ? *found : sheetloom_model::Geom::Preset{"(not a preset)", {}};
}

// A placeholder without geometry looks to the layout, then to the master, and ends at rect.
// Inheritance is for placeholders only: a plain shape on the same slide keeps to the default even
// if the master has an ellipse.
TEST(Import, PlaceholdersWithoutGeometryTakeTheirParents) {
  using Preset = sheetloom_model::Geom::Preset;
  struct Case {
    const char* what;
    std::string master, layout, slide;
    Preset layout_gets, slide_gets;
  };
  // In the first row the adjustment 30000 travels with the shape's name. In the fourth the
  // layout's triangle hides the master's ellipse from the slide, and in the last the slide's star5
  // does not flow back to the layout.
  const Case cases[] = {
      {"layout roundRect reaches the slide", "", preset("roundRect", "30000"), "", {"roundRect", {30000}},
       {"roundRect", {30000}}},
      {"nothing anywhere gives rect", "", "", "", {"rect", {}}, {"rect", {}}},
      {"master ellipse reaches layout and slide", preset("ellipse"), "", "", {"ellipse", {}}, {"ellipse", {}}},
      {"layout before master", preset("ellipse"), preset("triangle"), "", {"triangle", {}}, {"triangle", {}}},
      {"the slide's own stays", preset("ellipse"), preset("triangle"), preset("star5"), {"triangle", {}},
       {"star5", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    // Master, layout and slide all use a title placeholder, and the shared type is what relates
    // them.
    deck.master_shapes = placeholder(2, "title", c.master);
    deck.layout_shapes = placeholder(2, "title", c.layout);
    // A plain shape and a group member without geometry get the default.
    deck.slides = {placeholder(2, "title", c.slide) + shape(3) +
                   "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                   "<p:grpSpPr/>" + shape(5) + "</p:grpSp>"};
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& p = result->presentation;
    ASSERT_EQ(p.masters[0]->shapes.size(), 1u);
    // The rows give the master either nothing or an ellipse, so these two names cover them. A row
    // with another master preset would need this line changed.
    EXPECT_EQ(preset_of(p.masters[0]->shapes[0]).name, c.master.empty() ? "rect" : "ellipse");
    ASSERT_EQ(p.masters[0]->layouts[0].shapes.size(), 1u);
    EXPECT_EQ(preset_of(p.masters[0]->layouts[0].shapes[0]), c.layout_gets);
    const auto& shapes = p.slides[0]->shapes;
    // The group counts as one shape at this level; its member is checked through the group below.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(preset_of(shapes[0]), c.slide_gets);
    EXPECT_EQ(preset_of(shapes[1]), Preset{});
    const auto* group = shapes[2].kind.get_if<sheetloom_model::ShapeKind::Group>();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->members.size(), 1u);
    EXPECT_EQ(preset_of(group->members[0]), Preset{});
  }
}

// A theme part whose shape defaults carry the given body attributes.
std::string theme_with(const std::string& body_attrs) {
  return R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T"><a:themeElements/>)"
         "<a:objectDefaults><a:spDef><a:spPr/><a:bodyPr" + body_attrs + "/><a:lstStyle/></a:spDef></a:objectDefaults>"
         "</a:theme>";
}

// A plain shape's missing anchor is filled in from the theme's shape defaults, or with Top if the
// theme gives none. Text boxes and placeholders are left as they are, because those defaults do
// not apply to them.
TEST(Import, GivesTextShapesTheThemeAnchor) {
  using sheetloom_model::text::TextAnchor;
  using Anchor = std::optional<TextAnchor>;
  auto text_shape = [](int id, const std::string& body_attrs, bool text_box = false) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr" +
           (text_box ? " txBox=\"1\"" : "") + "/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr" + body_attrs +
           "/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>";
  };
  struct Case {
    const char* what;
    std::optional<std::string> theme;  // body attributes of the theme's shape defaults; no theme part when absent
    Anchor plain, own_center, own_top, text_box, placeholder, on_master;
  };
  // Centre appears as an empty anchor in plain shapes: anchor="ctr" on the shape reads as nothing,
  // and so does a theme with ctr. That is why Top has to be written out for a shape without an
  // anchor; left empty it could not be told from centred.
  const Case cases[] = {
      {"no theme", std::nullopt, TextAnchor::Top, std::nullopt, TextAnchor::Top, std::nullopt, std::nullopt,
       TextAnchor::Top},
      {"theme without anchor", "", TextAnchor::Top, std::nullopt, TextAnchor::Top, std::nullopt, std::nullopt,
       TextAnchor::Top},
      {"theme says bottom", R"( anchor="b")", TextAnchor::Bottom, std::nullopt, TextAnchor::Top, std::nullopt,
       std::nullopt, TextAnchor::Bottom},
      {"theme says centre", R"( anchor="ctr")", std::nullopt, std::nullopt, TextAnchor::Top, std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    if (c.theme) {
      // The theme belongs to the master, and the slide reaches it through its layout and that
      // master.
      deck.master_rels.emplace_back("theme", "../theme/theme1.xml");
      deck.extra_parts.emplace_back("ppt/theme/theme1.xml", theme_with(*c.theme));
    }
    deck.master_shapes = text_shape(9, "");
    // The order matches the checks below by index: no anchor, own centre, own top, text box,
    // placeholder.
    deck.slides = {text_shape(2, "") + text_shape(3, R"( anchor="ctr")") + text_shape(4, R"( anchor="t")") +
                   text_shape(5, "", true) + placeholder(6, "body", "", "<p:txBody><a:bodyPr/><a:p/></p:txBody>")};
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& p = result->presentation;
    // A shape that lost its text answers Justified, which no row expects, so it cannot pass as an
    // empty anchor.
    auto anchor = [](const sheetloom_model::Shape& shape) -> Anchor {
      return shape.text ? shape.text->body.anchor : Anchor(TextAnchor::Justified);
    };
    const auto& shapes = p.slides[0]->shapes;
    ASSERT_EQ(shapes.size(), 5u);
    EXPECT_EQ(anchor(shapes[0]), c.plain);
    EXPECT_EQ(anchor(shapes[1]), c.own_center);
    EXPECT_EQ(anchor(shapes[2]), c.own_top);
    EXPECT_EQ(anchor(shapes[3]), c.text_box);
    EXPECT_EQ(anchor(shapes[4]), c.placeholder);
    ASSERT_EQ(p.masters[0]->shapes.size(), 1u);
    EXPECT_EQ(anchor(p.masters[0]->shapes[0]), c.on_master);
  }
}

// A font entry is kept if it has a typeface and at least one style whose data can be used. Faulty
// descriptive attributes are dropped or adjusted one by one without losing the font.
TEST(Import, ReadsEmbeddedFonts) {
  using sheetloom_model::EmbeddedFont;
  struct Case {
    const char* what;
    std::string font_attrs;
    std::size_t regular_bytes, bold_bytes;  // 0: no such part
    bool kept;
    std::optional<std::string> panose;
    std::optional<std::uint8_t> pitch_family, charset;
    bool warns;
  };
  // Twenty hexadecimal digits, the one length accepted. substr(1) below makes 19 of them and the
  // appended 0 makes 21, and both are dropped.
  const std::string hex20 = "020B0604020202020204";
  // 33,554,433 bytes is one past the limit of 32 MiB, so the regular style goes, with a warning,
  // while the bold one keeps the font alive. A pitch of -2 becomes 0, but 300 does not fit a byte
  // and is dropped; a charset of 255 just fits. Lower-case panose digits are kept as written.
  const Case cases[] = {
      {"both kept", R"( typeface=" Lato " panose=")" + hex20 + R"(" pitchFamily="34" charset="0")", 10, 20, true, hex20,
       34, 0, false},
      {"regular too large", R"( typeface="Lato")", 33'554'433, 1'048'576, true, std::nullopt, std::nullopt,
       std::nullopt, true},
      {"all data missing", R"( typeface="Lato")", 0, 0, false, std::nullopt, std::nullopt, std::nullopt, false},
      {"blank typeface", R"( typeface="  ")", 10, 10, false, std::nullopt, std::nullopt, std::nullopt, false},
      {"short panose, negative pitch", R"( typeface="L" panose=")" + hex20.substr(1) + R"(" pitchFamily="-2")", 10, 0,
       true, std::nullopt, 0, std::nullopt, false},
      {"long panose, pitch 300", R"( typeface="L" panose=")" + hex20 + R"(0" pitchFamily="300" charset="255")", 10, 0,
       true, std::nullopt, std::nullopt, 255, false},
      {"panose not hexadecimal", R"( typeface="L" panose="020B060402020202020G")", 10, 0, true, std::nullopt,
       std::nullopt, std::nullopt, false},
      {"lower-case panose", R"( typeface="L" panose="020b0604020202020204")", 10, 0, true,
       std::string("020b0604020202020204"), std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = {shape(2)};
    // The ids after the slides' relationships: rId3 regular, rId4 bold.
    deck.extra_rels = {{"font", "fonts/font1.fntdata"}, {"font", "fonts/font2.fntdata"}};
    // With a size of 0 the relationship stays and only the part is absent, so the style refers to
    // a part that is not in the package.
    if (c.regular_bytes) deck.extra_parts.emplace_back("ppt/fonts/font1.fntdata", std::string(c.regular_bytes, 'r'));
    if (c.bold_bytes) deck.extra_parts.emplace_back("ppt/fonts/font2.fntdata", std::string(c.bold_bytes, 'b'));
    deck.presentation_extra = "<p:embeddedFontLst><p:embeddedFont><p:font" + c.font_attrs +
                              R"(/><p:regular r:id="rId3"/><p:bold r:id="rId4"/></p:embeddedFont></p:embeddedFontLst>)";
    Warnings warnings;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& p = result->presentation;
    ASSERT_EQ(p.embedded_fonts.size(), c.kept ? 1u : 0u);
    auto texts = warnings.texts();
    // The exact size is part of the message, so only the row with 33,554,433 bytes can match.
    bool warned = std::find(texts.begin(), texts.end(),
                            "sheetloom_pptx::read|pptx: embedded font ppt/fonts/font1.fntdata skipped (33554433 bytes)") !=
                  texts.end();
    EXPECT_EQ(warned, c.warns);
    if (!c.kept) continue;
    const EmbeddedFont& font = p.embedded_fonts[0];
    EXPECT_EQ(font.panose, c.panose);
    EXPECT_EQ(font.pitch_family, c.pitch_family);
    EXPECT_EQ(font.charset, c.charset);
    EXPECT_FALSE(font.typeface.empty());
    // No kept typeface has an inner space, so finding none shows that " Lato " was trimmed.
    EXPECT_EQ(font.typeface.find(' '), std::string::npos);
    // Follows a style's media id to its bytes. No id gives 0, which is the expected size for a
    // style that was absent or refused.
    auto size_of = [&](std::optional<sheetloom_model::MediaId> id) -> std::size_t {
      if (!id) return 0;
      auto item = std::find_if(p.media_items.begin(), p.media_items.end(), [&](const auto& m) { return m.id == *id; });
      return item == p.media_items.end() ? 1 : item->bytes.size();  // 1 is no size a case gives
    };
    EXPECT_EQ(size_of(font.regular), c.regular_bytes > 33'554'432 ? 0 : c.regular_bytes);
    EXPECT_EQ(size_of(font.bold), c.bold_bytes);
  }
}

// The limit counts parts, not relationships: what a custom XML item brings along uses up places
// too.
TEST(Import, KeepsAtMost400PartsBesideTheirRelatedParts) {
  constexpr const char* kCustomXml = "customXml";
  Deck deck;
  deck.slides = {shape(2)};
  const std::string item = R"(<root xmlns="urn:x">data</root>)";
  // The first item brings its properties part and relationship part along.
  deck.extra_parts.emplace_back("customXml/_rels/item1.xml.rels", rels({{"customXmlProps", "itemProps1.xml"}}));
  deck.extra_parts.emplace_back("customXml/itemProps1.xml", "<props/>");
  // Item i sits at index i - 1 of extra_rels, which the erase further down relies on.
  for (int i = 1; i <= 401; ++i) {
    deck.extra_rels.emplace_back(kCustomXml, "../customXml/item" + std::to_string(i) + ".xml");
    deck.extra_parts.emplace_back("customXml/item" + std::to_string(i) + ".xml", item);
  }
  // Not text, external, the same part again in other letter case, and a
  // relationship type that is not kept.
  deck.extra_rels.emplace_back(kCustomXml, "../customXml/binary.xml");
  // The length is given explicitly, and the two bytes 0xFF 0xFE are not valid UTF-8, so the part
  // cannot be kept as text.
  deck.extra_parts.emplace_back("customXml/binary.xml", std::string("\xff\xfe", 2));
  deck.extra_rels.emplace_back(kCustomXml, "../CUSTOMXML/ITEM2.XML");
  deck.extra_rels.emplace_back("customXmlProps", "../customXml/itemProps1.xml");
  Warnings quiet;
  {
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& kept = result->presentation.kept_parts;
    // Item 1 takes three places with its properties and relationship parts. The 397 left go to
    // items 2 through 398, so items 399 to 401 fall away.
    ASSERT_EQ(kept.size(), 400u);
    EXPECT_EQ(kept[0].name, "customXml/item1.xml");
    EXPECT_EQ(kept[0].content, item);
    EXPECT_EQ(kept[0].relationship_type, std::string(kRelNs) + kCustomXml);
    EXPECT_FALSE(kept[0].from_package);
    EXPECT_EQ(kept[1].name, "customXml/itemProps1.xml");
    // The properties part was reached through the item and not from the presentation, so it has no
    // relationship type of its own to record.
    EXPECT_EQ(kept[1].relationship_type, "");
    EXPECT_EQ(kept[2].name, "customXml/_rels/item1.xml.rels");
    EXPECT_EQ(kept[3].name, "customXml/item2.xml");
    EXPECT_EQ(kept.back().name, "customXml/item398.xml");
  }
  // Below the limit the other refusals show.
  deck.extra_rels.erase(deck.extra_rels.begin() + 3, deck.extra_rels.begin() + 401);
  auto result = import_checked(deck.zip());
  ASSERT_TRUE(result.ok());
  std::vector<std::string> names;
  for (const auto& part : result->presentation.kept_parts) names.push_back(part.name);
  // Had the second listing of item 2 or the binary part been accepted, there would be more than
  // five names.
  EXPECT_EQ(names, (std::vector<std::string>{"customXml/item1.xml", "customXml/itemProps1.xml",
                                             "customXml/_rels/item1.xml.rels", "customXml/item2.xml",
                                             "customXml/item3.xml"}));
}

// A slide may carry comments in an old and a new form. If both are there only the modern ones are
// used, so that the same remarks do not appear twice.
TEST(Import, ReadsCommentsPreferringModernParts) {
  // Legacy positions are in eighths of a point: 80 and 16 become 10 and 2.
  const std::string legacy =
      R"(<p:cmLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">)"
      R"(<p:cm authorId="0" dt="2024-01-01T00:00:00"><p:pos x="80" y="16"/><p:text>Old</p:text></p:cm></p:cmLst>)";
  // Modern positions are in EMU: 127000 and 254000 over 12,700 give 10 and 20. The author is named
  // by a string id, looked up in a different author part from the legacy one.
  const std::string modern =
      R"(<p188:cmLst xmlns:p188="http://schemas.microsoft.com/office/powerpoint/2018/8/main")"
      R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
      R"(<p188:cm id="{C}" authorId="{A}" created="2024-02-02T00:00:00Z"><p188:pos x="127000" y="254000"/>)"
      R"(<p188:txBody><a:bodyPr/><a:p><a:r><a:t>New</a:t></a:r></a:p></p188:txBody></p188:cm></p188:cmLst>)";
  const std::string modern_type =
      R"(<Override PartName="/ppt/comments/modernComment1.xml")"
      R"( ContentType="application/vnd.ms-powerpoint.comments+xml"/>)";
  struct Case {
    const char* what;
    bool with_legacy, with_modern, modern_typed;
    std::vector<std::tuple<std::string, std::string, double, double>> comments;  // text, author, x, y
  };
  // The third row has no content type override, so the modern part is known by its root element
  // alone. In the rows with both parts the legacy relationship comes first, so the choice does not
  // follow the order of the relationships.
  const Case cases[] = {
      {"legacy alone", true, false, false, {{"Old", "Lee", 10, 2}}},
      {"modern by content type wins", true, true, true, {{"New", "Ann", 10, 20}}},
      {"modern by its root wins", true, true, false, {{"New", "Ann", 10, 20}}},
      {"modern alone", false, true, true, {{"New", "Ann", 10, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = {shape(2)};
    if (c.with_legacy) {
      deck.slide_rels.emplace_back("comments", "../comments/comment1.xml");
      deck.extra_parts.emplace_back("ppt/comments/comment1.xml", legacy);
    }
    if (c.with_modern) {
      deck.slide_rels.emplace_back("comments", "../comments/modernComment1.xml");
      deck.extra_parts.emplace_back("ppt/comments/modernComment1.xml", modern);
    }
    if (c.modern_typed) deck.content_type_overrides = modern_type;
    // Both author lists are in every deck, so a case also checks that each kind of comment looks
    // in its own list.
    deck.extra_rels = {{"commentAuthors", "commentAuthors.xml"}, {"authors", "authors.xml"}};
    deck.extra_parts.emplace_back(
        "ppt/commentAuthors.xml",
        std::string("<p:cmAuthorLst") + kNs + R"(><p:cmAuthor id="0" name="Lee" initials="L"/></p:cmAuthorLst>)");
    deck.extra_parts.emplace_back(
        "ppt/authors.xml", R"(<p188:authorLst xmlns:p188="http://schemas.microsoft.com/office/powerpoint/2018/8/main">)"
                           R"(<p188:author id="{A}" name="Ann" initials="A"/></p188:authorLst>)");
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    // Gathered into a list and compared whole, so a legacy comment kept beside the modern one
    // would fail the test as well.
    std::vector<std::tuple<std::string, std::string, double, double>> got;
    for (const auto& comment : result->presentation.slides[0]->comments)
      got.emplace_back(comment.text, comment.author_name, comment.x, comment.y);
    EXPECT_EQ(got, c.comments);
  }
}

// The first body placeholder that has a text body decides, even if that body is empty. A
// placeholder without a type counts as a body.
TEST(Import, TakesNotesFromTheFirstBodyPlaceholder) {
  // "-" leaves out the text body entirely, while an empty string gives one with an empty
  // paragraph. The search treats these two differently, so they need separate spellings.
  auto notes_sp = [](const std::string& ph, const std::string& text) {
    std::string body = text == "-" ? "" : "<p:txBody><a:bodyPr/><a:p>" + text + "</a:p></p:txBody>";
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"n\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr/>" +
           body + "</p:sp>";
  };
  auto run = [](const std::string& text) { return "<a:r><a:t>" + text + "</a:t></a:r>"; };
  struct Case {
    const char* what;
    std::optional<std::string> shapes;  // no notes part when absent
    std::string notes;
  };
  // In the fourth row the image, the plain shape and the body without text are passed over, and
  // "Second" is found. In the last row the first body is empty but present, so "Late" is not
  // reached.
  const Case cases[] = {
      {"no notes part", std::nullopt, ""},
      {"a body placeholder", notes_sp(R"(<p:ph type="body" idx="1"/>)", run("Say this")), "Say this"},
      {"a placeholder without a type", notes_sp(R"(<p:ph idx="1"/>)", run("Untyped")), "Untyped"},
      {"other placeholders and shapes passed over",
       notes_sp(R"(<p:ph type="sldImg"/>)", run("Image")) + notes_sp("", run("Plain")) +
           notes_sp(R"(<p:ph type="body"/>)", "-") + notes_sp(R"(<p:ph type="body"/>)", run("Second")),
       "Second"},
      {"the first body is empty", notes_sp(R"(<p:ph type="body"/>)", "") + notes_sp(R"(<p:ph type="body"/>)", run("Late")),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = {shape(2)};
    if (c.shapes) {
      deck.slide_rels.emplace_back("notesSlide", "../notesSlides/notesSlide1.xml");
      deck.extra_parts.emplace_back("ppt/notesSlides/notesSlide1.xml",
                                    std::string("<p:notes") + kNs + ">" + tree(*c.shapes) + "</p:notes>");
    }
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& notes = result->presentation.slides[0]->notes;
    EXPECT_EQ(notes.text(), c.notes);
    // Empty notes must equal a default text body, also where the file had an empty paragraph, so
    // that slides with and without a notes part compare alike.
    if (c.notes.empty()) { EXPECT_EQ(notes, sheetloom_model::text::TextBody{}); }
  }
}

// For layouts and masters the list is kept or dropped as a whole: one entry with a relationship id
// takes the harmless ones with it. In the presentation part only the entry concerned is dropped.
TEST(Import, KeepsExtensionListsOnlyWithoutRelationshipIds) {
  const std::string plain = R"(<p:ext uri="{A}"><x:a xmlns:x="urn:x" v="1"/></p:ext>)";
  const std::string linked = R"(<p:ext uri="{B}"><x:b xmlns:x="urn:x" r:id="rId1"/></p:ext>)";
  struct Case {
    const char* what;
    std::string ext_lst;
    bool kept;
  };
  // An empty list is kept as a value of its own, distinct from having no list.
  const Case cases[] = {
      {"none", "", false},
      {"plain", "<p:extLst>" + plain + "</p:extLst>", true},
      {"one linked", "<p:extLst>" + plain + linked + "</p:extLst>", false},
      {"empty list", "<p:extLst/>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deck deck;
    deck.slides = {shape(2)};
    deck.layout_tail = c.ext_lst;
    deck.master_tail = c.ext_lst;
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    const auto& master = *result->presentation.masters[0];
    // The layout and the master receive the same text and must answer alike, so one set of checks
    // serves both.
    for (const auto* kept : {&master.layouts[0].kept_extensions, &master.kept_extensions}) {
      ASSERT_EQ(kept->has_value(), c.kept);
      if (!c.kept) continue;
      EXPECT_EQ(kept->value().find("{B}"), std::string::npos);
      // Both sides are false for the empty list, where a value exists but has no entry to find.
      EXPECT_EQ(kept->value().find("{A}") != std::string::npos, c.ext_lst.find("{A}") != std::string::npos);
    }
  }
}

// Bounds the work a huge slide list can cause. Entries past the limit are ignored without failing
// the import, even if that leaves no slides at all.
TEST(Import, ConsidersOnlyTheFirst10000SlideEntries) {
  std::string unnamed;
  // The relationship rNone does not exist, so these entries give no slide, but they fill 9,999 of
  // the 10,000 places.
  for (int i = 0; i < 9'999; ++i) unnamed += R"(<p:sldId id="300" r:id="rNone"/>)";
  struct Case {
    std::string before;
    std::size_t slides;
  };
  // Entries naming no relationship still count towards the limit.
  const Case cases[] = {{unnamed, 1}, {unnamed + R"(<p:sldId id="301"/>)", 0}};
  for (const Case& c : cases) {
    Deck deck;
    deck.slides = {shape(2)};
    deck.slide_ids_before = c.before;
    Warnings quiet;
    auto result = import_checked(deck.zip());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->presentation.slides.size(), c.slides);
    // An entry that leads to no part has no name to report, and the slide beyond the limit is not
    // listed as skipped either.
    EXPECT_TRUE(result->skipped.empty());
  }
}

}  // namespace

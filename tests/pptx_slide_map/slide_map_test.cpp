// The outline of a whole deck: entries, titles, layout names, what a broken
// slide still gives and what fails the whole map.
#include "pptx_slide_map/slide_map.h"

#include "core/json.h"
#include "pptx_file/package.h"

#include "deck_fixture.h"

#include <gtest/gtest.h>

namespace {

using slide_map_test::DeckFixture;
using slide_map_test::layout_xml;
using slide_map_test::picture;
using slide_map_test::slide_xml;
using slide_map_test::text_shape;

// Fragments that the cases below put together. kBody has no type attribute, which the map reports
// as BODY, and kRelsOpen leaves its element open, so each case adds its relationships and the
// closing tag itself.
constexpr const char* kTitle = R"(<p:ph type="title"/>)";
constexpr const char* kBody = R"(<p:ph idx="1"/>)";
constexpr const char* kRelsOpen = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
constexpr const char* kLayoutType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";

// EXPECT_TRUE is used because the ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failure the caller goes on with a default Json, and its own
// checks then run on that.
core::Json map_or_fail(const std::string& bytes, std::string_view title = "") {
    auto map = pptx_slide_map::slide_map(bytes, title);
    EXPECT_TRUE(map.ok()) << map.error();
    return map.ok() ? *map : core::Json();
}

// The first slide puts the body before the title, so the boxes must stay in document order while
// the title comes from the second shape. Its name, Content Placeholder 2, is a default one and
// gives way to the quoted text; Title 1 is kept. The second slide has the largest 32-bit id, which
// must come out as text, unchanged.
TEST(SlideMap, outlines_each_slide_with_sorted_keys) {
    const std::string bytes =
        DeckFixture()
            .part("ppt/slideLayouts/slideLayout2.xml", layout_xml("Title and Content"))
            .part("ppt/slideLayouts/slideLayout7.xml", layout_xml("Blank"))
            .slide(256,
                   slide_xml(text_shape("Content Placeholder 2", {"Growth", "", "Margins"}, kBody) +
                             text_shape("Title 1", {"Results"}, kTitle)),
                   "ppt/slideLayouts/slideLayout2.xml")
            .slide(4294967295u, slide_xml(picture("Picture 1") + picture("Picture 2")), "ppt/slideLayouts/slideLayout7.xml")
            .bytes();
    const core::Json map = map_or_fail(bytes, "Quarterly review");
    // Comparing the whole compact text pins the sorted keys, the ids written as strings and the
    // empty values in one go: a slide without text still has text_boxes and title.
    EXPECT_EQ(core::to_compact_json(map),
              R"({"slides":[{"images_and_charts":0,"key":"256","layout":"Title and Content","number":1,)"
              R"("text_boxes":[{"name":"“Growth / Margins”","placeholder":"BODY","text":"Growth / Margins"},)"
              R"({"name":"Title 1","placeholder":"TITLE","text":"Results"}],"title":"Results"},)"
              R"({"images_and_charts":2,"key":"4294967295","layout":"Blank","number":2,"text_boxes":[],"title":""}],)"
              R"("title":"Quarterly review"})");
}

// A title or ctrTitle placeholder with text wins wherever it stands on the slide; otherwise the
// first shape with text gives the title. A title placeholder without text is no text shape at all,
// so "Notes" is taken in the fifth case, and a slide of pictures gets an empty title.
TEST(SlideMap, takes_the_title_placeholder_else_the_first_text) {
    struct TitleCase {
        const char* what;
        std::string shapes;
        std::string title;
    };
    const std::vector<TitleCase> cases = {
        {"a title placeholder after the body", text_shape("B", {"Body text"}, kBody) + text_shape("T", {"Heading"}, kTitle),
         "Heading"},
        {"a centred title", text_shape("B", {"Body text"}) + text_shape("T", {"Cover"}, R"(<p:ph type="ctrTitle"/>)"),
         "Cover"},
        {"a subtitle is no title", text_shape("S", {"Sub"}, R"(<p:ph type="subTitle"/>)") + text_shape("X", {"Other"}),
         "Sub"},
        {"only a text box", text_shape("TextBox 1", {"Agenda"}), "Agenda"},
        {"an empty title placeholder gives nothing",
         text_shape("T", {}, kTitle) + text_shape("TextBox 1", {"Notes"}), "Notes"},
        {"no text shape", picture("Picture 1"), ""},
    };
    for (const TitleCase& c : cases) {
        const core::Json map = map_or_fail(DeckFixture().slide(256, slide_xml(c.shapes)).bytes());
        ASSERT_EQ(map.at("slides").size(), 1u) << c.what;
        EXPECT_EQ(map.at("slides").at(0).at("title"), c.title) << c.what;
    }
}

// The slide holds 15 text shapes: 14 notes and then the title. The list stops at 12, yet the title
// is the 15th shape, so it has to be looked for before the list is cut, or in the uncut list.
TEST(SlideMap, lists_the_first_12_text_shapes_but_finds_the_title_among_all) {
    std::string shapes;
    for (int i = 1; i <= 14; ++i) shapes += text_shape(fmt::format("Note {}", i), {fmt::format("text {}", i)});
    shapes += text_shape("Late title", {"The title"}, kTitle);
    const core::Json map = map_or_fail(DeckFixture().slide(256, slide_xml(shapes)).bytes());
    const core::Json& boxes = map.at("slides").at(0).at("text_boxes");
    ASSERT_EQ(boxes.size(), pptx_slide_map::kMaxTextBoxes);
    // Index 0 must be "Note 1" and index 11 "Note 12": the cut drops shapes from the end and keeps
    // the order.
    for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes.at(i).at("name"), fmt::format("Note {}", i + 1));
    EXPECT_EQ(map.at("slides").at(0).at("title"), "The title");
}

// A fault in one slide must not drop its entry, or the numbers of the slides after it would shift.
// Each of the four slides keeps its number and key, and whatever could be read of it.
TEST(SlideMap, keeps_an_entry_for_a_slide_it_cannot_read_whole) {
    const std::string bytes =
        DeckFixture()
            .part("ppt/slideLayouts/slideLayout1.xml", layout_xml("Only layout"))
            .slide(300, slide_xml(text_shape("Fine", {"readable"})))
            .slide(301, "\xff\xfe not UTF-8", "ppt/slideLayouts/slideLayout1.xml")
            .slide(302, slide_xml(text_shape("Before", {"kept"}) + "</p:wrong>" + text_shape("After", {"lost"})))
            .missing_slide(303)
            .bytes();
    const core::Json map = map_or_fail(bytes);

    ASSERT_EQ(map.at("slides").size(), 4u);
    EXPECT_EQ(map.at("slides").at(0).at("title"), "readable");
    // The slide's own bytes give nothing, but the layout is found through the rels part and not
    // through the slide's XML, so its name is still there.
    const core::Json& not_text = map.at("slides").at(1);
    EXPECT_EQ(core::to_compact_json(not_text),
              R"({"images_and_charts":0,"key":"301","layout":"Only layout","number":2,"text_boxes":[],"title":""})");
    // The stray end tag stops the pass after "Before" is complete. That shape is kept and supplies
    // the title, while "After" is never reached.
    EXPECT_EQ(map.at("slides").at(2).at("title"), "kept");
    EXPECT_EQ(map.at("slides").at(2).at("text_boxes").size(), 1u);
    EXPECT_EQ(core::to_compact_json(map.at("slides").at(3)),
              R"({"images_and_charts":0,"key":"303","layout":"","number":4,"text_boxes":[],"title":""})");
}

// Faults at the level of the package fail the whole map, unlike those in a single slide. The
// message has to be the package's own, passed on without a change.
TEST(SlideMap, fails_with_the_package_message_when_the_deck_or_its_slide_list_is_unreadable) {
    const std::string not_zip = "plain text, no archive";
    const std::string broken_list =
        DeckFixture().slide(256, slide_xml("")).part("ppt/presentation.xml", "<p:presentation><p:sldIdLst></p:x>").bytes();
    // The expected text comes from repeating the steps on the package: when it cannot be read at
    // all its own error counts, otherwise the error of its slide list.
    for (const std::string& bytes : {not_zip, broken_list}) {
        auto map = pptx_slide_map::slide_map(bytes, "deck");
        ASSERT_FALSE(map.ok());
        auto package = pptx_file::Package::read(bytes);
        const std::string expected = package.ok() ? package->slides().error() : package.error();
        EXPECT_EQ(map.error(), expected);
    }
    EXPECT_TRUE(pptx_slide_map::slide_map(not_zip, "").error().starts_with("not a PowerPoint package"));
    EXPECT_TRUE(pptx_slide_map::slide_map(broken_list, "").error().starts_with("presentation.xml: "));
}

// An empty deck is a success with an empty array. The outer blanks and curly quotes in the title
// show that the caller's text is neither trimmed nor rewritten.
TEST(SlideMap, a_deck_without_slides_has_an_empty_list_and_the_title_unchanged) {
    const core::Json map = map_or_fail(DeckFixture().bytes(), "  Deck “1” ");
    EXPECT_EQ(core::to_compact_json(map), R"({"slides":[],"title":"  Deck “1” "})");
}

struct LayoutCase {
    const char* what;
    std::string rels;                                      // the slide's rels part; none when empty
    std::vector<std::pair<std::string, std::string>> parts;  // further parts
    std::string expected;
};

// The values go into the XML as they are, so a caller must pass text that is already valid inside
// an attribute. The external form adds TargetMode with its own leading blank.
std::string rel(std::string_view id, std::string_view type, std::string_view target, bool external = false) {
    return fmt::format(R"(<Relationship Id="{}" Type="{}" Target="{}"{}/>)", id, type, target,
                       external ? R"( TargetMode="External")" : "");
}

// layout_name has no error result: a missing or broken rels part, a missing layout part, bad
// UTF-8, an XML fault before the cSld and a name that does not decode all give an empty string.
TEST(LayoutName, reads_the_name_of_the_first_internal_layout_relationship) {
    const std::string slide = "ppt/slides/slide1.xml";
    const std::string image_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
    const auto layout = [](std::string text) {
        return std::pair<std::string, std::string>{"ppt/slideLayouts/slideLayout1.xml", std::move(text)};
    };
    // In the case where only the first relationship is tried, this is the one layout part present.
    // The first target is then missing, and the answer must be empty and not "Second": a failed
    // lookup does not move on to the next relationship, whereas an external one is passed over.
    const auto second_layout = std::pair<std::string, std::string>{"ppt/slideLayouts/slideLayout2.xml",
                                                                   layout_xml("Second")};
    // Targets are relative to the folder of the slide, so from ppt/slides the path
    // ../slideLayouts/slideLayout1.xml leads to ppt/slideLayouts/slideLayout1.xml, the name under
    // which the layout part is stored.
    const std::string to_first = rel("rId1", kLayoutType, "../slideLayouts/slideLayout1.xml");
    const std::string to_second = rel("rId2", kLayoutType, "../slideLayouts/slideLayout2.xml");
    const std::vector<LayoutCase> cases = {
        {"a relative target", kRelsOpen + to_first + "</Relationships>", {layout(layout_xml("Title Only"))}, "Title Only"},
        {"the name's references are decoded", kRelsOpen + to_first + "</Relationships>",
         {layout(layout_xml("Title &amp; Content"))}, "Title & Content"},
        {"unprefixed and empty cSld", kRelsOpen + to_first + "</Relationships>",
         {layout(R"(<sldLayout><cSld name="Plain"/></sldLayout>)")}, "Plain"},
        {"the type does not matter, the target's folder does",
         kRelsOpen + rel("rId1", image_type, "../slideLayouts/slideLayout1.xml") + "</Relationships>",
         {layout(layout_xml("By folder"))}, "By folder"},
        {"an external relationship is passed over",
         kRelsOpen + rel("rId9", kLayoutType, "http://example.com/slideLayouts/x.xml", true) + to_second +
             "</Relationships>",
         {second_layout}, "Second"},
        {"only the first layout relationship is tried", kRelsOpen + to_first + to_second + "</Relationships>",
         {second_layout}, ""},
        {"no layout relationship",
         kRelsOpen + rel("rId1", image_type, "../media/image1.png") + "</Relationships>", {second_layout}, ""},
        {"no rels part", "", {layout(layout_xml("Unlinked"))}, ""},
        {"a rels part that is not XML", "<Relationships><Relationship", {layout(layout_xml("Unlinked"))}, ""},
        {"a layout part that is not UTF-8", kRelsOpen + to_first + "</Relationships>",
         {layout("<p:sldLayout><p:cSld name=\"\xff\"/></p:sldLayout>")}, ""},
        {"no cSld", kRelsOpen + to_first + "</Relationships>", {layout("<p:sldLayout><p:clrMapOvr/></p:sldLayout>")}, ""},
        {"a cSld without a name", kRelsOpen + to_first + "</Relationships>",
         {layout(R"(<p:sldLayout><p:cSld p:name="prefixed"/></p:sldLayout>)")}, ""},
        {"an XML fault before the cSld", kRelsOpen + to_first + "</Relationships>",
         {layout(R"(<p:sldLayout><a></b><p:cSld name="late"/></p:sldLayout>)")}, ""},
        {"a name that does not decode", kRelsOpen + to_first + "</Relationships>",
         {layout(R"(<p:sldLayout><p:cSld name="&bogus;"/></p:sldLayout>)")}, ""},
    };
    for (const LayoutCase& c : cases) {
        // A new package for each case keeps the parts of one case out of the next. It is filled in
        // memory, so no archive has to be written and read back.
        pptx_file::Package package;
        package.set_part("ppt/presentation.xml", "<p:presentation/>");
        package.set_part(slide, slide_xml(""));
        // An empty text leaves the part out, which is a different case from a rels part that is
        // present but broken. The part name belongs to slide1.xml and must change together with
        // it.
        if (!c.rels.empty()) package.set_part("ppt/slides/_rels/slide1.xml.rels", c.rels);
        for (const auto& [name, bytes] : c.parts) package.set_part(name, bytes);
        EXPECT_EQ(pptx_slide_map::layout_name(package, slide), c.expected) << c.what;
    }
}

}  // namespace

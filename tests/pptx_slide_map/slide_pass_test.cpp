// The pass over one slide part: which shapes it records, their names and
// texts, and the count of pictures and charts.
#include "pptx_slide_map/slide_map.h"

#include "pptx_file/xml_scan.h"

#include "deck_fixture.h"

#include <gtest/gtest.h>

namespace {

using pptx_slide_map::parse_slide;
using pptx_slide_map::SlideContent;
using pptx_slide_map::TextShape;
using slide_map_test::picture;
using slide_map_test::slide_xml;
using slide_map_test::text_shape;

// The count is of units, not bytes: repeat("é", 30) gives 30 characters in 60 bytes, which the
// tests of the cuts rely on. Zero times gives an empty string.
std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// A shape of one paragraph written out by hand, for runs, breaks and references.
std::string shape_with_paragraph(std::string_view name, std::string_view paragraph_xml) {
    return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="{}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>)"
                       R"(<p:txBody><a:bodyPr/><a:p>{}</a:p></p:txBody></p:sp>)",
                       name, paragraph_xml);
}

// The expected values are written as brace lists in field order: first the shapes, each as
// placeholder, name and text, then the count of pictures and charts. So {{{"", "Body", "x"}}, 0}
// is one shape without a placeholder and no pictures.
struct PassCase {
    const char* what;
    std::string xml;
    SlideContent expected;
};

void check(const std::vector<PassCase>& cases) {
    for (const PassCase& c : cases) {
        const SlideContent got = parse_slide(c.xml);
        EXPECT_EQ(got.pictures_and_charts, c.expected.pictures_and_charts) << c.what;
        // The sizes must agree before the loop indexes both lists. A mismatch returns from check,
        // so the later cases of that table do not run.
        ASSERT_EQ(got.shapes.size(), c.expected.shapes.size()) << c.what;
        for (std::size_t i = 0; i < got.shapes.size(); ++i) {
            EXPECT_EQ(got.shapes[i].placeholder, c.expected.shapes[i].placeholder) << c.what << " #" << i;
            EXPECT_EQ(got.shapes[i].name, c.expected.shapes[i].name) << c.what << " #" << i;
            EXPECT_EQ(got.shapes[i].text, c.expected.shapes[i].text) << c.what << " #" << i;
        }
    }
}

// Each paragraph is trimmed as a whole after its runs are joined, and those left empty are dropped
// before " / " goes between the rest. The runs "  one " and " two  " thus give "one  two", with
// one inner blank from each run. A shape whose joined text is empty is not recorded, even if it is
// a title placeholder.
TEST(SlidePass, joins_paragraphs_and_leaves_out_shapes_without_text) {
    check({
        {"empty and blank paragraphs are dropped between the others",
         slide_xml(text_shape("Body", {"Q1", "", "   ", "Q2"})),
         {{{"", "Body", "Q1 / Q2"}}, 0}},
        {"each paragraph is trimmed, runs inside it are not",
         slide_xml(shape_with_paragraph("Body", "<a:r><a:t>  one </a:t></a:r><a:r><a:t> two  </a:t></a:r>")),
         {{{"", "Body", "one  two"}}, 0}},
        {"shapes with no paragraphs or only blanks are not text shapes",
         slide_xml(text_shape("Title 1", {}, R"(<p:ph type="title"/>)") + text_shape("Rectangle 4", {" \t "}) +
                   text_shape("Notes", {"kept"})),
         {{{"", "Notes", "kept"}}, 0}},
        {"shapes inside a group come in document order",
         slide_xml("<p:grpSp><p:nvGrpSpPr/>" + text_shape("A", {"first"}) + "</p:grpSp>" + text_shape("B", {"second"})),
         {{{"", "A", "first"}, {"", "B", "second"}}, 0}},
        {"text outside a run and table cells outside any shape are not read",
         slide_xml(shape_with_paragraph("Body", "stray<a:r><a:t>x</a:t></a:r>tail") +
                   "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>cell"
                   "</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>"),
         {{{"", "Body", "x"}}, 0}},
        {"elements are known by local name, with any prefix or none",
         R"(<sld><cSld><spTree><sp><nvSpPr><cNvPr name="Plain"/><nvPr><ph type="subTitle"/></nvPr></nvSpPr>)"
         R"(<txBody><p><r><t>bare</t></r></p></txBody></sp><q:sp><q:nvSpPr><q:cNvPr name="Odd"/></q:nvSpPr>)"
         R"(<q:txBody><x:p><x:r><x:t>mixed</x:t></x:r></x:p></q:txBody></q:sp></spTree></cSld></sld>)",
         {{{"SUBTITLE", "Plain", "bare"}, {"", "Odd", "mixed"}}, 0}},
    });
}

// A reference that cannot be resolved vanishes and leaves the text around it, so a&nbsp;b becomes
// "ab". The same holds for entities declared in the document type: &b; would stand for 50 letters
// if expanded, but adds nothing between x and y.
TEST(SlidePass, reads_breaks_and_references_inside_runs) {
    // The literals with \xff are split before the "b" because a hex escape in C++ takes in every
    // hex digit that follows, and b is one.
    check({
        {"an empty break is a blank",
         slide_xml(shape_with_paragraph("Body", "<a:r><a:t>Line</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r>")),
         {{{"", "Body", "Line two"}}, 0}},
        {"a break with run properties inside is a blank too",
         slide_xml(shape_with_paragraph(
             "Body", R"(<a:r><a:t>Line</a:t></a:r><a:br><a:rPr lang="en-US"/></a:br><a:r><a:t>two</a:t></a:r>)")),
         {{{"", "Body", "Line two"}}, 0}},
        {"predefined entities and character references give their characters",
         slide_xml(shape_with_paragraph("Body", "<a:r><a:t>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x20AC;.</a:t></a:r>")),
         {{{"", "Body", "&<>\"'AB€."}}, 0}},
        {"an entity XML does not define and a character XML cannot hold give nothing",
         slide_xml(shape_with_paragraph("Body", "<a:r><a:t>a&nbsp;b&#1;c&#xD800;d</a:t></a:r>")),
         {{{"", "Body", "abcd"}}, 0}},
        {"an entity a document type declares is never expanded",
         R"(<?xml version="1.0"?><!DOCTYPE p:sld [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]>)"
         R"(<p:sld><p:cSld><p:spTree>)" +
             shape_with_paragraph("Body", "<a:r><a:t>x&b;&b;y</a:t></a:r>") + "</p:spTree></p:cSld></p:sld>",
         {{{"", "Body", "xy"}}, 0}},
        {"bytes that are not UTF-8 become U+FFFD",
         slide_xml(shape_with_paragraph("Body", "<a:r><a:t>a\xff"
                                                "b</a:t></a:r>")),
         {{{"", "Body", "a\xEF\xBF\xBD"
                        "b"}},
          0}},
    });
}

// A ph element without a readable type counts as BODY, while a shape with no ph at all has an
// empty placeholder. Shape F falls under the first rule: its attribute is p:type, and a prefixed
// key is not the key "type".
TEST(SlidePass, takes_the_placeholder_type_in_upper_case) {
    check({
        {"placeholder types",
         slide_xml(text_shape("A", {"a"}, R"(<p:ph type="ctrTitle"/>)") + text_shape("B", {"b"}, "<p:ph/>") +
                   text_shape("C", {"c"}, R"(<p:ph idx="1"/>)") + text_shape("D", {"d"}) +
                   text_shape("E", {"e"}, R"(<p:ph type="title" idx="0"><p:extLst/></p:ph>)") +
                   text_shape("F", {"f"}, R"(<p:ph p:type="title"/>)")),
         {{{"CTRTITLE", "A", "a"},
           {"BODY", "B", "b"},
           {"BODY", "C", "c"},
           {"", "D", "d"},
           {"TITLE", "E", "e"},
           {"BODY", "F", "f"}},
          0}},
    });
}

// A default name is one of the known kinds, spelled in exactly that case, followed by ASCII digits
// up to the end, with or without a blank between. Such a name says nothing about the shape, so its
// quoted text takes its place. Blanks around the name are removed before the comparison, and any
// other name is kept in its trimmed form.
TEST(SlidePass, names_shapes_with_default_or_no_names_after_their_text) {
    struct NameCase {
        std::string name;
        std::string expected;
    };
    // The 20-digit number is larger than a signed 64-bit integer can hold and must still count as
    // a run of digits. "TextBox" without a number and "TextBox 3a" fail the pattern and stay. The
    // names go into the XML unescaped, which is why "R&amp;D" comes back as "R&D".
    const std::vector<NameCase> cases = {
        {"TextBox 3", "“Agenda”"},
        {"Text Box 12", "“Agenda”"},
        {"Rectangle7", "“Agenda”"},
        {"Text Placeholder 2", "“Agenda”"},
        {"Content Placeholder 12345678901234567890", "“Agenda”"},
        {"  TextBox 3\t", "“Agenda”"},
        {"", "“Agenda”"},
        {"   ", "“Agenda”"},
        {"&bogus;", "“Agenda”"},  // a name that does not decode is no name
        {"TextBox", "TextBox"},
        {"Title 1", "Title 1"},
        {"My TextBox 3", "My TextBox 3"},
        {"TextBox 3a", "TextBox 3a"},
        {"textbox 3", "textbox 3"},
        {"TextBox ３", "TextBox ３"},  // a full-width digit is no ASCII digit
        {"  Sales chart ", "Sales chart"},
        {"R&amp;D", "R&D"},
    };
    for (const NameCase& c : cases) {
        const SlideContent got = parse_slide(slide_xml(text_shape(c.name, {"Agenda"})));
        ASSERT_EQ(got.shapes.size(), 1u) << c.name;
        EXPECT_EQ(got.shapes[0].name, c.expected) << c.name;
    }
}

// The two limits behave differently: a name made from a text ends in an ellipsis when it was cut,
// a text does not. The quotes and the ellipsis are not counted in the 28.
TEST(SlidePass, cuts_names_at_28_and_texts_at_160_characters) {
    // 10 + 1 + 10 + 1 + 6 = 28 characters, exactly the limit. In the first case below the 28th
    // character is the blank after "abcde", so it is removed and 27 characters stand before the
    // ellipsis. In the joined case "Revenue / " takes 10 and leaves 18 for "Costs and more cos".
    const std::string twenty_eight = "abcdefghij abcdefghij abcdef";
    check({
        {"a long text names the shape by its first 28 characters, trailing blanks removed",
         slide_xml(text_shape("TextBox 5", {"abcdefghij abcdefghij abcde fghij"})),
         {{{"", "“abcdefghij abcdefghij abcde…”", "abcdefghij abcdefghij abcde fghij"}}, 0}},
        {"a text of exactly 28 characters gets no ellipsis",
         slide_xml(text_shape("TextBox 5", {twenty_eight})),
         {{{"", "“" + twenty_eight + "”", twenty_eight}}, 0}},
        {"the name counts characters, not bytes",
         slide_xml(text_shape("", {repeat("é", 30)})),
         {{{"", "“" + repeat("é", 28) + "…”", repeat("é", 30)}}, 0}},
        {"the name is made from the whole text, paragraphs joined",
         slide_xml(text_shape("TextBox 1", {"Revenue", "Costs and more costs here"})),
         {{{"", "“Revenue / Costs and more cos…”", "Revenue / Costs and more costs here"}}, 0}},
        {"a text of 200 characters is cut to 160 without an ellipsis",
         slide_xml(text_shape("Body", {repeat("x", 200)})),
         {{{"", "Body", repeat("x", 160)}}, 0}},
        {"the cut counts characters, not bytes",
         slide_xml(text_shape("Body", {repeat("€", 200)})),
         {{{"", "Body", repeat("€", 160)}}, 0}},
    });
}

// The second case adds up to 4: one picture, one chart in the frame, one chart written as a start
// and end tag, and one picture inside the group. A chart counts in either form and its end tag
// adds nothing, whereas a pic element counts only when it is not empty.
TEST(SlidePass, counts_pictures_and_charts_anywhere) {
    const std::string chart_frame =
        R"(<p:graphicFrame><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
        R"(<c:chart xmlns:c="urn:c" r:id="rId3"/></a:graphicData></a:graphic></p:graphicFrame>)";
    check({
        {"only pictures: no title, no text shapes",
         slide_xml(picture("Picture 1") + picture("Picture 2")),
         {{}, 2}},
        {"pictures, a chart frame, a chart start tag and a picture in a group",
         slide_xml(picture("Picture 1") + chart_frame + "<c:chart></c:chart><p:grpSp>" + picture("In group") +
                   "</p:grpSp>" + text_shape("Caption", {"Sales"})),
         {{{"", "Caption", "Sales"}}, 4}},
        {"an empty pic element is not a picture",
         slide_xml("<p:pic/>"),
         {{}, 0}},
    });
}

// A shape is recorded when its end tag arrives, so one that is still open at a fault or at the end
// of the input is lost, however much of it was read. Shapes and pictures completed before that
// point stay in the result, and no error is reported.
TEST(SlidePass, keeps_what_it_read_before_an_xml_fault) {
    // The name and text of this shape are complete, but the wrong end tag comes where its own
    // should be. It must therefore be missing from the result, together with the picture and the
    // shape behind it.
    const std::string broken_second =
        R"(<p:sp><p:nvSpPr><p:cNvPr name="Second"/></p:nvSpPr><p:txBody><a:p><a:r><a:t>lost</a:t></a:r></a:p>)"
        R"(</p:txBody></p:WRONG>)";
    check({
        {"a mismatched end tag stops the pass",
         slide_xml(picture("Before") + text_shape("First", {"kept"}) + broken_second + picture("After") +
                   text_shape("Third", {"never read"})),
         {{{"", "First", "kept"}}, 1}},
        {"a shape still open at the end of the input is not recorded",
         "<p:sld><p:cSld><p:spTree>" + text_shape("Whole", {"one"}) + "<p:sp><p:nvSpPr><p:cNvPr name=\"Cut\"/>",
         {{{"", "Whole", "one"}}, 0}},
        {"not XML at all", "\x01\x02<<<>>>&&&", {{}, 0}},
        {"empty input", "", {{}, 0}},
    });
}

// The key must match in full, prefix included, so p:name, names and nam are all passed over. The
// first match decides: when its value does not decode the result is nullopt, and the later
// name="later" is not tried. Malformed pieces before the key, such as junk =bad, are skipped.
TEST(SlideAttr, finds_the_first_attribute_with_exactly_that_key) {
    struct AttrCase {
        std::string tag;
        std::optional<std::string> expected;
    };
    const std::vector<AttrCase> cases = {
        {R"(<a name="x"/>)", "x"},
        {R"(<a p:name="prefixed" name="plain"/>)", "plain"},
        {R"(<a p:name="prefixed"/>)", std::nullopt},
        {R"(<a names="longer" nam="shorter"/>)", std::nullopt},
        {R"(<a name="first" name="second"/>)", "first"},
        {R"(<a name='a &amp; b &#x41;'/>)", "a & b A"},
        {R"(<a name="&bogus;" name="later"/>)", std::nullopt},
        {R"(<a junk =bad name="after"/>)", "after"},
        {R"(<a type="t"/>)", std::nullopt},
        {R"(<a/>)", std::nullopt},
    };
    for (const AttrCase& c : cases) {
        pptx_file::XmlTag tag;
        // Each input holds a single tag, so the one kept from the callback is the tag under test.
        // The assertion stops the test if the scan itself fails, since attr would then look at an
        // incomplete or empty tag.
        ASSERT_TRUE(pptx_file::scan_tags(c.tag, [&](const pptx_file::XmlTag& seen) { tag = seen; }).ok()) << c.tag;
        EXPECT_EQ(pptx_slide_map::attr(tag, "name"), c.expected) << c.tag;
    }
}

}  // namespace

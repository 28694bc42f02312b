// The package operations of the editor on small hand-written packages.
#include "pptx/opc.h"

#include "editor_fixtures.h"
#include "pptx_file/package.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace opc_test {

using namespace editor_test;
namespace opc = pptx::opc;
using pptx_file::Package;

// Runs the part-level operations on packages built in memory and compares the resulting text, part
// names and messages, mostly character for character, so a change in how XML is written shows up
// here. Relating, copying and removing parts all touch two kinds of bookkeeping, the relationships
// beside a part and the list of content types, and the tests check both along with the part
// itself. Some compare the handles to a part's bytes instead of the text, to show that a buffer
// was shared or left alone. Where cases share one package their order matters.
constexpr std::string_view kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

// Binds the p prefix on the root, so inner can use p: elements as they are.
std::string presentation(std::string_view inner) {
    return fmt::format("{}<p:presentation xmlns:p=\"{}\">{}</p:presentation>", kDeclaration, kPresentationNs, inner);
}

// Keeps the package's own order, so a comparison also pins where a new part was put.
std::vector<std::string> part_names(const Package& package) {
    std::vector<std::string> names;
    for (const auto& part : package.parts()) names.push_back(part.name);
    return names;
}

TEST(SlideSize, reads_the_first_sldSz_or_falls_back_to_16_by_9) {
    struct Case {
        const char* label;
        std::string presentation;
        opc::SlideSize expected;
    };
    const opc::SlideSize wide = opc::default_slide_size;
    // Both numbers must be present and whole, or the default is taken for both: cx 9144000 without
    // cy does not give a mix of the two. Only direct children of the root count. Since
    // slide_size() returns a plain size, a part that is missing or does not parse looks the same
    // to the caller as one without a size.
    const std::vector<Case> cases = {
        {"4:3 deck", presentation(R"(<p:sldSz cx="9144000" cy="6858000"/>)"), {9144000, 6858000}},
        {"only the first sldSz counts",
         presentation(R"(<p:sldSz cx="100" cy="200"/><p:sldSz cx="300" cy="400"/>)"), {100, 200}},
        {"prefix does not matter", "<presentation><sldSz cx=\"1\" cy=\"2\"/></presentation>", {1, 2}},
        {"cy missing", presentation(R"(<p:sldSz cx="9144000"/>)"), wide},
        {"cx not an integer", presentation(R"(<p:sldSz cx="9.5" cy="6858000"/>)"), wide},
        {"no sldSz", presentation(""), wide},
        {"sldSz deeper than the root's children", presentation(R"(<p:x><p:sldSz cx="1" cy="2"/></p:x>)"), wide},
        {"presentation does not parse", "<p:presentation>", wide},
    };
    for (const Case& c : cases) {
        const Package package = package_of({{"ppt/presentation.xml", c.presentation}});
        EXPECT_EQ(opc::slide_size(package), c.expected) << c.label;
    }
    EXPECT_EQ(opc::slide_size(Package()), wide) << "no presentation part";
}

TEST(Doc, names_the_part_in_every_failure) {
    // bad.xml closes a while b is still open. In latin1.xml the byte 0xE9 would start a three-byte
    // sequence in UTF-8, and the "<" after it cannot continue one.
    Package package = package_of({{"good.xml", "<a/>"}, {"bad.xml", "<a><b></a>"}, {"latin1.xml", "<a>\xe9</a>"}});
    EXPECT_EQ(opc::doc(package, "missing.xml").error(), "the package has no missing.xml");
    EXPECT_EQ(opc::doc(package, "latin1.xml").error(), "latin1.xml is not UTF-8");
    const auto bad = opc::doc(package, "bad.xml");
    ASSERT_FALSE(bad.ok());
    // Only the start of the message is pinned; the offset and the parser's wording after it may
    // change.
    EXPECT_TRUE(bad.error().starts_with("bad.xml: XML error at byte ")) << bad.error();
    ASSERT_TRUE(opc::doc(package, "good.xml").ok());
}

TEST(PutDoc, writes_the_tree_back_and_adds_a_missing_part_at_the_end) {
    // Holds what a rewrite could easily lose: the declaration, a comment, an escaped ampersand and
    // the line break after the root.
    const std::string text = std::string(kDeclaration) + "<a x=\"1\"><!-- kept --><b>t &amp; u</b></a>\n";
    Package package = package_of({{"one.xml", text}});
    auto document = opc::doc(package, "one.xml");
    ASSERT_TRUE(document.ok());
    // Writing back an unchanged tree must give the very same text, so edits elsewhere do not
    // disturb what they did not touch.
    opc::put_doc(package, "one.xml", *document);
    EXPECT_EQ(part_text(package, "one.xml"), text);

    // A document is not tied to the part it was read from. The changed tree goes out under a new
    // name, which adds a part at the end and leaves one.xml in its place.
    document->root.set_attr("y", "2");
    opc::put_doc(package, "two.xml", *document);
    EXPECT_EQ(part_names(package), (std::vector<std::string>{"one.xml", "two.xml"}));
    EXPECT_EQ(part_text(package, "two.xml"),
              std::string(kDeclaration) + "<a x=\"1\" y=\"2\"><!-- kept --><b>t &amp; u</b></a>\n");
}

TEST(Relate, adds_one_relationship_and_finds_it_again) {
    Package package = package_of({{"ppt/slides/slide2.xml", slide("")},
                                  {"ppt/slideLayouts/slideLayout1.xml", "<x/>"}});
    // slide2 has no relationships part yet, so the first call has to create it and starts at rId1.
    // The second call must find that entry and return its id.
    const auto first = opc::relate(package, "ppt/slides/slide2.xml", "slideLayout", "ppt/slideLayouts/slideLayout1.xml");
    const auto second = opc::relate(package, "ppt/slides/slide2.xml", "slideLayout", "ppt/slideLayouts/slideLayout1.xml");
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*first, "rId1");
    EXPECT_EQ(*second, "rId1");
    const std::string written = part_text(package, "ppt/slides/_rels/slide2.xml.rels");
    // Targets are passed as package names but written relative to the folder of the source part:
    // from ppt/slides to ppt/slideLayouts is one step up. Comparing the full text also shows that
    // the second call added nothing.
    EXPECT_EQ(written, std::string(kDeclaration) + "<Relationships xmlns=\"" + std::string(kPackageRelationshipsNs) +
                           "\"><Relationship Id=\"rId1\" Type=\"" + std::string(kRelTypeBase) +
                           "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/></Relationships>");
    EXPECT_EQ(xmllint_errors(written), "");
}

TEST(Relate, tells_relationships_apart_by_type_and_target_and_numbers_new_ones_past_the_highest) {
    // rId1 and rId3 to rId6 are free here, yet new ids start at rId8, one past the highest; gaps
    // are not filled, unlike the numbers copy_part() gives to parts.
    Package package = package_of({{"ppt/slides/_rels/slide1.xml.rels",
                                   rels({{"rId2", "image", "../media/image1.png"},
                                         {"rId7", "slideLayout", "../slideLayouts/slideLayout1.xml"}})}});
    struct Case {
        const char* type;
        const char* target;
        const char* id;
    };
    // The cases run on one package in this order: the third takes rId8, the fourth rId9, and the
    // fifth finds the entry the fourth has made. Moving a case changes the ids expected after it.
    const std::vector<Case> cases = {
        {"image", "ppt/media/image1.png", "rId2"},
        {"slideLayout", "ppt/slideLayouts/slideLayout1.xml", "rId7"},
        {"image", "ppt/slideLayouts/slideLayout1.xml", "rId8"},  // same target, other type
        {"image", "ppt/media/image2.png", "rId9"},
        {"image", "ppt/media/image2.png", "rId9"},
    };
    for (const Case& c : cases) {
        const auto id = opc::relate(package, "ppt/slides/slide1.xml", c.type, c.target);
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(*id, c.id) << c.type << " " << c.target;
    }
    const auto read = package.rels("ppt/slides/slide1.xml");
    ASSERT_TRUE(read.ok());
    // Two entries at the start plus rId8 and rId9; the cases that matched an entry added none.
    ASSERT_EQ(read->size(), 4u);
    // Reading gives the target back as a package name, although the part holds it in relative
    // form.
    EXPECT_EQ(read->back().target, "ppt/media/image2.png");
    EXPECT_EQ(xmllint_errors(part_text(package, "ppt/slides/_rels/slide1.xml.rels")), "");
}

TEST(Relate, refuses_a_relationships_part_that_is_not_utf8) {
    // The byte 0xFF cannot occur in UTF-8 at all.
    Package package = package_of({{"ppt/slides/_rels/slide1.xml.rels", "<Relationships>\xff</Relationships>"}});
    const auto id = opc::relate(package, "ppt/slides/slide1.xml", "image", "ppt/media/image1.png");
    ASSERT_FALSE(id.ok());
    // The message names the relationships part, which is the one at fault, and not the slide that
    // was passed in.
    EXPECT_EQ(id.error(), "ppt/slides/_rels/slide1.xml.rels is not UTF-8");
}

TEST(Unrelate, removes_the_id_and_leaves_everything_else) {
    const std::string before = rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                     {"rId2", "image", "../media/image1.png"}});
    struct Case {
        const char* id;
        std::string expected;
    };
    // An id that is not there is no error: the call succeeds and the text comes out as it was.
    // "rid1" differs from "rId1" only in letter case and must not match, although part names do
    // ignore case.
    const std::vector<Case> cases = {
        {"rId2", rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}})},
        {"rId9", before},  // rewritten through the tree: the same text
        {"rid1", before},  // ids compare exactly
    };
    for (const Case& c : cases) {
        // Each case gets its own package, so a removal cannot reach the next one.
        Package package = package_of({{"ppt/slides/_rels/slide1.xml.rels", before}});
        ASSERT_TRUE(opc::unrelate(package, "ppt/slides/slide1.xml", c.id).ok());
        EXPECT_EQ(part_text(package, "ppt/slides/_rels/slide1.xml.rels"), c.expected) << c.id;
    }
}

TEST(Unrelate, needs_no_relationships_part_and_reports_one_that_does_not_parse) {
    Package package = package_of({{"ppt/slides/slide1.xml", slide("")}});
    ASSERT_TRUE(opc::unrelate(package, "ppt/slides/slide1.xml", "rId1").ok());
    // With nothing to remove the call must not create an empty relationships part on the way.
    EXPECT_EQ(part_names(package), std::vector<std::string>{"ppt/slides/slide1.xml"});

    package.set_part("ppt/slides/_rels/slide1.xml.rels", "<Relationships>");
    const auto broken = opc::unrelate(package, "ppt/slides/slide1.xml", "rId1");
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().starts_with("ppt/slides/_rels/slide1.xml.rels: XML ")) << broken.error();
}

TEST(CopyPart, takes_the_next_number_and_copies_relationships_and_content_type) {
    const std::string chart_rels = rels({{"rId1", "package", "../embeddings/Workbook1.xlsx"}});
    // The override for chart3 is spelt in another letter case than the part, so its type is found
    // only when names are compared ignoring case. chart2 has no override at all.
    Package package = package_of({
        {"[Content_Types].xml", content_types({{"ppt/charts/chart1.xml", kChartType},
                                               {"PPT/Charts/Chart3.xml", kChartType}})},
        {"ppt/charts/chart1.xml", "<c:chartSpace xmlns:c=\"c\"/>"},
        {"ppt/charts/chart2.xml", "<c:chartSpace xmlns:c=\"c\"/>"},
        {"ppt/charts/chart3.xml", "<c:chartSpace xmlns:c=\"c\">3</c:chartSpace>"},
        {"ppt/charts/_rels/chart3.xml.rels", chart_rels},
    });
    const auto copy = opc::copy_part(package, "ppt/charts/chart3.xml");
    ASSERT_TRUE(copy.ok()) << copy.error();
    // 1, 2 and 3 are taken, so the lowest free number is 4.
    EXPECT_EQ(*copy, "ppt/charts/chart4.xml");
    EXPECT_EQ(package.part("ppt/charts/chart4.xml"), package.part("ppt/charts/chart3.xml")) << "bytes are shared";
    // The text is copied word for word. That works because the copy stays in the same folder, so
    // the relative target still leads to the same workbook, which both charts now use.
    EXPECT_EQ(part_text(package, "ppt/charts/_rels/chart4.xml.rels"), chart_rels);
    const std::string types = part_text(package, "[Content_Types].xml");
    EXPECT_NE(types.find(fmt::format("<Override PartName=\"/ppt/charts/chart4.xml\" ContentType=\"{}\"/>", kChartType)),
              std::string::npos)
        << types;
    EXPECT_EQ(xmllint_errors(types), "");
}

TEST(CopyPart, fills_the_lowest_gap_and_numbers_a_stem_without_digits) {
    struct Case {
        const char* source;
        const char* copy;
    };
    // Numbers are tried from 1 on the name without its trailing digits, and the extension is part
    // of the name that has to be free. So slide3 goes to slide2, as 1 and 3 are taken, while
    // image1.png does not stand in the way of image1.
    const std::vector<Case> cases = {
        {"ppt/slides/slide3.xml", "ppt/slides/slide2.xml"},  // slide2 is free
        {"ppt/tags/x.xml", "ppt/tags/x1.xml"},
        {"ppt/media/image", "ppt/media/image1"},
        {"ppt/media/IMAGE1.PNG", "ppt/media/IMAGE2.PNG"},  // names compare ignoring case
    };
    for (const Case& c : cases) {
        Package package = package_of({{"[Content_Types].xml", content_types()},
                                      {"ppt/slides/slide1.xml", "<a/>"},
                                      {"ppt/slides/slide3.xml", "<a/>"},
                                      {"ppt/media/image1.png", "png"},
                                      {c.source, "<a/>"}});
        const auto copy = opc::copy_part(package, c.source);
        ASSERT_TRUE(copy.ok()) << copy.error();
        EXPECT_EQ(*copy, c.copy) << c.source;
        // A part typed by its extension gets no override.
        EXPECT_EQ(part_text(package, "[Content_Types].xml"), content_types()) << c.source;
    }
}

TEST(CopyPart, refuses_a_missing_part_and_copies_without_readable_content_types) {
    // This package has no [Content_Types].xml, so there is no type to look up or register; the
    // copy has to succeed all the same.
    Package package = package_of({{"ppt/slides/slide1.xml", "<a/>"}});
    EXPECT_EQ(opc::copy_part(package, "ppt/slides/slide9.xml").error(), "the package has no ppt/slides/slide9.xml");
    const auto copy = opc::copy_part(package, "ppt/slides/slide1.xml");
    ASSERT_TRUE(copy.ok()) << copy.error();
    // The list also shows that no content types part was made up for the copy.
    EXPECT_EQ(part_names(package), (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}));
}

TEST(RemovePart, drops_the_part_its_relationships_and_its_override_in_any_letter_case) {
    const std::string slide_rels = rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}});
    Package package = package_of({
        {"[Content_Types].xml", content_types({{"PPT/Slides/Slide3.xml", kSlideType},
                                               {"ppt/slides/slide2.xml", kSlideType}})},
        {"ppt/slides/slide2.xml", slide("")},
        {"ppt/slides/slide3.xml", slide("")},
        {"ppt/slides/_rels/slide3.xml.rels", slide_rels},
        {"ppt/slides/_rels/slide2.xml.rels", slide_rels},
    });
    // Taken before the removal, so that the comparison afterwards can tell an untouched buffer
    // from one rewritten with equal text.
    const pptx_file::PartBytes kept_slide = package.part("ppt/slides/slide2.xml");
    opc::remove_part(package, "ppt/slides/slide3.xml");
    EXPECT_EQ(part_names(package), (std::vector<std::string>{"[Content_Types].xml", "ppt/slides/slide2.xml",
                                                             "ppt/slides/_rels/slide2.xml.rels"}));
    EXPECT_EQ(package.part("ppt/slides/slide2.xml"), kept_slide) << "kept parts keep their buffers";
    // Only the override of slide3 goes, found despite its capitals; that of slide2 stays as
    // written.
    EXPECT_EQ(part_text(package, "[Content_Types].xml"), content_types({{"ppt/slides/slide2.xml", kSlideType}}));
}

TEST(RemovePart, changes_nothing_for_a_part_that_is_not_there_and_leaves_unreadable_content_types) {
    Package package = package_of({{"[Content_Types].xml", content_types({{"ppt/slides/slide1.xml", kSlideType}})},
                                  {"ppt/slides/slide1.xml", slide("")}});
    // Serves as the snapshot for the loop below, which compares name and bytes part by part. The
    // sizes are asserted first so that the index stays in range in both packages.
    const Package before = package;
    opc::remove_part(package, "ppt/slides/slide9.xml");
    ASSERT_EQ(package.parts().size(), before.parts().size());
    for (std::size_t i = 0; i < before.parts().size(); ++i) {
        EXPECT_EQ(package.parts()[i].name, before.parts()[i].name);
        EXPECT_EQ(package.parts()[i].bytes, before.parts()[i].bytes) << "part " << i << " was rewritten";
    }

    package.set_part("[Content_Types].xml", "<Types>");
    // The broken list of types does not stop the removal. The part goes, and the text of the list
    // is kept as it is instead of being replaced.
    opc::remove_part(package, "ppt/slides/slide1.xml");
    EXPECT_EQ(part_names(package), std::vector<std::string>{"[Content_Types].xml"});
    EXPECT_EQ(part_text(package, "[Content_Types].xml"), "<Types>");
}

TEST(EnsureMediaType, registers_the_lower_cased_extension_of_a_known_image_type) {
    struct Case {
        const char* extension;
        const char* added;  // the Default element that must be there afterwards
    };
    // jpg and jpeg get separate entries with the same type, since a default is looked up by
    // extension; the same holds for tif and tiff.
    const std::vector<Case> cases = {
        {"PNG", R"(<Default Extension="png" ContentType="image/png"/>)"},
        {"Jpeg", R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"},
        {"jpg", R"(<Default Extension="jpg" ContentType="image/jpeg"/>)"},
        {"gif", R"(<Default Extension="gif" ContentType="image/gif"/>)"},
        {"bmp", R"(<Default Extension="bmp" ContentType="image/bmp"/>)"},
        {"svg", R"(<Default Extension="svg" ContentType="image/svg+xml"/>)"},
        {"TIF", R"(<Default Extension="tif" ContentType="image/tiff"/>)"},
        {"tiff", R"(<Default Extension="tiff" ContentType="image/tiff"/>)"},
    };
    for (const Case& c : cases) {
        Package package = package_of({{"[Content_Types].xml", content_types()}});
        ASSERT_TRUE(opc::ensure_media_type(package, c.extension).ok()) << c.extension;
        // The second call must find the entry of the first and add nothing. The search from at + 1
        // further down would find a duplicate.
        ASSERT_TRUE(opc::ensure_media_type(package, c.extension).ok()) << c.extension;
        const std::string types = part_text(package, "[Content_Types].xml");
        const std::size_t at = types.find(c.added);
        EXPECT_NE(at, std::string::npos) << c.extension << ": " << types;
        EXPECT_EQ(types.find(c.added, at + 1), std::string::npos) << c.extension << " registered twice";
        EXPECT_EQ(xmllint_errors(types), "");
    }
}

TEST(EnsureMediaType, refuses_other_types_naming_the_lower_cased_extension) {
    struct Case {
        const char* extension;
        const char* message;
    };
    // Apart from letter case the extension is taken as given: "png " with its trailing space is
    // refused, and the space shows up in the message before "are". An empty extension leaves just
    // the dot.
    const std::vector<Case> cases = {
        {"webp", "images of type .webp are not supported; use png, jpg, gif, bmp, svg or tiff."},
        {"WebP", "images of type .webp are not supported; use png, jpg, gif, bmp, svg or tiff."},
        {"", "images of type . are not supported; use png, jpg, gif, bmp, svg or tiff."},
        {"png ", "images of type .png  are not supported; use png, jpg, gif, bmp, svg or tiff."},
    };
    for (const Case& c : cases) {
        Package package = package_of({{"[Content_Types].xml", content_types()}});
        const auto result = opc::ensure_media_type(package, c.extension);
        ASSERT_FALSE(result.ok()) << c.extension;
        EXPECT_EQ(result.error(), c.message);
        // A refused type must leave the list of types exactly as it was.
        EXPECT_EQ(part_text(package, "[Content_Types].xml"), content_types());
    }
}

TEST(SplitPartName, cuts_the_extension_and_the_trailing_digits) {
    struct Case {
        const char* name;
        const char* stem;
        const char* extension;
    };
    // The extension starts at the last dot and is cut first, then the digits at the end of the
    // rest. "a.b2.c" gives ".c" and "a.b2", which becomes "a.b". A name without a dot has an empty
    // extension, and "123.xml" is left with an empty stem because all of it is digits.
    const std::vector<Case> cases = {
        {"ppt/slides/slide12.xml", "ppt/slides/slide", ".xml"},
        {"ppt/tags/tag3.xml", "ppt/tags/tag", ".xml"},
        {"ppt/media/image7.png", "ppt/media/image", ".png"},
        {"ppt/media/image", "ppt/media/image", ""},
        {"ppt/media/image42", "ppt/media/image", ""},
        {"slide.xml", "slide", ".xml"},
        {"a.b2.c", "a.b", ".c"},
        {"123.xml", "", ".xml"},
    };
    for (const Case& c : cases) {
        const auto [stem, extension] = opc::split_part_name(c.name);
        EXPECT_EQ(stem, c.stem) << c.name;
        EXPECT_EQ(extension, c.extension) << c.name;
    }
}

}  // namespace opc_test

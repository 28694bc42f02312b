/*
 * Builds small presentation packages in memory for tests, and runs outside programs for them. deck
 * turns a DeckPlan into a package with one master, two layouts and the planned slides, joining XML
 * made by the local helpers; text_box, picture and title_placeholder give the shape XML that goes
 * into a slide. Text and names are pasted in as given, so callers must pass them already escaped
 * for XML: "a & b" has to arrive as "a &amp; b". The ids in the shapes, the relationship parts and
 * the presentation must agree, and nothing here checks that they do.
 */
#include "runner_fixtures.h"

#include "editor_fixtures.h"
#include "pptx_file/relationships.h"
#include "support/child_process.h"
#include "support/env.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace runner_test {
namespace {

using editor_test::kDeclaration;

constexpr std::string_view kNamespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
constexpr std::string_view kPresentationType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
constexpr std::string_view kMasterType = "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml";
constexpr std::string_view kLayoutType = "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml";
constexpr std::string_view kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

// Wraps shapes in the skeleton shared by the master and the layouts. Both attribute arguments are
// pasted straight after what precedes them, so a non-empty one must begin with a space, as in '
// type="obj"'. The tail goes after cSld, where the master keeps its list of layouts. The root
// group takes id 1, so shapes start at 2.
std::string tree(std::string_view root, std::string_view root_attrs, std::string_view c_sld_attrs,
                 std::string_view shapes, std::string_view tail = "") {
    return fmt::format(
        "{}<p:{} {}{}><p:cSld{}><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld>{}</p:{}>",
        kDeclaration, root, kNamespaces, root_attrs, c_sld_attrs, shapes, tail, root);
}

// ph is the raw attribute text of the ph element, such as type="title" or idx="1". Positions and
// sizes are in EMU, 914400 to the inch. The body holds one empty paragraph, as a layout only lends
// its place and style.
std::string placeholder(std::uint32_t id, std::string_view name, std::string_view ph, std::int64_t x, std::int64_t y,
                        std::int64_t cx, std::int64_t cy) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr/><p:nvPr><p:ph {}/></p:nvPr></p:nvSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm></p:spPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>",
        id, name, ph, x, y, cx, cy);
}

// Each type is only the last part of the relationship type, such as "slideLayout", and is joined
// to kRelTypeBase. Targets are relative to the folder of the part that owns the relationships,
// hence the "../" in those of slides and layouts.
std::string relationships(const std::vector<SlideRel>& entries) {
    std::string text = fmt::format("{}<Relationships xmlns=\"{}\">", kDeclaration, editor_test::kPackageRelationshipsNs);
    for (const auto& [id, type, target] : entries) {
        text += fmt::format("<Relationship Id=\"{}\" Type=\"{}{}\" Target=\"{}\"/>", id, editor_test::kRelTypeBase,
                            type, target);
    }
    return text + "</Relationships>";
}

}  // namespace

// Writes the parts so that every link between them has both ends: content types, presentation,
// master, layouts, then slides with their relationships. A plan without slides still gives a
// package, with an empty slide list.
pptx_file::Package deck(const DeckPlan& plan) {
    // The relationships further down spell out slideLayout1.xml and slideLayout2.xml, so
    // kContentLayout and kBlankLayout must name those two parts.
    std::string overrides = fmt::format("<Override PartName=\"/ppt/presentation.xml\" ContentType=\"{}\"/>"
                                        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"{}\"/>"
                                        "<Override PartName=\"/{}\" ContentType=\"{}\"/>"
                                        "<Override PartName=\"/{}\" ContentType=\"{}\"/>",
                                        kPresentationType, kMasterType, kContentLayout, kLayoutType, kBlankLayout,
                                        kLayoutType);
    std::string slide_ids;
    std::vector<SlideRel> presentation_rels{{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"}};
    for (std::size_t i = 0; i < plan.slides.size(); ++i) {
        overrides += fmt::format("<Override PartName=\"/ppt/slides/slide{}.xml\" ContentType=\"{}\"/>", i + 1, kSlideType);
        // Slide ids may not be below 256, and relationship ids start at 10 to stay clear of the
        // master's rId1. The third slide, i = 2, is slide3.xml with id 258 and rId12; the
        // relationship added below must use the same number.
        slide_ids += fmt::format("<p:sldId id=\"{}\" r:id=\"rId{}\"/>", 256 + i, 10 + i);
        presentation_rels.emplace_back(fmt::format("rId{}", 10 + i), "slide", fmt::format("slides/slide{}.xml", i + 1));
    }
    std::string types = editor_test::content_types();
    // The additions must land inside the root element, just before its closing tag. Without that
    // tag rfind gives npos and insert throws. The png default spares image parts an override of
    // their own.
    types.insert(types.rfind("</Types>"), "<Default Extension=\"png\" ContentType=\"image/png\"/>" + overrides);

    pptx_file::Package package;
    package.set_part("[Content_Types].xml", types);
    package.set_part("ppt/presentation.xml",
                     fmt::format("{}<p:presentation {}><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                                 "</p:sldMasterIdLst><p:sldIdLst>{}</p:sldIdLst><p:sldSz cx=\"{}\" cy=\"{}\"/>"
                                 "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>",
                                 kDeclaration, kNamespaces, slide_ids, plan.width, plan.height));
    package.set_part("ppt/_rels/presentation.xml.rels", relationships(presentation_rels));
    package.set_part("ppt/slideMasters/slideMaster1.xml",
                     tree("sldMaster", "", "", "",
                          "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                          "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/></p:sldLayoutIdLst>"));
    package.set_part("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                    {"rId2", "slideLayout", "../slideLayouts/slideLayout2.xml"}}));
    // The layout's title sits at 0.5 in by 0.25 in, 9 in by 1 in: 48, 24, 864, 96 px.
    package.set_part(std::string(kContentLayout),
                     tree("sldLayout", " type=\"obj\"", " name=\"Title and Content\"",
                          placeholder(2, "Title 1", "type=\"title\"", 457200, 228600, 8229600, 914400) +
                              placeholder(3, "Content Placeholder 2", "idx=\"1\"", 457200, 1371600, 8229600, 3200400)));
    package.set_part(std::string(kBlankLayout), tree("sldLayout", " type=\"blank\"", " name=\"Blank\"", ""));
    // Both layouts point back to the one master, which lists them in its own relationships.
    const std::vector<SlideRel> master_rel{{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}};
    package.set_part("ppt/slideLayouts/_rels/slideLayout1.xml.rels", relationships(master_rel));
    package.set_part("ppt/slideLayouts/_rels/slideLayout2.xml.rels", relationships(master_rel));
    for (std::size_t i = 0; i < plan.slides.size(); ++i) {
        const DeckSlide& slide = plan.slides[i];
        const std::string part = fmt::format("ppt/slides/slide{}.xml", i + 1);
        package.set_part(part, editor_test::slide(slide.shapes));
        std::vector<SlideRel> rels;
        // With a layout, rId1 is taken, so the slide's own relationships must use other ids. An
        // empty layout_target leaves the slide without a layout and rId1 free.
        if (!slide.layout_target.empty()) rels.emplace_back("rId1", "slideLayout", slide.layout_target);
        rels.insert(rels.end(), slide.rels.begin(), slide.rels.end());
        package.set_part(pptx_file::rels_part_for(part), relationships(rels));
    }
    // Extra parts are named by their full path in the package. No relationship is made for them
    // here, so a slide that uses one must list it in its rels.
    for (const auto& [name, bytes] : plan.parts) package.set_part(name, bytes);
    return package;
}

// Slides count from 1, so a count of 3 gives "slide 1", "slide 2" and "slide 3", which lets a test
// tell them apart by their text. Each label sits one inch from the left and top, 4 in by 1 in.
// Shape id 2 can repeat because ids need to be unique only within a slide.
pptx_file::Package labelled_deck(std::size_t count, std::int64_t width, std::int64_t height) {
    DeckPlan plan{.width = width, .height = height, .slides = {}, .parts = {}};
    for (std::size_t n = 1; n <= count; ++n) {
        plan.slides.push_back(
            DeckSlide{.shapes = text_box(2, "Label", 914400, 914400, 3657600, 914400, fmt::format("slide {}", n)),
                      .layout_target = "../slideLayouts/slideLayout1.xml",
                      .rels = {}});
    }
    return deck(plan);
}

// A text box of its own, not a placeholder, so it carries its full position and takes nothing from
// the layout. The size 1800 is 18 pt.
std::string text_box(std::uint32_t id, std::string_view name, std::int64_t x, std::int64_t y, std::int64_t cx,
                     std::int64_t cy, std::string_view text) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
        "<p:txBody><a:bodyPr wrap=\"square\"/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"1800\"/>"
        "<a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
        id, name, x, y, cx, cy, text);
}

// image_rel and tags_rel are relationship ids, not paths, and the rels of the slide that holds the
// picture must define them. An empty tags_rel leaves the custom data list out altogether.
std::string picture(std::uint32_t id, std::string_view name, std::int64_t x, std::int64_t y, std::int64_t cx,
                    std::int64_t cy, std::string_view image_rel, std::string_view tags_rel) {
    const std::string tags =
        tags_rel.empty() ? std::string() : fmt::format("<p:custDataLst><p:tags r:id=\"{}\"/></p:custDataLst>", tags_rel);
    return fmt::format(
        "<p:pic><p:nvPicPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvPicPr/><p:nvPr>{}</p:nvPr></p:nvPicPr>"
        "<p:blipFill><a:blip r:embed=\"{}\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
        "<p:spPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>",
        id, name, tags, image_rel, x, y, cx, cy);
}

// The empty spPr gives no position, so the title takes that of the layout's title placeholder; on
// the content layout that is 0.5 in by 0.25 in. The slide therefore needs a layout with a title.
std::string title_placeholder(std::uint32_t id, std::string_view text) {
    // The name counts one below the id, since id 1 belongs to the root group: id 2 is "Title 1".
    // An id of 0 would wrap around, as the type is unsigned.
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"Title {}\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
        "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>{}</a:t>"
        "</a:r></a:p></p:txBody></p:sp>",
        id, id - 1, text);
}

std::string red_png() {
    static constexpr char kBytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x0c\x08\x02"
        "\x00\x00\x00\xe4\x85\xaa\xd6\x00\x00\x00\x15\x49\x44\x41\x54\x78\xda\x63\x38\xa1\xa1\x41\x12\x62\x18\xd5"
        "\x30\xaa\x01\x3b\x02\x00\xb4\x6b\xd2\x01\x45\x3a\x58\xe7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The length is given because the data contains zero bytes, at the first of which a plain C
    // string would end. The 1 taken off is the terminator that the literal adds.
    return std::string(kBytes, sizeof kBytes - 1);
}

// A package that cannot be written fails the current test but does not stop it; the caller goes on
// with an empty string.
std::string bytes_of(const pptx_file::Package& package) {
    auto bytes = package.to_bytes();
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? std::move(bytes).value() : std::string();
}

// Runs args[0], found through PATH, and returns its exit code and both output streams. The exit
// code is empty when the child could not be started, which callers must tell apart from 0.
Ran run_program(std::vector<std::string> args, std::chrono::seconds limit) {
    hubtest::TempDir scratch;
    const std::filesystem::path out = scratch / "out";
    const std::filesystem::path err = scratch / "err";
    // env does the PATH lookup and reports a program it cannot find as exit code 127, which
    // pptxgenjs_deck relies on.
    args.insert(args.begin(), "/usr/bin/env");
    // Output goes to files, so a child that prints a lot cannot block on a full pipe while the
    // parent waits. Input from /dev/null gives end of file at once to a program that reads it.
    hubtest::Child child(std::move(args), hubtest::ChildStreams{.in = "/dev/null", .out = out, .err = err});
    Ran ran{.exit_code = child.spawned() ? child.wait(limit) : std::nullopt, .out = "", .err = ""};
    // Read only after the wait, when the child has finished writing, and before scratch goes out
    // of scope.
    ran.out = hubtest::read_file(out);
    ran.err = hubtest::read_file(err);
    return ran;
}

// Text that does not parse fails the current test, with the text in the message, and gives a
// default Json, so the caller carries on.
core::Json json(std::string_view text) {
    auto parsed = core::parse_json(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    return parsed.ok() ? std::move(parsed).value() : core::Json();
}

}  // namespace runner_test

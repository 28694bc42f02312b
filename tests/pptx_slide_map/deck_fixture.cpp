/*
 * Builds small presentation packages in memory from XML snippets. The free functions produce
 * shapes, slides and layouts as text, and DeckFixture gathers them through chained calls. One
 * running number links a slide's list entry, its relationship and its part name. Calling bytes()
 * wraps the gathered text into the presentation part and its relationships, lays the other parts
 * over them and serialises the package.
 */
#include "deck_fixture.h"

#include "pptx_file/package.h"
#include "pptx_file/relationships.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace slide_map_test {

// Adjacent literals join with nothing between them, so the space ending the first two keeps the
// attributes apart.
constexpr std::string_view kNamespaces =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
constexpr std::string_view kSlideType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr std::string_view kLayoutType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";

std::filesystem::path corpus_dir() { return std::filesystem::path(HUB_CORPUS_DIR) / "pptx"; }

// Paragraph text and name go in unescaped, so a caller must pass &amp; for an ampersand. The
// placeholder is raw XML for p:nvPr; an empty one leaves an ordinary shape.
std::string text_shape(std::string_view name, const std::vector<std::string>& paragraphs, std::string_view placeholder) {
    std::string body;
    for (const std::string& paragraph : paragraphs) body += fmt::format("<a:p><a:r><a:t>{}</a:t></a:r></a:p>", paragraph);
    return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="{}"/><p:cNvSpPr/><p:nvPr>{}</p:nvPr></p:nvSpPr>)"
                       R"(<p:spPr/><p:txBody><a:bodyPr/>{}</p:txBody></p:sp>)",
                       name, placeholder, body);
}

// The image reference is rId9, while slide() writes only rId1; a test that needs the image
// resolved must supply the relationships part itself.
std::string picture(std::string_view name) {
    return fmt::format(R"(<p:pic><p:nvPicPr><p:cNvPr id="9" name="{}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
                       R"(<p:blipFill><a:blip r:embed="rId9"/></p:blipFill><p:spPr/></p:pic>)",
                       name);
}

std::string slide_xml(std::string_view shapes) {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>)"
                       R"(</p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                       kNamespaces, shapes);
}

std::string layout_xml(std::string_view name) {
    return fmt::format(R"(<?xml version="1.0"?><p:sldLayout {}><p:cSld name="{}"><p:spTree/></p:cSld></p:sldLayout>)",
                       kNamespaces, name);
}

std::string DeckFixture::list_slide(std::uint32_t id) {
    ++slides_;
    slide_list_ += fmt::format(R"(<p:sldId id="{}" r:id="rIdS{}"/>)", id, slides_);
    presentation_rels_ +=
        fmt::format(R"(<Relationship Id="rIdS{}" Type="{}" Target="slides/slide{}.xml"/>)", slides_, kSlideType, slides_);
    return fmt::format("ppt/slides/slide{}.xml", slides_);
}

// Uses up a number too, so a slide added next becomes slide2.xml.
DeckFixture& DeckFixture::missing_slide(std::uint32_t id) {
    list_slide(id);
    return *this;
}

DeckFixture& DeckFixture::slide(std::uint32_t id, std::string xml, std::string layout_part) {
    // Must come first: it advances slides_, which the name of the relationships part below relies
    // on.
    const std::string part_name = list_slide(id);
    parts_.emplace_back(part_name, std::move(xml));
    // Without a layout no relationships part is written at all. With one, only the link is made;
    // the layout part itself has to be added through part().
    if (!layout_part.empty()) {
        parts_.emplace_back(
            fmt::format("ppt/slides/_rels/slide{}.xml.rels", slides_),
            fmt::format(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                        R"(<Relationship Id="rId1" Type="{}" Target="{}"/></Relationships>)",
                        kLayoutType, pptx_file::relative_target(part_name, layout_part)));
    }
    return *this;
}

DeckFixture& DeckFixture::part(std::string name, std::string bytes) {
    parts_.emplace_back(std::move(name), std::move(bytes));
    return *this;
}

std::string DeckFixture::bytes() const {
    pptx_file::Package package;
    package.set_part("ppt/presentation.xml",
                     fmt::format(R"(<p:presentation {}><p:sldIdLst>{}</p:sldIdLst></p:presentation>)", kNamespaces,
                                 slide_list_));
    package.set_part("ppt/_rels/presentation.xml.rels",
                     fmt::format(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                                 R"({}</Relationships>)",
                                 presentation_rels_));
    // Parts given later replace the ones above, so a case can break them.
    for (const auto& [name, bytes] : parts_) package.set_part(name, bytes);
    auto written = package.to_bytes();
    EXPECT_TRUE(written.ok()) << written.error();
    // EXPECT_TRUE records a failure but carries on, so the result is checked again before it is
    // dereferenced; the caller then gets an empty string.
    return written.ok() ? *written : std::string();
}

}  // namespace slide_map_test

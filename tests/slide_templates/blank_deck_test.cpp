/*
 * Checks the blank deck from two sides. The BlankDeck tests read the generated bytes back through
 * the package reader and the theme functions, and look at slide size, colours, font, layout and
 * repeatable output. The BlankDeckPeer tests hand the deck to outside programs or the slide
 * renderer, which must open, draw or convert it. They share no state: each asks for the bytes anew
 * and writes what it needs into its own temporary folder.
 */
#include "slide_templates/blank_deck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "pptx_file/package.h"
#include "pptx_slide_map/slide_map.h"
#include "slide_templates/new_deck.h"
#include "slide_templates/office_peer.h"
#include "slide_templates/theme.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

namespace {

TEST(BlankDeck, is_one_widescreen_slide_whose_accents_are_the_house_colours) {
    const std::string bytes = slide_templates::blank_pptx_bytes();
    auto package = pptx_file::Package::read(bytes);
    ASSERT_TRUE(package.ok()) << package.error();
    auto slides = package->slides();
    ASSERT_TRUE(slides.ok()) << slides.error();
    EXPECT_EQ(slides->size(), 1u);
    auto presentation = package->part_str("ppt/presentation.xml");
    ASSERT_TRUE(presentation.ok());
    // Sizes are in EMU, 914400 to the inch, so this is 13.33 by 7.5 inches, or 16:9.
    EXPECT_NE(presentation->find(R"(<p:sldSz cx="12192000" cy="6858000"/>)"), std::string_view::npos);
    EXPECT_EQ(slide_templates::theme_accents(bytes),
              (std::vector<std::string>{"#4285F4", "#212121", "#78909C", "#FFAB40", "#0097A7", "#EEFF41"}));
    // An Office colour scheme has twelve entries: two dark, two light, six accents and two for
    // links.
    EXPECT_EQ(slide_templates::theme_scheme(bytes).size(), 12u);
    EXPECT_EQ(slide_templates::theme_font(bytes), "Arial");
}

TEST(BlankDeck, the_slide_sits_on_the_one_blank_layout) {
    auto package = pptx_file::Package::read(slide_templates::blank_pptx_bytes());
    ASSERT_TRUE(package.ok());
    auto slide_rels = package->rels("ppt/slides/slide1.xml");
    ASSERT_TRUE(slide_rels.ok());
    // Exactly one relationship means the slide refers to its layout and nothing else, such as
    // notes or an image.
    ASSERT_EQ(slide_rels->size(), 1u);
    EXPECT_EQ(slide_rels->front().target, "ppt/slideLayouts/slideLayout1.xml");
    auto layout = package->part_str("ppt/slideLayouts/slideLayout1.xml");
    ASSERT_TRUE(layout.ok());
    EXPECT_NE(layout->find(R"(type="blank")"), std::string_view::npos);
    // Counts parts by the start of their names. A layout's own relationships lie under
    // ppt/slideLayouts/_rels/ and so don't match.
    std::size_t layouts = 0;
    for (const pptx_file::Part& part : package->parts()) {
        if (part.name.starts_with("ppt/slideLayouts/slideLayout")) ++layouts;
    }
    EXPECT_EQ(layouts, 1u);
}

TEST(BlankDeck, every_call_gives_the_same_bytes_and_packing_them_again_changes_nothing) {
    // Equal bytes from two calls rule out a varying timestamp or random id in the package.
    const std::string first = slide_templates::blank_pptx_bytes();
    EXPECT_EQ(slide_templates::blank_pptx_bytes(), first);
    auto package = pptx_file::Package::read(first);
    ASSERT_TRUE(package.ok());
    // The parts go back unchanged, so any difference would come from the packing itself, such as
    // entry order or compression.
    auto again = package->to_bytes();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, first);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

TEST(BlankDeckPeer, libreoffice_prints_it_as_one_page) {
    HUB_NEED("soffice", "pdfinfo");
    hubtest::TempDir dir;
    hubtest::write_file(dir / "blank.pptx", slide_templates::blank_pptx_bytes());
    const auto pdfs = slide_templates_test::soffice_convert({dir / "blank.pptx"}, "pdf", dir / "pdf");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(slide_templates_test::pdf_pages(pdfs.front()), 1);
}

TEST(BlankDeckPeer, the_slide_renderer_draws_a_widescreen_picture) {
    HUB_NEED("identify");
    // The slide id is passed with spaces around it, which the renderer must accept. Only the width
    // is given; the height follows from the slide: 1280 × 6858000 / 12192000 = 720.
    auto png = pptx_slide_map::slide_png(slide_templates::blank_pptx_bytes(), " 256 ", 1280);
    ASSERT_TRUE(png.ok()) << png.error();
    hubtest::TempDir dir;
    hubtest::write_file(dir / "slide.png", std::string(png->begin(), png->end()));
    // identify decodes the whole picture with -regard-warnings; a broken one fails.
    const auto seen =
        hubtest::run_to_end({"identify", "-regard-warnings", "-format", "%m %w %h", (dir / "slide.png").string()},
                            std::chrono::seconds(60));
    ASSERT_EQ(seen.exit_code, 0) << seen.err;
    EXPECT_EQ(seen.out, "PNG 1280 720");
}

TEST(BlankDeckPeer, a_libreoffice_template_package_is_stored_as_a_presentation) {
    HUB_NEED("soffice", "pdfinfo", "unzip");
    hubtest::TempDir dir;
    hubtest::write_file(dir / "blank.pptx", slide_templates::blank_pptx_bytes());
    const auto potx = slide_templates_test::soffice_convert({dir / "blank.pptx"}, "potx", dir / "potx");
    ASSERT_EQ(potx.size(), 1u);
    const auto types_before = slide_templates_test::unzip_entry(potx.front(), "[Content_Types].xml");
    ASSERT_TRUE(types_before.has_value());
    // Makes sure the input really is a template. Otherwise the check below that the template type
    // is gone would pass without anything having been converted.
    ASSERT_NE(types_before->find("presentationml.template.main+xml"), std::string::npos)
        << "LibreOffice wrote no template package";

    auto prepared = slide_templates::prepare_package(hubtest::read_file(potx.front()));
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_EQ(prepared->slides, 1u);
    hubtest::write_file(dir / "stored" / "stored.pptx", prepared->bytes);
    const auto types = slide_templates_test::unzip_entry(dir / "stored" / "stored.pptx", "[Content_Types].xml");
    ASSERT_TRUE(types.has_value());
    // The template type must be gone and the presentation type present, so the entry was replaced
    // and not just added to.
    EXPECT_EQ(types->find("presentationml.template.main+xml"), std::string::npos);
    EXPECT_NE(types->find("application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"),
              std::string::npos);
    // Printing the stored file shows that it still opens as a deck of one page after its content
    // type was changed.
    const auto pdfs = slide_templates_test::soffice_convert({dir / "stored" / "stored.pptx"}, "pdf", dir / "pdf");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(slide_templates_test::pdf_pages(pdfs.front()), 1);
}

}  // namespace

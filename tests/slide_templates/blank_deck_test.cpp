#include "slide_templates/blank_deck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pptx_file/package.h"
#include "slide_templates/theme.h"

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
    EXPECT_NE(presentation->find(R"(<p:sldSz cx="12192000" cy="6858000"/>)"), std::string_view::npos);
    EXPECT_EQ(slide_templates::theme_accents(bytes),
              (std::vector<std::string>{"#4285F4", "#212121", "#78909C", "#FFAB40", "#0097A7", "#EEFF41"}));
    EXPECT_EQ(slide_templates::theme_scheme(bytes).size(), 12u);
    EXPECT_EQ(slide_templates::theme_font(bytes), "Arial");
}

TEST(BlankDeck, the_slide_sits_on_the_one_blank_layout) {
    auto package = pptx_file::Package::read(slide_templates::blank_pptx_bytes());
    ASSERT_TRUE(package.ok());
    auto slide_rels = package->rels("ppt/slides/slide1.xml");
    ASSERT_TRUE(slide_rels.ok());
    ASSERT_EQ(slide_rels->size(), 1u);
    EXPECT_EQ(slide_rels->front().target, "ppt/slideLayouts/slideLayout1.xml");
    auto layout = package->part_str("ppt/slideLayouts/slideLayout1.xml");
    ASSERT_TRUE(layout.ok());
    EXPECT_NE(layout->find(R"(type="blank")"), std::string_view::npos);
    std::size_t layouts = 0;
    for (const pptx_file::Part& part : package->parts()) {
        if (part.name.starts_with("ppt/slideLayouts/slideLayout")) ++layouts;
    }
    EXPECT_EQ(layouts, 1u);
}

TEST(BlankDeck, every_call_gives_the_same_bytes_and_packing_them_again_changes_nothing) {
    const std::string first = slide_templates::blank_pptx_bytes();
    EXPECT_EQ(slide_templates::blank_pptx_bytes(), first);
    auto package = pptx_file::Package::read(first);
    ASSERT_TRUE(package.ok());
    auto again = package->to_bytes();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, first);
}

}  // namespace

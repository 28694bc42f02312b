// One slide of a deck drawn by its id: the id text, the slide it picks and
// the messages when it picks none.
#include "pptx_slide_map/slide_map.h"

#include "pptx_file/package.h"
#include "slide_render/slide_render.h"
#include "support/env.h"

#include "deck_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;


struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size in a PNG's header chunk; zero when the bytes are no PNG.
PngSize png_size(const std::vector<std::uint8_t>& png) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) return {};
    if (std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return {};
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    return {be32(16), be32(20)};
}

std::string corpus_deck(const char* name) {
    const fs::path path = slide_map_test::corpus_dir() / name;
    return fs::is_regular_file(path) ? hubtest::read_file(path) : std::string();
}

TEST(SlidePng, refuses_a_text_that_is_no_slide_id_before_reading_the_deck) {
    for (const std::string text : {"-1", "12a", "", "  ", "+-1", "++1", "4294967296", "1 2", "0x10", "1.0", "٣"}) {
        const auto png = pptx_slide_map::slide_png("not even a deck", text, 320);
        ASSERT_FALSE(png.ok()) << text;
        EXPECT_EQ(png.error(), fmt::format("\"{}\" is not a slide id.", text));
    }
}

TEST(SlidePng, passes_on_the_renderer_message_for_bytes_it_cannot_load) {
    const std::string bytes = "plain text, no archive";
    const auto png = pptx_slide_map::slide_png(bytes, "256", 320);
    ASSERT_FALSE(png.ok());
    const auto loaded = slide_render::load(bytes);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(png.error(), loaded.error());
}

TEST(SlidePng, draws_the_slide_the_id_names_at_the_width_asked) {
    // Four 4:3 slides with different backgrounds, listed as 256, 257, 259,
    // 258: an id is not its place.
    HUB_NEED("corpus/pptx");
    const std::string bytes = corpus_deck("poi-backgrounds.pptx");
    ASSERT_FALSE(bytes.empty()) << "the corpus deck is missing from " << slide_map_test::corpus_dir();
    // The package's own slide list says which id stands where.
    const auto package = pptx_file::Package::read(bytes);
    ASSERT_TRUE(package.ok()) << package.error();
    const auto slides = package->slides();
    ASSERT_TRUE(slides.ok()) << slides.error();
    ASSERT_GE(slides->size(), 2u);
    const auto deck = slide_render::load(bytes);
    ASSERT_TRUE(deck.ok()) << deck.error();

    std::set<std::vector<std::uint8_t>> pictures;
    for (const pptx_file::Slide& slide : *slides) {
        SCOPED_TRACE(slide.id);
        for (const std::string& text : {std::to_string(slide.id), fmt::format(" \t{}\n", slide.id), fmt::format("+{}", slide.id)}) {
            const auto png = pptx_slide_map::slide_png(bytes, text, 320);
            ASSERT_TRUE(png.ok()) << png.error();
            const PngSize size = png_size(*png);
            EXPECT_EQ(size.width, 320u);
            EXPECT_EQ(size.height, 240u);  // the deck's slides are 4:3
            const auto drawn = slide_render::png((*deck)->revision, slide.index - 1, 320);
            ASSERT_TRUE(drawn.ok()) << drawn.error();
            EXPECT_TRUE(std::equal(png->begin(), png->end(), (*drawn)->begin(), (*drawn)->end()));
            pictures.insert(*png);
        }
    }
    // One picture per slide, whichever way its id was written.
    EXPECT_EQ(pictures.size(), slides->size());
    // Below the renderer's smallest width the picture is drawn at 16 pixels.
    const auto tiny = pptx_slide_map::slide_png(bytes, std::to_string(slides->front().id), 5);
    ASSERT_TRUE(tiny.ok()) << tiny.error();
    EXPECT_EQ(png_size(*tiny).width, 16u);
}

TEST(SlidePng, names_an_id_no_slide_has_as_the_caller_wrote_it) {
    HUB_NEED("corpus/pptx");
    const std::string bytes = corpus_deck("pypptx-sld-slides.pptx");
    ASSERT_FALSE(bytes.empty()) << "the corpus deck is missing from " << slide_map_test::corpus_dir();
    for (const std::string text : {"4294967295", " 9 ", "+0"}) {
        const auto png = pptx_slide_map::slide_png(bytes, text, 320);
        ASSERT_FALSE(png.ok()) << text;
        EXPECT_EQ(png.error(), fmt::format("The deck has no slide {}.", text));
    }
}

}  // namespace

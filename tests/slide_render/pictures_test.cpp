// Slide pictures from png(): the asked width within 16..4096 and the slide's
// aspect, the picture cache, and the messages a picture URL answers 404 with.
#include "deck_files.h"
#include "slide_render/slide_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include "support/peers.h"

namespace {

using namespace slide_render_test;

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size in the PNG's header chunk (signature, then IHDR's length, type,
// width and height, big-endian).
PngSize png_size(const std::vector<std::uint8_t>& png) {
    // Each byte is widened to 32 bits before its shift, so a high first byte can't run into a sign
    // bit. Bytes 0, 0, 3 and 32 read as 3 * 256 + 32 = 800. at() throws when the picture ends too
    // early, which fails the test instead of reading past the end.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{png.at(at)} << 24) | (std::uint32_t{png.at(at + 1)} << 16) |
               (std::uint32_t{png.at(at + 2)} << 8) | std::uint32_t{png.at(at + 3)};
    };
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // Eight bytes of signature, four of length and four of type put the width at byte 16 and the
    // height right behind it at 20.
    return {be32(16), be32(20)};
}

// The fixture keeps its own share of the loaded deck, so a test can still read the revision and
// the page size after the renderer's cache has dropped the deck.
class Pictures : public testing::Test {
protected:
    void SetUp() override {
        HUB_NEED("corpus/pptx");
        bytes = deck_bytes(kThreeSlides);
        ASSERT_FALSE(bytes.empty()) << "the corpus deck " << kThreeSlides << " is missing";
        auto loaded = slide_render::load(bytes);
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // deck without a null check.
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        deck = *loaded;
    }
    std::string bytes;
    std::shared_ptr<const slide_render::Deck> deck;
};

TEST_F(Pictures, are_drawn_at_the_asked_width_clamped_to_16_through_4096) {
    struct Case {
        std::uint32_t asked;
        std::uint32_t width;
    };
    // Both ends of the range stand next to their neighbours outside it. A width of 0 is clamped
    // like 15 and does not mean a default here.
    const Case cases[] = {{0, 16}, {15, 16}, {16, 16}, {800, 800}, {960, 960}, {4097, 4096}, {100000, 4096}};
    for (const auto& c : cases) {
        const auto picture = slide_render::png(deck->revision, 2, c.asked);
        ASSERT_TRUE(picture.ok()) << c.asked << ": " << picture.error();
        const PngSize size = png_size(**picture);
        EXPECT_EQ(size.width, c.width) << c.asked;
        // The height follows from the clamped width, not the asked one. On a page of 720 by 540
        // pt, an asked 15 becomes 16 and gives 16 * 540 / 720 = 12 rows.
        const double height = std::round(c.width * deck->height_pt / deck->width_pt);
        EXPECT_EQ(size.height, static_cast<std::uint32_t>(height)) << c.asked;
    }
}

TEST_F(Pictures, a_picture_drawn_once_is_served_from_memory_also_after_its_deck_left) {
    const auto first = slide_render::png(deck->revision, 1, 300);
    ASSERT_TRUE(first.ok()) << first.error();
    const auto figures = slide_render::cache_figures();
    const auto again = slide_render::png(deck->revision, 1, 300);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->get(), first->get()) << "the same bytes, not drawn again";
    EXPECT_EQ(slide_render::cache_figures().pictures, figures.pictures);
    EXPECT_EQ(slide_render::png(deck->revision, 1, 0)->get(), slide_render::png(deck->revision, 1, 15)->get())
        << "widths are clamped before the look-up";

    // Loading the other small decks has to push this one out of the deck cache. The assertion
    // after the loop stops the test if it is still there, because the checks that follow would
    // then prove nothing about a deck that left.
    for (const char* name : kSmallDecks) {
        if (std::string(name) != kThreeSlides) {
            ASSERT_TRUE(slide_render::load(deck_bytes(name)).ok()) << name;
        }
    }
    ASSERT_FALSE(slide_render::cached_deck(deck->revision));
    const auto kept = slide_render::png(deck->revision, 1, 300);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->get(), first->get());
    EXPECT_EQ(slide_render::cached_png(deck->revision, 1, 300)->get(), first->get());
    // Slide 0 at this width has not been drawn, so it needs the deck itself. Its refusal shows
    // that slide 1 above came from the kept pictures.
    const auto not_drawn = slide_render::png(deck->revision, 0, 300);
    ASSERT_FALSE(not_drawn.ok());
    EXPECT_EQ(not_drawn.error(), slide_render::kNotLoadedText);
}

TEST_F(Pictures, requests_that_cannot_be_drawn_say_why) {
    std::string upper = deck->revision;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, deck->revision) << "a revision with letters is needed";
    struct Case {
        std::string revision;
        std::uint64_t index;
        std::string message;
    };
    // Messages count slides from one while addresses count from zero, so index 3 is reported as
    // slide 4. The last row is the largest 64-bit index: adding one in 64 bits would wrap to 0,
    // yet the message must show the true sum.
    const Case cases[] = {
        {"ffffffffffffffff", 0, "that revision of the presentation is no longer loaded"},
        {upper, 0, "that revision of the presentation is no longer loaded"},
        {deck->revision, 3, "the presentation has no slide 4"},
        {deck->revision, 99, "the presentation has no slide 100"},
        {deck->revision, std::numeric_limits<std::uint64_t>::max(), "the presentation has no slide 18446744073709551616"},
    };
    for (const auto& c : cases) {
        const auto picture = slide_render::png(c.revision, c.index, 320);
        ASSERT_FALSE(picture.ok()) << c.message;
        EXPECT_EQ(picture.error(), c.message);
    }
    EXPECT_FALSE(slide_render::cached_png(deck->revision, 3, 320));
}

}  // namespace

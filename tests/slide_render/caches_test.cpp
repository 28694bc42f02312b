// The deck and picture caches as values: order of use and the byte budget.
#include "slide_render/caches.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using slide_render::DeckCache;
using slide_render::Png;
using slide_render::PictureCache;
using slide_render::PictureKey;

// The caches count bytes by the size of this vector, so it need not hold a real PNG. The fill
// value tells apart two pictures of the same size.
Png picture_of(std::size_t bytes, std::uint8_t fill = 0) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes, fill);
}

// Sets only the revision, the key that the cache finds decks by. The deck is filled in while still
// mutable and then shared as const.
std::shared_ptr<const slide_render::Deck> deck_of(std::string revision) {
    auto deck = std::make_shared<slide_render::Deck>();
    deck->revision = std::move(revision);
    return deck;
}

// The revisions are listed newest use first. A hit in find moves the deck to the front, so after
// "a" is found the next insert drops "c" instead; a miss changes nothing.
TEST(DeckCaches, a_fifth_deck_drops_the_least_recently_used) {
    DeckCache cache(slide_render::kDeckCacheSize);
    auto kept_elsewhere = deck_of("b");
    for (const char* revision : {"a", "c", "d"}) cache.insert(deck_of(revision));
    cache.insert(kept_elsewhere);
    EXPECT_EQ(cache.revisions(), (std::vector<std::string>{"b", "d", "c", "a"}));

    ASSERT_TRUE(cache.find("a"));  // "c" is now the least recently used
    EXPECT_EQ(cache.revisions(), (std::vector<std::string>{"a", "b", "d", "c"}));
    cache.insert(deck_of("e"));
    EXPECT_EQ(cache.revisions(), (std::vector<std::string>{"e", "a", "b", "d"}));
    EXPECT_FALSE(cache.find("c"));
    EXPECT_FALSE(cache.find("A")) << "revisions compare exactly";

    // Four more decks replace everything in a cache of four, so "b" must go too. The cache only
    // shares ownership, and the test's own pointer keeps that deck alive.
    for (const char* revision : {"f", "g", "h", "i"}) cache.insert(deck_of(revision));
    EXPECT_FALSE(cache.find("b"));
    EXPECT_EQ(kept_elsewhere->revision, "b") << "a dropped deck lives on while held";
}

TEST(PictureCaches, pictures_past_64_mib_go_least_recently_used_first) {
    PictureCache cache(slide_render::kPictureCacheBytes);
    const std::size_t mib = 1u << 20;
    for (std::uint64_t index = 0; index < 4; ++index) cache.insert({"r", index, 960}, picture_of(16 * mib));
    EXPECT_EQ(cache.total_bytes(), 64ull * mib) << "exactly at the budget, nothing goes";
    EXPECT_EQ(cache.size(), 4u);

    ASSERT_TRUE(cache.find({"r", 0, 960}));  // slide 1 is now the least recently used
    EXPECT_FALSE(cache.find({"r", 0, 961})) << "the width is part of the key";
    EXPECT_FALSE(cache.find({"R", 0, 960})) << "so is the revision, exactly";

    // One byte over 64 MiB is enough to drop a whole 16 MiB picture, leaving 48 MiB + 1. It is
    // index 1 that goes, as index 0 was just used.
    cache.insert({"r", 4, 960}, picture_of(1));
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(cache.total_bytes(), 48ull * mib + 1);
    EXPECT_FALSE(cache.find({"r", 1, 960}));
    for (std::uint64_t index : {0, 2, 3, 4}) EXPECT_TRUE(cache.find({"r", index, 960})) << index;
}

// Dropping stops at the newest picture, so one above the budget is kept alone. The next insert
// makes it the older one, and it goes although the newcomer has only 10 bytes.
TEST(PictureCaches, one_picture_larger_than_the_budget_stays_until_the_next) {
    PictureCache cache(slide_render::kPictureCacheBytes);
    cache.insert({"r", 0, 960}, picture_of(1000));
    cache.insert({"r", 1, 4096}, picture_of(slide_render::kPictureCacheBytes + 1));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.total_bytes(), slide_render::kPictureCacheBytes + 1);
    EXPECT_TRUE(cache.find({"r", 1, 4096}));

    cache.insert({"r", 2, 960}, picture_of(10));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.total_bytes(), 10u);
}

// Insert does not replace an equal key: the older copy stays, takes its 100 bytes of the budget,
// and is hidden behind the newer one.
TEST(PictureCaches, two_copies_of_one_picture_both_count_and_the_newer_answers) {
    PictureCache cache(slide_render::kPictureCacheBytes);
    cache.insert({"r", 0, 960}, picture_of(100, 1));
    cache.insert({"r", 0, 960}, picture_of(100, 2));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.total_bytes(), 200u);
    const auto hit = cache.find({"r", 0, 960});
    ASSERT_TRUE(hit);
    // One dereference opens the result of find, the other the shared pointer to the bytes.
    EXPECT_EQ((**hit)[0], 2);
}

}  // namespace

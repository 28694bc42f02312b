// Reading decks into the head's deck cache.
#include "gslides_head/head.h"
#include "head_world.h"
#include "runtime/runtime.h"

namespace {

using namespace gslides_head_test;

// Follows a deck from the fake Google through the head's read into its cache. Each test reads
// through the head, then compares the returned deck with cached_deck, which answers from memory
// and is empty until a read has succeeded. The counter here matches GET requests for the fixture's
// deck only, which shows whether an answer came from Google or from the cache.
std::size_t deck_reads(const hubtest::FakeGoogle& google) {
    std::size_t count = 0;
    for (const auto& request : google.google_requests()) {
        if (request.method == "GET" && request.path() == std::string("/v1/presentations/") + deck_id) ++count;
    }
    return count;
}

class DeckReading : public HeadWorld {};

TEST_F(DeckReading, each_read_asks_google_and_the_cache_keeps_the_latest) {
    // Looking in the cache before any read finds nothing and must not fetch, hence the count of 0
    // below.
    EXPECT_FALSE(gslides_head::cached_deck(deck_id).has_value());
    EXPECT_EQ(deck_reads(google), 0u);

    auto first = run(gslides_head::read(app(), deck_id));
    ASSERT_TRUE(first.ok()) << first.error().message;
    auto second = run(gslides_head::read(app(), deck_id));
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(deck_reads(google), 2u);

    auto cached = gslides_head::cached_deck(deck_id);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(*cached, *second);
    EXPECT_EQ(cached->id, deck_id);
    EXPECT_EQ(deck_reads(google), 2u);
}

TEST_F(DeckReading, a_failed_read_answers_googles_status_and_keeps_the_cache) {
    auto first = run(gslides_head::read(app(), deck_id));
    ASSERT_TRUE(first.ok()) << first.error().message;
    // Fails one request only, after a good read has filled the cache, so there is an older deck
    // that the failure could wrongly evict.
    google.fail({std::string("/v1/presentations/") + deck_id}, 1, 404,
                R"({"error":{"code":404,"message":"Requested entity was not found.","status":"NOT_FOUND"}})");
    auto failed = run(gslides_head::read(app(), deck_id));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().status, 404);
    auto cached = gslides_head::cached_deck(deck_id);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(*cached, *first);
}

TEST_F(DeckReading, a_reply_unchanged_gives_the_same_deck_and_a_changed_one_is_read_anew) {
    auto first = run(gslides_head::read(app(), deck_id));
    ASSERT_TRUE(first.ok()) << first.error().message;
    auto again = run(gslides_head::read(app(), deck_id));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, *first);

    // Edits the stored reply and registers it again under the same id. Title and revision change
    // together, and both must appear in the next read.
    auto changed = google.presentation(deck_id);
    ASSERT_TRUE(changed.has_value());
    (*changed)["title"] = "A title changed in Google";
    (*changed)["revisionId"] = "revision-after-change";
    google.add_presentation(*changed);
    auto after = run(gslides_head::read(app(), deck_id));
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(after->title, "A title changed in Google");
    EXPECT_EQ(after->revision_id, "revision-after-change");
    EXPECT_EQ(gslides_head::cached_deck(deck_id)->title, "A title changed in Google");
    // Three reads, three requests: the unchanged reply was fetched again too, so equal decks do
    // not mean that a request was saved.
    EXPECT_EQ(deck_reads(google), 3u);
}

}  // namespace

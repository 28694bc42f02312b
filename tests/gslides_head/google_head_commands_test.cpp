// The Slides head's front-end commands, called by a page through the
// dispatcher the whole way a page's call goes, against the Google fake.
#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "gslides_head/head.h"
#include "head_world.h"
#include "platform/recording_driver.h"
#include "thumb_cache/thumb_cache.h"

namespace slides_head_commands_test {

using namespace gslides_head_test;
namespace fs = std::filesystem;

// The eight bytes that open every PNG. The tests check only this prefix, so they don't depend on
// what the image shows.
const std::string kPngStart("\x89PNG\r\n\x1a\n", 8);

class SlidesHeadCommands : public HeadWorld {
   protected:
    // The HeadWorld part is built first, so hub and access exist when this body runs. The pointer
    // given to the states has an empty owner: it counts no references and deletes nothing, which
    // leaves HeadWorld's unique_ptr as the sole owner.
    SlidesHeadCommands() {
        // As start-up registers it; the world keeps the access state alive.
        hub.states->manage(std::shared_ptr<gslides::client::Access>(std::shared_ptr<void>(), access.get()));
        page = open_page();
    }

    // Uses EXPECT because gtest's ASSERT macros return without a value and can't stand in a
    // function with a result. The wait for the first load comes last, so tests invoke commands on
    // a loaded page.
    std::shared_ptr<platform::RecordingDriver> open_page() {
        platform::WindowOptions options;
        options.label = "hub";
        options.url = "hubwindow://localhost/index.html";
        options.title = "hub";
        auto driver = std::make_shared<platform::RecordingDriver>();
        auto created = hub.shell.create_window(options);
        EXPECT_TRUE(created.ok()) << created.error();
        auto attached = hub.shell.attach_driver(options.label, driver);
        EXPECT_TRUE(attached.ok()) << attached.error();
        EXPECT_TRUE(driver->wait_for_loads(1));
        return driver;
    }

    // Counts GETs whose path is exactly the deck's own. A longer path below the deck, such as a
    // slide's thumbnail, doesn't match, so the count shows how often the deck itself was read.
    std::size_t deck_gets() const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.method == "GET" && request.path() == std::string("/v1/presentations/") + deck_id) ++count;
        }
        return count;
    }

    std::shared_ptr<platform::RecordingDriver> page;
};

TEST_F(SlidesHeadCommands, slide_png_answers_raw_png_bytes_from_the_cached_deck) {
    const auto first =
        page->invoke("gslides_slide_png", {{"previewRef", std::string("gslides:") + deck_id}, {"slideId", "s1"}});
    ASSERT_TRUE(first.ok()) << *first.error;
    ASSERT_TRUE(first.bytes.has_value());
    EXPECT_FALSE(first.json.has_value());
    EXPECT_TRUE(first.bytes->starts_with(kPngStart));
    EXPECT_EQ(deck_gets(), 1u);

    // The bare id names the same deck as the prefixed form, and s2 was not asked for before. A
    // count still at one shows that this answer used the deck kept by the first call.
    const auto second = page->invoke("gslides_slide_png", {{"previewRef", deck_id}, {"slideId", "s2"}});
    ASSERT_TRUE(second.ok()) << *second.error;
    EXPECT_TRUE(second.bytes->starts_with(kPngStart));
    EXPECT_EQ(deck_gets(), 1u);

    const auto bad_ref = page->invoke("gslides_slide_png", {{"previewRef", "no deck here"}, {"slideId", "s1"}});
    ASSERT_FALSE(bad_ref.ok());
    EXPECT_FALSE(bad_ref.error->empty());
}

TEST_F(SlidesHeadCommands, cached_png_reads_only_inside_the_thumbnail_cache) {
    const auto png = page->invoke("gslides_slide_png", {{"previewRef", deck_id}, {"slideId", "s1"}});
    ASSERT_TRUE(png.ok()) << *png.error;
    fs::path cached;
    {
        // The block releases the lock before the next command, which may need the same mutex. The
        // size check has to stop the test on failure, since begin() of an empty map can't be
        // dereferenced.
        std::lock_guard guard(gslides_head::head().thumbnails_mutex);
        ASSERT_EQ(gslides_head::head().thumbnails.size(), 1u);
        cached = gslides_head::head().thumbnails.begin()->second;
    }
    const auto inside = page->invoke("gslides_cached_png", {{"path", cached.string()}});
    ASSERT_TRUE(inside.ok()) << *inside.error;
    ASSERT_TRUE(inside.bytes.has_value());
    EXPECT_EQ(*inside.bytes, *png.bytes);

    const fs::path outside = home.home() / "private.png";
    std::ofstream(outside) << "not for the front end";
    // The link's own path lies in the cache directory but its target doesn't, so the command has
    // to judge where a path leads, not how it is spelled.
    const fs::path link = cached.parent_path() / "s1-link.png";
    fs::create_symlink(outside, link);
    const struct {
        fs::path path;
        const char* error;
    } refused[] = {
        {outside, "Only images in Hub's thumbnail cache can be read here."},
        {link, "Only images in Hub's thumbnail cache can be read here."},
        {cached.parent_path() / "s1-gone.png", "That image is no longer cached."},
    };
    for (const auto& c : refused) {
        const auto answer = page->invoke("gslides_cached_png", {{"path", c.path.string()}});
        ASSERT_FALSE(answer.ok()) << c.path;
        EXPECT_EQ(*answer.error, c.error) << c.path;
        EXPECT_FALSE(answer.bytes.has_value());
    }
}

TEST_F(SlidesHeadCommands, check_grant_answers_false_for_a_refused_file_and_announces_nothing) {
    google.set_verdict("1refusedDeck0123456789abcdef", hubtest::BrokerVerdict::needs_permission());
    // A refusal is an answer, not a failure: the command succeeds with false. The token counts at
    // the end show that the refused file was given none.
    const auto refused = page->invoke("gslides_check_grant", {{"presentationId", "1refusedDeck0123456789abcdef"}});
    ASSERT_TRUE(refused.ok()) << *refused.error;
    EXPECT_EQ(refused.json, Json(false));
    const auto granted = page->invoke("gslides_check_grant", {{"presentationId", deck_id}});
    ASSERT_TRUE(granted.ok()) << *granted.error;
    EXPECT_EQ(granted.json, Json(true));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(google.tokens_for("1refusedDeck0123456789abcdef").size(), 0u);
    EXPECT_EQ(google.tokens_for(deck_id).size(), 1u);
}

TEST_F(SlidesHeadCommands, preview_deck_answers_the_slides_or_the_reference_error) {
    const auto preview = page->invoke("gslides_preview_deck", {{"previewRef", std::string("gslides:") + deck_id}});
    ASSERT_TRUE(preview.ok()) << *preview.error;
    ASSERT_TRUE(preview.json.has_value());
    EXPECT_EQ((*preview.json)["slides"].size(), 3u);
    EXPECT_EQ((*preview.json)["slides"][0]["slide_id"], "s1");
    EXPECT_TRUE(gslides_head::cached_deck(deck_id).has_value());

    const auto bad = page->invoke("gslides_preview_deck", {{"previewRef", "x"}});
    ASSERT_FALSE(bad.ok());
    // Compared with the parser's own error, so the command must pass that text on unchanged.
    EXPECT_EQ(*bad.error, gslides::presentation_id("x").error());

    // The deck is already cached by the first preview, yet one failing GET makes this one fail: a
    // preview asks Google again instead of answering from the cache.
    google.fail({std::string("/v1/presentations/") + deck_id}, 1, 404,
                R"({"error":{"code":404,"message":"Requested entity was not found.","status":"NOT_FOUND"}})");
    const auto missing = page->invoke("gslides_preview_deck", {{"previewRef", deck_id}});
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error->starts_with("Google Slides has no ")) << *missing.error;
}

}  // namespace slides_head_commands_test

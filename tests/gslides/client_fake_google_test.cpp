// Google access end to end against the stateful fake of Google and the
// vendor's service: tokens the broker really hands out, guarded writes that
// really change revisions, copies, tags, creations and the bucket.
#include <gtest/gtest.h>

#include "gdocs/client.h"
#include "google_harness.h"
#include "gslides/client.h"
#include "gslides/operations.h"
#include "gslides/pictures.h"
#include "support/fake_google.h"

namespace {

using namespace gslides_test;
namespace gc = gslides::client;
namespace dc = gdocs::client;
using hubtest::BrokerVerdict;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;

// Runs the real client code against one fake server. The session token is fixed, and the service
// base and the Google endpoints both point at the fake's address, so broker, bucket and Google
// requests all end up in its records.
class AgainstFakeGoogle : public testing::Test {
   protected:
    AgainstFakeGoogle() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // A fatal assertion cannot be used in a constructor, so a failed load is recorded here and
        // the test body still runs.
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        // The mutex guards the list against a callback from another thread. Tests read the events
        // after run has returned.
        options.emit = [this](std::string_view name, const Json&) {
            std::lock_guard lock(mutex);
            events.emplace_back(name);
        };
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        options.clock = clock;
        access = std::make_unique<gc::Access>(std::move(options));
    }

    // Blocks until the task is done. There are two layers of result: the runtime's own outcome is
    // checked and unwrapped here, while the operation's success or error inside it is left for the
    // test to judge.
    template <typename T>
    T run(runtime::Task<T> task) {
        auto outcome = runtime.block_on(std::move(task));
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return std::move(outcome).value();
    }
    gc::Google context() { return gc::Google{*access}; }

    // Members are destroyed in reverse order, so the runtime goes first, while the access, the
    // event list and the fake that its tasks refer to still exist. Keep the runtime last.
    hubtest::FakeGoogle google;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<gc::Access> access;
    std::mutex mutex;
    std::vector<std::string> events;
    runtime::Runtime runtime{runtime::RuntimeOptions{2, 8}};
};

TEST_F(AgainstFakeGoogle, reads_a_deck_with_a_brokered_token_and_reuses_it) {
    auto deck = run(gc::get_presentation(context(), deck_id));
    ASSERT_TRUE(deck.ok()) << deck.error().debug();
    EXPECT_EQ((*deck)["presentationId"], deck_id);
    auto stamp = run(gc::first_slide_stamp(context(), deck_id));
    ASSERT_TRUE(stamp.ok()) << stamp.error().debug();
    EXPECT_EQ(*stamp, (gc::SlideStamp{google.revision(deck_id), "s1"}));
    // Two reads but one token handed out, so the second read used the cached one.
    EXPECT_EQ(google.tokens_for(deck_id).size(), 1u);
}

// The refused write comes first and must leave the revision as it was, because the second write
// relies on that same revision still being the current one.
TEST_F(AgainstFakeGoogle, a_guarded_write_is_refused_after_the_deck_changed_and_applied_at_its_revision) {
    const std::string before = google.revision(deck_id);
    const Json remove_title = Json::parse(R"([{"deleteObject":{"objectId":"s1_title"}}])");
    auto stale = run(gc::batch_update(context(), deck_id, remove_title, std::string("not-the-revision")));
    ASSERT_FALSE(stale.ok());
    EXPECT_TRUE(stale.error().is<gc::RevisionConflict>()) << stale.error().debug();
    EXPECT_EQ(google.revision(deck_id), before);

    auto written = run(gc::batch_update(context(), deck_id, remove_title, before));
    ASSERT_TRUE(written.ok()) << written.error().debug();
    EXPECT_NE(google.revision(deck_id), before);
    // The title's id is searched for in the whole stored deck, so a leftover reference to it
    // anywhere would fail the test too.
    EXPECT_EQ(google.presentation(deck_id)->dump().find("s1_title"), std::string::npos);
}

// The planted token makes the first request fail. The client then asks the broker for a new token
// and sends the read again, which gives two Google requests, one brokered token, and that token in
// the cache.
TEST_F(AgainstFakeGoogle, a_token_google_stopped_taking_is_replaced_once) {
    access->remember_token(deck_id, "revoked-token");
    auto deck = run(gc::get_presentation(context(), deck_id));
    ASSERT_TRUE(deck.ok()) << deck.error().debug();
    const auto tokens = google.tokens_for(deck_id);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(access->cached_token(deck_id), tokens[0]);
    EXPECT_EQ(google.google_requests().size(), 2u);
}

TEST_F(AgainstFakeGoogle, copies_tags_and_reads_back_the_template) {
    auto copied = run(gc::copy_presentation(context(), deck_id, "Board deck"));
    ASSERT_TRUE(copied.ok()) << copied.error().debug();
    const std::string copy_id = (*copied)["presentationId"];
    EXPECT_EQ((*copied)["title"], "Board deck");
    auto tagged = run(gc::set_template_tag(context(), copy_id, deck_id));
    ASSERT_TRUE(tagged.ok()) << tagged.error().debug();
    EXPECT_EQ(run(gc::template_tag(context(), copy_id)), std::string(deck_id));
    // The source keeps its own tag.
    const auto source = google.drive_file(deck_id);
    ASSERT_TRUE(source);
    // The expected tag comes from the fake's own record of the file. A missing tag would be an
    // empty string on that side but nullopt from template_tag, so the fixture deck has to carry
    // one.
    EXPECT_EQ(run(gc::template_tag(context(), deck_id)),
              source->value("/appProperties/plotwrightTemplate"_json_pointer, ""));
    // The copy was reached with the source's token: one broker request in all.
    EXPECT_EQ(google.tokens_for(deck_id).size(), 1u);
    EXPECT_TRUE(google.tokens_for(copy_id).empty());
}

// New files have no broker grant of their own. They are readable at once because the creation
// token is remembered under the new id, and the broker is never asked for the deck.
TEST_F(AgainstFakeGoogle, creates_a_deck_and_a_document_it_can_read_at_once) {
    auto deck = run(gc::create_presentation(context(), "Launch plan"));
    ASSERT_TRUE(deck.ok()) << deck.error().debug();
    const std::string new_deck = (*deck)["presentationId"];
    auto reread = run(gc::get_presentation(context(), new_deck));
    ASSERT_TRUE(reread.ok()) << reread.error().debug();
    EXPECT_EQ((*reread)["title"], "Launch plan");

    auto document = run(dc::create_document(context(), "Launch notes"));
    ASSERT_TRUE(document.ok()) << document.error().debug();
    const std::string new_document = (*document)["documentId"];
    auto revision = run(dc::get_revision(context(), new_document));
    ASSERT_TRUE(revision.ok()) << revision.error().debug();
    EXPECT_EQ((*revision)["title"], "Launch notes");
    // One creation token is fetched for each creation; the deck's token is not used again for the
    // document.
    EXPECT_EQ(google.creation_tokens().size(), 2u);
    EXPECT_TRUE(google.tokens_for(new_deck).empty());
}

// With the newer key switched off, the first export request names documentId and is turned down.
// The client repeats it with presentationId, so the service sees two requests and the caller just
// gets the page.
TEST_F(AgainstFakeGoogle, an_older_service_gets_the_document_by_its_presentation_key) {
    google.accept_document_key(false);
    auto html = run(dc::export_html(context(), document_id));
    ASSERT_TRUE(html.ok()) << html.error().debug();
    EXPECT_NE(html->find("<html"), std::string::npos);
    const auto asked = google.service_requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].body.find("documentId"), std::string::npos);
    EXPECT_NE(asked[1].body.find("presentationId"), std::string::npos);
}

TEST_F(AgainstFakeGoogle, uploads_a_picture_to_the_bucket_and_deletes_it) {
    auto upload = run(gc::upload_png(context(), "\x89PNG\r\n\x1a\nchart"));
    ASSERT_TRUE(upload.ok()) << upload.error().debug();
    ASSERT_EQ(google.bucket_names(), std::vector<std::string>{upload->filename});
    const auto stored = google.bucket_object(upload->filename);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, "\x89PNG\r\n\x1a\nchart");
    // The deletion gives back no result to check, so its effect is read from the bucket.
    run(gc::delete_upload(context(), *upload));
    EXPECT_TRUE(google.bucket_names().empty());
}

// The fake ties this picture to the deck's token. No token is planted beforehand, so the fetch has
// to get one from the broker under the deck's id.
TEST_F(AgainstFakeGoogle, fetches_a_picture_that_needs_the_files_token) {
    google.add_content("private.png", "PRIVATE", "image/png", std::string(deck_id));
    auto bytes = run(gc::fetch_bytes(context(), deck_id, google.content_url("private.png")));
    ASSERT_TRUE(bytes.ok()) << bytes.error().debug();
    EXPECT_EQ(*bytes, "PRIVATE");
}

// The broker's page address ends in drive-picker-google-origin, and the error carries drive-picker
// with the query ?id=1 untouched. One event is emitted, and nothing is sent to Google because
// there is no token to send it with.
TEST_F(AgainstFakeGoogle, a_file_not_yet_given_is_announced_and_its_page_rewritten) {
    google.set_verdict(deck_id, BrokerVerdict::needs_permission("https://svc.example/drive-picker-google-origin?id=1"));
    auto deck = run(gc::get_presentation(context(), deck_id));
    ASSERT_FALSE(deck.ok());
    EXPECT_EQ(deck.error(), gc::GError(gc::NeedsPermission{"https://svc.example/drive-picker?id=1"}));
    EXPECT_EQ(events, std::vector<std::string>{"gslides-grant-needed"});
    EXPECT_TRUE(google.google_requests().empty());
}

}  // namespace

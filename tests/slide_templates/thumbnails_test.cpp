// Pictures of saved Google templates against the loopback fake of Google:
// a cached picture answered at once with one background refresh per file,
// a missing one fetched and waited for, and the quiet "no-access" answer.
#include "slide_templates/thumbnails.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "gslides/client.h"
#include "runtime/runtime.h"
#include "slide_templates/fake_google_access.h"
#include "slide_templates/store.h"
#include "slide_templates/store_fixture.h"
#include "support/env.h"
#include "support/eventually.h"
#include "support/fake_google.h"
#include "thumb_cache/templates.h"

namespace template_thumbnails_test {

namespace gc = gslides::client;
namespace st = slide_templates;
using core::Json;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;

// The eight bytes that open a PNG file. Tests recognise a picture fetched from the fake by this
// prefix, which texts they cache themselves, such as OLD PICTURE, do not have.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// One kind of Google template, as the tables below go through both.
struct Kind {
    // Also goes into the cache paths, the refresh key and the "kind" of the update event, so it
    // has to be spelled as the commands spell it.
    std::string word;  // "slides" or "docs"
    std::string template_id;
    std::string file_id;
    std::string stamp_path;  // the read that tells the file's revision
    // A plain function pointer, so call() can run either command with the same arguments.
    runtime::Task<core::Result<std::string>> (*command)(st::ThumbnailServices, std::string);
};

const Kind kSlides{"slides", "g1", deck_id, "/v1/presentations/" + std::string(deck_id), st::slide_template_thumbnail};
const Kind kDocs{"docs", "d1", document_id, "/v1/documents/" + std::string(document_id), st::doc_template_thumbnail};

class TemplateThumbnails : public testing::Test {
   protected:
    // Saves two slide templates, g1 and g1b, on the same deck, and one docs template. The shared
    // deck lets tests check that pictures and refreshes go by file and not by template.
    TemplateThumbnails() {
        access = templatestest::fake_google_access(
            google, signed_in, [this](std::string_view name, const Json& payload) { record(name, payload); });
        const auto saved = st::update_store([](st::File& file) -> core::Result<bool> {
            file.google_slides.push_back(templatestest::slides_template("g1", "Deck", deck_id));
            file.google_slides.push_back(templatestest::slides_template("g1b", "Same deck", deck_id));
            file.google_docs.push_back(templatestest::docs_template("d1", "Memo", document_id));
            return true;
        });
        // EXPECT and not ASSERT, because the fatal macros contain a return that a constructor does
        // not allow.
        EXPECT_TRUE(saved.ok()) << saved.error();
    }

    // A new value for each call, but around the same access object, runtime and recorder, so calls
    // made from several threads meet in the same state.
    st::ThumbnailServices services() {
        return {gc::Google{*access}, &runtime,
                [this](std::string_view name, const Json& payload) { record(name, payload); }};
    }

    // Blocks only until the command has its answer. A background refresh it started may still be
    // running afterwards, which is why tests follow up with settle() or eventually().
    core::Result<std::string> call(const Kind& kind, std::string id) {
        return runtime.block_on(kind.command(services(), std::move(id)));
    }

    // Writes picture and revision straight to the cache, without a request to Google. A revision
    // the fake does not report, such as "an-older-revision", makes the next refresh fetch the
    // picture. A failed ASSERT here leaves only this helper, not the test that called it.
    void cache(const Kind& kind, const std::string& picture, const std::string& revision) {
        const auto paths = thumb_cache::template_paths(kind.word, kind.file_id);
        ASSERT_TRUE(paths.ok()) << paths.error();
        thumb_cache::write_template(paths->picture, picture, paths->revision, revision);
    }

    // The path must match exactly, so reads below the same presentation or document are not
    // counted as revision reads.
    std::size_t gets_of(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.method == "GET" && request.path() == path) ++count;
        }
        return count;
    }
    std::size_t downloads() const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.path().starts_with("/content/")) ++count;
        }
        return count;
    }

    // Waits until the kind's refresh has read the revision `stamps` times in
    // all and no refresh of the file is running any more.
    void settle(const Kind& kind, std::size_t stamps) {
        // This wait has to come first: the key is also free before the refresh has begun. The
        // count covers the whole test, foreground fetches included, so one fetch followed by one
        // refresh needs stamps = 2.
        ASSERT_TRUE(hubtest::eventually([&] { return gets_of(kind.stamp_path) >= stamps; }));
        // Must be the key the commands use, the word, a colon and the file id. With another key
        // the probe below would succeed at once and prove nothing.
        const std::string key = kind.word + ":" + kind.file_id;
        // begin_refresh() succeeds only when nobody holds the key, so success means the refresh is
        // over. The probe then holds the key itself and must give it back, or later refreshes of
        // this file would not start.
        ASSERT_TRUE(hubtest::eventually([&] { return thumb_cache::begin_refresh(key); }));
        thumb_cache::end_refresh(key);
    }

    // Returns a copy made under the lock, since a background refresh may add an event while the
    // test looks at the list.
    std::vector<Json> updates() const {
        std::lock_guard lock(mutex_);
        return updates_;
    }
    std::size_t prompts() const {
        std::lock_guard lock(mutex_);
        return prompts_;
    }

    // Built first and destroyed last, so the environment already points into a temporary folder
    // when the constructor saves the templates.
    hubtest::IsolatedHome home;
    hubtest::FakeGoogle google;
    std::atomic<bool> signed_in{true};
    std::unique_ptr<gc::Access> access;
    // Goes first: a refresh still running never outlives the access state.
    runtime::Runtime runtime;

   private:
    // Receives events from both the access object and the commands, possibly on a runtime thread,
    // hence the lock. Events other than these two are dropped.
    void record(std::string_view name, const Json& payload) {
        std::lock_guard lock(mutex_);
        if (name == thumb_cache::kTemplateThumbUpdatedEvent) updates_.push_back(payload);
        if (name == gc::kGrantNeededEvent) ++prompts_;
    }

    // Guards updates_ and prompts_; mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Json> updates_;
    std::size_t prompts_ = 0;
};

TEST_F(TemplateThumbnails, without_a_cached_picture_the_call_waits_for_google_and_keeps_it) {
    for (const Kind* kind : {&kSlides, &kDocs}) {
        SCOPED_TRACE(kind->word);
        const auto picture = call(*kind, kind->template_id);
        ASSERT_TRUE(picture.ok()) << picture.error();
        EXPECT_TRUE(picture->starts_with(kPngSignature));
        // The answer and the stored file must be the same bytes, so a later call can be served
        // from the cache.
        EXPECT_EQ(thumb_cache::read_template_png(kind->word, kind->file_id), std::optional<std::string>(*picture));
        EXPECT_EQ(gets_of(kind->stamp_path), 1u);
    }
    EXPECT_TRUE(updates().empty()) << "a fetched picture is the answer, not an update";
}

TEST_F(TemplateThumbnails, without_a_cached_picture_missing_access_answers_no_access_quietly) {
    struct Case {
        std::string label;
        std::function<void(const Kind&)> arrange;
    };
    const std::vector<Case> cases = {
        {"signed out", [this](const Kind&) { signed_in = false; }},
        {"no grant",
         [this](const Kind& kind) { google.set_verdict(kind.file_id, hubtest::BrokerVerdict::needs_permission()); }},
        {"access to renew",
         [this](const Kind& kind) { google.set_verdict(kind.file_id, hubtest::BrokerVerdict::reauth_required()); }},
    };
    for (const Kind* kind : {&kSlides, &kDocs}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(kind->word + ", " + c.label);
            // The state is put back before arrange() because the fixture lives through all the
            // cases: without it, "no grant" would still run signed out. Clearing the tokens keeps
            // one obtained earlier from hiding the verdict under test.
            signed_in = true;
            google.set_verdict(kind->file_id, hubtest::BrokerVerdict::authorized());
            access->clear_tokens();
            c.arrange(*kind);
            const auto answer = call(*kind, kind->template_id);
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), "no-access");
            // A refused fetch must leave nothing in the cache, or the next case would be answered
            // from it.
            EXPECT_EQ(thumb_cache::read_template_png(kind->word, kind->file_id), std::nullopt);
        }
    }
    // Covers all six runs, two kinds with three cases each: a picture that cannot be fetched never
    // asks the user for a grant.
    EXPECT_EQ(prompts(), 0u);
}

TEST_F(TemplateThumbnails, without_a_cached_picture_another_google_failure_answers_its_message) {
    google.fail({kSlides.stamp_path}, 1, 500,
                R"({"error": {"code": 500, "message": "Backend hiccup.", "status": "INTERNAL"}})");
    const auto answer = call(kSlides, "g1");
    ASSERT_FALSE(answer.ok());
    // Only missing access is reduced to "no-access". Other failures keep Google's message, looked
    // for as a part of the answer so that words around it do not matter.
    EXPECT_NE(answer.error(), "no-access");
    EXPECT_NE(answer.error().find("Backend hiccup."), std::string::npos) << answer.error();
}

TEST_F(TemplateThumbnails, only_a_saved_template_of_the_commands_kind_is_found) {
    struct Case {
        const Kind* kind;
        std::string id;
    };
    // Ids are compared exactly and within one kind: the other kind's id, a trailing space, another
    // letter case and the empty id all miss.
    const std::vector<Case> cases = {
        {&kSlides, "d1"}, {&kDocs, "g1"}, {&kSlides, "g1 "}, {&kSlides, ""}, {&kDocs, "D1"}, {&kSlides, "blank"},
    };
    for (const Case& c : cases) {
        const auto answer = call(*c.kind, c.id);
        ASSERT_FALSE(answer.ok()) << c.kind->word << " '" << c.id << "'";
        EXPECT_EQ(answer.error(), "That template is no longer saved.");
    }
    // The lookup fails before anything is sent, so an unknown id costs no request.
    EXPECT_TRUE(google.google_requests().empty());
}

TEST_F(TemplateThumbnails, a_cached_picture_is_answered_at_once_and_refreshed_once_in_the_background) {
    for (const Kind* kind : {&kSlides, &kDocs}) {
        SCOPED_TRACE(kind->word);
        // Both calls below fall within this one slow read, so the second finds the refresh of the
        // first still running.
        cache(*kind, "OLD PICTURE", "an-older-revision");
        // Google is slow: the revision read takes 4 s.
        google.delay({kind->stamp_path}, 1, std::chrono::milliseconds(4000));
        const auto started = std::chrono::steady_clock::now();
        const auto first = call(*kind, kind->template_id);
        const auto second = call(*kind, kind->template_id);
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(second.ok()) << second.error();
        EXPECT_EQ(*first, "OLD PICTURE");
        EXPECT_EQ(*second, "OLD PICTURE");
        // The limit lies below the 4000 ms delay, so a call that waited for the revision read
        // would exceed it.
        EXPECT_LT(waited, std::chrono::milliseconds(3500)) << "the cached picture waited for Google";

        // Updates add up over the loop: one after slides, two after docs.
        ASSERT_TRUE(hubtest::eventually([&] { return updates().size() == (kind == &kSlides ? 1u : 2u); }));
        EXPECT_EQ(updates().back(), (Json{{"id", kind->template_id}, {"kind", kind->word}}));
        settle(*kind, 1);
        EXPECT_EQ(gets_of(kind->stamp_path), 1u) << "the second call started a second refresh";

        // The next call answers the new picture.
        const auto third = call(*kind, kind->template_id);
        ASSERT_TRUE(third.ok()) << third.error();
        EXPECT_TRUE(third->starts_with(kPngSignature));
        // The third call starts a refresh too, and its read is the second of this file. Waiting
        // for it lets the count after the loop include whatever that refresh announced.
        settle(*kind, 2);
    }
    EXPECT_EQ(updates().size(), 2u) << "a refresh that changed nothing announced an update";
}

TEST_F(TemplateThumbnails, calls_at_the_same_moment_start_one_refresh_between_them) {
    cache(kSlides, "OLD PICTURE", "an-older-revision");
    // Holds the first refresh in its revision read long enough for the other callers to arrive
    // while it runs.
    google.delay({kSlides.stamp_path}, 1, std::chrono::milliseconds(800));
    std::vector<std::thread> callers;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<core::Result<std::string>> answers(8, core::Result<std::string>(std::string()));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // Odd callers ask for g1 and even ones for g1b, four each, so the single refresh must hold
        // across templates of one deck. The index is captured by value because the loop goes on
        // changing it.
        callers.emplace_back([this, &answers, i] { answers[i] = call(kSlides, i % 2 ? "g1" : "g1b"); });
    }
    for (auto& caller : callers) caller.join();
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, "OLD PICTURE");
    }
    ASSERT_TRUE(hubtest::eventually([&] { return !updates().empty(); }));
    settle(kSlides, 1);
    EXPECT_EQ(gets_of(kSlides.stamp_path), 1u);
    EXPECT_EQ(downloads(), 1u);
    EXPECT_EQ(updates().size(), 1u);
}

TEST_F(TemplateThumbnails, a_refresh_that_finds_the_same_revision_stores_nothing_and_says_nothing) {
    ASSERT_TRUE(call(kSlides, "g1").ok());  // fetched with the deck's revision
    ASSERT_EQ(downloads(), 1u);
    const auto cached = call(kSlides, "g1");
    ASSERT_TRUE(cached.ok());
    // Read one came from the fetch at the start, read two from the refresh behind the cached
    // answer.
    settle(kSlides, 2);
    EXPECT_EQ(downloads(), 1u);
    EXPECT_TRUE(updates().empty());

    // The same revision, but the picture gone: the refresh downloads it again.
    const auto paths = thumb_cache::template_paths("slides", deck_id);
    ASSERT_TRUE(paths.ok());
    // Changes the picture but writes the stored revision back as it was. The refresh goes by the
    // revision and does not notice the different bytes, so the download count stays at 1.
    cache(kSlides, "STAND-IN", thumb_cache::read_revision(paths->revision));
    ASSERT_TRUE(call(kSlides, "g1").ok());
    settle(kSlides, 3);
    EXPECT_EQ(downloads(), 1u) << "a picture present under the same revision is kept";
}

TEST_F(TemplateThumbnails, two_templates_of_one_deck_share_the_picture_and_one_refresh) {
    cache(kSlides, "OLD PICTURE", "an-older-revision");
    google.delay({kSlides.stamp_path}, 1, std::chrono::milliseconds(800));
    // The copy is asked for first on purpose: the update event carries the id of the template
    // whose call started the refresh.
    const auto by_copy = call(kSlides, "g1b");
    const auto by_original = call(kSlides, "g1");
    ASSERT_TRUE(by_copy.ok() && by_original.ok());
    EXPECT_EQ(*by_copy, "OLD PICTURE");
    EXPECT_EQ(*by_original, "OLD PICTURE");
    ASSERT_TRUE(hubtest::eventually([&] { return !updates().empty(); }));
    settle(kSlides, 1);
    // The refresh started by the first call served both, and names its template.
    EXPECT_EQ(updates(), std::vector<Json>{(Json{{"id", "g1b"}, {"kind", "slides"}})});
    EXPECT_EQ(gets_of(kSlides.stamp_path), 1u);
    // Fetched through g1 although g1b started the refresh, which shows that the new picture is
    // stored per deck.
    const auto fresh = call(kSlides, "g1");
    ASSERT_TRUE(fresh.ok());
    EXPECT_TRUE(fresh->starts_with(kPngSignature));
    settle(kSlides, 2);
}

TEST_F(TemplateThumbnails, a_failed_refresh_keeps_the_picture_and_frees_its_file) {
    cache(kDocs, "OLD PICTURE", "an-older-revision");
    // Only the refresh meets this verdict; the call itself is answered from the cache.
    google.set_verdict(document_id, hubtest::BrokerVerdict::needs_permission());
    const auto answer = call(kDocs, "d1");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, "OLD PICTURE");
    // The refresh failed quietly: no prompt, no update; the key is free again.
    const std::string key = "docs:" + std::string(document_id);
    // settle() does not fit here, as it counts revision reads and a refresh refused its token may
    // send none. The token request shows instead that the refresh has begun.
    ASSERT_TRUE(hubtest::eventually([&] {
        for (const auto& request : google.service_requests()) {
            if (request.path() == gc::kAccessTokenPath) return true;
        }
        return false;
    }));
    // Polls until the failed refresh has given its key back. A key left taken would block every
    // later refresh of this file.
    ASSERT_TRUE(hubtest::eventually([&] {
        if (!thumb_cache::begin_refresh(key)) return false;
        thumb_cache::end_refresh(key);
        return true;
    }));
    EXPECT_EQ(thumb_cache::read_template_png("docs", document_id), std::optional<std::string>("OLD PICTURE"));
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(prompts(), 0u);
}

}  // namespace template_thumbnails_test

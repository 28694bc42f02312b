// Template pictures against the loopback fake of Google: where they are kept,
// the refresh that downloads only what changed, the refresh set, the update
// event, and the quiet handling of files the user has not granted.
#include "thumb_cache/templates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "gslides/client.h"
#include "gslides/operations.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace template_pictures_test {

namespace fs = std::filesystem;
namespace gc = gslides::client;
using core::Json;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;

// The eight bytes that start a PNG file. The first hex escape ends at "P", which is no hex digit.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// One event as the emit callback received it. The name is copied into a string because the
// callback only gets a view of it.
struct Emitted {
    std::string name;
    Json payload;
};

// Joins an isolated home folder, the fake Google server and a runtime to one gc::Access, so that a
// test can call the thumb_cache functions and then look at the files on disk, the requests the
// server saw and the events sent. Members are destroyed in reverse order, so access goes before
// the runtime and the server its callbacks refer to.
class TemplatePictures : public testing::Test {
   protected:
    TemplatePictures() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // A constructor cannot use the ASSERT macros, since they return from the function, so a
        // failed load is only recorded here.
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        options.emit = [this](std::string_view name, const Json& payload) {
            // The lock lets events arrive on another thread than the one that calls event_names().
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(name), payload});
        };
        // Both the service base and the Google endpoints point at the same fake server, so its
        // request log holds token traffic and API calls side by side; google_requests() is what
        // the counters below read.
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        access = std::make_unique<gc::Access>(std::move(options));
    }

    gc::Google context() { return gc::Google{*access}; }

    // Runs a task to its end on the runtime. Only a failure to run the task at all aborts, because
    // there is then no T to return. A T that is itself a result comes back unopened, which is why
    // callers still check ok().
    template <typename T>
    T run(runtime::Task<T> task) {
        auto outcome = runtime.block_on(std::move(task));
        if (!outcome.ok()) {
            ADD_FAILURE() << outcome.error();
            std::abort();
        }
        return std::move(outcome).value();
    }

    std::vector<std::string> event_names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& event : events_) names.push_back(event.name);
        return names;
    }

    // Google requests whose path starts with the prefix.
    std::size_t requests_under(std::string_view prefix) const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.path().starts_with(prefix)) ++count;
        }
        return count;
    }
    // The fake serves picture bytes under /content/, so this counts real downloads and not
    // requests for a thumbnail's address.
    std::size_t downloads() const { return requests_under("/content/"); }
    // Matches the end of the path, because the deck and page ids stand in the middle of it.
    std::size_t deck_thumbnail_asks() const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.path().ends_with("/thumbnail")) ++count;
        }
        return count;
    }

    // The layout is spelled out here and not taken from template_paths, so a change of the folders
    // on disk makes the path test fail.
    fs::path kind_folder(std::string_view kind) const {
        return home.app_data() / "google-thumbs" / "templates" / std::string(kind);
    }

    hubtest::IsolatedHome home;
    hubtest::FakeGoogle google;
    runtime::Runtime runtime;
    std::unique_ptr<gc::Access> access;

   private:
    // Mutable so that the const event_names() can lock it.
    mutable std::mutex mutex_;
    std::vector<Emitted> events_;
};

// Letters, digits and hyphens stay, and other characters become one underscore each, so neither a
// kind nor an id can name a parent folder. "../../escape" has six such characters before the word
// and gives six underscores. The count goes by character and not by byte: the two-byte "é" becomes
// a single underscore, which makes "_t_". An empty id becomes "_".
TEST_F(TemplatePictures, paths_keep_kind_and_id_inside_their_folder) {
    struct Case {
        std::string kind, id, folder, stem;
    };
    const std::vector<Case> cases{
        {"slides", "1abc-DEF", "slides", "1abc-DEF"},
        {"docs", "", "docs", "_"},
        {"slides", "a/b.c", "slides", "a_b_c"},
        {"slides", "../../escape", "slides", "______escape"},
        {"../docs", "\xc3\xa9t\xc3\xa9", "___docs", "_t_"},
    };
    for (const Case& c : cases) {
        const auto paths = thumb_cache::template_paths(c.kind, c.id);
        ASSERT_TRUE(paths.ok()) << paths.error();
        const fs::path folder = kind_folder(c.folder);
        EXPECT_EQ(paths->picture, folder / (c.stem + ".png")) << c.id;
        EXPECT_EQ(paths->revision, folder / (c.stem + ".rev")) << c.id;
        // Asking for the paths also creates the kind's folder, so a caller can write there at
        // once.
        EXPECT_TRUE(fs::is_directory(folder)) << c.kind;
    }
}

// Files that do not exist are ordinary answers: the picture reads as nullopt and the revision as
// an empty string. That makes a missing revision look the same as an empty one, a fact the refresh
// has to allow for.
TEST_F(TemplatePictures, stored_files_are_read_trimmed_and_forgotten) {
    const auto paths = thumb_cache::template_paths("slides", "t-1");
    ASSERT_TRUE(paths.ok()) << paths.error();
    EXPECT_EQ(thumb_cache::read_template_png("slides", "t-1"), std::nullopt);
    EXPECT_EQ(thumb_cache::read_revision(paths->revision), "");

    // The spaces and the line break around the revision are there to be trimmed; without that, a
    // stored revision would never equal the one Google reports.
    thumb_cache::write_template(paths->picture, "PICTURE", paths->revision, "  rev-7\n");
    EXPECT_EQ(thumb_cache::read_template_png("slides", "t-1"), std::optional<std::string>("PICTURE"));
    EXPECT_EQ(thumb_cache::read_revision(paths->revision), "rev-7");
    // Another kind with the same id is another file.
    EXPECT_EQ(thumb_cache::read_template_png("docs", "t-1"), std::nullopt);

    thumb_cache::write_template(paths->picture, "", paths->revision, "rev-8");
    EXPECT_EQ(thumb_cache::read_template_png("slides", "t-1"), std::nullopt) << "an empty picture is no picture";

    // Picture and revision go together, so no revision is left to speak for a picture that is
    // gone.
    thumb_cache::forget_template("slides", "t-1");
    EXPECT_FALSE(fs::exists(paths->picture));
    EXPECT_FALSE(fs::exists(paths->revision));
    thumb_cache::forget_template("slides", "t-1");  // nothing left to delete: no harm
}

// A revision on disk says which version the picture beside it shows. If it were kept after a
// failed picture write, it would claim a version that was never stored.
TEST_F(TemplatePictures, a_picture_that_cannot_be_written_leaves_no_revision) {
    const auto paths = thumb_cache::template_paths("docs", "blocked");
    ASSERT_TRUE(paths.ok()) << paths.error();
    // The folder has a child, so a plain remove could not clear the way either.
    fs::create_directories(paths->picture / "in-the-way");  // a folder where the picture goes
    thumb_cache::write_template(paths->picture, "PICTURE", paths->revision, "rev-1");
    EXPECT_FALSE(fs::exists(paths->revision));
}

// begin_refresh answers true only to the first caller of a key and false until end_refresh frees
// it. Ending a key that was never begun does nothing.
TEST_F(TemplatePictures, one_refresh_per_key_at_a_time) {
    EXPECT_TRUE(thumb_cache::begin_refresh("slides:abc"));
    EXPECT_FALSE(thumb_cache::begin_refresh("slides:abc"));
    EXPECT_TRUE(thumb_cache::begin_refresh("docs:abc")) << "another kind is another key";
    thumb_cache::end_refresh("slides:abc");
    EXPECT_TRUE(thumb_cache::begin_refresh("slides:abc"));
    // The set of running keys belongs to the free functions and not to the fixture, so both keys
    // are released here; otherwise they would stay taken for later tests in the same process.
    thumb_cache::end_refresh("slides:abc");
    thumb_cache::end_refresh("docs:abc");
    thumb_cache::end_refresh("never-begun");
}

// The payload is compared as dumped text, which fixes its member names and that it holds nothing
// else.
TEST_F(TemplatePictures, the_update_event_names_template_and_kind) {
    std::vector<std::pair<std::string, std::string>> sent;
    const thumb_cache::Emit emit = [&sent](std::string_view event, const Json& payload) {
        sent.emplace_back(std::string(event), payload.dump());
    };
    thumb_cache::note_updated(emit, "tmpl-9", "docs");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "template-thumb-updated");
    EXPECT_EQ(sent[0].second, R"({"id":"tmpl-9","kind":"docs"})");

    // No window to tell, or one that cannot be told, is not the caller's failure.
    thumb_cache::note_updated(thumb_cache::Emit{}, "tmpl-9", "docs");
    // The exception has to be swallowed inside note_updated: the picture is already stored by
    // then, and a listener's trouble must not turn that into an error.
    const thumb_cache::Emit failing = [](std::string_view, const Json&) { throw std::runtime_error("window gone"); };
    EXPECT_NO_THROW(thumb_cache::note_updated(failing, "tmpl-9", "slides"));
}

// A fetch both returns the picture and leaves it in the cache with the deck's current revision,
// which later refreshes compare against.
TEST_F(TemplatePictures, a_slides_fetch_stores_the_medium_picture_with_the_revision) {
    const auto picture = run(thumb_cache::fetch_slide_template(context(), deck_id));
    ASSERT_TRUE(picture.ok()) << picture.error().message();
    EXPECT_TRUE(picture->starts_with(kPngSignature));
    EXPECT_EQ(thumb_cache::read_template_png("slides", deck_id), std::optional<std::string>(*picture));
    const auto paths = thumb_cache::template_paths("slides", deck_id);
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(thumb_cache::read_revision(paths->revision), google.revision(deck_id));
    // Without this check the comparison above could pass on two empty strings, since a missing
    // revision file also reads as empty.
    ASSERT_FALSE(google.revision(deck_id).empty());

    std::vector<std::string> sizes;
    for (const auto& request : google.google_requests()) {
        if (request.path().ends_with("/thumbnail"))
            sizes.push_back(request.query_value("thumbnailProperties.thumbnailSize").value_or("?"));
    }
    // Comparing the whole list also proves that just one thumbnail was asked for. A request
    // without a size would show up as "?".
    EXPECT_EQ(sizes, std::vector<std::string>{"MEDIUM"});
}

// Walks through the three outcomes of a refresh on one deck: same revision with the picture
// present, same revision with the picture gone, and a new revision. The returned bool tells
// whether a new picture was stored.
TEST_F(TemplatePictures, a_slides_refresh_downloads_only_a_changed_or_missing_picture) {
    ASSERT_TRUE(run(thumb_cache::fetch_slide_template(context(), deck_id)).ok());
    const auto paths = thumb_cache::template_paths("slides", deck_id);
    ASSERT_TRUE(paths.ok());
    // The counts are taken after the first fetch, so the checks below measure only what the
    // refreshes add.
    const std::size_t asked = deck_thumbnail_asks();
    const std::size_t downloaded = downloads();

    const auto unchanged = run(thumb_cache::refresh_slide_template(context(), deck_id));
    ASSERT_TRUE(unchanged.ok()) << unchanged.error().message();
    EXPECT_FALSE(*unchanged);
    EXPECT_EQ(deck_thumbnail_asks(), asked);
    EXPECT_EQ(downloads(), downloaded);

    // Only the picture is deleted. The stored revision still matches, so the refresh must look at
    // the picture file as well as at the revision.
    fs::remove(paths->picture);
    const auto missing = run(thumb_cache::refresh_slide_template(context(), deck_id));
    ASSERT_TRUE(missing.ok()) << missing.error().message();
    EXPECT_TRUE(*missing);
    EXPECT_EQ(downloads(), downloaded + 1);
    EXPECT_TRUE(thumb_cache::read_template_png("slides", deck_id).has_value());

    // Editing the deck through the API makes the fake give it a new revision, while the picture on
    // disk stays as it was.
    const Json edit = Json::parse(R"([{"insertText":{"objectId":"s1_title","insertionIndex":0,"text":"New "}}])");
    ASSERT_TRUE(run(gc::batch_update(context(), deck_id, edit)).ok());
    const auto changed = run(thumb_cache::refresh_slide_template(context(), deck_id));
    ASSERT_TRUE(changed.ok()) << changed.error().message();
    EXPECT_TRUE(*changed);
    // Two more than the start: one for the missing picture and one for the edit.
    EXPECT_EQ(downloads(), downloaded + 2);
    EXPECT_EQ(thumb_cache::read_revision(paths->revision), google.revision(deck_id));
}

// The stored revision and the reported one are both empty and therefore equal. A bare comparison
// would call the deck unchanged and keep "OLD" for good, so an empty revision has to count as a
// change each time.
TEST_F(TemplatePictures, an_empty_revision_never_counts_as_unchanged) {
    // Google answers the stamp without a revision id, twice.
    const std::string deck_path = std::string("/v1/presentations/") + deck_id;
    // fail() can also plant a successful reply: status 200 with a body that has slides but no
    // revision. It is planted twice, once for each round of the loop.
    google.fail({deck_path, false, "GET"}, 2, 200, R"({"slides":[{"objectId":"s1"}]})");
    const auto paths = thumb_cache::template_paths("slides", deck_id);
    ASSERT_TRUE(paths.ok());
    thumb_cache::write_template(paths->picture, "OLD", paths->revision, "");
    ASSERT_EQ(thumb_cache::read_revision(paths->revision), "");
    for (int round = 0; round < 2; ++round) {
        const auto refreshed = run(thumb_cache::refresh_slide_template(context(), deck_id));
        ASSERT_TRUE(refreshed.ok()) << refreshed.error().message();
        EXPECT_TRUE(*refreshed) << round;
    }
    EXPECT_EQ(downloads(), 2u);
    const auto picture = thumb_cache::read_template_png("slides", deck_id);
    ASSERT_TRUE(picture.has_value());
    // "OLD" does not start with the signature, so this shows that the file was overwritten.
    EXPECT_TRUE(picture->starts_with(kPngSignature));
}

// The thumbnail call itself succeeds with 200, but its body has no address to download from. Fetch
// and refresh both turn that into an Api error with status 502 before any download starts.
TEST_F(TemplatePictures, a_thumbnail_reply_without_an_address_is_a_502_and_stores_nothing) {
    const std::string thumbnail_path = std::string("/v1/presentations/") + deck_id + "/pages/";
    // The path stops before the page id, and the reply is planted twice: once for the fetch and
    // once for the refresh.
    google.fail({thumbnail_path, true}, 2, 200, R"({"width":800,"height":450})");
    const auto fetched = run(thumb_cache::fetch_slide_template(context(), deck_id));
    ASSERT_FALSE(fetched.ok());
    ASSERT_TRUE(fetched.error().is<gc::Api>()) << fetched.error().debug();
    EXPECT_EQ(fetched.error().get<gc::Api>()->status, 502);
    EXPECT_EQ(fetched.error().message(), "Google Slides answered 502: Google sent a thumbnail without a URL.");

    const auto refreshed = run(thumb_cache::refresh_slide_template(context(), deck_id));
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(refreshed.error().message(), "Google Slides answered 502: Google sent a thumbnail without a URL.");
    EXPECT_EQ(thumb_cache::read_template_png("slides", deck_id), std::nullopt);
    EXPECT_EQ(downloads(), 0u);
}

// Documents follow the same rules as decks, but the address of their thumbnail comes from Drive.
// An unchanged revision must therefore save the Drive request as well as the download.
TEST_F(TemplatePictures, a_document_fetch_and_refresh_follow_its_revision) {
    const auto picture = run(thumb_cache::fetch_doc_template(context(), document_id));
    ASSERT_TRUE(picture.ok()) << picture.error().message();
    EXPECT_TRUE(picture->starts_with(kPngSignature));
    const auto paths = thumb_cache::template_paths("docs", document_id);
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(thumb_cache::read_template_png("docs", document_id), std::optional<std::string>(*picture));
    EXPECT_EQ(thumb_cache::read_revision(paths->revision), "ALm37BVfixtureDocRev01");
    const std::size_t downloaded = downloads();
    const std::size_t drive_reads = requests_under("/drive/v3/files/");

    const auto unchanged = run(thumb_cache::refresh_doc_template(context(), document_id));
    ASSERT_TRUE(unchanged.ok()) << unchanged.error().message();
    EXPECT_FALSE(*unchanged);
    EXPECT_EQ(downloads(), downloaded);
    EXPECT_EQ(requests_under("/drive/v3/files/"), drive_reads) << "no thumbnail address was asked for";

    fs::remove(paths->picture);
    const auto missing = run(thumb_cache::refresh_doc_template(context(), document_id));
    ASSERT_TRUE(missing.ok()) << missing.error().message();
    EXPECT_TRUE(*missing);
    EXPECT_EQ(downloads(), downloaded + 1);
    EXPECT_TRUE(fs::is_regular_file(paths->picture));
}

// A plain file sits where the templates folder belongs, so no kind's folder can be created below
// it. A fetch still has a picture to hand to its caller and succeeds, while a refresh exists only
// to update the cache and so reports the failure.
TEST_F(TemplatePictures, a_cache_that_cannot_be_made_fails_a_refresh_but_not_a_fetch) {
    fs::create_directories(home.app_data() / "google-thumbs");
    hubtest::write_file(home.app_data() / "google-thumbs" / "templates", "a file where the folder goes");

    const auto fetched = run(thumb_cache::fetch_slide_template(context(), deck_id));
    ASSERT_TRUE(fetched.ok()) << fetched.error().message();
    EXPECT_TRUE(fetched->starts_with(kPngSignature));

    const auto refreshed = run(thumb_cache::refresh_doc_template(context(), document_id));
    ASSERT_FALSE(refreshed.ok());
    ASSERT_TRUE(refreshed.error().is<gc::Network>()) << refreshed.error().debug();
    // Only the start of the message is fixed; what follows it is left open.
    EXPECT_TRUE(refreshed.error().get<gc::Network>()->text.starts_with("Could not store thumbnails: "))
        << refreshed.error().get<gc::Network>()->text;
}

// All four entry points must fail with NeedsPermission and send no event, since thumbnails load in
// the background and should not ask the user for a grant.
TEST_F(TemplatePictures, a_file_not_yet_granted_fails_without_a_prompt) {
    google.set_verdict(deck_id, hubtest::BrokerVerdict::needs_permission());
    google.set_verdict(document_id, hubtest::BrokerVerdict::needs_permission());
    struct Case {
        const char* name;
        std::function<runtime::Task<gc::GError>()> run;
    };
    // Wraps tasks with different result types, a picture or a bool, into one type so that they fit
    // in a single table. The task is taken by value, so it lives in the coroutine's own frame
    // until it is awaited. A success is turned into a Backend error, which then fails the
    // NeedsPermission check.
    auto error_of = [](auto task) -> runtime::Task<gc::GError> {
        auto outcome = co_await std::move(task);
        if (outcome.ok()) co_return gc::GError(gc::Backend{"unexpectedly succeeded"});
        co_return outcome.take_error();
    };
    // Each entry builds its task only when called, so no request starts before its turn in the
    // loop.
    const std::vector<Case> cases{
        {"fetch slides", [&] { return error_of(thumb_cache::fetch_slide_template(context(), deck_id)); }},
        {"fetch docs", [&] { return error_of(thumb_cache::fetch_doc_template(context(), document_id)); }},
        {"refresh slides", [&] { return error_of(thumb_cache::refresh_slide_template(context(), deck_id)); }},
        {"refresh docs", [&] { return error_of(thumb_cache::refresh_doc_template(context(), document_id)); }},
    };
    for (const Case& c : cases) {
        const gc::GError error = run(c.run());
        EXPECT_TRUE(error.is<gc::NeedsPermission>()) << c.name << ": " << error.debug();
    }
    EXPECT_EQ(event_names(), std::vector<std::string>{});

    // The same missing grant outside the quiet scope is announced, so the
    // silence above is the quiet scope's doing.
    const auto loud = run(gc::access_token(context(), deck_id));
    ASSERT_FALSE(loud.ok());
    // The list holds this single event, so the four quiet calls have not sent one late either.
    EXPECT_EQ(event_names(), std::vector<std::string>{"gslides-grant-needed"});
}

}  // namespace template_pictures_test

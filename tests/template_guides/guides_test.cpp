// The guides' view of the templates store, the cache of guides and the
// loading of a guide, against the fake service.
#include "template_guides/guides.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "guide_world.h"
#include "slide_templates/lookup.h"
#include "sharing/sharing.h"
#include "support/stderr_capture.h"
#include "support/unreadable_files.h"
#include "template_guides/hooks.h"

namespace guides_test {
namespace {

namespace tg = template_guides;
namespace fs = std::filesystem;

// Adds nothing to the base; it gives these tests a suite name of their own.
class Guides : public GuideWorld {};

// Both the order and the filter matter here: "p-local" comes first in the PowerPoint list, yet the
// third entry must be "p-shared".
TEST_F(Guides, lists_slides_then_docs_then_only_the_shared_powerpoint_templates) {
    st::File file;
    file.google_slides = {slides("s1", "Review")};
    file.google_docs = {docs("d1", "Memo", shared_in("user", "me", "Mine", 2))};
    file.powerpoint = {pptx("p-local", "Local deck"), pptx("p-shared", "Shared deck", "proj-1", 4)};
    put_store(file);

    const auto all = tg::templates();
    // Stops the test on a wrong size, since the lines below index up to all[2].
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "s1");
    EXPECT_EQ(all[0].kind, "slides");
    EXPECT_EQ(all[0].file_id, "deck-s1");
    EXPECT_EQ(all[1].kind, "docs");
    EXPECT_EQ(all[1].file_id, "doc-d1");
    EXPECT_EQ(all[1].shared.guide_version, 2u);
    // A PowerPoint template is its own file; its share is its file's.
    EXPECT_EQ(all[2].id, "p-shared");
    EXPECT_EQ(all[2].file_id, "p-shared");
    EXPECT_EQ(all[2].url, "");
    EXPECT_EQ(all[2].shared.space->id, "proj-1");
    EXPECT_EQ(all[2].shared.guide_version, 4u);
    EXPECT_FALSE(all[2].shared.inherited_chart_defaults_id);
}

// The store holds names and ids that collide on purpose, so each query shows which rule is tried
// first. "Weekly" is the id of one template and the name of another; "weekly" is nobody's exact
// id, so it falls through to the name and finds s2.
TEST_F(Guides, finds_by_id_then_space_and_name_then_name_in_any_case) {
    st::File file;
    file.google_slides = {
        slides("Weekly", "Other"),                                       // a name that is another's id
        slides("s2", "Weekly"),                                           // local, no space
        slides("s3", "Deck", shared_in("project", "p1", "Org / Team", 1)),  // a space name with the separator
        slides("s4", "Été Plan"),
    };
    file.powerpoint = {pptx("p-local", "Never uploaded")};
    put_store(file);

    // For "Org / Team / Deck" a split at the first separator would look for the space "Org" and
    // the name "Team / Deck", and find nothing. The split at the last one gives "Org / Team" and
    // "Deck", which is s3.
    const struct {
        const char* query;
        const char* id;  // empty: not found
    } cases[] = {
        {"Weekly", "Weekly"},           // the exact id wins over the name
        {"  weekly  ", "s2"},           // trimmed, then by name ignoring case
        {"Org / Team / Deck", "s3"},    // split at the last separator
        {"Org / Team /  deck ", "s3"},  // the name part trimmed, any case
        {"Personal / Weekly", ""},      // a template without a space never matches the space form
        {"ÉTÉ PLAN", "s4"},             // full Unicode case
        {"Never uploaded", ""},         // a PowerPoint template not shared has no guide
    };
    for (const auto& c : cases) {
        const auto found = tg::find(c.query);
        if (*c.id) {
            ASSERT_TRUE(found.ok()) << c.query << ": " << found.error();
            EXPECT_EQ(found->id, c.id) << c.query;
        } else {
            ASSERT_FALSE(found.ok()) << c.query;
            // The message quotes the query trimmed but in the case it was typed, so the
            // expectation trims and does nothing more.
            const std::string trimmed = std::string(st::trim_text(c.query));
            EXPECT_EQ(found.error(), "There is no template \"" + trimmed + "\" with a guide. list_templates names them.");
        }
    }
}

// The id becomes a file name, so anything that could change the folder or the extension is
// refused. The empty id, a non-ASCII letter and a trailing newline are refused as well.
TEST_F(Guides, cache_paths_take_only_letters_digits_and_dashes) {
    for (const char* bad : {"", "a/b", "a.b", "..", "a b", "é", "id\n"}) {
        const auto path = tg::cache_path(*app, bad);
        ASSERT_FALSE(path.ok()) << bad;
        EXPECT_EQ(path.error(), "That is not a template id.");
    }
    const auto path = tg::cache_path(*app, "Tpl-09-x");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, cache_file("Tpl-09-x"));
    // A caller can write to the returned path at once, because the folder exists by the time the
    // path is handed out.
    EXPECT_TRUE(fs::is_directory(home_.app_data() / "template-guides"));
}

// Compares the file's exact bytes: spaces between tokens go, escaped letters become plain UTF-8
// and the members keep their order, with version ahead of guide.
TEST_F(Guides, the_cache_keeps_the_service_text_compact_and_damage_reads_as_none) {
    const Json guide = Json::parse(R"({"version": 2, "guide": {"purpose": "Board \u00e9t\u00e9", "naming": "{yyyy}"}})");
    tg::write_cache(*app, "t1", guide);
    EXPECT_EQ(hubtest::read_file(cache_file("t1")), R"({"version":2,"guide":{"purpose":"Board été","naming":"{yyyy}"}})");
    EXPECT_EQ(tg::read_cache(*app, "t1"), guide);

    // A file cut off in the middle, a file that does not exist and an id that cannot be a file
    // name all read as no cached guide, without an error for the caller to handle.
    put_cache("t2", R"({"version": 2, "gui)");
    EXPECT_FALSE(tg::read_cache(*app, "t2"));
    EXPECT_FALSE(tg::read_cache(*app, "t3"));
    EXPECT_FALSE(tg::read_cache(*app, "../t1"));
    // With a bad id the write does nothing. Joined to the cache folder, this one would have landed
    // one level up, which is where the next line looks.
    tg::write_cache(*app, "../escape", guide);
    EXPECT_FALSE(fs::exists(home_.app_data() / "escape.json"));
}

TEST_F(Guides, a_cached_guide_that_cannot_be_read_is_named_fetched_again_and_read_once_gone) {
    // Opening something that is not a regular file can block for ever, as a FIFO without a writer
    // does, and such a stall would hold up the whole run.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the guides' cache");
    st::File file;
    file.google_slides = {slides("s1", "Review", shared_in("project", "p1", "Design", 3))};
    put_store(file);
    const Json fresh = Json::parse(R"({"version": 3, "guide": {"purpose": "fresh"}})");
    google.set_template_guide("s1", fresh);
    // The folder is made by hand because a shape is put in place before anything has asked for a
    // cache path.
    fs::create_directories(cache_file("s1").parent_path());
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        shape.make(cache_file("s1"));
        {
            // The capture lives in its own block, so it covers the direct read alone and not the
            // load that follows.
            const hubtest::StderrCapture log;
            EXPECT_FALSE(tg::read_cache(*app, "s1"));
            EXPECT_NE(log.text().find("could not read " + cache_file("s1").string() + ": "), std::string::npos)
                << log.text();
        }
        // Only a cache: the guide still comes, from the service.
        const std::size_t before = guide_requests("s1");
        const auto loaded = load("s1", false);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(*loaded, fresh);
        EXPECT_EQ(guide_requests("s1") - before, 1u);
        // Once it is gone, a cached copy is read again and spares the service.
        hubtest::remove_shape(cache_file("s1"));
        // Version 3 equals the template's guide_version, so this copy is current. Its purpose
        // differs from the service's, which shows where a loaded guide came from.
        put_cache("s1", R"({"version": 3, "guide": {"purpose": "cached"}})");
        const auto cached = load("s1", false);
        ASSERT_TRUE(cached.ok()) << cached.error();
        EXPECT_EQ(cached->at("guide").at("purpose"), "cached");
        // Still measured from the same starting count: the one request is the earlier fetch, so
        // the second load added none.
        EXPECT_EQ(guide_requests("s1") - before, 1u);
        // Clears the path so that the next shape can be made there.
        fs::remove(cache_file("s1"));
    }
}

// A load without force compares the cached version with the template's guide_version, here 3. Only
// an integer counts as a version: "3" as text and 3.0 both read as 0, so those copies are outdated
// although they look equal.
TEST_F(Guides, a_current_cache_spares_the_service_and_anything_but_a_number_is_version_0) {
    st::File file;
    file.google_slides = {slides("s1", "Review", shared_in("project", "p1", "Design", 3))};
    put_store(file);
    google.set_template_guide("s1", Json::parse(R"({"version": 3, "guide": {"purpose": "fresh"}})"));

    const struct {
        const char* cached;
        bool asks;
    } cases[] = {
        {R"({"version": 3, "guide": {"purpose": "cached"}})", false},
        {R"({"version": "3", "guide": {"purpose": "cached"}})", true},
        {R"({"version": 3.0, "guide": {"purpose": "cached"}})", true},
        {R"({"version": 2, "guide": {"purpose": "cached"}})", true},
        {R"({"version": -3, "guide": {"purpose": "cached"}})", true},
    };
    for (const auto& c : cases) {
        // Needed in each round, since a fetch in the round before has replaced the file with the
        // fresh guide at version 3.
        put_cache("s1", c.cached);
        const std::size_t before = guide_requests("s1");
        const auto loaded = load("s1", false);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(guide_requests("s1") - before, c.asks ? 1u : 0u) << c.cached;
        EXPECT_EQ(loaded->at("guide").at("purpose"), c.asks ? "fresh" : "cached") << c.cached;
        // What was fetched replaced the cache.
        if (c.asks) {
            EXPECT_EQ(tg::read_cache(*app, "s1"), *loaded);
        }
    }
}

// Two cases give a placeholder with an empty guide and version 0: a local template without a
// cached guide, and a shared one whose guide_version is 0. Only the first carries the "local"
// member, and can_edit follows the template.
TEST_F(Guides, placeholders_stand_in_where_there_is_no_guide_to_read) {
    st::File file;
    file.google_slides = {slides("local", "Local"), slides("shared", "Shared", shared_in("project", "p1", "Design", 0, false))};
    put_store(file);

    // Force has no effect here: a local template has no guide on the service, so there is nothing
    // to ask for.
    const auto local = load("local", true);
    ASSERT_TRUE(local.ok()) << local.error();
    EXPECT_EQ(*local, Json::parse(R"({"can_edit": true, "guide": {}, "local": true, "version": 0})"));
    const auto shared = load("shared", false);
    ASSERT_TRUE(shared.ok()) << shared.error();
    EXPECT_EQ(*shared, Json::parse(R"({"can_edit": false, "guide": {}, "version": 0})"));
    EXPECT_TRUE(google.service_requests().empty());
    // The placeholder is not saved, so it can never be mistaken later for a real cached guide.
    EXPECT_FALSE(fs::exists(cache_file("local")));

    // A local template's cached guide is served whatever the force flag.
    put_cache("local", R"({"version": 5, "guide": {"purpose": "kept"}})");
    EXPECT_EQ(load("local", true)->at("version"), 5);
    // Forcing asks the service even at version 0; it has no guide.
    const auto forced = load("shared", true);
    ASSERT_FALSE(forced.ok());
    // The service's answer for a guide it does not have is turned into this message, and the load
    // fails instead of giving the placeholder again.
    EXPECT_EQ(forced.error(), "That is no longer shared with you.");
    EXPECT_EQ(guide_requests("shared"), 1u);
    EXPECT_EQ(guide_requests("local"), 0u);
}

// Without a cached copy the failure has to reach the caller; with one, an old guide is better than
// none. The version does not have to match for that: the copy below is at 1 while the template is
// at 4.
TEST_F(Guides, an_unreachable_service_leaves_the_stale_copy_or_its_failure) {
    st::File file;
    file.google_slides = {slides("s1", "Review", shared_in("project", "p1", "Design", 4))};
    put_store(file);
    reply("GET", "/api/document-templates/s1/guide", 500, R"({"message": "down for maintenance"})");
    const auto missing = load("s1", false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "down for maintenance");

    put_cache("s1", R"({"version": 1, "guide": {"purpose": "stale"}})");
    // Aims at port 1 of the local machine, where normally nothing listens, so that the connection
    // itself fails instead of bringing back an error status.
    home_.env().set("PLOTWRIGHT_URL", "http://127.0.0.1:1");
    const auto stale = load("s1", false);
    ASSERT_TRUE(stale.ok()) << stale.error();
    EXPECT_EQ(stale->at("guide").at("purpose"), "stale");
}

// The id holds a space and a slash. Sent as it is, the slash would split the path into another
// segment, so they must travel as %20 and %2F. The reply has version and guide at its top level,
// with no "data" member around them.
TEST_F(Guides, a_reply_without_data_is_the_guide_itself_and_ids_travel_encoded) {
    st::File file;
    file.google_docs = {docs("d 1/x", "Memo", shared_in("user", "me", "Mine", 1))};
    put_store(file);
    reply("GET", "/api/document-templates/d%201%2Fx/guide", 200, R"({"version": 1, "guide": {"cadence": "weekly"}})");
    const auto loaded = load("d 1/x", false);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->at("guide").at("cadence"), "weekly");
    const auto requests = google.service_requests();
    // Guards the index on the next line and shows that one load makes one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/document-templates/d%201%2Fx/guide");
    // Not a cache file name: served, never written.
    EXPECT_FALSE(fs::exists(home_.app_data() / "template-guides" / "d 1"));
}

// Each template stands for one outcome. At cache 2 against guide_version 2 "current" is left
// alone; at 2 against 3 "outdated" is fetched; "failing" has no cache and no guide on the service.
// Cached files go when their template has guide_version 0 or is not in the store.
TEST_F(Guides, the_refresh_loads_what_is_outdated_announces_it_and_prunes_the_rest) {
    st::File file;
    file.google_slides = {
        slides("current", "Current", shared_in("project", "p1", "Design", 2)),
        slides("outdated", "Outdated", shared_in("project", "p1", "Design", 3)),
        slides("failing", "Failing", shared_in("project", "p1", "Design", 1)),
        slides("noguide", "No guide", shared_in("project", "p1", "Design", 0)),
        slides("local", "Local"),
    };
    put_store(file);
    google.set_template_guide("outdated", Json::parse(R"({"version": 3, "guide": {"purpose": "new"}})"));
    put_cache("current", R"({"version": 2, "guide": {}})");
    put_cache("outdated", R"({"version": 2, "guide": {"purpose": "old"}})");
    put_cache("noguide", R"({"version": 1, "guide": {}})");
    put_cache("local", R"({"version": 1, "guide": {}})");
    put_cache("gone", R"({"version": 1, "guide": {}})");
    // A file without the .json ending cannot belong to any template, so pruning removes it too.
    hubtest::write_file(home_.app_data() / "template-guides" / "stray", "x");

    // One template's failed fetch does not fail the refresh, nor does it stop the others from
    // being updated.
    ASSERT_TRUE(runtime.block_on(tg::refresh(app)).ok());
    // Only a guide that was really replaced is announced: neither the failed one nor the pruned
    // ones appear.
    EXPECT_EQ(announced(), std::vector<std::string>{"outdated"});
    EXPECT_EQ(guide_requests("current"), 0u);
    EXPECT_EQ(guide_requests("failing"), 1u);
    EXPECT_EQ(tg::read_cache(*app, "outdated")->at("guide").at("purpose"), "new");
    EXPECT_TRUE(fs::exists(cache_file("current")));
    // A local template's cached guide has no copy on the service to be fetched again, so pruning
    // must keep it.
    EXPECT_TRUE(fs::exists(cache_file("local")));
    EXPECT_FALSE(fs::exists(cache_file("noguide")));
    EXPECT_FALSE(fs::exists(cache_file("gone")));
    EXPECT_FALSE(fs::exists(home_.app_data() / "template-guides" / "stray"));
}

TEST_F(Guides, the_sharing_run_refreshes_guides_once_installed) {
    tg::install(app);
    st::File file;
    file.google_slides = {slides("s1", "Review", shared_in("project", "p1", "Design", 1))};
    put_store(file);
    google.set_template_guide("s1", Json::parse(R"({"version": 1, "guide": {"purpose": "from the run"}})"));
    // Calls the installed hook directly, as a sharing run would, instead of going through a whole
    // run.
    ASSERT_TRUE(runtime.block_on(app->guide_refresh()(app)).ok());
    EXPECT_EQ(tg::read_cache(*app, "s1")->at("guide").at("purpose"), "from the run");
    tg::uninstall(*app);
    EXPECT_FALSE(app->guide_refresh());
}

TEST(GuidePaths, local_pptx_paths_are_told_from_web_addresses_and_references) {
    const struct {
        const char* reference;
        bool local;
    } cases[] = {
        {"/Users/me/Deck.PPTX", true},   {"deck.pptx", true},
        {"https://example.com/deck.pptx", false}, {"gslides:abc", false},
        {"/Users/me/deck.pptx.bak", false},        {"file://x/deck.pptx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tg::is_pptx_path(c.reference), c.local) << c.reference;
}

TEST(GuidePaths, canonical_resolves_links_and_leaves_what_does_not_exist) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "real.pptx", "x");
    fs::create_symlink(dir / "real.pptx", dir / "link.pptx");
    // The expected value is resolved too, because the temporary folder may itself lie behind a
    // link.
    const std::string real = fs::canonical(dir / "real.pptx").string();
    EXPECT_EQ(tg::canonical((dir / "link.pptx").string()), real);
    // The folder "sub" does not exist, so the path cannot be resolved and comes back unchanged. It
    // is not shortened as text, although dropping "sub/.." would name a real file.
    EXPECT_EQ(tg::canonical((dir / "sub" / ".." / "real.pptx").string()), (dir / "sub" / ".." / "real.pptx").string());
    EXPECT_EQ(tg::canonical((dir / "." / "real.pptx").string()), real);
    EXPECT_EQ(tg::canonical("/no/such/deck.pptx"), "/no/such/deck.pptx");
}

TEST_F(Guides, pptx_sha_is_the_sha256_of_the_template_bytes) {
    st::File file;
    file.powerpoint = {pptx("p1", "Deck", "proj-1", 1)};
    put_store(file);
    const std::filesystem::path stored = st::stored_pptx("p1").value();
    // Replaces the blank deck that put_store wrote, so the hash must come from the file as it
    // stands now.
    hubtest::write_file(stored, "template bytes");
    // Python's hashlib as the peer.
    const std::string command = "/usr/bin/python3 -c \"import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb')"
                                ".read()).hexdigest(), end='')\" '" + stored.string() + "'";
    std::string expected;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (fgets(buffer, sizeof buffer, pipe)) expected += buffer;
        pclose(pipe);
    }
    // A SHA-256 digest is 64 hex digits. If Python could not run, the text is empty and the test
    // stops here instead of comparing with nothing.
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(tg::pptx_sha("p1"), expected);
    // An unknown id and a known template whose file is gone both give no hash.
    EXPECT_FALSE(tg::pptx_sha("nope"));
    fs::remove(stored);
    EXPECT_FALSE(tg::pptx_sha("p1"));
}

}  // namespace
}  // namespace guides_test

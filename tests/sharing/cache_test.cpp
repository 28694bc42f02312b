/*
 * Checks the stored copy of shared projects, chart-defaults sets and template spaces, from its
 * JSON text to the answers built on it. Most tests run in an isolated signed-in home: they build a
 * Cache, let sharing::save write sharing.json, then compare what load, sharing_state or
 * project_set_style make of that file. Python scripts act as the reference for the exact text and
 * for the refusal of repeated members. State is shared through the file and through the flags and
 * project store held by the Sharing object, so a save or a registration has to come before the
 * call that depends on it.
 */
#include "sharing/cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"
#include "pptx_file/write_atomic.h"
#include "sharing/sharing.h"
#include "sharing_peers.h"
#include "support/env.h"
#include "support/stderr_capture.h"
#include "support/unreadable_files.h"

namespace sharing_cache_test {

namespace fs = std::filesystem;
using core::Json;
using sharing::Cache;
using sharing::ProjectSets;

// Unwraps the result without a check, so it is meant for literals known to be valid JSON, not for
// text whose refusal is under test.
Json parsed(const char* text) { return core::parse_json(text).value(); }

// The projects index as far as the cache reads it: which service projects
// are linked to which local ones.
class LinkedProjects : public sharing::ProjectStore {
   public:
    explicit LinkedProjects(std::map<std::string, std::string> linked) : linked_(std::move(linked)) {}
    std::vector<sharing::UnregisteredProject> unregistered() override { return {}; }
    // Keys are service project ids and values are local workspace ids: {"p1", "ws-1"} puts "ws-1"
    // into the workspace_id of project p1 in the state.
    std::map<std::string, std::string> linked_projects() override { return linked_; }
    // Fails instead of reporting success, so code that tried to link through this store would get
    // an error rather than a link that was never recorded.
    core::Status link_project(std::string_view, std::optional<std::string>) override {
        return core::fail("not used here");
    }
    void set_name_from_backend(std::string_view, std::string_view) override {}

   private:
    std::map<std::string, std::string> linked_;
};

// Member order matters here: app is built from signed_in.sessions(), and members are initialised
// in the order they are declared, so signed_in has to stay above app. Destruction runs the other
// way round, and app goes first.
class SharingCache : public testing::Test {
   protected:
    // Built from the home's folder rather than from sharing::file_path, so a cache stored under
    // another name or in another place fails the tests that read this file directly.
    fs::path cache_file() { return signed_in.home().app_data() / "sharing.json"; }

    sharingtest::SignedHome signed_in{"cache-token"};
    // The default application-data folder of the isolated home.
    std::shared_ptr<sharing::Sharing> app = sharing::Sharing::create({.sessions = signed_in.sessions()});
};

// ---------------------------------------------------------------- writing

Cache rich_cache() {
    // The strings and numbers are picked where JSON writers tend to differ. Strings mix non-ASCII
    // text, quotes, backslashes and control characters. Among the numbers, 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, and 18446744073709551615 is the largest unsigned
    // 64-bit value. Python writes the float 1e15 as 1000000000000000.0 but 1e16 as 1e+16, so
    // 9.999999999999998e15 and 1e16 sit on either side of that switch; 0.0001 and 5e-5 do the same
    // for small values.
    Cache cache;
    cache.projects = {
        parsed(R"({"id": "p1", "name": "Équipe ☃ 日本語 \"quoted\" \\ back",
                   "members": [{"email": "a@example.com", "role": null}], "can": {"delete": true}})"),
        parsed(R"({"id": "p2", "name": "ctl \u0001\u0008\t\n\f\r\u001f\u007f end", "empty": {}, "none": []})"),
        parsed(R"({"numbers": [0, -1, 42, 3.5, -0.25, 0.1, 1e-7, 2.5e-5, 1.0, 100.0, 123456789012345.0,
                               1e300, -1.5e-300, 9007199254740993, 18446744073709551615, -9223372036854775808,
                               1e15, -1e15, 1234567890123456.8, 9.999999999999998e15, 1e16, 123456789012345.6, -0.0,
                               0.0001, 0.00012345, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
                               0.30000000000000004, 1e23, 4.35, 5e-5, 123e-20]})"),
    };
    ProjectSets first;
    first.project_id = "p1";
    first.default_id = "set-1";
    first.can_edit = true;
    first.sets = {parsed(R"({"id": "set-1", "name": "Brand ✓", "thumbnail": "data:image/png;base64,AAA=",
                            "style": {"palette": ["#112233", "#AABBCC"], "font": {"size": 12.5}}})")};
    first.organization_sets = {parsed(R"({"id": "org-1", "name": "Org", "style": null})")};
    // Only the id is set, so the defaults of the other members (no default set, no right to edit,
    // empty lists) go through the same round trip as the filled entry above.
    ProjectSets second;
    second.project_id = "p2";
    cache.project_sets = {first, second};
    cache.spaces = {parsed(R"({"type": "project", "id": "p1", "name": "Équipe", "can_edit": false})"),
                    parsed(R"({"type": "user", "id": "me", "name": "My templates", "can_edit": true})")};
    return cache;
}

TEST_F(SharingCache, the_file_is_what_python_writes_for_the_same_value_and_reads_back_unchanged) {
    const Cache cache = rich_cache();
    // The save has to come first and succeed: the text read below and the path handed to the
    // Python script both refer to the file it leaves behind.
    ASSERT_TRUE(sharing::save(*app, cache).ok());
    const std::string written = hubtest::read_file(cache_file());

    // Compares whole texts, so a difference in indentation, escaping, member order or number
    // format fails even where both texts mean the same value.
    EXPECT_EQ(written, sharingtest::python_oracle({"pretty", cache_file().string()}));
    EXPECT_NE(written.back(), '\n');
    const auto read = sharing::parse_cache(written);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, cache);
    // The check above parses the text directly; this one goes through the app, which also has to
    // find the file by itself.
    EXPECT_EQ(sharing::load(*app), cache);
}

TEST_F(SharingCache, members_are_written_in_their_fixed_order_with_a_missing_default_as_null) {
    Cache cache;
    ProjectSets sets;
    sets.project_id = "p9";
    sets.sets = {Json::object()};
    cache.project_sets = {sets};
    // The expected text fixes the layout too: two spaces per level, filled lists spread over
    // lines, and empty lists and objects kept on one line as [] and {}. An unset default_id is
    // written as null instead of being left out.
    EXPECT_EQ(sharing::cache_text(cache),
              "{\n"
              "  \"projects\": [],\n"
              "  \"project_sets\": [\n"
              "    {\n"
              "      \"project_id\": \"p9\",\n"
              "      \"default_id\": null,\n"
              "      \"can_edit\": false,\n"
              "      \"sets\": [\n"
              "        {}\n"
              "      ],\n"
              "      \"organization_sets\": []\n"
              "    }\n"
              "  ],\n"
              "  \"spaces\": []\n"
              "}");
}

TEST_F(SharingCache, a_save_recreates_a_removed_folder_and_reports_what_it_cannot_do) {
    ASSERT_TRUE(sharing::save(*app, rich_cache()).ok());
    // Takes away the folder and not just the file, so the next save has to make the folder again
    // before it can write.
    fs::remove_all(signed_in.home().app_data());
    ASSERT_TRUE(sharing::save(*app, Cache{}).ok());
    EXPECT_EQ(sharing::load(*app), Cache{});
    // Needed beside the load above, because a missing file also loads as Cache{}; only the file's
    // presence shows that the save wrote something.
    EXPECT_TRUE(fs::is_regular_file(cache_file()));

    // A failed write leaves the old file as it was.
    ASSERT_TRUE(sharing::save(*app, rich_cache()).ok());
    const std::string before = hubtest::read_file(cache_file());
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::write);
    const auto failed = sharing::save(*app, Cache{});
    // The fault is switched off before the first assertion. ASSERT_FALSE leaves the test body when
    // it fails, and a reset placed after it would be skipped, leaving the fault set for later
    // saves.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().starts_with("Could not store shared projects: ")) << failed.error();
    EXPECT_EQ(hubtest::read_file(cache_file()), before);

    // A folder that cannot be made.
    hubtest::TempDir elsewhere;
    // A regular file stands where a parent folder is needed, so "blocker/app-data" cannot be
    // created below it.
    hubtest::write_file(elsewhere / "blocker", "a file, not a folder");
    auto blocked = sharing::Sharing::create(
        {.app_data_dir = [&]() -> core::Result<fs::path> { return elsewhere / "blocker" / "app-data"; }});
    const auto not_made = sharing::save(*blocked, Cache{});
    ASSERT_FALSE(not_made.ok());
    EXPECT_TRUE(not_made.error().starts_with("Could not store shared projects: ")) << not_made.error();
    // The same obstacle shows up differently by call: save and file_path report a failure, while
    // load answers with an empty cache.
    EXPECT_FALSE(sharing::file_path(*blocked).ok());
    EXPECT_EQ(sharing::load(*blocked), Cache{});

    // The path resolver's own text passes unchanged.
    auto unresolved =
        sharing::Sharing::create({.app_data_dir = []() -> core::Result<fs::path> { return core::fail("no home"); }});
    const auto unplaced = sharing::save(*unresolved, Cache{});
    ASSERT_FALSE(unplaced.ok());
    // Compared in full and not by its start, because the "Could not store shared projects: "
    // prefix used for write failures must not be added here.
    EXPECT_EQ(unplaced.error(), "no home");
}

// ---------------------------------------------------------------- reading

TEST_F(SharingCache, a_member_given_twice_anywhere_is_refused_where_python_refuses_it) {
    const char* texts[] = {
        R"({"projects": [], "projects": []})",
        R"({"projects": [{"id": "p1", "name": "a", "name": "b"}]})",
        R"({"project_sets": [{"project_id": "p1", "can_edit": true, "can_edit": false}]})",
        R"({"project_sets": [{"project_id": "p1", "sets": [{"style": {"x": 1, "y": {"z": 1, "z": 2}}}]}]})",
        R"({"spaces": [{"id": "a", "\u0069d": "b"}]})",
        R"({"projects": [{"id": "p1"}, {"id": "p2"}], "spaces": [{"id": "p1"}]})",
        R"({"projects": [{"Id": "x", "id": "y", "id ": "z"}]})",
        R"({"projects": [{"a": {"k": 1}, "b": {"k": 2}}]})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        hubtest::TempDir dir;
        hubtest::write_file(dir / "case.json", text);
        const std::string python = sharingtest::python_oracle({"strict", (dir / "case.json").string()});
        // Without this check, any other output of the script, such as an error text, would count
        // as a refusal below and could agree with ours by accident.
        ASSERT_TRUE(python == "ok" || python == "duplicate") << python;
        const auto ours = sharing::parse_cache(text);
        // Only acceptance is compared, since the wording of our error need not match the script's.
        EXPECT_EQ(ours.ok(), python == "ok") << (ours.ok() ? "read" : ours.error());
    }
}

TEST_F(SharingCache, reads_members_in_any_order_and_refuses_a_file_of_the_wrong_shape) {
    // Expected caches are listed as projects, project_sets, spaces. Absent members take their
    // defaults and unknown ones are skipped, but an entry of project_sets needs a text project_id.
    // Null is accepted for default_id, where it means no default, and refused for can_edit, sets
    // and spaces. One bad member refuses the whole file: "spaces null" is unreadable although its
    // project is well formed.
    const struct {
        const char* name;
        const char* text;
        std::optional<Cache> expected;  // none: unreadable
    } cases[] = {
        {"empty object", "{}", Cache{}},
        {"only projects", R"({"projects": [{"id": "p1"}]})", Cache{{parsed(R"({"id": "p1"})")}, {}, {}}},
        {"any order, unknown ignored",
         R"({"spaces": [1], "extra": {"a": null}, "project_sets": [{"sets": [], "project_id": "p1",
             "default_id": null, "later": 1}], "projects": []})",
         Cache{{}, {ProjectSets{"p1", std::nullopt, false, {}, {}}}, {Json(1)}}},
        {"every project-sets member",
         R"({"project_sets": [{"organization_sets": [{"id": "o"}], "can_edit": true, "default_id": "d",
             "project_id": "p"}]})",
         Cache{{}, {ProjectSets{"p", "d", true, {}, {parsed(R"({"id": "o"})")}}}, {}}},
        {"project sets without project_id", R"({"project_sets": [{"default_id": "d"}]})", std::nullopt},
        {"project_id not text", R"({"project_sets": [{"project_id": 7}]})", std::nullopt},
        {"spaces null", R"({"projects": [{"id": "p1"}], "spaces": null})", std::nullopt},
        {"projects an object", R"({"projects": {}})", std::nullopt},
        {"can_edit not boolean", R"({"project_sets": [{"project_id": "p", "can_edit": "yes"}]})", std::nullopt},
        {"can_edit null", R"({"project_sets": [{"project_id": "p", "can_edit": null}]})", std::nullopt},
        {"default_id a number", R"({"project_sets": [{"project_id": "p", "default_id": 3}]})", std::nullopt},
        {"sets null", R"({"project_sets": [{"project_id": "p", "sets": null}]})", std::nullopt},
        {"project sets entry not an object", R"({"project_sets": ["p"]})", std::nullopt},
        {"an array", R"([[], [], []])", std::nullopt},
        {"not JSON", R"({"projects": [)", std::nullopt},
        {"trailing text", R"({} {})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = sharing::parse_cache(c.text);
        // Stops the test on a mismatch, because the comparison below dereferences the result
        // whenever a cache is expected.
        ASSERT_EQ(read.ok(), c.expected.has_value()) << (read.ok() ? "read" : read.error());
        if (c.expected) {
            EXPECT_EQ(*read, *c.expected);
        }

        // load() sees the same, an unreadable file as the empty cache, and
        // leaves the file alone.
        hubtest::write_file(cache_file(), c.text);
        EXPECT_EQ(sharing::load(*app), c.expected.value_or(Cache{}));
        // Reading must not repair or rewrite the file, even when its content was refused.
        EXPECT_EQ(hubtest::read_file(cache_file()), c.text);
    }
}

TEST_F(SharingCache, a_file_that_cannot_be_read_is_named_reads_as_empty_and_reads_again_once_gone) {
    // Covers the whole loop, for the case that reading one of the shapes does not return.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the sharing cache");
    const Cache cache = rich_cache();
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        // On the first pass nothing has been saved yet, so the folder has to exist before the
        // shape can be put in it.
        fs::create_directories(cache_file().parent_path());
        shape.make(cache_file());
        {
            // Lives in its own block so that capturing ends before the recovery steps below, whose
            // messages are not part of the check.
            const hubtest::StderrCapture log;
            EXPECT_EQ(sharing::load(*app), Cache{});
            // The state is built on the same unreadable file and has to give an empty project list
            // instead of failing.
            EXPECT_EQ(sharing::sharing_state(*app)["projects"], Json::array());
            EXPECT_NE(log.text().find("could not read " + cache_file().string() + ": "), std::string::npos)
                << log.text();
        }
        hubtest::remove_shape(cache_file());
        ASSERT_TRUE(sharing::save(*app, cache).ok());
        EXPECT_EQ(sharing::load(*app), cache);
        // Frees the path for the next shape, which is made in exactly this place.
        fs::remove(cache_file());
    }
}

// ---------------------------------------------------------------- the state

TEST_F(SharingCache, without_a_file_the_state_lists_nothing_and_carries_the_flags) {
    const Json expected_signed_in = {{"signed_in", true},
                                     {"registration_available", true},
                                     {"sync_failed", false},
                                     {"projects", Json::array()},
                                     {"spaces", Json::array()}};
    EXPECT_EQ(sharing::sharing_state(*app), expected_signed_in);
    // Asking for the state only reads; it must not leave an empty cache file behind.
    EXPECT_FALSE(fs::exists(cache_file()));

    // This flag is reversed in the answer: registration_off set to true appears as
    // registration_available false, while sync_failed is passed on as it is.
    app->registration_off.store(true);
    app->sync_failed.store(true);
    Json flagged = expected_signed_in;
    flagged["registration_available"] = false;
    flagged["sync_failed"] = true;
    EXPECT_EQ(sharing::sharing_state(*app), flagged);

    // A second home without a session. The Sharing object made from it starts with its own flags,
    // so the two set on app above do not show up and signed_in is the only difference expected.
    sharingtest::SignedHome signed_out(std::nullopt);
    auto nobody = sharing::Sharing::create({.sessions = signed_out.sessions()});
    Json out = expected_signed_in;
    out["signed_in"] = false;
    EXPECT_EQ(sharing::sharing_state(*nobody), out);
}

TEST_F(SharingCache, the_state_links_projects_and_lists_their_own_chart_defaults_sets) {
    Cache cache;
    // Each entry takes another path: p1 has a stale workspace_id that the link replaces, p2
    // carries its own chart_defaults and has no stored sets to replace them, the third has no id,
    // and the last is not an object and passes through unchanged.
    cache.projects = {
        parsed(R"({"id": "p1", "name": "Linked", "workspace_id": "stale"})"),
        parsed(R"({"id": "p2", "name": "Unlinked", "chart_defaults": "as the service sent it"})"),
        parsed(R"({"name": "No id"})"),
        parsed(R"("not an object")"),
    };
    ProjectSets sets;
    sets.project_id = "p1";
    sets.can_edit = true;
    sets.sets = {parsed(R"({"id": "s1", "name": "Brand", "thumbnail": "t.png", "style": {"a": 1}})"),
                 parsed(R"({"id": "s2", "name": "Plain"})")};
    // Organisation sets are stored but do not appear in the expected state, where chart_defaults
    // lists just the project's own sets.
    sets.organization_sets = {parsed(R"({"id": "o1", "name": "Org"})")};
    ProjectSets unlisted;
    // No cached project has this id, so its sets must not turn up and must not create a project
    // entry.
    unlisted.project_id = "p-gone";
    unlisted.default_id = "x";
    cache.project_sets = {sets, unlisted};
    cache.spaces = {parsed(R"({"type": "user", "id": "me", "name": "Mine", "can_edit": true})")};
    ASSERT_TRUE(sharing::save(*app, cache).ok());

    // The empty key catches the project without an id: it is looked up as "" and so gets
    // "ws-empty-id".
    app->register_projects(
        std::make_shared<LinkedProjects>(std::map<std::string, std::string>{{"p1", "ws-1"}, {"", "ws-empty-id"}}));
    // Sets are cut down to id, name and thumbnail. The style of s1 is dropped, and s2, which has
    // no thumbnail, gets an explicit null.
    const Json expected = parsed(R"({
        "signed_in": true, "registration_available": true, "sync_failed": false,
        "projects": [
            {"id": "p1", "name": "Linked", "workspace_id": "ws-1",
             "chart_defaults": {"default_id": null, "can_edit": true, "sets": [
                 {"id": "s1", "name": "Brand", "thumbnail": "t.png"},
                 {"id": "s2", "name": "Plain", "thumbnail": null}]}},
            {"id": "p2", "name": "Unlinked", "chart_defaults": "as the service sent it", "workspace_id": null},
            {"name": "No id", "workspace_id": "ws-empty-id"},
            "not an object"],
        "spaces": [{"type": "user", "id": "me", "name": "Mine", "can_edit": true}]})");
    EXPECT_EQ(sharing::sharing_state(*app), expected);

    // Until the projects index registers, nothing is linked.
    app->register_projects(nullptr);
    const Json unlinked = sharing::sharing_state(*app);
    EXPECT_EQ(unlinked["projects"][0]["workspace_id"], Json());
    // The sets come from the cache file and not from the store, so they stay the same when the
    // links are gone.
    EXPECT_EQ(unlinked["projects"][0]["chart_defaults"], expected["projects"][0]["chart_defaults"]);
}

TEST_F(SharingCache, a_set_style_is_found_by_id_own_sets_first_and_earlier_projects_first) {
    Cache cache;
    ProjectSets first;
    first.project_id = "p1";
    // "shared" appears again in the second project with another style, so the answer shows which
    // project was searched first.
    first.sets = {parsed(R"({"id": "shared", "style": "first project"})"), parsed(R"({"id": "bare"})")};
    first.organization_sets = {parsed(R"({"id": "own-later", "style": "organisation"})"),
                               parsed(R"({"id": "org-only", "style": {"from": "organisation"}})")};
    ProjectSets second;
    second.project_id = "p2";
    second.sets = {parsed(R"({"id": "shared", "style": "second project"})"),
                   parsed(R"({"id": "own-later", "style": "second's own"})"), parsed(R"({"id": 5, "style": "n"})")};
    cache.project_sets = {first, second};
    ASSERT_TRUE(sharing::save(*app, cache).ok());

    // Project order outranks the kind of set: "own-later" is an organisation set in the first
    // project and an own set in the second, and the first project wins. A set found without a
    // style gives a null Json, while an unknown id gives no value at all. Ids match exactly, so
    // "SHARED" finds nothing, and the set whose id is the number 5 is not found under "5".
    const struct {
        const char* id;
        std::optional<Json> expected;
    } cases[] = {
        {"shared", Json("first project")},
        {"org-only", parsed(R"({"from": "organisation"})")},
        {"own-later", Json("organisation")},
        {"bare", Json()},
        {"SHARED", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(sharing::project_set_style(*app, c.id), c.expected);
    }
    fs::remove(cache_file());
    // Once the file is gone the style is gone too, so the lookup follows the file and not what was
    // saved earlier.
    EXPECT_EQ(sharing::project_set_style(*app, "shared"), std::nullopt);
}

}  // namespace sharing_cache_test

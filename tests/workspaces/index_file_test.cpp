// The projects index file, the preferences file, ids and time stamps.
#include "core/json.h"
#include "index_fixture.h"
#include "pptx_file/write_atomic.h"
#include "support/stderr_capture.h"
#include "support/unreadable_files.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace workspaces_test;
using core::Json;
using workspaces::ConversationSummary;
using workspaces::GoogleFile;
using workspaces::Index;
using workspaces::Workspace;

// Checks how the projects index and the preferences file travel between memory and disk, along
// with new ids and time stamps. Tests change state through the workspaces functions, then compare
// the bytes on disk with what a fresh read returns once the in-memory index has been dropped. That
// index is shared by the whole process behind the STATE mutex, so direct use of index_mut,
// snapshot_index or save_index happens with the mutex held, while list_workspaces and
// add_workspace are called without it. The sample pairs records without optional fields with
// records that carry them.
Index sample_index() {
    Workspace plain{"0a1b2c3d4e", "Zoë's Q3 — Bericht", "/home/zoë/Q3 \"deck\"", 1767225600123, {}, std::nullopt};
    Workspace linked{"ffffffffff", "日本語", "/srv/p", 1, {{"gslides:abc", "Deck ✓"}, {"gdocs:xyz", "Notes\n\t\"x\""}},
                     std::string("svc-7")};
    ConversationSummary chat{"c0c0c0c0c0", "0a1b2c3d4e", "Chat ü", 1767225600999, std::nullopt, std::nullopt};
    ConversationSummary log{"d1d1d1d1d1", "ffffffffff", "MCP", 2, std::string("mcp"), std::string("c0c0c0c0c0")};
    return Index{{plain, linked}, {log, chat}};
}

// The value handed back comes from the file and not from the assignment, because the index is
// dropped in between. The first lock ends with its block, so the same thread can take the mutex
// again further down.
Index saved_and_read_back(const Index& index) {
    {
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::index_mut() = index;
        EXPECT_TRUE(workspaces::save_index(index).ok());
    }
    workspaces::reset_for_testing();
    std::lock_guard lock(workspaces::state::STATE());
    return workspaces::index_mut();
}

TEST_F(IndexTest, no_file_reads_as_empty_and_the_first_save_makes_the_folder_and_file) {
    ASSERT_FALSE(fs::exists(home.app_data()));
    EXPECT_EQ(workspaces::list_workspaces(), (Json{{"workspaces", Json::array()}, {"conversations", Json::array()}}));
    EXPECT_FALSE(fs::exists(home.app_data()));

    const fs::path folder = make_folder("Reports");
    ASSERT_TRUE(workspaces::add_workspace({.root = folder.string()}, {}).ok());
    EXPECT_TRUE(fs::is_regular_file(index_file()));
}

// Snapshots are taken under the mutex but written after it is released, so two writes can reach
// the disk in the opposite order to their snapshots. The order of taking decides which one counts.
TEST_F(IndexTest, a_save_taken_earlier_and_written_late_never_overwrites_a_later_one) {
    Index first = sample_index();
    Index second = sample_index();
    second.workspaces.pop_back();
    workspaces::IndexSnapshot late;
    {
        std::lock_guard lock(workspaces::state::STATE());
        late = workspaces::snapshot_index(first).value();
        ASSERT_TRUE(workspaces::save_index(second).ok());
    }
    // Success here does not mean that the bytes were written: the newer save is already on disk,
    // so the stale snapshot is dropped without an error.
    ASSERT_TRUE(workspaces::write_index_snapshot(late).ok());
    EXPECT_EQ(hubtest::read_file(index_file()), workspaces::index_json(second));

    // Taken in order, written in order: the newer one lands.
    {
        std::lock_guard lock(workspaces::state::STATE());
        late = workspaces::snapshot_index(first).value();
    }
    ASSERT_TRUE(workspaces::write_index_snapshot(late).ok());
    EXPECT_EQ(hubtest::read_file(index_file()), workspaces::index_json(first));
}

// Python parses the file and dumps it again with two-space indent and ensure_ascii off, so equal
// bytes prove the same spacing and escapes, and that letters such as ë stay raw UTF-8. Python
// keeps the key order it reads, so this comparison says nothing about the order of keys.
TEST_F(IndexTest, the_file_is_what_python_writes_back_and_reads_back_the_same) {
    const Index index = sample_index();
    EXPECT_EQ(saved_and_read_back(index), index);
    const std::string written = hubtest::read_file(index_file());
    EXPECT_EQ(written, python_rewrite(index_file(), "indent=2"));
    EXPECT_NE(written.back(), '\n');
}

TEST_F(IndexTest, optional_keys_are_written_only_when_present_and_in_declared_order) {
    saved_and_read_back(sample_index());
    const std::string text = hubtest::read_file(index_file());
    const Json value = Json::parse(text);
    // Reports keys in the order they appear in the file, which needs Json to keep insertion order;
    // a sorted object would put conversations before workspaces.
    const auto keys = [](const Json& object) {
        std::vector<std::string> out;
        for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
        return out;
    };
    using Keys = std::vector<std::string>;
    EXPECT_EQ(keys(value), (Keys{"workspaces", "conversations"}));
    // The first project has no Google files and no project id, and both keys are left out instead
    // of being written as an empty list or null.
    EXPECT_EQ(keys(value["workspaces"][0]), (Keys{"id", "name", "root", "added_at_ms"}));
    EXPECT_EQ(keys(value["workspaces"][1]), (Keys{"id", "name", "root", "added_at_ms", "google_files", "project_id"}));
    EXPECT_EQ(keys(value["workspaces"][1]["google_files"][0]), (Keys{"preview_ref", "title"}));
    EXPECT_EQ(keys(value["conversations"][0]),
              (Keys{"id", "workspace_id", "title", "updated_at_ms", "kind", "merged_into"}));
    EXPECT_EQ(keys(value["conversations"][1]), (Keys{"id", "workspace_id", "title", "updated_at_ms"}));
}

// One bad record makes the whole file fail to parse; the reader does not drop the record and carry
// on. Optional fields are checked too: kind may be absent, but a kind that is a number is refused.
TEST_F(IndexTest, a_file_that_breaks_the_reading_rules_reads_as_empty) {
    const std::string good_project = R"({"id":"a","name":"n","root":"/r","added_at_ms":1})";
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"workspaces\": ["},
        {"no conversations", R"({"workspaces": [])" "]}"},
        {"no workspaces", R"({"conversations": []})"},
        {"a top level that is a list", "[]"},
        {"a conversation without updated_at_ms",
         R"({"workspaces": [], "conversations": [{"id":"c","workspace_id":"a","title":"t"}]})"},
        {"added_at_ms as text", R"({"workspaces": [{"id":"a","name":"n","root":"/r","added_at_ms":"1"}], "conversations": []})"},
        {"a Google file without a title",
         R"({"workspaces": [{"id":"a","name":"n","root":"/r","added_at_ms":1,"google_files":[{"preview_ref":"gslides:x"}]}], "conversations": []})"},
        {"a kind that is a number",
         R"({"workspaces": [], "conversations": [{"id":"c","workspace_id":"a","title":"t","updated_at_ms":1,"kind":3}]})"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(workspaces::parse_index(c.text).ok()) << c.why;
    }
    // The same reader accepts the good shapes, unknown keys ignored.
    auto good = workspaces::parse_index(R"({"extra": 1, "workspaces": [)" + good_project + R"(], "conversations": []})");
    ASSERT_TRUE(good.ok()) << good.error();
    ASSERT_EQ(good->workspaces.size(), 1u);
    EXPECT_TRUE(good->workspaces[0].google_files.empty());
    EXPECT_FALSE(good->workspaces[0].project_id.has_value());
}

TEST_F(IndexTest, an_unreadable_file_is_kept_aside_before_the_next_save_never_overwritten) {
    // Valid JSON, but the project lacks root and added_at_ms, so the index reader refuses it.
    const std::string damaged = R"({"workspaces": [{"id": "a", "name": "Kept"}], "conversations": []})";
    hubtest::write_file(index_file(), damaged);
    restart();
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"], Json::array());
    // Reading changed nothing on disk.
    EXPECT_EQ(hubtest::read_file(index_file()), damaged);

    const fs::path folder = make_folder("New");
    ASSERT_TRUE(workspaces::add_workspace({.root = folder.string()}, {}).ok());
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(home.app_data())) {
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(workspaces\.damaged-\d+\.json)"))) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(hubtest::read_file(aside[0]), damaged);
    // The new index starts from nothing: it holds New alone, and the project named Kept survives
    // just in the file set aside.
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"].size(), 1u);

    // Only that file is set aside; later saves just replace the index.
    ASSERT_TRUE(workspaces::add_workspace({.root = make_folder("Other").string()}, {}).ok());
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(home.app_data())) {
        kept += entry.path().filename().string().starts_with("workspaces.damaged-");
    }
    EXPECT_EQ(kept, 1u);
}

// Unlike damaged text, which can be moved aside, a file whose content cannot be read may still be
// good, so a change is refused and the path is left as it is.
TEST_F(IndexTest, a_file_that_cannot_be_read_at_all_is_named_and_never_replaced_or_moved) {
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the projects index");
    add_project(make_folder("Kept"));
    const std::string good = hubtest::read_file(index_file());
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        const std::string kept = home.app_data().string() + "/kept.json";
        fs::rename(index_file(), kept);
        shape.make(index_file());
        restart();
        // Reading shows nothing; a change fails, naming the file, and the
        // folder holds what it held.
        EXPECT_EQ(workspaces::list_workspaces()["workspaces"], Json::array());
        auto added = workspaces::add_workspace({.root = make_folder("Blocked").string()}, {});
        ASSERT_FALSE(added.ok());
        // Compares just the start of the message, since the cause after the colon can differ from
        // shape to shape.
        EXPECT_TRUE(added.error().starts_with("could not read " + index_file().string() + ": ")) << added.error();
        for (const auto& entry : fs::directory_iterator(home.app_data())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("workspaces.damaged-")) << entry.path();
        }
        // The good file back: the index is read again, with its project.
        hubtest::remove_shape(index_file());
        fs::rename(kept, index_file());
        // No restart comes between putting the file back and this listing, so a failed read must
        // not be remembered as an empty index. The count of 1 also shows that the refused Blocked
        // did not stay in memory.
        EXPECT_EQ(workspaces::list_workspaces()["workspaces"].size(), 1u);
        EXPECT_EQ(hubtest::read_file(index_file()), good);
    }
}

// The file fails to parse at the listing and is gone by the time of the save, so there is nothing
// left to set aside; that must not make the save fail.
TEST_F(IndexTest, an_unreadable_file_removed_meanwhile_does_not_stop_saving) {
    hubtest::write_file(index_file(), "not json");
    restart();
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"], Json::array());
    fs::remove(index_file());
    ASSERT_TRUE(workspaces::add_workspace({.root = make_folder("P").string()}, {}).ok());
    EXPECT_EQ(Json::parse(hubtest::read_file(index_file()))["workspaces"].size(), 1u);
}

TEST_F(IndexTest, a_failed_save_keeps_the_change_in_memory_for_the_next_save) {
    const fs::path first = make_folder("First");
    const fs::path second = make_folder("Second");
    ASSERT_TRUE(workspaces::add_workspace({.root = first.string()}, {}).ok());
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::write);
    auto failed = workspaces::add_workspace({.root = second.string()}, {});
    // Disarms the fault before the first assertion, because ASSERT_FALSE leaves the test when it
    // fails and an armed fault would carry over into later saves.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(failed.ok());
    // The file still holds the first project only; memory holds both.
    EXPECT_EQ(Json::parse(hubtest::read_file(index_file()))["workspaces"].size(), 1u);
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"].size(), 2u);

    // A save writes the whole index, so renaming one project also brings Second to disk. The
    // restart then proves that both come from the file and not from memory.
    ASSERT_TRUE(workspaces::rename_workspace(workspaces::list_workspaces()["workspaces"][0]["id"].get<std::string>(), "One").ok());
    restart();
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"].size(), 2u);
}

TEST_F(IndexTest, ids_are_ten_lower_case_hex_digits_and_differ_across_threads) {
    std::mutex lock;
    std::set<std::string> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                const std::string id = workspaces::new_id();
                // Taken after new_id returns, so the four threads can make ids at the same time
                // and the lock covers just the set.
                std::lock_guard guard(lock);
                ids.insert(id);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The set swallows duplicates: 4 threads times 500 ids leaves 2000 entries if no two are
    // equal.
    EXPECT_EQ(ids.size(), 2000u);
    for (const std::string& id : ids) {
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{10}"))) << id;
    }
}

TEST_F(IndexTest, time_stamps_are_whole_milliseconds_of_now) {
    // Both bounds are cut to whole milliseconds, so the stamp may equal either of them. A stamp in
    // seconds would be about a thousand times too small and fail the first check.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t stamp = workspaces::now_ms();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST_F(IndexTest, preferences_give_a_folder_only_from_a_readable_file_with_the_key) {
    const fs::path prefs = home.app_data() / workspaces::kPrefsFile;
    const struct {
        std::string text;
        std::optional<std::string> folder;
    } cases[] = {
        {"{}", std::nullopt},
        {"not json", std::nullopt},
        {R"({"projects_folder": 7})", std::nullopt},
        {R"(["/x"])", std::nullopt},
        {R"({"projects_folder": "/Users/zoë/Projekte"})", "/Users/zoë/Projekte"},
    };
    EXPECT_FALSE(workspaces::load_prefs().projects_folder.has_value());
    for (const auto& c : cases) {
        hubtest::write_file(prefs, c.text);
        // Nothing is reset between rounds, so load_prefs has to go back to the file on each call
        // to see the new text. A value of the wrong type or a list at the top counts as no folder.
        EXPECT_EQ(workspaces::load_prefs().projects_folder, c.folder) << c.text;
    }

    ASSERT_TRUE(workspaces::save_prefs({}).ok());
    EXPECT_EQ(hubtest::read_file(prefs), "{}");
    ASSERT_TRUE(workspaces::save_prefs({std::string("/Users/zoë/P")}).ok());
    EXPECT_EQ(hubtest::read_file(prefs), "{\n  \"projects_folder\": \"/Users/zoë/P\"\n}");
}

TEST_F(IndexTest, a_preferences_file_that_cannot_be_read_is_named_and_read_again_once_gone) {
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the preferences file");
    const fs::path prefs = home.app_data() / workspaces::kPrefsFile;
    fs::create_directories(prefs.parent_path());
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        shape.make(prefs);
        {
            const hubtest::StderrCapture log;
            // load_prefs returns the preferences without an error value, so the standard error
            // stream is where a failed read shows up.
            EXPECT_FALSE(workspaces::load_prefs().projects_folder.has_value());
            EXPECT_NE(log.text().find("could not read " + prefs.string() + ": "), std::string::npos) << log.text();
        }
        hubtest::remove_shape(prefs);
        ASSERT_TRUE(workspaces::save_prefs({std::string("/srv/projects")}).ok());
        EXPECT_EQ(workspaces::load_prefs().projects_folder, std::optional<std::string>("/srv/projects"));
        fs::remove(prefs);
    }
}

}  // namespace

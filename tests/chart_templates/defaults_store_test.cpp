// "chart-templates.json": reading with repair, the written form as Python
// writes it, damaged files kept aside, and the hand-over between users.
#include "chart_templates/defaults_store.h"
#include "pptx_file/write_atomic.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/two_processes.h"
#include "support/unreadable_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

namespace {

namespace ct = chart_templates;
using core::Json;
namespace fs = std::filesystem;

// Fields not given here keep the record's own defaults, so tests that compare whole files depend
// on reading to fill in the same ones.
ct::ChartTemplate entry(std::string id, std::string name, Json style = Json::object()) {
    ct::ChartTemplate made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.style = std::move(style);
    return made;
}

// Directory iteration has no fixed order; sorting makes the result comparable with a plain list.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Matches on the prefix alone, so a copy whose name had to be varied to avoid a clash is found
// too.
std::vector<fs::path> damaged_copies(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const fs::path& name : files_in(folder)) {
        if (name.string().starts_with("chart-templates.damaged-")) found.push_back(folder / name);
    }
    return found;
}

// Gives each test a home of its own and checks that the store's path is the one the tests write to
// directly. Tests about the folder itself use a separate suite, because SetUp has already made it.
class DefaultsStore : public ::testing::Test {
   protected:
    // The folder is made, as every caller's file_path makes it.
    void SetUp() override {
        const auto made = ct::file_path();
        ASSERT_TRUE(made.ok()) << made.error();
        ASSERT_EQ(*made, path());
    }
    hubtest::IsolatedHome home;
    fs::path path() const { return home.app_data() / "chart-templates.json"; }
};

TEST(DefaultsStoreFolder, without_a_file_the_store_is_empty_and_only_the_folder_is_made) {
    hubtest::IsolatedHome home;
    auto file = ct::read_file();
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(*file, ct::File{});
    EXPECT_EQ(file->version, 1u);
    EXPECT_TRUE(fs::is_directory(home.app_data()));
    EXPECT_FALSE(fs::exists(home.app_data() / "chart-templates.json"));
}

TEST(DefaultsStoreFolder, a_folder_that_cannot_be_made_is_the_store_s_error) {
    hubtest::IsolatedHome home;
    // A plain file occupies the folder's path, so creating the folder must fail, and the error has
    // to carry the store's usual prefix.
    hubtest::write_file(home.app_data(), "a file where the folder belongs");
    auto file = ct::read_file();
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.error().starts_with("Could not store chart templates: ")) << file.error();
}

TEST_F(DefaultsStore, the_written_file_is_what_python_writes_of_the_same_records) {
    ct::File file;
    file.default_id = "a1";
    file.seeded = true;
    // The style mixes what JSON writers tend to disagree on: members out of order at two depths, a
    // large float, null, a control character and U+2028. The thumbnail below adds a line break and
    // a tab.
    file.templates.push_back(entry("a1", "Défaut \"1\" ✓", Json::parse(R"({"title.size": 20, "b": [2.5, 1e16],
        "a": {"z": null, "y": "\u0001\u2028"}})")));
    file.templates.back().thumbnail = "<svg>\n\t</svg>";
    file.templates.push_back(entry("b2", "Q3"));
    file.templates.back().shared = true;
    // The largest unsigned 64-bit value. Passing it through a signed integer or a double would
    // change it.
    file.templates.back().version = 18446744073709551615u;
    file.owner_id = 42;
    file.dirty_ids = {"a1"};
    file.deleted_ids = {"gone", "日本"};
    ASSERT_TRUE(ct::write_file(path(), file).ok());

    const std::string written = hubtest::read_file(path());
    // Python is handed the file just written, so equal output proves the layout but could not
    // reveal a member that was never written. The checks after it cover the members and their
    // values.
    const auto python =
        hubtest::run_to_end({"python3", HUB_JSON_ORACLE, "pretty", path().string()}, std::chrono::seconds(30));
    ASSERT_EQ(python.exit_code, 0) << python.err;
    EXPECT_EQ(written, python.out);
    // Members in their declared order, style members sorted at every depth,
    // no thumbnail member when there is none.
    const Json value = Json::parse(written);
    // The expected order is not alphabetical, so this also relies on the JSON type keeping members
    // in the order they were read.
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "default_id", "seeded", "templates", "owner_id", "dirty_ids",
                                              "deleted_ids"}));
    // U+2028 stands in an ordinary literal between raw ones because a raw literal would keep the
    // escape as six characters. The file holds the character itself, whereas the control character
    // stays written as an escape.
    EXPECT_EQ(value["templates"][0].dump(),
              R"({"id":"a1","name":"Défaut \"1\" ✓","builtin":false,"style":{"a":{"y":"\u0001)"
              "\u2028"
              R"(","z":null},)"
              R"("b":[2.5,1e+16],"title.size":20},"thumbnail":"<svg>\n\t</svg>","shared":false,"version":0})");
    EXPECT_FALSE(value["templates"][1].contains("thumbnail"));
    EXPECT_EQ(value["version"], 1);
}

TEST_F(DefaultsStore, a_file_reads_back_as_written_with_its_styles_repaired) {
    ct::File file;
    // The version in memory does not survive the round trip: 7 goes in and 1 comes back.
    file.version = 7;
    // On the way back the text "60" becomes 48 and the unknown member goes; the null style of the
    // second entry becomes an empty object.
    file.templates.push_back(entry("a1", "One", Json{{"title.size", "60"}, {"unknown", 1}}));
    file.templates.push_back(entry("b2", "Two", Json()));
    file.owner_id = 0;
    ASSERT_TRUE(ct::write_file(path(), file).ok());
    ct::File expected = file;
    expected.version = 1;
    expected.templates[0].style = Json{{"title.size", 48}};
    expected.templates[1].style = Json::object();
    EXPECT_EQ(ct::load(path()), expected);
    auto read = ct::read_file();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, expected);
}

TEST_F(DefaultsStore, missing_members_take_their_defaults_and_unknown_ones_are_ignored) {
    hubtest::write_file(path(), R"({"templates": [{"id": "a", "name": "A", "thumbnail": null, "extra": [1]}],
                                    "default_id": null, "future": {"x": 1}})");
    ct::File expected;
    // A file that does not state its version reads as 0, while an absent file gives a fresh record
    // with version 1. The two cases stay distinguishable.
    expected.version = 0;
    expected.templates.push_back(entry("a", "A"));
    EXPECT_EQ(ct::load(path()), expected);
    EXPECT_EQ(ct::load(home.app_data() / "absent.json"), ct::File{});
}

TEST_F(DefaultsStore, a_damaged_file_reads_empty_and_is_kept_aside_byte_for_byte_before_the_next_write) {
    // One fault anywhere spoils the whole file: the good entries beside it are not salvaged.
    // Repeated members count as damage too, although many JSON readers would silently keep the
    // last one.
    const std::string cases[] = {
        R"({"templates": [{"id": "a"}]})",                          // an entry without "name"
        R"({"templates": [{"id": "a", "name": "A", "id": "b"}]})",  // a member given twice
        R"({"templates": [{"id": "a", "name": "A"}], "seeded": true, "seeded": false})",
        R"({"templates": [{"id": "a", "name": "A"}], "dirty_ids": ["a)",  // a write cut short
        R"({"templates": [{"id": "a", "name": "A", "version": -1}]})",    // wrong types
        R"({"templates": {"id": "a", "name": "A"}})",
        R"({"owner_id": "42"})",
        R"({"templates": [{"id": 5, "name": "A"}]})",
        R"([])",
        "",
        "\xff\xfe{}",
    };
    for (const std::string& text : cases) {
        // A folder per case, so the count of one copy below belongs to this text alone.
        hubtest::TempDir dir;
        const fs::path file_path = dir / "chart-templates.json";
        hubtest::write_file(file_path, text);
        // Reading reports an empty store but leaves the damaged file where it is; the copy is made
        // by the write that follows.
        EXPECT_EQ(ct::load(file_path), ct::File{}) << text;

        ct::File next;
        next.templates.push_back(entry("n", "New"));
        ASSERT_TRUE(ct::write_file(file_path, next).ok()) << text;
        const auto aside = damaged_copies(dir.path());
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_TRUE(
            std::regex_match(aside[0].filename().string(), std::regex(R"(chart-templates\.damaged-[0-9]{10}\.json)")))
            << aside[0];
        // The copy has to match byte for byte, including the empty text and the one that is not
        // valid UTF-8, since it is the last trace of the user's data.
        EXPECT_EQ(hubtest::read_file(aside[0]), text);
        EXPECT_EQ(ct::load(file_path), next) << text;
    }
}

// The three writes normally fall within one second, where a name built from the time alone would
// repeat and the later copy would overwrite the earlier one. If the clock ticks in between, the
// test still holds.
TEST_F(DefaultsStore, a_second_damaged_file_in_the_same_second_does_not_replace_the_first) {
    hubtest::write_file(path(), "first");
    ASSERT_TRUE(ct::write_file(path(), ct::File{}).ok());
    hubtest::write_file(path(), "second");
    ASSERT_TRUE(ct::write_file(path(), ct::File{}).ok());
    hubtest::write_file(path(), "third");
    ASSERT_TRUE(ct::write_file(path(), ct::File{}).ok());
    // Compares contents instead of names, because how a clash is resolved in the name is not part
    // of the promise.
    std::vector<std::string> kept;
    for (const fs::path& aside : damaged_copies(home.app_data())) kept.push_back(hubtest::read_file(aside));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(DefaultsStore, a_good_file_is_replaced_without_a_copy) {
    ct::File file;
    file.templates.push_back(entry("a", "A"));
    ASSERT_TRUE(ct::write_file(path(), file).ok());
    file.templates.push_back(entry("b", "B"));
    ASSERT_TRUE(ct::write_file(path(), file).ok());
    // The exact listing rules out a damaged copy and also a temporary file left over from the
    // atomic write.
    EXPECT_EQ(files_in(home.app_data()), std::vector<fs::path>{"chart-templates.json"});
    EXPECT_EQ(ct::load(path()).templates.size(), 2u);
}

TEST_F(DefaultsStore, a_failed_write_names_the_reason_and_leaves_the_old_file) {
    ct::File old;
    old.templates.push_back(entry("a", "A"));
    ASSERT_TRUE(ct::write_file(path(), old).ok());
    const std::string before = hubtest::read_file(path());
    // This fault is not tied to a path, so it is lifted right after the call, before an assertion
    // can return early and before other files are written.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::write);
    ct::File next;
    const auto written = ct::write_file(path(), next);
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().starts_with("Could not store chart templates: ")) << written.error();
    EXPECT_EQ(hubtest::read_file(path()), before);
}

TEST(DefaultsRecords, mark_dirty_and_claim_list_each_id_once) {
    ct::File file;
    file.templates = {entry("a", "A"), entry("b", "B")};
    ct::mark_dirty(file, "b");
    ct::mark_dirty(file, "b");
    // Marking does not check that the entry exists. "gone" is accepted, and the claim below keeps
    // it and appends just the missing "a".
    ct::mark_dirty(file, "gone");
    EXPECT_EQ(file.dirty_ids, (std::vector<std::string>{"b", "gone"}));
    ct::claim_for_user(file, 42);
    EXPECT_EQ(file.owner_id, 42u);
    EXPECT_EQ(file.dirty_ids, (std::vector<std::string>{"b", "gone", "a"}));
}

TEST_F(DefaultsStore, taking_an_unowned_file_claims_every_entry_for_the_user) {
    ct::File file;
    file.templates = {entry("a", "A"), entry("b", "B")};
    file.dirty_ids = {"b"};
    ASSERT_TRUE(ct::write_file(path(), file).ok());
    // The record is updated in place along with the file on disk, and the result says whether
    // anything changed. "b" was already dirty and keeps its place, so "a" lands behind it.
    auto changed = ct::take_user_file(path(), file, 42);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(file.owner_id, 42u);
    EXPECT_EQ(file.dirty_ids, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ct::load(path()), file);
    // The owner now matches, so the second call has nothing to do and reports false.
    auto again = ct::take_user_file(path(), file, 42);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
}

TEST_F(DefaultsStore, another_user_s_file_moves_to_a_side_file_and_comes_back_for_them) {
    ct::File sevens;
    sevens.seeded = true;
    sevens.default_id = "a";
    sevens.templates = {entry("a", "A", Json{{"title.size", 20}})};
    sevens.owner_id = 7;
    sevens.dirty_ids = {"a"};
    ASSERT_TRUE(ct::write_file(path(), sevens).ok());

    ct::File file = ct::load(path());
    // User 42 takes over a file owned by 7: the old content goes to a side file named after 7, and
    // as 42 has no side file yet, they start with an empty one that is not marked as seeded.
    auto changed = ct::take_user_file(path(), file, 42);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_TRUE(*changed);
    ct::File empty_for_42;
    empty_for_42.owner_id = 42;
    EXPECT_EQ(file, empty_for_42);
    EXPECT_EQ(ct::load(path()), empty_for_42);
    EXPECT_EQ(ct::load(home.app_data() / "chart-templates-7.json"), sevens);

    // Back to 7: the side file is already 7's, so nothing is claimed again.
    auto back = ct::take_user_file(path(), file, 7);
    ASSERT_TRUE(back.ok()) << back.error();
    // The whole record comes back, including the dirty list as it was, so edits not yet sent by 7
    // survive the other user's turn.
    EXPECT_EQ(file, sevens);
    EXPECT_EQ(ct::load(path()), sevens);
    EXPECT_EQ(ct::load(home.app_data() / "chart-templates-42.json"), empty_for_42);
    // Bringing the side file back copies it; the file itself stays on disk.
    EXPECT_TRUE(fs::exists(home.app_data() / "chart-templates-7.json"));
}

TEST_F(DefaultsStore, a_side_file_of_someone_else_is_claimed_when_it_comes_back) {
    // The name says 42 but the owner inside says 9. The owner inside decides, so the content is
    // kept but claimed, which marks its entry dirty for 42.
    ct::File strangers;
    strangers.templates = {entry("s", "S")};
    strangers.owner_id = 9;
    ASSERT_TRUE(ct::write_file(home.app_data() / "chart-templates-42.json", strangers).ok());
    ct::File file;
    file.owner_id = 7;
    auto changed = ct::take_user_file(path(), file, 42);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_EQ(file.owner_id, 42u);
    EXPECT_EQ(file.templates, strangers.templates);
    EXPECT_EQ(file.dirty_ids, std::vector<std::string>{"s"});
}

TEST_F(DefaultsStore, a_failed_hand_over_changes_nothing_in_memory_or_on_disk) {
    ct::File file;
    file.templates = {entry("a", "A")};
    file.owner_id = 7;
    ASSERT_TRUE(ct::write_file(path(), file).ok());
    const std::string before = hubtest::read_file(path());
    const ct::File kept = file;
    // The fault is bound to the main file's path, so a write to the old owner's side file is not
    // affected. The record in memory must change only once the main file is in place; otherwise it
    // would describe a state the disk does not have.
    pptx_file::testing::inject_fault_for(path(), pptx_file::testing::FaultStep::replace);
    auto changed = ct::take_user_file(path(), file, 42);
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(changed.ok());
    EXPECT_TRUE(changed.error().starts_with("Could not store chart templates: ")) << changed.error();
    EXPECT_EQ(file, kept);
    EXPECT_EQ(hubtest::read_file(path()), before);
}

TEST_F(DefaultsStore, a_file_that_cannot_be_read_is_named_and_never_moved_or_replaced) {
    // A read that blocks instead of failing would stall the run, so the test is limited to 60
    // seconds.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the chart defaults store");
    ct::File file;
    file.templates = {entry("a", "A")};
    ASSERT_TRUE(ct::write_file(path(), file).ok());
    const std::string good = hubtest::read_file(path());
    const fs::path kept = home.app_data() / "good.json";
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        // The good file is parked under another name while the unreadable shape takes its place,
        // then moved back, so every round starts from the same content.
        fs::rename(path(), kept);
        shape.make(path());
        const std::string named = "Could not store chart templates: could not read " + path().string() + ": ";
        // load returns a plain record and has no way to report a failure. Code about to change the
        // store uses load_for_change, because treating an unreadable file as empty would lead to
        // overwriting it.
        const auto loaded = ct::load_for_change(path());
        ASSERT_FALSE(loaded.ok());
        EXPECT_TRUE(loaded.error().starts_with(named)) << loaded.error();
        // A write has to look at the old file first to decide whether to keep a copy. If it
        // cannot, it must refuse, even though the new content is fine.
        const auto written = ct::write_file(path(), file);
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.error().starts_with(named)) << written.error();
        EXPECT_TRUE(damaged_copies(home.app_data()).empty());
        hubtest::remove_shape(path());
        fs::rename(kept, path());
        EXPECT_EQ(hubtest::read_file(path()), good);
        EXPECT_EQ(ct::load_for_change(path()).value().templates.size(), 1u);
    }
}

TEST_F(DefaultsStore, changes_made_under_the_lock_from_many_threads_are_all_kept) {
    ASSERT_TRUE(ct::read_file().ok());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) {
                // The lock spans the load, the change and the write. Held for the write alone, two
                // threads could load the same list and the later write would drop the other's
                // entry.
                const std::lock_guard lock(ct::file_lock::LOCK);
                ct::File file = ct::load(path());
                file.templates.push_back(entry(fmt::format("{}-{}", t, i), "N"));
                EXPECT_TRUE(ct::write_file(path(), file).ok());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 8 threads with 10 entries each; a lost update would leave fewer.
    EXPECT_EQ(ct::load(path()).templates.size(), 80u);
}

TEST_F(DefaultsStore, changes_from_two_processes_at_once_are_all_kept) {
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    const bool all_saved = hubtest::in_two_processes(kThreads, [this](int process, int thread) {
        bool ok = true;
        for (int i = 0; i < kEach; ++i) {
            // Unlike the plain mutex above, this has to keep out the other process as well. It is
            // held until the end of the loop body, so it is released after the write and before
            // the next round.
            auto held = ct::file_lock::hold(path());
            // A failure to get the lock is passed on as the load's error, so the single check
            // below covers both.
            auto file = held.ok() ? ct::load_for_change(path()) : core::Result<ct::File>(held.take_error());
            if (!file.ok()) return false;
            file->templates.push_back(entry(fmt::format("p{}-t{}-{}", process, thread, i), "N"));
            // The write stands on the left of the && so that it still runs after an earlier one
            // has failed; ok stays false once it has become so.
            ok = ct::write_file(path(), *file).ok() && ok;
        }
        return ok;
    });
    // The outcome comes back as a bool because gtest records failures per process, and one noted
    // in a child process would not fail this test.
    EXPECT_TRUE(all_saved);
    // 2 processes with 8 threads and 20 entries each make 320. The process number in the ids keeps
    // them distinct across the two.
    EXPECT_EQ(ct::load(path()).templates.size(), static_cast<std::size_t>(2 * kThreads * kEach));
}

}  // namespace

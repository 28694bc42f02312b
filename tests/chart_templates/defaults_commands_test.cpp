// The chart defaults' commands: each edit's checks and what it marks for the
// service, then the common steps around them (one write, one event, the edit
// generation, a synchronisation scheduled after the lock) and what a refusal
// or a failed write leaves.
#include "chart_templates/defaults_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "chart_templates/defaults_sync.h"
#include "chart_templates/sync_harness.h"
#include "core/files.h"
#include "pptx_file/write_atomic.h"

namespace {

namespace ct = chart_templates;
using chart_sync_test::chart_entry;
using core::Json;

// Pins the version digit to 4 and the variant digit to 8, 9, a or b, in lower case with dashes. An
// id in capitals or from another UUID version does not match.
const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// The starting point for most edits: "a" has a style and a thumbnail and is the default, "b" is
// plain. No id is marked dirty or deleted here, so whatever an edit leaves in those lists was put
// there by that edit.
ct::File two_entries() {
    ct::File file;
    file.templates = {chart_entry("a", "Sales", Json{{"title.size", 20}}), chart_entry("b", "Q3")};
    file.templates[0].thumbnail = "<svg>old</svg>";
    file.default_id = "a";
    // Matters to the ensure-first command, which leaves a seeded store alone.
    file.seeded = true;
    return file;
}

std::vector<std::string> names_of(const ct::File& file) {
    std::vector<std::string> names;
    for (const auto& entry : file.templates) names.push_back(entry.name);
    return names;
}

// An id of nullopt asks for a new entry, any other id for overwriting that entry. A thumbnail of
// nullopt means none was sent, which is not the same request as an empty string.
ct::SaveRequest save(std::optional<std::string> id, std::string name, Json style = Json::object(),
                     std::optional<std::string> thumbnail = std::nullopt) {
    return ct::SaveRequest{std::move(id), std::move(name), std::move(style), std::move(thumbnail)};
}

// ---------------------------------------------------------------- the edits

TEST(ChartDefaultsEdits, save_refusals_name_the_trimmed_shortened_name_and_change_nothing) {
    const std::string long_name(100, 'n');
    // The clash check ignores case and outer blanks, yet the message quotes the name as typed
    // after trimming: " SALES\t" collides with "Sales" and is reported as "SALES".
    struct Case {
        ct::SaveRequest request;
        std::string error;
    } cases[] = {
        {save(std::nullopt, "   "), "Give the template a name."},
        {save(std::nullopt, " sales "), "A chart template named \"sales\" already exists."},
        {save(std::nullopt, " SALES\t"), "A chart template named \"SALES\" already exists."},
        {save("b", "sales"), "A chart template named \"sales\" already exists."},
        {save("gone", "Fresh"), "That template is no longer saved."},
        // The name is checked before the id.
        {save("gone", "Q3"), "A chart template named \"Q3\" already exists."},
    };
    for (const Case& c : cases) {
        // save_entry edits the file in place, so each case starts from a fresh copy, and the
        // comparison with another fresh copy shows that a refusal left no partial edit behind.
        ct::File file = two_entries();
        const auto saved = ct::save_entry(file, c.request);
        ASSERT_FALSE(saved.ok()) << c.request.name;
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_EQ(file, two_entries()) << c.request.name;
    }
}

TEST(ChartDefaultsEdits, a_new_entry_is_appended_trimmed_cut_validated_and_dirty) {
    ct::File file = two_entries();
    // Trimmed, this is 79 x's, one é and "tail": 84 characters in 85 bytes. Byte 80 is the first
    // half of the é, so a cut counted in bytes would leave broken UTF-8, while a cut counted in
    // characters keeps the é whole and ends at 81 bytes.
    const std::string long_name = "  " + std::string(79, 'x') + "\xC3\xA9" + "tail  ";
    const auto id = ct::save_entry(
        file, save(std::nullopt, long_name, Json{{"title.size", 7.5}, {"bogus", 1}}, "<svg><script/></svg>"));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_TRUE(std::regex_match(*id, kUuidV4)) << *id;
    ASSERT_EQ(file.templates.size(), 3u);
    const ct::ChartTemplate& made = file.templates.back();
    EXPECT_EQ(made.id, *id);
    // 80 characters, the last of them two bytes long.
    EXPECT_EQ(made.name, std::string(79, 'x') + "\xC3\xA9");
    // The style is repaired rather than refused: 7.5 is stored as 8 and the unknown member is
    // dropped.
    EXPECT_EQ(made.style, (Json{{"title.size", 8}}));
    // A thumbnail with a script is dropped without failing the save. A new entry has no earlier
    // picture to fall back on, so the field ends up empty.
    EXPECT_EQ(made.thumbnail, "");
    EXPECT_FALSE(made.builtin || made.shared);
    EXPECT_EQ(made.version, 0u);
    EXPECT_EQ(file.dirty_ids, std::vector<std::string>{*id});
    // The default is the entry in front of the list, and appending does not change which one that
    // is. Removing, reordering and making the first default do move it, as the tests below show.
    EXPECT_EQ(file.default_id, "a");
}

TEST(ChartDefaultsEdits, saving_an_entry_keeps_its_thumbnail_unless_a_good_one_comes) {
    // A missing, refused or empty thumbnail leaves the old picture in place, so a client cannot
    // erase it by sending "". A good one replaces it after its outer blanks are trimmed.
    struct Case {
        std::optional<std::string> thumbnail;
        std::string kept;
    } cases[] = {
        {std::nullopt, "<svg>old</svg>"},
        {"<svg><script/></svg>", "<svg>old</svg>"},
        {"", "<svg>old</svg>"},
        {"  <svg>new</svg> ", "<svg>new</svg>"},
    };
    for (const Case& c : cases) {
        ct::File file = two_entries();
        // Values other than the defaults, so a save that rebuilt the entry instead of updating it
        // would show up as a lost flag or a version back at 0.
        file.templates[0].shared = true;
        file.templates[0].version = 4;
        // Its own name in another case is no clash.
        const auto id = ct::save_entry(file, save("a", "SALES", Json{{"legend.position", "top"}}, c.thumbnail));
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(*id, "a");
        const ct::ChartTemplate& entry = file.templates[0];
        EXPECT_EQ(entry.name, "SALES");
        // Validation also rewrites accepted spellings: "top" is stored as "topCenter".
        EXPECT_EQ(entry.style, (Json{{"legend.position", "topCenter"}}));
        EXPECT_EQ(entry.thumbnail, c.kept) << c.thumbnail.value_or("(none)");
        // What the service said of it stays.
        EXPECT_TRUE(entry.shared);
        EXPECT_EQ(entry.version, 4u);
        EXPECT_EQ(file.dirty_ids, std::vector<std::string>{"a"});
    }
}

TEST(ChartDefaultsEdits, removal_checks_in_order_and_moves_the_id_to_the_deletions) {
    ct::File only;
    only.templates = {chart_entry("a", "Only")};
    ct::File organisation = two_entries();
    organisation.templates[1].shared = true;
    ct::File single_shared = only;
    single_shared.templates[0].shared = true;
    // The cases fix the order of the checks. A shared entry is refused as the organization set
    // even when it is the last one. Next comes the rule that one entry must remain, which wins
    // over an unknown id: "zz" against a single entry gets the "Keep at least one" message. The
    // unknown id is reported last.
    struct Case {
        const char* what;
        ct::File file;
        std::string id;
        std::string error;
    } cases[] = {
        {"empty", ct::File{}, "a", "Keep at least one set of chart defaults."},
        {"organisation set", organisation, "b", "The organization set stays in the list."},
        {"the only, shared", single_shared, "a", "The organization set stays in the list."},
        {"the only one", only, "a", "Keep at least one set of chart defaults."},
        {"the only one, other id", only, "zz", "Keep at least one set of chart defaults."},
        {"unknown", two_entries(), "zz", "That template is no longer saved."},
    };
    for (const Case& c : cases) {
        ct::File file = c.file;
        const auto removed = ct::remove_entry(file, c.id);
        ASSERT_FALSE(removed.ok()) << c.what;
        EXPECT_EQ(removed.error(), c.error) << c.what;
        EXPECT_EQ(file, c.file) << c.what;
    }

    ct::File file = two_entries();
    // "a" is waiting to be sent when it is removed. It has to leave the dirty list, or the same id
    // would stand both as an edit and as a deletion; "b" and the earlier deletion "old" stay where
    // they were.
    file.dirty_ids = {"b", "a"};
    file.deleted_ids = {"old"};
    ASSERT_TRUE(ct::remove_entry(file, "a").ok());
    EXPECT_EQ(names_of(file), std::vector<std::string>{"Q3"});
    EXPECT_EQ(file.dirty_ids, std::vector<std::string>{"b"});
    EXPECT_EQ(file.deleted_ids, (std::vector<std::string>{"old", "a"}));
    // The removed entry was the default, so the role passes to "b", now first in the list.
    EXPECT_EQ(file.default_id, "b");
}

TEST(ChartDefaultsEdits, a_reorder_must_name_each_entry_once) {
    ct::File three = two_entries();
    three.templates.push_back(chart_entry("c", "Brand"));
    // {"a", "a", "b"} has the right length and known ids, and {"a", "b", "x"} has the right length
    // without repeats. Neither a count nor a lookup is enough alone; the ids have to be an exact
    // rearrangement of the entries.
    const std::vector<std::vector<std::string>> refused = {
        {"a", "a", "b"},       // one twice, one left out
        {"a", "b"},            // one left out
        {"a", "b", "c", "c"},  // too many
        {"a", "b", "x"},       // not an entry
        {},
    };
    for (const auto& ids : refused) {
        ct::File file = three;
        const auto done = ct::reorder_entries(file, ids);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), "The list has to include each of your chart defaults once.");
        EXPECT_EQ(file, three);
    }
    ct::File file = three;
    file.dirty_ids = {"b"};
    ASSERT_TRUE(ct::reorder_entries(file, {"c", "a", "b"}).ok());
    EXPECT_EQ(names_of(file), (std::vector<std::string>{"Brand", "Sales", "Q3"}));
    EXPECT_EQ(file.templates[1], three.templates[0]);
    // A reorder marks the entries dirty in their new order, skipping ids already listed: "b" keeps
    // its place and "c" and "a" follow it.
    EXPECT_EQ(file.dirty_ids, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(file.default_id, "c");
}

TEST(ChartDefaultsEdits, duplicates_are_numbered_until_free_and_long_names_make_room) {
    ct::File file = two_entries();
    const auto first = ct::duplicate_entry(file, "a");
    const auto second = ct::duplicate_entry(file, "a");
    ASSERT_TRUE(first.ok() && second.ok());
    // Copies go to the end of the list. The first takes the plain suffix; the second finds "Sales
    // copy" taken and starts counting at 2.
    EXPECT_EQ(names_of(file), (std::vector<std::string>{"Sales", "Q3", "Sales copy", "Sales copy 2"}));
    const ct::ChartTemplate& copy = file.templates[2];
    EXPECT_EQ(copy.id, *first);
    EXPECT_TRUE(std::regex_match(copy.id, kUuidV4));
    EXPECT_NE(*first, *second);
    EXPECT_EQ(copy.style, file.templates[0].style);
    EXPECT_EQ(copy.thumbnail, "<svg>old</svg>");
    // The copies are what changed, so the source entry is not marked.
    EXPECT_EQ(file.dirty_ids, (std::vector<std::string>{*first, *second}));

    const auto missing = ct::duplicate_entry(file, "gone");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "That template is no longer saved.");

    // A name at the limit: each copy keeps its number within 80 characters.
    ct::File long_names;
    long_names.templates = {chart_entry("l", std::string(80, 'L'))};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ct::duplicate_entry(long_names, "l").ok());
    // The suffix is paid for out of the base name: " copy" takes 5 characters and leaves 75 L's, "
    // copy 2" takes 7 and leaves 73. Cutting after adding the suffix would lose the number and
    // make the copies clash.
    EXPECT_EQ(names_of(long_names),
              (std::vector<std::string>{std::string(80, 'L'), std::string(75, 'L') + " copy",
                                        std::string(73, 'L') + " copy 2", std::string(73, 'L') + " copy 3"}));
}

TEST(ChartDefaultsEdits, the_first_default_is_made_once_in_front) {
    ct::File empty;
    // The result says whether an entry was made. The style is repaired on the way in: the text
    // "60" becomes the number 48.
    ASSERT_TRUE(ct::ensure_first_entry(empty, Json{{"title.size", "60"}}, "<svg/>"));
    ASSERT_EQ(empty.templates.size(), 1u);
    EXPECT_EQ(empty.templates[0].name, "Default 1");
    EXPECT_EQ(empty.templates[0].style, (Json{{"title.size", 48}}));
    EXPECT_EQ(empty.templates[0].thumbnail, "<svg/>");
    EXPECT_EQ(empty.default_id, empty.templates[0].id);
    EXPECT_TRUE(empty.seeded);
    EXPECT_EQ(empty.dirty_ids, std::vector<std::string>{empty.templates[0].id});

    const ct::File seeded = empty;
    // The first call set the seeded flag, so a repeat reports false and leaves the file as it was.
    EXPECT_FALSE(ct::ensure_first_entry(empty, Json::object(), std::nullopt));
    EXPECT_EQ(empty, seeded);

    ct::File unseeded;
    // Entries without the seeded flag still get a first default in front of them. Its number skips
    // names in use, compared without case or outer blanks: " default 1 " blocks 1 and "Default 2"
    // blocks 2, which gives "Default 3".
    unseeded.templates = {chart_entry("x", " default 1 "), chart_entry("y", "Default 2")};
    ASSERT_TRUE(ct::ensure_first_entry(unseeded, "not a style", std::nullopt));
    EXPECT_EQ(names_of(unseeded), (std::vector<std::string>{"Default 3", " default 1 ", "Default 2"}));
    // A style that is not an object becomes an empty one instead of an error.
    EXPECT_EQ(unseeded.templates[0].style, Json::object());
    EXPECT_EQ(unseeded.default_id, unseeded.templates[0].id);
}

// ---------------------------------------------------------------- the commands

class ChartDefaultsCommands : public ::testing::Test {
   protected:
    ChartDefaultsCommands() { app = harness.make_app(runtime); }
    // The hook is set through a free function and outlives the test that set it. The removal
    // test's hook captures that test's locals by reference, so leaving it in place would let a
    // later removal call into dead variables.
    ~ChartDefaultsCommands() override { ct::set_clear_chart_defaults({}); }

    // The raw text, so comparisons before and after a command also notice a change in formatting.
    // A failed read gives a fixed text instead of ending the test.
    std::string stored_text() const {
        auto text = core::read_file_bytes(harness.store_path());
        return text.ok() ? *text : std::string("(no file)");
    }

    // Members are destroyed in reverse order: the fixture lets go of the app first, then the
    // runtime goes, and the harness they were built with goes last.
    chart_sync_test::SyncHarness harness;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    std::shared_ptr<sharing::Sharing> app;
};

TEST_F(ChartDefaultsCommands, the_list_of_an_empty_store) {
    const auto list = ct::chart_templates_list();
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(core::to_compact_json(*list), R"({"default_id":"","templates":[]})");
    // Listing is a pure read and must not create the store.
    EXPECT_FALSE(std::filesystem::exists(harness.store_path()));
}

TEST_F(ChartDefaultsCommands, a_change_is_written_told_and_synchronised_after_a_pause) {
    harness.write_store(two_entries());
    // The counter is shared by the whole process and other tests move it too, so tests compare it
    // with a value taken just before the command.
    const std::uint64_t generation = ct::EDIT_GEN.load();
    const auto list = ct::chart_templates_save(*app, save("b", "Q4", Json{{"title.size", 30}}));
    ASSERT_TRUE(list.ok()) << list.error();

    const ct::File stored = harness.stored();
    EXPECT_EQ(names_of(stored), (std::vector<std::string>{"Sales", "Q4"}));
    EXPECT_EQ(stored.dirty_ids, std::vector<std::string>{"b"});
    EXPECT_EQ(*list, ct::list_json(stored));
    EXPECT_EQ((*list)["default_id"], "a");
    EXPECT_EQ((*list)["templates"][1], ct::template_json(stored.templates[1]));
    EXPECT_EQ(ct::EDIT_GEN.load(), generation + 1);
    EXPECT_EQ(harness.events->names(), std::vector<std::string>{"chart-templates-changed"});
    // The event carries a null payload, so a listener learns that the list changed but has to
    // fetch the new one.
    EXPECT_EQ(harness.events->all()[0].second, Json());
    // The synchronisation waits its second on the clock.
    EXPECT_TRUE(hubtest::eventually([&] { return harness.clock->pausing() == 1; }));
    EXPECT_EQ(harness.clock->asked(), std::vector<std::chrono::milliseconds>{ct::kSyncDelay});
}

TEST_F(ChartDefaultsCommands, refusals_write_nothing_tell_nothing_and_schedule_nothing) {
    harness.write_store(two_entries());
    const std::string before = stored_text();
    const std::uint64_t generation = ct::EDIT_GEN.load();
    const std::uint64_t ticket = ct::SYNC_TICKET.load();
    // One refusal from each editing command, with save tried both for a name clash and for a
    // vanished id. The checks below cover the five together, so a side effect of any one would
    // show.
    const std::vector<core::Result<Json>> refused = {
        ct::chart_templates_save(*app, save(std::nullopt, "sales")),
        ct::chart_templates_save(*app, save("removed meanwhile", "New name")),
        ct::chart_templates_remove(*app, "zz"),
        ct::chart_templates_reorder(*app, {"a", "a"}),
        ct::chart_templates_duplicate(*app, "zz"),
    };
    for (const auto& outcome : refused) EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(refused[1].error(), "That template is no longer saved.");
    EXPECT_EQ(stored_text(), before);
    // A refusal comes before the generation is counted, unlike a failed write, which has already
    // moved it.
    EXPECT_EQ(ct::EDIT_GEN.load(), generation);
    EXPECT_EQ(ct::SYNC_TICKET.load(), ticket);
    EXPECT_TRUE(harness.events->all().empty());

    // A seeded store gets no first default: the list comes back unwritten.
    const auto list = ct::chart_templates_ensure_first(*app, Json::object(), std::nullopt);
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(*list, ct::list_json(two_entries()));
    EXPECT_EQ(stored_text(), before);
    EXPECT_EQ(ct::SYNC_TICKET.load(), ticket);
    EXPECT_TRUE(harness.events->all().empty());
}

TEST_F(ChartDefaultsCommands, removal_clears_the_templates_use_of_the_id_once_the_lock_is_free) {
    harness.write_store(two_entries());
    std::vector<std::string> cleared;
    bool lock_was_free = false;
    ct::set_clear_chart_defaults([&](std::string_view id) {
        cleared.emplace_back(id);
        // Taking the lock here succeeds only if the command released it before calling the hook. A
        // hook that itself needs the store would otherwise block against its own caller.
        if (ct::file_lock::LOCK.try_lock()) {
            lock_was_free = true;
            ct::file_lock::LOCK.unlock();
        }
        // The store is written by now.
        EXPECT_EQ(harness.stored().deleted_ids, std::vector<std::string>{"a"});
    });
    ASSERT_TRUE(ct::chart_templates_remove(*app, "a").ok());
    EXPECT_EQ(cleared, std::vector<std::string>{"a"});
    EXPECT_TRUE(lock_was_free);
    // A refused removal clears nothing.
    EXPECT_FALSE(ct::chart_templates_remove(*app, "b").ok());
    // "b" is the last entry by now, so its removal is refused and the hook must not run a second
    // time.
    EXPECT_EQ(cleared.size(), 1u);
}

TEST_F(ChartDefaultsCommands, a_failed_write_moves_the_generation_but_tells_nothing) {
    harness.write_store(two_entries());
    const std::string before = stored_text();
    const std::uint64_t generation = ct::EDIT_GEN.load();
    const std::uint64_t ticket = ct::SYNC_TICKET.load();
    // The fault hits the step that swaps the new file into place, for this path alone. It is
    // lifted before the first assertion, because a failing ASSERT returns at once and would leave
    // the fault set for later tests.
    pptx_file::testing::inject_fault_for(harness.store_path(), pptx_file::testing::FaultStep::replace);
    const auto list = ct::chart_templates_duplicate(*app, "a");
    pptx_file::testing::inject_fault_for(harness.store_path(), pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(list.ok());
    EXPECT_TRUE(list.error().starts_with("Could not store chart templates: ")) << list.error();
    EXPECT_EQ(stored_text(), before);
    // The edit itself was accepted, so the generation has moved although nothing reached the disk.
    // The event and the synchronisation ticket depend on the write succeeding.
    EXPECT_EQ(ct::EDIT_GEN.load(), generation + 1);
    EXPECT_EQ(ct::SYNC_TICKET.load(), ticket);
    EXPECT_TRUE(harness.events->all().empty());
}

}  // namespace

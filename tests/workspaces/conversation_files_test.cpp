// Conversation files and summaries, and the agents' tool-call log.
#include "core/json.h"
#include "pptx_file/write_atomic.h"
#include "index_fixture.h"
#include "support/unreadable_files.h"
#include "workspaces/conversations.h"
#include "workspaces/mcp_log.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace workspaces_test;
using core::Json;

// Runs the conversation store through its public calls against a temporary app data folder with
// one workspace in it. A conversation lives in two places, and the tests check both: a JSON file
// holding the body and the agents' mcp_log, and a summary in the list that list_workspaces
// returns, newest change first. Creating makes only the summary, saving and appending write the
// file and move the summary to the front, and the two can exist without each other. Saves and
// appends share one file, so many tests check that neither loses what the other wrote, including
// when the file changes on disk or a write fails.
class Conversations : public IndexTest {
protected:
    // EXPECT is used because googletest's ASSERT macros return from the function, which a
    // constructor does not allow. The condition covers both layers of the result: the call
    // succeeded, and it handed back a workspace.
    Conversations() {
        auto added = workspaces::add_workspace({.root = make_folder("Proj").string()}, {});
        EXPECT_TRUE(added.ok() && *added);
        workspace_id = (*added)->id;
    }

    // Returns the new id, or an empty string on failure. The store refuses an empty id as invalid,
    // so a test that carries on after a failed create gets errors instead of touching some other
    // file.
    std::string create() {
        auto made = workspaces::create_conversation(workspace_id);
        EXPECT_TRUE(made.ok()) << made.error();
        return made.ok() ? (*made)["id"].get<std::string>() : std::string();
    }

    // Asks the store again on each call, so the result is a snapshot: compare two of them to see
    // what an operation changed. Index 0 is the most recently touched conversation.
    Json summaries() { return workspaces::list_workspaces()["conversations"]; }

    std::string workspace_id;
};

TEST_F(Conversations, invalid_ids_are_refused_before_any_file_is_touched) {
    // Each id breaks the rule in its own way: separator, dot, space, a non-ASCII letter, nothing
    // at all, the parent folder, and a trailing newline after otherwise good letters. The id
    // becomes a file name, so the whole string has to pass.
    const char* ids[] = {"a/b", "a.b", "a b", "é", "", "..", "abc\n"};
    for (const char* id : ids) {
        const std::string expected = "Invalid conversation id.";
        EXPECT_EQ(workspaces::conversation_path(id).error(), expected) << id;
        EXPECT_EQ(workspaces::load_conversation(id).error(), expected) << id;
        EXPECT_EQ(workspaces::save_conversation(id, "t", Json::object()).error(), expected) << id;
        EXPECT_EQ(workspaces::delete_conversation(id).error(), expected) << id;
        EXPECT_EQ(workspaces::append_mcp_log(id, Json::object()).error(), expected) << id;
    }
    // The folder is still absent after saves and appends were tried, which shows the id is checked
    // before the folder is created.
    EXPECT_FALSE(fs::exists(home.app_data() / "conversations"));
    EXPECT_EQ(workspaces::conversation_path("Ab-9").value_or("?"), home.app_data() / "conversations" / "Ab-9.json");
}

TEST_F(Conversations, a_file_where_the_conversations_folder_goes_is_named_in_the_error) {
    const fs::path folder = home.app_data() / "conversations";
    // The path must be free before a plain file can be put there; remove_all does nothing if it
    // does not exist.
    fs::remove_all(folder);
    hubtest::write_file(folder, "not a folder");
    // Only the start is compared, since the reason after the colon comes from the failing
    // operation.
    const std::string expected_start = "Could not create " + folder.string() + ": ";
    // Both calls run here, in this order, before either result is checked, so the second one also
    // meets the blocking file.
    const core::Status tries[] = {workspaces::save_conversation("Ab-9", "t", Json::object()),
                                  workspaces::append_mcp_log("Ab-9", Json{{"tool", "a"}})};
    for (const core::Status& tried : tries) {
        ASSERT_FALSE(tried.ok());
        EXPECT_TRUE(tried.error().starts_with(expected_start)) << tried.error();
    }
    EXPECT_EQ(hubtest::read_file(folder), "not a folder");
}

TEST_F(Conversations, a_new_conversation_is_a_summary_in_front_and_loads_as_null_until_saved) {
    const std::string first = create();
    auto made = workspaces::create_conversation(workspace_id);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ((*made)["workspace_id"], workspace_id);
    EXPECT_EQ((*made)["title"], "New chat");
    // Unset fields are left out of the summary rather than stored as null.
    EXPECT_FALSE(made->contains("kind"));
    EXPECT_FALSE(made->contains("merged_into"));
    EXPECT_EQ(summaries()[0], *made);
    EXPECT_EQ(summaries()[1]["id"], first);
    // The fallback "?" keeps a failed load apart from a null one: an error would become "?" and
    // not equal Json(). The same fallback serves in the other tests.
    EXPECT_EQ(workspaces::load_conversation(first).value_or("?"), Json());
    EXPECT_FALSE(fs::exists(conversation_file(first)));

    auto unknown = workspaces::create_conversation("0000000000");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "That workspace is no longer in Hub.");
}

TEST_F(Conversations, a_file_that_cannot_be_read_is_named_by_load_save_and_log_and_left_as_it_is) {
    // One guard is made outside the loop, so it spans the attempts on all the shapes together.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "a conversation file");
    const std::string id = create();
    const Json body{{"messages", Json::array({"kept"})}};
    ASSERT_TRUE(workspaces::save_conversation(id, "t", body).ok());
    const fs::path file = conversation_file(id);
    const fs::path kept = file.string() + ".kept";
    const std::string named = "could not read " + file.string() + ": ";
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        // The good file is moved aside so the unreadable shape can take its path, and moved back
        // at the end of the round. Every round therefore starts from the same saved body.
        fs::rename(file, kept);
        shape.make(file);
        const auto loaded = workspaces::load_conversation(id);
        ASSERT_FALSE(loaded.ok());
        EXPECT_TRUE(loaded.error().starts_with(named)) << loaded.error();
        // A save has to read the stored file first, because it carries over a log the new body
        // lacks. If it went ahead after a failed read, that log would be lost, so it must report
        // the error instead.
        const auto saved = workspaces::save_conversation(id, "t", Json::object());
        ASSERT_FALSE(saved.ok());
        EXPECT_TRUE(saved.error().starts_with(named)) << saved.error();
        const auto logged = workspaces::append_mcp_log(id, Json{{"tool", "a"}});
        ASSERT_FALSE(logged.ok());
        EXPECT_TRUE(logged.error().starts_with(named)) << logged.error();
        hubtest::remove_shape(file);
        fs::rename(kept, file);
        // With the real file back, the same id loads normally, so the three failures left nothing
        // behind that gets in the way.
        EXPECT_EQ(workspaces::load_conversation(id).value_or("?"), body);
    }
}

TEST_F(Conversations, the_file_is_compact_json_as_python_writes_it) {
    const std::string id = create();
    // The numbers sit around the points where Python changes notation: 1e15 is written as
    // 1000000000000000.0, while 1e16 becomes 1e+16 and 1e-5 becomes 1e-05. The text mixes
    // non-ASCII letters with a quote, a newline and a control character, which need escapes.
    const Json body = Json::parse(R"({"messages": [{"role": "user", "text": "Grüße, 日本 ✓ \"quoted\"\n\u0001"}],
                                      "n": [1, -2.5, 1e16, 1e-5, 1e15, 0.1, 123456789012], "empty": {}, "none": null})");
    ASSERT_TRUE(workspaces::save_conversation(id, "Titel ü", body).ok());
    // Read before python_rewrite runs, so the comparison uses the bytes that save_conversation
    // produced.
    const std::string written = hubtest::read_file(conversation_file(id));
    EXPECT_EQ(written, python_rewrite(conversation_file(id), "separators=(',', ':')"));
    EXPECT_EQ(workspaces::load_conversation(id).value_or("?"), body);
    EXPECT_EQ(summaries()[0]["title"], "Titel ü");
}

TEST_F(Conversations, saving_keeps_a_stored_log_the_body_lacks_and_moves_the_summary_to_front) {
    const std::string id = create();
    const std::string other = create();
    ASSERT_TRUE(workspaces::append_mcp_log(id, Json{{"tool", "a"}}).ok());
    const Json log = Json::array({Json{{"tool", "a"}}});

    // What counts is whether the body has the mcp_log key, not whether the log has records: an
    // empty list replaces the stored log. A body that is a list has no place for a log, so the
    // stored one goes.
    const struct {
        const char* why;
        Json body;
        Json stored;
    } cases[] = {
        {"body without a log keeps the stored one", Json{{"m", 1}}, Json{{"m", 1}, {"mcp_log", log}}},
        {"a body with its own log replaces it", Json{{"mcp_log", Json::array()}}, Json{{"mcp_log", Json::array()}}},
        {"a body that is not an object is stored as it is", Json::array({1, 2}), Json::array({1, 2})},
    };
    for (const auto& c : cases) {
        // This append brings the log to two records, and the write below cuts the file back to one
        // behind the store's back. The first case then expects one record, so the save must take
        // the log from disk and not from what the last append remembered.
        ASSERT_TRUE(workspaces::append_mcp_log(id, Json{{"tool", "a"}}).ok());
        // Start each case from a file that holds exactly one record.
        hubtest::write_file(conversation_file(id), Json{{"mcp_log", log}}.dump());
        ASSERT_TRUE(workspaces::save_conversation(id, "Renamed", c.body).ok()) << c.why;
        EXPECT_EQ(workspaces::load_conversation(id).value_or("?"), c.stored) << c.why;
    }
    EXPECT_EQ(summaries()[0]["id"], id);
    ASSERT_TRUE(workspaces::save_conversation(other, "Other", Json::object()).ok());
    EXPECT_EQ(summaries()[0]["id"], other);
    // Greater or equal, because both saves can fall within the same millisecond.
    EXPECT_GE(summaries()[0]["updated_at_ms"].get<std::int64_t>(), summaries()[1]["updated_at_ms"].get<std::int64_t>());
}

// An append flushes the conversation's file under the files' lock alone: the
// next agent call is placed meanwhile, and the append's record still lands
// once the flush may go on.
TEST_F(Conversations, a_call_is_placed_while_an_append_s_file_is_being_written) {
    const fs::path deck = make_folder("Proj") / "deck.pptx";
    hubtest::write_file(deck, "deck");
    auto first = workspaces::mcp_place(deck);
    ASSERT_TRUE(first.ok()) << first.error();
    const std::string id = (*first)["conversation_id"].get<std::string>();

    // Holding the files' lock here stands for a flush in progress: the append started next cannot
    // get past it until the unlock.
    std::unique_lock flushing(workspaces::state::CONVERSATION_FILES());
    auto appending = std::async(std::launch::async, [&] { return workspaces::append_mcp_log(id, Json{{"tool", "a"}}); });
    auto placing = std::async(std::launch::async, [&] { return workspaces::mcp_place(deck); });
    // If placing a call also needed the files' lock, it would still be waiting after 20 seconds
    // and this would fail.
    ASSERT_EQ(placing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto placed = placing.get();
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ((*placed)["conversation_id"], id);
    // The append is still waiting for the file.
    EXPECT_EQ(appending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    // The lock must be released before get(), which would otherwise wait forever for an append
    // that waits for this thread.
    flushing.unlock();
    ASSERT_TRUE(appending.get().ok());
    EXPECT_EQ(workspaces::load_conversation(id).value_or("?")["mcp_log"], Json::parse(R"([{"tool":"a"}])"));
    EXPECT_EQ(summaries()[0]["id"], id);
}

TEST_F(Conversations, saving_a_conversation_without_a_summary_writes_the_file_and_says_so) {
    // The id is well formed but was never created. The body is written before the missing summary
    // is reported, so an error from a save does not mean that nothing was stored.
    auto saved = workspaces::save_conversation("abc-123", "t", Json{{"m", 1}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "That conversation is no longer in Hub.");
    EXPECT_EQ(workspaces::load_conversation("abc-123").value_or("?"), (Json{{"m", 1}}));
}

TEST_F(Conversations, a_file_that_is_not_json_fails_to_load_but_reads_as_an_empty_body) {
    const std::string id = create();
    hubtest::write_file(conversation_file(id), "{broken");
    auto loaded = workspaces::load_conversation(id);
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().starts_with("Could not read the conversation: ")) << loaded.error();
    // read_body treats broken JSON and a missing file alike, as an empty object, while
    // load_conversation reports broken JSON as an error. Valid JSON of another type comes back
    // unchanged, as the list below shows, so a caller cannot count on getting an object.
    EXPECT_EQ(workspaces::read_body(conversation_file(id)).value(), Json::object());
    EXPECT_EQ(workspaces::read_body(conversation_file("missing")).value(), Json::object());
    hubtest::write_file(conversation_file(id), "[1]");
    EXPECT_EQ(workspaces::read_body(conversation_file(id)).value(), Json::array({1}));
}

TEST_F(Conversations, deleting_removes_file_and_summary_and_never_saved_ones_too) {
    const std::string saved = create();
    const std::string never = create();
    ASSERT_TRUE(workspaces::save_conversation(saved, "t", Json::object()).ok());
    ASSERT_TRUE(workspaces::delete_conversation(saved).ok());
    ASSERT_TRUE(workspaces::delete_conversation(never).ok());
    // Deleting an id with neither file nor summary also succeeds, so a delete can be repeated.
    ASSERT_TRUE(workspaces::delete_conversation("no-summary").ok());
    EXPECT_FALSE(fs::exists(conversation_file(saved)));
    EXPECT_EQ(summaries(), Json::array());
}

TEST_F(Conversations, merging_only_records_the_mark) {
    const std::string a = create();
    const std::string b = create();
    const Json before = summaries();
    // The target is stored as given, without a check that such a conversation exists. Here a sits
    // at index 1, because b was created after it.
    ASSERT_TRUE(workspaces::set_conversation_merged(a, std::string("not-a-conversation")).ok());
    Json after = summaries();
    EXPECT_EQ(after[1]["merged_into"], "not-a-conversation");
    // A merge mark does not count as activity: the time and the position in the list stay as they
    // were.
    EXPECT_EQ(after[1]["updated_at_ms"], before[1]["updated_at_ms"]);
    EXPECT_EQ(after[0]["id"], b);
    ASSERT_TRUE(workspaces::set_conversation_merged(a, std::nullopt).ok());
    // Clearing the mark removes the key altogether, otherwise the summaries would not equal the
    // earlier snapshot.
    EXPECT_EQ(summaries(), before);
    auto unknown = workspaces::set_conversation_merged("nope", std::nullopt);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "No such conversation");
}

TEST_F(Conversations, the_log_keeps_the_newest_five_hundred_records) {
    const std::string id = create();
    // One append more than the limit: record 1 drops out, leaving 2 to 501.
    for (int i = 1; i <= 501; ++i) ASSERT_TRUE(workspaces::append_mcp_log(id, Json{{"n", i}}).ok());
    const Json stored = workspaces::load_conversation(id).value_or("?");
    ASSERT_EQ(stored["mcp_log"].size(), 500u);
    EXPECT_EQ(stored["mcp_log"].front()["n"], 2);
    EXPECT_EQ(stored["mcp_log"].back()["n"], 501);
}

TEST_F(Conversations, records_appended_together_leave_what_appending_them_one_by_one_leaves) {
    struct Case {
        int stored;  // records in the log before
        int added;
    };
    // The pairs cover an empty log, a partly filled one, one that crosses the limit and one
    // already full. With 498 stored and 5 added there are 503 records, numbered 0 to 502, and 3 to
    // 502 remain.
    for (const Case c : {Case{0, 1}, Case{0, 3}, Case{2, 4}, Case{498, 5}, Case{500, 2}}) {
        const std::string together = create();
        const std::string one_by_one = create();
        std::vector<Json> records;
        for (int i = 0; i < c.stored + c.added; ++i) records.push_back(Json{{"n", i}, {"tool", "t" + std::to_string(i)}});
        for (int i = 0; i < c.stored; ++i) {
            ASSERT_TRUE(workspaces::append_mcp_log(together, records[i]).ok());
            ASSERT_TRUE(workspaces::append_mcp_log(one_by_one, records[i]).ok());
        }
        // A view into records, which must not grow while the span is in use. With 2 stored and 4
        // added it covers indexes 2 to 5.
        const std::span<const Json> added(records.data() + c.stored, static_cast<std::size_t>(c.added));
        ASSERT_TRUE(workspaces::append_mcp_log_records(together, added).ok());
        for (const Json& record : added) ASSERT_TRUE(workspaces::append_mcp_log(one_by_one, record).ok());

        const Json log = workspaces::load_conversation(together).value_or("?")["mcp_log"];
        EXPECT_EQ(log, workspaces::load_conversation(one_by_one).value_or("?")["mcp_log"]) << c.stored << "+" << c.added;
        const int kept = std::min(c.stored + c.added, 500);
        ASSERT_EQ(log.size(), static_cast<std::size_t>(kept));
        EXPECT_EQ(log.back()["n"], c.stored + c.added - 1);
        // The single appends ran after the joint one, so their conversation is in front.
        EXPECT_EQ(summaries()[0]["id"], one_by_one);
        EXPECT_EQ(summaries()[1]["id"], together);
    }
}

TEST_F(Conversations, appending_starts_from_what_the_file_holds) {
    const Json record{{"tool", "inspect"}, {"ok", true}};
    // Content that is not an object is replaced by a fresh one holding just the new record. An
    // mcp_log that is present but not a list is left alone: the append still reports success,
    // though the record is not stored.
    const struct {
        const char* why;
        std::optional<std::string> file;
        Json stored;
    } cases[] = {
        {"no file yet", std::nullopt, Json{{"mcp_log", Json::array({record})}}},
        {"a list instead of an object", "[1,2]", Json{{"mcp_log", Json::array({record})}}},
        {"not JSON", "{oops", Json{{"mcp_log", Json::array({record})}}},
        {"a body without a log", R"({"m":1})", Json{{"m", 1}, {"mcp_log", Json::array({record})}}},
        {"a log that is not a list stays", R"({"mcp_log":"x"})", Json{{"mcp_log", "x"}}},
        {"a null log stays", R"({"mcp_log":null})", Json{{"mcp_log", nullptr}}},
    };
    for (const auto& c : cases) {
        // Clears the previous case's file. On the first round there is none, and fs::remove then
        // just returns false.
        fs::remove(conversation_file("log-case"));
        if (c.file) hubtest::write_file(conversation_file("log-case"), *c.file);
        ASSERT_TRUE(workspaces::append_mcp_log("log-case", record).ok()) << c.why;
        EXPECT_EQ(workspaces::load_conversation("log-case").value_or("?"), c.stored) << c.why;
    }
    // No summary has that id: the append still succeeded and the index did not grow.
    EXPECT_EQ(summaries(), Json::array());
}

// Appends keep the log they wrote between calls: whatever else changed the
// file meanwhile must still be what the next append starts from.
TEST_F(Conversations, a_change_on_disk_between_two_appends_is_kept) {
    const std::string id = create();
    const fs::path file = conversation_file(id);
    const Json first{{"n", 1}};
    const Json second{{"n", 2}};
    const struct {
        const char* why;
        std::function<void()> change;
        Json stored;
    } cases[] = {
        {"the front end saves its messages",
         [&] { ASSERT_TRUE(workspaces::save_conversation(id, "t", Json{{"messages", Json::array({"hi"})}}).ok()); },
         Json{{"messages", Json::array({"hi"})}, {"mcp_log", Json::array({first, second})}}},
        {"a hand edit of the same length in place",
         [&] {
             // Swaps five characters for five, and opening with in and out does not truncate, so
             // the file keeps its size. A check of the length alone would miss this edit, and the
             // next append would bring back n = 1.
             std::string text = hubtest::read_file(file);
             text.replace(text.find(R"("n":1)"), 5, R"("n":7)");
             std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary) << text;
         },
         Json{{"mcp_log", Json::array({Json{{"n", 7}}, second})}}},
        {"the front end clears the log", [&] { hubtest::write_file(file, R"({"mcp_log":[]})"); },
         Json{{"mcp_log", Json::array({second})}}},
        {"the file is removed", [&] { fs::remove(file); }, Json{{"mcp_log", Json::array({second})}}},
        {"the log becomes the front end's own value", [&] { hubtest::write_file(file, R"({"mcp_log":{"x":1}})"); },
         Json{{"mcp_log", Json{{"x", 1}}}}},
    };
    for (const auto& c : cases) {
        // Each case starts without a file, so the first append leaves a log of exactly one record
        // for the change to work on.
        fs::remove(file);
        ASSERT_TRUE(workspaces::append_mcp_log(id, first).ok()) << c.why;
        c.change();
        ASSERT_TRUE(workspaces::append_mcp_log(id, second).ok()) << c.why;
        EXPECT_EQ(workspaces::load_conversation(id).value_or("?"), c.stored) << c.why;
    }
}

TEST_F(Conversations, appended_logs_are_written_as_python_writes_them) {
    const std::string id = create();
    const fs::path file = conversation_file(id);
    // The log in the middle of the body, and texts that need escaping in
    // names and values, are written as a whole rewrite would write them.
    hubtest::write_file(file, R"({"títel":"Grüße ✓","mcp_log":[{"a":"\u0001\"x"}],"n":[1e16,0.1,-2.5],"e":{}})");
    // Several appends in a row, because later ones can build on the log kept from the one before;
    // each must give the same bytes as a full rewrite.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(workspaces::append_mcp_log(id, Json{{"tool", "日本"}, {"n", 1.5 + i}, {"ok", i == 1}}).ok());
        EXPECT_EQ(hubtest::read_file(file), python_rewrite(file, "separators=(',', ':')")) << i;
    }
    const Json stored = workspaces::load_conversation(id).value_or("?");
    EXPECT_EQ(stored["mcp_log"].size(), 4u);
    EXPECT_EQ(stored["títel"], "Grüße ✓");
    // Index 0 is the record already in the file, so index 3 is the third append: 1.5 + 2 = 3.5.
    EXPECT_EQ(stored["mcp_log"][3]["n"], 3.5);
}

TEST_F(Conversations, a_failed_append_leaves_the_file_and_the_next_one_starts_from_it) {
    const std::string id = create();
    const fs::path file = conversation_file(id);
    ASSERT_TRUE(workspaces::append_mcp_log(id, Json{{"n", 1}}).ok());
    const std::string before = hubtest::read_file(file);
    // Makes the write of this one path fail at its replace step. The fault has to be reset to none
    // below before an append can succeed again.
    pptx_file::testing::inject_fault_for(file, pptx_file::testing::FaultStep::replace);
    EXPECT_FALSE(workspaces::append_mcp_log(id, Json{{"n", 2}}).ok());
    pptx_file::testing::inject_fault_for(file, pptx_file::testing::FaultStep::none);
    EXPECT_EQ(hubtest::read_file(file), before);
    ASSERT_TRUE(workspaces::append_mcp_log(id, Json{{"n", 3}}).ok());
    // Record 2 is absent: a failed append must not leave its record in the log kept between calls,
    // or the next append would write it after all.
    EXPECT_EQ(workspaces::load_conversation(id).value_or("?")["mcp_log"], Json::parse(R"([{"n":1},{"n":3}])"));
}

TEST_F(Conversations, an_append_moves_its_conversation_to_front) {
    const std::string a = create();
    create();
    ASSERT_TRUE(workspaces::append_mcp_log(a, Json{{"n", 1}}).ok());
    EXPECT_EQ(summaries()[0]["id"], a);
}

TEST_F(Conversations, appends_and_saves_of_one_conversation_never_lose_a_record) {
    const std::string id = create();
    // The saved bodies carry no log, so each save reads the stored log and writes it back. If an
    // append could slip in between those two steps, its record would vanish. The 100 records stay
    // under the limit of 500, so a lower count can only mean a loss.
    std::thread agent([&] {
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(workspaces::append_mcp_log(id, Json{{"n", i}}).ok());
    });
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(workspaces::save_conversation(id, "Chat", Json{{"m", i}}).ok());
    // The thread uses id by reference and must have finished before the count is taken.
    agent.join();
    EXPECT_EQ(workspaces::load_conversation(id).value_or("?")["mcp_log"].size(), 100u);
}

}  // namespace

// The chart defaults' commands through the dispatcher, the whole way a page's
// call goes, with the Sharing state registered as start-up does, the loopback
// fake as the service and virtual time for the synchronisation's pause.
#include "commands/chart_defaults_commands.h"

#include <gtest/gtest.h>

#include "chart_templates/defaults_sync.h"
#include "chart_templates/sync_harness.h"
#include "dispatch_fixture.h"
#include "slide_templates/hooks.h"
#include "slide_templates/store.h"

namespace {

using namespace commands_test;
namespace ct = chart_templates;
using chart_sync_test::chart_entry;
using namespace std::chrono_literals;

// Every call enters through page->invoke, as a page's would, and the tests then check its effects
// through the harness: the stored file, the events told, the virtual clock and the requests the
// fake service received.
class ChartDefaultsCommandsThroughDispatcher : public DispatchTest {
   protected:
    // The states are registered before the page opens, so they are in place for its first call.
    ChartDefaultsCommandsThroughDispatcher() {
        states->manage(harness.sessions);
        sharing = harness.make_app(runtime);
        states->manage(sharing);
        page = open("hub");
    }

    // Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function that
    // returns a value. After a failure the caller gets a null Json and carries on.
    Json invoke_ok(const std::string& command, const Json& args) {
        const auto answer = page->invoke(command, args);
        EXPECT_TRUE(answer.ok()) << command << ": " << answer.error.value_or("");
        return answer.ok() ? *answer.json : Json();
    }
    std::string invoke_error(const std::string& command, const Json& args) {
        const auto answer = page->invoke(command, args);
        EXPECT_FALSE(answer.ok()) << command;
        return answer.error.value_or("");
    }

    chart_sync_test::SyncHarness harness;
    std::shared_ptr<sharing::Sharing> sharing;
    std::shared_ptr<platform::RecordingDriver> page;
};

TEST_F(ChartDefaultsCommandsThroughDispatcher, each_command_answers_the_list_or_its_refusal) {
    EXPECT_EQ(invoke_ok("chart_templates_list", Json::object()),
              (Json{{"default_id", ""}, {"templates", Json::array()}}));

    // The whole entry is compared below, so it also shows that 7.5 is stored as 8 and that the
    // thumbnail is not part of the answer.
    const Json first = invoke_ok("chart_templates_ensure_first",
                                 {{"style", {{"title.size", 7.5}}}, {"thumbnail", "<svg><script/></svg>"}});
    ASSERT_EQ(first["templates"].size(), 1u);
    const std::string default_id = first["templates"][0]["id"];
    EXPECT_EQ(first["default_id"], default_id);
    EXPECT_EQ(first["templates"][0], (Json{{"id", default_id},
                                           {"name", "Default 1"},
                                           {"builtin", false},
                                           {"style", {{"title.size", 8}}},
                                           {"shared", false},
                                           {"version", 0}}));

    const Json saved = invoke_ok("chart_templates_save", {{"name", " Q3 "}, {"style", Json::object()}});
    ASSERT_EQ(saved["templates"].size(), 2u);
    const std::string q3 = saved["templates"][1]["id"];
    EXPECT_EQ(saved["templates"][1]["name"], "Q3");
    const Json copied = invoke_ok("chart_templates_duplicate", {{"id", q3}});
    EXPECT_EQ(copied["templates"][2]["name"], "Q3 copy");
    const std::string copy = copied["templates"][2]["id"];
    // The first entry is the default. With the order copy, default_id, q3 the default is copy, and
    // removing copy makes default_id first, and so the default, again.
    const Json reordered = invoke_ok("chart_templates_reorder", {{"ids", {copy, default_id, q3}}});
    EXPECT_EQ(reordered["default_id"], copy);
    const Json removed = invoke_ok("chart_templates_remove", {{"id", copy}});
    EXPECT_EQ(removed["default_id"], default_id);
    EXPECT_EQ(removed["templates"].size(), 2u);
    EXPECT_EQ(invoke_ok("chart_templates_list", Json::object()), removed);

    // Names clash whatever their case: "q3" is refused because "Q3" is saved.
    EXPECT_EQ(invoke_error("chart_templates_save", {{"name", "q3"}, {"style", Json::object()}}),
              "A chart template named \"q3\" already exists.");
    EXPECT_EQ(invoke_error("chart_templates_save", {{"id", copy}, {"name", "Back"}, {"style", Json::object()}}),
              "That template is no longer saved.");
    // Two ids for two templates, so a check of the count alone would accept this list; it is
    // refused because q3 is doubled and default_id is left out.
    EXPECT_EQ(invoke_error("chart_templates_reorder", {{"ids", {q3, q3}}}),
              "The list has to include each of your chart defaults once.");
    EXPECT_EQ(invoke_error("chart_templates_remove", {{"id", copy}}), "That template is no longer saved.");

    // The removed id stands in deleted_ids and not among the dirty ones. The five events checked
    // below come from ensure_first, save, duplicate, reorder and remove; the two list calls add
    // none.
    const ct::File stored = harness.stored();
    EXPECT_EQ(stored.deleted_ids, std::vector<std::string>{copy});
    EXPECT_EQ(stored.dirty_ids, (std::vector<std::string>{default_id, q3}));
    // Every change was told once; refusals told nothing.
    EXPECT_EQ(harness.events->names(), std::vector<std::string>(5, "chart-templates-changed"));
}

TEST_F(ChartDefaultsCommandsThroughDispatcher, three_changes_in_half_a_second_give_one_push_a_second_after_the_last) {
    harness.sign_in();
    ct::File file;
    file.owner_id = 42;
    file.seeded = true;
    file.templates = {chart_entry("a", "A"), chart_entry("b", "B")};
    harness.write_store(file);

    // Each pause has to have begun before the clock moves on, or it would
    // start later than its command.
    invoke_ok("chart_templates_save", {{"id", "a"}, {"name", "A1"}, {"style", Json::object()}});
    // A new change does not end the pause of an earlier one, so the count goes 1, 2, 3 over the
    // three commands.
    ASSERT_TRUE(hubtest::eventually([&] { return harness.clock->pausing() == 1; }));
    harness.clock->advance(250ms);
    invoke_ok("chart_templates_save", {{"id", "a"}, {"name", "A2"}, {"style", Json::object()}});
    ASSERT_TRUE(hubtest::eventually([&] { return harness.clock->pausing() == 2; }));
    harness.clock->advance(250ms);
    invoke_ok("chart_templates_reorder", {{"ids", {"b", "a"}}});
    ASSERT_TRUE(hubtest::eventually([&] { return harness.clock->pausing() == 3; }));

    // 1.499 s after the first: the two earlier pauses ended and found a newer ticket.
    harness.clock->advance(999ms);
    // The pauses began at 0, 250 and 500 ms and last a second each. At 250 + 250 + 999 = 1499 ms
    // the first two are over and only the third, due at 1500, is left.
    ASSERT_TRUE(hubtest::eventually([&] { return harness.clock->pausing() == 1; }));
    // The virtual clock does not hold back real threads, so a push started too early gets real
    // time to reach the fake before its absence is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(harness.google.service_requests().empty()) << ::testing::PrintToString(harness.service_calls());

    // One second after the last: one run, one push of everything it changed.
    harness.clock->advance(1ms);
    // Empty dirty_ids shows that the push was answered and stored. The sleep after it leaves room
    // for an unwanted second run to show up.
    ASSERT_TRUE(hubtest::eventually([&] { return harness.stored().dirty_ids.empty(); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(harness.service_calls(), (std::vector<std::string>{"GET /api/user", "POST /api/chart-defaults/sync"}));
    const auto pushes = harness.google.chart_default_pushes();
    ASSERT_EQ(pushes.size(), 1u);
    // The push carries the end state: A2 and not A1, and the positions of the last order. Entry b
    // is in it although only the reorder touched it. Both go out with version 0, and the stored a
    // has version 1 afterwards.
    EXPECT_EQ(core::to_compact_json(pushes[0]),
              R"({"deleted_ids":[],"sets":[{"id":"b","name":"B","position":0,"style":{},"version":0},)"
              R"({"id":"a","name":"A2","position":1,"style":{},"version":0}]})");
    const ct::File stored = harness.stored();
    EXPECT_EQ(stored.templates[0].id, "b");
    EXPECT_EQ(stored.templates[1].name, "A2");
    EXPECT_EQ(stored.templates[1].version, 1u);
}

TEST_F(ChartDefaultsCommandsThroughDispatcher, a_removed_default_is_no_longer_the_blank_presentations) {
    slide_templates::install(*sharing);
    ct::File file;
    // Two entries, because removing the only one is refused.
    file.templates = {chart_entry("keep", "Keep"), chart_entry("gone", "Gone")};
    harness.write_store(file);
    ASSERT_TRUE(slide_templates::update_store([](slide_templates::File& store) -> core::Result<bool> {
                    store.blank_chart_defaults_id = "gone";
                    return true;
                }).ok());

    invoke_ok("chart_templates_remove", {{"id", "gone"}});
    const auto store = slide_templates::read_store();
    // Undone before the ASSERT below, which leaves the test at once when it fails and would skip a
    // later call.
    slide_templates::uninstall();
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store->blank_chart_defaults_id, std::nullopt);
}

}  // namespace

// Boot payloads, window state and the report commands, called by a
// scripted page the way the chart page calls them, against a real AppState.
#include "commands/window_boot.h"

#include "dispatch_fixture.h"
#include "paths/paths.h"
#include "popup/app_state.h"
#include "popup/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;

// Every test gets a fresh AppState, handed to the fixture's managed states, so the commands a page
// invokes and the test's own checks work on the same object. A test usually registers a payload or
// an asker on `state`, invokes a report command through the page, then reads back the state, the
// asker's reply or the shell's window.
class WindowReports : public DispatchTest {
protected:
    WindowReports() { states->manage(state); }

    template <typename T>
    core::Result<T> received(const popup::PendingReply<T>& reply) {
        // The wait has a limit of one second, so a report that does not reach its asker ends as an
        // error result the test can show instead of a run that hangs.
        return runtime.block_on(reply.receive(1s, "the window"));
    }

    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
};

TEST(NewChartBootPayload, carries_the_chart_as_given_no_file_the_creation_time_and_the_defaults_flag) {
    for (const bool defaults : {true, false}) {
        // The chart carries an initialFilePath of its own on purpose. It has to stay inside
        // initialCd; the payload's top-level field of the same name is null all the same.
        const Json payload = commands::new_chart_boot_payload(Json{{"initialFilePath", "/not/this.png"}}, defaults);
        EXPECT_EQ(payload["initialCd"], (Json{{"initialFilePath", "/not/this.png"}}));
        EXPECT_EQ(payload["initialFilePath"], Json(nullptr));
        EXPECT_EQ(payload["useChartDefaults"], Json(defaults));
        // MatchesRegex compares the whole string: the fraction may be missing, but the offset has
        // to be written as +00:00, so a time ending in Z would fail here.
        EXPECT_THAT(payload["documentCreatedAt"].get<std::string>(),
                    testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?\+00:00)"));
    }
}

TEST_F(WindowReports, a_boot_payload_is_handed_out_once_and_a_window_without_one_gets_null) {
    const Json payload = commands::new_chart_boot_payload(Json{{"title", "Boot"}}, false);
    // The payload is filed under the window's label before the page opens, which is how the first
    // get_window_boot finds it. That call uses it up, and the second gets the same null as a
    // window that had no payload.
    ASSERT_TRUE(popup::register_chart_window(*state, "chart-boot", payload).ok());
    auto page = open("chart-boot");
    EXPECT_EQ(page->invoke("get_window_boot", Json::object()).json, payload);
    EXPECT_EQ(page->invoke("get_window_boot", Json::object()).json, Json(nullptr));
    auto other = open("chart-other");
    EXPECT_EQ(other->invoke("get_window_boot", Json::object()).json, Json(nullptr));
}

TEST_F(WindowReports, window_state_is_stored_as_sent_and_shown_in_the_title) {
    auto page = open("chart-state");
    const std::string product = paths::product_name();
    struct Case {
        Json file_path;
        bool dirty;
        std::optional<std::string> stored;
        std::string title;
    };
    // What is stored and what is shown follow different rules. The padded path is stored with its
    // spaces while the title takes the text after the last slash. Three spaces are stored as no
    // path, yet they appear in the title, followed by the separator's own space. "/charts/" has
    // nothing after its slash and shows as Untitled.
    const std::vector<Case> cases = {
        {"/charts/Sales.png", false, "/charts/Sales.png", "Sales.png \u2013 " + product},
        {"/charts/Sales.png", true, "/charts/Sales.png", "\u2022 Sales.png \u2013 " + product},
        {nullptr, false, std::nullopt, "Untitled \u2013 " + product},
        {"  /charts/Padded.png", true, "  /charts/Padded.png", "\u2022 Padded.png \u2013 " + product},
        {"   ", false, std::nullopt, "    \u2013 " + product},
        {"/charts/", false, "/charts/", "Untitled \u2013 " + product},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_path.dump() + (c.dirty ? " dirty" : " clean"));
        Json args{{"isDirty", c.dirty}};
        // For the null case the key is left out altogether, so a page that sends no filePath is
        // covered too.
        if (!c.file_path.is_null()) args["filePath"] = c.file_path;
        const auto answer = page->invoke("patch_window_state", args);
        ASSERT_TRUE(answer.ok()) << *answer.error;
        EXPECT_EQ(answer.json, Json(nullptr));
        // The result of try_with is checked as well, because the expectation inside counts only if
        // the callback ran. The callback's `states` hides the fixture's member of that name.
        EXPECT_TRUE(state->window_states.try_with([&](auto& states) {
            EXPECT_EQ(states.at("chart-state"), (popup::WindowState{c.stored, c.dirty}));
        }));
        EXPECT_EQ(shell.window_info("chart-state")->options.title, c.title);
    }
}

TEST_F(WindowReports, an_op_result_resizes_only_when_ok_with_both_sizes_at_least_one_and_answers_its_asker) {
    auto page = open("chart-op");
    struct Case {
        bool ok;
        Json width;
        Json height;
        bool resized;
    };
    // Only the first row meets all conditions. The others each break one: a width of 0.5 is below
    // one, an op that failed reports two good sizes, and a height is null.
    const std::vector<Case> cases = {
        {true, 640, 480, true},
        {true, 0.5, 480, false},
        {false, 700, 500, false},
        {true, 700, nullptr, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("ok {} {}x{}", c.ok, c.width.dump(), c.height.dump()));
        // Set again for every case, because the first one leaves the window at 640x480 and the
        // later ones must be seen to keep 900x600.
        ASSERT_TRUE(shell.set_size("chart-op", {900, 600}).ok());
        // Each case has its own id and its own `changed` number, so a reply left over from an
        // earlier case could not pass for this one.
        const std::string id = fmt::format("op-{}", ++n);
        auto asker = state->pending_mcp_ops.expect(id);
        ASSERT_TRUE(asker.ok());
        Json args{{"requestId", id}, {"ok", c.ok}, {"details", {{"changed", n}}}, {"resizeWidth", c.width},
                  {"resizeHeight", c.height}};
        if (!c.ok) args["error"] = "the op failed";
        ASSERT_TRUE(page->invoke("report_mcp_op_result", args).ok());
        const auto size = shell.window_info("chart-op")->options.size;
        // The resized size is written out here and not taken from the case, so another resizing
        // row has to use 640x480 or this line must change.
        const platform::Size expected = c.resized ? platform::Size{640, 480} : platform::Size{900, 600};
        EXPECT_EQ(size, expected);
        auto result = received(*asker);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->ok, c.ok);
        EXPECT_EQ(result->details, (Json{{"changed", n}}));
        EXPECT_EQ(result->error, c.ok ? std::nullopt : std::optional<std::string>("the op failed"));
        EXPECT_EQ(state->pending_mcp_ops.size(), 0u);
    }
}

TEST_F(WindowReports, reports_nobody_waits_for_succeed_and_record_only_the_windows_own_facts) {
    auto page = open("chart-late");
    // This asker waits under an id none of the reports below names. It must still be waiting at
    // the end, which shows that an unmatched report does not wake somebody else.
    auto other = state->pending_mcp_ops.expect("someone-else");
    ASSERT_TRUE(other.ok());
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"report_mcp_op_result", {{"requestId", "unknown"}, {"ok", true}}},
             {"report_mcp_export_result", {{"requestId", "unknown"}, {"pngPath", "/x.png"}}},
             {"report_close_save_result", {{"saved", false}}},
             {"report_mcp_chart_data", {{"chartData", nullptr}}},
         }) {
        SCOPED_TRACE(command);
        const auto answer = page->invoke(command, args);
        ASSERT_TRUE(answer.ok()) << *answer.error;
        EXPECT_EQ(answer.json, Json(nullptr));
    }
    EXPECT_EQ(state->pending_mcp_ops.waiting("someone-else"), 1u);
    EXPECT_TRUE(shell.has_window("chart-late"));
    // at() throws for a missing key, so this tells a recorded null from a window for which nothing
    // was recorded.
    EXPECT_TRUE(state->mcp_chart_data.try_with([](auto& data) { EXPECT_EQ(data.at("chart-late"), Json(nullptr)); }));
}

TEST_F(WindowReports, an_export_result_reaches_its_asker_with_every_reported_field) {
    auto page = open("chart-export");
    auto asker = state->pending_mcp_exports.expect("exp-1");
    ASSERT_TRUE(asker.ok());
    // The width is the largest 32-bit unsigned number and must come through uncut. The height of 0
    // stays 0, while canvasHeight is not sent and has to arrive as no value.
    ASSERT_TRUE(page->invoke("report_mcp_export_result", {{"requestId", "exp-1"}, {"pngPath", "/out/a.png"},
                                                          {"width", 4294967295u}, {"height", 0}, {"canvasWidth", 900}})
                    .ok());
    auto result = received(*asker);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->png_path, "/out/a.png");
    EXPECT_EQ(result->width, 4294967295u);
    EXPECT_EQ(result->height, 0u);
    EXPECT_EQ(result->canvas_width, 900u);
    EXPECT_EQ(result->canvas_height, std::nullopt);
}

TEST_F(WindowReports, ready_reports_wake_every_waiter_once_and_count_while_a_not_ready_report_leaves_them_waiting) {
    auto page = open("chart-ready");
    std::vector<popup::PendingReply<bool>> waiters;
    // All three join under the one window label. The result is moved from before value(), so that
    // the reply is moved out of it and not copied.
    for (int i = 0; i < 3; ++i) waiters.push_back(std::move(state->pending_mcp_ready.join("chart-ready")).value());

    ASSERT_TRUE(page->invoke("report_mcp_chart_ready", {{"ready", false}}).ok());
    EXPECT_EQ(state->pending_mcp_ready.waiting("chart-ready"), 3u);
    // A report of not ready does not even make an entry with a count of zero.
    EXPECT_TRUE(state->ready_revisions.try_with([](auto& revisions) { EXPECT_FALSE(revisions.contains("chart-ready")); }));

    ASSERT_TRUE(page->invoke("report_mcp_chart_ready", {{"ready", true}}).ok());
    for (auto& waiter : waiters) {
        auto woke = received(waiter);
        ASSERT_TRUE(woke.ok()) << woke.error();
        EXPECT_TRUE(*woke);
    }
    EXPECT_EQ(state->pending_mcp_ready.size(), 0u);
    // Nobody waits any more, yet this report counts too, which gives a revision of 2.
    ASSERT_TRUE(page->invoke("report_mcp_chart_ready", {{"ready", true}}).ok());
    EXPECT_TRUE(state->ready_revisions.try_with([](auto& revisions) { EXPECT_EQ(revisions.at("chart-ready"), 2u); }));
    EXPECT_TRUE(state->mcp_ready.try_with([](auto& ready) { EXPECT_TRUE(ready.at("chart-ready")); }));
}

TEST_F(WindowReports, a_saved_close_closes_the_window_even_unasked_and_an_unsaved_one_keeps_it) {
    auto kept = open("chart-kept");
    // The asker is registered under the window's label. The report carries no id, so the window it
    // comes from decides whose answer it is.
    auto asker = state->pending_close_saves.expect("chart-kept");
    ASSERT_TRUE(asker.ok());
    ASSERT_TRUE(kept->invoke("report_close_save_result", {{"saved", false}}).ok());
    auto answer = received(*asker);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(shell.has_window("chart-kept"));

    auto closed = open("chart-closed");
    ASSERT_TRUE(closed->invoke("report_close_save_result", {{"saved", true}}).ok());
    EXPECT_FALSE(shell.has_window("chart-closed"));
}

TEST_F(WindowReports, without_the_managed_app_state_the_commands_say_so) {
    auto bare = std::make_shared<commands::ManagedStates>();
    // A copy of the handle gets the empty set of states, so the fixture's own handle keeps its
    // AppState.
    commands::AppHandle without = app;
    without.states = bare;
    platform::InvokeRequest request{"chart-x", kLocalPage, "get_window_boot", Json::object(), std::nullopt};
    platform::WindowOptions window;
    window.label = "chart-x";
    window.url = kLocalPage;
    ASSERT_TRUE(shell.create_window(window).ok());
    std::optional<InvokeResponse> answer;
    platform::Responder respond = [&](InvokeResponse r) { answer = std::move(r); };
    // The responder writes to a local variable, and the check follows as soon as run_on_main
    // returns, so the handler has to have answered by then.
    ASSERT_TRUE(shell.run_on_main([&] { commands::invoke_handler(without, request, respond); }, 5000ms));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, "managed state AppState is not registered");
}

}  // namespace

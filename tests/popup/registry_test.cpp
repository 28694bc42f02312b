// The window registry: what a window is given when it is registered and what
// is left of it once it is cleaned up.
#include "popup_fixture.h"

#include "popup/registry.h"
#include "popup/staged.h"

#include <gtest/gtest.h>

namespace {

using namespace popup_test;
using popup::AppState;
using popup::McpResponse;
using popup::WindowState;
using Labels = std::unordered_set<std::string>;

// Blocks the calling thread until the reply yields a result, so a plain TEST without the fixture
// can read it in one line. The wait is given kGenerous, ten seconds, as its limit. The reply is
// only borrowed and has to outlive the call.
core::Result<McpResponse> receive_now(runtime::Runtime& rt, const popup::PendingReply<McpResponse>& reply) {
    return rt.block_on(reply.receive(kGenerous, "the test"));
}

// Works by dirtying the tables between two registrations of one label, so the defaults found
// afterwards can only come from the second call.
TEST(Registry, registering_again_replaces_the_payload_and_resets_the_window) {
    AppState state;
    ASSERT_TRUE(popup::register_chart_window(state, "chart-a", Json{{"initialCd", 1}}).ok());
    // Both members differ from those of a default WindowState; otherwise the comparison with
    // WindowState{} below would pass without any reset.
    state.window_states.try_with([](auto& states) { states["chart-a"] = WindowState{"/tmp/a.png", true}; });
    state.mcp_ready.try_with([](auto& flags) { flags["chart-a"] = true; });

    ASSERT_TRUE(popup::register_chart_window(state, "chart-a", Json{{"initialCd", 2}}).ok());

    const auto payloads = snapshot(state.boot_payloads);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads.at("chart-a"), (Json{{"initialCd", 2}}));
    // Whole tables are compared, so a reset entry has to be present with its default value; an
    // erased one would fail here, as would a stray second label.
    EXPECT_EQ(snapshot(state.window_states), (AppState::ByLabel<WindowState>{{"chart-a", WindowState{}}}));
    EXPECT_EQ(snapshot(state.mcp_ready), (AppState::ByLabel<bool>{{"chart-a", false}}));
}

TEST(Registry, cleanup_forgets_the_window_and_answers_whoever_waits_on_its_label) {
    runtime::Runtime rt;
    AppState state;
    // Two windows with an entry in every table; only "chart-a" closes.
    for (const std::string label : {"chart-a", "chart-b"}) {
        // Registration itself fills boot_payloads, window_states and mcp_ready; the lines below
        // fill the remaining tables by hand.
        ASSERT_TRUE(popup::register_chart_window(state, label, Json::object()).ok());
        state.mcp_chart_data.try_with([&](auto& data) { data[label] = Json{{"canvas", nullptr}}; });
        state.ready_revisions.try_with([&](auto& revisions) { revisions[label] = 2; });
        state.force_close_windows.try_with([&](auto& labels) { labels.insert(label); });
        popup::claim_chart_window(state, label);
        // The staged labels take no AppState, so they are not cleared when this test's state goes
        // away. That is why chart-b is removed by hand at the end.
        popup::staged::add(label);
    }
    // All replies have to be pending before the cleanup runs, as it can only answer those it
    // finds. The first four are keyed by window label, the last two by request id, which is how
    // the cleanup tells them apart.
    auto ready_waiter = state.pending_mcp_ready.join("chart-a");
    auto close_save = state.pending_close_saves.expect("chart-a");
    auto agent = state.pending_mcp_requests.expect("chart-a");
    auto other_agent = state.pending_mcp_requests.expect("chart-b");
    auto op = state.pending_mcp_ops.expect("request-1");
    auto export_png = state.pending_mcp_exports.expect("request-2");
    // The handles are dereferenced further down, so a refused one has to end the test here.
    ASSERT_TRUE(ready_waiter && close_save && agent && other_agent && op && export_png);

    ASSERT_TRUE(popup::cleanup_closed_window(state, "chart-a").ok());

    EXPECT_EQ(snapshot(state.boot_payloads).count("chart-a"), 0u);
    EXPECT_EQ(snapshot(state.window_states).count("chart-a"), 0u);
    EXPECT_EQ(snapshot(state.mcp_ready).count("chart-a"), 0u);
    EXPECT_EQ(snapshot(state.ready_revisions).count("chart-a"), 0u);
    EXPECT_EQ(snapshot(state.mcp_chart_data).count("chart-a"), 0u);
    EXPECT_EQ(snapshot(state.claimed_chart_windows), Labels{"chart-b"});
    EXPECT_EQ(snapshot(state.force_close_windows), Labels{"chart-b"});
    EXPECT_FALSE(popup::is_staged("chart-a"));
    EXPECT_TRUE(popup::is_staged("chart-b"));
    // The results table is the exception among the tables: the closed window leaves an entry, so
    // whoever asks for its result later still learns what happened.
    EXPECT_EQ(result_of(state, "chart-a"), McpResponse::closed());

    // Everything else about chart-b is still there.
    EXPECT_EQ(snapshot(state.boot_payloads).count("chart-b"), 1u);
    EXPECT_EQ(snapshot(state.window_states).count("chart-b"), 1u);
    EXPECT_EQ(snapshot(state.mcp_ready).count("chart-b"), 1u);
    EXPECT_EQ(snapshot(state.ready_revisions).count("chart-b"), 1u);
    EXPECT_EQ(snapshot(state.mcp_chart_data).count("chart-b"), 1u);
    EXPECT_EQ(state.pending_mcp_requests.waiting("chart-b"), 1u);
    EXPECT_FALSE(result_of(state, "chart-b"));

    // The agent is told the window went; the close flow and the readiness
    // wait find their replies dropped.
    const auto told = receive_now(rt, *agent);
    ASSERT_TRUE(told.ok()) << told.error();
    EXPECT_EQ(*told, McpResponse::closed());
    // Both receives run while the list is built, so both waits are over before the first check in
    // the body.
    for (const auto& dropped : {rt.block_on(ready_waiter->receive(kGenerous, "the test")),
                                rt.block_on(close_save->receive(kGenerous, "the test"))}) {
        ASSERT_FALSE(dropped.ok());
        EXPECT_EQ(dropped.error(), runtime::kReplyDroppedText);
    }
    // Only chart-a ever had entries in these two tables, so a size of zero shows that nothing was
    // left under its label.
    EXPECT_EQ(state.pending_mcp_ready.size(), 0u);
    EXPECT_EQ(state.pending_close_saves.size(), 0u);

    // Requests by id are left to their askers' own time-outs.
    EXPECT_EQ(state.pending_mcp_ops.waiting("request-1"), 1u);
    EXPECT_EQ(state.pending_mcp_exports.waiting("request-2"), 1u);
    popup::staged::remove("chart-b");
}

TEST(Registry, cleanup_keeps_a_saved_picture_and_cancels_anything_else) {
    struct Case {
        const char* name;
        std::optional<McpResponse> before;
        McpResponse after;
    };
    // What decides is whether a path is present, not whether it is filled: a default response has
    // none and turns into closed(), while an empty string counts as saved and stays.
    const Case cases[] = {
        {"no result", std::nullopt, McpResponse::closed()},
        {"driven, nothing saved", McpResponse{}, McpResponse::closed()},
        {"saved", McpResponse::saved("/tmp/chart.png"), McpResponse::saved("/tmp/chart.png")},
        {"saved to an empty path", McpResponse{std::nullopt, "", false}, McpResponse{std::nullopt, "", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        // With std::nullopt the table gets no entry, which covers a window closed before anything
        // was recorded for it.
        if (c.before) state.mcp_results.try_with([&](auto& results) { results.put("chart-a", *c.before); });
        // The window was never registered, and is cleaned up twice: both runs
        // succeed and leave the same result behind.
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(popup::cleanup_closed_window(state, "chart-a").ok());
            EXPECT_EQ(result_of(state, "chart-a"), c.after);
        }
        // Cleaning an unknown label must not leave default entries behind, as a lookup that
        // inserts would.
        EXPECT_TRUE(snapshot(state.boot_payloads).empty());
        EXPECT_TRUE(snapshot(state.window_states).empty());
        EXPECT_TRUE(snapshot(state.mcp_ready).empty());
    }
}

TEST(Registry, results_of_closed_windows_are_kept_for_the_most_recently_closed_only) {
    AppState state(popup::AppStateOptions{.closed_results_kept = 2});
    // This label is never cleaned up, so it does not use up one of the two places for closed
    // windows.
    state.mcp_results.try_with([](auto& results) { results.put("chart-open", McpResponse::saved("/tmp/open.png")); });
    for (const std::string label : {"chart-1", "chart-2", "chart-3"}) {
        ASSERT_TRUE(popup::cleanup_closed_window(state, label).ok());
    }
    EXPECT_FALSE(result_of(state, "chart-1")) << "the oldest closed window made room";
    EXPECT_TRUE(result_of(state, "chart-2"));
    EXPECT_TRUE(result_of(state, "chart-3"));
    EXPECT_TRUE(result_of(state, "chart-open")) << "an open window's result is never evicted";

    // A window cleaned up again is not counted twice.
    ASSERT_TRUE(popup::cleanup_closed_window(state, "chart-2").ok());
    // The closed labels kept are chart-2 and chart-3 at this point. Repeating chart-2 neither
    // takes a second place nor makes it newer, so chart-4 pushes out chart-2 and leaves chart-3
    // and chart-4.
    ASSERT_TRUE(popup::cleanup_closed_window(state, "chart-4").ok());
    EXPECT_FALSE(result_of(state, "chart-2"));
    EXPECT_TRUE(result_of(state, "chart-3"));
    EXPECT_TRUE(result_of(state, "chart-4"));
    std::size_t size = 0;
    state.mcp_results.try_with([&](auto& results) { size = results.size(); });
    // Two closed windows plus the open one.
    EXPECT_EQ(size, 3u);
}

TEST(Registry, ready_reports_are_recorded_and_counted_only_when_ready) {
    AppState state;
    ASSERT_TRUE(popup::register_chart_window(state, "chart-a", Json::object()).ok());
    for (const bool ready : {true, false, true, true}) {
        ASSERT_TRUE(popup::record_ready_report(state, "chart-a", ready).ok());
        EXPECT_EQ(snapshot(state.mcp_ready).at("chart-a"), ready) << "the last report wins";
    }
    // Of the four reports three were true; the false one changed the flag but not the count.
    EXPECT_EQ(snapshot(state.ready_revisions).at("chart-a"), 3u);
}

}  // namespace

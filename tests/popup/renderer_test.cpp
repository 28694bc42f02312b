// Hidden chart renderers: opened for a chart picture nobody sees, kept on
// screen invisibly, and never taken for a chart window.
#include "popup_fixture.h"

#include "popup/chart_windows.h"
#include "popup/renderer.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace {

using namespace popup_test;
using platform::Size;

// The tail has the form of a version 4 UUID: the third group starts with 4 and the fourth with 8,
// 9, a or b. regex_match needs the whole label to fit, so extra text at either end fails.
const std::regex kRendererLabel("chart-file-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

using RendererTest = PopupTest;

TEST_F(RendererTest, a_renderer_opens_hidden_at_its_charts_size_and_goes_on_screen_invisibly) {
    struct Case {
        const char* name;
        Json payload;
        Size size;
    };
    // The window is the canvas plus 280 across and 28 down: 640 by 480 gives 920 by 508, and 2000
    // by 1500 gives 2280 by 1528. The size without chart data equals that sum for 900 by 675.
    const Case cases[] = {
        {"no chart data", Json{{"initialFilePath", nullptr}}, {1180, 703}},
        {"canvas 640 by 480",
         Json{{"initialCd", {{"canvas", {{"width", 640}, {"height", 480}}}}}, {"initialFilePath", "/tmp/deck.pptx"}},
         {920, 508}},
        {"larger than the display", Json{{"initialCd", {{"canvas", {{"width", 2000}, {"height", 1500}}}}}},
         {2280, 1528}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto label = popup::create_background_chart(app, c.payload);
        ASSERT_TRUE(label.ok()) << label.error();
        settle();
        EXPECT_TRUE(std::regex_match(*label, kRendererLabel)) << *label;
        const auto info = shell.window_info(*label);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->options.title, "Plotwright renderer");
        EXPECT_EQ(info->options.url, "hubwindow://localhost/index.html");
        EXPECT_EQ(info->options.size, c.size) << "a renderer is never fitted to the display";
        EXPECT_FALSE(info->options.min_size);
        EXPECT_FALSE(info->visible);
        EXPECT_FALSE(info->focused);
        // Full transparency, ignored mouse input and a place behind other windows together keep a
        // window that is on screen from being noticed.
        EXPECT_EQ(info->opacity, 0.0);
        EXPECT_TRUE(info->ignores_mouse);
        EXPECT_TRUE(info->ordered_back);
        EXPECT_FALSE(popup::is_staged(*label));
        EXPECT_EQ(snapshot(state.boot_payloads).at(*label), c.payload);
        EXPECT_EQ(snapshot(state.mcp_ready).at(*label), false);
    }
    // The counter runs for the whole test, so none of the three renderers caused a refresh.
    EXPECT_EQ(status_refreshes(), 0);
}

TEST_F(RendererTest, the_page_of_a_renderer_answers_while_nobody_sees_it) {
    const auto label = popup::create_background_chart(app, Json::object());
    ASSERT_TRUE(label.ok()) << label.error();
    settle();
    const auto renderer_page = page(*label);
    ASSERT_TRUE(renderer_page);
    // The wait blocks its thread, so it gets one of its own and the test thread stays free to play
    // the page.
    auto ready = std::async(std::launch::async, [&] {
        return rt.block_on(popup::wait_for_ready_report(state, *label, kGenerous));
    });
    // Reporting before the waiter has joined would test a flag already set instead of the waking
    // of a waiter.
    ASSERT_TRUE(eventually([&] { return state.pending_mcp_ready.waiting(*label) == 1; }));
    ASSERT_TRUE(renderer_page->invoke("report_mcp_chart_ready", {{"ready", true}}).ok());
    const auto outcome = ready.get();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, popup::ReadyWait::ready);
}

TEST_F(RendererTest, a_renderer_is_never_listed_reused_or_focused_as_a_chart_window) {
    const auto label = popup::create_background_chart(app, Json::object());
    ASSERT_TRUE(label.ok()) << label.error();

    EXPECT_TRUE(popup::list_hub_charts(app).empty());
    EXPECT_TRUE(popup::window_list_for_agents(app).empty());
    const auto focused = popup::focus_hub_chart(app, *label);
    ASSERT_FALSE(focused.ok());
    EXPECT_EQ(focused.error(), "not a chart window");
    // The renderer is the only window so far, so wrongly reusing it would return its own label.
    const auto blank = popup::open_or_reuse_blank_chart(app);
    ASSERT_TRUE(blank.ok()) << blank.error();
    EXPECT_NE(*blank, *label);
    EXPECT_TRUE(popup::is_hub_chart_window(*blank));
}

TEST_F(RendererTest, its_owner_closes_it_and_it_is_forgotten) {
    const auto label = popup::create_background_chart(app, Json::object());
    ASSERT_TRUE(label.ok()) << label.error();
    ASSERT_TRUE(popup::force_close_window(app, *label).ok());
    // The tables are cleaned when the window is destroyed, so the shell has to finish its work
    // before they are read.
    settle();
    EXPECT_FALSE(shell.has_window(*label));
    EXPECT_EQ(snapshot(state.boot_payloads).count(*label), 0u);
    EXPECT_EQ(snapshot(state.window_states).count(*label), 0u);
    EXPECT_EQ(snapshot(state.mcp_ready).count(*label), 0u);
    // Nothing was saved for this label, so the cleanup records it as closed.
    EXPECT_EQ(result_of(state, *label), popup::McpResponse::closed());
}

}  // namespace

// The quit flow: one question for every unsaved chart, saves in turn, and
// the only way out of the Hub.
#include "lifecycle_fixture.h"

#include "lifecycle/hub_window.h"
#include "lifecycle/quit.h"

namespace {

using namespace lifecycle_test;
using platform::MessageAnswer;

using QuitTest = LifecycleTest;

std::vector<platform::ShownMessage> quit_dialogs(platform::HeadlessShell& shell) {
    std::vector<platform::ShownMessage> found;
    for (auto& shown : shell.shown_messages()) {
        if (shown.dialog.title == lifecycle::kQuitDialogTitle) found.push_back(shown);
    }
    return found;
}

TEST_F(QuitTest, yes_asks_once_and_saves_each_dirty_chart_in_label_order_then_exits) {
    open_chart("chart-c", true);
    open_chart("chart-a", true);
    open_chart("chart-clean", false);
    open_chart("chart-b", true);
    answer_dialogs({MessageAnswer::yes});

    lifecycle::request_quit(app);

    EXPECT_EQ(exit_code(), 0);
    const auto dialogs = quit_dialogs(shell);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].dialog.message, "You have 3 charts with unsaved changes.");
    EXPECT_EQ(dialogs[0].dialog.buttons, platform::MessageButtons::yes_no_cancel);
    EXPECT_TRUE(dialogs[0].dialog.parent_label.has_value());
    EXPECT_EQ(save_requests(), (std::vector<std::string>{"chart-a", "chart-b", "chart-c"}));
    EXPECT_TRUE(state.quit_allowed.load());
}

TEST_F(QuitTest, cancel_keeps_every_window_and_the_hub_running) {
    open_chart("chart-a", true);
    open_chart("chart-b", true);
    answer_dialogs({MessageAnswer::cancel});

    lifecycle::request_quit(app);

    ASSERT_TRUE(eventually([&] { return quit_dialogs(shell).size() == 1; }));
    settle();
    EXPECT_FALSE(exit_code(100ms).has_value());
    EXPECT_TRUE(save_requests().empty());
    EXPECT_TRUE(shell.has_window("chart-a"));
    EXPECT_TRUE(shell.has_window("chart-b"));
    EXPECT_TRUE(is_dirty("chart-a"));
    EXPECT_FALSE(state.quit_allowed.load());
}

TEST_F(QuitTest, no_quits_without_asking_any_chart_to_save) {
    open_chart("chart-a", true);
    open_chart("presenter", false);
    answer_dialogs({MessageAnswer::no});

    lifecycle::request_quit(app);

    EXPECT_EQ(exit_code(), 0);
    EXPECT_EQ(quit_dialogs(shell).at(0).dialog.message, "You have 1 chart with unsaved changes.");
    EXPECT_TRUE(save_requests().empty());
}

TEST_F(QuitTest, a_chart_that_does_not_answer_in_time_abandons_the_quit) {
    life.timings.quit_save_limit = 300ms;
    open_chart("chart-a", true);
    open_chart("chart-b", true);
    open_chart("chart-c", true);
    save_behaviour("chart-b", Save::silent);
    answer_dialogs({MessageAnswer::yes});

    lifecycle::request_quit(app);

    ASSERT_TRUE(eventually([&] { return save_requests().size() == 2; }));
    // The first chart saved and closed; the quit stops at the second.
    ASSERT_TRUE(eventually([&] { return !shell.has_window("chart-a"); }));
    std::this_thread::sleep_for(500ms);
    settle();
    EXPECT_FALSE(exit_code(100ms).has_value());
    EXPECT_EQ(save_requests(), (std::vector<std::string>{"chart-a", "chart-b"}));
    EXPECT_TRUE(shell.has_window("chart-b"));
    EXPECT_TRUE(shell.has_window("chart-c"));
    EXPECT_TRUE(is_dirty("chart-c"));
    EXPECT_FALSE(state.quit_allowed.load());
}

TEST_F(QuitTest, a_chart_reporting_a_failed_save_abandons_the_quit) {
    open_chart("chart-a", true);
    open_chart("chart-b", true);
    save_behaviour("chart-a", Save::reports_failure);
    answer_dialogs({MessageAnswer::yes});

    lifecycle::request_quit(app);

    ASSERT_TRUE(eventually([&] { return save_requests().size() == 1; }));
    settle();
    EXPECT_FALSE(exit_code(200ms).has_value());
    EXPECT_EQ(save_requests(), std::vector<std::string>{"chart-a"});
    EXPECT_TRUE(shell.has_window("chart-a"));
    EXPECT_TRUE(shell.has_window("chart-b"));
}

TEST_F(QuitTest, without_unsaved_charts_quit_exits_at_once_with_no_dialog) {
    open_chart("chart-a", false);
    open_window("chart-file-renderer");

    lifecycle::request_quit(app);

    EXPECT_EQ(exit_code(), 0);
    EXPECT_TRUE(shell.shown_messages().empty());
}

TEST_F(QuitTest, finish_quit_closes_every_window_but_popovers_through_the_force_close_set) {
    open_chart("chart-a", true);
    open_window("chart-file-renderer");
    open_window("presenter");
    open_window("popover-control-panel-1");
    std::vector<std::string> closed;
    std::mutex mutex;
    // Registered after the Hub's handler, so it sees that handler's verdict.
    shell.on_window_event([&](platform::WindowEvent& event) {
        if (event.kind != platform::WindowEventKind::close_requested || *event.prevent_close) return;
        std::lock_guard lock(mutex);
        closed.push_back(event.label);
    });

    shell.post([this] { lifecycle::finish_quit(app); });

    EXPECT_EQ(exit_code(), 0);
    std::lock_guard lock(mutex);
    std::sort(closed.begin(), closed.end());
    // The dirty chart was let go without a prompt; popovers were left to the exit.
    EXPECT_EQ(closed, (std::vector<std::string>{"chart-a", "chart-file-renderer", "presenter"}));
    EXPECT_TRUE(shell.shown_messages().empty());
}

TEST_F(QuitTest, exit_requests_are_refused_until_the_quit_flag_is_set) {
    open_chart("chart-a", false);
    shell.request_exit(3);
    settle();
    EXPECT_FALSE(exit_code(100ms).has_value());

    state.quit_allowed.store(true);
    shell.request_exit(0);
    EXPECT_EQ(exit_code(), 0);
}

TEST_F(QuitTest, the_unsaved_count_and_dirty_list_cover_only_document_windows) {
    open_chart("chart-b", true);
    open_chart("chart-a", true);
    open_chart("chart-c", false);
    open_window("popover-control-panel-1");
    open_window("presenter");
    // A chart window with no recorded state may hold work.
    open_window("chart-unknown");
    ASSERT_TRUE(state.window_states.with([](auto& states) { states["presenter"].dirty = true; }).ok());

    EXPECT_EQ(lifecycle::dirty_chart_labels(app), (std::vector<std::string>{"chart-a", "chart-b", "chart-unknown"}));
    EXPECT_EQ(lifecycle::hub_unsaved_chart_count(app), 3u);
}

}  // namespace

// The quit flow: one question for every unsaved chart, saves in turn, and
// the only way out of the Hub.
#include "lifecycle_fixture.h"

#include "lifecycle/hub_window.h"
#include "lifecycle/quit.h"
#include "support/stderr_capture.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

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

// A signal's quit asks nobody: each dirty chart saves into a new folder, and
// one that does not answer holds the Hub no longer than the limit.
TEST_F(QuitTest, a_signal_asks_nothing_and_a_chart_that_does_not_save_delays_the_exit_only_to_the_limit) {
    life.timings.signal_save_limit = 300ms;
    open_chart("chart-a", true);
    open_chart("chart-clean", false);
    const hubtest::StderrCapture log;
    const auto started = std::chrono::steady_clock::now();

    lifecycle::request_quit_on_signal(app);

    EXPECT_EQ(exit_code(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(quit_dialogs(shell).empty());
    EXPECT_TRUE(save_requests().empty()) << "no save-before-close request: the chart writes a PNG instead";
    EXPECT_TRUE(state.quit_allowed.load());
    const std::string text = log.text();
    EXPECT_THAT(text, ::testing::HasSubstr("[lifecycle] chart-a was not saved: "));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("chart-clean")));
    const std::filesystem::path exports = home.home() / "exports";
    ASSERT_TRUE(std::filesystem::is_directory(exports));
    std::vector<std::filesystem::path> folders(std::filesystem::directory_iterator(exports), {});
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].filename().string().starts_with(lifecycle::kRecoveredFolderPrefix));
    EXPECT_THAT(text, ::testing::HasSubstr("[lifecycle] kept 0 unsaved charts in " + folders[0].string()));
}

TEST_F(QuitTest, a_signal_without_unsaved_charts_exits_at_once_and_makes_no_folder) {
    open_chart("chart-clean", false);
    lifecycle::request_quit_on_signal(app);
    EXPECT_EQ(exit_code(), 0);
    EXPECT_TRUE(quit_dialogs(shell).empty());
    EXPECT_FALSE(std::filesystem::exists(home.home() / "exports"));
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

// Window events: the dirty-close prompt, forced and quitting closes,
// popovers, and the clean-up of destroyed windows.
#include "lifecycle_fixture.h"

#include "lifecycle/window_events.h"
#include "popup/registry.h"

namespace {

using namespace lifecycle_test;
using platform::MessageAnswer;

using ClosePromptTest = LifecycleTest;

// Counts over the shell's whole life, so a test that closes several windows must compare with the
// count taken before. Dialogs with another title are left out.
int close_dialogs(platform::HeadlessShell& shell) {
    int count = 0;
    for (const auto& shown : shell.shown_messages()) count += shown.dialog.title == lifecycle::kCloseDialogTitle;
    return count;
}

// All rows run in one fixture, and the windows of the rows "the save fails" and "cancel" stay open
// while later rows run. Hence the fresh label for each row and the counts taken before each close.
TEST_F(ClosePromptTest, a_dirty_chart_asks_and_follows_the_answer) {
    struct Case {
        const char* name;
        MessageAnswer answer;
        Save page;
        // Speaks of closing after a save, so it is false for "no", where the window goes without
        // one. `gone` below joins the two ways.
        bool closes;
        bool asked_to_save;
    };
    const Case cases[] = {
        {"yes and the page saves", MessageAnswer::yes, Save::reports_saved, true, true},
        {"yes and the save fails", MessageAnswer::yes, Save::reports_failure, false, true},
        {"no", MessageAnswer::no, Save::reports_saved, false, false},
        {"cancel", MessageAnswer::cancel, Save::reports_saved, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string label = "chart-" + std::to_string(n++);
        open_chart(label, true);
        save_behaviour(label, c.page);
        // The answer and the page's behaviour are looked up when the dialog and the save request
        // arrive, so both must be in place before the close.
        answer_dialogs({c.answer});
        const auto asked_before = save_requests().size();
        const int dialogs_before = close_dialogs(shell);

        // Success here means the request was taken, not that the window has closed; the outcome is
        // awaited below.
        ASSERT_TRUE(shell.close(label).ok());

        ASSERT_TRUE(eventually([&] { return close_dialogs(shell) == dialogs_before + 1; }));
        if (c.asked_to_save) {
            ASSERT_TRUE(eventually([&] { return save_requests().size() == asked_before + 1; }));
        }
        const bool gone = c.closes || c.answer == MessageAnswer::no;
        if (gone) {
            ASSERT_TRUE(eventually([&] { return !shell.has_window(label); }));
        } else {
            // A window that stays gives no event to wait for. The pause gives a wrong, late close
            // time to show itself before the checks.
            settle();
            std::this_thread::sleep_for(50ms);
        }
        settle();
        EXPECT_EQ(!shell.has_window(label), gone);
        EXPECT_EQ(save_requests().size(), asked_before + (c.asked_to_save ? 1 : 0));
        // A window that stayed keeps its unsaved changes; a gone one left the registry.
        EXPECT_EQ(is_dirty(label), !gone);
        const auto dialog = shell.shown_messages().back().dialog;
        EXPECT_EQ(dialog.message, lifecycle::kCloseDialogMessage);
        EXPECT_EQ(dialog.parent_label, label);
    }
}

TEST_F(ClosePromptTest, a_page_that_never_answers_keeps_its_window_after_the_limit) {
    // Cuts the fixture's limit of 2 s so the test need not wait that long. It has to be set before
    // the close starts the wait.
    life.timings.close_save_limit = 100ms;
    open_chart("chart-a", true);
    save_behaviour("chart-a", Save::silent);
    answer_dialogs({MessageAnswer::yes});

    ASSERT_TRUE(shell.close("chart-a").ok());
    // The request is awaited first, because an empty set of pending saves could also mean that the
    // flow had not begun.
    ASSERT_TRUE(eventually([&] { return save_requests().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return state.pending_close_saves.size() == 0; }));
    settle();
    EXPECT_TRUE(shell.has_window("chart-a"));
    EXPECT_TRUE(is_dirty("chart-a"));
}

TEST_F(ClosePromptTest, windows_close_without_a_prompt_when_nothing_can_be_lost) {
    struct Case {
        const char* name;
        std::string label;
        bool dirty;
        bool forced;
        bool quitting;
    };
    // The presenter has no recorded state and closes unasked, while a later test shows that a
    // chart label without a state does get the prompt.
    const Case cases[] = {
        {"clean chart", "chart-clean", false, false, false},
        {"dirty chart in the force-close set", "chart-forced", true, true, false},
        {"presenter without a state", "presenter", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.label == "presenter") {
            open_window(c.label);
        } else {
            open_chart(c.label, c.dirty);
        }
        if (c.forced) {
            ASSERT_TRUE(state.force_close_windows.with([&](auto& labels) { labels.insert(c.label); }).ok());
        }
        ASSERT_TRUE(shell.close(c.label).ok());
        settle();
        EXPECT_FALSE(shell.has_window(c.label));
    }
    EXPECT_EQ(close_dialogs(shell), 0);
    // The forced label was taken out when it was used, so it cannot let a later close through.
    EXPECT_TRUE(state.force_close_windows.with([](auto& labels) { return labels.empty(); }).value());
}

TEST_F(ClosePromptTest, the_force_close_set_lets_one_close_through_then_the_prompt_returns) {
    open_chart("chart-a", true);
    ASSERT_TRUE(state.force_close_windows.with([](auto& labels) { labels.insert("chart-a"); }).ok());
    // The request is judged (and the label taken out) before any close.
    bool kept = false;
    // The handler reports through the pointer: `kept` turns true if the window is to stay. Calling
    // the handler directly leaves out the shell's own closing, so chart-a is still open for the
    // second request.
    platform::WindowEvent first{platform::WindowEventKind::close_requested, "chart-a", &kept};
    shell.post([&] { lifecycle::handle_window_event(app, first); });
    settle();
    EXPECT_FALSE(kept);

    // No answer is queued, so the fixture falls back to the cautious answer, which leaves the
    // window open.
    ASSERT_TRUE(shell.close("chart-a").ok());
    ASSERT_TRUE(eventually([&] { return close_dialogs(shell) == 1; }));
    settle();
    EXPECT_TRUE(shell.has_window("chart-a"));
}

TEST_F(ClosePromptTest, a_dirty_chart_closes_unasked_once_quitting) {
    open_chart("chart-a", true);
    // The flag must be set before the close, since it is what makes the handler skip the prompt
    // for a dirty chart.
    state.quit_allowed.store(true);
    ASSERT_TRUE(shell.close("chart-a").ok());
    settle();
    EXPECT_FALSE(shell.has_window("chart-a"));
    EXPECT_EQ(close_dialogs(shell), 0);
}

// open_window leaves out the registration that open_chart does. The fixture's is_dirty would say
// false for this label, so the test looks for the dialog instead.
TEST_F(ClosePromptTest, a_chart_without_a_recorded_state_counts_as_dirty) {
    open_window("chart-unknown");
    ASSERT_TRUE(shell.close("chart-unknown").ok());
    ASSERT_TRUE(eventually([&] { return close_dialogs(shell) == 1; }));
    settle();
    EXPECT_TRUE(shell.has_window("chart-unknown"));
}

TEST_F(ClosePromptTest, a_destroyed_chart_leaves_the_registry_and_the_hub_leaves_the_dock) {
    // Set by hand so that the change to accessory can be seen once the only window is gone.
    shell.set_activation_policy(platform::ActivationPolicy::regular);
    open_chart("chart-a", false);
    ASSERT_TRUE(shell.destroy("chart-a").ok());
    settle();
    EXPECT_TRUE(state.window_states.with([](auto& states) { return states.empty(); }).value());
    EXPECT_EQ(shell.activation_policy(), platform::ActivationPolicy::accessory);
}

// Membership in persistent_popovers decides this: the close request hides the window and keeps it
// alive. The activation policy still drops to accessory, although the window exists.
TEST_F(ClosePromptTest, the_persistent_hub_window_hides_instead_of_closing) {
    open_window("popover-control-panel-1");
    ASSERT_TRUE(state.persistent_popovers.with([](auto& labels) { labels.insert("popover-control-panel-1"); }).ok());
    shell.set_activation_policy(platform::ActivationPolicy::regular);

    ASSERT_TRUE(shell.close("popover-control-panel-1").ok());
    settle();
    ASSERT_TRUE(shell.has_window("popover-control-panel-1"));
    EXPECT_FALSE(shell.window_info("popover-control-panel-1")->visible);
    EXPECT_EQ(shell.activation_policy(), platform::ActivationPolicy::accessory);
}

TEST_F(ClosePromptTest, a_popover_that_loses_the_focus_hides_and_its_parent_hears_of_it) {
    open_chart("chart-a", false);
    open_window("popover-colors-1");
    // The anchor ties the popover to chart-a. It tells which page gets the dismissed event and
    // which window's end takes the popover along, and it must itself be gone once the popover is
    // destroyed.
    ASSERT_TRUE(state.popover_anchors.with([](auto& anchors) {
        anchors["popover-colors-1"] = popup::PopoverAnchor{"chart-a", 10, 20};
    }).ok());

    ASSERT_TRUE(shell.set_focus("chart-a").ok());
    settle();
    EXPECT_FALSE(shell.window_info("popover-colors-1")->visible);
    EXPECT_TRUE(page("chart-a")->wait_for_events(std::string(lifecycle::kPopoverDismissedEvent), 1));

    // Its parent going takes it along.
    ASSERT_TRUE(shell.destroy("chart-a").ok());
    settle();
    EXPECT_FALSE(shell.has_window("popover-colors-1"));
    EXPECT_TRUE(state.popover_anchors.with([](auto& anchors) { return anchors.empty(); }).value());
}

// The report is made directly, with no close under way. Saying that the save worked is enough to
// close the window, even though its state was recorded as dirty.
TEST_F(ClosePromptTest, the_close_save_answer_reaches_only_a_waiting_flow) {
    open_chart("chart-a", true);
    // Nobody waits: the answer is accepted and a saved window still closes.
    EXPECT_TRUE(lifecycle::report_close_save_result(app.windows(), "chart-a", true).ok());
    settle();
    EXPECT_FALSE(shell.has_window("chart-a"));
}

}  // namespace

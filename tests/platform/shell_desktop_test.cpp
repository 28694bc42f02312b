// What the desktop around the windows does: dialogs, menus, the status item,
// the clipboard, the application's state, the loop and its run events.
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace platform_test;
using platform::FileDialog;
using platform::FileDialogKind;
using platform::MenuItem;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageDialog;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

using DesktopTest = ShellTest;

// The defaults give an enabled, unchecked entry, so a call spells out only what differs. The id is
// what clicks and menu events go by; the text is just the label.
MenuItem item(std::string id, std::string text, bool enabled = true, bool checked = false) {
    MenuItem made;
    made.id = std::move(id);
    made.text = std::move(text);
    made.enabled = enabled;
    made.checked = checked;
    return made;
}

// Has neither id nor text, so no click can address it, yet it counts as an entry: the status menu
// below has size 3 because of it.
MenuItem separator() {
    MenuItem made;
    made.separator = true;
    return made;
}

// Leaves the id empty, so the submenu can't be clicked by its text. Passing false for enabled also
// puts its children out of reach, even those enabled themselves.
MenuItem submenu(std::string text, std::vector<MenuItem> children, bool enabled = true) {
    MenuItem made;
    made.text = std::move(text);
    made.children = std::move(children);
    made.enabled = enabled;
    return made;
}

// Only the buttons and the title vary, since the policies in these tests decide by the title.
MessageDialog dialog(MessageButtons buttons, std::string title = "Unsaved changes") {
    MessageDialog d;
    d.title = std::move(title);
    d.message = "Save the chart before closing?";
    d.buttons = buttons;
    return d;
}

TEST_F(DesktopTest, dialogs_answer_cautiously_unless_a_policy_says_otherwise) {
    struct Case {
        MessageButtons buttons;
        MessageAnswer expected;
    };
    // The cautious answer is cancel where there is such a button, otherwise no, and ok only when
    // it is the sole choice.
    const Case cases[] = {
        {MessageButtons::ok, MessageAnswer::ok},
        {MessageButtons::ok_cancel, MessageAnswer::cancel},
        {MessageButtons::yes_no, MessageAnswer::no},
        {MessageButtons::yes_no_cancel, MessageAnswer::cancel},
    };
    for (const auto& c : cases) EXPECT_EQ(shell.show_message(dialog(c.buttons)), c.expected);

    FileDialog open_chart;
    open_chart.title = "Open chart";
    open_chart.filters = {{"Charts", {"png"}}};
    // With no policy set, an empty list of paths stands for a file dialog that nobody answered.
    EXPECT_TRUE(shell.show_file_dialog(open_chart).empty());

    const auto messages = shell.shown_messages();
    // Each call is recorded in order together with its answer, so index 2 is the yes_no row of the
    // table above.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2].dialog.buttons, MessageButtons::yes_no);
    EXPECT_EQ(messages[2].answer, MessageAnswer::no);
    ASSERT_EQ(shell.shown_file_dialogs().size(), 1u);
    EXPECT_EQ(shell.shown_file_dialogs()[0].dialog.title, "Open chart");
}

TEST_F(DesktopTest, a_policy_answers_dialogs_but_never_with_a_button_they_lack) {
    // Answers yes only for the title "Quit" and ok for any other, so the "Delete" dialog below
    // gets an answer that doesn't fit its buttons.
    shell.set_message_policy([](const MessageDialog& d) {
        return d.title == "Quit" ? MessageAnswer::yes : MessageAnswer::ok;
    });
    EXPECT_EQ(shell.show_message(dialog(MessageButtons::yes_no, "Quit")), MessageAnswer::yes);
    EXPECT_EQ(shell.show_message(dialog(MessageButtons::ok_cancel, "Replace")), MessageAnswer::ok);
    // "ok" is no button of a yes/no dialog: the cautious answer stands.
    EXPECT_EQ(shell.show_message(dialog(MessageButtons::yes_no, "Delete")), MessageAnswer::no);

    // Offers two paths whatever the kind. Only open_files may return both; the other three kinds
    // are cut down to one.
    shell.set_file_dialog_policy([](const FileDialog&) {
        return platform::FileDialogAnswer{"/tmp/a.pptx", "/tmp/b.pptx"};
    });
    struct Case {
        FileDialogKind kind;
        std::size_t paths;
    };
    for (const auto& c : {Case{FileDialogKind::open_files, 2}, Case{FileDialogKind::open_file, 1},
                          Case{FileDialogKind::save_file, 1}, Case{FileDialogKind::pick_folder, 1}}) {
        FileDialog d;
        d.kind = c.kind;
        EXPECT_EQ(shell.show_file_dialog(d).size(), c.paths);
    }
}

TEST_F(DesktopTest, the_status_item_keeps_its_state_and_reports_clicks_on_the_main_thread) {
    platform::StatusItemState state;
    state.title = "Q";
    state.tooltip = "Ready for agents";
    state.menu = {item("open_hub", "Open Hub"), separator(), item("quit", "Quit")};
    shell.set_status_item(state);
    EXPECT_EQ(shell.status_item().tooltip, "Ready for agents");
    ASSERT_EQ(shell.status_item().menu.size(), 3u);

    EventLog clicks;
    // Logs the thread next to the button, so a handler run on the wrong thread shows up as
    // "elsewhere" in the comparison.
    shell.on_status_click([&](platform::MouseButton button) {
        clicks.add(std::string(button == platform::MouseButton::left ? "left" : "right") +
                   (shell.on_main_thread() ? " main" : " elsewhere"));
    });
    EventLog chosen;
    shell.on_menu_event([&](const std::string& id) { chosen.add(id); });
    shell.click_status_item(platform::MouseButton::left);
    shell.click_status_item(platform::MouseButton::right);
    ASSERT_TRUE(shell.click_menu_item("quit").ok());
    // The handlers run on the main thread, so the logs may be read only once the shell has worked
    // through the clicks.
    settle();
    EXPECT_EQ(clicks.take(), (Strings{"left main", "right main"}));
    EXPECT_EQ(chosen.take(), Strings{"quit"});

    state.visible = false;
    shell.set_status_item(state);
    // The menu still holds an enabled "quit", but hiding the status item makes it fail with the
    // same error as an unknown id.
    EXPECT_EQ(shell.click_menu_item("quit").error(), "no enabled menu item quit") << "a hidden item has no menu";
}

TEST_F(DesktopTest, only_enabled_items_of_the_menus_can_be_clicked_and_their_state_can_change) {
    // Covers three ways to be blocked or marked: Save is disabled itself, Docs is enabled under a
    // disabled submenu, and Dark starts out checked two levels down.
    shell.set_app_menu({
        submenu("File", {item("save_chart", "Save", false)}),
        submenu("View", {submenu("Appearance", {item("theme_light", "Light"), item("theme_dark", "Dark", true, true)})}),
        submenu("Help", {item("docs", "Docs")}, false),
    });
    EventLog chosen;
    shell.on_menu_event([&](const std::string& id) { chosen.add(id); });

    EXPECT_EQ(shell.click_menu_item("save_chart").error(), "no enabled menu item save_chart");
    EXPECT_EQ(shell.click_menu_item("docs").error(), "no enabled menu item docs") << "its submenu is disabled";
    // "File" is the text of a submenu, not an id, so the lookup finds nothing to click.
    EXPECT_EQ(shell.click_menu_item("File").error(), "no enabled menu item File");
    ASSERT_TRUE(shell.click_menu_item("theme_light").ok());

    // The second argument is the enabled state and the third the check mark; nullopt stands for
    // the one a call doesn't set. The ids are found at any depth.
    ASSERT_TRUE(shell.set_menu_item_state("save_chart", true, std::nullopt).ok());
    ASSERT_TRUE(shell.set_menu_item_state("theme_light", std::nullopt, true).ok());
    ASSERT_TRUE(shell.set_menu_item_state("theme_dark", std::nullopt, false).ok());
    EXPECT_EQ(shell.set_menu_item_state("nothing", true, true).error(), "menu item not found: nothing");
    ASSERT_TRUE(shell.click_menu_item("save_chart").ok());
    settle();
    // save_chart appears once, because the refused click at the start raised no event.
    EXPECT_EQ(chosen.take(), (Strings{"theme_light", "save_chart"}));

    const auto menu = shell.app_menu();
    EXPECT_TRUE(menu[0].children[0].enabled);
    // The path reads View, Appearance, Light; the next line looks at Dark beside it. The mark has
    // moved from one to the other by two separate calls.
    EXPECT_TRUE(menu[1].children[0].children[0].checked);
    EXPECT_FALSE(menu[1].children[0].children[1].checked);
}

TEST_F(DesktopTest, pop_up_menus_are_dismissed_unless_a_policy_picks_an_enabled_item) {
    // A pop-up belongs to a window label, so the window must exist before a menu can be shown in
    // it.
    ASSERT_TRUE(shell.create_window(window("chart-1")).ok());
    const std::vector<MenuItem> menu = {item("pwctx-copy", "Copy"), item("pwctx-paste", "Paste", false),
                                        submenu("More", {item("pwctx-deep", "Deep")})};
    EventLog chosen;
    shell.on_menu_event([&](const std::string& id) { chosen.add(id); });

    // No policy is set yet, so the menu is dismissed, but it is still recorded as the first entry
    // of the shown pop-ups.
    EXPECT_EQ(shell.popup_menu("chart-1", menu, {10, 20}), std::nullopt);

    std::string wanted;
    // Captures wanted by reference, so one policy serves the whole loop and returns whatever id
    // was assigned just before the call.
    shell.set_popup_policy([&](const std::string&, const std::vector<MenuItem>&, platform::Point) {
        return std::optional<std::string>(wanted);
    });
    // Two picks are valid, one of them inside a submenu. The third is disabled and the fourth
    // isn't in the menu, so neither raises an event.
    for (const char* id : {"pwctx-copy", "pwctx-deep", "pwctx-paste", "pwctx-nothing"}) {
        wanted = id;
        shell.popup_menu("chart-1", menu, {10, 20});
    }
    EXPECT_EQ(shell.popup_menu("ghost", menu, {0, 0}), std::nullopt);
    settle();

    EXPECT_EQ(chosen.take(), (Strings{"pwctx-copy", "pwctx-deep"}));
    const auto shown = shell.shown_popups();
    // One menu without a policy plus four from the loop make five; the call for "ghost" adds none.
    ASSERT_EQ(shown.size(), 5u) << "a menu for a missing window is never shown";
    EXPECT_EQ(shown[0].label, "chart-1");
    EXPECT_EQ(shown[0].at, (platform::Point{10, 20}));
    EXPECT_EQ(shown[0].chosen, std::nullopt);
    EXPECT_EQ(shown[1].chosen, "pwctx-copy");
    // Index 0 is the dismissed menu, 1 is copy, 2 is deep, so 3 is the disabled paste.
    EXPECT_EQ(shown[3].chosen, std::nullopt) << "a disabled item cannot be chosen";
}

TEST_F(DesktopTest, clipboard_activation_and_attention_are_kept) {
    // A clipboard never written to gives nullopt rather than an empty string.
    EXPECT_EQ(shell.clipboard_text(), std::nullopt);
    shell.set_clipboard_text("chart data");
    EXPECT_EQ(shell.clipboard_text(), "chart data");

    EXPECT_EQ(shell.activation_policy(), platform::ActivationPolicy::regular);
    shell.set_activation_policy(platform::ActivationPolicy::accessory);
    EXPECT_EQ(shell.activation_policy(), platform::ActivationPolicy::accessory);
    shell.activate_app();
    shell.activate_app();
    // Activations are counted call by call, not merged into one.
    EXPECT_EQ(shell.activations(), 2);
    shell.request_user_attention("popover-control-panel-1");
    EXPECT_EQ(shell.attention_requests(), Strings{"popover-control-panel-1"});
}

TEST_F(DesktopTest, a_prevented_exit_keeps_the_loop_running_and_an_allowed_one_ends_it) {
    // Atomic because the test thread writes it while the handler reads it on the main thread.
    std::atomic<bool> allow{false};
    // This handler joins the one from the fixture instead of replacing it, which is why run_events
    // still fills up below.
    shell.on_run_event([&](platform::RunEvent& e) {
        if (e.kind == platform::RunEventKind::exit_requested && !allow) *e.prevent_exit = true;
    });
    shell.request_exit(3);
    settle();
    // Only the request is logged. An "exiting 3" here would mean the veto came too late.
    EXPECT_EQ(run_events.take(), Strings{"exit_requested 3"});
    // An empty function that makes the round trip proves that the loop still takes work.
    EXPECT_TRUE(shell.run_on_main([] {}, 5s)) << "still running";

    shell.reopen_app();
    settle();
    EXPECT_EQ(run_events.take(), Strings{"reopen"});

    // Must change before the next request, or the handler would refuse that one too.
    allow = true;
    shell.request_exit(4);
    // The code is 4: the refused 3 leaves no trace.
    EXPECT_EQ(shell.wait_for_exit(5s), 4);
    EXPECT_EQ(run_events.take(), (Strings{"exit_requested 4", "exiting 4"}));
    EXPECT_FALSE(shell.run_on_main([] {}, 100ms)) << "nothing runs after the end";
    EXPECT_FALSE(shell.relaunch_requested());
}

// Works without the fixture, whose constructor already calls start(); here the loop must run on
// the thread that calls run().
TEST(ShellLoopTest, run_makes_the_calling_thread_the_main_thread_and_returns_the_exit_code) {
    hubtest::IsolatedHome home;
    platform::HeadlessShell shell;
    // Needs no lock: each entry is added on the main thread, which is this one during run(), and
    // it is read after run() has returned.
    std::vector<std::string> steps;
    // Posted before the loop runs: the set-up step runs first, on the main thread.
    shell.post([&] {
        steps.push_back(shell.on_main_thread() ? "setup on main" : "setup elsewhere");
        // run_on_main waits for the loop, and the loop can't go on until this set-up step returns.
        // So the wait happens on a thread of its own, which the step doesn't join.
        std::thread([&] {
            const bool ran = shell.run_on_main([&] { steps.push_back("from a worker"); }, 5s);
            // Posted ahead of the exit request, so it still runs before the loop ends. ran is
            // copied because the worker may have finished by then.
            shell.post([&, ran] { steps.push_back(ran ? "worker waited" : "worker timed out"); });
            shell.request_exit(7);
        }).detach();
    });
    // Creating the shell doesn't make this the main thread; only run() does.
    EXPECT_FALSE(shell.on_main_thread());
    EXPECT_EQ(shell.run(), 7);
    EXPECT_EQ(steps, (Strings{"setup on main", "from a worker", "worker waited"}));
    EXPECT_EQ(shell.run(), -1) << "a loop runs once";
    EXPECT_FALSE(shell.start());
}

TEST(ShellLoopTest, relaunch_ends_the_loop_and_then_runs_the_hook) {
    hubtest::IsolatedHome home;
    EventLog log;
    platform::HeadlessShellOptions options;
    // Writes to the same log as the run events, so the final comparison also fixes their order.
    options.relaunch_hook = [&] { log.add("hook"); };
    platform::HeadlessShell shell(options);
    shell.on_run_event([&](platform::RunEvent& e) {
        // The log ends up with "exiting" but no "exit_requested": a relaunch doesn't ask first.
        log.add(kind_name(e.kind));
        // Nothing can keep a relaunch from happening.
        if (e.prevent_exit) *e.prevent_exit = true;
    });
    // Called before the loop starts; the request is kept, and run() then ends with code 0.
    shell.relaunch();
    EXPECT_EQ(shell.run(), 0);
    EXPECT_TRUE(shell.relaunch_requested());
    EXPECT_EQ(log.take(), (Strings{"exiting", "hook"}));
}

// Plays a page that calls a command as soon as it loads.
class CallingPage : public platform::PageDriver {
public:
    void on_load(const std::shared_ptr<platform::PageContext>& page) override {
        // The reply may come much later, even while the shell is being destroyed, so this page has
        // to live until then.
        page->invoke({"save_chart", Json::object(), std::nullopt},
                     [this](platform::InvokeResponse response) { answer.set(std::move(response)); });
        // Set only after invoke has returned, so whoever waits for it knows that the call has been
        // made.
        called.set(true);
    }
    Waiter<bool> called;
    Waiter<platform::InvokeResponse> answer;
};

TEST(ShellLoopTest, stopping_the_shell_answers_the_calls_it_will_never_run) {
    hubtest::IsolatedHome home;
    // Declared outside the block so that it outlives the shell, whose destruction at the closing
    // brace delivers the answer.
    auto page = std::make_shared<CallingPage>();
    {
        platform::HeadlessShell shell;  // never started: nothing will run the call
        platform::WindowOptions options;
        options.label = "chart-1";
        ASSERT_TRUE(shell.create_window(options).ok());
        ASSERT_TRUE(shell.attach_driver("chart-1", page).ok());
        // Without this wait the shell could go away before the page has made its call, and there
        // would be nothing to answer.
        ASSERT_TRUE(page->called.get(5s));
    }
    const auto got = page->answer.get(5s);
    ASSERT_TRUE(got) << "the page would wait forever";
    EXPECT_EQ(got->error, "command save_chart got no answer");
}

}  // namespace

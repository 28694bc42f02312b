// Menu actions: chart actions to the focused page, Appearance, Close and
// the hub window's informational dialogs.
#include "lifecycle_fixture.h"

#include "lifecycle/hub_window.h"
#include "lifecycle/menu.h"

#include <nlohmann/json.hpp>

namespace {

using namespace lifecycle_test;

using MenuTest = LifecycleTest;

// The id doubles as the visible text, since these tests look items up by id and read back just
// their `checked` and `enabled` flags.
platform::MenuItem item(std::string id) {
    platform::MenuItem entry;
    entry.id = id;
    entry.text = id;
    return entry;
}

// Clicks and flag checks need these items in place first. Tests that call `handle_menu_event`
// directly do without the menu.
void set_app_menu(platform::HeadlessShell& shell) {
    std::vector<platform::MenuItem> menu;
    for (const char* id : {"save_chart", "save_chart_as", "undo_action", "redo_action", "zoom_in", "zoom_out",
                           "zoom_reset", "toggle_spreadsheet", "close_window", "theme_system", "theme_light",
                           "theme_dark"}) {
        menu.push_back(item(id));
    }
    shell.set_app_menu(menu);
}

// The script is a function called on the spot with two arguments: the action for the page, and a
// text-editing command that is empty when the action has none. So "menu:undo" ends in
// ("menu:undo","undo") and "menu:save" in ("menu:save","").
TEST(MenuScript, hands_the_action_to_the_page_and_undo_redo_to_text_fields) {
    const std::string script = lifecycle::menu_action_script("menu:undo");
    EXPECT_TRUE(script.starts_with("(function(c,t){var e=document.activeElement;"));
    EXPECT_TRUE(script.ends_with(")(\"menu:undo\",\"undo\");"));
    EXPECT_TRUE(lifecycle::menu_action_script("menu:save").ends_with(")(\"menu:save\",\"\");"));
    // The && guard makes the script do nothing on a page that has not defined the hook, where a
    // bare call would throw.
    EXPECT_NE(script.find("window.__plotwrightMenuAction&&window.__plotwrightMenuAction(c)"), std::string::npos);
}

// "chart-file-1" starts like "chart-1" yet must be refused, so a bare check for the "chart-"
// prefix would not pass this table.
TEST(MenuLabels, document_windows_are_everything_but_popovers_renderers_and_the_presenter) {
    const std::pair<const char*, bool> cases[] = {
        {"chart-1", true},     {"main", true},          {"popover-x", false}, {"presenter", false},
        {"chart-file-1", false}, {"popover", true},  // too short to be a popover label
    };
    for (const auto& [label, document] : cases) EXPECT_EQ(lifecycle::is_document_window_label(label), document) << label;
}

TEST_F(MenuTest, chart_actions_reach_the_focused_window) {
    set_app_menu(shell);
    open_chart("chart-a", false);
    open_chart("chart-b", false);
    // Focus is set explicitly so that the target does not depend on which chart was opened last.
    ASSERT_TRUE(shell.set_focus("chart-a").ok());
    const std::pair<const char*, const char*> cases[] = {
        {"save_chart", "menu:save"},         {"save_chart_as", "menu:save-as"},
        {"undo_action", "menu:undo"},        {"redo_action", "menu:redo"},
        {"zoom_in", "menu:zoom-in"},         {"zoom_out", "menu:zoom-out"},
        {"zoom_reset", "menu:zoom-reset"},   {"toggle_spreadsheet", "menu:toggle-spreadsheet"},
    };
    // Scripts pile up on the page, so the count to wait for grows with each click: the third row,
    // undo_action, waits for 3. Waiting before the next click keeps `back()` the script of the
    // current row.
    std::size_t expected = 0;
    for (const auto& [id, action] : cases) {
        ASSERT_TRUE(shell.click_menu_item(id).ok()) << id;
        ++expected;
        ASSERT_TRUE(page("chart-a")->wait_for_scripts(expected)) << id;
        EXPECT_EQ(page("chart-a")->scripts().back(), lifecycle::menu_action_script(action)) << id;
    }
    // An absence cannot be waited for, so the shell first finishes its pending work; a stray
    // script to chart-b would have arrived by then.
    settle();
    EXPECT_TRUE(page("chart-b")->scripts().empty());
}

// The chart is opened between the two other windows, so picking simply the first or the last one
// opened would fail here.
TEST_F(MenuTest, without_a_focused_window_the_action_goes_to_a_document_window_never_a_popover) {
    open_window("popover-control-panel-1", false);
    open_chart("chart-a", false);
    open_window("presenter", false);
    // Hiding the chart leaves no window focused, as the other two were opened without focus. The
    // assertion below confirms that before the action is sent.
    ASSERT_TRUE(shell.hide("chart-a").ok());
    settle();
    ASSERT_FALSE(shell.focused_window().has_value());
    shell.post([this] { lifecycle::handle_menu_event(app, "save_chart"); });
    ASSERT_TRUE(page("chart-a")->wait_for_scripts(1));
    settle();
    EXPECT_TRUE(page("popover-control-panel-1")->scripts().empty());
    EXPECT_TRUE(page("presenter")->scripts().empty());
}

// Being a popover rules a window out as the fallback target, but not when it holds the focus: here
// it opens focused, after the chart, and takes the action.
TEST_F(MenuTest, a_focused_hub_window_gets_the_action_itself) {
    open_chart("chart-a", false);
    open_window("popover-control-panel-1");
    shell.post([this] { lifecycle::handle_menu_event(app, "undo_action"); });
    ASSERT_TRUE(page("popover-control-panel-1")->wait_for_scripts(1));
    EXPECT_EQ(page("popover-control-panel-1")->scripts().at(0), lifecycle::menu_action_script("menu:undo"));
    settle();
    EXPECT_TRUE(page("chart-a")->scripts().empty());
}

TEST_F(MenuTest, an_appearance_choice_moves_the_check_mark_and_tells_the_hub_page) {
    set_app_menu(shell);
    ASSERT_TRUE(shell.click_menu_item("theme_light").ok());
    ASSERT_TRUE(shell.click_menu_item("theme_dark").ok());
    settle();
    // Looking up an id that is not in the map also gives false, so the two negative checks mean
    // something just because `set_app_menu` lists all three themes.
    std::map<std::string, bool> checked;
    for (const auto& entry : shell.app_menu()) checked[entry.id] = entry.checked;
    EXPECT_FALSE(checked["theme_system"]);
    EXPECT_FALSE(checked["theme_light"]);
    EXPECT_TRUE(checked["theme_dark"]);
    // Two choices were made with no hub window open, and the command taken has id 2 and the dark
    // theme: the later choice replaced the waiting one rather than queueing behind it.
    const auto parked = lifecycle::take_hub_command(life);
    ASSERT_TRUE(parked.has_value());
    EXPECT_EQ(lifecycle::to_json(*parked), (Json{{"id", 2}, {"action", "theme"}, {"theme", "dark"}}));
}

TEST_F(MenuTest, chart_items_are_enabled_only_while_a_chart_window_has_the_focus) {
    set_app_menu(shell);
    // Reads the menu afresh on each call. A missing item also gives false, so the check that it is
    // enabled has to come first to show that the item exists.
    auto save_enabled = [&] {
        for (const auto& entry : shell.app_menu()) {
            if (entry.id == "save_chart") return entry.enabled;
        }
        return false;
    };
    open_chart("chart-a", false);
    settle();
    EXPECT_TRUE(save_enabled());
    open_window("popover-control-panel-1");
    settle();
    EXPECT_FALSE(save_enabled());
}

TEST_F(MenuTest, close_asks_a_dirty_focused_chart_and_hides_a_focused_hub_window) {
    set_app_menu(shell);
    open_chart("chart-a", true);
    ASSERT_TRUE(shell.click_menu_item("close_window").ok());
    // No answer was scripted, so the dialog gets Cancel and the close goes no further.
    ASSERT_TRUE(eventually([&] { return shell.shown_messages().size() == 1; }));
    EXPECT_EQ(shell.shown_messages()[0].dialog.title, "Save changes before closing?");

    open_window("popover-control-panel-1");
    // The label is registered as persistent before the click, and the window is then expected to
    // be hidden but still exist. Visibility alone could not tell hiding from destroying.
    ASSERT_TRUE(state.persistent_popovers.with([](auto& labels) { labels.insert("popover-control-panel-1"); }).ok());
    ASSERT_TRUE(shell.click_menu_item("close_window").ok());
    settle();
    EXPECT_TRUE(shell.has_window("popover-control-panel-1"));
    EXPECT_FALSE(shell.window_info("popover-control-panel-1")->visible);
}

TEST_F(MenuTest, the_informational_dialogs_attach_to_a_chart_and_say_what_happened) {
    // The hooks supply a fixed path and a fixed failure, so the dialog texts are predictable and
    // no link is installed on the machine.
    life.hooks.recommended_binary_path = [] { return std::string("/opt/quenda/bin/quenda"); };
    life.hooks.install_cli_symlink = []() -> core::Result<std::string> { return core::fail("permission denied"); };
    open_chart("chart-a", false);
    open_window("popover-control-panel-1");
    shell.post([this] {
        lifecycle::handle_menu_event(app, "run_mcp_doctor");
        lifecycle::handle_menu_event(app, "install_cli_symlink");
    });
    ASSERT_TRUE(eventually([&] { return shell.shown_messages().size() == 2; }));
    // Keyed by title, so the checks do not depend on which dialog was shown first.
    std::map<std::string, platform::MessageDialog> shown;
    for (const auto& message : shell.shown_messages()) shown[message.dialog.title] = message.dialog;
    const auto& hint = shown.at("Agent connection");
    EXPECT_EQ(hint.message, lifecycle::mcp_doctor_hint_text("/opt/quenda/bin/quenda"));
    EXPECT_NE(hint.message.find("\n\n/opt/quenda/bin/quenda --mcp-status\n\n"), std::string::npos);
    EXPECT_TRUE(hint.message.ends_with("(or let quenda --mcp auto-launch on first tool call)."));
    // The popover was opened last and has the focus, yet the dialog's parent is the chart.
    EXPECT_EQ(hint.parent_label, "chart-a");
    EXPECT_EQ(shown.at("Command-line tool").message, "Could not install symlink:\npermission denied");
}

// The window starts without focus, so finding it focused afterwards shows that the call did it.
// For an unknown label the error gives the failed step first, then the cause.
TEST_F(MenuTest, showing_the_calling_window_names_the_failing_step) {
    open_window("popover-control-panel-1", false);
    EXPECT_TRUE(lifecycle::hub_show_current_window(shell, "popover-control-panel-1").ok());
    EXPECT_EQ(shell.focused_window(), "popover-control-panel-1");
    const auto missing = lifecycle::hub_show_current_window(shell, "chart-gone");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "failed to show window: window not found: chart-gone");
}

}  // namespace

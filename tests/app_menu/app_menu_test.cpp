// The menu bar as the user sees it, its chart items following the focus, the
// appearance check marks, and a start that stops at the first refused step.
#include "app_menu/app_menu.h"

#include "platform/headless_shell.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using platform::MenuItem;

platform::HeadlessShellOptions quiet_shell() {
    platform::HeadlessShellOptions options;
    options.exit_when_last_window_closes = false;
    return options;
}

// Searches depth first, so an item such as theme_dark, two submenus down, is found as well. The
// pointer leads into the menu passed in and is valid only as long as that menu lives. Null means
// that no item has the id.
const MenuItem* find_item(const std::vector<MenuItem>& menu, std::string_view id) {
    for (const auto& item : menu) {
        // The standard edit items have an empty id, so an empty id must not count as a match.
        if (!item.id.empty() && item.id == id) return &item;
        if (const auto* inner = find_item(item.children, id)) return inner;
    }
    return nullptr;
}

// One line per entry: "text|id|accelerator|enabled|checked", separators "-",
// submenus "text>" with their children indented.
void outline(const std::vector<MenuItem>& menu, const std::string& indent, std::vector<std::string>& lines) {
    for (const auto& item : menu) {
        // The separator test comes first, as a separator has nothing else to show. A submenu is
        // told by its children, so one without children would be written like a plain item.
        if (item.separator) {
            lines.push_back(indent + "-");
        } else if (!item.children.empty()) {
            lines.push_back(indent + item.text + ">");
            outline(item.children, indent + "  ", lines);
        } else {
            lines.push_back(indent + item.text + "|" + item.id + "|" + item.accelerator + "|" +
                            (item.enabled ? "on" : "off") + "|" + (item.checked ? "x" : ""));
        }
    }
}

class AppMenu : public testing::Test {
protected:
    // An ASSERT cannot be used in a constructor, hence the EXPECT. Each test gets its own started
    // shell, so no menu or window carries over.
    AppMenu() : shell(quiet_shell()) { EXPECT_TRUE(shell.start()); }

    void open(const std::string& label) {
        platform::WindowOptions options;
        options.label = label;
        options.url = "hubwindow://localhost/index.html";
        ASSERT_TRUE(shell.create_window(options).ok());
    }

    std::vector<std::string> shown() {
        std::vector<std::string> lines;
        outline(shell.app_menu(), "", lines);
        return lines;
    }

    bool enabled(std::string_view id) {
        // Held in a local because find_item returns a pointer into it.
        const auto menu = shell.app_menu();
        const auto* item = find_item(menu, id);
        EXPECT_TRUE(item) << id;
        // A missing item is recorded as a failure above and then answered as false, so a test goes
        // on without following a null pointer.
        return item && item->enabled;
    }

    platform::HeadlessShell shell;
};

TEST_F(AppMenu, sets_the_menu_bar_with_every_item_its_shortcut_and_its_state_at_creation) {
    auto state = app_menu::setup_app_menu(shell);
    ASSERT_TRUE(state.ok()) << state.error();
    // No window is open, so the six items that need a chart start as off: two for saving, three
    // for zooming and the spreadsheet one. No appearance is checked either until apply_menu_theme
    // is called.
    const std::vector<std::string> expected = {
        "File>",
        "  New Chat|hub_new_chat|CmdOrCtrl+N|on|",
        "  New Project|hub_new_project||on|",
        "  Open\u2026|hub_open_file|CmdOrCtrl+O|on|",
        "  -",
        "  Save|save_chart|CmdOrCtrl+S|off|",
        "  Save As...|save_chart_as|CmdOrCtrl+Shift+S|off|",
        "  -",
        "  Close|close_window|CmdOrCtrl+W|on|",
        "  -",
        "  Quit|quit_app|CmdOrCtrl+Q|on|",
        "Edit>",
        "  Undo|undo_action|CmdOrCtrl+Z|on|",
        "  Redo|redo_action|CmdOrCtrl+Shift+Z|on|",
        "  -",
        "  Cut||CmdOrCtrl+X|on|",
        "  Copy||CmdOrCtrl+C|on|",
        "  Paste||CmdOrCtrl+V|on|",
        "  -",
        "  Select All||CmdOrCtrl+A|on|",
        "View>",
        "  Appearance>",
        "    System|theme_system||on|",
        "    Light|theme_light||on|",
        "    Dark|theme_dark||on|",
        "  -",
        "  Zoom In|zoom_in|CmdOrCtrl+=|off|",
        "  Zoom Out|zoom_out|CmdOrCtrl+-|off|",
        "  Actual Size|zoom_reset|CmdOrCtrl+0|off|",
        "  -",
        "  Toggle Spreadsheet|toggle_spreadsheet|CmdOrCtrl+D|off|",
        "Help>",
        "  Check for Updates\u2026|check_for_updates||on|",
        "  -",
        "  Documentation|hub_docs||on|",
        "  Install Command-Line Tool\u2026|install_cli_symlink||on|",
        "  Check Agent Connection\u2026|run_mcp_doctor||on|",
    };
    EXPECT_EQ(shown(), expected);

    std::vector<std::string> chart_ids;
    // The state keeps handles to the items that change later, in menu order. The star opens the
    // result, the arrow the pointer inside it.
    for (const auto& handle : (*state)->chart_items) chart_ids.push_back(handle.id());
    EXPECT_EQ(chart_ids, (std::vector<std::string>{"save_chart", "save_chart_as", "zoom_in", "zoom_out", "zoom_reset",
                                                   "toggle_spreadsheet"}));
    EXPECT_EQ((*state)->dark_item.id(), "theme_dark");
}

TEST_F(AppMenu, enables_the_six_chart_items_only_while_a_chart_window_has_the_focus) {
    for (const char* label : {"chart-1b2c", "chart-file-9f", "popover-control-panel-1", "presenter"}) open(label);
    auto state = app_menu::setup_app_menu(shell);
    ASSERT_TRUE(state.ok()) << state.error();

    struct Case {
        const char* focused;
        bool enabled;
    };
    // A hidden renderer also begins "chart-" and must never count.
    const Case cases[] = {
        {"chart-1b2c", true}, {"popover-control-panel-1", false}, {"chart-1b2c", true},
        {"presenter", false}, {"chart-file-9f", false},
    };
    // The chart window is focused first and again third, so the items are seen going on, off and
    // on again before they go off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        ASSERT_TRUE(shell.set_focus(c.focused).ok());
        ASSERT_TRUE(shell.settle());
        // Changes the items already in the menu through the state; the menu is not set up again.
        app_menu::sync_chart_commands(shell, state->get());
        for (const auto id : app_menu::kChartItemIds) EXPECT_EQ(enabled(id), c.enabled) << id;
        // Items that do not depend on the focus stay as they are.
        EXPECT_TRUE(enabled("hub_new_chat"));
    }
    // A disabled item cannot be clicked.
    EXPECT_FALSE(shell.click_menu_item("save_chart").ok());
}

TEST_F(AppMenu, follows_the_focus_present_when_it_is_set_up) {
    open("chart-early");
    ASSERT_TRUE(shell.set_focus("chart-early").ok());
    ASSERT_TRUE(shell.settle());
    // The chart window has the focus before the menu exists, and no sync follows, so
    // setup_app_menu must take account of the focus itself.
    ASSERT_TRUE(app_menu::setup_app_menu(shell).ok());
    EXPECT_TRUE(enabled("zoom_in"));
    EXPECT_TRUE(enabled("toggle_spreadsheet"));
}

TEST_F(AppMenu, checks_exactly_the_appearance_item_the_choice_names) {
    auto state = app_menu::setup_app_menu(shell);
    ASSERT_TRUE(state.ok()) << state.error();
    struct Case {
        const char* choice;
        std::set<std::string> checked;
    };
    const Case cases[] = {
        {"dark", {"theme_dark"}}, {"light", {"theme_light"}}, {"system", {"theme_system"}},
        // Anything else clears all three, also after one was checked.
        {"Dark", {}}, {"sepia", {}}, {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // Starts each case with Light checked, so that every other choice has to clear it. For
        // "light" itself the same choice comes twice, which must leave the item checked and not
        // toggle it.
        app_menu::apply_menu_theme(state->get(), "light");
        app_menu::apply_menu_theme(state->get(), c.choice);
        std::set<std::string> checked;
        const auto menu = shell.app_menu();
        for (const char* id : {"theme_system", "theme_light", "theme_dark"}) {
            if (find_item(menu, id)->checked) checked.insert(id);
        }
        EXPECT_EQ(checked, c.checked);
    }
}

TEST_F(AppMenu, does_nothing_to_the_items_without_its_state) {
    // The returned state is dropped at once, while the menu stays in the shell.
    ASSERT_TRUE(app_menu::setup_app_menu(shell).ok());
    app_menu::apply_menu_theme(nullptr, "dark");
    open("chart-x");
    ASSERT_TRUE(shell.set_focus("chart-x").ok());
    ASSERT_TRUE(shell.settle());
    // chart-x has the focus, so with a state this call would turn save_chart on. The item was made
    // while no window had the focus, hence off, and has to stay off.
    app_menu::sync_chart_commands(shell, nullptr);
    // The pointer is used within the same expression, so the menu it leads into still exists even
    // if app_menu returns a temporary.
    EXPECT_FALSE(find_item(shell.app_menu(), "theme_dark")->checked);
    EXPECT_FALSE(enabled("save_chart"));
}

// ---------------------------------------------------------------- refused steps

// Refuses one step, named by what it makes: an item or submenu by its text,
// "separator N" for the Nth separator, "bar" and "set" for the last two steps.
class RefusingMaker : public app_menu::MenuMaker {
public:
    explicit RefusingMaker(std::string refused) : refused_(std::move(refused)) {}

    core::Result<MenuItem> item(std::string id, std::string text, bool enabled,
                                const std::optional<std::string>& accelerator) override {
        // Compared before text is moved on to the real maker, since the content of a moved-from
        // string cannot be relied on. Steps that are not refused go through unchanged.
        if (text == refused_) return core::fail("no room");
        return MenuMaker::item(std::move(id), std::move(text), enabled, accelerator);
    }
    core::Result<MenuItem> check_item(std::string id, std::string text, bool enabled, bool checked) override {
        if (text == refused_) return core::fail("no room");
        return MenuMaker::check_item(std::move(id), std::move(text), enabled, checked);
    }
    core::Result<MenuItem> separator() override {
        // The increment runs on each call, whichever step is to be refused, so the count starts at
        // 1 and follows the order in which separators are made.
        if (refused_ == "separator " + std::to_string(++separators_)) return core::fail("no room");
        return MenuMaker::separator();
    }
    core::Result<MenuItem> standard_item(platform::StandardEditItem which) override {
        // Indexed by the value of the enum, so the order has to match StandardEditItem; otherwise
        // the wrong item would be refused.
        static const char* names[] = {"cut", "copy", "paste", "select all"};
        if (refused_ == names[static_cast<int>(which)]) return core::fail("no room");
        return MenuMaker::standard_item(which);
    }
    core::Result<MenuItem> submenu(std::string text, bool enabled, std::vector<MenuItem> entries) override {
        if (text == refused_) return core::fail("no room");
        return MenuMaker::submenu(std::move(text), enabled, std::move(entries));
    }
    core::Result<std::vector<MenuItem>> menu_bar(std::vector<MenuItem> submenus) override {
        if (refused_ == "bar") return core::fail("no room");
        return MenuMaker::menu_bar(std::move(submenus));
    }
    core::Status set_app_menu(platform::Shell& shell, std::vector<MenuItem> bar) override {
        // Returns before the real call, so the shell is not touched.
        if (refused_ == "set") return core::fail("no room");
        return MenuMaker::set_app_menu(shell, std::move(bar));
    }

private:
    std::string refused_;
    int separators_ = 0;
};

TEST_F(AppMenu, stops_at_the_first_refused_step_with_its_text_and_sets_no_menu) {
    // The left side is what RefusingMaker compares with, the right side the full error:
    // setup_app_menu puts its own words before the maker's "no room". Ordinary and check items
    // share one message, while each standard edit item and submenu has its own.
    const std::pair<const char*, const char*> cases[] = {
        {"New Chat", "failed to create menu item: no room"},
        {"Quit", "failed to create menu item: no room"},
        {"Check Agent Connection\u2026", "failed to create menu item: no room"},
        {"Dark", "failed to create menu item: no room"},
        {"separator 1", "menu separator: no room"},
        {"separator 4", "menu separator: no room"},  // the Edit menu's first
        {"cut", "failed to create cut item: no room"},
        {"copy", "failed to create copy item: no room"},
        {"paste", "failed to create paste item: no room"},
        {"select all", "failed to create select-all item: no room"},
        {"Appearance", "failed to create appearance menu: no room"},
        {"File", "failed to create file menu: no room"},
        {"Edit", "failed to create edit menu: no room"},
        {"View", "failed to create view menu: no room"},
        {"Help", "failed to create help menu: no room"},
        {"bar", "failed to build app menu: no room"},
        {"set", "failed to set app menu: no room"},
    };
    for (const auto& [refused, text] : cases) {
        SCOPED_TRACE(refused);
        // Each case needs a new maker, because the separator count lasts as long as the object.
        RefusingMaker maker(refused);
        auto state = app_menu::setup_app_menu(shell, maker);
        ASSERT_FALSE(state.ok());
        EXPECT_EQ(state.error(), text);
        // The menu goes to the shell only in the last step, so a refusal at an earlier one leaves
        // the bar empty. All cases share one shell, which works because none of them sets a menu.
        EXPECT_TRUE(shell.app_menu().empty());
    }
}

}  // namespace

// The application's menu bar: File, Edit, View (with Appearance) and Help.
//
// What a click on one of its items does is decided by the application
// shell's menu-event handler (lifecycle/menu.h), which matches the ids below
// whole; this module builds the bar once at start-up and keeps handles to the
// nine items whose state changes while the Hub runs: the six chart actions,
// enabled only while a chart window has the focus, and the three appearance
// items, whose check mark follows the chosen theme.
//
// Threads. Built in the set-up callback on the main thread; the handles are
// used there too (focus events, menu clicks, the command set_menu_theme all
// arrive on it), so they carry no lock.
#pragma once

#include "core/result.h"
#include "platform/menu_entries.h"
#include "platform/shell.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_menu {

// ---------------------------------------------------------------- failure texts

inline constexpr std::string_view kItemFailed = "failed to create menu item: {}";
inline constexpr std::string_view kSeparatorFailed = "menu separator: {}";
inline constexpr std::string_view kCutFailed = "failed to create cut item: {}";
inline constexpr std::string_view kCopyFailed = "failed to create copy item: {}";
inline constexpr std::string_view kPasteFailed = "failed to create paste item: {}";
inline constexpr std::string_view kSelectAllFailed = "failed to create select-all item: {}";
inline constexpr std::string_view kAppearanceFailed = "failed to create appearance menu: {}";
inline constexpr std::string_view kFileMenuFailed = "failed to create file menu: {}";
inline constexpr std::string_view kEditMenuFailed = "failed to create edit menu: {}";
inline constexpr std::string_view kViewMenuFailed = "failed to create view menu: {}";
inline constexpr std::string_view kHelpMenuFailed = "failed to create help menu: {}";
inline constexpr std::string_view kBarFailed = "failed to build app menu: {}";
inline constexpr std::string_view kSetFailed = "failed to set app menu: {}";

// The chart actions, in the order AppMenuState keeps them.
inline constexpr std::string_view kChartItemIds[] = {"save_chart", "save_chart_as", "zoom_in",
                                                     "zoom_out",   "zoom_reset",    "toggle_spreadsheet"};
inline constexpr std::string_view kThemeSystem = "theme_system";
inline constexpr std::string_view kThemeLight = "theme_light";
inline constexpr std::string_view kThemeDark = "theme_dark";

// ---------------------------------------------------------------- making entries

// The menu facility the bar is built with. The default makes platform
// MenuItems (platform/menu_entries.h) and sets the shell's application menu;
// a desktop toolkit may refuse any step, and each refusal has its own text.
class MenuMaker {
public:
    virtual ~MenuMaker() = default;
    virtual core::Result<platform::MenuItem> item(std::string id, std::string text, bool enabled,
                                                  const std::optional<std::string>& accelerator);
    virtual core::Result<platform::MenuItem> check_item(std::string id, std::string text, bool enabled, bool checked);
    virtual core::Result<platform::MenuItem> separator();
    virtual core::Result<platform::MenuItem> standard_item(platform::StandardEditItem which);
    virtual core::Result<platform::MenuItem> submenu(std::string text, bool enabled,
                                                     std::vector<platform::MenuItem> entries);
    virtual core::Result<std::vector<platform::MenuItem>> menu_bar(std::vector<platform::MenuItem> submenus);
    virtual core::Status set_app_menu(platform::Shell& shell, std::vector<platform::MenuItem> bar);
};

// ---------------------------------------------------------------- state

// A live item of the menu bar: changing it through the handle changes what
// the user sees.
class MenuItemHandle {
public:
    MenuItemHandle(platform::Shell& shell, std::string id) : shell_(&shell), id_(std::move(id)) {}
    const std::string& id() const { return id_; }
    core::Status set_enabled(bool enabled) const;
    core::Status set_checked(bool checked) const;

private:
    platform::Shell* shell_;
    std::string id_;
};

// Registered once, after the bar is set; never replaced.
struct AppMenuState {
    std::vector<MenuItemHandle> chart_items;  // exactly the six of kChartItemIds, in that order
    MenuItemHandle system_item;
    MenuItemHandle light_item;
    MenuItemHandle dark_item;
};

// ---------------------------------------------------------------- operations

// The bar, built in order: File, Edit, Appearance, View, Help, then the bar
// from File, Edit, View and Help. The first failing step ends the build with
// its text; nothing is set.
core::Result<std::vector<platform::MenuItem>> build_app_menu(MenuMaker& maker);

// Builds the bar, sets it as the application menu and answers the state for
// start-up to register; the chart items then follow the current focus.
// Main thread, once; an error ends the Hub's start.
core::Result<std::shared_ptr<AppMenuState>> setup_app_menu(platform::Shell& shell);
core::Result<std::shared_ptr<AppMenuState>> setup_app_menu(platform::Shell& shell, MenuMaker& maker);

// All six chart items enabled exactly when the focused window is a chart
// window (a renderer never counts). One item's failure does not stop the others.
void sync_chart_commands(platform::Shell& shell, const AppMenuState* state);

// "System", "Light" and "Dark" checked exactly when the choice names them;
// any other choice clears all three. Failures are dropped.
void apply_menu_theme(const AppMenuState* state, std::string_view choice);

}  // namespace app_menu

// What the ids of the application menu, the status item's menu and context
// menus do, and the small window choices the menus share.
#pragma once

#include "lifecycle/lifecycle.h"

#include <optional>
#include <string>
#include <string_view>

namespace lifecycle {

inline constexpr std::string_view kContextMenuPrefix = "pwctx-";
inline constexpr std::string_view kThemeItems[] = {"theme_system", "theme_light", "theme_dark"};

// On the main thread, with the clicked item's id; ids are compared whole.
void handle_menu_event(App app, const std::string& item_id);

// True for the windows a user keeps documents in: labels shorter than 8
// bytes, and labels that are not a popover, a renderer or the presenter.
bool is_document_window_label(std::string_view label);

// The first document window in the shell's window order.
std::optional<std::string> first_chart_window(App app);

// The focused window of any kind, else the first document window.
std::optional<std::string> menu_target_window(App app);

// The script that hands a chart action to a page's __plotwrightMenuAction;
// Undo and Redo act natively inside a focused text field instead.
std::string menu_action_script(std::string_view action);

// Evaluates menu_action_script in menu_target_window; failures are dropped.
void emit_menu_action_to_focused(App app, std::string_view action);

// Check marks of the Appearance items: the one matching "system", "light"
// or "dark"; none for any other choice. Also the body of the front-end
// command set_menu_theme.
void apply_menu_theme(App app, std::string_view choice);

// A close request to menu_target_window, judged as its close button is.
void close_focused_window(App app);

// Brings the Hub forward: the hub window if it exists, else every document
// window (the first focused), else a newly opened hub window.
void focus_or_open_chart(App app);

}  // namespace lifecycle

// Making the entries of native menus: the one place that decides what the
// desktop's menu facility accepts, shared by the application menu and the
// pop-up menus that pages ask for.
//
// A desktop toolkit refuses an accelerator it cannot read and an icon whose
// pixels do not fill its size; these makers refuse the same things with the
// reason as their error, so callers can put their own prefix in front.
// Items are plain MenuItem values; an icon's pixels are checked here but the
// headless shell draws none, so they are not carried further.
#pragma once

#include "core/result.h"
#include "platform/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Raw RGBA pixels: 4 bytes a pixel, rows from the top.
struct MenuIconImage {
    std::string rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The platform's own editing items, created without a label of ours: the
// desktop gives them their standard titles, shortcuts and actions, which act
// on the focused page directly and never reach the Hub.
enum class StandardEditItem { cut, copy, paste, select_all };

// Accepts "Modifier+...+Key": modifiers CmdOrCtrl (CommandOrControl), Cmd
// (Command), Ctrl (Control), Alt (Option), AltGr, Shift, Super (Meta), in
// any letter case, each at most once; the key one printable ASCII character
// other than "+" and blank, or a named key (F1 to F24, Plus, Space, Tab,
// Enter, Return, Escape, Esc, Backspace, Delete, Insert, Home, End, PageUp,
// PageDown, Up, Down, Left, Right, num0 to num9, ...).
core::Status check_accelerator(std::string_view accelerator);

core::Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                      const std::optional<std::string>& accelerator);
core::Result<MenuItem> make_check_item(std::string id, std::string text, bool enabled, bool checked);
core::Result<MenuItem> make_icon_menu_item(std::string id, std::string text, bool enabled, const MenuIconImage& icon,
                                           const std::optional<std::string>& accelerator);
core::Result<MenuItem> make_separator();
core::Result<MenuItem> make_standard_edit_item(StandardEditItem which);
core::Result<MenuItem> make_submenu(std::string text, bool enabled, std::vector<MenuItem> entries);

}  // namespace platform

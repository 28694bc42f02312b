// Native context menus that pages ask for.
//
// A page describes the menu it wants as a tree of nodes and asks, through
// the command show_context_menu, to have it popped up at a point of its
// window. The Hub shows it and reports the chosen item's id as the event
// "plotwright:context-menu-click" to every page: the page chose the ids and
// knows what they mean, the Hub does not. Only ids that begin "pwctx-" come
// back as clicks; the application shell's menu-event handler routes by that
// prefix and calls dispatch_click.
//
// Icons. A page sends an icon's pixels once and names it by key afterwards;
// AppState::context_menu_icons keeps the decoded pixels by key. Pages pick
// keys freely, so the table is bounded (IconCacheLimits): a new key that
// would pass the bound first pushes other keys out, and a page naming an
// evicted key by name alone gets an item without icon, never a failure.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "platform/shell.h"
#include "popup/app_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace context_menu {

using core::Json;

inline constexpr std::string_view kTag = "context_menu";
inline constexpr std::string_view kClickEvent = "plotwright:context-menu-click";
inline constexpr std::string_view kClickPrefix = "pwctx-";

inline constexpr std::string_view kNoItemsText = "context menu has no items";
inline constexpr std::string_view kSeparatorFailed = "failed to create separator: {}";
inline constexpr std::string_view kCheckFailed = "failed to create check item: {}";
inline constexpr std::string_view kSubmenuFailed = "failed to create submenu: {}";
inline constexpr std::string_view kItemFailed = "failed to create menu item: {}";
inline constexpr std::string_view kIconItemFailed = "failed to create icon menu item: {}";

// ---------------------------------------------------------------- the request

struct MenuIcon {
    std::string key;
    std::optional<std::string> rgba;  // standard base64 of width x height x 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ContextMenuNode {
    enum class Kind { item, check, separator, submenu };
    Kind kind = Kind::item;
    std::string id;     // item, check
    std::string label;  // item, check, submenu
    bool enabled = true;
    bool checked = false;                    // check
    std::optional<std::string> accelerator;  // item
    std::optional<MenuIcon> icon;            // item
    std::vector<ContextMenuNode> items;      // submenu
};

struct ContextMenuRequest {
    double x = 0;
    double y = 0;
    std::vector<ContextMenuNode> items;
};

// Reads the command's `request`. Keys a sort does not list are ignored. The
// reason names where reading failed, as the command's other arguments do:
//   field "items": item 2: field "kind": unknown variant `link`, expected one of `item`, `check`, `separator`, `submenu`
//   field "items": item 0: field "icon": missing field "width"
core::Result<ContextMenuRequest> read_request(const Json& request);

// ---------------------------------------------------------------- building and showing

struct IconCacheLimits {
    std::size_t max_icons = 256;
    // Decoded bytes of all icons together; one larger icon is used once and not kept.
    std::size_t max_bytes = 8 * 1024 * 1024;
};

// An icon as it went onto an item.
struct PlacedIcon {
    std::string item_id;
    std::string key;
    std::string rgba;  // decoded
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct BuiltMenu {
    std::vector<platform::MenuItem> entries;
    // The items that got an icon, in build order (the headless shell draws none).
    std::vector<PlacedIcon> icons;
};

// Turns nodes into native entries, in order; the first failure is the error.
core::Result<BuiltMenu> build_nodes(popup::AppState& state, const std::vector<ContextMenuNode>& nodes,
                                    const IconCacheLimits& limits = {});

// Builds the menu and pops it up in the window at the request's point;
// returns once the menu has closed, chosen or dismissed. A window that went
// away shows nothing and is no failure.
core::Status show_context_menu(platform::Shell& shell, const std::string& window_label, popup::AppState& state,
                               const ContextMenuRequest& request, const IconCacheLimits& limits = {});

// Emits "plotwright:context-menu-click" {"id": item_id} to every window. Ids
// without the prefix are not ours, and with no window open nobody could hear
// it: both are dropped. Main thread, from the menu-event handler.
void dispatch_click(platform::Shell& shell, const std::string& item_id);

}  // namespace context_menu

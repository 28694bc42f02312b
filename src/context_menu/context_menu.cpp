/*
 * Reads a context menu request from JSON, builds the platform's menu items from it, shows the menu
 * and passes clicks on as an event. The whole request is checked before anything is built, and a
 * message about a bad value names the path to it. Building walks the tree of nodes and draws icon
 * pixels from a table in the shared application state, so a later request can name an icon by its
 * key alone. Showing the menu does not return the choice; that arrives separately through
 * dispatch_click.
 */
#include "context_menu/context_menu.h"

#include "core/json.h"
#include "core/log.h"
#include "crypto/crypto.h"
#include "platform/menu_entries.h"

#include <fmt/format.h>

#include <limits>

namespace context_menu {
namespace {

using platform::MenuItem;
using Reason = std::optional<std::string>;

// Shown in the message for an unknown kind, so it has to list the same words that read_kind
// accepts.
constexpr std::string_view kKinds = "`item`, `check`, `separator`, `submenu`";

// ---------------------------------------------------------------- reading

Reason not_object(const Json& value) {
    if (value.is_object()) return std::nullopt;
    return fmt::format("expected an object, got {}", core::json_type_name(value));
}

std::string in_field(std::string_view key, const std::string& reason) {
    // The callers wrap the reason once for each level, so a deep fault reads as a path, such as:
    // field "items": item 2: field "icon": missing field "key".
    return fmt::format("field \"{}\": {}", key, reason);
}

// Absent (or null, for optional keys) gives nothing; a wrong type is the reason.
template <typename T, typename Check, typename Get>
core::Result<std::optional<T>> field(const Json& object, std::string_view key, bool required, std::string_view what,
                                     Check check, Get get) {
    const auto it = object.find(key);
    // Null counts as absent only for optional keys. For a required key it goes on to the type
    // check and is reported as a wrong type. A successful read of a required key therefore has a
    // value, which is why callers may dereference it unasked.
    if (it == object.end() || (!required && it->is_null())) {
        if (required) return core::fail("missing field \"{}\"", key);
        return std::optional<T>();
    }
    if (!check(*it)) return core::fail(in_field(key, fmt::format("expected {}, got {}", what, core::json_type_name(*it))));
    return std::optional<T>(get(*it));
}

core::Result<std::optional<std::string>> text(const Json& object, std::string_view key, bool required) {
    return field<std::string>(object, key, required, "a string", [](const Json& v) { return v.is_string(); },
                              [](const Json& v) { return v.get<std::string>(); });
}

core::Result<std::optional<bool>> flag(const Json& object, std::string_view key) {
    return field<bool>(object, key, false, "a boolean", [](const Json& v) { return v.is_boolean(); },
                       [](const Json& v) { return v.get<bool>(); });
}

core::Result<std::uint32_t> dimension(const Json& object, std::string_view key) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    auto read = field<std::uint32_t>(
        object, key, true, fmt::format("an integer from 0 to {}", kMax),
        [](const Json& v) {
            // The JSON library keeps unsigned and signed integers as different types, so each is
            // compared in its own. 4294967295 passes, 4294967296 and -1 do not, and 2.0 fails
            // because it is a floating-point number. After this check the cast to 32 bits cannot
            // lose anything.
            if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= kMax;
            if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= kMax;
            return false;
        },
        [](const Json& v) { return static_cast<std::uint32_t>(v.get<std::uint64_t>()); });
    if (!read) return read.take_error();
    // The outer star opens the result and the inner one the optional, which is filled because the
    // key is required.
    return **read;
}

core::Result<MenuIcon> read_icon(const Json& value) {
    if (auto reason = not_object(value)) return core::fail(*reason);
    MenuIcon icon;
    icon.key = *TRY(text(value, "key", true));
    // Pixels may be left out; resolve_icon then looks for those kept under the key. The key and
    // both dimensions are always needed.
    icon.rgba = TRY(text(value, "rgba", false));
    icon.width = TRY(dimension(value, "width"));
    icon.height = TRY(dimension(value, "height"));
    return icon;
}

// Declared ahead because read_node and read_nodes call each other for submenus.
core::Result<std::vector<ContextMenuNode>> read_nodes(const Json& value);

core::Result<ContextMenuNode::Kind> read_kind(const Json& node) {
    const std::string kind = *TRY(text(node, "kind", true));
    if (kind == "item") return ContextMenuNode::Kind::item;
    if (kind == "check") return ContextMenuNode::Kind::check;
    if (kind == "separator") return ContextMenuNode::Kind::separator;
    if (kind == "submenu") return ContextMenuNode::Kind::submenu;
    return core::fail(in_field("kind", fmt::format("unknown variant `{}`, expected one of {}", kind, kKinds)));
}

core::Result<ContextMenuNode> read_node(const Json& value) {
    if (auto reason = not_object(value)) return core::fail(*reason);
    ContextMenuNode node;
    node.kind = TRY(read_kind(value));
    using Kind = ContextMenuNode::Kind;
    // A separator is done here, before id and label are read, so it needs neither, and any other
    // keys it has are ignored.
    if (node.kind == Kind::separator) return node;
    // A submenu only opens its children and sends no click of its own, so no id is asked for and
    // node.id stays empty.
    if (node.kind != Kind::submenu) node.id = *TRY(text(value, "id", true));
    node.label = *TRY(text(value, "label", true));
    // An entry is enabled unless the request says false; an absent key and null both mean true.
    node.enabled = TRY(flag(value, "enabled")).value_or(true);
    switch (node.kind) {
        case Kind::item:
            node.accelerator = TRY(text(value, "accelerator", false));
            // A null icon is the same as none. An icon of the wrong shape, however, fails the
            // whole request, unlike pixels that do not decode, which only cost the item its new
            // picture.
            if (const auto icon = value.find("icon"); icon != value.end() && !icon->is_null()) {
                auto read = read_icon(*icon);
                if (!read) return core::fail(in_field("icon", read.error()));
                node.icon = std::move(read).value();
            }
            break;
        case Kind::check: node.checked = TRY(flag(value, "checked")).value_or(false); break;
        case Kind::submenu: {
            const auto items = value.find("items");
            // `items` must be present, though it may be an empty array. Null gets past this test
            // and is refused by read_nodes as not being an array.
            if (items == value.end()) return core::fail("missing field \"items\"");
            auto children = read_nodes(*items);
            if (!children) return core::fail(in_field("items", children.error()));
            node.items = std::move(children).value();
            break;
        }
        // Not reached, as separators have returned above; the label keeps the switch complete.
        case Kind::separator: break;
    }
    return node;
}

core::Result<std::vector<ContextMenuNode>> read_nodes(const Json& value) {
    if (!value.is_array()) return core::fail("expected an array, got {}", core::json_type_name(value));
    std::vector<ContextMenuNode> nodes;
    nodes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto node = read_node(value[i]);
        // The first bad entry refuses the whole list. Positions count from 0, so the second entry
        // is reported as item 1.
        if (!node) return core::fail("item {}: {}", i, node.error());
        nodes.push_back(std::move(node).value());
    }
    return nodes;
}

// ---------------------------------------------------------------- icons

using IconTable = popup::AppState::ByLabel<std::string>;

// Makes room for `bytes` more under `key` by dropping other keys.
void make_room(IconTable& icons, const std::string& key, std::size_t bytes, const IconCacheLimits& limits) {
    // Counts the bytes of the other keys only. What `key` holds now is about to be replaced and
    // must not count against the limit.
    std::size_t held = 0;
    for (const auto& [name, pixels] : icons) {
        if (name != key) held += pixels.size();
    }
    const std::size_t others = icons.size() - (icons.contains(key) ? 1 : 0);
    std::size_t count = others;
    // Drops entries until both limits fit. With max_icons 3 and three other icons, 3 + 1 is over,
    // so one goes and 2 + 1 fits. With max_bytes 100, 90 held and 20 to come, dropping an icon of
    // 30 leaves 60 + 20. Entries go in the table's own iteration order, not by age.
    for (auto it = icons.begin(); it != icons.end() && (count + 1 > limits.max_icons || held + bytes > limits.max_bytes);) {
        if (it->first == key) {
            ++it;
            continue;
        }
        held -= it->second.size();
        --count;
        // erase returns the entry after the removed one; the old iterator is no longer valid.
        it = icons.erase(it);
    }
}

// The pixels an item shows: the request's own when they decode, else what
// the key held before; nothing when neither.
std::optional<std::string> resolve_icon(popup::AppState& state, const MenuIcon& icon, const IconCacheLimits& limits) {
    // Decoding happens before the table is locked, so other users of the table do not wait for it.
    std::optional<std::string> decoded;
    if (icon.rgba) {
        auto bytes = crypto::base64_decode(*icon.rgba);
        if (bytes) {
            decoded = std::move(bytes).value();
        } else {
            // Bad pixel data is logged and not treated as an error. The lookup below may still
            // find earlier pixels under the same key.
            core::log_line(kTag, "could not decode icon {}: {}", icon.key, bytes.error());
        }
    }
    bool oversized = false;
    std::optional<std::string> found;
    // A table that cannot be locked gives items without icons, as the
    // pixels cannot be kept for the keys that name them later either.
    const bool locked = state.context_menu_icons.try_with([&](IconTable& icons) {
        if (decoded) {
            // Tested before make_room, which would otherwise empty the table for an icon that can
            // never fit. Nothing is stored in this case.
            if (decoded->size() > limits.max_bytes || limits.max_icons == 0) {
                oversized = true;
            } else {
                make_room(icons, icon.key, decoded->size(), limits);
                icons[icon.key] = *decoded;
            }
        }
        // This one lookup serves both cases: it finds the pixels just stored, or the earlier ones
        // when the request brought none that decode.
        if (const auto it = icons.find(icon.key); it != icons.end()) found = it->second;
    });
    if (!locked) return std::nullopt;
    if (oversized) {
        core::log_line(kTag, "icon {} is {} bytes, more than the icon cache keeps; used once", icon.key,
                       decoded->size());
        // The pixels are still good for this one menu, so they are handed out without being kept.
        return decoded;
    }
    return found;
}

// ---------------------------------------------------------------- building

core::Error failed(std::string_view format, const std::string& why) {
    // The format is one of the failure texts chosen at run time, so fmt cannot check it while
    // compiling. Each of them needs to take exactly one argument, the reason.
    return core::fail(fmt::format(fmt::runtime(format), why));
}

// Works depth first. `entries` receives the items of this level alone, while `icons` is the same
// list at every level and gathers the icons of the whole tree. After an error both may be partly
// filled; build_nodes then drops them.
core::Status build_into(popup::AppState& state, const std::vector<ContextMenuNode>& nodes,
                        const IconCacheLimits& limits, std::vector<MenuItem>& entries,
                        std::vector<PlacedIcon>& icons) {
    using Kind = ContextMenuNode::Kind;
    for (const ContextMenuNode& node : nodes) {
        // Starts as an error only to have a value; each case below replaces it before it is
        // checked.
        core::Result<MenuItem> made = core::fail("");
        std::string_view failure = kItemFailed;
        switch (node.kind) {
            case Kind::separator:
                made = platform::make_separator();
                failure = kSeparatorFailed;
                break;
            case Kind::check:
                made = platform::make_check_item(node.id, node.label, node.enabled, node.checked);
                failure = kCheckFailed;
                break;
            case Kind::submenu: {
                std::vector<MenuItem> children;
                // An error from inside the submenu is returned as it is, without kSubmenuFailed
                // around it, so the message speaks of the entry that failed.
                TRY(build_into(state, node.items, limits, children, icons));
                made = platform::make_submenu(node.label, node.enabled, std::move(children));
                failure = kSubmenuFailed;
                break;
            }
            case Kind::item: {
                std::optional<std::string> pixels;
                if (node.icon) pixels = resolve_icon(state, *node.icon, limits);
                // Without pixels the item is built as plain text, so a missing picture does not
                // keep the menu from opening.
                if (!pixels) {
                    made = platform::make_menu_item(node.id, node.label, node.enabled, node.accelerator);
                    break;
                }
                // The icon table holds pixels and no dimensions, so width and height come from the
                // request each time, also when the icon is named by key alone.
                platform::MenuIconImage image{std::move(*pixels), node.icon->width, node.icon->height};
                made = platform::make_icon_menu_item(node.id, node.label, node.enabled, image, node.accelerator);
                failure = kIconItemFailed;
                // The pixels move into the list only now, because making the item above still
                // reads them from `image`. An item that could not be made leaves no entry.
                if (made) icons.push_back({node.id, node.icon->key, std::move(image.rgba), image.width, image.height});
                break;
            }
        }
        if (!made) return failed(failure, made.error());
        entries.push_back(std::move(made).value());
    }
    return {};
}

}  // namespace

core::Result<ContextMenuRequest> read_request(const Json& request) {
    if (auto reason = not_object(request)) return core::fail(*reason);
    ContextMenuRequest read;
    auto number = [&](std::string_view key) {
        // Whole numbers and fractions are both accepted for the position: 12 is read as 12.0.
        return field<double>(request, key, true, "a number", [](const Json& v) { return v.is_number(); },
                             [](const Json& v) { return v.get<double>(); });
    };
    read.x = *TRY(number("x"));
    read.y = *TRY(number("y"));
    const auto items = request.find("items");
    if (items == request.end()) return core::fail("missing field \"items\"");
    auto nodes = read_nodes(*items);
    if (!nodes) return core::fail(in_field("items", nodes.error()));
    read.items = std::move(nodes).value();
    return read;
}

core::Result<BuiltMenu> build_nodes(popup::AppState& state, const std::vector<ContextMenuNode>& nodes,
                                    const IconCacheLimits& limits) {
    BuiltMenu built;
    // On an error the partly built menu goes away with `built`, so callers get a complete menu or
    // none.
    TRY(build_into(state, nodes, limits, built.entries, built.icons));
    return built;
}

core::Status show_context_menu(platform::Shell& shell, const std::string& window_label, popup::AppState& state,
                               const ContextMenuRequest& request, const IconCacheLimits& limits) {
    // An empty request is refused before any icon is stored or anything is shown.
    if (request.items.empty()) return core::fail(std::string(kNoItemsText));
    // The menu is built completely before it is shown, so one entry that fails means no menu at
    // all.
    auto built = TRY(build_nodes(state, request.items, limits));
    // The shell pops the menu up on its main thread and returns once it has
    // closed; the choice reaches the menu-event handler, not this caller.
    (void)shell.popup_menu(window_label, built.entries, platform::Point{request.x, request.y});
    return {};
}

void dispatch_click(platform::Shell& shell, const std::string& item_id) {
    // Ids without this prefix are not for this code and are passed over silently. An entry whose
    // id lacks it can be shown, but its click is not sent on.
    if (!item_id.starts_with(kClickPrefix)) return;
    // With no window open there is nobody to receive the event.
    if (shell.window_labels().empty()) return;
    // The id is sent whole, prefix included, so the receiver can compare it with the id it put in
    // the request.
    shell.emit(kClickEvent, Json{{"id", item_id}});
}

}  // namespace context_menu

#include "popover/popover.h"

#include <algorithm>

#include "crypto/crypto.h"
#include "paths/paths.h"
#include "popup/labels.h"
#include "popup/locked.h"

#include <nlohmann/json.hpp>

#include <unordered_set>
#include <variant>

namespace popover {

namespace {

// Serialises ensure_window as a whole: the check, the creation and the pool
// entry, so two openings of one kind at once never make two windows.
popup::Locked<std::monostate>& ensure_lock() {
    static popup::Locked<std::monostate> lock{kEnsureLockPoisoned};
    return lock;
}

popup::Locked<std::unordered_set<std::string>>& quiet_reveal() {
    static popup::Locked<std::unordered_set<std::string>> labels;
    return labels;
}

std::optional<platform::Monitor> primary_monitor(platform::Shell& shell) {
    for (auto& monitor : shell.monitors()) {
        if (monitor.primary) return monitor;
    }
    return std::nullopt;
}

std::string new_label(Kind kind) {
    return std::string(popup::kPopoverLabelPrefix) + std::string(kind_name(kind)) + "-" + crypto::uuid_v4();
}

// Under the ensure lock.
core::Result<EnsuredWindow> find_or_create(popup::App app, Kind kind, const PopoverWindowOptions& options) {
    const std::string_view name = kind_name(kind);
    if (auto pooled = pooled_label(app.state, name); pooled && app.shell.has_window(*pooled)) {
        return EnsuredWindow{std::move(*pooled), false};
    }
    WindowBuild build = window_build(kind, new_label(kind), options);
    if (auto created = app.shell.create_window(build.window); !created) {
        return core::fail(fmt::runtime(kCreateFailedText), created.error());
    }
    const std::string& label = build.window.label;
    if (!options.decorated && app.shell.has_window(label)) apply_menu_popover_rounding_on_main(app.shell, label);
    app.state.popover_pool.try_with([&](auto& pool) { pool[std::string(name)] = label; });
    return EnsuredWindow{label, true};
}

}  // namespace

std::optional<std::string> pooled_label(popup::AppState& state, std::string_view kind) {
    const std::string name(kind_name(reduce_kind(kind)));
    std::optional<std::string> label;
    state.popover_pool.try_with([&](auto& pool) {
        if (const auto found = pool.find(name); found != pool.end()) label = found->second;
    });
    return label;
}

core::Result<EnsuredWindow> ensure_window(popup::App app, std::string_view kind, const PopoverWindowOptions& options) {
    const Kind reduced = reduce_kind(kind);
    return ensure_lock().with([&](std::monostate&) { return find_or_create(app, reduced, options); });
}

bool is_persistent(popup::AppState& state, std::string_view label) {
    bool persistent = false;
    state.persistent_popovers.try_with([&](auto& labels) { persistent = labels.contains(std::string(label)); });
    return persistent;
}

std::vector<std::string> popovers_anchored_to(popup::AppState& state, std::string_view parent) {
    std::vector<std::string> labels;
    state.popover_anchors.try_with([&](auto& anchors) {
        for (const auto& [label, anchor] : anchors) {
            if (anchor.parent == parent) labels.push_back(label);
        }
    });
    // The table is unordered; callers act on the popovers in a fixed order.
    std::sort(labels.begin(), labels.end());
    return labels;
}

// ---------------------------------------------------------------- main-thread work

void order_back_if_hidden(platform::Shell& shell, std::string_view label) {
    const auto info = shell.window_info(label);
    if (!info || info->minimized || info->visible) return;
    // Behind the others of its level, neither key nor activating: the shell
    // shows a window without focusing it, then orders it back.
    if (!shell.show(label)) return;
    (void)shell.order_back(label);
}

void show_window_without_activating(platform::Shell& shell, std::string_view label) {
    (void)shell.run_on_main([&shell, label = std::string(label)] { order_back_if_hidden(shell, label); },
                            kMainThreadWait);
}

void apply_menu_popover_rounding(platform::Shell& shell, std::string_view label) {
    if (!shell.has_window(label)) return;
    // The page draws its own rounded panel on a clear window; the shadow must
    // follow the rounded outline rather than the square frame.
    (void)shell.set_shadow(label, true);
    (void)shell.set_corner_radius(label, kMenuCornerRadius);
}

void apply_menu_popover_rounding_on_main(platform::Shell& shell, std::string_view label) {
    (void)shell.run_on_main([&shell, label = std::string(label)] { apply_menu_popover_rounding(shell, label); },
                            kMainThreadWait);
}

void mark_quiet_reveal(std::string_view label) {
    quiet_reveal().try_with([&](auto& labels) { labels.insert(std::string(label)); });
}

bool take_quiet_reveal(std::string_view label) {
    bool was_there = false;
    quiet_reveal().try_with([&](auto& labels) { was_there = labels.erase(std::string(label)) > 0; });
    return was_there;
}

// ---------------------------------------------------------------- the hub window

namespace {

// What every opening of the hub window records, whether it made the window or
// found it.
void record_control_panel(popup::App app, const std::string& label) {
    app.state.popover_payloads.try_with([&](auto& payloads) {
        payloads[label] = Json{{"kind", kControlPanelKind}};
    });
    app.state.persistent_popovers.try_with([&](auto& labels) { labels.insert(label); });
}

}  // namespace

core::Status open_control_panel_inner(popup::App app, bool activate) {
    const HubWindowFrame frame = hub_window_frame(primary_monitor(app.shell));
    const PopoverWindowOptions options{paths::hub_window_title(), frame.width, frame.height,
                                       /*decorated=*/true, /*resizable=*/true, /*always_on_top=*/false};
    const EnsuredWindow ensured = TRY(ensure_window(app, kControlPanelKind, options));
    const std::string& label = ensured.label;
    if (ensured.created) {
        (void)app.shell.set_size(label, {frame.width, frame.height});
        (void)app.shell.set_position(label, {frame.x, frame.y});
    }
    record_control_panel(app, label);
    if (!app.shell.has_window(label)) return {};
    if (!activate) {
        // The page's first resize_popover must not activate the Hub either.
        if (ensured.created) mark_quiet_reveal(label);
        show_window_without_activating(app.shell, label);
    } else if (!ensured.created) {
        (void)app.shell.show(label);
        (void)app.shell.set_focus(label);
    }
    // A new window activated by the user is revealed by its page, once laid out.
    return {};
}

bool open_control_panel_on_screen(popup::App app) {
    const auto label = pooled_label(app.state, kControlPanelKind);
    if (!label) return false;
    const auto info = app.shell.window_info(*label);
    if (!info || info->minimized || !info->visible) return false;
    record_control_panel(app, *label);
    return true;
}

bool focus_control_panel(popup::App app) {
    const auto label = pooled_label(app.state, kControlPanelKind);
    if (!label || !app.shell.has_window(*label)) return false;
    (void)app.shell.show(*label);
    (void)app.shell.set_focus(*label);
    return true;
}

}  // namespace popover

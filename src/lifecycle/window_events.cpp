/*
 * Turns shell window events into changes to windows and to the tables in app.state.
 * handle_window_event picks a path by kind: a blur may hide a popover, a close request is either
 * let through or vetoed by way of event.prevent_close, and a destroyed window has its entries
 * dropped and its popovers hidden or destroyed. A dirty chart window is vetoed first; a spawned
 * task then shows the dialog, asks the page to save and awaits the answer that
 * report_close_save_result delivers through pending_close_saves. That wait has to be registered
 * before the page is asked, or a quick answer could arrive too early.
 */
#include "lifecycle/window_events.h"

#include "popover/popover.h"

#include "core/log.h"
#include "popup/labels.h"
#include "popup/registry.h"
#include "runtime/runtime.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lifecycle {
namespace {

using popup::is_popover_window;

// Chart, renderer and presenter windows keep the Hub's popovers alive; only
// popovers do not.
bool is_ordinary_window(std::string_view label) { return label.size() < 8 || !is_popover_window(label); }

// The prefix itself begins with "popover-", so this narrower test is what lets the final sweep in
// on_destroyed spare the hub window.
bool is_hub_window(std::string_view label) { return label.starts_with(kHubWindowLabelPrefix); }

// Copies the parent label out inside try_with and emits only after it has returned. No event is
// sent when no anchor is recorded, the table could not be read or the parent window is gone.
void announce_dismissal(App app, const std::string& popover) {
    std::optional<std::string> parent;
    app.state.popover_anchors.try_with([&](auto& anchors) {
        if (const auto found = anchors.find(popover); found != anchors.end()) parent = found->second.parent;
    });
    if (parent && app.shell.has_window(*parent)) app.shell.emit(kPopoverDismissedEvent, nullptr);
}

// One visible window of whatever kind keeps the activation policy as it is, so callers hide or
// destroy first and call this last.
void leave_dock_when_nothing_shows(App app) {
    if (has_visible_plotwright_ui(app)) return;
    apply_status_labels(app);
    app.shell.set_activation_policy(platform::ActivationPolicy::accessory);
}

void on_focus_lost(App app, const std::string& label) {
    if (!is_popover_window(label) || popover::is_persistent(app.state, label)) return;
    (void)app.shell.hide(label);
    announce_dismissal(app, label);
}

// The early return leaves prevent_close untouched: a popover that is not persistent really closes,
// and its destroyed event then clears its entries.
void on_popover_close(App app, platform::WindowEvent& event) {
    if (!popover::is_persistent(app.state, event.label)) return;
    // The hub window's close button hides it; it lives for the whole run.
    if (event.prevent_close) *event.prevent_close = true;
    (void)app.shell.hide(event.label);
    announce_dismissal(app, event.label);
    leave_dock_when_nothing_shows(app);
}

// True when the force-close set held the label (which is then removed).
// A set that cannot be locked lets nothing through: the other rules decide.
bool take_force_close(App app, const std::string& label) {
    bool forced = false;
    // Erasing makes the pass good for one close; a later window with the same label goes through
    // the usual tests again.
    app.state.force_close_windows.try_with([&](popup::AppState::Labels& labels) { forced = labels.erase(label) > 0; });
    return forced;
}

// Returning without setting prevent_close lets the close go ahead. The force-close mark is
// consumed before quit_allowed is read, so a close during quitting leaves no stale mark behind.
void on_close_requested(App app, platform::WindowEvent& event) {
    const std::string& label = event.label;
    if (is_popover_window(label)) return on_popover_close(app, event);
    if (take_force_close(app, label)) return;
    if (app.state.quit_allowed.load(std::memory_order_acquire)) return;
    // Without a way to keep the window the shell closes it anyway; nothing
    // this handler decides could change that.
    if (!event.prevent_close) return;
    *event.prevent_close = true;
    // The close is already vetoed here, so a clean window must be destroyed explicitly or it would
    // stay open.
    if (!window_counts_as_dirty(app, label)) {
        (void)app.shell.destroy(label);
        return;
    }
    // The handler returns while the dialog is still to come. The task takes its own copy of the
    // label because the event it came from does not last that long.
    app.runtime.spawn(confirm_close_dirty_chart(app, label));
}

// The tables are cleared one by one, so one that cannot be read does not keep the others from
// being cleaned.
void forget_popover(App app, const std::string& label) {
    app.state.popover_anchors.try_with([&](auto& anchors) { anchors.erase(label); });
    app.state.popover_payloads.try_with([&](auto& payloads) { payloads.erase(label); });
    app.state.persistent_popovers.try_with([&](auto& persistent) { persistent.erase(label); });
    app.state.popover_pool.try_with([&](auto& pool) {
        // The pool holds the label as the value, not the key, so it has to be searched entry by
        // entry.
        std::erase_if(pool, [&](const auto& entry) { return entry.second == label; });
    });
}

void on_destroyed(App app, const std::string& label) {
    if (is_popover_window(label)) return forget_popover(app, label);

    const auto open = app.shell.window_labels();
    const bool ordinary_left = std::any_of(open.begin(), open.end(), [&](const std::string& other) {
        // The shell may still list the window being destroyed, so it must not count as one that is
        // left.
        return other != label && is_ordinary_window(other);
    });
    for (const auto& popover : popover::popovers_anchored_to(app.state, label)) {
        if (!app.shell.has_window(popover)) continue;
        // A pooled popover is kept hidden for reuse while a window remains
        // that could show it again.
        if (!ordinary_left || popover::is_persistent(app.state, popover)) {
            (void)app.shell.destroy(popover);
        } else {
            (void)app.shell.hide(popover);
        }
    }
    // With the last ordinary window gone, popovers anchored elsewhere or nowhere go too. The
    // labels are read afresh because the loop above may have destroyed some.
    if (!ordinary_left) {
        for (const auto& other : app.shell.window_labels()) {
            if (is_popover_window(other) && !is_hub_window(other)) (void)app.shell.destroy(other);
        }
    }
    (void)popup::cleanup_closed_window(app.state, label);
    leave_dock_when_nothing_shows(app);
}

}  // namespace

void handle_window_event(App app, platform::WindowEvent& event) {
    switch (event.kind) {
        case platform::WindowEventKind::focused: sync_chart_commands(app); break;
        case platform::WindowEventKind::blurred: on_focus_lost(app, event.label); break;
        case platform::WindowEventKind::close_requested: on_close_requested(app, event); break;
        case platform::WindowEventKind::destroyed: on_destroyed(app, event.label); break;
        case platform::WindowEventKind::moved:
        case platform::WindowEventKind::resized: break;
    }
}

void sync_chart_commands(App app) {
    const auto focused = app.shell.focused_window();
    // Having no focused window counts as not being on a chart, so the items are disabled.
    const bool enabled = focused && popup::is_hub_chart_window(*focused);
    for (const auto id : kChartMenuItems) (void)app.shell.set_menu_item_state(id, enabled, std::nullopt);
}

bool has_visible_plotwright_ui(App app) {
    for (const auto& label : app.shell.window_labels()) {
        const auto info = app.shell.window_info(label);
        if (info && info->visible) return true;
    }
    return false;
}

bool window_counts_as_dirty(App app, const std::string& label) {
    std::optional<popup::WindowState> state;
    const bool read = app.state.window_states.try_with([&](auto& states) {
        if (const auto found = states.find(label); found != states.end()) state = found->second;
    });
    // A failed read leaves state empty as well; without this separate test it would pass for a
    // window that has no record.
    if (!read) return true;
    if (!state) return popup::is_hub_chart_window(label);
    return state->dirty;
}

runtime::Task<void> confirm_close_dirty_chart(App app, std::string label) {
    platform::MessageDialog dialog;
    dialog.title = std::string(kCloseDialogTitle);
    dialog.message = std::string(kCloseDialogMessage);
    dialog.kind = platform::MessageKind::info;
    dialog.buttons = platform::MessageButtons::yes_no_cancel;
    // The task may start after the window has gone, and then the dialog is shown without a parent.
    if (app.shell.has_window(label)) dialog.parent_label = label;

    if (!app.lifecycle.gate.open()) co_return;
    // The closure owns a copy of the dialog and runs through run_blocking, since showing the
    // message waits for the user.
    auto ask = [&shell = app.shell, dialog] { return shell.show_message(dialog); };
    const platform::MessageAnswer answer = co_await runtime::run_blocking(std::move(ask));

    if (answer == platform::MessageAnswer::no) {
        app.lifecycle.gate.run([&] { (void)app.shell.destroy(label); });
        co_return;
    }
    // Cancel, like an answer other than yes or no, leaves the window open with its changes.
    if (answer != platform::MessageAnswer::yes) co_return;

    auto reply = app.state.pending_close_saves.expect(label);
    if (!reply) {
        // Nobody could hear the page's answer, so the window stays open and
        // dirty rather than be closed on a save nobody saw.
        core::log_line(kTag, "could not wait for {} to save: {}", label, reply.error());
        co_return;
    }
    app.lifecycle.gate.run([&] { (void)app.shell.emit_to(label, kRequestSaveBeforeCloseEvent, nullptr); });
    std::string what = "the chart window " + label;
    auto wait = reply->receive(app.lifecycle.timings.close_save_limit, std::move(what));
    const auto saved = co_await std::move(wait);
    // Covers a wait that ends without an answer, such as one that exceeds close_save_limit; the
    // window then stays open.
    if (!saved.ok()) {
        core::log_debug(kTag, "{} stays open: {}", label, saved.error());
        co_return;
    }
    if (!*saved) co_return;
    // The page's own report usually closed the window already.
    app.lifecycle.gate.run([&] { (void)popup::force_close_window(app.windows(), label); });
}

// The waiting flow is answered before the window is closed. If that fails, the error returns early
// and the window is left alone, even when the page did save.
core::Status report_close_save_result(popup::App app, const std::string& label, bool saved) {
    auto answered = app.state.pending_close_saves.answer(label, saved);
    if (!answered) return answered.take_error();
    // A flow that gave up waiting would otherwise leave a saved window open.
    if (saved) (void)popup::force_close_window(app, label);
    return {};
}

}  // namespace lifecycle

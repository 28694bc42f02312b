#include "lifecycle/quit.h"

#include "lifecycle/menu.h"
#include "lifecycle/window_events.h"

#include "core/log.h"
#include "popup/labels.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace lifecycle {

std::string quit_dialog_message(std::size_t dirty_count) {
    if (dirty_count == 1) return "You have 1 chart with unsaved changes.";
    return fmt::format("You have {} charts with unsaved changes.", dirty_count);
}

std::vector<std::string> dirty_chart_labels(App app) {
    std::vector<std::string> documents;
    for (auto& label : app.shell.window_labels()) {
        if (is_document_window_label(label)) documents.push_back(std::move(label));
    }
    std::vector<std::string> dirty;
    const bool read = app.state.window_states.try_with([&](auto& states) {
        for (const auto& label : documents) {
            const auto found = states.find(label);
            // A chart window the registry has no state for may still hold
            // work; only windows of other kinds are known clean without one.
            const bool unsaved = found == states.end() ? popup::is_hub_chart_window(label) : found->second.dirty;
            if (unsaved) dirty.push_back(label);
        }
    });
    if (!read) dirty = documents;
    std::sort(dirty.begin(), dirty.end());
    return dirty;
}

void request_quit(App app) { app.runtime.spawn(quit_flow(app)); }

runtime::Task<void> quit_flow(App app) {
    const auto dirty = dirty_chart_labels(app);
    if (dirty.empty()) {
        app.lifecycle.gate.run([&] { finish_quit(app); });
        co_return;
    }
    platform::MessageDialog dialog;
    dialog.title = std::string(kQuitDialogTitle);
    dialog.message = quit_dialog_message(dirty.size());
    dialog.kind = platform::MessageKind::info;
    dialog.buttons = platform::MessageButtons::yes_no_cancel;
    dialog.parent_label = first_chart_window(app);

    if (!app.lifecycle.gate.open()) co_return;
    auto ask = [&shell = app.shell, dialog] { return shell.show_message(dialog); };
    const platform::MessageAnswer answer = co_await runtime::run_blocking(std::move(ask));

    if (answer == platform::MessageAnswer::yes) {
        for (const auto& label : dirty) {
            const bool saved = co_await save_window_before_quit(app, label);
            if (!saved) {
                core::log_line(kTag, "quit abandoned: {} did not save", label);
                co_return;
            }
        }
    } else if (answer != platform::MessageAnswer::no) {
        co_return;
    }
    app.lifecycle.gate.run([&] { finish_quit(app); });
}

runtime::Task<bool> save_window_before_quit(App app, std::string label) {
    if (!app.shell.has_window(label)) co_return true;
    app.lifecycle.gate.run([&] {
        (void)app.shell.show(label);
        (void)app.shell.set_focus(label);
    });
    auto reply = app.state.pending_close_saves.expect(label);
    if (!reply) {
        // Its answer could never reach us, so the quit cannot know the
        // chart was saved.
        core::log_line(kTag, "could not wait for {} to save: {}", label, reply.error());
        co_return false;
    }
    if (!app.lifecycle.gate.run([&] { (void)app.shell.emit_to(label, kRequestSaveBeforeCloseEvent, nullptr); })) {
        co_return false;
    }
    std::string what = "the chart window " + label;
    auto wait = reply->receive(app.lifecycle.timings.quit_save_limit, std::move(what));
    const auto saved = co_await std::move(wait);
    if (!saved.ok()) {
        core::log_debug(kTag, "{}", saved.error());
        co_return false;
    }
    co_return *saved;
}

void finish_quit(App app) {
    std::vector<std::string> closing;
    for (auto& label : app.shell.window_labels()) {
        if (label.size() < 8 || !popup::is_popover_window(label)) closing.push_back(std::move(label));
    }
    app.state.force_close_windows.try_with([&](popup::AppState::Labels& labels) {
        labels.insert(closing.begin(), closing.end());
    });
    for (const auto& label : closing) {
        if (app.shell.has_window(label)) (void)app.shell.close(label);
    }
    app.state.quit_allowed.store(true, std::memory_order_release);
    app.shell.request_exit(0);
}

}  // namespace lifecycle

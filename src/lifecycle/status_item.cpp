/*
 * Builds the status item, works out whether agents can connect, and keeps the menu's status line
 * and the pages' status event in step. setup() stores the item and then marks it as built; from
 * then on apply_status_labels() copies the stored item, rewrites its status line and hands the
 * copy to the shell. That function is driven by the refresh task and by whatever brings the Hub
 * forward. Clicks on the item share one atomic flag, through which a right click cancels the left
 * click after it.
 */
#include "lifecycle/lifecycle.h"

#include "core/log.h"
#include "paths/paths.h"
#include "popup/chart_windows.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>

namespace lifecycle {
namespace {

platform::MenuItem text_item(std::string_view id, std::string text, bool enabled = true) {
    platform::MenuItem item;
    item.id = std::string(id);
    item.text = std::move(text);
    item.enabled = enabled;
    return item;
}

platform::MenuItem separator() {
    platform::MenuItem item;
    item.separator = true;
    return item;
}

std::string_view status_line(bool ready) { return ready ? kReadyForAgents : kNotReadyForAgents; }

Json default_status_record(const std::vector<popup::HubChartLink>& charts, bool ready) {
    Json links = Json::array();
    for (const auto& chart : charts) links.push_back(popup::to_json(chart));
    return Json{{"mcpLive", ready}, {"hubCharts", std::move(links)}};
}

// A hook that throws must not take the refresh task or a handler with it.
Json status_record(App app, bool ready) {
    auto charts = popup::list_hub_charts(app.windows());
    // If the hook throws, control falls through to the default record, so the pages still receive
    // a status.
    if (app.lifecycle.hooks.bridge_status) {
        try {
            return app.lifecycle.hooks.bridge_status(charts, ready);
        } catch (const std::exception& error) {
            core::log_line(kTag, "the bridge status failed: {}", error.what());
        }
    }
    return default_status_record(charts, ready);
}

// The first round runs before any sleep. The gate is held only while the labels are applied, so
// shutdown() waits for one round at most and not for the sleep; the task itself notices the shut
// gate when it next wakes.
runtime::Task<void> refresh_forever(App app) {
    for (;;) {
        app.lifecycle.gate.run([&] { apply_status_labels(app); });
        if (!app.lifecycle.gate.open()) co_return;
        co_await runtime::sleep(app.lifecycle.timings.status_refresh);
    }
}

}  // namespace

std::vector<platform::MenuItem> status_item_menu(bool ready) {
    const std::string product = paths::kProductName;
    return {
        text_item(kTrayOpenHub, fmt::format("Open {}", product)),
        text_item(kTrayNewChat, "New Chat"),
        separator(),
        // Shows readiness only; never clickable.
        text_item(kTrayAgentStatus, std::string(status_line(ready)), false),
        separator(),
        text_item(kTraySettings, "Settings"),
        text_item(kQuitApp, fmt::format("Quit {}", product)),
    };
}

// An empty hook, a hook that throws and port 0 all count as not ready, so callers need no error
// path.
bool agents_ready(App app) {
    const auto& port = app.lifecycle.hooks.agents_port;
    if (!port) return false;
    try {
        return port() != 0;
    } catch (const std::exception& error) {
        core::log_line(kTag, "reading the local API's port failed: {}", error.what());
        return false;
    }
}

Json hub_connection_status(App app) { return status_record(app, agents_ready(app)); }

core::Status setup(App app) {
    platform::StatusItemState item;
    // The constant product name, also in isolated mode: the item is the
    // product's, not the instance's.
    item.tooltip = paths::kProductName;
    item.menu = status_item_menu(agents_ready(app));
    // The item is stored before the built flag is set, so whoever sees the flag finds an item to
    // copy. If either lock fails, TRY returns the error to start-up.
    TRY(app.lifecycle.tray_icon.with([&](std::optional<platform::StatusItemState>& slot) { slot = item; }));
    app.shell.set_status_item(item);
    TRY(app.lifecycle.agent_status_item.with([](bool& built) { built = true; }));
    return {};
}

void apply_status_labels(App app) {
    // Read once, so the event, the log line and the menu show the same readiness even if the port
    // is bound meanwhile.
    const bool ready = agents_ready(app);
    app.shell.emit(kHubConnectionStatusEvent, status_record(app, ready));
    core::log_debug(kTag, "{}: {}", kHubConnectionStatusEvent, status_line(ready));

    bool built = false;
    // Before setup() has finished the event has already gone out, but there is no menu to rewrite
    // yet.
    if (!app.lifecycle.agent_status_item.try_with([&](bool& value) { built = value; }) || !built) return;
    std::optional<platform::StatusItemState> item;
    if (!app.lifecycle.tray_icon.try_with([&](auto& slot) { item = slot; }) || !item) return;
    // The shell may carry the change to its main thread and wait, so it is
    // made on a copy, outside the lock.
    for (auto& entry : item->menu) {
        // Only the status entry changes: once the port goes from 0 to a bound one, "Not ready for
        // agents" becomes "Ready for agents". The stored item keeps its old text, as the line is
        // derived afresh each time.
        if (entry.id == kTrayAgentStatus) entry.text = std::string(status_line(ready));
    }
    app.shell.set_status_item(std::move(*item));
}

void start_status_refresh(App app) { app.runtime.spawn(refresh_forever(app)); }

void enter_foreground(App app) {
    apply_status_labels(app);
    app.shell.set_activation_policy(platform::ActivationPolicy::regular);
}

void open_hub_window(App app) {
    const auto& open = app.lifecycle.hooks.open_hub_window;
    if (!open) {
        // exchange returns the previous value, so only the first caller logs, even when two
        // threads arrive together.
        if (!app.lifecycle.missing_hub_window_logged.exchange(true)) {
            core::log_line(kTag, "the hub window is not in this build; nothing to open");
        }
        return;
    }
    if (auto opened = open(); !opened) core::log_debug(kTag, "could not open the hub window: {}", opened.error());
}

void on_status_item_event(App app, platform::MouseButton button) {
    if (button == platform::MouseButton::right) {
        app.lifecycle.tray_right_click.store(true, std::memory_order_release);
        return;
    }
    // The release that ends a right click's menu is not a request to open.
    if (app.lifecycle.tray_right_click.exchange(false, std::memory_order_acq_rel)) return;
    enter_foreground(app);
    open_hub_window(app);
}

// Must not be called from inside a gate.run() callback: shut() needs the lock exclusively, and
// that thread would be waiting for its own shared hold.
void shutdown(App app) { app.lifecycle.gate.shut(); }

}  // namespace lifecycle

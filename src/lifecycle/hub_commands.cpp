#include "lifecycle/lifecycle.h"
#include "lifecycle/menu.h"
#include "lifecycle/quit.h"

#include "core/log.h"

#include <nlohmann/json.hpp>

namespace lifecycle {

Json to_json(const HubCommand& command) {
    return Json{{"id", command.id},
                {"action", command.action},
                {"theme", core::json_or_null(command.theme)}};
}

void request_hub_action(App app, std::string_view action, std::optional<std::string> theme) {
    enter_foreground(app);
    // The command is queued even when the window fails to open: the page
    // collects it whenever it does load.
    open_hub_window(app);
    const std::uint64_t id = app.lifecycle.next_command_id.fetch_add(1, std::memory_order_relaxed) + 1;
    HubCommand command{id, std::string(action), std::move(theme)};

    if (app.lifecycle.hub_listening.load(std::memory_order_acquire)) {
        app.shell.emit(kHubCommandEvent, to_json(command));
        return;
    }
    app.lifecycle.pending_command.try_with([&](std::optional<HubCommand>& slot) { slot = command; });
    // The page may have collected between the flag check and the parking;
    // then nobody would collect this command, so it is sent after all.
    if (!app.lifecycle.hub_listening.load(std::memory_order_acquire)) return;
    std::optional<HubCommand> late;
    app.lifecycle.pending_command.try_with([&](std::optional<HubCommand>& slot) { late = std::exchange(slot, {}); });
    if (late) app.shell.emit(kHubCommandEvent, to_json(*late));
}

std::optional<HubCommand> take_hub_command(LifecycleState& lifecycle) {
    std::optional<HubCommand> first;
    lifecycle.pending_command.try_with([&](std::optional<HubCommand>& slot) { first = std::exchange(slot, {}); });
    lifecycle.hub_listening.store(true, std::memory_order_release);
    std::optional<HubCommand> second;
    lifecycle.pending_command.try_with([&](std::optional<HubCommand>& slot) { second = std::exchange(slot, {}); });
    return first ? first : second;
}

void on_run_event(App app, platform::RunEvent& event) {
    switch (event.kind) {
        case platform::RunEventKind::exit_requested:
            // Closing the last window must not end the Hub; only the quit flow may.
            if (!app.state.quit_allowed.load(std::memory_order_acquire) && event.prevent_exit) {
                *event.prevent_exit = true;
            }
            break;
        case platform::RunEventKind::reopen:
            focus_or_open_chart(app);
            break;
        case platform::RunEventKind::exiting:
            if (app.lifecycle.hooks.on_exiting) app.lifecycle.hooks.on_exiting();
            break;
    }
}

}  // namespace lifecycle

// The application's own life: the status-bar item and its refresh, the
// channel through which native code asks the hub page for an action, and the
// handle the window, menu and quit handlers of this module share.
//
// Start-up makes one LifecycleState, fills in its hooks (the parts of the Hub
// this module calls but does not own), then calls install() before the loop
// runs and setup() as the first step of its setup callback.
//
// Threads. Handlers registered by install() run on the shell's main thread
// and never wait. Everything that waits (dialogs, a chart window's save) runs
// as a task of the run time. apply_status_labels() may run on any thread.
//
// Shut-down. The run time outlives the shell in the desktop Hub, so tasks of
// this module (the 2 s refresh, a close prompt still waiting for a save)
// could wake after the shell is gone. They reach the shell only through the
// state's ShellGate; call shutdown() once the shell's loop has ended and
// before the shell is destroyed.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "platform/shell.h"
#include "popup/app_state.h"
#include "popup/chart_windows.h"
#include "popup/locked.h"
#include "runtime/forward.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lifecycle {

using core::Json;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- texts

inline constexpr std::string_view kTag = "lifecycle";

inline constexpr std::string_view kStatusItemId = "hub-background";
inline constexpr std::string_view kTrayOpenHub = "tray_open_hub";
inline constexpr std::string_view kTrayNewChat = "tray_new_chat";
inline constexpr std::string_view kTrayAgentStatus = "tray_agent_status";
inline constexpr std::string_view kTraySettings = "tray_settings";
inline constexpr std::string_view kQuitApp = "quit_app";

inline constexpr std::string_view kReadyForAgents = "Ready for agents";
inline constexpr std::string_view kNotReadyForAgents = "Not ready for agents";

inline constexpr std::string_view kHubConnectionStatusEvent = "hub-connection-status";
inline constexpr std::string_view kHubCommandEvent = "hub-command";

inline constexpr std::string_view kTrayStateLockText = "background tray state lock poisoned";
inline constexpr std::string_view kTrayAgentStatusLockText = "tray agent status lock poisoned";

// ---------------------------------------------------------------- hooks

// What this module needs of parts of the Hub that start-up wires in. Each
// may be left empty; the behaviour without it is given per hook.
struct Hooks {
    // The bound port of the local HTTP API; 0 while it is not bound. Empty:
    // never ready ("Not ready for agents").
    std::function<std::uint16_t()> agents_port;
    // The bridge's status record for the status event and the command
    // hub_connection_status, given the open chart windows and the readiness
    // (its "mcpLive"). Empty: {"mcpLive": ready, "hubCharts": [...]}.
    std::function<Json(const std::vector<popup::HubChartLink>& charts, bool ready)> bridge_status;
    // Opens the hub window, or shows and focuses the one already open.
    // Empty: logged once, and the hub window simply does not appear.
    std::function<core::Status()> open_hub_window;
    // Hands a context-menu click ("pwctx-..." ids) to the window that opened
    // the menu. Empty: the click is dropped.
    std::function<void(const std::string& item_id)> dispatch_context_menu_click;
    // The executable path the agent-connection hint recommends. Empty: this
    // process's own executable.
    std::function<std::string()> recommended_binary_path;
    // Installs the command-line link; answers the message to show. Empty:
    // the dialog reports that this build cannot install it.
    std::function<core::Result<std::string>()> install_cli_symlink;
    // Runs when the event loop is ending (the port file's removal).
    std::function<void()> on_exiting;
};

// How long the flows wait. Tests shorten them.
struct Timings {
    std::chrono::steady_clock::duration status_refresh = 2s;
    // A single dirty chart window's save after Yes in its close prompt.
    std::chrono::steady_clock::duration close_save_limit = 300s;
    // Each dirty chart window's save during the quit flow.
    std::chrono::steady_clock::duration quit_save_limit = 120s;
    // All dirty chart windows' saves together when a signal asks to quit.
    std::chrono::steady_clock::duration signal_save_limit = 5s;
};

// ---------------------------------------------------------------- state

// The record handed to the hub page: {"id", "action", "theme"}.
struct HubCommand {
    std::uint64_t id = 0;
    std::string action;
    std::optional<std::string> theme;
    bool operator==(const HubCommand&) const = default;
};
Json to_json(const HubCommand& command);

// Lets background tasks reach the shell only while it is alive; see the
// header comment. A call that finds the gate shut does nothing.
class ShellGate {
public:
    template <typename F>
    bool run(F&& use) {
        std::shared_lock lock(mutex_);
        if (shut_) return false;
        use();
        return true;
    }
    bool open() const {
        std::shared_lock lock(mutex_);
        return !shut_;
    }
    // Waits for calls in progress, then turns every later one away.
    void shut() {
        std::unique_lock lock(mutex_);
        shut_ = true;
    }

private:
    mutable std::shared_mutex mutex_;
    bool shut_ = false;
};

class LifecycleState {
public:
    LifecycleState() = default;
    LifecycleState(const LifecycleState&) = delete;
    LifecycleState& operator=(const LifecycleState&) = delete;

    // Filled by start-up before install(); read, never written, afterwards.
    Hooks hooks;
    Timings timings;

    // The status-bar item as last given to the shell; the status line is
    // rewritten in a copy each time the labels are applied.
    popup::Locked<std::optional<platform::StatusItemState>> tray_icon{kTrayStateLockText};
    // Whether the status line exists yet (setup() has run).
    popup::Locked<bool> agent_status_item{kTrayAgentStatusLockText, false};
    popup::Locked<std::optional<HubCommand>> pending_command;
    std::atomic<std::uint64_t> next_command_id{0};
    // Set once the hub page has collected its commands; never cleared.
    std::atomic<bool> hub_listening{false};
    // A right click reached the status item; the next left click is ignored.
    std::atomic<bool> tray_right_click{false};
    // The hub window is not in this build: said once, not at every click.
    std::atomic<bool> missing_hub_window_logged{false};

    ShellGate gate;
};

// Everything the handlers of this module reach. All four outlive every
// handler and task (start-up owns them for the whole run), so the handle is
// copied freely.
struct App {
    platform::Shell& shell;
    popup::AppState& state;
    LifecycleState& lifecycle;
    runtime::Runtime& runtime;

    popup::App windows() const { return popup::App{shell, state}; }
};

// ---------------------------------------------------------------- start-up

// Registers this module's handlers on the shell: window events
// (handle_window_event), menu clicks (handle_menu_event), status-item clicks
// (on_status_item_event) and run events (on_run_event), and makes
// AppState::refresh_status_labels run apply_status_labels. Call once, before
// the loop runs, after the hooks are filled in.
void install(App app);

// The status-bar item and its menu. The first step of the setup callback;
// its error aborts start-up. The refresh (start_status_refresh) is started
// apart: its first round probes the machine for browsers and PowerPoint,
// work that waits until the local API is announced.
core::Status setup(App app);

// Turns away every later shell call of this module's background tasks and
// waits for those in progress. Call after the shell's loop has ended.
void shutdown(App app);

// ---------------------------------------------------------------- status item

// The seven entries of the status item's menu with the status line for the
// given readiness.
std::vector<platform::MenuItem> status_item_menu(bool ready);

// Readiness for agents: the local HTTP API has a bound port.
bool agents_ready(App app);

// The status record of the event "hub-connection-status" and of the command
// hub_connection_status.
Json hub_connection_status(App app);

// Recomputes readiness, emits "hub-connection-status" to every window and
// rewrites the status line. Never fails; any thread.
void apply_status_labels(App app);

// Starts the task that applies the status labels at once and then every
// Timings::status_refresh, until shutdown().
void start_status_refresh(App app);

// Status labels, then the regular activation policy.
void enter_foreground(App app);

// A click on the status item: a right click arms the flag that makes the
// next left click do nothing; a left click otherwise brings the Hub forward
// and opens the hub window.
void on_status_item_event(App app, platform::MouseButton button);

// Opens the hub window through its hook, ignoring a failure.
void open_hub_window(App app);

// ---------------------------------------------------------------- hub commands

// Brings the Hub forward, opens the hub window and hands the page a command:
// emitted as "hub-command" once the page listens, else parked (one slot).
void request_hub_action(App app, std::string_view action, std::optional<std::string> theme);

// The front-end command take_hub_command: the parked command or nothing;
// from now on commands are emitted.
std::optional<HubCommand> take_hub_command(LifecycleState& lifecycle);

// Run events: exits are refused until the quit flag is set; reopen brings
// the Hub forward; exiting runs Hooks::on_exiting.
void on_run_event(App app, platform::RunEvent& event);

}  // namespace lifecycle

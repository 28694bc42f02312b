// AppState: the Hub's record of its windows and of the requests that wait on
// a window.
//
// One AppState is made at start-up, with every table empty, and lives for the
// whole run; front-end commands, the local HTTP API, the bridge, menus and
// window events all reach it through the application handle (App). Nothing
// in it is persisted.
//
// Every table has a lock of its own (locked.h) and is reachable only through
// it. Operations take the locks one at a time and never call into the shell
// or another module while holding one; the one exception is the blank-window
// search (chart_windows.h), which holds mcp_create, then
// claimed_chart_windows, window_states and mcp_results, in that order.
//
// Tables keyed by window label live from register_chart_window (before the
// native window exists) to cleanup_closed_window (after it is destroyed);
// see registry.h. Pending requests remove their own entries when their
// asker stops waiting (pending.h).
#pragma once

#include "popup/bridge_state.h"
#include "popup/forward.h"
#include "popup/locked.h"
#include "popup/pending.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace platform {
class Shell;
}

namespace popup {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------- lock texts

// What callers report when a table's lock cannot be taken (see locked.h).
// The boot payloads are reported three ways, by the step that failed.
inline constexpr std::string_view kLockBootPayloadMap = "failed to lock boot payload map";      // registering
inline constexpr std::string_view kLockBootPayloads = "failed to lock boot payloads";           // clean-up
inline constexpr std::string_view kLockPendingBootPayload = "failed to lock pending boot payload";  // boot
inline constexpr std::string_view kLockWindowStates = "failed to lock window states";
inline constexpr std::string_view kLockPendingMcpRequests = "failed to lock pending mcp requests";
inline constexpr std::string_view kLockPendingMcpExports = "failed to lock pending mcp exports";
inline constexpr std::string_view kLockPendingMcpOps = "failed to lock pending mcp ops";
inline constexpr std::string_view kLockPendingMcpReady = "failed to lock pending mcp ready";
inline constexpr std::string_view kLockMcpReady = "failed to lock mcp ready map";
inline constexpr std::string_view kLockMcpResults = "failed to lock mcp results";
inline constexpr std::string_view kLockMcpChartData = "failed to lock mcp chart data";
inline constexpr std::string_view kLockPendingCloseSaves = "failed to lock pending close saves";
inline constexpr std::string_view kLockForceCloseWindows = "failed to lock force close windows";
inline constexpr std::string_view kLockMcpPortPath = "failed to lock mcp port path";
inline constexpr std::string_view kLockMcpCreate = "failed to lock mcp create";
inline constexpr std::string_view kLockMcpClientsSeen = "failed to lock MCP client status";

// ---------------------------------------------------------------- records

// What the chart window last told about its document; written whole.
struct WindowState {
    std::optional<std::string> file_path;  // never a blank text
    bool dirty = false;
    bool operator==(const WindowState&) const = default;
};

// The answer to an agent that opened a chart window and waits for its
// result: the saved picture, or the window went away first.
struct McpResponse {
    std::optional<std::string> json_path;
    std::optional<std::string> png_path;
    bool cancelled = false;

    static McpResponse saved(std::string png_path) { return {std::nullopt, std::move(png_path), false}; }
    static McpResponse closed() { return {std::nullopt, std::nullopt, true}; }
    bool operator==(const McpResponse&) const = default;
};

// A chart window's answer to one operation.
struct McpOpResult {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<double> resize_width;  // logical pixels
    std::optional<double> resize_height;
    std::optional<Json> details;
};

// A chart window's answer to one PNG export (or save).
struct McpExportResult {
    std::optional<std::string> png_path;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> canvas_width;
    std::optional<std::uint32_t> canvas_height;
};

// The window a popover belongs to and the anchor point, in logical points
// from the top-left corner of the parent's content area.
struct PopoverAnchor {
    std::string parent;
    double x = 0;
    double y = 0;
};

// Agents' results by window label. A closed window's result (its saved
// picture, or a cancellation) outlives the window so that an agent asking
// later still gets an answer; only the most recently closed `closed_kept`
// are kept, since every window the Hub ever closes (hidden renderers
// included) leaves one and a long run would otherwise collect them without
// end. Results of open windows are never evicted.
class McpResultTable {
public:
    explicit McpResultTable(std::size_t closed_kept) : closed_kept_(closed_kept) {}

    const McpResponse* find(std::string_view label) const;
    // The result of a window: an agent starts driving it, or it saved.
    void put(const std::string& label, McpResponse result);
    // The window is gone: a saved picture stays, anything else becomes a
    // cancellation.
    void record_closed(const std::string& label);
    // The PNG path of every label that has one.
    std::unordered_map<std::string, std::string> png_paths() const;
    std::size_t size() const { return results_.size(); }

private:
    std::size_t closed_kept_;
    std::unordered_map<std::string, McpResponse> results_;
    std::deque<std::string> closed_order_;  // oldest first
    std::unordered_set<std::string> closed_;
};

// ---------------------------------------------------------------- AppState

struct AppStateOptions {
    // How many closed windows keep their result in mcp_results.
    std::size_t closed_results_kept = 512;
};

class AppState {
public:
    template <typename V>
    using ByLabel = std::unordered_map<std::string, V>;
    using Labels = std::unordered_set<std::string>;

    explicit AppState(AppStateOptions options = {});
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The boot payload of each new chart or renderer window, taken once by
    // the window's page.
    Locked<ByLabel<Json>> boot_payloads{kLockBootPayloadMap};
    Locked<ByLabel<WindowState>> window_states{kLockWindowStates};
    // Agents waiting for the saved picture of the window they opened.
    PendingReplies<McpResponse> pending_mcp_requests{kLockPendingMcpRequests};
    // Exports and operations asked of a window, by request id.
    PendingReplies<McpExportResult> pending_mcp_exports{kLockPendingMcpExports};
    PendingReplies<McpOpResult> pending_mcp_ops{kLockPendingMcpOps};
    // Waiters for a window's next ready report (registry.h).
    PendingReplies<bool> pending_mcp_ready{kLockPendingMcpReady};
    // The window's last ready report; false from registration on.
    Locked<ByLabel<bool>> mcp_ready{kLockMcpReady};
    // How many times each window reported ready; its users carry on without it.
    Locked<ByLabel<std::uint64_t>> ready_revisions;
    Locked<McpResultTable> mcp_results;
    // The chart data each window last reported or was sent.
    Locked<ByLabel<Json>> mcp_chart_data{kLockMcpChartData};
    // The close flow of a dirty window waiting for its save.
    PendingReplies<bool> pending_close_saves{kLockPendingCloseSaves};
    // Windows whose next close goes ahead without the save prompt.
    Locked<Labels> force_close_windows{kLockForceCloseWindows};
    // The port file this Hub wrote, removed at exit.
    Locked<std::optional<std::filesystem::path>> mcp_port_path{kLockMcpPortPath};
    BrowserBridgeState bridge;
    // Popovers and context menus; their users carry on without them.
    Locked<ByLabel<std::string>> context_menu_icons;  // icon key -> decoded icon bytes
    Locked<ByLabel<std::string>> popover_pool;        // popover kind -> pooled window label
    Locked<ByLabel<PopoverAnchor>> popover_anchors;
    Locked<ByLabel<Json>> popover_payloads;
    Locked<Labels> persistent_popovers;
    // Chart windows an agent has taken over; never reused as blank windows.
    Locked<Labels> claimed_chart_windows;
    // Held for a whole blank-window search, so two agents never claim one window.
    Locked<std::monostate> mcp_create{kLockMcpCreate};
    // AI clients that announced themselves to the local HTTP API in this run.
    Locked<Labels> mcp_clients_seen{kLockMcpClientsSeen};
    // Set (release) just before the application exits; read with acquire.
    std::atomic<bool> quit_allowed{false};

    // The application shell's refresh of the status-item labels, which
    // depend on the open chart windows. The shell registers it at start-up;
    // until then nothing is refreshed. Called without any table lock held.
    void set_status_labels_refresher(std::function<void()> refresher);
    void refresh_status_labels();

private:
    Locked<std::function<void()>> status_labels_refresher_;
};

// The application handle of the window operations: the shell that owns the
// native windows and the state that records them. Both outlive every
// operation (main owns them for the whole run), so the handle is copied
// freely.
struct App {
    platform::Shell& shell;
    AppState& state;
};

}  // namespace popup

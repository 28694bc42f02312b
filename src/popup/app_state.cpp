/*
 * Keeps agents' results by window label, bounded for closed windows, and holds the status label
 * callback. McpResultTable does no locking itself: AppState wraps it in a Locked, and callers work
 * on it under that lock.
 */
#include "popup/app_state.h"

#include <utility>

namespace popup {

// ---------------------------------------------------------------- McpResultTable

const McpResponse* McpResultTable::find(std::string_view label) const {
    // The pointer leads into the table and dies with its entry, so it must not be used after the
    // lock is released.
    const auto found = results_.find(std::string(label));
    return found == results_.end() ? nullptr : &found->second;
}

void McpResultTable::put(const std::string& label, McpResponse result) { results_[label] = std::move(result); }

void McpResultTable::record_closed(const std::string& label) {
    // Creates an empty entry for an unknown label, which the next line turns into a cancellation.
    McpResponse& result = results_[label];
    if (!result.png_path) result = McpResponse::closed();
    if (!closed_.insert(label).second) return;  // closed before: already counted
    closed_order_.push_back(label);
    // With a limit of 2, closing a, b and c drops a.
    while (closed_order_.size() > closed_kept_) {
        results_.erase(closed_order_.front());
        closed_.erase(closed_order_.front());
        closed_order_.pop_front();
    }
}

std::unordered_map<std::string, std::string> McpResultTable::png_paths() const {
    std::unordered_map<std::string, std::string> paths;
    for (const auto& [label, result] : results_) {
        if (result.png_path) paths.emplace(label, *result.png_path);
    }
    return paths;
}

// ---------------------------------------------------------------- AppState

AppState::AppState(AppStateOptions options) : mcp_results(kLockMcpResults, options.closed_results_kept) {}

void AppState::set_status_labels_refresher(std::function<void()> refresher) {
    status_labels_refresher_.try_with([&](std::function<void()>& slot) { slot = std::move(refresher); });
}

void AppState::refresh_status_labels() {
    std::function<void()> refresher;
    // Copied out so the callback runs unlocked and may itself use AppState.
    status_labels_refresher_.try_with([&](const std::function<void()>& slot) { refresher = slot; });
    if (refresher) refresher();
}

}  // namespace popup

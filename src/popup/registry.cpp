/*
 * Keeps a window's entries in step across separately locked tables, keyed by its label.
 * Registration writes a ready flag of false, a ready report stores the new flag and wakes the
 * waiters when it is true, and clean-up erases the flag and drops them. The waiting coroutine
 * relies on these orders. Since the locks are not held together, another thread may see a window
 * half registered or half forgotten.
 */
#include "popup/registry.h"

#include "popup/staged.h"
#include "runtime/runtime.h"

#include <optional>
#include <utility>

namespace popup {

core::Status register_chart_window(AppState& state, const std::string& label, Json boot_payload) {
    TRY(state.boot_payloads.with([&](auto& payloads) { payloads[label] = std::move(boot_payload); }));
    // Assigned rather than inserted, so registering a label again resets its state.
    TRY(state.window_states.with([&](auto& states) { states[label] = WindowState{}; }));
    TRY(state.mcp_ready.with([&](auto& flags) { flags[label] = false; }));
    return {};
}

void claim_chart_window(AppState& state, const std::string& label) {
    state.claimed_chart_windows.try_with([&](auto& claimed) { claimed.insert(label); });
}

core::Status cleanup_closed_window(AppState& state, const std::string& label) {
    staged::remove(label);
    TRY(state.mcp_chart_data.with([&](auto& data) { data.erase(label); }));
    // The flag goes before the waiters are dropped. In the reverse order, an asker enrolling
    // between the two steps would find a flag of false and wait out its whole limit.
    TRY(state.mcp_ready.with([&](auto& flags) { flags.erase(label); }));
    state.ready_revisions.try_with([&](auto& revisions) { revisions.erase(label); });
    TRY(state.pending_mcp_ready.drop(label));
    TRY(state.boot_payloads.with(kLockBootPayloads, [&](auto& payloads) { payloads.erase(label); }));
    TRY(state.window_states.with([&](auto& states) { states.erase(label); }));
    state.claimed_chart_windows.try_with([&](auto& claimed) { claimed.erase(label); });
    TRY(state.pending_close_saves.drop(label));
    TRY(state.pending_mcp_requests.answer(label, McpResponse::closed()));
    state.mcp_results.try_with([&](McpResultTable& results) { results.record_closed(label); });
    state.force_close_windows.try_with([&](auto& labels) { labels.erase(label); });
    return {};
}

core::Status record_ready_report(AppState& state, const std::string& label, bool ready) {
    TRY(state.mcp_ready.with([&](auto& flags) { flags[label] = ready; }));
    // A false report wakes nobody: waiters already enrolled go on waiting for a later true.
    if (!ready) return {};
    state.ready_revisions.try_with([&](auto& revisions) { ++revisions[label]; });
    TRY(state.pending_mcp_ready.answer(label, true));
    return {};
}

runtime::Task<core::Result<ReadyWait>> wait_for_ready_report(AppState& state, std::string label,
                                                            std::chrono::steady_clock::duration limit) {
    auto enrolled = state.pending_mcp_ready.join(label);
    if (!enrolled) co_return enrolled.take_error();
    // Has to stay a named local until the coroutine ends, because destroying it withdraws the
    // entry.
    const PendingReply<bool> waiter = std::move(enrolled).value();

    // Registration writes the flag and clean-up removes it, so a label
    // without one has no window (any more).
    std::optional<bool> flag;
    // The flag is copied out, so the lock is released before the coroutine suspends.
    auto looked = state.mcp_ready.with([&](auto& flags) {
        const auto found = flags.find(label);
        if (found != flags.end()) flag = found->second;
    });
    if (!looked) co_return looked.take_error();
    if (!flag) co_return ReadyWait::closed;
    if (*flag) co_return ReadyWait::ready;

    const auto answer = co_await waiter.receive(limit, "the chart window");
    if (answer) co_return ReadyWait::ready;
    // Clean-up is told apart from a time-out by the error text; other errors count as timed out.
    if (answer.error() == runtime::kReplyDroppedText) co_return ReadyWait::closed;
    co_return ReadyWait::timed_out;
}

}  // namespace popup

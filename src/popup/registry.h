// The window registry: the entries every chart and renderer window gets when
// it is made and loses when it is gone, and the readiness of a window.
//
// Each operation takes the tables' locks one at a time, in the order written
// below, and answers waiters only after the lock of their table is released.
// A step that cannot take its table's lock ends the operation with that
// table's text (app_state.h) and leaves the later tables untouched; tables
// marked "skipped" are passed over instead.
#pragma once

#include "core/result.h"
#include "popup/app_state.h"
#include "runtime/forward.h"

#include <chrono>
#include <string>

namespace popup {

// Records a window about to be built, before the native window exists:
// its boot payload (replacing an older one), a fresh WindowState and a
// ready flag of false, in this order.
core::Status register_chart_window(AppState& state, const std::string& label, Json boot_payload);

// Marks a chart window as taken over by an agent, so it is never handed out
// as a blank window again. Skipped when the table is unusable.
void claim_chart_window(AppState& state, const std::string& label);

// Forgets a window that is gone; runs for every window but popovers when it
// is destroyed, and when a window could not be built. In this order: the
// staged set; mcp_chart_data; mcp_ready; ready_revisions (skipped);
// pending_mcp_ready (its waiters learn the reply was dropped); boot_payloads;
// window_states; claimed_chart_windows (skipped); pending_close_saves (the
// close flow learns the reply was dropped); pending_mcp_requests (the agent
// is answered McpResponse::closed()); mcp_results (skipped: a saved picture
// stays, else a cancellation is recorded); force_close_windows (skipped).
//
// Requests by request id (pending_mcp_ops, pending_mcp_exports) are left to
// their askers' own time-outs. force_close_windows is emptied of the label
// here because a destroyed window never sees the close request that would
// otherwise take it out.
core::Status cleanup_closed_window(AppState& state, const std::string& label);

// The registry's side of a window's ready report: records the flag in
// mcp_ready; when it is true, counts it in ready_revisions (skipped) and
// answers true to every waiter of the label, oldest first. The flag is
// stored before waiters are answered, so a waiter that enrols and then
// looks at the flag can never miss a report.
core::Status record_ready_report(AppState& state, const std::string& label, bool ready);

enum class ReadyWait {
    ready,      // the window reported ready (before or during the wait)
    closed,     // the window is not registered, or closed during the wait
    timed_out,  // no ready report within the limit
};

// Waits until the window's ready flag is true, woken by its ready report
// instead of polling. The wait enrols in pending_mcp_ready before it looks
// at the flag, and withdraws when it ends for any reason.
runtime::Task<core::Result<ReadyWait>> wait_for_ready_report(AppState& state, std::string label,
                                                            std::chrono::steady_clock::duration limit);

}  // namespace popup

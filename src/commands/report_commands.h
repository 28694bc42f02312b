// The reports by which a chart window answers what was asked of it.
//
// An asker (an agent's route, the close flow, a readiness wait) enrols in
// one of AppState's pending tables and sends the window an event; the
// window's page answers with one of these commands, which takes the entry
// out and completes it. A report nobody waits for any more succeeds and
// changes nothing but the facts kept per window (ready flag, ready count,
// chart data).
#pragma once

#include "commands/command_table.h"
#include "core/result.h"
#include "popup/forward.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace commands {

// Managed states are looked up by this name in their absence's message.
inline constexpr std::string_view kAppStateName = "AppState";

// A chart was saved from the window: records the picture as the window's
// result in mcp_results (skipped when that table is unusable) and answers the
// agent waiting for it, if any.
core::Status resolve_pending_mcp_save(popup::AppState& state, const std::string& label, const std::string& saved_path);

// "chart-save-{UTC time}.png" in the exports folder, which is made when
// missing: where an agent's save without a file name goes.
core::Result<std::filesystem::path> default_mcp_save_path();

Outcome report_mcp_op_result(Call& call);
Outcome report_mcp_export_result(Call& call);
Outcome report_close_save_result(Call& call);
Outcome report_mcp_chart_ready(Call& call);
Outcome report_mcp_chart_data(Call& call);

}  // namespace commands

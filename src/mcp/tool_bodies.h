// The tool bodies that the tool layer runs itself: the dispatcher and its
// listing, chart-window, presentation-creation and project bodies, and the
// routes of the call pipeline that bypass the dispatcher (the Hub's editor,
// the local-file remap, the chart preview).
//
// Bodies reach the Hub only through the HubClient, one request after another.
// A request whose Hub-side wait can pass the client's 60 s is sent with the
// time-out hub_wait_timeout gives for that wait, so the Hub's own time-out
// answer arrives first: a request given up by the client while the Hub still
// carries it out would be retried by the agent and done twice.
#pragma once

#include "core/json.h"
#include "mcp/chart_tools.h"
#include "mcp/hub_client.h"
#include "runtime/forward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mcp::tools {

// What the Hub may wait before it answers, by request.
// An operation, export or save: the window's readiness (20 s), then its answer (45 s).
inline constexpr Milliseconds kChartWindowBudget{20'000 + 45'000};
// Placing a chart over the extension or add-in bridge.
inline constexpr Milliseconds kBridgePlaceBudget{90'000};
// A project tool waits for the user's Apply in the Hub.
inline constexpr Milliseconds kProjectApplyBudget{300'000};
// Any other call of the Hub's editor window.
inline constexpr Milliseconds kEditorCallBudget{55'000};

// "Unknown tool: {}", for a name no body serves and a tool the channel hides.
std::string unknown_tool(std::string_view name);

// A tool that is not public does not exist on the production channel.
bool hidden_on_this_channel(std::string_view name);

// open_file, create_file, file_tools, file_call, save_file, close_file.
bool is_file_editor_tool(std::string_view name);

// A count: a JSON integer of at least 0, written without fraction or
// exponent; nothing for any other value (300.0, 3e2, "300", -1).
std::optional<std::uint64_t> json_count(const core::Json& value);
// The argument `key` as a count; nothing when it is absent or no count.
std::optional<std::uint64_t> arg_count(const core::Json& arguments, std::string_view key);

// A budget given in milliseconds by an agent, as a duration (saturating).
Milliseconds budget_ms(std::uint64_t milliseconds);

// The dispatcher: the maturity gate, then the body of that exact name, or
// "Unknown tool: {}".
runtime::Task<ToolText> call_inner(HubClient& client, std::string name, core::Json arguments);

// ---------------------------------------------------------------- listing
runtime::Task<ToolText> list_charts(HubClient& client, core::Json arguments);
runtime::Task<ToolText> get_active_chart(HubClient& client);
runtime::Task<ToolText> list_open_presentations(HubClient& client);
runtime::Task<ToolText> wait_for_chart_ready(HubClient& client, core::Json arguments);

// ---------------------------------------------------------------- one chart's window
runtime::Task<ToolText> close_chart(HubClient& client, core::Json arguments);
runtime::Task<ToolText> save_chart(HubClient& client, core::Json arguments);
runtime::Task<ToolText> save_chart_as(HubClient& client, core::Json arguments);
runtime::Task<ToolText> export_chart_svg(HubClient& client, core::Json arguments);
runtime::Task<ToolText> place_chart(HubClient& client, core::Json arguments);
runtime::Task<ToolText> set_chart_data(HubClient& client, core::Json arguments);

// ---------------------------------------------------------------- presentations and projects
runtime::Task<ToolText> create_presentation(HubClient& client, core::Json arguments);
runtime::Task<ToolText> list_projects(HubClient& client);

// ---------------------------------------------------------------- routes of the pipeline

// The six file-editor tools and the generated project, office and workspace
// tools, in the Hub's editor window: the tool result, or an error text.
runtime::Task<core::Result<core::Json>> editor_tool(HubClient& client, std::string name, core::Json arguments);

// list_charts, create_presentation, inspect_presentation and
// open_presentation_preview on a local file, as editor steps; and the
// refusal of retired "pptx-file:" references for every tool. Nothing when
// the call is not for the remap: the dispatcher runs it.
runtime::Task<std::optional<core::Json>> local_file_remap(HubClient& client, std::string name,
                                                          const core::Json& arguments);

// A chart's picture scaled to a longest edge, inline or as a file: the tool
// result, or an error text.
runtime::Task<core::Result<core::Json>> render_chart_preview(HubClient& client, core::Json arguments);

}  // namespace mcp::tools

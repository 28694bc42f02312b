// What the chart routes share: resolving a chart reference to the window
// that renders it, checking an agent's target path, and the answers of the
// chart kinds whose work lands with later parts of the Hub.
#pragma once

#include "core/json.h"
#include "mcp/chart_ref.h"
#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"
#include "popup/app_state.h"
#include "runtime/forward.h"

#include <string>
#include <string_view>

namespace mcp_http {

// Surface words in answers.
inline constexpr std::string_view kHubWindowSurface = "hubwindow";

// The label of the window that renders the chart a reference names: a Hub
// window label (also "ce:" and "pptx:" references) is the reference exactly
// as received; a chart in a local deck opens its renderer's session when none
// is open.
runtime::Task<RouteResult<std::string>> session_label_for(const HttpState& http, std::string reference);

// An agent's target file, checked before anything is asked of a window: an
// absolute path with the extension ("png", "svg"; any letter case), in a
// folder that exists, and not something other than a regular file (a link,
// a folder, a device). The checked path has its folder made canonical.
// 400 "file_path {path}: {reason}".
RouteResult<std::string> checked_target_path(const std::string& file_path, std::string_view extension);

// The answer for a chart kind whose work is not in this build yet (the
// Google Slides decks').
RouteError head_not_available(mcp::chart_ref::ChartHead head);

// A window's report asks for a new size when both sides are there and at least 1.
bool asks_window_resize(const popup::McpOpResult& result);

// The operations that only read a chart: on a chart in a presentation they
// neither mark its session edited nor place it.
bool is_pptx_readonly_op(std::string_view op);

}  // namespace mcp_http

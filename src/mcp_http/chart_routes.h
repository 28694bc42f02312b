// What the chart routes share: resolving a chart reference to the window
// that renders it, checking an agent's target path, and the answers of the
// chart kinds whose work lands with later parts of the Hub.
#pragma once

#include "chart_channel/chart_channel.h"
#include "core/json.h"
#include "mcp/chart_ref.h"
#include "mcp_http/http_message.h"
#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"
#include "popup/app_state.h"
#include "runtime/forward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mcp_http {

// Surface words in answers.
inline constexpr std::string_view kHubWindowSurface = "hubwindow";

// The label of the window that renders the chart a reference names: a Hub
// window label (also "ce:" and "pptx:" references) is the reference exactly
// as received; a chart in a local deck or a Google Slides deck opens its
// renderer's session when none is open (Google in the request's grant mode).
runtime::Task<RouteResult<std::string>> session_label_for(const HttpState& http, const HttpRequest& request,
                                                          std::string reference);

// An agent's target file, checked before anything is asked of a window: an
// absolute path with the extension ("png", "svg"; any letter case), in a
// folder that exists, and not something other than a regular file (a link,
// a folder, a device). The checked path has its folder made canonical.
// 400 "file_path {path}: {reason}".
RouteResult<std::string> checked_target_path(const std::string& file_path, std::string_view extension);

// A window's report asks for a new size when both sides are there and at least 1.
bool asks_window_resize(const popup::McpOpResult& result);

// ---- charts in presentations, drawn by the hidden renderer of their session

// Runs the op in the renderer: a report with `ok` false is 500 with its
// error ("chart op failed"); a resize it asks for is made, and a failed one
// ignored, since the renderer is drawn to its picture's frame at export.
runtime::Task<RouteResult<popup::McpOpResult>> op_in_renderer(const chart_channel::Channel& channel, std::string label,
                                                              const std::string& op, const core::Json& args);

// Writes a rendered chart PNG to `file_path` (already checked), else into
// the exports folder; the path written. 500 "failed to write {}: {}".
runtime::Task<RouteResult<std::string>> write_rendered_png(std::optional<std::string> file_path,
                                                         const std::string& bytes);

// The "/mcp/wait_ready" answer for a renderer: {"chart_ref" (as received),
// "ok", "reason", "revision", "status" "ready", "surface", "waited_ms"}.
runtime::Task<RouteResult<core::Json>> renderer_ready(const chart_channel::Channel& channel, std::string label,
                                                      std::string as_received, std::string_view surface,
                                                      std::optional<std::uint64_t> timeout_ms);

// The operations that only read a chart: on a chart in a presentation they
// neither mark its session edited nor place it.
bool is_pptx_readonly_op(std::string_view op);

}  // namespace mcp_http

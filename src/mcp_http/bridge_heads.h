// The chart routes' work on charts that live with a bridge peer: a chart
// session on a Google Slides tab of the Chrome extension ("ce:" + session
// id) or in a presentation open in PowerPoint with the add-in ("pptx:" +
// session id). Each asks the peer over its WebSocket with a remote call and
// shapes the peer's answer as the route answers it.
//
// Transport failures (no peer, an unknown session, a time-out) are 502 with
// the bridge's text; a peer that answers `ok` false is 500 with its error.
#pragma once

#include "core/json.h"
#include "mcp_http/http_state.h"
#include "mcp_http/records.h"
#include "mcp_http/route_result.h"
#include "runtime/forward.h"

#include <optional>
#include <string>

namespace mcp_http {

// "/mcp/create_async" on surface "ce" and "pptx".
runtime::Task<RouteResult<core::Json>> create_on_extension(const HttpState& http, const CreateBody& body);
runtime::Task<RouteResult<core::Json>> create_in_powerpoint(const HttpState& http, const CreateBody& body);

// "/mcp/op".
runtime::Task<RouteResult<core::Json>> op_on_extension(const HttpState& http, std::string session_id, const OpBody& body);
runtime::Task<RouteResult<core::Json>> op_in_powerpoint(const HttpState& http, std::string session_id, const OpBody& body);

// "/mcp/export_png". `file_path` is already checked; without one the picture
// is kept in the exports folder of the product folder.
struct BridgeExport {
    std::optional<std::string> file_path;
    std::optional<std::uint32_t> scale_factor;
    std::optional<std::string> background_color;
};
runtime::Task<RouteResult<core::Json>> export_on_extension(const HttpState& http, std::string session_id, BridgeExport request);
runtime::Task<RouteResult<core::Json>> export_in_powerpoint(const HttpState& http, std::string session_id, BridgeExport request);

// "/mcp/close": the session is forgotten once the peer answered.
runtime::Task<RouteResult<core::Json>> close_on_extension(const HttpState& http, std::string session_id);
runtime::Task<RouteResult<core::Json>> close_in_powerpoint(const HttpState& http, std::string session_id);

// "/mcp/place_chart". `reference` is the chart reference exactly as sent.
runtime::Task<RouteResult<core::Json>> place_on_extension(const HttpState& http, std::string session_id, std::string reference);
runtime::Task<RouteResult<core::Json>> place_in_powerpoint(const HttpState& http, std::string session_id, std::string reference);

// "/mcp/wait_ready": polls the bridge's sessions until the chart is ready.
// `reference` is the reference exactly as received.
runtime::Task<RouteResult<core::Json>> wait_on_extension(const HttpState& http, std::string session_id, std::string reference,
                                                         std::optional<std::uint64_t> timeout_ms);
runtime::Task<RouteResult<core::Json>> wait_in_powerpoint(const HttpState& http, std::string session_id, std::string reference,
                                                          std::optional<std::uint64_t> timeout_ms);

}  // namespace mcp_http

// The sign-in gate: routes that do work for the signed-in user (creating and
// editing charts, placing them, saving, previews, Google and file commits)
// pass it first.
//
// It lets a request through when a session is stored and the service has
// not rejected its token (a verdict is trusted for 300 s). Otherwise it
// answers 401 with {"error": "not_authenticated", "message": ...} telling
// the user what to do. When the service cannot be reached the gate cannot
// tell, and says so: 503 {"error": "service_unreachable", ...}; nothing is
// remembered, so the next request asks again.
#pragma once

#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"
#include "runtime/forward.h"

#include <string_view>

namespace mcp_http {

inline constexpr std::string_view kNotAuthenticated = "not_authenticated";
inline constexpr std::string_view kServiceUnreachable = "service_unreachable";

runtime::Task<RouteStatus> require_hub_auth(const HttpState& http);

}  // namespace mcp_http

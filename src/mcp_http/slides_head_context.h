// The Slides head's context for one request: the chart windows with the
// routes' waits, and Google in the request's grant mode (quiet or waiting,
// as the presentation guard set it).
#pragma once

#include "gslides_head/head.h"
#include "mcp_http/http_message.h"
#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"

namespace mcp_http {

inline constexpr std::string_view kNoGoogleAccessText = "Google access is not set up in this Hub.";

// 500 kNoGoogleAccessText when start-up registered no Google access state.
RouteResult<gslides_head::App> slides_head_app(const HttpState& http, const HttpRequest& request);

}  // namespace mcp_http

// What the presentation routes share: the Google side they do not serve in
// this build.
#pragma once

#include "core/json.h"
#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"

#include <functional>
#include <string_view>

namespace mcp_http {

// The editor relay's answer while it is not in this build.
inline constexpr std::string_view kEditorRelayUnavailable = "The editor relay is not available in this build yet.";

// Work on Google Slides decks that the routes reach but this
// build does not do; each has its 501 answer in unavailable_routes.cpp.
enum class GoogleWork {
    deck_preview,
};

RouteError google_not_available(GoogleWork work);

}  // namespace mcp_http

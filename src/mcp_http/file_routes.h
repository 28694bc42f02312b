// What the presentation routes share: the Google side they do not serve in
// this build, and the Google Slides head's part of the session overview.
#pragma once

#include "core/json.h"
#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"

#include <functional>
#include <string_view>

namespace mcp_http {

// The editor relay's answer while it is not in this build.
inline constexpr std::string_view kEditorRelayUnavailable = "The editor relay is not available in this build yet.";

// Work on Google Slides decks and Google Docs that the routes reach but this
// build does not do; each has its 501 answer in unavailable_routes.cpp.
enum class GoogleWork {
    deck_charts,
    deck_chart_load,
    deck_commit,
    deck_inspect,
    deck_chart,  // a "gslides:" chart reference on a chart-window route
    deck_preview,
    document_preview,
};

RouteError google_not_available(GoogleWork work);

// {"open_in_chrome": [...], "sessions": [...]} of the Google Slides head for
// GET /mcp/file/sessions. Registered by that head at start-up; until then
// both lists are empty.
using GoogleSlidesOverview = std::function<core::Json(const HttpState&)>;
void set_google_slides_overview(GoogleSlidesOverview overview);
core::Json google_slides_overview(const HttpState& http);

}  // namespace mcp_http

// The Hub's presentation view as the routes that show files reach it.
#pragma once

#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"
#include "pptx_preview/presentations.h"

namespace mcp_http {

inline constexpr std::string_view kNoPresentationViewText = "the presentation view is not set up";

// 500 kNoPresentationViewText when start-up registered no view.
RouteResult<pptx_preview::App> presentation_view(const HttpState& http);

}  // namespace mcp_http

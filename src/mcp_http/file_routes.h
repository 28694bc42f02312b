// What the presentation routes share: the editor relay's answer while the
// relay is not in this build.
#pragma once

#include "core/json.h"
#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"

#include <functional>
#include <string_view>

namespace mcp_http {

// The editor relay's answer while it is not in this build.
inline constexpr std::string_view kEditorRelayUnavailable = "The editor relay is not available in this build yet.";

}  // namespace mcp_http

// Starting the local HTTP API: the Hub's door for everything that is not one
// of its own web views (agents' MCP adapters, the Chrome extension, the
// PowerPoint add-in).
//
// start_mcp_http_server, once per process, in this order: builds the routes
// behind their layers; binds 127.0.0.1:5847 (an ephemeral port when that one
// is taken, and always in isolated mode); writes the port file; makes sure
// the bridge token and the MCP token exist; records the port in the bridge
// state; starts the add-in's HTTPS listener; and starts serving. Any failure
// before serving is returned, and the Hub does not start.
#pragma once

#include "core/result.h"
#include "mcp_http/http_state.h"
#include "runtime/forward.h"

#include <cstdint>
#include <string_view>

namespace mcp_http {

inline constexpr std::uint16_t kPreferredPort = 5847;

inline constexpr std::string_view kBindFailedText = "failed to bind MCP http server: {}";
inline constexpr std::string_view kPortUnknownText = "failed to get MCP server port: {}";

runtime::Task<core::Status> start_mcp_http_server(HttpState http);

}  // namespace mcp_http

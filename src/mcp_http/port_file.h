// The port file: "mcp-port" in the product folder tells the MCP adapter, the
// doctor and any other local client on which loopback port this Hub serves.
//
// The server start writes it once bound; a heartbeat puts it back every few
// seconds when it has gone missing or names another port; at exit it is
// removed, unless it then holds another valid port (a newer Hub's).
#pragma once

#include "core/result.h"
#include "popup/forward.h"
#include "runtime/forward.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace mcp_http {

inline constexpr std::chrono::seconds kHeartbeatInterval{5};

inline constexpr std::string_view kWritePortFileText = "failed to write mcp-port file: {}";

// The port as decimal digits and one line feed.
std::string port_file_content(std::uint16_t port);

// Writes the port file and remembers its path for the exit clean-up.
// Blocking. Errors: the product folder's own (paths::create_plotwright_dir),
// kWritePortFileText, "failed to lock mcp port path".
core::Status write_port_file(popup::AppState& state, std::uint16_t port);

// Rewrites the port file when it does not hold the bound port; true when it
// did. Nothing happens before the server is bound. Blocking; never fails.
bool republish_port_file(popup::AppState& state);

// Every `interval`, republish_port_file on the blocking pool, for the life of
// the run time.
void start_port_file_heartbeat(runtime::Runtime& runtime, popup::AppState& state,
                               std::chrono::milliseconds interval = kHeartbeatInterval);

// At exit: removes the file written at start unless it now holds another
// valid port. Blocking; never fails.
void cleanup_port_file(popup::AppState& state);

}  // namespace mcp_http

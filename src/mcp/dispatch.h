// The MCP server's answers: one JSON-RPC message in, one reply or none out.
// The adapter answers the protocol's housekeeping itself (initialize, ping,
// the tool list, the guide resources) and hands every tool call to the tools.
#pragma once

#include "core/json.h"
#include "runtime/forward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mcp {
class HubClient;
}

namespace mcp::dispatch {

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerVersion = "0.1.0";

inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;

// A reply, or none for a notification and for methods that never answer.
runtime::Task<std::optional<core::Json>> handle_message(const core::Json& message, HubClient& client);

// The reply to `message` already written in the compact, sorted form, when
// its reply is the same text at every call but for the id (a tools/list
// request); none for every other message, which handle_message answers.
// The text is what core::to_sorted_json writes of handle_message's reply.
std::optional<std::string> written_reply(const core::Json& message);

core::Json ok_response(core::Json id, core::Json result);
core::Json error_response(core::Json id, std::int64_t code, std::string_view message);

// The initialize answer's `instructions`: the base instructions and the
// generated tool set's, brand-rewritten.
std::string initialize_instructions();

}  // namespace mcp::dispatch

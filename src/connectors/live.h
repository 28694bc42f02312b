// From a resolved connector to its one live MCP client, and what the chat
// and the settings page do with it: tool lists, tool calls, the connection
// test. Outcomes are recorded in ConnectorsState::live, from which the
// settings state shows each connector's status.
#pragma once

#include "connectors/client/client.h"
#include "connectors/resolve.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace connectors {

struct ConnectorsState;

inline constexpr std::string_view kNoCommandText = "This connector has no command.";
inline constexpr std::string_view kNoUrlText = "This connector has no URL.";
inline constexpr std::string_view kSignInToUseText = "Sign in to use this connector.";
using client::kNeedsSignInText;
inline constexpr std::string_view kSwitchedOffText = "{} is switched off.";
inline constexpr std::string_view kToolSwitchedOffText = "{} is switched off for {}.";
inline constexpr std::string_view kSignInThenRetryText = "Sign in to {} in Settings → Connectors, then try again.";
inline constexpr std::size_t kMaxCallTextChars = 24000;

// The connector's live client, made (refusal check, secret, token refresh,
// handshake) only when none is held.
runtime::Task<core::Result<std::shared_ptr<client::Client>>> connect(ConnectorsState& state, Resolved connector,
                                                                     Policy policy);
// The connector with that id and the policy it was resolved with; "No such connector.".
runtime::Task<core::Result<std::pair<Resolved, Policy>>> find(ConnectorsState& state, std::string id);
// Forgets and closes the connector's live client and its cached tool list.
runtime::Task<void> drop_client(ConnectorsState& state, std::string id);
// Forgets the connector's recorded error and, with `sign_in_too`, its
// sign-in mark.
runtime::Task<void> forget_live(ConnectorsState& state, std::string id, bool sign_in_too);

runtime::Task<core::Result<std::vector<client::ToolInfo>>> load_tools(ConnectorsState& state, Resolved connector,
                                                                      Policy policy);

// At most 24000 characters (Unicode scalar values), else cut with the note.
std::string cap(std::string text);

// The front-end commands' bodies.
runtime::Task<core::Json> connectors_chat_tools(ConnectorsState& state);
runtime::Task<core::Result<core::Json>> connectors_call(ConnectorsState& state, std::string id, std::string tool,
                                                        core::Json arguments);
runtime::Task<core::Result<core::Json>> connectors_test(ConnectorsState& state, std::string id);
runtime::Task<core::Result<core::Json>> connectors_sign_in(ConnectorsState& state, std::string id);

}  // namespace connectors

// Remote calls as their requesters make them: one envelope queued on the
// connection of the extension's profile (by bridge id) or of the add-in (by
// connection id), and the peer's answer as a BridgeRpcResult.
//
// The connection handlers complete calls with to_call_payload(result); a PNG
// export is completed by the HTTP upload instead, whose picture travels with
// the answer (`png`).
#pragma once

#include "browser_bridge/calls.h"
#include "browser_bridge/records.h"
#include "browser_bridge/state.h"
#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <chrono>
#include <optional>
#include <string>

namespace browser_bridge {

struct RpcOutcome {
    BridgeRpcResult result;
    // The picture of a PNG export, when the peer uploaded one.
    std::optional<std::string> png;
};

// What a connection handler hands to the waiting call, and back.
core::Json to_call_payload(const BridgeRpcResult& result);
BridgeRpcResult result_of_call_payload(const core::Json& payload);

// Queues the envelope on the profile's (or the add-in connection's)
// outgoing queue. Errors: "Chrome extension WebSocket is not ready",
// "failed to send bridge message to extension", "The PowerPoint connection
// for this chart is no longer available", "failed to send bridge message to
// PowerPoint".
core::Status send_bridge_envelope(BrowserBridgeState& state, const std::string& bridge_id, core::Json envelope);
core::Status send_pptx_envelope(BrowserBridgeState& state, const std::string& connection_id, core::Json envelope);

// Registers the call, queues its envelope and waits at most `timeout` for
// the answer. Errors: the send's, "bridge rpc timed out waiting for the
// extension" / "... for PowerPoint", "bridge rpc cancelled".
runtime::Task<core::Result<RpcOutcome>> await_bridge_rpc(BrowserBridgeState& state, std::string bridge_id,
                                                         std::string request_id, core::Json envelope,
                                                         std::chrono::milliseconds timeout);
runtime::Task<core::Result<RpcOutcome>> await_pptx_rpc(BrowserBridgeState& state, std::string connection_id,
                                                       std::string request_id, core::Json envelope,
                                                       std::chrono::milliseconds timeout);

// "place_chart" for an add-in chart session, after require_pptx_connected,
// pptx_session_exists and pptx_session_owner; 90 s.
runtime::Task<core::Result<RpcOutcome>> request_pptx_place_chart(BrowserBridgeState& state, std::string session_id);

// {"type": type, "payload": payload}
core::Json make_envelope(std::string_view type, core::Json payload);

}  // namespace browser_bridge

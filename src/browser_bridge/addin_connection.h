// The PowerPoint add-in's side of the bridge: one WebSocket per add-in
// instance, reached through the Hub's HTTPS listener.
//
// The add-in is admitted by its hello: the bridge token, protocol 4, the
// client kind "pptx-coordinator", and an origin and identity that agree with
// the compiled-in add-in channels. A newer hello of the same add-in runtime
// replaces an older connection. Once registered the Hub pings it every 25 s;
// its pongs (and its own "pong" and presentation messages) keep it from
// going stale. When the connection ends, its pending calls fail with
// "PowerPoint disconnected while the operation was running" and its records go.
#pragma once

#include "browser_bridge/socket.h"
#include "browser_bridge/state.h"
#include "runtime/forward.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace browser_bridge {

inline constexpr std::string_view kAddinClient = "pptx-coordinator";
inline constexpr std::string_view kAddinProtocolError = "Plotwright pptx bridge protocol v4 is required";
inline constexpr std::string_view kAddinClientKindError = "PowerPoint coordinator clientKind is required";
inline constexpr std::string_view kAddinOriginError = "PowerPoint add-in origin did not match the connection";
inline constexpr std::string_view kAddinIdentityError = "PowerPoint add-in identity did not match its origin";

struct AddinConnectionOptions {
    std::chrono::milliseconds heartbeat{25000};
};

// `origin`: the upgrade request's Origin header, when it had a readable one.
runtime::Task<void> handle_pptx_ws(std::shared_ptr<BridgeSocket> socket, BrowserBridgeState& state,
                                   std::optional<std::string> origin, AddinConnectionOptions options = {});

}  // namespace browser_bridge

// The bridge's frame: one JSON envelope per WebSocket text frame, shared by
// the extension's and the add-in's sockets, and the table of which message
// type carries which payload record on each of them.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace browser_bridge {

inline constexpr std::uint32_t kBridgeProtocolVersion = 4;

inline constexpr std::string_view kExtensionSocketPath = "/mcp/browser/ws";
inline constexpr std::string_view kAddinSocketPath = "/mcp/pptx/ws";

// Deepest nesting a frame may have, the envelope itself counting as the
// first level.
inline constexpr std::size_t kMaxFrameDepth = 127;

struct WsEnvelope {
    std::string type;
    core::Json payload;  // null when the frame carried none

    bool operator==(const WsEnvelope&) const = default;
};

// Reads the text of one text frame: an object with a string `type` and an
// optional `payload`, or the positional form [type, payload]. Other members
// of the object are skipped; `type` or `payload` given twice, nesting deeper
// than kMaxFrameDepth and anything but white space after the value make the
// frame unreadable. The error describes why, for tests and debugging only.
core::Result<WsEnvelope> read_ws_envelope(std::string_view text);

// Compact JSON with the members of every object in ascending byte order of
// their keys, which is how the Hub writes everything it sends on the bridge.
std::string to_bridge_json(const core::Json& value);

// The text of the frame that carries `envelope`.
std::string write_ws_envelope(const WsEnvelope& envelope);

enum class Endpoint { extension, addin };

// The record a message type's payload is read as. `none` is for types whose
// payload is never read ("pong").
enum class PayloadRecord {
    none,
    hello,
    tab,
    tab_id,
    session,
    session_id,
    profile_account,
    reconcile_snapshot,
    pptx_presentation,
    op_result,
    insert_chart_result,
};

// The record that `type` carries on `endpoint`, or nothing when the endpoint
// does not take that type. Types match exactly, case included.
std::optional<PayloadRecord> payload_record_for(Endpoint endpoint, std::string_view type);

}  // namespace browser_bridge

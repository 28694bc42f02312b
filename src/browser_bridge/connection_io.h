// What both bridge connections share: the outgoing queue through which the
// rest of the Hub reaches a peer, the pump that writes it, and the writer of
// one JSON frame.
//
// The queue is bounded. A peer that stops reading fills it, and the next
// envelope for it is refused: the connection is then closed with
// kCloseQueueFull, and its pending calls end with it. Other peers, each with
// a queue of their own, never wait for a slow one.
#pragma once

#include "browser_bridge/frames.h"
#include "browser_bridge/records.h"
#include "browser_bridge/socket.h"
#include "browser_bridge/state.h"
#include "core/json.h"
#include "runtime/channel.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace browser_bridge {

inline constexpr std::size_t kOutgoingQueueLimit = 1024;

// The frames the Hub writes of its own.
inline constexpr std::string_view kHelloOk = "hello_ok";
inline constexpr std::string_view kProtocolError = "protocol_error";
inline constexpr std::string_view kBridgeProbeOk = "bridge_probe_ok";
inline constexpr std::string_view kReconcileRequest = "reconcile_request";
inline constexpr std::string_view kReconcileAck = "reconcile_ack";
inline constexpr std::string_view kReconcileRejected = "reconcile_rejected";
inline constexpr std::string_view kSessionRegisterAck = "session_register_ack";
inline constexpr std::string_view kSessionRegisterNack = "session_register_nack";
inline constexpr std::string_view kServerVersion = "0.1.0";
inline constexpr std::uint32_t kHeartbeatIntervalMs = 25000;

class Outbox {
public:
    explicit Outbox(std::size_t limit = kOutgoingQueueLimit);

    // The sending end stored in the connection's record; any thread. False
    // when the queue is closed, or full (which also closes it for good).
    EnvelopeSender sender() const;
    // The next envelope; nothing once closed and empty.
    runtime::Task<std::optional<core::Json>> next() const;
    bool overflowed() const { return overflowed_->load(); }
    void close() const { queue_.close(); }

private:
    runtime::Channel<core::Json> queue_;
    std::shared_ptr<std::atomic<bool>> overflowed_;
};

// Writes the value as one text frame, compact, keys in ascending order.
runtime::Task<bool> send_json(BridgeSocket& socket, const core::Json& value);
runtime::Task<bool> send_envelope(BridgeSocket& socket, std::string_view type, core::Json payload);

// Refuses a "session_register" with the text, repeating the payload's
// "sessionId" as it was sent (null when it has none).
runtime::Task<bool> send_session_register_nack(BridgeSocket& socket, const core::Json& payload, std::string_view error);

// Writes queued envelopes in order until the queue closes; after an overflow
// it closes the socket with kCloseQueueFull.
runtime::Task<void> pump_outbox(BridgeSocket& socket, const Outbox& outbox);

// What a connection does after handling one envelope.
enum class Step { go_on, end };

// Reads the peer's frames until the connection ends or `handle` says to
// stop. Only text frames that read as an envelope are handled; once the
// connection is registered (`registered` true) each must still own its
// record (`owned`), else the connection is closed: a newer connection took
// its place.
runtime::Task<void> read_envelopes(BridgeSocket& socket, const bool& registered, const std::function<bool()>& owned,
                                   const std::function<runtime::Task<Step>(const WsEnvelope&)>& handle);

// A required text that is empty or only white space.
bool is_blank_text(const std::string& text);

// The bridge token check of a hello: byte for byte, in constant time; a Hub
// without a token accepts nothing.
bool hello_token_matches(BrowserBridgeState& state, const std::string& presented);

}  // namespace browser_bridge

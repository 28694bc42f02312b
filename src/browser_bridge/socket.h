// The WebSocket of one bridge peer, as the connection handlers see it: data
// frames in, text frames and pings out, a close at the end.
//
// The local HTTP API upgrades the request and hands the handler an
// implementation over its own socket; tests hand in scripted ones. Every
// method is called from the handler's task (and the tasks it runs beside
// itself on the same strand); the implementation writes one frame at a time.
#pragma once

#include "runtime/forward.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace browser_bridge {

struct SocketFrame {
    enum class Kind {
        text,
        binary,
        ended,  // a close frame, the end of the stream, or a failed read
    };
    Kind kind = Kind::ended;
    std::string data;
};

class BridgeSocket {
public:
    virtual ~BridgeSocket() = default;

    // The next data frame. Pings are answered with pongs by the socket
    // itself; pongs from the peer are reported through on_pong.
    virtual runtime::Task<SocketFrame> read() = 0;
    // False when the frame could not be written (the socket broke, or the
    // peer stopped reading for too long).
    virtual runtime::Task<bool> write_text(std::string text) = 0;
    virtual runtime::Task<bool> ping() = 0;
    // A close frame, with the code (and reason) when one is given, without
    // either otherwise; then the connection ends.
    virtual runtime::Task<void> close(std::optional<std::uint16_t> code = std::nullopt, std::string reason = {}) = 0;
    // Called with every pong frame the peer sends.
    virtual void on_pong(std::function<void()> seen) = 0;
    // The peer said a valid hello. Until then the socket takes only messages
    // big enough for a hello, must hear one within a short time, and counts
    // among the strangers the server sheds when too many wait; from now on it
    // is a bridge peer like any other.
    virtual void admit() = 0;
};

// Close codes the Hub sends.
inline constexpr std::uint16_t kCloseQueueFull = 1013;  // "try again later"

}  // namespace browser_bridge

/*
 * Moves envelopes between the rest of the Hub and one peer's socket. Producers push through a
 * sender taken from the Outbox, and pump_outbox writes what they queued, while read_envelopes
 * turns incoming frames into calls of a handler. A refused push on a full queue sets a shared flag
 * and closes the queue; the pump reads that flag to tell an overflow from an ordinary end.
 */
#include "browser_bridge/connection_io.h"

#include "browser_bridge/frames.h"
#include "browser_bridge/state.h"
#include "browser_bridge/tokens.h"
#include "core/text.h"
#include "runtime/runtime.h"

#include <mutex>

namespace browser_bridge {

Outbox::Outbox(std::size_t limit) : queue_(limit), overflowed_(std::make_shared<std::atomic<bool>>(false)) {}

EnvelopeSender Outbox::sender() const {
    // The lambda captures the channel and the flag pointer by value, not the Outbox itself, so a
    // sender kept in a record does not refer back to the Outbox.
    return [queue = queue_, overflowed = overflowed_](core::Json envelope) {
        const auto queued = queue.try_send(std::move(envelope));
        if (queued.ok()) return true;
        if (queued.error() == runtime::kChannelFullText) {
            // The flag is set before the close, because the close can wake the pump; in the other
            // order the pump could see no overflow and leave the socket open.
            overflowed->store(true);
            queue.close();
        }
        return false;
    };
}

runtime::Task<std::optional<core::Json>> Outbox::next() const { return queue_.receive(); }

runtime::Task<bool> send_json(BridgeSocket& socket, const core::Json& value) {
    std::string text = core::to_sorted_json(value);
    co_return co_await socket.write_text(std::move(text));
}

runtime::Task<bool> send_envelope(BridgeSocket& socket, std::string_view type, core::Json payload) {
    const core::Json envelope{{"type", type}, {"payload", std::move(payload)}};
    co_return co_await send_json(socket, envelope);
}

runtime::Task<bool> send_session_register_nack(BridgeSocket& socket, const core::Json& payload, std::string_view error) {
    core::Json sent;
    if (payload.is_object()) {
        if (const auto found = payload.find("sessionId"); found != payload.end()) sent = *found;
    }
    const core::Json session_register_nack{{"error", error}, {"sessionId", std::move(sent)}};
    co_return co_await send_envelope(socket, kSessionRegisterNack, session_register_nack);
}

runtime::Task<void> pump_outbox(BridgeSocket& socket, const Outbox& outbox) {
    while (auto envelope = co_await outbox.next()) {
        // A peer that let its queue overflow is not written to any more.
        if (outbox.overflowed()) break;
        // A failed write is left to the reading side, which sees the socket end.
        co_await send_json(socket, *envelope);
    }
    if (outbox.overflowed()) co_await socket.close(kCloseQueueFull, "outgoing queue full");
}

runtime::Task<void> read_envelopes(BridgeSocket& socket, const bool& registered, const std::function<bool()>& owned,
                                   const std::function<runtime::Task<Step>(const WsEnvelope&)>& handle) {
    for (;;) {
        SocketFrame frame = co_await socket.read();
        if (frame.kind == SocketFrame::Kind::ended) co_return;
        if (frame.kind != SocketFrame::Kind::text) continue;
        auto envelope = read_ws_envelope(frame.data);
        if (!envelope.ok()) continue;
        // `registered` is a reference, so a hello handled in this loop brings the ownership check
        // into force from the next envelope on.
        if (registered && !owned()) {
            co_await socket.close();
            co_return;
        }
        const Step step = co_await handle(*envelope);
        if (step == Step::end) co_return;
    }
}

bool is_blank_text(const std::string& text) {
    // Text that is not valid UTF-8 is not trimmed: it counts as blank only when it has no bytes at
    // all.
    return !core::is_valid_utf8(text) ? text.empty() : core::trim_unicode_whitespace(text).empty();
}

bool hello_token_matches(BrowserBridgeState& state, const std::string& presented) {
    std::string expected;
    {
        std::lock_guard lock(state.bridge_token.mutex);
        expected = state.bridge_token.value;
    }
    return token_matches(expected, presented);
}

}  // namespace browser_bridge

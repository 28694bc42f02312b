/*
 * Stands in for a real socket: a test queues incoming frames, and whatever the code under test
 * writes is recorded for inspection. Reads take from the incoming_ channel, while every outgoing
 * frame goes through record, which shares its state with the test under mutex_ and wakes waiters.
 * Writes can be held back, and the first close ends the recording.
 */
#include "scripted_socket.h"

#include "runtime/runtime.h"

namespace bridgetest {

using browser_bridge::SocketFrame;

void ScriptedSocket::send_text(const core::Json& value) { send_raw(core::to_compact_json(value)); }

void ScriptedSocket::send_raw(std::string text, bool binary) {
    static_cast<void>(incoming_.try_send(SocketFrame{binary ? SocketFrame::Kind::binary : SocketFrame::Kind::text, std::move(text)}));
}

void ScriptedSocket::pong() {
    std::function<void()> seen;
    {
        // The callback is copied under the lock and run after it is released, so it may call back
        // into this socket without deadlocking.
        std::lock_guard lock(mutex_);
        seen = pong_seen_;
    }
    if (seen) seen();
}

void ScriptedSocket::hold_writes(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
}

std::vector<ScriptedSocket::Written> ScriptedSocket::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::vector<core::Json> ScriptedSocket::envelopes() const {
    std::vector<core::Json> out;
    for (const auto& frame : written()) {
        if (frame.kind == Written::Kind::text) out.push_back(core::Json::parse(frame.text));
    }
    return out;
}

bool ScriptedSocket::wait_written(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The result is false if the limit passes with fewer frames recorded.
    return changed_.wait_for(lock, limit, [&] { return written_.size() >= count; });
}

bool ScriptedSocket::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool ScriptedSocket::admitted() const {
    std::lock_guard lock(mutex_);
    return admitted_;
}

std::optional<std::uint16_t> ScriptedSocket::close_code() const {
    std::lock_guard lock(mutex_);
    for (const auto& frame : written_) {
        if (frame.kind == Written::Kind::close) return frame.code;
    }
    return std::nullopt;
}

runtime::Task<SocketFrame> ScriptedSocket::read() {
    auto frame = co_await incoming_.receive();
    co_return frame ? std::move(*frame) : SocketFrame{};
}

runtime::Task<void> ScriptedSocket::wait_until_released() {
    for (;;) {
        {
            // The lock must end before the sleep; kept across the suspension, it would block
            // hold_writes from releasing the writer.
            std::lock_guard lock(mutex_);
            if (!held_) co_return;
        }
        co_await runtime::sleep(std::chrono::milliseconds(5));
    }
}

runtime::Task<bool> ScriptedSocket::write_text(std::string text) {
    // A close may be recorded during this wait, and the write then returns false.
    co_await wait_until_released();
    const bool recorded = record({Written::Kind::text, std::move(text), std::nullopt});
    co_return recorded;
}

runtime::Task<bool> ScriptedSocket::ping() {
    co_await wait_until_released();
    const bool recorded = record({Written::Kind::ping, {}, std::nullopt});
    co_return recorded;
}

runtime::Task<void> ScriptedSocket::close(std::optional<std::uint16_t> code, std::string) {
    // Closing ignores held writes, and a second close records nothing.
    if (!record({Written::Kind::close, {}, code}, true)) co_return;
    incoming_.close();
}

void ScriptedSocket::on_pong(std::function<void()> seen) {
    std::lock_guard lock(mutex_);
    pong_seen_ = std::move(seen);
}

void ScriptedSocket::admit() {
    std::lock_guard lock(mutex_);
    admitted_ = true;
}

bool ScriptedSocket::record(Written written, bool closing) {
    {
        std::lock_guard lock(mutex_);
        // Returning early here keeps closed_ from being reset to false by a later write.
        if (closed_) return false;
        closed_ = closing;
        written_.push_back(std::move(written));
    }
    changed_.notify_all();
    return true;
}

}  // namespace bridgetest

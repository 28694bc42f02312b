// A bridge peer's socket played by the test: frames the test pushes come in,
// frames the connection writes are recorded, and the test can stop the
// connection's writes to play a peer that no longer reads.
#pragma once

#include "browser_bridge/socket.h"
#include "core/json.h"
#include "runtime/channel.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bridgetest {

class ScriptedSocket final : public browser_bridge::BridgeSocket {
public:
    // What the connection wrote, in order.
    struct Written {
        enum class Kind { text, ping, close } kind;
        std::string text;
        std::optional<std::uint16_t> code;
    };

    // The peer's side.
    void send_text(const core::Json& value);
    void send_raw(std::string text, bool binary = false);
    void hang_up() { incoming_.close(); }
    void pong();
    // Writes of the connection wait while held.
    void hold_writes(bool held);

    std::vector<Written> written() const;
    // The text frames written, read as JSON.
    std::vector<core::Json> envelopes() const;
    // Waits until at least `count` frames were written; false on time-out.
    bool wait_written(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    bool closed() const;
    // Whether the connection took the peer's hello.
    bool admitted() const;
    std::optional<std::uint16_t> close_code() const;

    // The connection's side.
    runtime::Task<browser_bridge::SocketFrame> read() override;
    runtime::Task<bool> write_text(std::string text) override;
    runtime::Task<bool> ping() override;
    runtime::Task<void> close(std::optional<std::uint16_t> code, std::string reason) override;
    void on_pong(std::function<void()> seen) override;
    void admit() override;

private:
    runtime::Task<void> wait_until_released();
    // Records a frame unless the socket is already closed; whether it did.
    // The close frame itself is recorded with `closing` true.
    bool record(Written written, bool closing = false);

    runtime::Channel<browser_bridge::SocketFrame> incoming_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Written> written_;
    bool held_ = false;
    bool closed_ = false;
    bool admitted_ = false;
    std::function<void()> pong_seen_;
};

}  // namespace bridgetest

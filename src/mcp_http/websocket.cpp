// A bridge peer's WebSocket over the server's connection: the upgrade, then
// frames in and out for the connection handlers of the bridge.
#include "browser_bridge/socket.h"
#include "mcp_http/transport.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace mcp_http::transport {
namespace {

namespace websocket = beast::websocket;

// The largest message a peer may send; a larger one ends its connection.
constexpr std::size_t kMaxMessageBytes = std::size_t{16} * 1024 * 1024;
// Before its hello a peer has not shown the bridge token, and a hello (a
// token, a few ids, a version, an origin) fits many times over in this; a
// stranger holds no more memory than that.
constexpr std::size_t kMaxHelloMessageBytes = 64 * 1024;
// A peer that does not take a frame within this long is cut off, so that
// nothing waits on it for ever.
constexpr std::chrono::milliseconds kWriteLimit{30'000};
constexpr std::chrono::milliseconds kCloseLimit{5'000};
constexpr std::chrono::milliseconds kHandshakeLimit{10'000};

template <typename Next>
class BeastSocket final : public browser_bridge::BridgeSocket {
public:
    BeastSocket(Next next, AdmissionTicket ticket, std::chrono::milliseconds hello_timeout)
        : ws_(std::move(next)), ticket_(std::move(ticket)), hello_due_(std::chrono::steady_clock::now() + hello_timeout) {
        ticket_.follow(lowest(ws_.next_layer()));
        ws_.read_message_max(kMaxHelloMessageBytes);
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong && pong_seen_) pong_seen_();
        });
    }

    runtime::Task<bool> accept(const Request& request) {
        Deadline deadline(lowest(ws_.next_layer()));
        deadline.arm(kHandshakeLimit);
        auto [error] = co_await ws_.async_accept(request, kAsTuple);
        deadline.disarm();
        co_return !error;
    }

    runtime::Task<browser_bridge::SocketFrame> read() override {
        using Kind = browser_bridge::SocketFrame::Kind;
        // Before the hello, nothing else runs on the socket while the read
        // waits, so the deadline cancels only the read.
        Deadline hello_deadline(lowest(ws_.next_layer()));
        if (!admitted_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(hello_due_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) co_return browser_bridge::SocketFrame{Kind::ended, {}};
            hello_deadline.arm(left);
        }
        beast::flat_buffer buffer;
        auto [error, bytes] = co_await ws_.async_read(buffer, kAsTuple);
        static_cast<void>(bytes);
        hello_deadline.disarm();
        if (error) co_return browser_bridge::SocketFrame{Kind::ended, {}};
        co_return browser_bridge::SocketFrame{ws_.got_text() ? Kind::text : Kind::binary, beast::buffers_to_string(buffer.data())};
    }

    runtime::Task<bool> write_text(std::string text) override {
        auto guard = co_await writing_.lock();
        if (closed_) co_return false;
        ws_.text(true);
        Deadline deadline(lowest(ws_.next_layer()));
        deadline.arm(kWriteLimit);
        auto [error, bytes] = co_await ws_.async_write(net::buffer(text), kAsTuple);
        static_cast<void>(bytes);
        deadline.disarm();
        co_return !error;
    }

    runtime::Task<bool> ping() override {
        auto guard = co_await writing_.lock();
        if (closed_) co_return false;
        Deadline deadline(lowest(ws_.next_layer()));
        deadline.arm(kWriteLimit);
        const websocket::ping_data payload;
        auto [error] = co_await ws_.async_ping(payload, kAsTuple);
        deadline.disarm();
        co_return !error;
    }

    runtime::Task<void> close(std::optional<std::uint16_t> code, std::string reason) override {
        auto guard = co_await writing_.lock();
        if (closed_) co_return;
        closed_ = true;
        websocket::close_reason why;
        if (code) why = websocket::close_reason(static_cast<websocket::close_code>(*code), reason);
        Deadline deadline(lowest(ws_.next_layer()));
        deadline.arm(kCloseLimit);
        auto [error] = co_await ws_.async_close(why, kAsTuple);
        static_cast<void>(error);
        deadline.disarm();
        beast::error_code ignored;
        lowest(ws_.next_layer()).close(ignored);
    }

    void on_pong(std::function<void()> seen) override { pong_seen_ = std::move(seen); }

    void admit() override {
        admitted_ = true;
        ws_.read_message_max(kMaxMessageBytes);
        ticket_.leave();
    }

private:
    websocket::stream<Next> ws_;
    // Declared after the stream, so that it lets go of the socket first.
    AdmissionTicket ticket_;
    const std::chrono::steady_clock::time_point hello_due_;
    bool admitted_ = false;
    runtime::AsyncMutex writing_;
    bool closed_ = false;
    std::function<void()> pong_seen_;
};

template <typename Next>
runtime::Task<void> run_session(Next next, Request request, UpgradeSession session, AdmissionTicket ticket,
                                std::chrono::milliseconds hello_timeout) {
    auto socket = std::make_shared<BeastSocket<Next>>(std::move(next), std::move(ticket), hello_timeout);
    const bool accepted = co_await socket->accept(request);
    if (!accepted) co_return;
    std::shared_ptr<browser_bridge::BridgeSocket> handed = std::move(socket);
    co_await session(std::move(handed));
}

}  // namespace

runtime::Task<void> run_websocket(tcp::socket socket, Request request, UpgradeSession session, AdmissionTicket ticket,
                                  std::chrono::milliseconds hello_timeout) {
    return run_session(std::move(socket), std::move(request), std::move(session), std::move(ticket), hello_timeout);
}

runtime::Task<void> run_websocket(ssl::stream<tcp::socket> stream, Request request, UpgradeSession session,
                                  AdmissionTicket ticket, std::chrono::milliseconds hello_timeout) {
    return run_session(std::move(stream), std::move(request), std::move(session), std::move(ticket), hello_timeout);
}

}  // namespace mcp_http::transport

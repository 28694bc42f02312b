// What the server's transports share, private to this module: Beast and
// Asio names, the awaitable completion token, and the deadline that cuts a
// slow peer off without closing its socket.
#pragma once

#include "mcp_http/http_message.h"
#include "runtime/forward.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>

namespace mcp_http::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

inline constexpr auto kAsTuple = net::as_tuple(net::use_awaitable);

using Request = http::request<http::string_body>;

inline tcp::socket& lowest(tcp::socket& socket) { return socket; }
inline tcp::socket& lowest(ssl::stream<tcp::socket>& stream) { return stream.next_layer(); }

// A time limit on the socket's next operations. On expiry it cancels them
// (it does not close the socket, so a refusal can still be written), and
// expired() tells a cancelled read from a closed connection. The timer and
// the operations share the connection's strand.
class Deadline {
public:
    explicit Deadline(tcp::socket& socket) : timer_(socket.get_executor()), state_(std::make_shared<State>(&socket)) {}
    ~Deadline() { state_->socket = nullptr; }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    void arm(std::chrono::milliseconds limit) {
        state_->expired = false;
        timer_.expires_after(limit);
        timer_.async_wait([state = state_](const beast::error_code& error) {
            if (error || !state->socket) return;
            state->expired = true;
            beast::error_code ignored;
            state->socket->cancel(ignored);
        });
    }
    void disarm() { timer_.cancel(); }
    bool expired() const { return state_->expired; }

private:
    struct State {
        explicit State(tcp::socket* s) : socket(s) {}
        tcp::socket* socket;
        bool expired = false;
    };
    net::steady_timer timer_;
    std::shared_ptr<State> state_;
};

// Runs a WebSocket session on the connection after answering the upgrade:
// the session owns the connection until it ends.
runtime::Task<void> run_websocket(tcp::socket socket, Request request, UpgradeSession session);
runtime::Task<void> run_websocket(ssl::stream<tcp::socket> stream, Request request, UpgradeSession session);

}  // namespace mcp_http::transport

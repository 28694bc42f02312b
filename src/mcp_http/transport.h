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

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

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
// expired() tells a cancelled read from a closed connection.
//
// Arming and disarming only move the limit; one timer wait, started again
// when it ends, watches it. Setting and cancelling the timer around every
// read and write would cost each request a timer update in the kernel and a
// cancelled wait's completion, which wakes another of the run time's threads
// for nothing. The wait never reaches further ahead than the shortest limit
// armed so far, so a later arm of that length or longer never needs a sooner
// wake-up; only a shorter one restarts the wait. All of it runs on the
// connection's strand, with the socket's operations.
class Deadline {
    using Clock = std::chrono::steady_clock;

public:
    explicit Deadline(tcp::socket& socket) : state_(std::make_shared<State>(socket)) {}
    ~Deadline() {
        state_->socket = nullptr;
        state_->timer.cancel();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    void arm(std::chrono::milliseconds limit) {
        State& state = *state_;
        state.expired = false;
        state.limit = Clock::now() + limit;
        state.shortest = std::min(state.shortest, Clock::duration(limit));
        if (!state.waiting || state.timer.expiry() > state.limit) watch(state_);
    }
    void disarm() { state_->limit = Clock::time_point::max(); }
    bool expired() const { return state_->expired; }

private:
    struct State {
        explicit State(tcp::socket& s) : timer(s.get_executor()), socket(&s) {}
        net::steady_timer timer;
        tcp::socket* socket;
        Clock::time_point limit = Clock::time_point::max();
        Clock::duration shortest = Clock::duration::max();
        // Which wait is the current one: a wait replaced by a sooner one
        // completes as cancelled and must leave the new one alone.
        std::uint64_t generation = 0;
        bool waiting = false;
        bool expired = false;
    };

    static void watch(const std::shared_ptr<State>& shared) {
        State& state = *shared;
        state.waiting = true;
        const std::uint64_t generation = ++state.generation;
        state.timer.expires_at(std::min(state.limit, Clock::now() + state.shortest));
        state.timer.async_wait([shared, generation](const beast::error_code& error) {
            State& state = *shared;
            if (generation != state.generation) return;
            state.waiting = false;
            // Closed, gone, or disarmed: the next arm starts a wait.
            if (error || !state.socket || state.limit == Clock::time_point::max()) return;
            if (Clock::now() < state.limit) {
                watch(shared);
                return;
            }
            state.expired = true;
            state.limit = Clock::time_point::max();
            beast::error_code ignored;
            state.socket->cancel(ignored);
        });
    }

    std::shared_ptr<State> state_;
};

class AdmissionTicket;

// The connections of one listener that have not authenticated yet: plain
// connections that have not sent a request past the token check, and bridge
// sockets that have not said a valid hello. Beyond the limit the oldest is
// shed, its socket closed on its own strand; so strangers who connect and say
// nothing cannot take the descriptors that the API and its peers need, and
// the newest stranger, likely a client about to speak, is never the one cut.
class Admission : public std::enable_shared_from_this<Admission> {
public:
    explicit Admission(std::size_t limit) : limit_(limit) {}

    // Counts the connection in; when that makes one too many, the oldest
    // still counted is shed. Call on the socket's strand.
    AdmissionTicket enter(tcp::socket& socket);

private:
    friend class AdmissionTicket;
    // Where shedding finds a connection's socket. Touched only on the
    // connection's strand, which the shedding handler is posted to.
    struct Seat {
        explicit Seat(net::any_io_executor on) : strand(std::move(on)) {}
        net::any_io_executor strand;
        tcp::socket* socket = nullptr;
    };

    void leave(std::uint64_t number);

    const std::size_t limit_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Seat>> waiting_;  // oldest first
    std::uint64_t next_number_ = 0;
};

// A connection's place among the unauthenticated ones, from its accept until
// it authenticates or ends. Move-only; used on the connection's strand.
class AdmissionTicket {
public:
    AdmissionTicket() = default;
    ~AdmissionTicket() { leave(); }
    AdmissionTicket(AdmissionTicket&& other) noexcept;
    AdmissionTicket& operator=(AdmissionTicket&& other) noexcept;
    AdmissionTicket(const AdmissionTicket&) = delete;
    AdmissionTicket& operator=(const AdmissionTicket&) = delete;

    // The connection's socket moved (into a TLS or WebSocket stream).
    void follow(tcp::socket& socket);
    // The connection authenticated: it no longer counts, and is never shed.
    void leave();

private:
    friend class Admission;
    AdmissionTicket(std::shared_ptr<Admission> admission, std::uint64_t number, std::shared_ptr<Admission::Seat> seat)
        : admission_(std::move(admission)), number_(number), seat_(std::move(seat)) {}

    std::shared_ptr<Admission> admission_;
    std::uint64_t number_ = 0;
    std::shared_ptr<Admission::Seat> seat_;
};

// Runs a WebSocket session on the connection after answering the upgrade:
// the session owns the connection until it ends. Until the session admits
// its peer, the peer's messages are held to a hello's size and the
// connection ends once `hello_timeout` has passed; the ticket goes with it.
runtime::Task<void> run_websocket(tcp::socket socket, Request request, UpgradeSession session, AdmissionTicket ticket,
                                  std::chrono::milliseconds hello_timeout);
runtime::Task<void> run_websocket(ssl::stream<tcp::socket> stream, Request request, UpgradeSession session,
                                  AdmissionTicket ticket, std::chrono::milliseconds hello_timeout);

}  // namespace mcp_http::transport

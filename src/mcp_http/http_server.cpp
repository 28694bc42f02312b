#include "mcp_http/http_server.h"

#include "mcp_http/transport.h"
#include "runtime/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <fmt/format.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace mcp_http {
class TlsConfig {
public:
    boost::asio::ssl::context context{boost::asio::ssl::context::tls_server};
};

namespace transport {

AdmissionTicket Admission::enter(tcp::socket& socket) {
    auto seat = std::make_shared<Seat>(socket.get_executor());
    seat->socket = &socket;
    std::vector<std::shared_ptr<Seat>> shed;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        number = next_number_++;
        waiting_.emplace(number, seat);
        while (waiting_.size() > limit_) {
            shed.push_back(std::move(waiting_.begin()->second));
            waiting_.erase(waiting_.begin());
        }
    }
    for (auto& gone : shed) {
        net::post(gone->strand, [gone] {
            beast::error_code ignored;
            if (gone->socket) gone->socket->close(ignored);
        });
    }
    return AdmissionTicket(shared_from_this(), number, std::move(seat));
}

void Admission::leave(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    waiting_.erase(number);
}

AdmissionTicket::AdmissionTicket(AdmissionTicket&& other) noexcept
    : admission_(std::move(other.admission_)), number_(other.number_), seat_(std::move(other.seat_)) {}

AdmissionTicket& AdmissionTicket::operator=(AdmissionTicket&& other) noexcept {
    if (this != &other) {
        leave();
        admission_ = std::move(other.admission_);
        number_ = other.number_;
        seat_ = std::move(other.seat_);
    }
    return *this;
}

void AdmissionTicket::follow(tcp::socket& socket) {
    if (seat_) seat_->socket = &socket;
}

void AdmissionTicket::leave() {
    if (seat_) seat_->socket = nullptr;
    if (admission_) admission_->leave(number_);
    seat_.reset();
    admission_.reset();
}

}  // namespace transport

namespace {

using namespace transport;

// Everything a connection needs, shared by the listener and its connections.
struct Shared {
    Handler handler;
    std::shared_ptr<TlsConfig> tls;
    ServeOptions options;
    std::shared_ptr<Admission> admission;
    std::uint16_t port = 0;  // the listener's, which the Host check compares
};

HttpRequest to_request(const http::request<http::string_body>& message, std::uint16_t port) {
    HttpRequest request = HttpRequest::make(std::string(message.method_string()), std::string(message.target()));
    request.local_port = port;
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = message.body();
    return request;
}

template <typename Stream>
runtime::Task<bool> write_message(Stream& stream, Deadline& deadline, auto& message, std::chrono::milliseconds limit) {
    deadline.arm(limit);
    auto [error, written] = co_await http::async_write(stream, message, kAsTuple);
    static_cast<void>(written);
    deadline.disarm();
    co_return !error;
}

template <typename Stream>
runtime::Task<bool> write_response(Stream& stream, Deadline& deadline, HttpResponse answer, unsigned version,
                                   bool keep_alive, const ServeOptions& options) {
    http::response<http::string_body> message;
    message.version(version);
    message.result(static_cast<unsigned>(answer.status));
    for (const auto& [name, value] : answer.headers) message.insert(name, value);
    // Moved: a slide picture's answer is some hundred kilobytes.
    message.body() = std::move(answer.body);
    message.keep_alive(keep_alive);
    message.prepare_payload();
    co_return co_await write_message(stream, deadline, message, options.write_timeout);
}

// The answer to a request that could not be read, or nothing when the peer
// simply went away (or stayed silent) between requests.
std::optional<int> refusal_for(const beast::error_code& error, bool timed_out, bool begun) {
    if (timed_out) return begun ? std::optional<int>(408) : std::nullopt;
    if (error == http::error::body_limit) return 413;
    if (error == http::error::header_limit) return 431;
    if (error == http::error::end_of_stream || error == net::error::eof || error == net::error::connection_reset ||
        error == net::error::operation_aborted || error == net::error::broken_pipe || error == ssl::error::stream_truncated) {
        return std::nullopt;
    }
    return 400;
}

HttpResponse refusal_response(int status) {
    switch (status) {
        case 408: return text_response(status, "the request did not arrive in time");
        case 413: return text_response(status, "the request body is larger than 2 MiB");
        case 431: return text_response(status, "the request header is too large");
        default: return text_response(status, "malformed HTTP request");
    }
}

// Reads one request: its header within the idle time, its body within the
// read time. Errors as the parser and the deadline left them.
template <typename Stream>
runtime::Task<beast::error_code> read_request(Stream& stream, Deadline& deadline, beast::flat_buffer& buffer,
                                              http::request_parser<http::string_body>& parser, const ServeOptions& options) {
    deadline.arm(options.idle_timeout);
    auto [header_error, header_bytes] = co_await http::async_read_header(stream, buffer, parser, kAsTuple);
    static_cast<void>(header_bytes);
    deadline.disarm();
    if (header_error || parser.is_done()) co_return header_error;
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
        const bool continued = co_await write_message(stream, deadline, go_on, options.write_timeout);
        if (!continued) co_return net::error::broken_pipe;
    }
    deadline.arm(options.read_timeout);
    auto [body_error, body_bytes] = co_await http::async_read(stream, buffer, parser, kAsTuple);
    static_cast<void>(body_bytes);
    deadline.disarm();
    co_return body_error;
}

// Answers requests until the connection ends; true when it was handed over
// to a WebSocket session instead (which then owned and ended it). The ticket
// is given up by the first request that passed the token check.
template <typename Stream>
runtime::Task<bool> answer_requests(Stream& stream, AdmissionTicket& ticket, const Shared& shared) {
    const ServeOptions& options = shared.options;
    Deadline deadline(lowest(stream));
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(options.max_body_bytes);
        parser.header_limit(static_cast<std::uint32_t>(options.max_header_bytes));
        const beast::error_code error = co_await read_request(stream, deadline, buffer, parser, options);
        if (error) {
            const bool begun = parser.got_some() || buffer.size() > 0;
            if (const auto status = refusal_for(error, deadline.expired(), begun)) {
                co_await write_response(stream, deadline, refusal_response(*status), 11, false, options);
            }
            co_return false;
        }
        const auto& message = parser.get();
        HttpRequest request = to_request(message, shared.port);
        request.mark_authenticated = [&ticket] { ticket.leave(); };
        HttpResponse answer;
        try {
            answer = co_await shared.handler(request);
        } catch (const std::exception& e) {
            answer = text_response(500, fmt::format("internal error: {}", e.what()));
        }
        if (answer.upgrade && beast::websocket::is_upgrade(message)) {
            co_await run_websocket(std::move(stream), parser.release(), std::move(answer.upgrade), std::move(ticket),
                                   options.hello_timeout);
            co_return true;
        }
        const bool keep_alive = message.keep_alive();
        const bool written = co_await write_response(stream, deadline, std::move(answer), message.version(), keep_alive, options);
        if (!written) co_return false;
        if (!keep_alive) co_return false;
    }
}

runtime::Task<void> run_connection(tcp::socket accepted, std::shared_ptr<const Shared> shared) {
    // The socket, its timers and this task share one strand.
    beast::error_code error;
    const auto protocol = accepted.local_endpoint(error).protocol();
    if (error) co_return;
    const auto handle = accepted.release(error);
    if (error) co_return;
    tcp::socket socket(co_await net::this_coro::executor);
    socket.assign(protocol, handle, error);
    if (error) co_return;
    // An answer larger than the socket's send buffer leaves in several
    // writes; with Nagle's algorithm on, each short segment would wait for
    // the client's delayed acknowledgement (tens of milliseconds a picture).
    socket.set_option(tcp::no_delay(true), error);
    if (error) co_return;
    AdmissionTicket ticket = shared->admission->enter(socket);

    if (!shared->tls) {
        const bool handed_over = co_await answer_requests(socket, ticket, *shared);
        if (!handed_over) socket.shutdown(tcp::socket::shutdown_send, error);
        co_return;
    }
    ssl::stream<tcp::socket> secure(std::move(socket), shared->tls->context);
    ticket.follow(secure.next_layer());
    {
        Deadline deadline(secure.next_layer());
        deadline.arm(shared->options.read_timeout);
        auto [handshake_error] = co_await secure.async_handshake(ssl::stream_base::server, kAsTuple);
        deadline.disarm();
        if (handshake_error) co_return;
    }
    const bool handed_over = co_await answer_requests(secure, ticket, *shared);
    if (handed_over) co_return;
    Deadline closing(secure.next_layer());
    closing.arm(shared->options.write_timeout);
    auto [shutdown_error] = co_await secure.async_shutdown(kAsTuple);
    static_cast<void>(shutdown_error);
}

bool is_transient_accept_error(const beast::error_code& error) {
    const int value = error.value();
    return error.category() == net::error::get_system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM || value == ECONNABORTED ||
            value == EINTR || value == EPROTO || value == EPERM);
}

}  // namespace

struct Listener::Impl {
    explicit Impl(runtime::Executor executor) : acceptor(std::move(executor)) {}
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
};

Listener::Listener() = default;
Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::~Listener() = default;
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
std::uint16_t Listener::port() const { return impl_ ? impl_->port : 0; }

core::Result<Listener> bind_loopback(runtime::Executor executor, std::uint16_t port) {
    auto impl = std::make_unique<Listener::Impl>(std::move(executor));
    auto& acceptor = impl->acceptor;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    beast::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
    if (!error) acceptor.non_blocking(true, error);
    if (error) return core::fail(error.message());
    const auto bound = acceptor.local_endpoint(error);
    if (error) return core::fail(error.message());
    impl->port = bound.port();
    return Listener(std::move(impl));
}


core::Result<std::shared_ptr<TlsConfig>> load_tls_config(const std::filesystem::path& certificate,
                                                         const std::filesystem::path& key) {
    auto config = std::make_shared<TlsConfig>();
    auto& context = config->context;
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    beast::error_code error;
    context.use_certificate_chain_file(certificate.string(), error);
    if (error) return core::fail("could not load the certificate {}: {}", certificate.string(), error.message());
    context.use_private_key_file(key.string(), ssl::context::pem, error);
    if (error) return core::fail("could not load the private key {}: {}", key.string(), error.message());
    if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
        return core::fail("the private key {} does not belong to the certificate {}", key.string(),
                          certificate.string());
    }
    return config;
}

runtime::Task<core::Status> serve(runtime::Runtime& runtime, Listener listener, Handler handler,
                                  std::shared_ptr<TlsConfig> tls, ServeOptions options) {
    const std::uint16_t port = listener.port();
    auto admission = std::make_shared<Admission>(options.max_unauthenticated);
    auto shared = std::make_shared<const Shared>(
        Shared{std::move(handler), std::move(tls), options, std::move(admission), port});
    auto& acceptor = listener.impl().acceptor;
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kAsTuple);
        if (!error) {
            runtime.spawn(run_connection(std::move(socket), shared));
            continue;
        }
        if (error == net::error::operation_aborted) co_return core::fail("the listener was closed");
        if (!is_transient_accept_error(error)) co_return core::fail(error.message());
        // Out of descriptors or memory for a moment: let connections finish.
        co_await runtime::sleep(std::chrono::milliseconds(50));
    }
}

}  // namespace mcp_http

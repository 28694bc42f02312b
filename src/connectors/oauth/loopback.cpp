// The loopback listener the browser comes back to after the authorization
// page, and the wait for its redirect.
#include "auth/auth.h"
#include "auth/loopback_request.h"
#include "connectors/oauth/callback_listener.h"
#include "connectors/oauth/sign_in.h"
#include "connectors/oauth/url_rules.h"
#include "crypto/crypto.h"
#include "runtime/runtime.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace connectors::oauth {

namespace asio = boost::asio;
using asio::ip::tcp;

struct CallbackListener::Socket {
    tcp::acceptor acceptor;
};

namespace {

constexpr std::size_t kMaxRequestBytes = 8192;
constexpr std::string_view kCallbackPath = "/callback";
constexpr std::string_view kNotFoundResponse = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// What the redirect brought, judged against this attempt's state.
core::Result<std::string> outcome_of(const ParsedUrl& target, std::string_view state) {
    std::optional<std::string> code;
    std::optional<std::string> got_state;
    std::optional<std::string> error;
    // A repeated name keeps its last value: code=a&code=b gives b. A target without a query is
    // read as an empty one and ends at the mismatch text.
    for (auto& [name, value] : parse_form(target.query.value_or(""))) {
        if (name == "code") code = std::move(value);
        if (name == "state") got_state = std::move(value);
        if (name == "error") error = std::move(value);
    }
    // The checks run in this order, so a redirect with error=access_denied and no code gives the
    // server's refusal rather than the no-code text.
    if (error) return core::fail(fmt::format(fmt::runtime(kRefusedByServerText), *error));
    // A missing state counts as a wrong one. The check comes before the code is looked at, so a
    // code from another attempt is not handed on.
    if (!got_state || !crypto::constant_time_equal(*got_state, state)) return core::fail(std::string(kMismatchText));
    if (!code) return core::fail(std::string(kNoCodeText));
    return *code;
}

}  // namespace

CallbackListener::CallbackListener(std::unique_ptr<Socket> socket, int port) : socket_(std::move(socket)), port_(port) {}

// The error_code overload keeps close from throwing out of a destructor.
CallbackListener::~CallbackListener() {
    boost::system::error_code ignored;
    socket_->acceptor.close(ignored);
}

// The socket is already listening when this returns, so the redirect address is final and a
// browser that connects before wait_for_code runs is queued.
runtime::Task<core::Result<std::unique_ptr<CallbackListener>>> CallbackListener::open() {
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_unique<Socket>(Socket{tcp::acceptor(executor)});
    boost::system::error_code error;
    // Port 0 lets the system choose; the real number is read back from the bound socket below.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    socket->acceptor.open(endpoint.protocol(), error);
    // Each step runs only if the one before succeeded, so error still holds the first failure
    // afterwards.
    if (!error) socket->acceptor.bind(endpoint, error);
    if (!error) socket->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) co_return core::fail(fmt::format(fmt::runtime(kCallbackUnavailableText), error.message()));
    const tcp::endpoint bound = socket->acceptor.local_endpoint(error);
    if (error) co_return core::fail(error.message());
    // The constructor is private, which std::make_unique cannot reach.
    co_return std::unique_ptr<CallbackListener>(new CallbackListener(std::move(socket), bound.port()));
}

std::string CallbackListener::redirect_uri() const { return fmt::format("http://127.0.0.1:{}{}", port_, kCallbackPath); }

runtime::Task<core::Result<std::string>> wait_for_code(CallbackListener& listener, std::string state,
                                                       std::chrono::milliseconds connection_read) {
    tcp::acceptor& acceptor = listener.socket().acceptor;
    for (;;) {
        // Declared inside the loop so that every continue closes this connection before the next
        // accept.
        tcp::socket socket(acceptor.get_executor());
        boost::system::error_code accepted;
        co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, accepted));
        // An aborted accept is thrown, so a cancelled wait unwinds instead of passing for an
        // answer to the sign-in.
        if (accepted == asio::error::operation_aborted) throw boost::system::system_error(accepted);
        if (accepted) co_return core::fail(accepted.message());

        // A local process that connects and sends nothing must not hold the
        // sign-in up: its connection is dropped and the next one served.
        const auto line = co_await auth::read_request_line(socket, kMaxRequestBytes, connection_read);
        const auto target = line ? auth::request_target(*line) : std::nullopt;
        if (!target) continue;
        // The target still carries its query, as in /callback?code=a&state=b, so the path is
        // compared as a prefix.
        if (!target->starts_with(kCallbackPath)) {
            co_await auth::answer(socket, std::string(kNotFoundResponse));
            continue;
        }
        // The request names only a path, while parse_url needs a full address; the host put in
        // front is not used afterwards.
        auto parsed = parse_url("http://127.0.0.1" + std::string(*target));
        if (!parsed) co_return parsed.take_error();
        auto outcome = outcome_of(*parsed, state);
        // The browser must not claim success for a redirect that fails.
        std::string response = auth::html_response(outcome ? kSignedInPage : kSignInFailedPage);
        // Sent before returning, because the socket closes when the coroutine ends.
        co_await auth::answer(socket, std::move(response));
        co_return outcome;
    }
}

}  // namespace connectors::oauth

// The browser's way back: the loopback listener, reading its redirect, and
// the pages it answers with.
#include "auth/callback_listener.h"
#include "auth/loopback_request.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "paths/paths.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>


namespace auth {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// One read of the request; the browser sends its request line in the first
// packet, and nothing past it matters.
constexpr std::size_t kMaxRequestBytes = 4096;

constexpr std::string_view kEmptyPage = "<!doctype html><html><body></body></html>";

// Shown in the browser when the service sent the user back with an error.
constexpr std::string_view kFailurePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quenda</title><style>"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#ECECE8;"
    "color:#25262B;font-family:'Instrument Sans',ui-sans-serif,system-ui,sans-serif}"
    "main{max-width:20rem;padding:1.5rem;text-align:center}h1{margin:0;font-size:1.125rem;font-weight:600}"
    "p{margin:0.5rem 0 0;font-size:0.875rem;line-height:1.5;color:#5B5D66}</style></head>"
    "<body><main><h1>Sign-in failed</h1><p>Close this tab and try again from Quenda.</p></main></body></html>";

std::string redirect_response(std::string_view location) {
    return fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                       location);
}

// "+" is a blank, "%XX" a byte, any other "%" itself; bytes that are not
// UTF-8 become U+FFFD.
std::string decode_query_value(std::string_view value) {
    return core::to_utf8_lossy(core::percent_decode(value, core::PlusSign::space));
}

// The line feed is missing because read_request_line has already cut the text at the first one.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One read, bounded by the caller's time limit.
runtime::Task<std::string> read_request(tcp::socket& socket, std::size_t max_bytes) {
    std::string buffer(max_bytes, '\0');
    boost::system::error_code error;
    // Completes as soon as some bytes are there. Waiting for a full buffer would stall until the
    // time limit, as a browser keeps the connection open for its answer.
    const std::size_t got =
        co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    // Cancelled: by the time limit or because the wait is over. Either way
    // unwind rather than answer.
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    // Other errors, such as the peer closing early, give an empty text. It has no request target,
    // so wait_for_callback answers with the empty page and goes on listening.
    buffer.resize(error ? 0 : got);
    co_return buffer;
}

}  // namespace

runtime::Task<std::optional<std::string>> read_request_line(tcp::socket& socket, std::size_t max_bytes,
                                                            runtime::Duration read_limit) {
    auto read = read_request(socket, max_bytes);
    // Without a result the caller drops the connection unanswered, unlike after a failed read,
    // which comes back as an empty line.
    auto request = co_await runtime::with_timeout(std::move(read), read_limit, "a loopback connection's request");
    if (!request) co_return std::nullopt;
    const std::string text = core::to_utf8_lossy(*request);
    std::string_view line(text);
    // Without a line feed, find gives npos and the whole text counts as the line.
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    co_return std::string(line);
}

// Returns the second blank-separated word: "GET /callback?code=a HTTP/1.1" gives
// "/callback?code=a", and "GET" alone gives nothing. The result is a view into request_line, which
// must outlive it.
std::optional<std::string_view> request_target(std::string_view request_line) {
    std::size_t i = 0;
    for (int word = 0; word < 2; ++word) {
        while (i < request_line.size() && is_blank(request_line[i])) ++i;
        const std::size_t start = i;
        while (i < request_line.size() && !is_blank(request_line[i])) ++i;
        if (i == start) return std::nullopt;
        if (word == 1) return request_line.substr(start, i - start);
    }
    return std::nullopt;
}

// Takes the response by value so that the coroutine's frame keeps the bytes alive during the
// write. A failed write is ignored: the browser's page does not decide how the sign-in ends.
runtime::Task<void> answer(tcp::socket& socket, std::string response) {
    boost::system::error_code ignored;
    co_await asio::async_write(socket, asio::buffer(response), asio::redirect_error(asio::use_awaitable, ignored));
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

std::optional<CallbackParams> parse_callback(std::string_view request_line) {
    const auto found = request_target(request_line);
    if (!found) return std::nullopt;

    const std::string_view target = *found;
    const std::size_t question = target.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    CallbackParams params;
    std::size_t start = 0;
    // An empty query, as in a request for an icon, skips the loop and leaves the three members
    // unset.
    while (start <= query.size() && !query.empty()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        // A repeated key overwrites the earlier value, and "code" without "=" counts as present
        // but empty. Decoding comes after the split, so "code=a%26b" stays one pair and gives
        // "a&b".
        if (key == "code") params.code = decode_query_value(value);
        if (key == "state") params.state = decode_query_value(value);
        if (key == "error") params.error = decode_query_value(value);
        start = end + 1;
    }
    return params;
}

// Content-Length counts bytes, and so does body.size(), so non-ASCII text needs no special care.
std::string html_response(std::string_view body) {
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        body.size(), body);
}

runtime::Task<core::Result<Redirect>> wait_for_callback(tcp::acceptor& listener, std::string expected_state,
                                                        std::string base_url, runtime::Duration read_limit) {
    while (base_url.ends_with('/')) base_url.pop_back();
    const std::string success = fmt::format("{}{}?brand={}", base_url, kSuccessPath, paths::kBrandWord);

    for (;;) {
        // A fresh socket per round: `continue` destroys it, which closes that connection before
        // the next is accepted.
        tcp::socket socket(listener.get_executor());
        boost::system::error_code accepted;
        co_await listener.async_accept(socket, asio::redirect_error(asio::use_awaitable, accepted));
        // Cancellation has to unwind as an exception; returned as a failure, it would read as a
        // broken listener.
        if (accepted == asio::error::operation_aborted) throw boost::system::system_error(accepted);
        if (accepted) co_return core::fail("loopback accept failed: {}", accepted.message());

        // A local process that connects and says nothing must not hold the
        // sign-in up: it gets a few seconds, then the next connection is served.
        const auto line = co_await read_request_line(socket, kMaxRequestBytes, read_limit);
        if (!line) continue;

        const auto params = parse_callback(*line);
        const std::string empty_page = html_response(kEmptyPage);
        if (!params || (!params->code && !params->error)) {
            co_await answer(socket, empty_page);
            continue;
        }
        // The state is checked before a code or an error is believed, so an error redirect must
        // carry it too. The comparison takes constant time in order not to reveal how much of a
        // guess matched.
        if (!params->state || !crypto::constant_time_equal(*params->state, expected_state)) {
            co_await answer(socket, empty_page);
            co_return core::fail(std::string(kStateMismatchText));
        }
        // If both are present, the error wins here, and hub_login also looks at the error first,
        // so the page and the outcome agree.
        const std::string response = params->error ? html_response(kFailurePage) : redirect_response(success);
        co_await answer(socket, response);
        Redirect redirect;
        // One of the two is set by now; hub_login relies on that when it reads the code after
        // finding no error.
        redirect.code = params->code;
        redirect.error = params->error;
        co_return redirect;
    }
}

}  // namespace auth

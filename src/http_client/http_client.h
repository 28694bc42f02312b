// The one way the program talks HTTP to the outside world: the vendor's web
// service, Google's APIs and external MCP servers reached over HTTP all go
// through send().
//
// A request is synchronous: send() blocks the calling thread until the whole
// answer has arrived or the request has failed, so callers run it on the run
// time's blocking pool. Any thread may call it at any time; each thread keeps
// one connection cache of its own, so a thread that talks to the same host
// again reuses the open connection.
//
// TLS peer and host verification is always on, against the system's CA store.
// There is deliberately no switch to turn it off. Plain http:// is allowed
// (the loopback fakes of the tests use it); other schemes are refused.
//
// Failures are values, in two kinds:
//   * No answer at all (transport). The text names the host (and the port when
//     the URL gives one), never the full URL, a header or the body, because
//     those carry tokens and keys:
//         could not reach api.example.com: Could not resolve host: api.example.com
//         request to api.example.com timed out after 30 s
//         response from api.example.com exceeds the limit of 1048576 bytes
//         request to api.example.com failed: {the library's description}
//   * An answer with any status is a Response, not an error. check_status()
//     turns a non-2xx answer into an error whose text BEGINS WITH THE
//     THREE-DIGIT STATUS ("404 Not Found: {short body}"), and status_of_error()
//     reads that number back after the text has been passed up through TRY.
//
//     auto response = TRY(http_client::send_checked({
//         .method = "POST",
//         .url = http_client::with_query(base + "/v1/items", {{"fields", "id,name"}}),
//         .headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
//         .body = core::to_compact_json(item),
//     }));
//
// Nothing here logs a header, a body or a query string. With the debug switch
// on, one line per request gives the method, the URL without its query and
// user name, the status and the time taken.
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_client {

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

inline constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(60);
inline constexpr std::size_t kDefaultMaxResponseBytes = std::size_t{256} * 1024 * 1024;

struct Request {
    // Any HTTP method token, sent as written ("GET", "POST", "PATCH", ...).
    std::string method = "GET";
    // An absolute http:// or https:// URL.
    std::string url{};
    // Sent in this order after the few the library adds itself (Host,
    // Accept: */*, Content-Length). A header given here replaces the
    // library's own of the same name; an empty value is sent as an empty
    // header. No Content-Type is sent unless it is given here.
    Headers headers{};
    // Sent as is, byte for byte; an empty body sends no body (POST, PUT and
    // PATCH then say Content-Length: 0).
    std::string body{};
    // The whole exchange, connection included, must finish within this.
    std::chrono::milliseconds timeout = kDefaultTimeout;
    // A shorter limit for setting up the connection (and TLS) alone.
    std::optional<std::chrono::milliseconds> connect_timeout{};
    // 3xx answers are returned as they are unless this is set; then up to ten
    // redirects to http:// or https:// are followed.
    bool follow_redirects = false;
    // The most body bytes accepted; a longer answer is an error rather than
    // a way for a hostile server to exhaust memory.
    std::size_t max_response_bytes = kDefaultMaxResponseBytes;

    // Appends a header; for building a request step by step.
    Request& header(std::string name, std::string value) {
        headers.push_back({std::move(name), std::move(value)});
        return *this;
    }
};

struct Response {
    int status = 0;
    // As the server sent them, in order, names as written. After followed
    // redirects, only the final answer's headers.
    Headers headers{};
    std::string body{};

    bool ok() const { return status >= 200 && status < 300; }
    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
    // Every header of that name, in order (Set-Cookie, Link, ...).
    std::vector<std::string> header_values(std::string_view name) const;
};

// Sends the request and waits for the whole answer. Fails only when there is
// no answer (see above); a 404 or a 500 is a Response.
core::Result<Response> send(const Request& request);

// send(), telling also whether the server's answer had begun (its status
// line had arrived) when the request failed: a body that broke off or
// outran the time limit rather than no answer at all. False on success.
core::Result<Response> send_noting_answer_begun(const Request& request, bool& answer_begun);

// send() followed by check_status().
core::Result<Response> send_checked(const Request& request);

// Passes a 2xx answer through; any other status becomes the error text of
// status_error_text().
core::Result<Response> check_status(Response response);

// "{status} {reason}: {body excerpt}", e.g. "404 Not Found: no such file".
// The reason is left out for a status without a standard one, the colon and
// excerpt when the body is empty or blank.
std::string status_error_text(const Response& response);

// The status at the start of an error text made by check_status(), or
// nothing when the text does not begin with a three-digit status (transport
// failures and every other error).
std::optional<int> status_of_error(std::string_view error_text);

// Whether a failure of send() is the refusal of a body longer than the
// request's max_response_bytes.
bool is_size_limit_error(std::string_view error_text);

// The standard reason phrase ("Not Found"), or "" for a status without one.
std::string_view reason_phrase(int status);

// The body as a short, one-line text fit for an error message: ill-formed
// UTF-8 replaced, runs of white space folded to one blank, cut to at most
// `max_bytes` on a character boundary with "…" appended when cut.
std::string body_excerpt(std::string_view body, std::size_t max_bytes = 300);

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9
// - . _ ~), so the result is safe as one query name or value or one path
// segment. A blank becomes %20.
std::string url_encode(std::string_view component);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=two%20words" in the given order; "" for no pairs.
std::string query_string(const QueryPairs& pairs);

// The URL with the pairs appended as its query, after "?" or, when the URL
// already has a query, after "&". The URL must not have a fragment.
std::string with_query(std::string_view url, const QueryPairs& pairs);

}  // namespace http_client

// The local HTTP API's requests and answers, as the protective layers and the
// routes see them: plain values with no trace of the HTTP library, so that
// layers and routes can be tested without a socket.
#pragma once

#include "chart_channel/outcome.h"
#include "core/json_fwd.h"
#include "gslides/grant_mode.h"
#include "runtime/forward.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace browser_bridge {
class BridgeSocket;
}

namespace mcp_http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kJsonContentType = "application/json";

// A header value counts only when it reads as text: every byte a tab or in
// 0x20..0x7E. Anything else is treated as if the header were not sent.
bool is_header_text(std::string_view value);

// The first header of that name (ASCII case ignored) whose value is text.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

struct HttpRequest {
    std::string method;  // "GET", "POST", "OPTIONS", ...
    std::string target;  // as sent: path and query
    std::string path;    // the target without its query
    std::string query;   // after "?", without it; empty when none
    HeaderList headers;
    std::string body;
    // The port of the listener it arrived on; 0 when it came from no
    // listener (tests build requests by hand).
    std::uint16_t local_port = 0;
    // Set by the server, called on the way in once the request got past the
    // MCP token check: its connection then stops counting among the
    // unauthenticated ones that the server sheds when too many wait, before
    // the route's work (which may wait a long time) begins.
    std::function<void()> mark_authenticated;
    // How Google work done for this request meets a missing grant: the
    // presentation guard makes its routes wait for the user.
    gslides::client::GrantMode grant{};

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
    // Builds a request from a method and a target, splitting off the query.
    static HttpRequest make(std::string method, std::string target);
};

// Runs a connection upgraded to a WebSocket, to its end.
using UpgradeSession = std::function<runtime::Task<void>(std::shared_ptr<browser_bridge::BridgeSocket>)>;

struct HttpResponse {
    int status = 200;
    HeaderList headers;  // Content-Type included when there is a body
    std::string body;
    // Set by a route that takes the request as a WebSocket upgrade: the
    // server answers 101 and hands the connection over.
    UpgradeSession upgrade;

    // Replaces every header of that name (ASCII case ignored).
    void set_header(std::string_view name, std::string value);
    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// A bare status: the protective layers' refusals and the preflight answer.
HttpResponse bare_status(int status);
// A plain-text body: route failures and refusal texts.
HttpResponse text_response(int status, std::string text);
// A JSON value with the members of every object in ascending key order.
HttpResponse json_response(const core::Json& value, int status = 200);
// JSON text written by the caller (records with a declared member order).
HttpResponse json_text_response(std::string text, int status = 200);
HttpResponse bytes_response(std::string bytes, std::string content_type, int status = 200);

// A route's failure: an HTTP status and the plain text it answers. The same
// value the chart windows' channel and the file heads fail with, so their
// failures pass through routes unchanged.
using RouteError = chart_channel::Failure;

inline HttpResponse to_response(const RouteError& error) { return text_response(error.status, error.message); }

// Internal faults: 500 with the fault's text.
RouteError internal_err(std::string text);

}  // namespace mcp_http

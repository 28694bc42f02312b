// The protective layers every request of the local HTTP API passes before
// its route, on the loopback listener and the add-in's HTTPS listener alike.
// Outermost first:
//
//   loopback host   the Host header must name this machine (127.0.0.1,
//                   localhost or ::1), on every path: a web page that had a
//                   name of its own resolve to 127.0.0.1 (DNS rebinding) can
//                   reach the port, but not with its own name as the Host.
//   cross-origin    answers preflights of the accepted origins, refuses
//                   foreign extension and add-in origins, and adds the
//                   cross-origin headers on the way back;
//   token           demands the MCP token, except on the bridge-facing paths
//                   and the liveness probe;
//   guard           on the file, Google-document, developer, export and
//                   presentation-preview paths: no Origin at all, and the
//                   token even when the token layer is switched off.
//
// Refusals are a bare status with an empty body. A refusal of an inner layer
// passes back through the outer ones, so an accepted origin can read it.
// The layers keep no state: the token file is looked at for every checked
// request (one stat() while it stays the same), so a replaced token takes
// effect at once.
#pragma once

#include "core/result.h"
#include "mcp_http/http_message.h"
#include "runtime/forward.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>

namespace mcp_http {

using Handler = std::function<runtime::Task<HttpResponse>(HttpRequest&)>;

// Where the token comes from; the Hub's is browser_bridge::ensure_mcp_token,
// called inline. Tests hand in their own.
using TokenSource = std::function<runtime::Task<core::Result<std::string>>()>;

struct LayerOptions {
    TokenSource token;
    // browser_bridge::mcp_auth_required() at the time of each request.
    std::function<bool()> auth_required;
};

LayerOptions hub_layer_options();

// Path classes.
bool is_addin_path(std::string_view path);
bool is_extension_path(std::string_view path);
bool is_guarded_path(std::string_view path);
bool is_token_exempt_path(std::string_view path);

// Whether a Host value names this machine as its listener knows it: one of
// "localhost", "127.0.0.1" or "[::1]" (as written), alone or followed by
// ":" and the decimal digits of `port` (the listener's; 0 accepts any port
// number). Everything else is refused: DNS rebinding protection rests on
// this check being exact ("localhost:5847@evil.example", "[::1]evil" and
// "localhost:evil" are foreign).
bool is_loopback_host(std::string_view host_value, std::uint16_t port);

// The MCP token a request presents: "x-plotwright-token", else an
// Authorization value "Bearer {token}" (capital B, one blank).
std::optional<std::string> presented_token(const HttpRequest& request);

// The cross-origin answer headers; nothing at all without an origin, no
// allow-origin for an origin that is not header text.
void apply_chrome_extension_cors(HeaderList& headers, const std::optional<std::string>& origin, bool private_network);
void apply_office_addin_cors(HeaderList& headers, const std::optional<std::string>& origin, bool private_network);

// Wraps the routes in the four layers, outermost first as listed above.
Handler with_protective_layers(Handler routes, LayerOptions options);

}  // namespace mcp_http

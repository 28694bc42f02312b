/*
 * Wraps a route handler in nested coroutines, each of which either answers a request itself or
 * awaits the next handler inwards. One HttpRequest is passed by reference through the whole chain,
 * and the response returns along the same path, where only the cross-origin layer changes it. The
 * path predicates decide which rules apply to a request, and the token layer and the guard share
 * token_refusal and one LayerOptions. The order matters: preflights have to be answered before a
 * token is asked for, because browsers send them without one.
 */
#include "mcp_http/layers.h"

#include "browser_bridge/tokens.h"
#include "core/text.h"
#include "features/features.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <array>
#include <memory>

namespace mcp_http {
namespace {

constexpr std::string_view kTokenHeader = "x-plotwright-token";
constexpr std::string_view kBearerPrefix = "Bearer ";
constexpr std::string_view kAllowMethods = "GET, POST, OPTIONS";
constexpr std::string_view kExtensionAllowHeaders =
    "content-type, x-plotwright-token, authorization, x-plotwright-bridge-token";
constexpr std::string_view kAddinAllowHeaders =
    "content-type, x-plotwright-token, authorization, x-plotwright-bridge-token, x-plotwright-request-id, "
    "x-plotwright-hub-epoch, x-plotwright-width, x-plotwright-height";
constexpr std::string_view kExtensionScheme = "chrome-extension://";

// Compared as whole paths, not as prefixes: a path below one of these, such as
// "/mcp/browser/chart/1", still needs the token. None of them is a guarded path.
constexpr std::array<std::string_view, 14> kTokenExempt{
    "/mcp/port",
    "/mcp/browser/config",
    "/mcp/browser/ws",
    "/mcp/browser/windows",
    "/mcp/browser/sessions",
    "/mcp/browser/chart",
    "/mcp/browser/export_png",
    "/mcp/browser/export_upload",
    "/mcp/pptx/config",
    "/mcp/pptx/ws",
    "/mcp/pptx/windows",
    "/mcp/pptx/sessions",
    "/mcp/pptx/chart",
    "/mcp/pptx/export_upload",
};

// Tests for presence only, so a header with an empty value counts too.
bool has_any_header(const HttpRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return core::iequals_ascii(header.first, name); });
}

// The character after the root must be a slash: "/mcp/pptx" and "/mcp/pptx/ws" match,
// "/mcp/pptxfoo" does not. The size test comes first and keeps the index in range.
bool is_path_or_under(std::string_view path, std::string_view root) {
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

void apply_cors(HeaderList& headers, const std::optional<std::string>& origin, bool private_network,
                std::string_view allow_headers) {
    if (!origin) return;
    auto set = [&](std::string_view name, std::string value) {
        // Drops what the route may have set under this name, in any letter case, so that the
        // answer carries the header once; browsers reject a repeated allow-origin.
        std::erase_if(headers, [&](const auto& header) { return core::iequals_ascii(header.first, name); });
        headers.emplace_back(std::string(name), std::move(value));
    };
    // The origin is the request's own text echoed back, so it is checked before it becomes a
    // response header. The other headers are set either way.
    if (is_header_text(*origin)) set("access-control-allow-origin", *origin);
    set("access-control-allow-methods", std::string(kAllowMethods));
    set("access-control-allow-headers", std::string(allow_headers));
    if (private_network) set("access-control-allow-private-network", "true");
}

runtime::Task<HttpResponse> check_host(HttpRequest& request, const Handler& next) {
    // Exactly one Host header: with two, a proxy or a server library may
    // pick the other one than this check looked at.
    const std::string* host = nullptr;
    // Walks the whole list instead of asking for one header, since a second Host has to be
    // noticed. The pointer refers into request.headers, which stays unchanged while it is in use.
    for (const auto& [name, value] : request.headers) {
        if (!core::iequals_ascii(name, "host")) continue;
        if (host) co_return bare_status(403);
        host = &value;
    }
    if (!host || !is_loopback_host(*host, request.local_port)) co_return bare_status(403);
    co_return co_await next(request);
}

// Add-in paths are settled first and accept only the add-in's origin. Elsewhere an extension
// origin must be an allowed one on every path, while another foreign origin is refused only on the
// extension paths. Requests without an Origin pass through untouched to the token check.
runtime::Task<HttpResponse> cors_chrome_extension(HttpRequest& request, const Handler& next) {
    const auto origin = request.header("origin");
    if (is_addin_path(request.path)) {
        const auto asked = request.header("access-control-request-private-network");
        const bool private_network = asked && core::iequals_ascii(*asked, "true");
        if (!origin) co_return co_await next(request);
        if (!features::expected_office_addin_identity(*origin)) co_return bare_status(403);
        if (request.method == "OPTIONS") {
            HttpResponse preflight = bare_status(204);
            apply_office_addin_cors(preflight.headers, origin, private_network);
            co_return preflight;
        }
        // The headers are added after the inner layers have answered, so a 401 from the token
        // layer gets them as well.
        HttpResponse response = co_await next(request);
        apply_office_addin_cors(response.headers, origin, private_network);
        co_return response;
    }
    if (!origin) co_return co_await next(request);
    const bool allowed = features::is_allowed_chrome_extension_origin(*origin);
    if (!allowed && (is_extension_path(request.path) || origin->starts_with(kExtensionScheme))) {
        co_return bare_status(403);
    }
    // An ordinary web origin on another path goes on inwards but gets no cross-origin headers from
    // this layer; its OPTIONS request is not answered here either.
    if (!allowed) co_return co_await next(request);
    if (request.method == "OPTIONS") {
        HttpResponse preflight = bare_status(204);
        apply_chrome_extension_cors(preflight.headers, origin, true);
        co_return preflight;
    }
    HttpResponse response = co_await next(request);
    apply_chrome_extension_cors(response.headers, origin, true);
    co_return response;
}

// 0 when the presented token is right, else the refusal's status.
runtime::Task<int> token_refusal(const LayerOptions& options, std::optional<std::string> presented) {
    auto expected = co_await options.token();
    // Tested before the presented token, so a failing token source gives 500 even to a request
    // that presents none.
    if (!expected.ok()) co_return 500;
    if (!presented) co_return 401;
    co_return browser_bridge::token_matches(*expected, *presented) ? 0 : 401;
}

runtime::Task<HttpResponse> mcp_auth_middleware(HttpRequest& request, const Handler& next, const LayerOptions& options) {
    if (is_token_exempt_path(request.path)) co_return co_await next(request);
    // Switched off, the check is waived only for local programs: a request
    // that a web page made (it carries an Origin) still needs the token.
    if (!options.auth_required() && !has_any_header(request, "origin")) co_return co_await next(request);
    // A refusal of 0 converts to false and lets the request through.
    if (const int refused = co_await token_refusal(options, presented_token(request))) co_return bare_status(refused);
    co_return co_await next(request);
}

// Never asks auth_required, which is why the token holds here even when the layer outside has
// waived it. With that layer active, a guarded request has its token checked twice.
runtime::Task<HttpResponse> presentation_guard(HttpRequest& request, const Handler& next, const LayerOptions& options) {
    if (!is_guarded_path(request.path)) co_return co_await next(request);
    if (has_any_header(request, "origin")) co_return bare_status(403);
    auto presented = presented_token(request);
    // Only valid UTF-8 is trimmed; other bytes are compared as they came. A missing token stays
    // missing and gives 401.
    if (presented && core::is_valid_utf8(*presented)) presented = std::string(core::trim_unicode_whitespace(*presented));
    if (const int refused = co_await token_refusal(options, std::move(presented))) co_return bare_status(refused);
    // An agent's work on a document: a missing Google grant is shown to the
    // user, who is given time to answer it.
    request.grant.wait = true;
    co_return co_await next(request);
}

}  // namespace

LayerOptions hub_layer_options() {
    LayerOptions options;
    // Checked on the connection's own thread: in steady state it costs one
    // stat(). Sending it to the blocking pool would let anything that fills
    // the pool (slow file reads) stall every token-checked route.
    options.token = []() -> runtime::Task<core::Result<std::string>> { co_return browser_bridge::ensure_mcp_token(); };
    options.auth_required = &browser_bridge::mcp_auth_required;
    return options;
}

bool is_addin_path(std::string_view path) { return is_path_or_under(path, "/mcp/pptx"); }
bool is_extension_path(std::string_view path) { return is_path_or_under(path, "/mcp/browser"); }

bool is_guarded_path(std::string_view path) {
    // The roots end in a slash, so "/mcp/file/x" is guarded but "/mcp/file" alone is not.
    for (const std::string_view root : {"/mcp/file/", "/mcp/gslides/", "/mcp/gdocs/", "/mcp/dev/"}) {
        if (path.starts_with(root)) return true;
    }
    return path == "/mcp/export_png" || path == "/mcp/export_svg" || path == "/mcp/presentation_preview";
}

bool is_token_exempt_path(std::string_view path) {
    return std::find(kTokenExempt.begin(), kTokenExempt.end(), path) != kTokenExempt.end();
}

bool is_loopback_host(std::string_view host_value, std::uint16_t port) {
    std::string_view rest;
    bool named = false;
    // Matching a prefix only selects the name; what follows it decides. "localhost.example" leaves
    // ".example", which fails the colon test below. The comparison is case-sensitive.
    for (const std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (host_value.starts_with(name)) {
            rest = host_value.substr(name.size());
            named = true;
            break;
        }
    }
    if (!named) return false;
    // A Host without a port is accepted whatever port the listener has.
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    const std::string_view digits = rest.substr(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // Without a listener (a request built by hand) any port number will do.
    if (port == 0) return digits.size() <= 5;
    // Compared as text, so for port 5847 "localhost:5847" passes and "localhost:05847" does not,
    // and a long run of digits cannot overflow.
    return digits == std::to_string(port);
}

std::optional<std::string> presented_token(const HttpRequest& request) {
    // Once this header is found, Authorization is not looked at, even if the token given here is
    // wrong.
    if (auto token = request.header(kTokenHeader)) return token;
    const auto authorization = request.header("authorization");
    if (authorization && authorization->starts_with(kBearerPrefix)) return authorization->substr(kBearerPrefix.size());
    return std::nullopt;
}

void apply_chrome_extension_cors(HeaderList& headers, const std::optional<std::string>& origin, bool private_network) {
    apply_cors(headers, origin, private_network, kExtensionAllowHeaders);
}

void apply_office_addin_cors(HeaderList& headers, const std::optional<std::string>& origin, bool private_network) {
    apply_cors(headers, origin, private_network, kAddinAllowHeaders);
}

// Built from the inside out, each handler being moved into the closure that wraps it. The layer
// coroutines hold references to the handlers and options inside those closures, so the returned
// Handler must outlive every task started from it, as must the request.
Handler with_protective_layers(Handler routes, LayerOptions options) {
    auto shared = std::make_shared<const LayerOptions>(std::move(options));
    Handler guarded = [routes = std::move(routes), shared](HttpRequest& request) {
        return presentation_guard(request, routes, *shared);
    };
    Handler tokened = [guarded = std::move(guarded), shared](HttpRequest& request) {
        return mcp_auth_middleware(request, guarded, *shared);
    };
    Handler cors = [tokened = std::move(tokened)](HttpRequest& request) { return cors_chrome_extension(request, tokened); };
    return [cors = std::move(cors)](HttpRequest& request) { return check_host(request, cors); };
}

}  // namespace mcp_http

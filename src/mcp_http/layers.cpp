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

bool has_any_header(const HttpRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return core::iequals_ascii(header.first, name); });
}

bool is_path_or_under(std::string_view path, std::string_view root) {
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

void apply_cors(HeaderList& headers, const std::optional<std::string>& origin, bool private_network,
                std::string_view allow_headers) {
    if (!origin) return;
    auto set = [&](std::string_view name, std::string value) {
        std::erase_if(headers, [&](const auto& header) { return core::iequals_ascii(header.first, name); });
        headers.emplace_back(std::string(name), std::move(value));
    };
    if (is_header_text(*origin)) set("access-control-allow-origin", *origin);
    set("access-control-allow-methods", std::string(kAllowMethods));
    set("access-control-allow-headers", std::string(allow_headers));
    if (private_network) set("access-control-allow-private-network", "true");
}

runtime::Task<HttpResponse> check_host(HttpRequest& request, const Handler& next) {
    const auto host = request.header("host");
    if (!host || !is_loopback_host(*host)) co_return bare_status(403);
    co_return co_await next(request);
}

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
        HttpResponse response = co_await next(request);
        apply_office_addin_cors(response.headers, origin, private_network);
        co_return response;
    }
    if (!origin) co_return co_await next(request);
    const bool allowed = features::is_allowed_chrome_extension_origin(*origin);
    if (!allowed && (is_extension_path(request.path) || origin->starts_with(kExtensionScheme))) {
        co_return bare_status(403);
    }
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
    if (!expected.ok()) co_return 500;
    if (!presented) co_return 401;
    co_return browser_bridge::token_matches(*expected, *presented) ? 0 : 401;
}

runtime::Task<HttpResponse> mcp_auth_middleware(HttpRequest& request, const Handler& next, const LayerOptions& options) {
    if (is_token_exempt_path(request.path)) co_return co_await next(request);
    // Switched off, the check is waived only for local programs: a request
    // that a web page made (it carries an Origin) still needs the token.
    if (!options.auth_required() && !has_any_header(request, "origin")) co_return co_await next(request);
    if (const int refused = co_await token_refusal(options, presented_token(request))) co_return bare_status(refused);
    co_return co_await next(request);
}

runtime::Task<HttpResponse> presentation_guard(HttpRequest& request, const Handler& next, const LayerOptions& options) {
    if (!is_guarded_path(request.path)) co_return co_await next(request);
    if (has_any_header(request, "origin")) co_return bare_status(403);
    auto presented = presented_token(request);
    if (presented && core::is_valid_utf8(*presented)) presented = std::string(core::trim_unicode_whitespace(*presented));
    if (const int refused = co_await token_refusal(options, std::move(presented))) co_return bare_status(refused);
    co_return co_await next(request);
}

}  // namespace

LayerOptions hub_layer_options() {
    LayerOptions options;
    options.token = []() -> runtime::Task<core::Result<std::string>> {
        co_return co_await runtime::run_blocking(&browser_bridge::ensure_mcp_token);
    };
    options.auth_required = &browser_bridge::mcp_auth_required;
    return options;
}

bool is_addin_path(std::string_view path) { return is_path_or_under(path, "/mcp/pptx"); }
bool is_extension_path(std::string_view path) { return is_path_or_under(path, "/mcp/browser"); }

bool is_guarded_path(std::string_view path) {
    for (const std::string_view root : {"/mcp/file/", "/mcp/gslides/", "/mcp/gdocs/", "/mcp/dev/"}) {
        if (path.starts_with(root)) return true;
    }
    return path == "/mcp/export_png" || path == "/mcp/export_svg" || path == "/mcp/presentation_preview";
}

bool is_token_exempt_path(std::string_view path) {
    return std::find(kTokenExempt.begin(), kTokenExempt.end(), path) != kTokenExempt.end();
}

std::string_view host_name_of(std::string_view host) {
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        return host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    const auto colon = host.rfind(':');
    return colon == std::string_view::npos ? host : host.substr(0, colon);
}

bool is_loopback_host(std::string_view host_value) {
    const std::string_view name = host_name_of(host_value);
    return name == "127.0.0.1" || name == "localhost" || name == "::1";
}

std::optional<std::string> presented_token(const HttpRequest& request) {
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

/*
 * Chooses the addresses for Google access: the published ones, or one loopback origin that stands
 * in for all the services. endpoints_at_start reads the override variable and, in isolated mode,
 * hands it to endpoints_from_override, which checks it and rebuilds it as a bare origin for
 * GoogleEndpoints::loopback. A refused value is logged and the published addresses are used, so a
 * bad override does not stop start-up.
 */
#include "gslides/endpoints.h"

#include <cctype>

#include "core/env.h"
#include "core/log.h"
#include "gslides/url_parts.h"
#include "session/session.h"

namespace gslides::client {
namespace {

constexpr std::string_view kLogTag = "gslides";

// The service address rule already names the loopback hosts: plain http
// is allowed to them and to nothing else.
bool is_loopback_host_name(std::string_view host) {
    return session::check_service_address("http://" + std::string(host)).ok();
}

}  // namespace

// Trailing slashes are cut because slides_base() and its siblings append paths that begin with
// "/". The origin is taken as given: the loopback check belongs to endpoints_from_override, which
// runs it before calling this.
GoogleEndpoints GoogleEndpoints::loopback(std::string_view origin) {
    GoogleEndpoints endpoints;
    std::string base(origin);
    while (!base.empty() && base.back() == '/') base.pop_back();
    endpoints.slides_api = base;
    endpoints.docs_api = base;
    endpoints.google_api = base;
    endpoints.docs_host = base;
    // The .invalid domain is reserved and names no real host, so the loopback origin is not taken
    // for cloud storage.
    endpoints.storage_host = "storage.invalid";
    const auto parts = parse_url(base);
    endpoints.content_scheme = parts.ok() ? parts->scheme : "http";
    endpoints.content_domains = {parts.ok() ? parts->host : "127.0.0.1"};
    return endpoints;
}

core::Result<GoogleEndpoints> endpoints_from_override(std::string_view value) {
    std::string_view trimmed = value;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    auto parts = parse_url(trimmed);
    if (!parts.ok()) return core::fail("\"{}\" is not an address: {}", trimmed, parts.error());
    if (parts->scheme != "http" && parts->scheme != "https") {
        return core::fail("\"{}\" is not an http or https address", trimmed);
    }
    if (!is_loopback_host_name(parts->host)) {
        return core::fail("\"{}\" is not on this machine (127.0.0.0/8, localhost or [::1])", trimmed);
    }
    if (parts->has_user || parts->has_query || parts->has_fragment || (parts->path != "/" && !parts->path.empty())) {
        return core::fail("\"{}\" is not a bare origin (scheme, host and port only)", trimmed);
    }
    std::string origin = parts->scheme + "://" + parts->host;
    if (!parts->port.empty()) origin += ":" + parts->port;
    return GoogleEndpoints::loopback(origin);
}

GoogleEndpoints endpoints_at_start(bool isolated) {
    const auto value = core::env_var(std::string(kGoogleOverrideVariable).c_str());
    if (!value || value->empty()) return GoogleEndpoints::google();
    // This comes before parsing, so outside isolated mode the log names the variable but not its
    // value.
    if (!isolated) {
        core::log_line(kLogTag, "ignoring {}: it is honoured in isolated mode only", kGoogleOverrideVariable);
        return GoogleEndpoints::google();
    }
    auto endpoints = endpoints_from_override(*value);
    if (!endpoints.ok()) {
        core::log_line(kLogTag, "ignoring {}: {}", kGoogleOverrideVariable, endpoints.error());
        return GoogleEndpoints::google();
    }
    core::log_line(kLogTag, "Google's APIs are served by {} ({})", endpoints->slides_api, kGoogleOverrideVariable);
    return std::move(endpoints).value();
}

}  // namespace gslides::client

// The liveness probe and the bridge's configuration: no chart window, no
// signed-in user, no token (who may read the configuration is decided by the
// cross-origin layer alone).
#include "browser_bridge/frames.h"
#include "browser_bridge/state.h"
#include "mcp_http/routes.h"
#include "runtime/runtime.h"

#include <mutex>

namespace mcp_http {
namespace {

constexpr std::uint32_t kHeartbeatIntervalMs = 25000;
constexpr std::string_view kAddinService = "plotwright-hub-pptx-bridge";

// The bridge token, or "" before the server start filled it.
std::string bridge_token(const HttpState& http) {
    auto& slot = http.bridge().bridge_token;
    std::lock_guard lock(slot.mutex);
    return slot.value;
}

}  // namespace

runtime::Task<HttpResponse> route_mcp_port(const HttpState& http, HttpRequest&) {
    co_return json_response(core::Json{{"port", http.bridge().http_port.load(std::memory_order_acquire)}});
}

runtime::Task<HttpResponse> route_browser_config(const HttpState& http, HttpRequest&) {
    co_return json_response(core::Json{{"heartbeatIntervalMs", kHeartbeatIntervalMs},
                                       {"protocolVersion", browser_bridge::kBridgeProtocolVersion},
                                       {"token", bridge_token(http)},
                                       {"wsPath", browser_bridge::kExtensionSocketPath}});
}

runtime::Task<HttpResponse> route_pptx_config_http(const HttpState& http, HttpRequest&) {
    co_return json_response(core::Json{{"heartbeatIntervalMs", kHeartbeatIntervalMs},
                                       {"protocolVersion", browser_bridge::kBridgeProtocolVersion},
                                       {"service", kAddinService},
                                       {"token", bridge_token(http)},
                                       {"wsPath", browser_bridge::kAddinSocketPath}});
}

}  // namespace mcp_http

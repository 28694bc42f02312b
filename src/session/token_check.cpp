// Asking the service whether the session's token is still good.
#include "core/log.h"
#include "http_client/http_client.h"
#include "paths/paths.h"
#include "session/session.h"

namespace session {

TokenCheck ensure_authenticated(SessionState& state, std::chrono::milliseconds timeout) {
    const auto current = load(state);
    if (!current) return {TokenVerdict::no_session, {}};
    if (const auto verdict = cached_verdict(state)) {
        return {*verdict ? TokenVerdict::accepted : TokenVerdict::rejected, {}};
    }
    const auto base = hub_base_url();
    if (!base.ok()) return {TokenVerdict::unreachable, base.error()};

    http_client::Request request;
    request.url = *base + std::string(kValidateTokenPath);
    request.timeout = timeout;
    request.header("Authorization", "Bearer " + current->token)
        .header("Accept", "application/json")
        .header("X-Plotwright-Client", "hub")
        .header("X-Hub-Brand", paths::kBrandWord);
    // Only the status matters; a long body is not worth reading.
    request.max_response_bytes = 64 * 1024;
    const auto response = http_client::send(request);
    if (!response.ok()) {
        // No verdict is kept: an unreachable service is no evidence either
        // way, and the next request asks again.
        core::log_line("session", "validate-token failed: {}", response.error());
        return {TokenVerdict::unreachable, response.error()};
    }
    if (response->ok()) {
        set_verdict(state, true);
        return {TokenVerdict::accepted, {}};
    }
    if (response->status == 401 || response->status == 403) {
        clear(state);
        return {TokenVerdict::rejected, {}};
    }
    return {TokenVerdict::unchecked, http_client::status_error_text(*response)};
}

}  // namespace session

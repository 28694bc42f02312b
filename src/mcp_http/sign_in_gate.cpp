/*
 * Turns the session's token verdict into a route's answer: Done lets the caller go on, while a
 * RouteError carries the status and JSON body to send instead. A verdict held in memory is used
 * directly; otherwise ensure_authenticated runs on the blocking pool under the sign_in_check
 * limit. Both paths meet in one switch.
 */
#include "mcp_http/sign_in_gate.h"

#include "core/json.h"
#include "paths/paths.h"
#include "runtime/runtime.h"
#include "session/session.h"

#include <fmt/format.h>

namespace mcp_http {
namespace {

RouteError refusal(int status, std::string_view error, std::string message) {
    return RouteError{status, core::to_sorted_json(core::Json{{"error", error}, {"message", std::move(message)}})};
}

}  // namespace

// The task holds http by reference, so the caller must keep it alive until the await finishes.
runtime::Task<RouteStatus> require_hub_auth(const HttpState& http) {
    session::SessionState& sessions = http.session();
    const auto limit = http.timings.sign_in_check;
    // A verdict already in memory is answered here, without a turn through
    // the blocking pool and back.
    std::optional<session::TokenCheck> known = session::known_authentication(sessions);
    if (!known) {
        auto check = [&sessions, limit] { return session::ensure_authenticated(sessions, limit); };
        known = co_await runtime::run_blocking(check);
    }
    const session::TokenCheck& outcome = *known;
    const std::string_view brand = paths::kProductName;
    switch (outcome.verdict) {
        case session::TokenVerdict::accepted:
        // An unchecked verdict passes just like an accepted one, so Done doesn't prove that the
        // service confirmed the token.
        case session::TokenVerdict::unchecked:
            co_return Done{};
        case session::TokenVerdict::no_session:
            co_return refusal(401, kNotAuthenticated,
                              fmt::format("Sign in to {} first: open {} and complete sign-in, then retry.", brand, brand));
        case session::TokenVerdict::rejected:
            co_return refusal(401, kNotAuthenticated,
                              fmt::format("Your {} session expired or was revoked. Open {}, sign in again, then retry.",
                                          brand, brand));
        // Leaves the switch for the 503 below, which a verdict without its own case would reach
        // too.
        case session::TokenVerdict::unreachable:
            break;
    }
    co_return refusal(503, kServiceUnreachable,
                      fmt::format("Hub could not reach the {} service to confirm your sign-in ({}). Check the "
                                  "connection, then retry.",
                                  brand, outcome.detail));
}

}  // namespace mcp_http

// Signing the user in with the service through the system's browser.
//
// The front end calls `hub_login` with the service's address. The Hub listens
// once on 127.0.0.1 (a port the system picks), sends the browser to the
// service's sign-in page with a PKCE challenge (RFC 7636, S256) and a random
// state, and waits for the browser to come back to
// "http://127.0.0.1:{port}/callback" with an authorization code. The code and
// its verifier are exchanged for a session token at "/api/hub/exchange"; the
// session is stored (session::store) and token, name and e-mail go back to
// the front end.
//
// At most one sign-in is pending: a newer one cancels the older, which ends
// with "login cancelled". `hub_reopen_login` opens the pending page again and
// `hub_cancel_login` ends it.
//
// Bounds, so that nothing on this machine can hold sign-in up: the wait for
// the browser ends after 300 s ("login timed out"); each connection to the
// listener gets a few seconds to send its request before it is dropped; the
// exchange has 30 s. The service's address must pass
// session::check_service_address (https, or http on loopback), so the code
// and the token never travel in the clear.
//
// Nothing here logs the token, the code or the verifier, and no error text
// carries them.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Shell;
class BrowserOpener;
}  // namespace platform

namespace session {
class SessionState;
}

namespace auth {

// The event that carries the start address to every window, before the
// browser is asked to open it.
inline constexpr std::string_view kAuthUrlEvent = "hub-auth-url";

inline constexpr std::string_view kCancelledText = "login cancelled";
inline constexpr std::string_view kTimedOutText = "login timed out";
inline constexpr std::string_view kStateMismatchText = "state mismatch";
inline constexpr std::string_view kNoLoginText = "no login in progress";
inline constexpr std::string_view kExchangeMissingTokenText = "exchange response missing token";

inline constexpr std::string_view kExchangePath = "/api/hub/exchange";
inline constexpr std::string_view kSuccessPath = "/auth/hub/google/success";

struct LoginTimings {
    // How long the browser has to come back with a code.
    std::chrono::milliseconds callback_wait = std::chrono::seconds(300);
    // How long one connection to the listener may take to send its request.
    std::chrono::milliseconds connection_read = std::chrono::seconds(5);
    // How long the code exchange with the service may take.
    std::chrono::milliseconds exchange = std::chrono::seconds(30);
};

// What `hub_login` answers: {"token", "name", "email"}, absent ones null.
struct HubAuthResult {
    std::string token;
    std::optional<std::string> name;
    std::optional<std::string> email;

    bool operator==(const HubAuthResult&) const = default;
};
core::Json to_json(const HubAuthResult& result);

// The sign-in in progress: its start address, its identity, and the sending
// end of its cancel signal. Made only by hub_login.
struct PendingLogin;

// The managed state of sign-in: at most one pending sign-in. The lock is held
// for a few statements at a time, never across a wait.
class HubLoginState {
public:
    explicit HubLoginState(LoginTimings timings = {});
    ~HubLoginState();
    HubLoginState(const HubLoginState&) = delete;
    HubLoginState& operator=(const HubLoginState&) = delete;

    const LoginTimings& timings() const { return timings_; }

    // Takes the pending sign-in out and signals it, which ends it with
    // "login cancelled". Nothing pending: nothing happens.
    void cancel_current();
    // Removes the pending sign-in only if it is the one with this id, so a
    // sign-in that was superseded never removes its successor.
    void clear_if(std::string_view login_id);
    // Makes `login` the pending sign-in; one still there is dropped, which
    // ends it with "login cancelled".
    void begin(std::unique_ptr<PendingLogin> login);
    // The pending sign-in's start address.
    std::optional<std::string> pending_url() const;

    // Runs, in the order registered, after a sign-in's session was stored:
    // the modules that sync with the service for the user start over (chart
    // defaults, project registration and sync). A hook runs on a worker of
    // the run time and must only start its work, never wait for it.
    void on_signed_in(std::function<void()> hook);
    std::vector<std::function<void()>> signed_in_hooks() const;

private:
    const LoginTimings timings_;
    mutable std::mutex mutex_;
    std::unique_ptr<PendingLogin> pending_;
    std::vector<std::function<void()>> signed_in_hooks_;
};

// What a sign-in needs of the application. Everything outlives the sign-in.
struct LoginContext {
    platform::Shell& shell;
    HubLoginState& logins;
    session::SessionState& sessions;
    std::shared_ptr<platform::BrowserOpener> browser;
};

// ---------------------------------------------------------------- front-end commands

// `hub_login` {baseUrl, method?}: the whole sign-in; a task of the run time.
// Fails with one of the texts listed in the module's tests and comments:
// "unsupported hub login method: {}", the service-address refusal,
// "failed to bind loopback listener: {}", "failed to read loopback port: {}",
// "loopback accept failed: {}", "state mismatch", "login timed out",
// "login cancelled", "login failed: {}", and the exchange's failures.
runtime::Task<core::Result<HubAuthResult>> hub_login(LoginContext context, std::string base_url,
                                                     std::optional<std::string> method);
// `hub_reopen_login`: opens the pending sign-in's page again;
// "no login in progress" when there is none.
core::Status hub_reopen_login(HubLoginState& logins, platform::BrowserOpener& browser);
// `hub_cancel_login`: ends the pending sign-in, if any. Never fails.
void hub_cancel_login(HubLoginState& logins);

// ---------------------------------------------------------------- steps

// "password" -> "/auth/hub/password", "sso" -> "/auth/hub/sso", "google" and
// "" -> "/auth/hub/google", compared exactly; otherwise
// "unsupported hub login method: {}".
core::Result<std::string_view> auth_start_path(std::string_view method);

// Percent-encodes every UTF-8 byte except ASCII letters, digits and "-._~",
// with upper-case hex digits.
std::string urlencode(std::string_view text);

// PKCE: a verifier of 64 lower-case hex digits (two random UUIDs without
// hyphens), and its S256 challenge, base64url of its SHA-256 without padding.
std::string make_code_verifier();
std::string code_challenge(std::string_view verifier);
// The state, made like a verifier.
std::string make_state();

// The parameters of the browser's redirect.
struct CallbackParams {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
    bool operator==(const CallbackParams&) const = default;
};
// Reads "code", "state" and "error" from the query of an HTTP request line
// ("GET /callback?code=...&state=... HTTP/1.1"); nothing when the line has no
// request target. The path is not looked at.
std::optional<CallbackParams> parse_callback(std::string_view request_line);

// An HTTP 200 answer with an HTML body, closing the connection.
std::string html_response(std::string_view body);

// POSTs {"code", "code_verifier"} to the service's exchange and reads
// "token" and user.name / user.email from the answer. Failures:
// "token exchange request failed: {}", "token exchange failed: HTTP {status} {reason}",
// "invalid exchange response: {}", "exchange response missing token".
core::Result<HubAuthResult> exchange_code(std::string_view base_url, std::string_view code,
                                          std::string_view verifier,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Brings the Hub to the front: on the main thread, activates the application,
// un-minimises and shows every window and focuses the first with a request
// for the user's attention. Returns at once.
void focus_hub_window(platform::Shell& shell);

}  // namespace auth

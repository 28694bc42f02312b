// The signed-in user of the service, and where the Hub keeps it.
//
// One SessionState per run holds the session. The first load() looks for it,
// in the place the build and the environment choose:
//   * the OS credential store (platform::CredentialStore), item
//     com.quenda.app / "hub-session", when one answers on this machine;
//   * otherwise the file "session.json" in the product folder (mode 0600);
//   * in isolated mode, PLOTWRIGHT_SESSION_TOKEN (and _EMAIL) when set.
// A session found in an older place (the session file, the front end's
// "pw-store.json", the credential store in file mode) is moved into the place
// in use. After the first load every answer comes from memory until store()
// or clear() changes it.
//
// Every client of the service takes its bearer token from load() (or token())
// and its address from hub_base_url() on each request. The address must be
// https, or plain http to this machine only, so the token never crosses a
// network in the clear.
//
// Secrets: the token is never logged and never part of an error text. The
// session file and every file we create that holds a token are made 0600
// before a byte is written; the product folder is 0700.
//
// Threads: every function may be called from any thread. The first load()
// holds the state's lock through its work (up to a 5 s credential-store read
// and a few file operations) and callers wait for it; keep it off the run
// time's workers (run_blocking) like any other blocking call.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class CredentialStore;
}

namespace session {

// Where and how the session is kept.
inline constexpr std::string_view kKeychainAccount = "hub-session";
inline constexpr std::string_view kSessionFileName = "session.json";
inline constexpr std::string_view kAdoptionMarkerName = "keychain-adopted";
inline constexpr std::string_view kWebviewTokenKey = "pw_token";
inline constexpr std::string_view kWebviewUserKey = "pw_hub_user";
inline constexpr std::chrono::seconds kKeychainReadLimit{5};
inline constexpr std::chrono::seconds kVerdictLifetime{300};

struct Session {
    std::string token;
    std::optional<std::string> name;
    std::optional<std::string> email;

    bool operator==(const Session&) const = default;
};

// The stored form: {"token", "name", "email"} in this order, the absent ones
// left out. Compact for the credential store, pretty for the session file.
core::Json session_to_json(const Session& session);
// Reads a stored session: one JSON object with a string "token" that is not
// blank, and "name" and "email" each a string, null or missing. Anything else
// is no session.
std::optional<Session> parse_session(std::string_view text);

struct SessionOptions {
    // The machine's credential store; null when it has none.
    std::shared_ptr<platform::CredentialStore> credentials;
    // How long a credential-store read may take before the session file is
    // used instead (the keyring may be waiting for the user to unlock it).
    std::chrono::milliseconds keychain_read_limit = kKeychainReadLimit;
    // The monotonic clock that verdicts are timed with; empty: steady_clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The managed state that start-up registers: the cached session, whether it
// was looked for, and the service's latest verdict on the token.
class SessionState {
public:
    explicit SessionState(SessionOptions options = {});
    ~SessionState();
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // Runs at every clear(), after the stores were emptied: modules that hold
    // something derived from the session (Google access tokens) forget it.
    void on_clear(std::function<void()> forget);

    struct Internals;
    Internals& internals() const { return *internals_; }

private:
    std::unique_ptr<Internals> internals_;
};

// The signed-in user, or nothing. The first call of a run looks in the stores
// (and moves a session found in an older place); later calls answer a copy.
std::optional<Session> load(SessionState& state);
// load()'s token.
std::optional<std::string> token(SessionState& state);
// Persists the session (credential store, else the session file), then makes
// it the signed-in user with the verdict "accepted". The error is the session
// file's, since a failing credential store falls back to the file.
core::Status store(SessionState& state, Session session);
// Signs out: deletes the credential-store item (outside isolated mode), the
// session file and the front end's copy of the token in "pw-store.json", runs
// the on_clear hooks, and records no session with the verdict "rejected".
void clear(SessionState& state);

// {"signedIn", "name", "email", "degraded", "devAuthBypass"}. "degraded" is
// true while the session file stands in for a credential store: none answers
// on this machine, writing to it failed, or file mode was chosen.
core::Json status(SessionState& state);

// The service's verdict on the token, kept for 300 s.
void set_verdict(SessionState& state, bool accepted);
// true (accepted), false (rejected), or nothing when no verdict was recorded
// in the last 300 s.
std::optional<bool> cached_verdict(const SessionState& state);

// The service's answer on the session's token, asked with GET
// "/api/validate-token" when no verdict younger than 300 s is kept.
inline constexpr std::string_view kValidateTokenPath = "/api/validate-token";
inline constexpr std::chrono::milliseconds kTokenCheckLimit{12'000};

enum class TokenVerdict {
    accepted,     // 2xx now, or an accepted verdict kept
    no_session,   // nobody is signed in
    rejected,     // 401 or 403 now (the session is then cleared), or a rejected verdict kept
    unchecked,    // the service answered something else: no verdict, the next call asks again
    unreachable,  // no answer (or no usable service address); no verdict is kept
};

struct TokenCheck {
    TokenVerdict verdict = TokenVerdict::no_session;
    // Why the service could not give a verdict (unchecked, unreachable);
    // never holds the token.
    std::string detail;
};

// Blocking (the first load, the request); keep it off the run time's workers.
TokenCheck ensure_authenticated(SessionState& state, std::chrono::milliseconds timeout = kTokenCheckLimit);
// ensure_authenticated's answer when memory alone gives it (the session
// loaded, and a kept verdict unless nobody is signed in); nothing when it
// would have to look in the stores or ask the service, or while a first load
// holds the state. Never blocks: a worker may ask it first.
std::optional<TokenCheck> known_authentication(SessionState& state);

// Whether the session lives in the credential store: PLOTWRIGHT_SESSION_STORE
// "keychain" or "file" (trimmed, exact) decides; isolated mode uses the file;
// otherwise the credential store when one answers on this machine (asked once
// per run).
bool use_keychain(SessionState& state);

// One item of the credential store under the service com.quenda.app. The
// connector registry keeps its secrets under the account "connectors".
struct CredentialEntry {
    std::shared_ptr<platform::CredentialStore> store;
    std::string service;
    std::string account;

    // The secret, or nothing when no item exists.
    core::Result<std::optional<std::string>> read() const;
    core::Status write(std::string_view secret) const;
    // False when there was no item.
    core::Result<bool> remove() const;
};

// "no OS credential store: {}" when the machine has none that answers;
// "could not address the credential: {}" for an unusable account name.
core::Result<CredentialEntry> entry_for(const SessionState& state, std::string_view account);

// The service's base address: PLOTWRIGHT_URL, else PLOTWRIGHT_HUB_URL (each
// trimmed, trailing "/" removed, ignored when nothing is left), else the
// build's endpoint for the release channel (PLOTWRIGHT_ENV, else
// PLOTWRIGHT_HUB_ENV: "acceptance" or production). Read on every call. Never
// empty, never ending in "/"; an address that check_service_address refuses
// is an error, never an answer.
core::Result<std::string> hub_base_url();

// Passes https addresses with a host, and http ones only on a loopback host
// (127.0.0.0/8, [::1], localhost) for local development and tests; refuses
// everything else with kInsecureServiceAddressText.
core::Status check_service_address(std::string_view address);
inline constexpr std::string_view kInsecureServiceAddressText =
    "refusing the service address \"{}\": it must be https, or http on a loopback address "
    "(127.0.0.0/8, ::1, localhost)";

// ---------------------------------------------------------------- front-end commands

// `hub_session_status`: status().
core::Json hub_session_status(SessionState& state);
// `hub_clear_session`: clear(); answers null.
void hub_clear_session(SessionState& state);
// `set_hub_authenticated` {authenticated}: set_verdict(); answers null.
void set_hub_authenticated(SessionState& state, bool authenticated);
// `hub_session_token`: load()'s token, or null.
std::optional<std::string> hub_session_token(SessionState& state);

}  // namespace session

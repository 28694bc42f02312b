/*
 * Holds the signed-in session in memory and persists it in the credential store or the session
 * file. The first load() runs look_up, which takes a session from the environment in isolated
 * mode, or else lets choose_store pick between a search in keychain mode and one in file mode.
 * After that load() answers from memory, under the state's mutex, until store() or clear()
 * replaces the session. Both change the persisted copy first and memory afterwards, and both
 * record a verdict with its time, which cached_verdict and known_authentication let expire. The
 * last four functions only forward to the others.
 */
#include "session/session.h"

#include "core/env.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "paths/paths.h"
#include "platform/credential_store.h"
#include "session/internals.h"

#include <filesystem>

namespace session {
namespace {

using Internals = SessionState::Internals;

// The name the fallback log line gives the platform.
constexpr std::string_view kOperatingSystem = "linux";

std::optional<std::string> environment_token() {
    auto value = core::env_var("PLOTWRIGHT_SESSION_TOKEN");
    if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
    const std::string_view trimmed = core::trim_unicode_whitespace(*value);
    if (trimmed.empty()) return std::nullopt;
    // trimmed is a view into value, so the text is copied before value goes out of scope.
    return std::string(trimmed);
}

// Isolated runs may be handed their session by whoever starts them; nothing
// is read or written for it.
std::optional<Session> isolated_environment_session() {
    if (!paths::isolated_home()) return std::nullopt;
    auto token = environment_token();
    if (!token) return std::nullopt;
    return Session{.token = std::move(*token), .name = std::nullopt, .email = core::env_var("PLOTWRIGHT_SESSION_EMAIL")};
}

// Persists into the store in use; the session file whenever the credential
// store is not used or refuses twice.
core::Status write_persisted(Internals& state, const Session& session) {
    if (choose_store(state) != StoreChoice::keychain) {
        state.fallback_in_use = true;
        return write_session_file(session);
    }
    auto first = write_to_keychain(state, session);
    if (first) {
        // The file goes only after the store has taken the session; removed any earlier, a failed
        // write could cost the last copy.
        remove_session_file();
        state.fallback_in_use = false;
        return {};
    }
    auto second = write_to_keychain(state, session);
    if (second) {
        core::log_line("session", "credential store write succeeded on retry (first: {})", first.error());
        remove_session_file();
        state.fallback_in_use = false;
        return {};
    }
    core::log_line("session", "no usable credential store on {}, storing the session in a file instead: {}",
                   kOperatingSystem, second.error());
    state.fallback_in_use = true;
    return write_session_file(session);
}

// The front end's sign-in, copied into the session file.
std::optional<Session> adopt_webview_into_file() {
    auto adopted = read_webview_store();
    if (!adopted) return std::nullopt;
    // A failed write is only logged: the session is still returned and serves this run from
    // memory.
    if (auto written = write_session_file(*adopted); !written) {
        core::log_line("session", "could not adopt the webview token: {}", written.error());
    }
    return adopted;
}

// A store that answers "missing" and one that fails are handled apart. Only the first lets an
// older session be moved in, with the session file preferred to the front end's copy. After a
// failure nothing is written to the store.
std::optional<Session> look_up_in_keychain_mode(Internals& state) {
    auto read = read_from_keychain(state);
    switch (read.kind) {
        case KeychainRead::Kind::found:
            return std::move(read.session);
        case KeychainRead::Kind::missing: {
            auto older = read_session_file();
            if (!older) older = read_webview_store();
            if (!older) return std::nullopt;
            // On success write_persisted also removes the session file, which completes the move.
            // If it fails, the older session is still returned for this run.
            if (auto moved = write_persisted(state, *older); !moved) {
                core::log_line("session", "could not move the session to the keychain: {}", moved.error());
            }
            return older;
        }
        case KeychainRead::Kind::failed:
            break;
    }
    // The store is there but not answering (locked, or waiting for the user):
    // use the file this run and leave everything where it is.
    state.fallback_in_use = true;
    if (auto from_file = read_session_file()) return from_file;
    return adopt_webview_into_file();
}

// A session the credential store kept before file mode was chosen is moved
// into the session file, once: the marker keeps later runs from asking again.
std::optional<Session> adopt_from_keychain_once(Internals& state) {
    const auto marker = keychain_adoption_marker();
    if (marker) {
        std::error_code ec;
        if (std::filesystem::exists(*marker, ec)) return std::nullopt;
        // Written before the read, so an attempt that fails or times out also counts as the one
        // try, and later runs do not wait for the store again. Without a marker path the store is
        // asked each time.
        write_adoption_marker(*marker);
    }
    auto read = read_from_keychain(state);
    if (read.kind != KeychainRead::Kind::found) return std::nullopt;
    if (auto written = write_session_file(*read.session); written) {
        // Deleted only once the file holds the session, so one persisted copy exists at every
        // step.
        delete_from_keychain(state);
    } else {
        core::log_line("session", "could not adopt the keychain session: {}", written.error());
    }
    return std::move(read.session);
}

// The session file wins over everything else. The credential store is tried next, but only when
// file mode was chosen outside isolated mode, so an isolated run does not take over the session of
// a normal one. The front end's copy comes last.
std::optional<Session> look_up_in_file_mode(Internals& state, StoreChoice choice) {
    if (choice == StoreChoice::file_no_store) state.fallback_in_use = true;
    if (auto from_file = read_session_file()) return from_file;
    // Without a credential store there is nothing to adopt from it.
    if (choice == StoreChoice::file_chosen && !paths::isolated_home()) {
        if (auto adopted = adopt_from_keychain_once(state)) return adopted;
    }
    return adopt_webview_into_file();
}

// Called by load() with the state's mutex held, so the helpers work on Internals directly rather
// than through load() or store(). A session from the environment returns before choose_store, so
// no store is probed for it.
std::optional<Session> look_up(Internals& state) {
    if (auto given = isolated_environment_session()) return given;
    const StoreChoice choice = choose_store(state);
    if (choice == StoreChoice::keychain) return look_up_in_keychain_mode(state);
    return look_up_in_file_mode(state, choice);
}

}  // namespace

SessionState::SessionState(SessionOptions options) : internals_(std::make_unique<Internals>(std::move(options))) {}

// Defined here because unique_ptr needs the complete Internals type to destroy it, and the header
// only declares that type.
SessionState::~SessionState() = default;

void SessionState::on_clear(std::function<void()> forget) {
    std::lock_guard lock(internals_->hooks_mutex);
    // Hooks are kept as long as the state and cannot be taken back, so whatever forget refers to
    // must stay valid until then.
    internals_->clear_hooks.push_back(std::move(forget));
}

core::Json session_to_json(const Session& session) {
    core::Json out = core::Json::object();
    out["token"] = session.token;
    if (session.name) out["name"] = *session.name;
    if (session.email) out["email"] = *session.email;
    return out;
}

// Wrong types reject the whole text, not just the field: {"token":"t","name":5} is no session,
// while {"token":"t","name":null} is one without a name.
std::optional<Session> parse_session(std::string_view text) {
    auto parsed = core::read_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const core::Json& object = *parsed;
    const auto token = object.find("token");
    if (token == object.end() || !token->is_string()) return std::nullopt;
    const auto& value = token->get_ref<const std::string&>();
    // Trimming serves only to test for a blank token; the value is kept exactly as stored,
    // surrounding blanks included.
    if (!core::is_valid_utf8(value) || core::trim_unicode_whitespace(value).empty()) return std::nullopt;

    Session session;
    session.token = value;
    for (auto [key, field] : {std::pair{"name", &session.name}, std::pair{"email", &session.email}}) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) continue;
        if (!it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    return session;
}

// The variable is read on every call and beats isolated mode; a word other than the two known ones
// falls through to the defaults. "keychain" is returned without a probe, so reads and writes must
// still cope with a store that does not answer.
StoreChoice choose_store(Internals& state) {
    if (auto choice = core::env_var("PLOTWRIGHT_SESSION_STORE"); choice && core::is_valid_utf8(*choice)) {
        const std::string_view word = core::trim_unicode_whitespace(*choice);
        if (word == "file") return StoreChoice::file_chosen;
        if (word == "keychain") return StoreChoice::keychain;
    }
    if (paths::isolated_home()) return StoreChoice::file_chosen;
    // The probe's outcome is fixed for the life of the state: a store that becomes available later
    // is not noticed. call_once also makes concurrent callers wait for the first probe.
    std::call_once(state.store_probe_once, [&] {
        if (!state.options.credentials) {
            state.store_unavailable = "this system has none";
            return;
        }
        if (auto ready = state.options.credentials->probe(); !ready) state.store_unavailable = ready.error();
    });
    return state.store_unavailable ? StoreChoice::file_no_store : StoreChoice::keychain;
}

bool use_keychain(SessionState& state) { return choose_store(state.internals()) == StoreChoice::keychain; }

std::optional<Session> load(SessionState& handle) {
    Internals& state = handle.internals();
    std::lock_guard lock(state.mutex);
    if (!state.loaded) {
        state.session = look_up(state);
        // Set even when nothing was found, so a signed-out run searches the stores just once.
        state.loaded = true;
    }
    return state.session;
}

std::optional<std::string> token(SessionState& state) {
    auto session = load(state);
    if (!session) return std::nullopt;
    return std::move(session->token);
}

core::Status store(SessionState& handle, Session session) {
    Internals& state = handle.internals();
    // An error returns here, before memory is touched, so the previous session and verdict stay in
    // force.
    TRY(write_persisted(state, session));
    std::lock_guard lock(state.mutex);
    state.session = std::move(session);
    state.loaded = true;
    state.verdict = std::pair(true, state.now());
    return {};
}

void clear(SessionState& handle) {
    Internals& state = handle.internals();
    if (!paths::isolated_home()) delete_from_keychain(state);
    remove_session_file();
    forget_webview_sign_in();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(state.hooks_mutex);
        // The hooks run on a copy, with neither mutex held, so a hook may call on_clear() or
        // load() without blocking on this thread. Memory is reset only after they have run.
        hooks = state.clear_hooks;
    }
    for (const auto& forget : hooks) forget();
    std::lock_guard lock(state.mutex);
    state.session.reset();
    // Marks the search as done, so the next load() answers "nobody" instead of looking again and
    // picking up a token still set in the environment.
    state.loaded = true;
    state.verdict = std::pair(false, state.now());
}

core::Json status(SessionState& handle) {
    // load() has to come before the "degraded" flag is read, because the first search may set that
    // flag.
    const auto session = load(handle);
    core::Json out = core::Json::object();
    out["signedIn"] = session.has_value();
    out["name"] = session && session->name ? core::Json(*session->name) : core::Json(nullptr);
    out["email"] = session && session->email ? core::Json(*session->email) : core::Json(nullptr);
    out["degraded"] = handle.internals().fallback_in_use.load();
    out["devAuthBypass"] = false;
    return out;
}

void set_verdict(SessionState& handle, bool accepted) {
    Internals& state = handle.internals();
    std::lock_guard lock(state.mutex);
    state.verdict = std::pair(accepted, state.now());
}

std::optional<bool> cached_verdict(const SessionState& handle) {
    const Internals& state = handle.internals();
    std::lock_guard lock(state.mutex);
    if (!state.verdict) return std::nullopt;
    // The age is cut to whole seconds: at 299.9 s it is 299 and the verdict still counts, at 300 s
    // it is dropped.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(state.now() - state.verdict->second);
    if (age >= kVerdictLifetime) return std::nullopt;
    return state.verdict->first;
}

std::optional<TokenCheck> known_authentication(SessionState& handle) {
    const Internals& state = handle.internals();
    // try_to_lock keeps this from waiting behind a first load(), which holds the mutex during its
    // store reads. A busy lock gives the same answer as an unknown state: nothing.
    std::unique_lock lock(state.mutex, std::try_to_lock);
    if (!lock.owns_lock() || !state.loaded) return std::nullopt;
    // Checked before the verdict, so after clear() the answer is no_session, although a "rejected"
    // verdict is also on record.
    if (!state.session) return TokenCheck{TokenVerdict::no_session, {}};
    if (!state.verdict) return std::nullopt;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(state.now() - state.verdict->second);
    if (age >= kVerdictLifetime) return std::nullopt;
    return TokenCheck{state.verdict->first ? TokenVerdict::accepted : TokenVerdict::rejected, {}};
}

core::Json hub_session_status(SessionState& state) { return status(state); }

void hub_clear_session(SessionState& state) { clear(state); }

void set_hub_authenticated(SessionState& state, bool authenticated) { set_verdict(state, authenticated); }

std::optional<std::string> hub_session_token(SessionState& state) { return token(state); }

}  // namespace session

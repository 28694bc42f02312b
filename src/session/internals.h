// What SessionState holds, and the module's steps that its public functions
// are built from. Private to the session module.
#pragma once

#include "session/session.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace session {

using MonotonicTime = std::chrono::steady_clock::time_point;

struct SessionState::Internals {
    explicit Internals(SessionOptions opts) : options(std::move(opts)) {}

    MonotonicTime now() const { return options.now ? options.now() : std::chrono::steady_clock::now(); }

    const SessionOptions options;

    // Guards the three fields below. The first load() holds it through its
    // whole look-up, so concurrent first callers cause one look-up only.
    mutable std::mutex mutex;
    std::optional<Session> session;
    bool loaded = false;
    std::optional<std::pair<bool, MonotonicTime>> verdict;

    // True while the session file stands in for the credential store. Read
    // and written without the lock: it is a report, not a decision.
    std::atomic<bool> fallback_in_use{false};

    // Whether a credential store answers, asked once per run: the answer
    // does not change while the desktop session lasts.
    std::once_flag store_probe_once;
    std::optional<std::string> store_unavailable;

    std::mutex hooks_mutex;
    std::vector<std::function<void()>> clear_hooks;
};

// Why the session lives where it lives.
enum class StoreChoice {
    keychain,       // the credential store
    file_chosen,    // the session file, by PLOTWRIGHT_SESSION_STORE or isolated mode
    file_no_store,  // the session file, because no credential store answers
};
StoreChoice choose_store(SessionState::Internals& state);

// ---------------------------------------------------------------- credential store

struct KeychainRead {
    enum class Kind { found, missing, failed };
    Kind kind = Kind::failed;
    std::optional<Session> session;
};

core::Result<CredentialEntry> entry_for_store(std::shared_ptr<platform::CredentialStore> store,
                                              std::string_view account);
// The read on a thread of its own, given up after the state's limit.
KeychainRead read_from_keychain(const SessionState::Internals& state);
// The read itself, without a limit; touches nothing but the store.
KeychainRead read_from_keychain_blocking(std::shared_ptr<platform::CredentialStore> store);
core::Status write_to_keychain(const SessionState::Internals& state, const Session& session);
void delete_from_keychain(const SessionState::Internals& state);

// ---------------------------------------------------------------- files

std::optional<Session> read_session_file();
core::Status write_session_file(const Session& session);
void remove_session_file();
// The product folder's marker that the one-time adoption from the credential
// store was tried; nothing when the product folder cannot be determined.
std::optional<std::filesystem::path> keychain_adoption_marker();
void write_adoption_marker(const std::filesystem::path& marker);
// The sign-in the front end kept in its key-value store "pw-store.json".
std::optional<Session> read_webview_store();
// Removes that sign-in, so that the next run does not adopt it again.
void forget_webview_sign_in();


}  // namespace session

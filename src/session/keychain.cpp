// The session's item in the OS credential store.
#include "core/json.h"
#include "core/log.h"
#include "paths/paths.h"
#include "platform/credential_store.h"
#include "session/internals.h"

#include <condition_variable>
#include <thread>

namespace session {
namespace {

// "5s" for whole seconds, "0.25s" otherwise (tests shorten the limit).
std::string seconds_text(std::chrono::milliseconds limit) {
    // Dividing by 1000.0 keeps the fraction and {:g} drops trailing zeros: 5000 ms gives "5s", 250
    // ms gives "0.25s".
    return fmt::format("{:g}s", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

// Needs a non-null store, which entry_for_store makes sure of before it builds an entry.
core::Result<std::optional<std::string>> CredentialEntry::read() const { return store->read(service, account); }

core::Status CredentialEntry::write(std::string_view secret) const { return store->write(service, account, secret); }

core::Result<bool> CredentialEntry::remove() const { return store->remove(service, account); }

// The null check comes first because probe() goes through the pointer. The store is probed on
// every call, unlike in choose_store, which asks once per run.
core::Result<CredentialEntry> entry_for_store(std::shared_ptr<platform::CredentialStore> store,
                                              std::string_view account) {
    if (!store) return core::fail("no OS credential store: this system has none");
    if (auto ready = store->probe(); !ready) return core::fail("no OS credential store: {}", ready.error());
    if (account.empty()) return core::fail("could not address the credential: the account name is empty");
    return CredentialEntry{std::move(store), paths::kAppIdentifier, std::string(account)};
}

core::Result<CredentialEntry> entry_for(const SessionState& state, std::string_view account) {
    return entry_for_store(state.internals().options.credentials, account);
}

// Reads on the calling thread and sets no time limit; read_from_keychain adds one. "failed" means
// the store gave no answer, so the caller turns to the session file. "missing" means it answered
// without a usable session, so an older one may be moved in.
KeychainRead read_from_keychain_blocking(std::shared_ptr<platform::CredentialStore> store) {
    auto entry = entry_for_store(std::move(store), kKeychainAccount);
    if (!entry) {
        core::log_line("session", "no OS credential store available: {}", entry.error());
        return {KeychainRead::Kind::failed, std::nullopt};
    }
    auto secret = entry->read();
    if (!secret) {
        core::log_line("session", "could not read the OS credential store: {}", secret.error());
        return {KeychainRead::Kind::failed, std::nullopt};
    }
    if (!*secret) return {KeychainRead::Kind::missing, std::nullopt};
    auto session = parse_session(**secret);
    // An item that does not parse counts as missing, so in keychain mode a session found in an
    // older place is written over it.
    if (!session) return {KeychainRead::Kind::missing, std::nullopt};
    return {KeychainRead::Kind::found, std::move(session)};
}

KeychainRead read_from_keychain(const SessionState::Internals& state) {
    // The reader may outlive this call (and the state) when the keyring keeps
    // it waiting, so everything it touches is its own.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<KeychainRead> read;
        // Set even when the read threw, so the waiter wakes at once instead of sitting out the
        // limit; read is then still empty.
        bool finished = false;
    };
    // Owned by both threads and freed by the last one, so a reader that ends after the timeout
    // still has a valid place to write.
    auto outcome = std::make_shared<Outcome>();
    const auto limit = state.options.keychain_read_limit;
    try {
        std::thread([outcome, store = state.options.credentials] {
            std::optional<KeychainRead> read;
            // An exception that left the thread's function would end the process through
            // std::terminate.
            try {
                read = read_from_keychain_blocking(store);
            } catch (...) {
                // Reported below as a store that did not answer.
            }
            std::lock_guard lock(outcome->mutex);
            outcome->read = std::move(read);
            outcome->finished = true;
            outcome->arrived.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        core::log_line("session", "could not start the OS credential store read: {}", e.what());
        return {KeychainRead::Kind::failed, std::nullopt};
    }

    std::unique_lock lock(outcome->mutex);
    // The predicate covers spurious wakeups and a reader that finished before the wait began. The
    // return value is not needed, since the next line looks at read itself.
    outcome->arrived.wait_for(lock, limit, [&] { return outcome->finished; });
    if (outcome->read) return std::move(*outcome->read);
    core::log_line("session",
                   "the OS credential store did not answer within {} — it is probably waiting for the user to allow "
                   "access. Falling back to the session file.",
                   seconds_text(limit));
    return {KeychainRead::Kind::failed, std::nullopt};
}

// Unlike the read, this runs on the calling thread with no time limit set here. Encoding
// exceptions become an error status, so write_persisted handles them like a refused write.
core::Status write_to_keychain(const SessionState::Internals& state, const Session& session) {
    const auto entry = TRY(entry_for_store(state.options.credentials, kKeychainAccount));
    std::string secret;
    try {
        secret = core::to_compact_json(session_to_json(session));
    } catch (const std::exception& e) {
        return core::fail("failed to encode session: {}", e.what());
    }
    if (auto written = entry.write(secret); !written) {
        return core::fail("failed to write to the OS credential store: {}", written.error());
    }
    return {};
}

void delete_from_keychain(const SessionState::Internals& state) {
    auto entry = entry_for_store(state.options.credentials, kKeychainAccount);
    if (!entry) return;
    // This tests for an error, not for the bool inside: a result of false, meaning there was no
    // item, passes without a log line.
    if (auto removed = entry->remove(); !removed) {
        core::log_line("session", "could not clear the OS credential store: {}", removed.error());
    }
}

}  // namespace session

// The OS credential store: one secret per (service, account), kept by the
// desktop's keyring rather than in a file of ours.
//
// On Linux the store is the Secret Service (the freedesktop.org keyring API
// that GNOME Keyring and KeePassXC answer on the session bus), reached through
// libsecret. A machine without a session bus, or with a bus on which nobody
// answers for the Secret Service (a CI runner, a bare server, a container),
// has no credential store: probe() says so at once instead of letting a
// caller wait for D-Bus time-outs, and every operation fails the same way.
//
// Every method may be called from any thread and may block (D-Bus round
// trips, the keyring asking the user to unlock it), so callers keep them off
// the run time's workers and bound them with a time limit of their own where
// a user is waiting.
//
// Error texts never carry the secret.
#pragma once

#include "core/result.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Whether the store can be used now; the error says why not.
    virtual core::Status probe() = 0;

    // The secret; nothing when no item exists for the service and account.
    virtual core::Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;

    // Creates the item or replaces its secret.
    virtual core::Status write(std::string_view service, std::string_view account, std::string_view secret) = 0;

    // Deletes the item; false when there was none.
    virtual core::Result<bool> remove(std::string_view service, std::string_view account) = 0;
};

struct SecretServiceOptions {
    // How long finding the session bus and the Secret Service on it may take.
    std::chrono::milliseconds probe_timeout = std::chrono::seconds(2);
    // How long one read, write or delete may take, a keyring prompt included.
    std::chrono::milliseconds operation_timeout = std::chrono::seconds(20);
};

// The Secret Service on the session bus, through libsecret.
std::shared_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options = {});

// An in-memory store for tests, with switches that make it fail or stall the
// way a real keyring does.
class MemoryCredentialStore final : public CredentialStore {
public:
    core::Status probe() override;
    core::Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
    core::Status write(std::string_view service, std::string_view account, std::string_view secret) override;
    core::Result<bool> remove(std::string_view service, std::string_view account) override;

    // Makes the whole store unusable with this reason (probe and every
    // operation fail); nothing makes it usable again.
    void set_unavailable(std::string reason);
    // The next reads fail with this text; nothing turns it off.
    void fail_reads(std::string error);
    // The next `count` writes fail with this text.
    void fail_writes(int count, std::string error);
    void fail_removes(std::string error);
    // Reads wait until release_reads() (a keyring waiting for the user).
    void hold_reads();
    void release_reads();

    // What is stored, without counting as a read.
    std::optional<std::string> peek(std::string_view service, std::string_view account) const;
    void put(std::string service, std::string account, std::string secret);

    int reads() const;
    int writes() const;
    int removes() const;

private:
    using Key = std::pair<std::string, std::string>;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<Key, std::string> items_;
    std::optional<std::string> unavailable_;
    std::optional<std::string> read_error_;
    std::optional<std::string> remove_error_;
    std::string write_error_;
    int failing_writes_ = 0;
    bool reads_held_ = false;
    int reads_ = 0;
    int writes_ = 0;
    int removes_ = 0;
};

}  // namespace platform

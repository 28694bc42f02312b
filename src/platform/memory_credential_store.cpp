/*
 * Keeps secrets in a map keyed by service and account, and can be told to fail or stall on demand.
 * One mutex guards the items, the call counters and the planted faults, so the controls may be
 * used from one thread while another reads or writes. The operations count each call first, then
 * look at the planted faults, and reach the map last.
 */
#include "platform/credential_store.h"

namespace platform {

core::Status MemoryCredentialStore::probe() {
    std::lock_guard lock(mutex_);
    if (unavailable_) return core::fail(*unavailable_);
    return {};
}

core::Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view service,
                                                                     std::string_view account) {
    // A unique_lock is needed because the wait must give up the mutex; otherwise release_reads
    // could not get in to clear the flag.
    std::unique_lock lock(mutex_);
    // Counted before the wait, so reads() already shows a read that is still held. Faults are
    // looked at after the wait, so one planted during the hold applies to that read.
    ++reads_;
    released_.wait(lock, [this] { return !reads_held_; });
    if (unavailable_) return core::fail(*unavailable_);
    if (read_error_) return core::fail(*read_error_);
    const auto it = items_.find(Key(service, account));
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

core::Status MemoryCredentialStore::write(std::string_view service, std::string_view account,
                                          std::string_view secret) {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (unavailable_) return core::fail(*unavailable_);
    // Unavailability is tested first and uses up none of the planned failures. After
    // fail_writes(2, ...), two writes fail and the third is stored.
    if (failing_writes_ > 0) {
        --failing_writes_;
        return core::fail(write_error_);
    }
    items_[Key(service, account)] = std::string(secret);
    return {};
}

core::Result<bool> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    ++removes_;
    if (unavailable_) return core::fail(*unavailable_);
    if (remove_error_) return core::fail(*remove_error_);
    return items_.erase(Key(service, account)) > 0;
}

void MemoryCredentialStore::set_unavailable(std::string reason) {
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(reason);
}

void MemoryCredentialStore::fail_reads(std::string error) {
    std::lock_guard lock(mutex_);
    read_error_ = std::move(error);
}

void MemoryCredentialStore::fail_writes(int count, std::string error) {
    std::lock_guard lock(mutex_);
    failing_writes_ = count;
    write_error_ = std::move(error);
}

void MemoryCredentialStore::fail_removes(std::string error) {
    std::lock_guard lock(mutex_);
    remove_error_ = std::move(error);
}

void MemoryCredentialStore::hold_reads() {
    std::lock_guard lock(mutex_);
    reads_held_ = true;
}

void MemoryCredentialStore::release_reads() {
    {
        std::lock_guard lock(mutex_);
        reads_held_ = false;
    }
    // Wakes all held reads, after the mutex is free for them to take.
    released_.notify_all();
}

// Looks past the counters, holds and planted faults, as put does for storing.
std::optional<std::string> MemoryCredentialStore::peek(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(Key(service, account));
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void MemoryCredentialStore::put(std::string service, std::string account, std::string secret) {
    std::lock_guard lock(mutex_);
    items_[Key(std::move(service), std::move(account))] = std::move(secret);
}

int MemoryCredentialStore::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

int MemoryCredentialStore::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

int MemoryCredentialStore::removes() const {
    std::lock_guard lock(mutex_);
    return removes_;
}

}  // namespace platform

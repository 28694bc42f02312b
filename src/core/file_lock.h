// A lock on one of the Hub's own files that holds across processes: two Hubs
// on the same home (isolated mode, a second instance started by hand) change
// the same stores, and an in-process mutex alone lets one's write undo the
// other's.
//
// The lock is flock(2) on a sibling file "{name}.lock" that is made when
// missing and never removed (removing it would let a later locker take a
// fresh file while an earlier one still holds the old). Taking it blocks:
// call it on a thread that may wait, inside the in-process lock of the same
// file, so threads of one process queue on the mutex and only one of them
// at a time waits for another process.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace core {

inline constexpr std::string_view kLockFileSuffix = ".lock";

class FileLock {
public:
    // Holds the lock of `target` until destroyed; "could not lock {target}:
    // {os error}" when the lock file cannot be made or locked.
    static Result<FileLock> hold(const std::filesystem::path& target);
    // The lock file itself, without waiting: nothing when another process
    // holds it. For a guard that a second process must not wait on.
    static Result<std::optional<FileLock>> try_hold_file(const std::filesystem::path& lock_file);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The lock file beside `target`.
std::filesystem::path lock_file_of(const std::filesystem::path& target);

}  // namespace core

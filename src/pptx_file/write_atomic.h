// The one atomic file write of the program: every document, template and
// store file goes through it, so a reader sees either the whole old file or
// the whole new one, and a failed write leaves the old file as it was.
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pptx_file {

// Writes `bytes` to a hidden temporary file ".<name>.plotwright-<uuid>.tmp"
// beside `path`, flushes it to the storage device, gives it the permission
// bits of the file it replaces, renames it over `path` and flushes the folder.
// A symbolic link at `path` is replaced, not followed. A file this user may
// not write (made read-only, or another user's) is not replaced: "could not
// replace {path}: the file is read-only". On failure the target is untouched
// and the temporary file is removed. Blocking: run it on the blocking pool.
core::Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// write_atomic without the two flushes to the storage device, for a file
// that only describes the running process (the local API's port file):
// readers still see the whole old file or the whole new one, but after a
// crash of the machine the file may be gone or empty, which is no loss as
// the process it named is gone too. A flush waits for the disk, often for
// milliseconds, and such a file is written when waiting hurts most.
core::Result<void> write_atomic_unflushed(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that write_atomic left beside `path` when its
// process was killed mid-write: those named for `path`'s file whose writer no
// longer holds their lock (an empty one only once it is 10 s old). Call it
// holding the path's lock (lock_path), so no writer of this process that
// takes that lock is at work; a writer elsewhere still holds its file's lock
// and keeps it. The count of files removed; each is logged.
std::size_t remove_killed_writes(const std::filesystem::path& path);

// write_atomic for a file that must not replace anything: the finished
// temporary file takes the name only while no file has it, so a file that
// appears at `path` after the caller looked is left alone. False, with
// nothing written, when something has the name.
core::Result<bool> write_atomic_new(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to` only while nothing has that name: false, with
// nothing moved, when something has it.
core::Result<bool> rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` beside itself to the first free name among name_for(first),
// name_for(first + 1), ... (at most `tries` names; a file name, not a path):
// the path it now has, or nothing when every name was taken. Nothing is ever
// replaced; the error is the first rename's failure other than a taken name.
core::Result<std::optional<std::filesystem::path>> rename_to_free_name(
    const std::filesystem::path& from, const std::function<std::string(std::uint64_t)>& name_for, std::uint64_t first,
    int tries);

// What keep_aside did with a file that did not read.
struct KeptAside {
    // The file's new path; empty when the file was gone (nothing to keep) or
    // when every name was taken.
    std::optional<std::filesystem::path> path;
    // Every name was taken, so the file is still where it was.
    bool no_free_name = false;
};

// Keeps a file that did not read before anything replaces it: renames `path`
// as rename_to_free_name does, never over anything, so whatever it held can
// still be recovered by hand. A file that is gone is nothing to keep. The
// error is the file system's text. The caller logs where the file went.
core::Result<KeptAside> keep_aside(const std::filesystem::path& path,
                                   const std::function<std::string(std::uint64_t)>& name_for, std::uint64_t first,
                                   int tries);
// keep_aside under `dated_name` (one "{}" for the Unix seconds), trying the
// next 999 seconds when a name is taken.
core::Result<KeptAside> keep_aside(const std::filesystem::path& path, std::string_view dated_name);

// write_atomic for a file that holds a secret (a token, a session, a private
// key): the file at `path` is made a private regular file (mode 0600) before
// a byte is written — created empty with O_EXCL when missing, a link in its
// place replaced, a wider existing file narrowed — so the new contents, which
// take that file's mode, are never readable by others.
core::Result<void> write_private_atomic(const std::filesystem::path& path, std::string_view bytes);

// How old a temporary file of an atomic write must be before a later write
// of the same target, or a start-up, takes it for a crash's leftover.
inline constexpr std::chrono::seconds kStaleTemporaryAge{3600};
// The age from which start-up, holding the instance guard, removes the Hub's
// temporary files: only a write that is running right now is younger.
inline constexpr std::chrono::seconds kBootTemporaryAge{60};

// Removes the temporary files atomic writes leave when the process dies
// mid-write (".{name}.plotwright-{uuid}.tmp") from `folder`, those last
// changed at least `age` ago whose writer no longer holds them; only those of
// one file name when `name` is given. Links and every other name are left alone. The count removed.
std::size_t sweep_temporaries(const std::filesystem::path& folder, std::chrono::seconds age,
                              std::optional<std::string_view> name = std::nullopt);

namespace testing {

// Steps of write_atomic at which a test can make the system call fail.
enum class FaultStep { none, create, write, flush, replace };

// Makes the next write_atomic calls fail at `step` with an I/O error, as the
// operating system would; FaultStep::none turns it off. For tests only.
void inject_fault(FaultStep step);
// The same for the writes to `target` (as write_atomic is given it) only.
void inject_fault_for(const std::filesystem::path& target, FaultStep step);

// Calls `observer` with the temporary file's path once its bytes are written
// and flushed, before it gets its final permission bits; an empty function
// turns it off. For tests only.
void observe_written(std::function<void(const std::filesystem::path&)> observer);

}  // namespace testing
}  // namespace pptx_file

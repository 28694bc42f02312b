// Writing a document over a file that someone else may have changed since
// it was read.
//
// A deck is read, edited in memory for a while (charts are rendered in
// windows, which can take seconds) and written back whole. Anything that
// wrote the file meanwhile — PowerPoint, another program, another save of the
// Hub — would be silently lost by a plain overwrite. So a reader keeps the
// stamp of what it read (size, modification time and SHA-256 of the bytes),
// and the writer replaces the file only when it still has that stamp,
// checking and renaming under one process-wide lock per path. Every writer
// of documents that replaces what it read (the commit into a deck, the
// editors' saves) takes the same lock, so two of them never interleave their
// check and their rename.
//
// Everything here blocks (file I/O, a mutex held across it): run it on the
// blocking pool.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace pptx_file {

// What a file held when it was read.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  // nanoseconds since the epoch
    std::string sha256;         // 32 raw bytes of the bytes read
    bool operator==(const FileStamp&) const = default;
};

struct StampedBytes {
    std::string bytes;
    FileStamp stamp;
};

// The whole regular file at `path`, of at most `max_bytes`, with its stamp.
// Opened without blocking, so a FIFO or a device is refused at once. The
// error is the bare reason ("not a regular file", "larger than {} bytes", or
// the operating system's text), for callers to word their own message.
core::Result<StampedBytes> read_stamped(const std::filesystem::path& path, std::uint64_t max_bytes);

// Holds the process-wide lock of one file for as long as it lives. Paths are
// compared after resolving links and "..", so two spellings of one file share
// one lock.
class PathLock {
public:
    PathLock(PathLock&&) noexcept;
    PathLock& operator=(PathLock&&) noexcept;
    ~PathLock();

private:
    friend PathLock lock_path(const std::filesystem::path& path);
    struct Held;
    explicit PathLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

// Waits for the file's lock and takes it.
PathLock lock_path(const std::filesystem::path& path);

enum class Replaced { written, changed_on_disk };

// Under the file's lock: when the file still has `expected` (its size and
// modification time, then its bytes' hash), writes `bytes` over it with
// write_atomic; otherwise writes nothing and answers changed_on_disk. A file
// that is gone or cannot be read counts as changed. Errors are write_atomic's.
core::Result<Replaced> write_atomic_if_unchanged(const std::filesystem::path& path, std::string_view bytes,
                                                 const FileStamp& expected);

}  // namespace pptx_file

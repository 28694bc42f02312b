// Plain file reading. Writing documents goes through pptx_file::write_atomic.
#pragma once

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The whole file as bytes; the error is "could not read {path}: {os error}".
Result<std::string> read_file(const std::filesystem::path& path);

// The same, the error being the operating system's text alone, for callers
// that word their own message.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// A file named by someone else (an agent, a peer, a settings entry) opened
// for reading only if it is a plain file of bounded size. It is opened
// without blocking, so a FIFO with no writer or a device is refused at once
// instead of holding a thread forever, and its size is known before any byte
// is read, so a huge file costs nothing to refuse. Errors, for callers to
// wrap in their own message: the operating system's text, "not a regular
// file", "larger than {limit} bytes" and "the path holds a NUL byte".
class BoundedFile {
public:
    // Whether a symbolic link as the path's last component is followed. A
    // caller that checked where a resolved path lies refuses one: a link put
    // there after the check would otherwise lead the read anywhere.
    enum class LastLink { follow, refuse };

    static Result<BoundedFile> open(const std::filesystem::path& path, std::uint64_t max_bytes,
                                    LastLink last_link = LastLink::follow);

    BoundedFile(BoundedFile&& other) noexcept;
    BoundedFile& operator=(BoundedFile&& other) noexcept;
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;
    ~BoundedFile();

    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }

    // Up to `count` further bytes (fewer at the end of the file). A file
    // that grew past the limit since it was opened is refused like one that
    // was too large from the start.
    Result<std::string> read(std::size_t count);
    // Everything from the current place to the end.
    Result<std::string> read_rest();

private:
    BoundedFile(int fd, std::uint64_t size, std::uint64_t max_bytes) : fd_(fd), size_(size), max_(max_bytes) {}

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t max_ = 0;
    std::uint64_t consumed_ = 0;
};

// A whole BoundedFile.
Result<std::string> read_bounded_file(const std::filesystem::path& path, std::uint64_t max_bytes);

inline constexpr std::string_view kCouldNotReadText = "could not read {}: {}";

// One of the Hub's own files, read as a BoundedFile: nothing when nothing is
// at the path, the bytes when it reads, else kCouldNotReadText with the path
// and the reason. Something that is there but does not read (a folder, a
// FIFO, a device, a file too large, a failed open) is never taken for a
// missing file, so a store that cannot be read is not mistaken for an empty
// one and written over.
Result<std::optional<std::string>> read_own_file(const std::filesystem::path& path, std::uint64_t max_bytes);

namespace testing {
// Makes the next `count` read_own_file calls for `path` fail as a process
// out of file descriptors would (EMFILE), beside pptx_file's write faults;
// a count of 0 turns it off. For tests only.
void fail_reads_of(const std::filesystem::path& path, int count);
}  // namespace testing

// The operating system's text for an errno value; safe on any thread.
std::string os_error_text(int err);

// Creates the folder with all missing parents; "could not create {path}: {os error}".
Result<void> create_dirs(const std::filesystem::path& path);

}  // namespace core

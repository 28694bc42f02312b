/*
 * Takes an exclusive flock on a lock file and keeps it for as long as a FileLock owns the
 * descriptor. hold derives the lock file from its target and waits, while try_hold_file is given
 * the lock file itself and returns at once. Moving a FileLock hands the descriptor over and leaves
 * -1 behind, so one object alone closes it.
 */
#include "core/file_lock.h"

#include "core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace core {

std::filesystem::path lock_file_of(const std::filesystem::path& target) {
    std::filesystem::path lock = target;
    // Appends to the file name and keeps its extension: "a.json" becomes "a.json.lock".
    lock += std::string(kLockFileSuffix);
    return lock;
}

namespace {

constexpr std::string_view kCouldNotLockText = "could not lock {}: {}";

// Never through a link, never waiting on a FIFO put in the lock file's place.
int open_lock_file(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

}  // namespace

Result<FileLock> FileLock::hold(const std::filesystem::path& target) {
    const int fd = open_lock_file(lock_file_of(target));
    if (fd < 0) return fail(fmt::runtime(kCouldNotLockText), target.string(), os_error_text(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(fmt::runtime(kCouldNotLockText), target.string(), os_error_text(err));
    }
    return FileLock(fd);
}

Result<std::optional<FileLock>> FileLock::try_hold_file(const std::filesystem::path& lock_file) {
    const int fd = open_lock_file(lock_file);
    if (fd < 0) return fail(fmt::runtime(kCouldNotLockText), lock_file.string(), os_error_text(errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        // A lock held elsewhere is an expected outcome: the result is a success holding an empty
        // optional, apart from real errors.
        if (err == EWOULDBLOCK) return std::optional<FileLock>();
        return fail(fmt::runtime(kCouldNotLockText), lock_file.string(), os_error_text(err));
    }
    return std::optional<FileLock>(FileLock(fd));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // Releases the lock held so far before taking over the other one.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the only descriptor of the open file releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace core

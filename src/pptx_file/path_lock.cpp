#include "pptx_file/path_lock.h"

#include "core/files.h"
#include "crypto/crypto.h"
#include "pptx_file/write_atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace pptx_file {
namespace {

namespace fs = std::filesystem;

std::int64_t mtime_ns_of(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The key of a file's lock: its canonical path when it exists, else the path
// with "." and ".." resolved as far as its folders exist.
std::string lock_key(const fs::path& path) {
    std::error_code error;
    fs::path key = fs::weakly_canonical(path, error);
    if (error) key = path.lexically_normal();
    return key.string();
}

// One mutex per path that someone holds or waits for. An entry goes when the
// last holder lets go, so the table stays as small as the set of files being
// written at once.
class PathLocks {
public:
    struct Entry {
        std::mutex mutex;
        std::size_t users = 0;
    };

    Entry& enter(const std::string& key) {
        std::lock_guard guard(table_mutex_);
        Entry& entry = entries_[key];
        ++entry.users;
        return entry;
    }

    void leave(const std::string& key) {
        std::lock_guard guard(table_mutex_);
        const auto found = entries_.find(key);
        if (found != entries_.end() && --found->second.users == 0) entries_.erase(found);
    }

private:
    std::mutex table_mutex_;
    std::map<std::string, Entry> entries_;  // node-based: an Entry never moves
};

PathLocks& path_locks() {
    static PathLocks locks;
    return locks;
}

}  // namespace

struct PathLock::Held {
    std::string key;
    std::unique_lock<std::mutex> lock;

    ~Held() {
        if (lock.owns_lock()) lock.unlock();
        path_locks().leave(key);
    }
};

PathLock::PathLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
PathLock::PathLock(PathLock&&) noexcept = default;
PathLock& PathLock::operator=(PathLock&&) noexcept = default;
PathLock::~PathLock() = default;

PathLock lock_path(const fs::path& path) {
    auto held = std::make_unique<PathLock::Held>();
    held->key = lock_key(path);
    PathLocks::Entry& entry = path_locks().enter(held->key);
    held->lock = std::unique_lock(entry.mutex);
    return PathLock(std::move(held));
}

core::Result<StampedBytes> read_stamped(const fs::path& path, std::uint64_t max_bytes) {
    if (path.native().find('\0') != std::string::npos) return core::fail("the path holds a NUL byte");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return core::fail(core::os_error_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return core::fail(core::os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return core::fail("not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes) return core::fail("larger than {} bytes", max_bytes);

    StampedBytes read;
    read.bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < read.bytes.size()) {
        const ssize_t n = ::read(fd, read.bytes.data() + done, read.bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return core::fail(core::os_error_text(errno));
        }
        if (n == 0) break;  // shrank while we read: the stamp's hash tells
        done += static_cast<std::size_t>(n);
    }
    read.bytes.resize(done);
    read.stamp = FileStamp{size, mtime_ns_of(info), crypto::sha256(read.bytes)};
    return read;
}

core::Result<Replaced> write_atomic_if_unchanged(const fs::path& path, std::string_view bytes,
                                                 const FileStamp& expected) {
    const PathLock lock = lock_path(path);
    // A write here that was killed halfway left its temporary file beside
    // the deck; no writer that takes this lock can be at work now.
    remove_killed_writes(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Replaced::changed_on_disk;
    if (static_cast<std::uint64_t>(info.st_size) != expected.size || mtime_ns_of(info) != expected.mtime_ns) {
        return Replaced::changed_on_disk;
    }
    // Size and time can stay the same across a change (a coarse clock, a
    // writer that restores the time): only the bytes settle it.
    auto now = read_stamped(path, expected.size);
    if (!now.ok() || now->stamp.sha256 != expected.sha256) return Replaced::changed_on_disk;
    TRY(write_atomic(path, bytes));
    return Replaced::written;
}

}  // namespace pptx_file

#include "core/files.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

namespace core {

std::string os_error_text(int err) {
    char text[256];
    // The GNU strerror_r returns the text, which may or may not be `text`.
    return ::strerror_r(err, text, sizeof text);
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(os_error_text(err));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes.ok()) return fail("could not read {}: {}", path.string(), bytes.error());
    return bytes;
}

Result<void> create_dirs(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return fail("could not create {}: {}", path.string(), ec.message());
    return {};
}

Result<BoundedFile> BoundedFile::open(const std::filesystem::path& path, std::uint64_t max_bytes, LastLink last_link) {
    // The path's bytes go to the system as a C string: a NUL inside would
    // silently name a shorter path.
    if (path.native().find('\0') != std::string::npos) return fail("the path holds a NUL byte");
    const int no_follow = last_link == LastLink::refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | no_follow);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(os_error_text(err));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes) {
        ::close(fd);
        return fail("larger than {} bytes", max_bytes);
    }
    return BoundedFile(fd, size, max_bytes);
}

BoundedFile::BoundedFile(BoundedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), max_(other.max_), consumed_(other.consumed_) {}

BoundedFile& BoundedFile::operator=(BoundedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        max_ = other.max_;
        consumed_ = other.consumed_;
    }
    return *this;
}

BoundedFile::~BoundedFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::string> BoundedFile::read(std::size_t count) {
    std::string bytes;
    // Sized by what the file held when opened, never by what a caller asks.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ > consumed_ ? size_ - consumed_ : 0)));
    char buffer[65536];
    while (bytes.size() < count) {
        const std::size_t want = std::min(sizeof buffer, count - bytes.size());
        const ssize_t n = ::read(fd_, buffer, want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        consumed_ += static_cast<std::uint64_t>(n);
        if (consumed_ > max_) return fail("larger than {} bytes", max_);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

Result<std::string> BoundedFile::read_rest() {
    // One byte past the limit is enough to learn that the file grew too big.
    // With no limit at all (the largest count) there is no byte past it to ask for.
    const std::uint64_t room = max_ >= consumed_ ? max_ - consumed_ : 0;
    const std::uint64_t left = room == std::numeric_limits<std::uint64_t>::max() ? room : room + 1;
    return read(static_cast<std::size_t>(std::min<std::uint64_t>(left, std::numeric_limits<std::size_t>::max())));
}

Result<std::string> read_bounded_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    BoundedFile file = TRY(BoundedFile::open(path, max_bytes));
    return file.read_rest();
}

namespace {

struct ReadFaults {
    std::mutex lock;
    std::filesystem::path path;
    int count = 0;
};

ReadFaults& read_faults() {
    static ReadFaults faults;
    return faults;
}

// Whether a test asked this read to fail; counts it off.
bool read_fault_due(const std::filesystem::path& path) {
    ReadFaults& faults = read_faults();
    std::lock_guard guard(faults.lock);
    if (faults.count == 0 || faults.path != path) return false;
    --faults.count;
    return true;
}

}  // namespace

namespace testing {

void fail_reads_of(const std::filesystem::path& path, int count) {
    ReadFaults& faults = read_faults();
    std::lock_guard guard(faults.lock);
    faults.path = path;
    faults.count = count;
}

}  // namespace testing

Result<std::optional<std::string>> read_own_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    if (read_fault_due(path)) return fail(fmt::runtime(kCouldNotReadText), path.string(), os_error_text(EMFILE));
    auto bytes = read_bounded_file(path, max_bytes);
    if (bytes.ok()) return std::optional<std::string>(std::move(bytes).value());
    struct stat st {};
    // Only a path with nothing at all at it reads as missing; a dangling
    // link is something the user put there.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>();
    return fail(fmt::runtime(kCouldNotReadText), path.string(), bytes.error());
}

}  // namespace core

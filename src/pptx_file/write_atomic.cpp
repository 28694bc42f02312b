#include "pptx_file/write_atomic.h"

#include "core/clock.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/crypto.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

namespace pptx_file {
namespace {

namespace fs = std::filesystem;

std::atomic<testing::FaultStep> injected_fault{testing::FaultStep::none};
std::function<void(const fs::path&)> written_observer;  // set by tests before any write runs
std::optional<fs::path> fault_target;                    // set by tests before any write runs
thread_local const fs::path* writing_to = nullptr;      // the target of this thread's write_atomic

// True when a test asked for this step to fail (of every write, or of writes
// to one file); errno is then set to EIO.
bool fault_at(testing::FaultStep step) {
    if (injected_fault.load(std::memory_order_relaxed) != step) return false;
    if (fault_target && (writing_to == nullptr || *writing_to != *fault_target)) return false;
    errno = EIO;
    return true;
}

// The process's umask, read without changing it (umask(2) can only be read by
// setting it, which would race with other threads creating files).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// Trailing separators name the same file ("a/b/" is "a/b").
fs::path without_trailing_separators(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

core::Result<void> write_all(int fd, std::string_view bytes, const fs::path& temp) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = fault_at(testing::FaultStep::write) ? -1 : ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return core::fail("could not write {}: {}", temp.string(), core::os_error_text(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

core::Result<void> flush(int fd, const fs::path& temp) {
    int rc;
    do {
        rc = fault_at(testing::FaultStep::flush) ? -1 : ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return core::fail("could not flush {}: {}", temp.string(), core::os_error_text(errno));
    return {};
}

// After the rename the new name lives only in the folder's cached entries;
// flushing the folder makes it survive a crash. The file is already in
// place, so a failure here is logged rather than reported as a failed write.
void flush_folder(const fs::path& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        core::log_line("pptx_file", "could not flush folder {}: {}", name, core::os_error_text(errno));
    }
    if (fd >= 0) ::close(fd);
}

constexpr mode_t kPrivateFile = 0600;

// Makes `path` a private regular file before write_atomic replaces it.
core::Result<void> prepare_private_file(const fs::path& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                    return core::fail("could not replace the link {}: {}", path.string(), core::os_error_text(errno));
                }
                continue;
            }
            if (!S_ISREG(st.st_mode)) return core::fail("{} is not a regular file", path.string());
            if ((st.st_mode & 07777) != kPrivateFile && ::chmod(path.c_str(), kPrivateFile) != 0) {
                return core::fail("could not protect {}: {}", path.string(), core::os_error_text(errno));
            }
            return {};
        }
        if (errno != ENOENT) return core::fail("could not read {}: {}", path.string(), core::os_error_text(errno));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return core::fail("could not create {}: {}", path.string(), core::os_error_text(errno));
        }
        // The creation mode passed through the umask; make it exact.
        const int changed = ::fchmod(fd, kPrivateFile);
        const int err = errno;
        ::close(fd);
        if (changed != 0) return core::fail("could not protect {}: {}", path.string(), core::os_error_text(err));
        return {};
    }
    return core::fail("could not create {}: it keeps changing", path.string());
}

// Whether a write is flushed to the storage device before and after it
// takes the target's name.
enum class Durability { survives_crash, process_lifetime };

// How the written temporary file takes the target's name: 0, or the
// system's error number.
using PlaceStep = int (*)(const fs::path& temp, const fs::path& path);

int replace_target(const fs::path& temp, const fs::path& path) {
    return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// Takes the name only while nothing has it, so a file that appeared since
// the caller looked is never replaced. Some file systems lack the no-replace
// rename; a hard link fails the same way when the name is taken.
int move_to_free_name(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

constexpr std::string_view kTemporaryMark = ".plotwright-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kUuidLength = 36;

std::string temporary_name(std::string_view name, std::string_view unique) {
    return "." + std::string(name) + std::string(kTemporaryMark) + std::string(unique) + std::string(kTemporaryEnd);
}

// ".{name}.plotwright-{uuid}.tmp": the file name it belongs to, or nothing.
std::optional<std::string_view> temporary_of(std::string_view file) {
    if (!file.starts_with('.') || !file.ends_with(kTemporaryEnd)) return std::nullopt;
    file.remove_prefix(1);
    file.remove_suffix(kTemporaryEnd.size());
    if (file.size() < kTemporaryMark.size() + kUuidLength) return std::nullopt;
    const std::string_view uuid = file.substr(file.size() - kUuidLength);
    const std::string_view name = file.substr(0, file.size() - kUuidLength - kTemporaryMark.size());
    if (!file.substr(name.size()).starts_with(kTemporaryMark) || name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return name;
}

// The steps both writes share: a private temporary file beside the target,
// written and flushed, given its final permission bits, then put in place.
// Answers false, having written nothing, when `place` finds the name taken
// (EEXIST); only the no-replace step can.
core::Result<bool> write_then_place(const fs::path& requested, std::string_view bytes, PlaceStep place,
                                    std::string_view place_failure, Durability durability = Durability::survives_crash) {
    const fs::path path = without_trailing_separators(requested);
    if (!path.has_relative_path()) return core::fail("the file has no parent directory");
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return core::fail("the path has no file name");
    const fs::path folder = path.parent_path();
    writing_to = &path;
    struct Done {
        ~Done() { writing_to = nullptr; }
    } done;

    // Renaming over a file needs only the folder's permission: a file its
    // owner made read-only, or one this user may not write, would be
    // replaced all the same. Such a file is left as it was, as a write in
    // place would leave it.
    if (place == replace_target && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS)) {
        return core::fail(fmt::format(fmt::runtime(place_failure), path.string(), "the file is read-only"));
    }

    const std::string shown_name = core::to_utf8_lossy(name.string());
    const fs::path temp = folder / temporary_name(shown_name, crypto::uuid_v4());
    // What a write of this file that died midway left behind.
    sweep_temporaries(folder.empty() ? fs::path(".") : folder, kStaleTemporaryAge, shown_name);

    // O_EXCL with O_NOFOLLOW: never write through a file or link that someone
    // else planted under the temporary name. Mode 0600 until the bytes are in
    // place: a secret being written must not sit in a readable file meanwhile.
    const int fd = fault_at(testing::FaultStep::create)
                       ? -1
                       : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return core::fail("could not create {}: {}", temp.string(), core::os_error_text(errno));
    // Held until the file is placed or removed: a leftover whose lock is free
    // was left by a writer that was killed (remove_killed_writes).
    (void)::flock(fd, LOCK_EX);

    const auto abandon = [&](core::Error error) -> core::Result<bool> {
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };

    if (auto written = write_all(fd, bytes, temp); !written.ok()) return abandon(written.take_error());
    if (durability == Durability::survives_crash) {
        if (auto flushed = flush(fd, temp); !flushed.ok()) return abandon(flushed.take_error());
    }

    if (written_observer) written_observer(temp);

    // Keep the permission bits of the file being replaced (through a link,
    // those of the file it points to); a new file gets what the umask allows.
    // A failure leaves the stricter 0600, which is safe.
    struct stat existing{};
    const mode_t final_mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                    : (0666 & ~current_umask());
    (void)::fchmod(fd, final_mode);

    const int placed = fault_at(testing::FaultStep::replace) ? errno : place(temp, path);
    if (placed == EEXIST) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (placed != 0) {
        return abandon(core::fail(fmt::format(fmt::runtime(place_failure), path.string(), core::os_error_text(placed))));
    }
    ::close(fd);
    if (durability == Durability::survives_crash) flush_folder(folder);
    return true;
}

// A writer creates its temporary file and takes its lock in two steps: an
// empty file this young may be one between them.
constexpr std::int64_t kFreshEmptySeconds = 10;

// Removes one leftover when its writer is gone, holding its lock meanwhile so
// no writer can take it back. True when it was removed.
bool remove_if_abandoned(const fs::path& temp) {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;  // its writer is still at work
    const std::int64_t age = static_cast<std::int64_t>(core::unix_seconds_now()) - held.st_mtim.tv_sec;
    if (held.st_size == 0 && age < kFreshEmptySeconds) return false;
    // Still the file that was locked, not one put under its name since.
    struct stat named {};
    if (::lstat(temp.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
    return ::unlink(temp.c_str()) == 0;
}

}  // namespace

std::size_t sweep_temporaries(const fs::path& folder, std::chrono::seconds age, std::optional<std::string_view> name) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return 0;
    const auto now = fs::file_time_type::clock::now();
    std::size_t removed = 0;
    for (const fs::directory_entry& entry : entries) {
        const std::string file = entry.path().filename().string();
        const auto belongs_to = temporary_of(file);
        if (!belongs_to || (name && *belongs_to != *name)) continue;
        // Plain files only: a link or a folder under such a name is not ours.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        const auto changed = entry.last_write_time(ec);
        if (ec || now - changed < age) continue;
        // However old, a file whose writer still holds it is still being written.
        if (remove_if_abandoned(entry.path())) ++removed;
    }
    if (removed > 0) core::log_line("files", "removed {} stale temporary files in {}", removed, folder.string());
    return removed;
}

core::Result<void> write_atomic(const fs::path& requested, std::string_view bytes) {
    TRY(write_then_place(requested, bytes, replace_target, "could not replace {}: {}"));
    return {};
}

core::Result<void> write_atomic_unflushed(const fs::path& requested, std::string_view bytes) {
    TRY(write_then_place(requested, bytes, replace_target, "could not replace {}: {}", Durability::process_lifetime));
    return {};
}

core::Result<bool> write_atomic_new(const fs::path& requested, std::string_view bytes) {
    return write_then_place(requested, bytes, move_to_free_name, "could not create {}: {}");
}

core::Result<bool> rename_without_replacing(const fs::path& from, const fs::path& to) {
    const int error = move_to_free_name(from, to);
    if (error == 0) return true;
    if (error == EEXIST) return false;
    return core::fail("could not rename {} to {}: {}", from.string(), to.string(), core::os_error_text(error));
}

core::Result<std::optional<fs::path>> rename_to_free_name(const fs::path& from,
                                                           const std::function<std::string(std::uint64_t)>& name_for,
                                                           std::uint64_t first, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        fs::path to = from.parent_path() / name_for(first + static_cast<std::uint64_t>(attempt));
        if (TRY(rename_without_replacing(from, to))) return std::optional<fs::path>(std::move(to));
    }
    return std::optional<fs::path>();
}

core::Result<KeptAside> keep_aside(const fs::path& path, const std::function<std::string(std::uint64_t)>& name_for,
                                   std::uint64_t first, int tries) {
    auto moved = rename_to_free_name(path, name_for, first, tries);
    if (!moved.ok()) {
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return KeptAside{};
        return moved.take_error();
    }
    if (!*moved) return KeptAside{.no_free_name = true};
    return KeptAside{.path = std::move(*moved)};
}

core::Result<KeptAside> keep_aside(const fs::path& path, std::string_view dated_name) {
    // How many seconds, from now on, name a kept file before giving up.
    constexpr int kDatedNames = 1000;
    const auto name_for = [dated_name](std::uint64_t secs) { return fmt::format(fmt::runtime(dated_name), secs); };
    return keep_aside(path, name_for, core::unix_seconds_now(), kDatedNames);
}

namespace testing {
void inject_fault(FaultStep step) {
    fault_target.reset();
    injected_fault.store(step, std::memory_order_relaxed);
}

void inject_fault_for(const fs::path& target, FaultStep step) {
    fault_target = target;
    injected_fault.store(step, std::memory_order_relaxed);
}
void observe_written(std::function<void(const fs::path&)> observer) { written_observer = std::move(observer); }
}  // namespace testing


std::size_t remove_killed_writes(const fs::path& requested) {
    const fs::path path = without_trailing_separators(requested);
    const std::string name = core::to_utf8_lossy(path.filename().string());
    if (name.empty() || name == "." || name == "..") return 0;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        // Named: the name it belongs to is a view into this text.
        const std::string file = entry.filename().string();
        const auto belongs_to = temporary_of(file);
        if (!belongs_to || *belongs_to != name) continue;
        if (remove_if_abandoned(entry)) {
            ++removed;
            core::log_line("pptx_file", "removed {}, left by a write that was killed", entry.string());
        }
    }
    return removed;
}

core::Result<void> write_private_atomic(const fs::path& path, std::string_view bytes) {
    TRY(prepare_private_file(path));
    return write_atomic(path, bytes);
}

}  // namespace pptx_file

#include "browser_bridge/tokens.h"

#include "core/env.h"
#include "core/files.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "paths/paths.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace browser_bridge {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateMode = 0600;
// A token is a line of text; anything this long is not one, and reading it
// whole on every check would cost the request path.
constexpr std::uint64_t kMaxTokenFileBytes = 64 * 1024;

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Writes the whole of `bytes` to a fresh descriptor, retrying short writes.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

enum class Publish { created, already_there };

// Writes `content` to a private temporary file beside `target`, opened with
// O_EXCL so the token is never readable by others, not even for an instant.
// It is not flushed to the disk: a token that a crash takes away, or leaves
// empty, is made again at the next start (see usable_token), so the flush
// would only delay every first start of the Hub.
core::Result<fs::path> write_private_temporary(const fs::path& target, std::string_view content) {
    fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + crypto::random_hex(8) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateMode);
    if (fd < 0) return core::fail(core::os_error_text(errno));
    const bool written = write_all(fd, content);
    const int write_error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return core::fail(core::os_error_text(write_error));
    }
    return temporary;
}

// Publishes a new token as `target`: the private temporary is hard-linked
// into place. link() refuses an existing name, so a process that loses the
// race to another creator keeps the winner's file and reads it, and nobody
// ever reads a half-written token.
core::Result<Publish> publish_token(const fs::path& target, std::string_view content) {
    const fs::path temporary = TRY(write_private_temporary(target, content));
    const int linked = ::link(temporary.c_str(), target.c_str());
    const int link_error = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return Publish::created;
    if (link_error == EEXIST) return Publish::already_there;
    return core::fail(core::os_error_text(link_error));
}

// Puts a new token in the place of a file that holds none, in one rename, so
// a reader sees the old file or the new one and never a missing token.
core::Status replace_token(const fs::path& target, std::string_view content) {
    const fs::path temporary = TRY(write_private_temporary(target, content));
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        return core::fail(core::os_error_text(rename_error));
    }
    return {};
}

// Brings a token file that others may read back to owner-only. The mode is
// set through a descriptor opened without following links: a link named like
// the token file must never redirect the change to the file it points at.
void make_private(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != kPrivateMode) {
        // A failure leaves the token usable, so it is not fatal.
        static_cast<void>(::fchmod(fd, kPrivateMode));
    }
    ::close(fd);
}

// A token is one line of text. A file that holds none (empty, blanks only,
// or bytes no token has, such as the NULs a crash can leave where an
// unflushed write was cut off) counts as no token at all.
std::optional<std::string_view> usable_token(std::string_view content) {
    const std::string_view value = trim_blanks(content);
    if (value.empty()) return std::nullopt;
    for (const unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c == 0x7f)) return std::nullopt;
    }
    return value;
}

// The token `file` holds; absent when it holds none (see usable_token).
core::Result<std::optional<std::string>> read_token_file(std::string_view name, const fs::path& file) {
    auto content = core::read_bounded_file(file, kMaxTokenFileBytes);
    if (!content) return core::fail("failed to read {}: {}", name, content.error());
    const auto value = usable_token(*content);
    if (!value) return std::optional<std::string>();
    return std::optional<std::string>(std::string(*value));
}

// What a token file was when it was last read: the same inode with the same
// size and times has the same content, so the request path only needs one
// stat() to know that the token it holds is still the one on disk.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    mode_t mode = 0;

    static std::optional<FileIdentity> of(const fs::path& file) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) return std::nullopt;
        return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, info.st_mode};
    }

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
               mode == other.mode;
    }
};

struct CachedToken {
    FileIdentity identity;
    std::string value;
};

// The last value read per token file. Keyed by path, since tests (and the
// isolated mode) move the product folder within one process.
class TokenCache {
public:
    std::optional<std::string> find(const fs::path& file, const FileIdentity& identity) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(file.native());
        if (found == entries_.end() || !(found->second.identity == identity)) return std::nullopt;
        return found->second.value;
    }

    void store(const fs::path& file, const FileIdentity& identity, const std::string& value) {
        // File times are kept in coarse ticks: a file changed within the last
        // moments could change again with the same size and times, so it is
        // not trusted until it has stood still for a while (the reason git's
        // index distrusts "racily clean" files).
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - identity.changed.tv_sec < kSettledSeconds) return;
        std::lock_guard lock(mutex_);
        entries_[file.native()] = CachedToken{identity, value};
    }

private:
    static constexpr time_t kSettledSeconds = 2;

    std::mutex mutex_;
    std::map<std::string, CachedToken> entries_;
};

TokenCache& token_cache() {
    static TokenCache cache;
    return cache;
}

// Creating and replacing token files is one step at a time within the
// process: the token layer's checks run on every worker, and two of them
// replacing the same empty file would each hand out a token of their own.
std::mutex& token_writes() {
    static std::mutex writes;
    return writes;
}

}  // namespace

core::Result<std::string> ensure_token(std::string_view name) {
    const fs::path folder = TRY(paths::plotwright_dir());
    const fs::path file = folder / std::string(name);

    if (const auto seen = FileIdentity::of(file)) {
        if (auto cached = token_cache().find(file, *seen)) return std::move(*cached);
    }

    TRY(paths::create_plotwright_dir());
    std::lock_guard writing(token_writes());
    std::error_code unreadable;
    if (!fs::exists(fs::symlink_status(file, unreadable))) {
        const std::string fresh = crypto::uuid_v4();
        auto published = publish_token(file, fresh + "\n");
        if (!published) return core::fail("failed to write {}: {}", name, published.error());
        // Another process made it first: its token is the one that stays.
    }

    // Files made by older versions, or copied by hand, may be readable by
    // others.
    make_private(file);
    const auto before = FileIdentity::of(file);
    auto token = TRY(read_token_file(name, file));
    if (!token) {
        // What a crash leaves of a token that never reached the disk: a new
        // one takes its place, as for a missing file. Clients read the file
        // again when the old token is refused.
        const std::string fresh = crypto::uuid_v4();
        if (auto replaced = replace_token(file, fresh + "\n"); !replaced) {
            return core::fail("failed to write {}: {}", name, replaced.error());
        }
        return fresh;
    }
    // Cached only when nothing changed while it was read; otherwise the next
    // request simply reads again.
    if (before && FileIdentity::of(file) == before) token_cache().store(file, *before, *token);
    return std::move(*token);
}

core::Result<std::string> ensure_mcp_token() { return ensure_token(kMcpTokenFile); }
core::Result<std::string> ensure_bridge_token() { return ensure_token(kBridgeTokenFile); }

std::optional<std::string> read_mcp_token() {
    auto folder = paths::plotwright_dir();
    if (!folder) return std::nullopt;
    auto token = read_token_file(kMcpTokenFile, *folder / kMcpTokenFile);
    if (!token) return std::nullopt;
    return std::move(*token);
}

bool token_matches(std::string_view expected, std::string_view presented) {
    if (expected.empty()) return false;
    return crypto::constant_time_equal(expected, presented);
}

std::optional<Refusal> require_bridge_token(std::string_view stored, const std::optional<std::string>& header) {
    if (stored.empty()) return Refusal{500, std::string(kBridgeTokenUnavailableText)};
    const Refusal invalid{401, std::string(kInvalidBridgeTokenText)};
    if (!header) return invalid;
    for (unsigned char c : *header) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return invalid;
    }
    if (!token_matches(stored, *header)) return invalid;
    return std::nullopt;
}

bool mcp_auth_required() {
    const auto value = core::env_var(kRequireAuthVariable);
    if (!value) return true;
    for (const char* off : {"0", "no", "NO", "off", "false", "FALSE"}) {
        if (*value == off) return false;
    }
    return true;
}

}  // namespace browser_bridge

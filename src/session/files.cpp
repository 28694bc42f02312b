// The session's files: "session.json" and the adoption marker in the product
// folder, and the front end's "pw-store.json" that an older sign-in may sit in.
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "paths/paths.h"
#include "platform/kv_store.h"
#include "pptx_file/write_atomic.h"
#include "session/internals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace session {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFile = 0600;

std::optional<fs::path> session_file_path() {
    auto folder = paths::plotwright_dir();
    if (!folder) return std::nullopt;
    return *folder / kSessionFileName;
}

// Makes `path` a private regular file before write_atomic replaces it, since
// write_atomic keeps the mode of the file it replaces and would give a new
// one the umask's. A link is replaced rather than followed.
core::Status prepare_private_file(const fs::path& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                if (::unlink(path.c_str()) != 0 && errno != ENOENT) return core::fail(std::strerror(errno));
                continue;
            }
            if (!S_ISREG(st.st_mode)) return core::fail("{} is not a regular file", path.string());
            if ((st.st_mode & 07777) != kPrivateFile && ::chmod(path.c_str(), kPrivateFile) != 0) {
                return core::fail(std::strerror(errno));
            }
            return {};
        }
        if (errno != ENOENT) return core::fail(std::strerror(errno));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return core::fail(std::strerror(errno));
        }
        // The umask may only have narrowed it further; make it exact.
        const int changed = ::fchmod(fd, kPrivateFile);
        const int err = errno;
        ::close(fd);
        if (changed != 0) return core::fail(std::strerror(err));
        return {};
    }
    return core::fail("{} keeps changing", path.string());
}

}  // namespace

core::Status write_private_file(const fs::path& path, std::string_view bytes) {
    TRY(prepare_private_file(path));
    return pptx_file::write_atomic(path, bytes);
}

std::optional<Session> read_session_file() {
    const auto path = session_file_path();
    if (!path) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return std::nullopt;
    auto bytes = core::read_file(*path);
    if (!bytes) return std::nullopt;
    return parse_session(*bytes);
}

core::Status write_session_file(const Session& session) {
    const fs::path folder = TRY(paths::plotwright_dir());
    TRY_OR(paths::create_plotwright_dir(), "failed to create ~/.plotwright: {}");
    TRY_OR(write_private_file(folder / kSessionFileName, core::to_pretty_json(session_to_json(session))),
           "failed to write session.json: {}");
    return {};
}

void remove_session_file() {
    if (const auto path = session_file_path()) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

std::optional<fs::path> keychain_adoption_marker() {
    auto folder = paths::plotwright_dir();
    if (!folder) return std::nullopt;
    return *folder / kAdoptionMarkerName;
}

void write_adoption_marker(const fs::path& marker) {
    // A marker that cannot be written only means the adoption is tried again
    // at the next start.
    if (!paths::create_plotwright_dir()) return;
    (void)pptx_file::write_atomic(marker, "1\n");
}

std::optional<Session> read_webview_store() {
    auto store = platform::KvStore::load(paths::store_file());
    if (!store) return std::nullopt;
    const auto token = store->get(kWebviewTokenKey);
    if (!token || !token->is_string()) return std::nullopt;
    const auto& raw = token->get_ref<const std::string&>();
    if (!core::is_valid_utf8(raw)) return std::nullopt;
    const std::string_view trimmed = core::trim_unicode_whitespace(raw);
    if (trimmed.empty()) return std::nullopt;

    Session session;
    session.token = std::string(trimmed);
    if (const auto user = store->get(kWebviewUserKey); user && user->is_object()) {
        if (const auto it = user->find("name"); it != user->end() && it->is_string()) session.name = it->get<std::string>();
        if (const auto it = user->find("email"); it != user->end() && it->is_string()) {
            session.email = it->get<std::string>();
        }
    }
    return session;
}

void forget_webview_sign_in() {
    auto store = platform::KvStore::load(paths::store_file());
    if (!store) {
        // A store we cannot read holds no sign-in we could adopt either.
        return;
    }
    const bool had_token = store->remove(kWebviewTokenKey);
    const bool had_user = store->remove(kWebviewUserKey);
    if (!had_token && !had_user) return;
    if (auto saved = store->save(); !saved) {
        core::log_line("session", "could not remove the sign-in from {}: {}", store->path().string(), saved.error());
    }
}

}  // namespace session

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


#include <system_error>

namespace session {
namespace {

namespace fs = std::filesystem;

// The largest session file read; it holds a few tokens.
constexpr std::uint64_t kMaxSessionFileBytes = std::uint64_t{1} * 1024 * 1024;

std::optional<fs::path> session_file_path() {
    auto folder = paths::plotwright_dir();
    if (!folder) return std::nullopt;
    return *folder / kSessionFileName;
}

}  // namespace

std::optional<Session> read_session_file() {
    const auto path = session_file_path();
    if (!path) return std::nullopt;
    // Read bounded and without blocking: a FIFO or a device in the file's
    // place is logged and reads as no session.
    auto bytes = core::read_own_file(*path, kMaxSessionFileBytes);
    if (!bytes.ok()) core::log_line("session", "{}", bytes.error());
    if (!bytes.ok() || !*bytes) return std::nullopt;
    return parse_session(**bytes);
}

core::Status write_session_file(const Session& session) {
    const fs::path folder = TRY(paths::plotwright_dir());
    TRY(paths::create_plotwright_dir());
    TRY_OR(pptx_file::write_private_atomic(folder / kSessionFileName, core::to_pretty_json(session_to_json(session))),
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

#include "connectors/secrets.h"

#include "connectors/json_fields.h"
#include "core/clock.h"
#include "core/file_lock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "paths/paths.h"
#include "pptx_file/write_atomic.h"
#include "session/session.h"

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

namespace connectors {

bool Secret::empty() const { return !header_value && env.empty() && !oauth; }

namespace secrets {

// The one lock around the map, held by every operation from start to end,
// loading and saving included. Always the innermost lock of the connectors.
std::mutex CACHE;

namespace {

constexpr std::string_view kDamagedSecretsName = "connectors-secrets.damaged-{}.json";
constexpr std::uint64_t kMaxSecretsBytes = std::uint64_t{16} * 1024 * 1024;

using SecretMap = std::map<std::string, Secret, std::less<>>;

// Everything below is guarded by CACHE.
struct Cache {
    bool loaded = false;
    SecretMap map;
    std::shared_ptr<session::SessionState> sessions;
    // The credential store refused the read (locked, access denied, no
    // answer): what it holds is unknown, so this run never overwrites it.
    bool keyring_blocked = false;
    // The credential store held text that does not read; it is kept in a
    // private file before the first write replaces it.
    std::optional<std::string> keyring_damaged_text;
    // The secrets file reads but does not parse; it is renamed aside before
    // the first write replaces it.
    bool file_needs_keeping = false;
    // Something at the secrets file's path could not be read at all: what it
    // holds is unknown, so it is neither moved nor replaced while that lasts.
    std::optional<std::string> file_read_failure;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

bool keychain_in_use(const Cache& c) { return c.sessions && session::use_keychain(*c.sessions); }

// ------------------------------------------------------------ stored form

std::optional<Secret> secret_from_json(const core::Json& object) {
    if (!object.is_object()) return std::nullopt;
    Secret secret;
    if (!json_fields::read_optional_text(object, "header_value", secret.header_value)) return std::nullopt;
    if (const auto env = object.find("env"); env != object.end() && !env->is_null()) {
        if (!env->is_object()) return std::nullopt;
        for (const auto& [name, value] : env->items()) {
            if (!value.is_string()) return std::nullopt;
            secret.env.emplace(name, value.get<std::string>());
        }
    }
    if (const auto tokens = object.find("oauth"); tokens != object.end() && !tokens->is_null()) {
        auto read = oauth::tokens_from_json(*tokens);
        if (!read.ok()) return std::nullopt;
        secret.oauth = std::move(read).value();
    }
    return secret;
}

std::optional<SecretMap> parse_map(std::string_view text) {
    auto json = core::read_json(text);
    if (!json.ok() || !json->is_object()) return std::nullopt;
    SecretMap map;
    for (const auto& [id, value] : json->items()) {
        auto secret = secret_from_json(value);
        if (!secret) return std::nullopt;
        map.emplace(id, std::move(*secret));
    }
    return map;
}

std::string map_text(const SecretMap& map) {
    core::Json root = core::Json::object();
    for (const auto& [id, secret] : map) {
        core::Json entry = core::Json::object();
        entry["header_value"] = core::json_or_null(secret.header_value);
        core::Json env = core::Json::object();
        for (const auto& [name, value] : secret.env) env[name] = value;
        entry["env"] = std::move(env);
        entry["oauth"] = secret.oauth ? oauth::tokens_to_json(*secret.oauth) : core::Json(nullptr);
        root[id] = std::move(entry);
    }
    return core::to_compact_json(root);
}

// ------------------------------------------------------------ loading

void load_from_keychain(Cache& c) {
    auto entry = session::entry_for(*c.sessions, kSecretsAccount);
    if (!entry.ok()) {
        c.keyring_blocked = true;
        return;
    }
    auto text = entry->read();
    if (!text.ok()) {
        c.keyring_blocked = true;
        return;
    }
    if (!*text) return;  // nothing stored yet
    if (auto map = parse_map(**text)) {
        c.map = std::move(*map);
    } else {
        c.keyring_damaged_text = std::move(**text);
    }
}

// Also run again before every change, under the lock other Hubs share, so
// that the file, not this process's memory, is what the change starts from.
void load_from_file(Cache& c) {
    auto folder = paths::plotwright_dir();
    if (!folder.ok()) return;
    auto bytes = core::read_own_file(*folder / kSecretsFileName, kMaxSecretsBytes);
    c.file_read_failure.reset();
    if (!bytes.ok()) {
        core::log_line("connectors", "{}", bytes.error());
        c.file_read_failure = bytes.error();
        return;
    }
    if (!*bytes) {
        c.map.clear();
        return;
    }
    if (auto map = parse_map(**bytes)) {
        c.map = std::move(*map);
    } else {
        c.file_needs_keeping = true;
    }
}

void ensure_loaded(Cache& c) {
    if (c.loaded) return;
    c.loaded = true;
    if (keychain_in_use(c)) {
        load_from_keychain(c);
    } else {
        load_from_file(c);
    }
}

// ------------------------------------------------------------ saving

// The unreadable credential-store text goes into a private file of the
// product folder; false when it could not be kept.
bool keep_keyring_text(Cache& c) {
    if (!c.keyring_damaged_text) return true;
    auto folder = paths::create_plotwright_dir();
    if (!folder.ok()) return false;
    const auto file = *folder / fmt::format(fmt::runtime(kDamagedSecretsName), core::unix_seconds_now());
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return false;
    if (!pptx_file::write_private_atomic(file, *c.keyring_damaged_text).ok()) return false;
    c.keyring_damaged_text.reset();
    return true;
}

void save_to_keychain(Cache& c, const std::string& text) {
    if (c.keyring_blocked || !keep_keyring_text(c)) return;
    auto entry = session::entry_for(*c.sessions, kSecretsAccount);
    if (!entry.ok()) return;
    if (c.map.empty()) {
        (void)entry->remove();
    } else {
        (void)entry->write(text);
    }
}

void save_to_file(Cache& c, const std::string& text) {
    if (c.file_read_failure) return;
    auto folder = paths::create_plotwright_dir();
    if (!folder.ok()) return;
    const auto file = *folder / kSecretsFileName;
    if (c.file_needs_keeping) {
        auto kept = pptx_file::keep_aside(file, kDamagedSecretsName);
        if (!kept.ok() || kept->no_free_name) return;
        if (kept->path) {
            std::error_code ec;
            namespace fs = std::filesystem;
            fs::permissions(*kept->path, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace | fs::perm_options::nofollow, ec);
            core::log_line("connectors", "{} did not read; kept it as {}", kSecretsFileName,
                           kept->path->filename().string());
        }
        c.file_needs_keeping = false;
    }
    (void)pptx_file::write_private_atomic(file, text);
}

void save(Cache& c) {
    const std::string text = map_text(c.map);
    if (keychain_in_use(c)) {
        save_to_keychain(c, text);
    } else {
        save_to_file(c, text);
    }
}

// One change of the map, saved when `change` answers true. In file mode the
// file is locked against other Hubs on this home and read again first.
void change_map(Cache& c, const std::function<bool(SecretMap&)>& change) {
    ensure_loaded(c);
    std::optional<core::FileLock> shared;
    if (!keychain_in_use(c)) {
        if (auto folder = paths::create_plotwright_dir(); folder.ok()) {
            auto held = core::FileLock::hold(*folder / kSecretsFileName);
            if (held.ok()) {
                shared = std::move(held).value();
            } else {
                core::log_line("connectors", "{}", held.error());
            }
        }
        load_from_file(c);
    }
    if (change(c.map)) save(c);
}

// An empty secret is no entry at all.
void set_secret(SecretMap& map, std::string_view id, Secret secret) {
    if (secret.empty()) {
        if (const auto it = map.find(id); it != map.end()) map.erase(it);
    } else {
        map.insert_or_assign(std::string(id), std::move(secret));
    }
}

}  // namespace

void use_session(std::shared_ptr<session::SessionState> sessions) {
    std::lock_guard lock(CACHE);
    cache().sessions = std::move(sessions);
}

Secret get(std::string_view id) {
    std::lock_guard lock(CACHE);
    Cache& c = cache();
    ensure_loaded(c);
    const auto it = c.map.find(id);
    return it == c.map.end() ? Secret{} : it->second;
}

void put(std::string_view id, Secret secret) {
    std::lock_guard lock(CACHE);
    change_map(cache(), [&](SecretMap& map) {
        set_secret(map, id, std::move(secret));
        return true;
    });
}

void remove(std::string_view id) {
    std::lock_guard lock(CACHE);
    change_map(cache(), [id](SecretMap& map) {
        const auto it = map.find(id);
        if (it == map.end()) return false;
        map.erase(it);
        return true;
    });
}

void update(std::string_view id, const std::function<void(Secret&)>& change) {
    std::lock_guard lock(CACHE);
    change_map(cache(), [&](SecretMap& map) {
        const auto it = map.find(id);
        Secret secret = it == map.end() ? Secret{} : it->second;
        change(secret);
        set_secret(map, id, std::move(secret));
        return true;
    });
}

void put_tokens(std::string_view id, const oauth::OAuthTokens& tokens) {
    update(id, [&tokens](Secret& secret) { secret.oauth = tokens; });
}

namespace testing {

void reset() {
    std::lock_guard lock(CACHE);
    cache() = Cache{};
}

}  // namespace testing

}  // namespace secrets

}  // namespace connectors

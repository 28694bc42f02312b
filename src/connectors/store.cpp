/*
 * Converts a Store to and from its JSON text and carries out the reads and rewrites of the file.
 * Parsing is all or nothing: one field that breaks the rules rejects the whole text, which a
 * writer then treats as damaged. Both writers take the same path: make the folder, lock the file,
 * load what is there, then write over it, with the lock held throughout. Plain readers skip the
 * lock and get an empty store when anything goes wrong. The remaining functions compare, trim and
 * look up the values a store holds.
 */
#include "connectors/store.h"

#include "connectors/json_fields.h"
#include "core/log.h"
#include "connectors/policy.h"
#include "core/file_lock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "paths/paths.h"
#include "pptx_file/write_atomic.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace connectors {

namespace {

using namespace json_fields;

constexpr std::string_view kDamagedStoreName = "connectors.damaged-{}.json";
// Far beyond any real store; a larger file is not read into memory.
constexpr std::uint64_t kMaxStoreBytes = std::uint64_t{64} * 1024 * 1024;

// ------------------------------------------------------------ reading rules

bool read_prefs(const core::Json& object, Prefs& prefs) {
    // Reading stops at the first bad field, so on false the object may be half filled. Both
    // callers throw it away in that case.
    return read_bool(object, "enabled", prefs.enabled) && read_texts(object, "disabled_tools", prefs.disabled_tools) &&
           read_texts(object, "always_allow", prefs.always_allow);
}

std::optional<StoredConnector> read_connector(const core::Json& object) {
    if (!object.is_object()) return std::nullopt;
    StoredConnector c;
    std::string kind;
    if (!read_text(object, "id", c.id) || !read_text(object, "name", c.name) || !read_text(object, "kind", kind)) {
        return std::nullopt;
    }
    // The kind must be one of the exact stored words. "HTTP" gives nothing here, which rejects the
    // connector and with it the whole store.
    const auto parsed_kind = parse_kind(kind);
    if (!parsed_kind) return std::nullopt;
    c.kind = *parsed_kind;
    const bool ok = read_auth(object, c.auth) && read_optional_text(object, "command", c.command) &&
                    read_texts(object, "args", c.args) &&
                    read_texts(object, "env_keys", c.env_keys) && read_optional_text(object, "url", c.url) &&
                    read_optional_text(object, "header_name", c.header_name) &&
                    read_optional_text(object, "oauth_client_id", c.oauth_client_id) &&
                    read_optional_text(object, "imported_from", c.imported_from) && read_prefs(object, c.prefs);
    if (!ok) return std::nullopt;
    return c;
}

std::optional<Store> read_store_json(const core::Json& root) {
    if (!root.is_object()) return std::nullopt;
    Store store;
    // A missing list leaves the store without connectors, but a key that is present must hold an
    // array; null is refused too.
    if (const auto list = root.find("connectors"); list != root.end()) {
        if (!list->is_array()) return std::nullopt;
        for (const auto& item : *list) {
            auto connector = read_connector(item);
            // One bad connector fails the whole text instead of being skipped. The file is
            // rewritten whole, so a skipped connector would vanish at the next save without a copy
            // being kept.
            if (!connector) return std::nullopt;
            store.connectors.push_back(std::move(*connector));
        }
    }
    if (const auto prefs = root.find("org_prefs"); prefs != root.end()) {
        if (!prefs->is_object()) return std::nullopt;
        for (const auto& [id, value] : prefs->items()) {
            Prefs entry;
            if (!value.is_object() || !read_prefs(value, entry)) return std::nullopt;
            store.org_prefs.emplace(id, std::move(entry));
        }
    }
    // store_text writes null when there is no saved policy, so null has to read back as no policy.
    // Any other value must parse, or the text is refused.
    if (const auto saved = root.find("policy"); saved != root.end() && !saved->is_null()) {
        store.policy = parse_policy(*saved);
        if (!store.policy) return std::nullopt;
    }
    return store;
}

// ------------------------------------------------------------ writing form

void put_prefs(core::Json& out, const Prefs& prefs) {
    out["enabled"] = prefs.enabled;
    out["disabled_tools"] = prefs.disabled_tools;
    out["always_allow"] = prefs.always_allow;
}

core::Json connector_json(const StoredConnector& c) {
    // Optional values that are not set are written as null, so the object has the same keys for a
    // stdio connector as for an http one.
    core::Json out = core::Json::object();
    out["id"] = c.id;
    out["name"] = c.name;
    out["kind"] = kind_text(c.kind);
    out["command"] = core::json_or_null(c.command);
    out["args"] = c.args;
    out["env_keys"] = c.env_keys;
    out["url"] = core::json_or_null(c.url);
    out["auth"] = auth_text(c.auth);
    out["header_name"] = core::json_or_null(c.header_name);
    out["oauth_client_id"] = core::json_or_null(c.oauth_client_id);
    out["imported_from"] = core::json_or_null(c.imported_from);
    put_prefs(out, c.prefs);
    return out;
}

// What a read-change-write found at the file's path: nothing, a store, or
// text that fails the reading rules. Something that cannot be read at all
// is an error instead: what it holds is unknown, and a failed read (too
// many open files, a FIFO put there) may pass, so it is never replaced.
enum class OnDisk { missing, readable, damaged };

// The store together with how it was found. An empty store alone would not tell a missing file
// from a damaged one, and write_over treats the two differently.
struct Loaded {
    Store store;
    OnDisk state = OnDisk::missing;
};

// Sorts the outcome of the read into four cases. A failed read is an error and stops the save; no
// file gives an empty store marked missing; text that does not parse gives an empty store marked
// damaged; anything else is the parsed store. Callers hold the file lock, so the answer still fits
// when they write.
core::Result<Loaded> load_for_change(const std::filesystem::path& file) {
    auto bytes = core::read_own_file(file, kMaxStoreBytes);
    if (!bytes.ok()) return core::fail(fmt::runtime(kSaveFailedText), bytes.error());
    if (!*bytes) return Loaded{};
    auto store = parse_store(**bytes);
    if (!store) return Loaded{Store{}, OnDisk::damaged};
    return Loaded{std::move(*store), OnDisk::readable};
}

core::Result<std::filesystem::path> made_store_file() {
    const std::filesystem::path folder = TRY(paths::app_data_dir());
    std::error_code ec;
    // A folder that already exists is not an error here, so this can run before each write. The
    // error_code form reports a failure as a value instead of throwing.
    std::filesystem::create_directories(folder, ec);
    if (ec) return core::fail(ec.message());
    return folder / kStoreFileName;
}

// Callers keep the returned lock in a local variable until write_over has finished. Letting go
// between the load and the write would let another process change the file in between, and its
// change would be overwritten.
core::Result<core::FileLock> lock_store_file(const std::filesystem::path& file) {
    auto held = core::FileLock::hold(file);
    if (!held.ok()) return core::fail(fmt::runtime(kSaveFailedText), held.error());
    return std::move(held).value();
}

// Only text that does not read as a store goes aside before the write.
core::Status write_over(const std::filesystem::path& file, const Store& store, OnDisk before) {
    // `before` must come from a load made under the same lock, because it decides whether the
    // present text is kept. A missing or readable file is simply replaced.
    if (before == OnDisk::damaged) {
        auto kept = pptx_file::keep_aside(file, kDamagedStoreName);
        if (!kept.ok()) return core::fail(fmt::runtime(kSaveFailedText), kept.error());
        // With no name left to keep the damaged text under, the save fails. Going on would
        // overwrite the only copy of it.
        if (kept->no_free_name) {
            return core::fail(fmt::runtime(kSaveFailedText),
                              fmt::format("no free name to keep {} aside", kStoreFileName));
        }
        if (kept->path) {
            core::log_line("connectors", "{} did not read; kept it as {}", kStoreFileName,
                           kept->path->filename().string());
        }
    }
    if (auto written = pptx_file::write_atomic(file, store_text(store)); !written.ok()) {
        return core::fail(fmt::runtime(kSaveFailedText), written.error());
    }
    return {};
}

}  // namespace

std::string_view kind_text(Kind kind) { return kind == Kind::stdio ? "stdio" : "http"; }

std::string_view auth_text(AuthKind auth) {
    // There is no default label, so a compiler that checks switches can point here when a new kind
    // is added. `none` leaves the switch for the return below.
    switch (auth) {
        case AuthKind::header: return "header";
        case AuthKind::oauth: return "oauth";
        case AuthKind::none: break;
    }
    return "none";
}

std::optional<Kind> parse_kind(std::string_view text) {
    if (text == "http") return Kind::http;
    if (text == "stdio") return Kind::stdio;
    return std::nullopt;
}

std::optional<AuthKind> parse_auth(std::string_view text) {
    if (text == "none") return AuthKind::none;
    if (text == "header") return AuthKind::header;
    if (text == "oauth") return AuthKind::oauth;
    return std::nullopt;
}

core::Json policy_to_stored_json(const Policy& policy) {
    core::Json out = core::Json::object();
    out["allow_custom"] = policy.allow_custom;
    out["allow_local"] = policy.allow_local;
    out["allowlist"] = policy.allowlist;
    core::Json list = core::Json::array();
    for (const auto& org : policy.connectors) {
        core::Json entry = core::Json::object();
        // The id is stored here as a plain number, while org_prefs uses the text form:
        // organisation connector 7 has "id": 7 in this list and its preferences under "org-7".
        entry["id"] = org.id;
        entry["name"] = org.name;
        entry["url"] = org.url;
        entry["auth"] = auth_text(org.auth);
        entry["header_name"] = core::json_or_null(org.header_name);
        entry["oauth_client_id"] = core::json_or_null(org.oauth_client_id);
        entry["required"] = org.required;
        list.push_back(std::move(entry));
    }
    out["connectors"] = std::move(list);
    out["managed"] = policy.managed;
    return out;
}

std::string store_text(const Store& store) {
    core::Json root = core::Json::object();
    core::Json list = core::Json::array();
    for (const auto& connector : store.connectors) list.push_back(connector_json(connector));
    root["connectors"] = std::move(list);
    core::Json prefs = core::Json::object();
    for (const auto& [id, entry] : store.org_prefs) {
        core::Json value = core::Json::object();
        put_prefs(value, entry);
        prefs[id] = std::move(value);
    }
    root["org_prefs"] = std::move(prefs);
    root["policy"] = store.policy ? policy_to_stored_json(*store.policy) : core::Json(nullptr);
    return core::to_pretty_json(root);
}

std::optional<Store> parse_store(std::string_view text) {
    // A repeated key makes the text invalid. Accepting it would mean silently choosing one of two
    // values and losing the other at the next rewrite.
    auto json = core::read_json(text, core::kMaxJsonDepth, core::DuplicateKeys::refuse);
    if (!json.ok()) return std::nullopt;
    return read_store_json(*json);
}

// The result does not tell "no connectors" from "could not read", so it must never be changed and
// written back: after a failed read that would wipe the file. Writers use load_for_change, which
// keeps the cases apart.
Store read_store() {
    auto folder = paths::app_data_dir();
    if (!folder.ok()) return {};
    auto bytes = core::read_bounded_file(*folder / kStoreFileName, kMaxStoreBytes);
    if (!bytes.ok()) return {};
    return parse_store(*bytes).value_or(Store{});
}

core::Status write_store(const Store& store) {
    const std::filesystem::path file = TRY(made_store_file());
    const core::FileLock lock = TRY(lock_store_file(file));
    // The loaded store itself is not used, only its state. The file is still parsed in full,
    // because that is how damaged text is recognised and kept aside.
    const Loaded before = TRY(load_for_change(file));
    return write_over(file, store, before.state);
}

core::Status change_stored(const std::function<core::Result<bool>(Store&)>& change) {
    const std::filesystem::path file = TRY(made_store_file());
    const core::FileLock lock = TRY(lock_store_file(file));
    Loaded loaded = TRY(load_for_change(file));
    // An error from `change` is passed on and false ends the operation as a success; in both cases
    // the file is left untouched, even a damaged one. With a missing or damaged file, `change`
    // works on an empty store.
    if (!TRY(change(loaded.store))) return {};
    return write_over(file, loaded.store, loaded.state);
}

std::string command_line(std::string_view command, const std::vector<std::string>& args) {
    // "npx" with the arguments "-y" and "pkg" gives "npx -y pkg". Without arguments the command
    // stands alone, with no trailing space.
    std::string line(command);
    for (const auto& arg : args) {
        line += ' ';
        line += arg;
    }
    return line;
}

std::optional<std::string> clean(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Broken UTF-8 is repaired before the trim, which works on whole characters. `valid` has to be
    // a named string because `kept` is only a view into it; the return makes a copy. "  a b "
    // gives "a b", and text of nothing but spaces gives nothing.
    const std::string valid = core::is_valid_utf8(*text) ? *text : core::to_utf8_lossy(*text);
    const std::string_view kept = core::trim_unicode_whitespace(valid);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

std::string trimmed(std::string_view text) { return clean(std::string(text)).value_or(std::string()); }

// For 7 this gives "org-7", the form used as a key in Store::org_prefs.
std::string org_id(std::uint64_t id) { return std::string(kOrgIdPrefix) + std::to_string(id); }

// The pointer leads into store.connectors, so it is good only until a connector is added or
// removed or the store goes away. With equal ids the first one is returned.
StoredConnector* find_user(Store& store, std::string_view id) {
    const auto it = std::find_if(store.connectors.begin(), store.connectors.end(),
                                 [id](const StoredConnector& c) { return c.id == id; });
    return it == store.connectors.end() ? nullptr : &*it;
}

bool already_stored(const Store& store, const std::optional<std::string>& url, const std::optional<std::string>& command,
                    const std::vector<std::string>& args) {
    // Arguments count only together with a command. For a server with just a URL the line is
    // nothing, and the command comparison below is skipped.
    const std::optional<std::string> line = command ? std::optional(command_line(*command, args)) : std::nullopt;
    for (const auto& stored : store.connectors) {
        // Either match is enough. Both sides must have the value, so two connectors without a URL
        // do not count as equal because of that.
        if (url && stored.url && *url == *stored.url) return true;
        if (line && stored.command && *line == command_line(*stored.command, stored.args)) return true;
    }
    return false;
}

bool Prefs::disables(std::string_view tool) const {
    return std::find(disabled_tools.begin(), disabled_tools.end(), tool) != disabled_tools.end();
}

bool Prefs::always_allows(std::string_view tool) const {
    return std::find(always_allow.begin(), always_allow.end(), tool) != always_allow.end();
}

}  // namespace connectors

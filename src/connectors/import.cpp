/*
 * Reads the MCP servers set up in other clients' settings files, offers them as candidates and
 * adds the picked ones as connectors. The JSON and TOML readers both end in build, which gives
 * every entry the same Found shape. Listing and importing each read the files afresh, and a pick
 * only names a source and an entry, so what gets stored comes from the files and not from the
 * caller. The import reads the policy and the files first and takes state.store_lock only to
 * change the store. A file that is missing or does not parse adds no entries and does not stop the
 * others.
 */
#include "connectors/import.h"

#include "connectors/connectors_state.h"
#include "connectors/editing.h"
#include "connectors/policy.h"
#include "connectors/resolve.h"
#include "connectors/secrets.h"
#include "connectors/settings_state.h"
#include "core/env.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "mcp/connections.h"
#include "paths/paths.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"
#include "toml_edit/document.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace connectors {

namespace import {

namespace {

// The largest settings file of another client read; they hold a few servers.
constexpr std::uint64_t kMaxClientFileBytes = std::uint64_t{8} * 1024 * 1024;

// The JSON clients, in the order they are read; ChatGPT/Codex comes last.
constexpr std::array<ProviderId, 4> kJsonSources{ProviderId::cursor, ProviderId::claude_desktop,
                                                 ProviderId::claude_code, ProviderId::antigravity};

// Compared exactly, case included. An entry under any other name still has to pass the command
// checks, which do not depend on what the user called it.
bool reserved_name(std::string_view name) { return name == "quenda" || name == "Plotwright-Hub" || name == "plotwright"; }

// Lenient, since another program wrote the file: a missing or wrongly typed member gives an empty
// list, and items that are not strings are skipped. ["-y", 3, "pkg"] gives "-y" and "pkg".
std::vector<std::string> string_items(const core::Json& object, std::string_view key) {
    std::vector<std::string> items;
    const auto* array = core::json_member(&object, key);
    if (!array || !array->is_array()) return items;
    for (const auto& item : *array) {
        if (item.is_string()) items.push_back(item.get<std::string>());
    }
    return items;
}

// As lenient as string_items. The std::map also puts the names in byte order, which sorted_keys
// and the choice of header in imported_connector rely on.
std::map<std::string, std::string> string_entries(const core::Json& object, std::string_view key) {
    std::map<std::string, std::string> entries;
    const auto* table = core::json_member(&object, key);
    if (!table || !table->is_object()) return entries;
    for (const auto& [name, value] : table->items()) {
        if (value.is_string()) entries[name] = value.get<std::string>();
    }
    return entries;
}

// Another client's settings file, read bounded: a FIFO or a device in its
// place must not hold the import, nor a huge file fill the memory. One that
// is there but does not read is logged and skipped.
std::optional<std::string> read_client_file(const std::filesystem::path& file) {
    auto text = core::read_own_file(file, kMaxClientFileBytes);
    if (!text.ok()) {
        core::log_line("connectors", "{}", text.error());
        return std::nullopt;
    }
    return std::move(text).value();
}

// Appends to `out` and reports nothing: a file without a usable "mcpServers" object simply adds no
// entries.
void read_json_client(ProviderId source, const std::filesystem::path& file, std::vector<Found>& out) {
    const auto text = read_client_file(file);
    if (!text) return;
    const auto parsed = core::read_json(*text);
    if (!parsed.ok() || !parsed.value().is_object()) return;
    const auto* servers = core::json_member(&parsed.value(), "mcpServers");
    if (!servers || !servers->is_object()) return;

    // Names are gathered and sorted first, so the candidates come in byte order whatever order the
    // object yields them in.
    std::vector<std::string> names;
    for (const auto& [name, entry] : servers->items()) names.push_back(name);
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
        // The name was taken from this same object, so the lookup on the const value finds it.
        const core::Json& entry = (*servers)[name];
        if (reserved_name(name) || !entry.is_object()) continue;
        auto command = core::json_string_member(entry, "command");
        if (command && mcp::connections::command_looks_like_ours(*command)) continue;
        if (command_is_any_hub(command)) continue;
        // Only a real JSON true skips the entry; the string "true" does not.
        if (const auto* disabled = core::json_member(&entry, "disabled"); disabled && *disabled == true) continue;
        // A "url" member that is not a text gives no URL at all.
        std::optional<std::string> url;
        // The presence of "url" decides, not its type: with "url" set to 5, a good "serverUrl"
        // beside it is not consulted, and the entry counts only if it has a command.
        if (core::json_member(&entry, "url")) {
            url = core::json_string_member(entry, "url");
        } else {
            url = core::json_string_member(entry, "serverUrl");
        }
        auto found = build(source, name, std::move(url), std::move(command), string_items(entry, "args"),
                           string_entries(entry, "env"), string_entries(entry, "headers"));
        if (found) out.push_back(std::move(*found));
    }
}

// The TOML counterpart of read_json_client, with other member names: servers sit under
// "mcp_servers", headers under "http_headers", and an entry is switched off by "enabled" set to
// false.
void read_codex(const std::filesystem::path& file, std::vector<Found>& out) {
    const auto text = read_client_file(file);
    if (!text) return;
    const auto document = toml_edit::Document::load(*text);
    if (!document.ok()) return;
    const auto servers = document.value().get({"mcp_servers"});
    if (!servers || !servers->is_object()) return;

    for (const auto& [name, entry] : servers->items()) {
        if (reserved_name(name) || !entry.is_object()) continue;
        if (const auto* enabled = core::json_member(&entry, "enabled"); enabled && *enabled == false) continue;
        auto command = core::json_string_member(entry, "command");
        auto args = string_items(entry, "args");
        // Here the command alone is not enough; the entry is skipped only if "--mcp" is among its
        // arguments too. The search has to come before args is moved into build.
        if (command_is_any_hub(command) && std::find(args.begin(), args.end(), "--mcp") != args.end()) continue;
        auto headers = string_entries(entry, "http_headers");
        if (const auto variable = core::json_string_member(entry, "bearer_token_env_var")) {
            // The file names a variable, and its value is taken from this process's environment at
            // the time of reading. It replaces an "Authorization" from "http_headers"; if the
            // variable is not set, the headers stay as they are. The value is copied, so a later
            // change of the variable does not reach a connector already imported.
            if (const auto token = core::env_var(variable->c_str())) headers["Authorization"] = "Bearer " + *token;
        }
        auto found = build(ProviderId::codex, name, core::json_string_member(entry, "url"), std::move(command),
                           std::move(args), string_entries(entry, "env"), std::move(headers));
        if (found) out.push_back(std::move(*found));
    }
}

// Hands on the names without the values, which is how the candidates show what an entry sets and
// not what it holds.
std::vector<std::string> sorted_keys(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries) keys.push_back(key);  // a std::map is in byte order already
    return keys;
}

}  // namespace

// Takes the home folder as an argument, so the same reading works on any folder laid out like one.
std::vector<Found> read_all_under(const std::filesystem::path& home) {
    std::vector<Found> found;
    for (const ProviderId source : kJsonSources) {
        read_json_client(source, mcp::connections::config_path(source, home), found);
    }
    read_codex(mcp::connections::config_path(ProviderId::codex, home), found);
    return found;
}

std::vector<Found> read_all() {
    const auto home = paths::user_home_dir();
    // Without a home folder there is nothing to read: an empty list, not an error, which lets the
    // candidates call go without a failure case.
    if (!home.ok()) return {};
    return read_all_under(home.value());
}

// An entry with neither a URL nor a command cannot be reached or started and gives nothing. With
// both, the URL decides and the kind is http, though the command is still carried along.
std::optional<Found> build(ProviderId source, std::string name, std::optional<std::string> url,
                           std::optional<std::string> command, std::vector<std::string> args,
                           std::map<std::string, std::string> env, std::map<std::string, std::string> headers) {
    if (!url && !command) return std::nullopt;
    Found found;
    found.source = source;
    found.name = std::move(name);
    // Has to come before the next line, which moves the URL away.
    found.kind = url ? Kind::http : Kind::stdio;
    found.url = std::move(url);
    found.command = std::move(command);
    found.args = std::move(args);
    found.env = std::move(env);
    found.headers = std::move(headers);
    return found;
}

// Cuts at either slash and drops ".exe", so a Windows path is understood on every platform:
// "C:\Tools\Server.EXE" is compared as "server". The first name must be the whole file name, while
// the second counts anywhere in the command, its folders included.
bool command_is_any_hub(const std::optional<std::string>& command) {
    if (!command) return false;
    const auto cut = command->find_last_of("/\\");
    std::string last = core::ascii_lower(cut == std::string::npos ? *command : command->substr(cut + 1));
    if (last.ends_with(".exe")) last.resize(last.size() - 4);
    if (last == "quenda" || last == "plotwright") return true;
    return core::ascii_lower(*command).find("plotwright") != std::string::npos;
}

// All or nothing: the first item that fits neither form fails the whole list, named by its index
// from 0. With a good first item and an object lacking "name" as the second, the error speaks of
// item 1. An object may have further members, but an array must hold exactly two strings.
core::Result<std::vector<Pick>> read_picks(const core::Json& picks) {
    if (!picks.is_array()) return core::fail(kPicksNotListText, core::json_type_name(picks));
    std::vector<Pick> read;
    for (std::size_t i = 0; i < picks.size(); ++i) {
        const core::Json& pick = picks[i];
        if (pick.is_object()) {
            auto source = core::json_string_member(pick, "source");
            auto name = core::json_string_member(pick, "name");
            if (source && name) {
                read.push_back({std::move(*source), std::move(*name)});
                continue;
            }
        } else if (pick.is_array() && pick.size() == 2 && pick[0].is_string() && pick[1].is_string()) {
            read.push_back({pick[0].get<std::string>(), pick[1].get<std::string>()});
            continue;
        }
        // Reached by every item that did not `continue` above, including an object with a missing
        // or non-text member.
        return core::fail(kPickInvalidText, i);
    }
    return read;
}

}  // namespace import

core::Json connectors_import_candidates() {
    // Read once, so that every candidate is compared with the same state of the store.
    const Store store = read_store();
    core::Json candidates = core::Json::array();
    for (const auto& found : import::read_all()) {
        core::Json candidate = core::Json::object();
        candidate["source"] = mcp::connections::provider_id_text(found.source);
        candidate["source_label"] = mcp::connections::display_name(found.source);
        candidate["name"] = found.name;
        candidate["kind"] = kind_text(found.kind);
        candidate["url"] = core::json_or_null(found.url);
        candidate["command"] = core::json_or_null(found.command);
        candidate["args"] = found.args;
        candidate["env_keys"] = import::sorted_keys(found.env);
        candidate["header_keys"] = import::sorted_keys(found.headers);
        // Judged by URL, command and arguments, so an entry stored under another name is still
        // recognised. It only marks the candidate; entries already stored are listed all the same.
        // The policy is not asked here but at the import.
        candidate["already_added"] = already_stored(store, found.url, found.command, found.args);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

namespace {

// The new connector for one found entry, and its secret.
std::pair<StoredConnector, Secret> imported_connector(const import::Found& found) {
    StoredConnector connector;
    // A fresh id for every import; the secret is filed under it as well.
    connector.id = new_user_id();
    connector.name = found.name;
    connector.kind = found.kind;
    connector.command = found.command;
    connector.args = found.args;
    connector.url = found.url;
    connector.env_keys = import::sorted_keys(found.env);
    connector.imported_from = std::string(mcp::connections::display_name(found.source));
    Secret secret;
    secret.env = found.env;
    if (!found.headers.empty()) {
        // A connector has room for one header, so the first in byte order is taken: of
        // "Authorization" and "X-Key" it is "Authorization". The name goes into the store, the
        // value into the secret.
        const auto& [header, value] = *found.headers.begin();
        connector.auth = AuthKind::header;
        connector.header_name = header;
        secret.header_value = value;
    } else {
        // With no header to send, an http server is set to OAuth, while a stdio one needs no
        // authentication.
        connector.auth = found.kind == Kind::http ? AuthKind::oauth : AuthKind::none;
    }
    return {std::move(connector), std::move(secret)};
}

// The import itself, on the blocking pool under the store lock: the
// picked entries that the policy allows added with their secrets, the store
// written. The refusal texts, or the store's write error.
core::Result<std::vector<std::string>> import_picked(const std::vector<import::Pick>& picks,
                                                     const std::vector<import::Found>& found, const Policy& in_force) {
    std::vector<std::string> refused;
    TRY(change_stored([&](Store& store) -> core::Result<bool> {
        // Emptied at the start, so the list holds the refusals of this run of the change alone.
        refused.clear();
        for (const auto& pick : picks) {
            // pick.source is compared with the id text, the "source" of a candidate, and not with
            // its display label.
            const auto match = std::find_if(found.begin(), found.end(), [&pick](const import::Found& entry) {
                return mcp::connections::provider_id_text(entry.source) == pick.source && entry.name == pick.name;
            });
            // The files were read again after the user chose, so a picked entry may be gone by
            // now; it is passed over without a message.
            if (match == found.end()) continue;
            // A refusal concerns this one entry: its reason is noted under its name and the
            // remaining picks go on.
            if (auto why = refusal(in_force, match->kind, match->url, match->command, match->args)) {
                refused.push_back(fmt::format("{}: {}", match->name, *why));
                continue;
            }
            auto [connector, secret] = imported_connector(*match);
            // Comes before the push_back, which moves the connector and its id away.
            secrets::put(connector.id, std::move(secret));
            store.connectors.push_back(std::move(connector));
        }
        return true;
    }));
    return refused;
}

}  // namespace

// The picks are read first, so a malformed list fails before the policy is asked or a file is
// opened.
runtime::Task<core::Result<core::Json>> connectors_import(ConnectorsState& state, core::Json picks) {
    auto read = import::read_picks(picks);
    if (!read.ok()) co_return read.take_error();
    Policy in_force = co_await policy(state, true);
    // File reads block, hence the pool, and they are done before the lock so that slow reading
    // does not hold up other edits of the store.
    std::vector<import::Found> found = co_await runtime::run_blocking(import::read_all);

    std::vector<std::string> refused;
    {
        auto store_guard = co_await state.store_lock.lock();
        auto add = [picks = std::move(read).value(), found = std::move(found), in_force = std::move(in_force)] {
            return import_picked(picks, found, in_force);
        };
        auto added = co_await runtime::run_blocking(std::move(add));
        if (!added.ok()) co_return added.take_error();
        refused = std::move(added).value();
    }

    // An error here does not undo the import: of three picks with one refused, the other two are
    // already stored, and the text gives the refused name with its reason. Only an import without
    // refusals answers with the settings state.
    if (!refused.empty()) co_return core::fail(import::kNotImportedText, fmt::join(refused, " "));
    auto answer = co_await state_dto(state, false);
    co_return answer;
}

}  // namespace connectors

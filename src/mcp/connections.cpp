/*
 * Checks, adds and removes one server entry in the settings files of several AI clients. A
 * provider selects a row in a constant table, and the format in that row picks the code that reads
 * or edits the file. For a status, the document is loaded, its entry is checked, and the result is
 * joined with the table of running processes. For an edit, the document is changed in memory and
 * written as the last step, so a failure before that leaves the file as it was. Whether an entry
 * belongs to this program is judged by its command, not by its key. The code keeps no state
 * between calls; the set of seen clients belongs to the caller.
 */
#include "mcp/connections.h"

#include "core/env.h"
#include "core/json.h"
#include "core/text.h"
#include "mcp/client_restart.h"
#include "mcp/connect_config.h"
#include "mcp/settings_files.h"
#include "paths/paths.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace mcp::connections {
namespace {

using Json = core::Json;
// The key under which the entry is both written and looked up. With another value, entries already
// in users' files would no longer be found, repaired or removed.
constexpr const char* kEntryName = paths::kBrandWord;  // "quenda"

// The shape of the entry. Both JSON server formats keep it under "mcpServers" with a command text
// and an args array, and the stdio one also demands a type. TOML keeps the same two keys under
// "mcp_servers". OpenCode keeps it under "mcp" and "servers", with binary and argument together in
// one command array.
enum class Format { json_servers, json_servers_stdio, toml, opencode };

// One row of fixed facts per client. The text views and the application list live as long as the
// table, so the accessors below can hand them out without copying.
struct Kind {
    ProviderId provider;
    std::string_view id;
    std::string_view display_name;
    std::string_view restart_hint;
    Format format;
    std::vector<std::string_view> applications;  // empty for command-line tools
    // When set, this alone decides whether the client is running, and the application names are
    // not consulted.
    std::optional<std::string_view> process;
};

// The rows must stand in the order of the ProviderId enumerators, because kind_of uses the
// enumerator's value as the index. For example, cursor has the value 3 and must be the fourth row;
// a new client needs its enumerator and its row at the same position.
const Kind kKinds[] = {
    {ProviderId::claude_desktop, "claude-desktop", "Claude Desktop", "Quit Claude Desktop fully and reopen it.",
     Format::json_servers, {"Claude"}, std::nullopt},
    {ProviderId::claude_code, "claude-code", "Claude Code", "Restart Claude Code or run /reload-plugins",
     Format::json_servers_stdio, {}, "claude"},
    {ProviderId::codex, "codex", "ChatGPT/Codex", "Restart ChatGPT or Codex, then start a new Codex task.",
     Format::toml, {"ChatGPT", "ChatGPT Classic"}, std::nullopt},
    {ProviderId::cursor, "cursor", "Cursor", "Restart Cursor (or refresh MCP).", Format::json_servers_stdio,
     {"Cursor"}, std::nullopt},
    {ProviderId::opencode, "opencode", "OpenCode", "Restart OpenCode to load the new server.", Format::opencode, {},
     "opencode"},
    {ProviderId::antigravity, "antigravity", "Antigravity", "Restart Antigravity or start a new conversation.",
     Format::json_servers, {"Antigravity"}, std::nullopt},
};

// The index is not checked, so the value must be one of the enumerators.
const Kind& kind_of(ProviderId provider) { return kKinds[static_cast<std::size_t>(provider)]; }

// The error code overload keeps a file system error from throwing; such a path counts as absent.
// Links are followed, so a dangling link counts as absent too.
bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// $XDG_CONFIG_HOME when it holds an absolute path, else ~/.config. A relative
// value is ignored, as XDG asks: it would land the settings wherever the Hub
// happens to run.
fs::path config_home(const fs::path& home) {
    if (const auto value = core::env_var_trimmed("XDG_CONFIG_HOME"); value && fs::path(*value).is_absolute()) {
        return *value;
    }
    return home / ".config";
}

// An existing file wins, with the .jsonc one first when both are there. When neither exists, the
// .jsonc path is the answer, and connecting then writes to that one. The answer depends on the
// disk at the moment of the call.
fs::path opencode_file(const fs::path& home) {
    const fs::path folder = config_home(home) / "opencode";
    if (file_exists(folder / "opencode.jsonc")) return folder / "opencode.jsonc";
    if (file_exists(folder / "opencode.json")) return folder / "opencode.json";
    return folder / "opencode.jsonc";
}

// A client counts as present when its settings file exists, or else when a folder it uses is
// there. So a client that has not yet written settings can still be offered for connection.
bool detected(ProviderId provider, const fs::path& home, const fs::path& file) {
    if (file_exists(file)) return true;
    switch (provider) {
        case ProviderId::claude_desktop: return is_folder(file.parent_path());
        case ProviderId::claude_code: return is_folder(home / ".claude");
        case ProviderId::codex: return is_folder(home / ".codex");
        case ProviderId::cursor: return is_folder(home / ".cursor");
        case ProviderId::opencode: return is_folder(file.parent_path()) || is_folder(home / ".opencode");
        case ProviderId::antigravity:
            return is_folder(file.parent_path()) || is_folder(home / ".gemini") || is_folder(home / ".antigravity");
    }
    // Reached only with a value outside the enumerators; the switch has no default.
    return false;
}

// Takes the result of a member lookup as it comes: a null pointer and a value that is not text
// both give none.
std::optional<std::string> text_of(const Json* value) {
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

// The array must match exactly: a missing array, an empty one or one with a further argument is
// refused.
bool is_mcp_args(const Json* args) { return args && *args == Json::array({"--mcp"}); }

// The command of an OpenCode entry: the first element of its command array.
std::optional<std::string> opencode_command(const Json* entry) {
    const Json* command = core::json_member(entry, "command");
    // The emptiness test has to come before front(), which is undefined on an empty array.
    if (!command || !command->is_array() || command->empty()) return std::nullopt;
    return text_of(&command->front());
}

// Guards every removal and the TOML reset, so that another program's entry under the same key is
// left alone there. An entry without a readable command does not count as ours.
bool is_ours(const std::optional<std::string>& command) { return command && command_looks_like_ours(*command); }

// The first problem of our entry in a document, or none.
std::optional<std::string> entry_problem(Format format, const Json& document) {
    if (format == Format::opencode) {
        const Json* mcp = core::json_member(&document, "mcp");
        if (!mcp || !mcp->is_object()) return std::nullopt;
        // The entry under "servers" is judged first; one straight under "mcp" is looked at only
        // when the first is absent. No entry in either place is no problem, just not connected.
        const Json* servers = core::json_member(mcp, "servers");
        const Json* entry = core::json_member(servers, kEntryName);
        if (!entry) entry = core::json_member(mcp, kEntryName);
        if (!entry) return std::nullopt;
        const Json* type = core::json_member(entry, "type");
        if (!type || *type != "local") return "OpenCode server type must be local.";
        const Json* command = core::json_member(entry, "command");
        if (!command || !command->is_array()) return "OpenCode command must contain the Plotwright binary and --mcp.";
        // The size is tested first, so the index after it is in range. ["/opt/quenda", "--mcp"]
        // passes, while ["/opt/quenda"] and ["npx", "quenda", "--mcp"] do not.
        if (command->size() != 2 || (*command)[1] != "--mcp") return "OpenCode command must end with --mcp.";
        return command_issue(text_of(&(*command)[0]));
    }
    // TOML documents arrive here as JSON values too, so one path serves the three remaining
    // formats and only the name of the outer table differs.
    const Json* servers = core::json_member(&document, format == Format::toml ? "mcp_servers" : "mcpServers");
    const Json* entry = core::json_member(servers, kEntryName);
    if (!entry) return std::nullopt;
    // Only this format requires the type. In the other two a type member is not looked at.
    if (format == Format::json_servers_stdio) {
        const Json* type = core::json_member(entry, "type");
        if (!type || *type != "stdio") return "Plotwright server type must be stdio.";
    }
    if (!is_mcp_args(core::json_member(entry, "args"))) return "Plotwright arguments must be --mcp.";
    // The last check looks at the disk, so an entry that was fine can become a problem when the
    // binary is moved, without any change to the settings file.
    return command_issue(text_of(core::json_member(entry, "command")));
}

// Follows the same order of places as entry_problem, but moves on to the older one also when the
// newer entry has no readable command.
std::optional<std::string> entry_command(Format format, const Json& document) {
    if (format == Format::opencode) {
        const Json* mcp = core::json_member(&document, "mcp");
        if (auto command = opencode_command(core::json_member(core::json_member(mcp, "servers"), kEntryName))) return command;
        return opencode_command(core::json_member(mcp, kEntryName));
    }
    const Json* servers = core::json_member(&document, format == Format::toml ? "mcp_servers" : "mcpServers");
    return text_of(core::json_member(core::json_member(servers, kEntryName), "command"));
}

// The document's value, read by format; a load failure is the error.
core::Result<Json> load_value(Format format, const fs::path& path) {
    // Both loaders are reduced to a plain JSON value for reading. Edits load the document itself
    // instead, since they need its set, remove and text.
    if (format == Format::toml) return TRY(settings_files::load_toml(path)).value();
    return TRY(settings_files::load_json_object(path)).value();
}

// A client with several application names is running when one of them is: for Codex, either
// "ChatGPT" or "ChatGPT Classic" is enough.
bool running(const Kind& kind, std::span<const processes::ProcessInfo> table) {
    if (kind.process) return client_restart::process_is_running(*kind.process, table);
    for (std::string_view name : kind.applications) {
        if (client_restart::app_is_running(name, table)) return true;
    }
    return false;
}

// What is built here must pass entry_problem for the same format, or a fresh connection would at
// once be shown as needing repair. For the command "/opt/quenda", OpenCode gets {"command":
// ["/opt/quenda", "--mcp"], "type": "local"}.
Json json_entry(Format format, const std::string& command) {
    if (format == Format::opencode) return {{"command", Json::array({command, "--mcp"})}, {"type", "local"}};
    Json entry{{"args", Json::array({"--mcp"})}, {"command", command}};
    if (format == Format::json_servers_stdio) entry["type"] = "stdio";
    return entry;
}

core::Status connect_json(Format format, const fs::path& path, const std::string& command) {
    auto document = TRY(settings_files::load_json_object(path));
    const Json* servers = document.get({"mcpServers"});
    // A value of another type, such as an array, is refused rather than replaced, because it is
    // the user's data. A missing member is fine.
    if (servers && !servers->is_object()) return core::fail("mcpServers must be an object.");
    TRY(document.set({"mcpServers", kEntryName}, json_entry(format, command)));
    return settings_files::write_text(path, document.text());
}

core::Status connect_opencode(const fs::path& path, const std::string& command) {
    auto document = TRY(settings_files::load_json_object(path));
    const Json* mcp = document.get({"mcp"});
    if (mcp && !mcp->is_object()) return core::fail("OpenCode mcp must be an object.");
    // An entry of ours straight under "mcp" is the older place: it moves.
    if (is_ours(opencode_command(document.get({"mcp", kEntryName})))) TRY(document.remove({"mcp", kEntryName}));
    // Looked up after the removal above, since a pointer taken before it could refer to a part of
    // the document that has changed.
    const Json* servers = document.get({"mcp", "servers"});
    if (servers && !servers->is_object()) return core::fail("OpenCode mcp.servers must be an object.");
    TRY(document.set({"mcp", "servers", kEntryName}, json_entry(Format::opencode, command)));
    return settings_files::write_text(path, document.text());
}

core::Status connect_toml(const fs::path& path, const std::string& command) {
    auto document = TRY(settings_files::load_toml(path));
    // A missing table is accepted; only a value of another type under that name stops the edit.
    if (document.get({"mcp_servers"}) && !document.is_table({"mcp_servers"})) {
        return core::fail("mcp_servers must be a table.");
    }
    const auto entry = document.get({"mcp_servers", kEntryName});
    if (entry && !document.is_table({"mcp_servers", kEntryName})) return core::fail("{} must be a table.", kEntryName);
    // An entry of ours is reset to the command and its argument alone; keys
    // of another program's entry of that name stay.
    if (entry && is_ours(text_of(core::json_member(&*entry, "command")))) {
        for (const auto& [key, value] : entry->items()) {
            // These two keys are skipped because they are set below anyway. With command, args and
            // env in the entry, only env is removed.
            if (key != "command" && key != "args") TRY(document.remove({"mcp_servers", kEntryName, key}));
        }
    }
    // The keys are set one by one instead of replacing the table, which is what lets the other
    // keys of a foreign entry survive.
    TRY(document.set({"mcp_servers", kEntryName, "command"}, command));
    TRY(document.set({"mcp_servers", kEntryName, "args"}, Json::array({"--mcp"})));
    std::string text = document.text();
    // The text must be known not to be empty before back() is called. A line break is added only
    // where the last one is missing.
    if (text.empty() || text.back() != '\n') text += '\n';
    return settings_files::write_text(path, std::move(text));
}

core::Status disconnect_file(Format format, const fs::path& path) {
    if (format == Format::toml) {
        auto document = TRY(settings_files::load_toml(path));
        // When "mcp_servers" is missing or not a table there is nothing of ours to remove, and the
        // call goes on without an error. The "mcpServers" branch below is stricter and fails on a
        // value of the wrong type.
        if (document.is_table({"mcp_servers"})) {
            const auto entry = document.get({"mcp_servers", kEntryName});
            if (entry && is_ours(text_of(core::json_member(&*entry, "command")))) TRY(document.remove({"mcp_servers", kEntryName}));
        }
        return settings_files::write_text(path, document.text());
    }
    auto document = TRY(settings_files::load_json_object(path));
    if (format == Format::opencode) {
        // Both places are checked independently, because one file can hold an entry in each.
        if (is_ours(opencode_command(document.get({"mcp", kEntryName})))) TRY(document.remove({"mcp", kEntryName}));
        if (is_ours(opencode_command(document.get({"mcp", "servers", kEntryName})))) {
            TRY(document.remove({"mcp", "servers", kEntryName}));
        }
    } else {
        const Json* servers = document.get({"mcpServers"});
        if (servers && !servers->is_object()) return core::fail("mcpServers must be an object.");
        if (is_ours(text_of(core::json_member(document.get({"mcpServers", kEntryName}), "command")))) {
            TRY(document.remove({"mcpServers", kEntryName}));
        }
    }
    return settings_files::write_text(path, document.text());
}

}  // namespace

// The id must match exactly, including letter case: "claude-code" is found, "Claude-Code" and an
// empty text are errors.
core::Result<ProviderId> parse_provider(std::string_view id) {
    for (const Kind& kind : kKinds) {
        if (kind.id == id) return kind.provider;
    }
    return core::fail("Unknown MCP provider: {}", id);
}

std::string_view provider_id_text(ProviderId provider) { return kind_of(provider).id; }
std::string_view display_name(ProviderId provider) { return kind_of(provider).display_name; }
std::string_view restart_hint(ProviderId provider) { return kind_of(provider).restart_hint; }
bool is_application(ProviderId provider) { return !kind_of(provider).applications.empty(); }
std::span<const std::string_view> application_names(ProviderId provider) { return kind_of(provider).applications; }
std::optional<std::string_view> process_name(ProviderId provider) { return kind_of(provider).process; }

// Only the OpenCode case looks at the disk; the other paths follow from the home folder and the
// environment alone.
fs::path config_path(ProviderId provider, const fs::path& home) {
    switch (provider) {
        case ProviderId::claude_desktop: return config_home(home) / "Claude" / "claude_desktop_config.json";
        case ProviderId::claude_code: return home / ".claude.json";
        case ProviderId::codex: return home / ".codex" / "config.toml";
        case ProviderId::cursor: return home / ".cursor" / "mcp.json";
        case ProviderId::opencode: return opencode_file(home);
        case ProviderId::antigravity: return home / ".gemini" / "config" / "mcp_config.json";
    }
    return {};
}

// Stops at the first finding: a load failure, then a problem of the entry, then the question
// whether it is ours. The connected flag can therefore be set only when there is no error.
ConnectionInfo ConnectionEnv::snapshot(ProviderId provider) const {
    const Kind& kind = kind_of(provider);
    const fs::path path = config_path(provider, home);
    ConnectionInfo info{provider, path.string(), std::nullopt, detected(provider, home, path), false, false};
    auto value = load_value(kind.format, path);
    if (!value.ok()) {
        info.error = value.error();
        // A failed load asks for repair only when there is a file that could be repaired.
        info.needs_repair = file_exists(path);
        return info;
    }
    if (auto problem = entry_problem(kind.format, *value)) {
        info.error = std::move(problem);
        info.needs_repair = true;
        return info;
    }
    // An entry can be sound and still not ours: one that starts "/usr/bin/node" with "--mcp" gives
    // no error when that file exists, yet is not shown as connected.
    info.connected = file_exists(path) && is_ours(entry_command(kind.format, *value));
    return info;
}

std::optional<std::string> command_issue(const std::optional<std::string>& command) {
    // A command of nothing but white space is treated like a missing one.
    if (!command || core::trim_unicode_whitespace(core::to_utf8_lossy(*command)).empty()) {
        return "Plotwright command is missing.";
    }
    struct stat info{};
    // stat follows links, so a link to a regular file passes, while a folder or a dangling link is
    // reported as not found.
    if (::stat(command->c_str(), &info) == 0 && S_ISREG(info.st_mode)) return std::nullopt;
    return fmt::format("Plotwright binary was not found at {}.", *command);
}

// The word may stand anywhere in the path, so "/opt/Quenda/bin/hub" counts through its folder.
// Only the command is lowered, so the brand word itself must be in lower case.
bool command_looks_like_ours(std::string_view command) {
    return core::ascii_lower(command).find(paths::kBrandWord) != std::string::npos;
}

// The name from the handshake decides if it can; the parent commands are consulted only when it
// matches nothing. Within each stage the first match wins, so the order of the tests is part of
// the result.
std::optional<ProviderId> provider_from_mcp_client(std::string_view client_name, std::string_view ancestors) {
    const auto has = [](std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; };
    const std::string name = core::ascii_lower(core::trim_unicode_whitespace(core::to_utf8_lossy(client_name)));
    if (has(name, "cursor")) return ProviderId::cursor;
    // Must come before the plain "claude" test below, which would also match "claude-code" and
    // answer with the desktop application.
    if (has(name, "claude-code") || has(name, "claude code")) return ProviderId::claude_code;
    if (has(name, "codex") || has(name, "chatgpt")) return ProviderId::codex;
    if (has(name, "opencode") || has(name, "open-code")) return ProviderId::opencode;
    if (has(name, "antigravity")) return ProviderId::antigravity;
    if (has(name, "claude")) return ProviderId::claude_desktop;

    const std::string chain = core::ascii_lower(ancestors);
    // An editor in the chain wins over other tools in it, so a "claude" started below "cursor" is
    // put down to Cursor.
    if (has(chain, "cursor")) return ProviderId::cursor;
    if (has(chain, "opencode")) return ProviderId::opencode;
    if (has(chain, "antigravity")) return ProviderId::antigravity;
    if (has(chain, "chatgpt") || has(chain, "codex")) return ProviderId::codex;
    if (has(chain, "claude.app")) return ProviderId::claude_desktop;
    std::size_t start = 0;
    while (start < chain.size()) {
        // Looks for the command-line tool as a whole word or as the last part of a path.
        // "/usr/local/bin/claude --resume" matches at its first word, while
        // "/opt/claude/claude-desktop" does not and falls through to the desktop answer after the
        // loop. Repeated spaces give empty words, which match nothing.
        const std::size_t end = chain.find_first_of(" \t\n\r\f\v", start);
        const std::string_view word = std::string_view(chain).substr(start, end == std::string::npos ? end : end - start);
        if (word == "claude" || word.ends_with("/claude")) return ProviderId::claude_code;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (has(chain, "claude")) return ProviderId::claude_desktop;
    return std::nullopt;
}

// The process table supplies the running flag. The client_reached flag is always false here, and
// list_connections fills it in from its set.
ConnectionDto to_dto(const ConnectionInfo& info, std::span<const processes::ProcessInfo> table) {
    const Kind& kind = kind_of(info.provider);
    return {std::string(kind.id), std::string(kind.display_name), info.detected, info.connected, info.needs_repair,
            info.config_path, std::string(kind.restart_hint), running(kind, table), false, info.error};
}

core::Json to_json(const ConnectionDto& dto) {
    return {{"id", dto.id},
            {"displayName", dto.display_name},
            {"detected", dto.detected},
            {"connected", dto.connected},
            {"needsRepair", dto.needs_repair},
            {"configPath", dto.config_path},
            {"restartHint", dto.restart_hint},
            {"appRunning", dto.app_running},
            {"clientReached", dto.client_reached},
            {"error", core::json_or_null(dto.error)}};
}

core::Json to_json(const ConnectResult& result) {
    return {{"id", result.id},
            {"connected", result.connected},
            {"message", result.message},
            {"restartHint", result.restart_hint}};
}

// A failure to find the home folder returns before the set is touched. Otherwise the set is both
// read and updated, once for each kind.
core::Result<std::vector<ConnectionDto>> list_connections(std::unordered_set<std::string>& seen_clients) {
    const fs::path home = TRY(paths::user_home_dir());
    const ConnectionEnv env{home};
    // Read once before the loop, so all kinds are judged against the same list of processes.
    const auto table = processes::running_processes();
    std::vector<ConnectionDto> list;
    for (const ProviderId provider : kProviders) {
        ConnectionDto dto = to_dto(env.snapshot(provider), table);
        if (dto.app_running) {
            // A client that has reached the Hub shows true while it runs. After a listing finds it
            // closed its id is gone, and reopening it shows false until the id is put into the set
            // again.
            dto.client_reached = seen_clients.contains(dto.id);
        } else {
            // A client that was quit must announce itself again.
            seen_clients.erase(dto.id);
        }
        list.push_back(std::move(dto));
    }
    return list;
}

core::Result<ConnectResult> connect(std::string_view provider_id) {
    return connect(provider_id, connect_config::recommended_binary_path().string());
}

// The home folder and the id are settled before a settings file is read, so an unknown id changes
// nothing on disk.
core::Result<ConnectResult> connect(std::string_view provider_id, const std::string& command) {
    const fs::path home = TRY(paths::user_home_dir());
    const ProviderId provider = TRY(parse_provider(provider_id));
    const Kind& kind = kind_of(provider);
    const fs::path path = config_path(provider, home);
    // A failed edit returns its error from within the switch, so the result below is built only
    // after the edit has succeeded.
    switch (kind.format) {
        case Format::json_servers:
        case Format::json_servers_stdio: TRY(connect_json(kind.format, path, command)); break;
        case Format::toml: TRY(connect_toml(path, command)); break;
        case Format::opencode: TRY(connect_opencode(path, command)); break;
    }
    return ConnectResult{std::string(kind.id), true, fmt::format("Connected {} to {}", kind.display_name, path.string()),
                         std::string(kind.restart_hint)};
}

core::Result<ConnectResult> disconnect(std::string_view provider_id) {
    const fs::path home = TRY(paths::user_home_dir());
    const ProviderId provider = TRY(parse_provider(provider_id));
    const Kind& kind = kind_of(provider);
    const fs::path path = config_path(provider, home);
    // A missing file is a success with a message of its own, and no file is created just to have
    // nothing in it.
    if (!file_exists(path)) {
        return ConnectResult{std::string(kind.id), false,
                             fmt::format("{} was not connected ({} missing).", kind.display_name, path.string()), ""};
    }
    TRY(disconnect_file(kind.format, path));
    return ConnectResult{std::string(kind.id), false,
                         fmt::format("Removed {} from {}", paths::kProductName, path.string()), ""};
}

}  // namespace mcp::connections

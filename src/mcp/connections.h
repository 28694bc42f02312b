// The AI clients that can start the adapter, where each keeps its settings
// file, and the Hub's MCP server entry ("quenda") in those files: reading
// its state, adding it and removing it.
//
// An edit changes our entry and nothing else: the rest of the file (other
// servers, comments, key order, layout) stays as it was. The file is
// replaced atomically, keeping its permission bits, after a copy of the
// previous version is left beside it ("<name>.quenda-backup"). An edit that
// would change nothing writes nothing.
//
// Settings files on Linux: Claude Desktop's and OpenCode's live under
// $XDG_CONFIG_HOME (else ~/.config), the others in the home folder.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "mcp/processes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mcp::connections {

namespace fs = std::filesystem;

enum class ProviderId : std::uint8_t { claude_desktop, claude_code, codex, cursor, opencode, antigravity };

// Every kind, in the order lists show them.
inline constexpr ProviderId kProviders[] = {ProviderId::claude_desktop, ProviderId::claude_code,
                                            ProviderId::codex,          ProviderId::cursor,
                                            ProviderId::opencode,       ProviderId::antigravity};

inline constexpr std::string_view kChangedEvent = "mcp-connections-changed";
inline constexpr std::string_view kBackupSuffix = ".quenda-backup";

// The kind of an id text ("claude-desktop", ...); "Unknown MCP provider: {}".
core::Result<ProviderId> parse_provider(std::string_view id);
std::string_view provider_id_text(ProviderId provider);
std::string_view display_name(ProviderId provider);
std::string_view restart_hint(ProviderId provider);
// The kind's settings file for this home folder.
fs::path config_path(ProviderId provider, const fs::path& home);

// Desktop applications, probed and restarted by name; the other kinds are
// command-line tools, probed by process name and never restarted.
bool is_application(ProviderId provider);
std::span<const std::string_view> application_names(ProviderId provider);
std::optional<std::string_view> process_name(ProviderId provider);

struct ConnectionInfo {
    ProviderId provider = ProviderId::claude_desktop;
    std::string config_path;
    // The load failure, or the first problem of our entry.
    std::optional<std::string> error;
    bool detected = false;
    bool connected = false;
    bool needs_repair = false;
};

struct ConnectionEnv {
    fs::path home;
    ConnectionInfo snapshot(ProviderId provider) const;
};

// "Plotwright command is missing.", "Plotwright binary was not found at {}.", or none.
std::optional<std::string> command_issue(const std::optional<std::string>& command);
// The command names this program: it holds "quenda" in any letter case.
bool command_looks_like_ours(std::string_view command);

// The kind of the AI client behind an adapter, from the name its MCP
// handshake gave and the commands of the adapter's parent processes.
std::optional<ProviderId> provider_from_mcp_client(std::string_view client_name, std::string_view ancestors);

// What the front end shows per kind; members in this order.
struct ConnectionDto {
    std::string id;
    std::string display_name;
    bool detected = false;
    bool connected = false;
    bool needs_repair = false;
    std::string config_path;
    std::string restart_hint;
    bool app_running = false;
    bool client_reached = false;
    std::optional<std::string> error;
};
core::Json to_json(const ConnectionDto& dto);
// `table`: the running processes, which tell whether the client is open.
ConnectionDto to_dto(const ConnectionInfo& info, std::span<const processes::ProcessInfo> table);

struct ConnectResult {
    std::string id;
    bool connected = false;
    std::string message;
    std::string restart_hint;
};
core::Json to_json(const ConnectResult& result);

// The six kinds with their state. `seen_clients` is the set of kind ids
// whose adapter reached the Hub in this run; the caller holds its lock. A
// kind whose application is not running leaves the set.
core::Result<std::vector<ConnectionDto>> list_connections(std::unordered_set<std::string>& seen_clients);

// Writes the Hub's entry (the recommended command with "--mcp") into the
// kind's settings file, repairing an entry of ours that was wrong.
core::Result<ConnectResult> connect(std::string_view provider_id);
core::Result<ConnectResult> connect(std::string_view provider_id, const std::string& command);
// Removes our entries; an entry named "quenda" of another program stays.
core::Result<ConnectResult> disconnect(std::string_view provider_id);

}  // namespace mcp::connections

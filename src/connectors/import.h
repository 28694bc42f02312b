// Bringing MCP servers set up in other AI clients into the Hub as
// connectors. The clients' settings files are only read, never changed.
#pragma once

#include "connectors/store.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::connections {
enum class ProviderId : std::uint8_t;
}

namespace connectors {

struct ConnectorsState;

namespace import {

using mcp::connections::ProviderId;

inline constexpr std::string_view kNotImportedText = "Some servers were not imported. {}";
inline constexpr std::string_view kPicksNotListText = "expected an array of picks, got {}";
inline constexpr std::string_view kPickInvalidText =
    "item {}: expected a {{\"source\", \"name\"}} object or a [source, name] array of two strings";

// One server entry as read; its env and header values never leave the Hub.
// The client it came from shows as its provider_id_text and display_name
// (mcp/connections.h).
struct Found {
    ProviderId source{};
    std::string name;
    Kind kind = Kind::stdio;
    std::optional<std::string> url;
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> headers;
};

// Every entry of the five clients' files under the home folder, in order.
std::vector<Found> read_all();
std::vector<Found> read_all_under(const std::filesystem::path& home);
std::optional<Found> build(ProviderId source, std::string name, std::optional<std::string> url,
                           std::optional<std::string> command, std::vector<std::string> args,
                           std::map<std::string, std::string> env, std::map<std::string, std::string> headers);
bool command_is_any_hub(const std::optional<std::string>& command);

// One picked candidate.
struct Pick {
    std::string source;
    std::string name;
};
// The picks as sent: {"source", "name"} objects or [source, name] arrays.
core::Result<std::vector<Pick>> read_picks(const core::Json& picks);

}  // namespace import

// The candidates' JSON array; never fails.
core::Json connectors_import_candidates();
// `picks`: the command's list ({source, name} objects or [source, name] pairs).
runtime::Task<core::Result<core::Json>> connectors_import(ConnectorsState& state, core::Json picks);

}  // namespace connectors

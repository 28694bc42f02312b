// Where the Hub is installed and how AI clients should start it: the
// installed locations, the command for their settings, the snippet for a
// set-up by hand, and the command-line link.
//
// On Linux there is no one place applications live: the installed Hub is the
// running executable when it is a regular file outside a build tree, else
// "quenda" on the search path, else the command-line link
// "~/.local/bin/quenda", which the Hub itself offers to make.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::connect_config {

// The installed locations, in the order they are searched: the command-line
// link in the home folder (none when the home folder is unknown).
std::vector<std::filesystem::path> installed_binary_candidates();

// The installed Hub as a user would start it, and where it was looked for.
struct InstalledBinary {
    std::optional<std::filesystem::path> found;
    // What was looked at, in order, as the doctor shows it.
    std::vector<std::string> searched;
};
InstalledBinary find_installed_binary();

// Whether `executable` lies in a CMake build tree (a folder above it holds
// "CMakeCache.txt"): a developer's build, not an installed copy.
bool in_build_tree(const std::filesystem::path& executable);

// The executable agents should start: this process's own, resolved; when the
// system cannot tell it, the first installed location that exists, else the
// first installed location, else the bare command name.
std::filesystem::path recommended_binary_path();

// {"mcpServers": {"quenda": {"args": ["--mcp"], "command": command, "type": "stdio"}}}
// pretty-printed with two-space indentation and keys in ascending order,
// followed by a line break.
std::string mcp_json_snippet(std::string_view command);

// Links "~/.local/bin/quenda" to `target` (the recommended binary by
// default) and answers the message for the user. An existing link of that
// name (dangling or not) is replaced in one step; a regular file or folder of
// that name is never touched: the call fails instead.
core::Result<std::string> install_cli_symlink();
core::Result<std::string> install_cli_symlink(const std::filesystem::path& target);

}  // namespace mcp::connect_config

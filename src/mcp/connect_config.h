// Setting agents up to start the Hub: the command-line link.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>

namespace mcp::connect_config {

// The executable agents should start: this process's own, resolved.
std::filesystem::path recommended_binary_path();

// Links "~/.local/bin/quenda" to `target` (the recommended binary by
// default) and answers the message for the user. An existing link of that
// name (dangling or not) is replaced in one step; a regular file or folder of
// that name is never touched: the call fails instead.
core::Result<std::string> install_cli_symlink();
core::Result<std::string> install_cli_symlink(const std::filesystem::path& target);

}  // namespace mcp::connect_config

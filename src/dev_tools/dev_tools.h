// The developer tool set: file and shell tools that exist by name only. No
// build serves them; the tool layer answers a call of one as a call of a tool
// that does not exist, before it looks at anything else of the call.
#pragma once

#include <string_view>

namespace dev_tools {

// True exactly for "list_dir", "read_file", "edit_file", "run_shell",
// "write_file" and "search_files", compared byte for byte.
bool is_dev_tool(std::string_view name);

}  // namespace dev_tools

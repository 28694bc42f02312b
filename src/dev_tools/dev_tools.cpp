/*
 * Looks a name up in a fixed table by linear search.
 */
#include "dev_tools/dev_tools.h"

#include <algorithm>
#include <array>

namespace dev_tools {
namespace {

// The count must match the names: an unfilled place would hold an empty view, and an empty name
// would then be found.
constexpr std::array<std::string_view, 6> kDevToolNames = {"list_dir",  "read_file",  "edit_file",
                                                           "run_shell", "write_file", "search_files"};

}  // namespace

bool is_dev_tool(std::string_view name) {
    return std::find(kDevToolNames.begin(), kDevToolNames.end(), name) != kDevToolNames.end();
}

}  // namespace dev_tools

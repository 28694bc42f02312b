// The generated tool set: the project, office and workspace tools that run in
// the Hub's editor window, compiled into the program as JSON, and the
// functions that tell its tools apart.
#pragma once

#include "core/json_fwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace mcp::project_tools {

// The generated tool set (keys `generated`, `instructions`, `tools`,
// `office_tools`, `workspace_tools`, `editor_tools`), parsed once on first use
// and shared read-only by every thread.
const core::Json& generated();

// Membership in the set's `tools`, `office_tools` and `workspace_tools` lists,
// by exact name.
bool is_project_tool(std::string_view name);
bool is_office_tool(std::string_view name);
bool is_workspace_tool(std::string_view name);

// The twelve generated tools that only read.
bool is_read_only(std::string_view name);

// The set's `instructions`, appended to the initialize answer; none when the
// set has no instructions text.
std::optional<std::string> generated_instructions();

}  // namespace mcp::project_tools

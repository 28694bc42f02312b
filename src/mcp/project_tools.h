// The generated tool set: the project, office and workspace tools that run in
// the Hub's editor window, compiled into the program as JSON, and the
// functions that tell its tools apart; and the Hub's local projects, which
// agents name by name, never by folder.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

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

// A path inside a project's folder, as list_files gives it, joined to the
// folder. Refused, with the path as given: a blank path, and one that could
// leave the folder or is not relative ("/", a leading ".", any "..").
core::Result<std::string> project_file(std::string_view folder, std::string_view file_path);

// A generated tool's arguments as the editor takes them: without `project`
// (the folder travels beside them), null as {}.
core::Json chat_args(const core::Json& arguments);

// list_projects' answer: the project list, then how to work with projects.
std::string list_projects_reply(std::string_view projects_text);

}  // namespace mcp::project_tools

namespace mcp::tools {

// The folder of one project of the Hub's project list (the answer of
// POST /mcp/file/projects), from the project the agent named: a path ("/…"
// or "~…") as it is, else the project of that name (exact, else ignoring
// case fully); with no name, the only project, else the one that is open.
// The refusals list the projects, so the agent can name one.
core::Result<std::string> resolve_project_folder(const core::Json& project_list, std::optional<std::string_view> project);

// The projects as the refusals name them: "Hub's projects (name: folder):"
// and one `- "name": folder` line each, or the sentence for none.
std::string project_lines(const core::Json& projects);

}  // namespace mcp::tools

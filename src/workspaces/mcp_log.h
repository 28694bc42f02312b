// Agents' tool calls: placing each call in the project that holds its file
// (making a project for a file outside every project), the project's "mcp"
// conversation with its bounded log, the projects agents see, and empty
// Office files made where an agent or a project command asks.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace workspaces {

inline constexpr std::size_t kMaxMcpLog = 500;
// Why agents' file tools refuse a Markdown file, and what to use instead.
inline constexpr std::string_view kMarkdownRefusedText =
    "Hub's file tools don't work on Markdown files. Use read_markdown, find_in_markdown, edit_markdown and "
    "write_markdown (file_path and project as list_files gives them), or your own file tools; Hub reloads the file "
    "in its pane when it changes.";

// Appends the record to the conversation's "mcp_log" (at most 500 kept) and
// moves its summary to the front.
core::Status append_mcp_log(std::string_view conversation_id, const core::Json& record);
// The same for several records, in order, with one read and one write of the
// conversation file and one save of the index: what the records appended one
// by one would leave.
core::Status append_mcp_log_records(std::string_view conversation_id, std::span<const core::Json> records);
// The "mcp" conversation of the project holding the folder (made when
// missing), with that project's root.
std::optional<std::pair<std::string, std::filesystem::path>> mcp_conversation_for(const std::filesystem::path& folder);
// {"workspace_id", "workspace_root", "conversation_id", "path", "created_workspace"}.
core::Result<core::Json> mcp_project_place(const std::filesystem::path& folder);
core::Result<core::Json> mcp_place(const std::filesystem::path& file);
// {"projects": [{"name", "folder", "open", "exists", "templates"}]}; `shown`
// is the presentation the Hub shows now.
core::Json mcp_projects(const std::optional<std::filesystem::path>& shown);
// An empty .pptx (from the named PowerPoint template, Blank when none),
// .docx or .xlsx at an absolute path where nothing is yet. `remember` adds a
// new presentation to Recent files.
using RememberFile = std::function<void(const std::filesystem::path&)>;
core::Result<core::Json> create_pane_file(const RememberFile& remember, const std::filesystem::path& file,
                                          const std::optional<std::string>& template_name);

}  // namespace workspaces

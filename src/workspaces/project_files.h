// Files of a project as its files panel makes and opens them: new
// presentations (blank or from a PowerPoint template), workbooks, documents
// and Markdown notes at a project-relative path, the PowerPoint templates a
// new presentation can start from, and opening a project file in the Hub.
//
// Paths from the front end are relative to the project's root and checked
// by workspace_target (a file to make) or existing_inside (an entry that
// must exist); nothing is written before the checks have passed.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "workspaces/mcp_log.h"
#include "workspaces/projects.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pptx_preview {
struct Services;
}

namespace workspaces {

inline constexpr std::string_view kCouldNotWriteFileText = "Could not write {}: {}";
inline constexpr std::string_view kFileKindText = "kind is pptx, xlsx, docx or md.";
inline constexpr std::string_view kAlreadyInWorkspaceText = "{} already exists in this workspace.";
inline constexpr std::string_view kNotLinkedGoogleText =
    "{} is not one of this workspace's Google files. Open it by its link first.";
inline constexpr std::string_view kNoFileInWorkspaceText = "No file {} in this workspace.";
inline constexpr std::string_view kOutsideWorkspaceText = "{} is outside the workspace.";

// A Markdown note "# {stem}\n\n" at an absolute path where nothing is yet;
// missing folders are made.
core::Status create_markdown_file(const std::filesystem::path& path);

// {"path"}: a new file of `kind` (pptx, xlsx, docx or md) at `name`, from
// the template with `template_id` unless that is empty or "blank".
core::Result<core::Json> create_workspace_file(const RememberFile& remember, std::string_view workspace_id,
                                               std::string_view kind, std::string_view name,
                                               const std::optional<std::string>& template_id);
// {"path"}: an empty workbook.
core::Result<core::Json> create_workspace_spreadsheet(const RememberFile& remember, std::string_view workspace_id,
                                                      std::string_view path);
// {"path", "slides", "template"}: a deck from the named PowerPoint template
// (Blank when none, blank or "blank" in any case).
core::Result<core::Json> create_workspace_presentation(const RememberFile& remember, std::string_view workspace_id,
                                                       std::string_view path,
                                                       const std::optional<std::string>& template_name);
// [{"builtin", "name", "slides", "space"?}], Blank first.
core::Result<core::Json> workspace_presentation_templates();

// The tab object of a project file, which is recorded among the files the
// Hub opened, or of a linked Google file, which goes into Recent files.
core::Result<core::Json> open_workspace_file(pptx_preview::Services* recent, std::string_view workspace_id,
                                             std::string_view path);
// The canonical path of an existing entry of the project.
core::Result<std::filesystem::path> project_entry(std::string_view workspace_id, std::string_view path);

}  // namespace workspaces

// Commands of a project's files: the flat list and the tree, new files,
// the templates a new deck can start from, opening and showing files,
// the file and folder pickers, attachments and CSV tables, the project's
// Google files and copies of Google decks.
#pragma once

#include "commands/command_table.h"

namespace commands {

inline constexpr std::string_view kOpenDialogTitle = "Open";

// {workspaceId, query?, data?, attachable?}: {"files", "root", "truncated"}.
Outcome list_workspace_files(Call& call);
// {workspaceId}: {"entries", "google", "root", "truncated"}.
Outcome list_workspace_tree(Call& call);
// {workspaceId, kind, name, templateId?}: {"path"}.
Outcome create_workspace_file(Call& call);
// {workspaceId, path}: {"path"}.
Outcome create_workspace_spreadsheet(Call& call);
// {workspaceId, path, template?}: {"path", "slides", "template"}.
Outcome create_workspace_presentation(Call& call);
Outcome workspace_presentation_templates(Call& call);
// {workspaceId, path}: the tab object.
Outcome open_workspace_file(Call& call);
Outcome open_workspace_path(Call& call);
Outcome reveal_workspace_path(Call& call);
// {directory?}: the chosen file, or null.
runtime::Task<Outcome> pick_project_file(Call call);
// The chosen folder, or null.
runtime::Task<Outcome> pick_workspace_folder(Call call);

// The raw body with "x-workspace-id" and "x-file-name": {"file_path", "path"}.
Outcome add_workspace_attachment(Call& call);
// {workspaceId, path}: the file's bytes, raw.
Outcome read_workspace_attachment(Call& call);
// {workspaceId, path}: {"lines", "path", "text", "truncated"?}.
Outcome read_workspace_csv(Call& call);

// {workspaceId, link}: the tab object.
runtime::Task<Outcome> add_workspace_google_file(Call call);
// {workspaceId, kind, title?, template?}: the tab object with "slides" and "template".
runtime::Task<Outcome> create_workspace_google_file(Call call);
// {workspaceId, previewRef}.
Outcome remove_workspace_google_file(Call& call);
// {workspaceId, source, title, keep}: the tab object with "slides".
runtime::Task<Outcome> copy_workspace_google_deck(Call call);

}  // namespace commands

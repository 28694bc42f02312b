// Commands of projects and their conversations: adding, listing, renaming,
// removing, showing and adopting projects, the folder new projects go in,
// and the conversations the chat keeps per project.
#pragma once

#include "commands/command_table.h"

namespace commands {

inline constexpr std::string_view kChooseProjectFolderTitle = "Choose the project folder";

// {name?, root?, create?}: {"id"}, or null when the folder dialog was cancelled.
Outcome add_workspace(Call& call);
Outcome list_workspaces(Call& call);
// {workspaceId, name}
Outcome rename_workspace(Call& call);
// {workspaceId}
Outcome remove_workspace(Call& call);
// {workspaceId}
Outcome reveal_workspace(Call& call);
// {projectId, name, root?}: {"id"}.
Outcome open_shared_project(Call& call);
// {"path", "custom"}
Outcome projects_folder_get(Call& call);
// {path?}: {"path", "custom"}.
Outcome projects_folder_set(Call& call);
// {name}: the folder as text.
Outcome default_project_folder(Call& call);

// {workspaceId}: the new summary.
Outcome create_conversation(Call& call);
// {conversationId}: the stored value, or null.
Outcome load_conversation(Call& call);
// {conversationId, title, body}
Outcome save_conversation(Call& call);
// {conversationId}
Outcome delete_conversation(Call& call);
// {conversationId, into?}
Outcome set_conversation_merged(Call& call);

}  // namespace commands

#include "commands/workspace_commands.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "commands/recent_commands.h"
#include "commands/sharing_commands.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/outside_apps.h"
#include "pptx_preview/presentations.h"
#include "runtime/runtime.h"
#include "sharing/projects.h"
#include "sharing/sync.h"
#include "workspaces/conversations.h"
#include "workspaces/projects.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

Outcome status_answer(core::Status status) {
    if (!status.ok()) return status.take_error();
    return Answer{};
}

Outcome value_answer(core::Result<core::Json> value) {
    if (!value.ok()) return value.take_error();
    return Answer(std::move(value).value());
}

core::Json project_id_answer(const std::string& id) { return core::Json{{"id", id}}; }

// The shell's folder dialog, over the calling window when there is one.
workspaces::FolderPicker folder_dialog(const Call& call) {
    return [&call]() -> std::optional<fs::path> {
        platform::FileDialog dialog;
        dialog.kind = platform::FileDialogKind::pick_folder;
        dialog.title = std::string(kChooseProjectFolderTitle);
        if (!call.window_label.empty()) dialog.parent_label = call.window_label;
        const platform::FileDialogAnswer chosen = call.app.shell->show_file_dialog(dialog);
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    };
}

// Starts a service task for a linked project without waiting for it. The
// handle is registered at start-up; the local change stands either way.
template <typename Start>
void on_the_service(const Call& call, Start start) {
    if (auto sharing = sharing_handle(call); sharing.ok()) call.app.runtime->spawn(start(std::move(sharing).value()));
}

}  // namespace

Outcome add_workspace(Call& call) {
    workspaces::AddRequest request;
    request.name = call.args.optional_text("name");
    request.root = call.args.optional_text("root");
    request.create = call.args.optional_boolean("create").value_or(false);
    auto added = TRY(workspaces::add_workspace(request, folder_dialog(call)));
    if (!added) return Answer{};
    // A new project is registered with the service at once, not at the next
    // pass of the loop; the command does not wait for it.
    if (added->is_new) {
        if (auto sharing = sharing_handle(call); sharing.ok()) sharing::kick_sync(std::move(sharing).value());
    }
    if (const auto& project_id = added->renamed_project) {
        on_the_service(call, [&](auto sharing) {
            return sharing::rename_project(std::move(sharing), *project_id, added->name);
        });
    }
    return Answer(project_id_answer(added->id));
}

Outcome list_workspaces(Call&) { return Answer(workspaces::list_workspaces()); }

Outcome rename_workspace(Call& call) {
    const std::string name = workspaces::normalize_name(call.args.text("name"));
    const std::optional<std::string> project_id =
        TRY(workspaces::rename_workspace(call.args.text("workspaceId"), name));
    if (project_id) {
        on_the_service(call, [&](auto sharing) { return sharing::rename_project(std::move(sharing), *project_id, name); });
    }
    return Answer{};
}

Outcome remove_workspace(Call& call) {
    const std::optional<std::string> project_id = TRY(workspaces::remove_workspace(call.args.text("workspaceId")));
    if (project_id) {
        on_the_service(call, [&](auto sharing) { return sharing::forget_project(std::move(sharing), *project_id); });
    }
    return Answer{};
}

Outcome reveal_workspace(Call& call) {
    const fs::path root = TRY(workspaces::workspace_root(call.args.text("workspaceId")));
    const pptx_preview::Services* services = TRY(call.state<pptx_preview::Services>(kPreviewServicesName));
    return status_answer(pptx_preview::reveal_in_folder(*services, root));
}

Outcome open_shared_project(Call& call) {
    const std::string id = TRY(workspaces::open_shared_project(call.args.text("projectId"), call.args.text("name"),
                                                               call.args.optional_text("root")));
    return Answer(project_id_answer(id));
}

Outcome projects_folder_get(Call&) { return value_answer(workspaces::projects_folder_state()); }

Outcome projects_folder_set(Call& call) {
    return value_answer(workspaces::set_projects_folder(call.args.optional_text("path")));
}

Outcome default_project_folder(Call& call) {
    const fs::path folder = TRY(workspaces::project_folder_in(call.args.text("name")));
    return Answer(core::Json(pptx_preview::path_text(folder)));
}

Outcome create_conversation(Call& call) {
    return value_answer(workspaces::create_conversation(call.args.text("workspaceId")));
}

Outcome load_conversation(Call& call) {
    return value_answer(workspaces::load_conversation(call.args.text("conversationId")));
}

Outcome save_conversation(Call& call) {
    return status_answer(workspaces::save_conversation(call.args.text("conversationId"), call.args.text("title"),
                                              call.args.json("body")));
}

Outcome delete_conversation(Call& call) {
    return status_answer(workspaces::delete_conversation(call.args.text("conversationId")));
}

Outcome set_conversation_merged(Call& call) {
    return status_answer(workspaces::set_conversation_merged(call.args.text("conversationId"), call.args.optional_text("into")));
}

}  // namespace commands

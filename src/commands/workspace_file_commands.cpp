#include "commands/workspace_file_commands.h"

#include "commands/google_access_commands.h"
#include "commands/google_head_commands.h"
#include "commands/raw_input.h"
#include "commands/workspace_commands.h"
#include "commands/recent_commands.h"
#include "platform/shell.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/outside_apps.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"
#include "workspaces/attachments.h"
#include "workspaces/deck_copy.h"
#include "workspaces/google_files.h"
#include "workspaces/project_files.h"
#include "workspaces/walk.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace commands {

namespace ws = workspaces;

namespace {

// Recent files, when this run keeps them (some tests do not).
pptx_preview::Services* recent_of(const Call& call) {
    return call.app.states ? call.app.states->find<pptx_preview::Services>() : nullptr;
}

ws::RememberFile remembering(const Call& call) {
    return [&call](const std::filesystem::path& path) { remember_saved_file(call, path); };
}


Json chosen_path(const platform::FileDialogAnswer& chosen) {
    if (chosen.empty()) return nullptr;
    return pptx_preview::path_text(chosen.front());
}

// Dialogs wait for the user: on the blocking pool, never on a worker. They
// sit over the calling window when there is one.
runtime::Task<Outcome> ask(const Call& call, platform::FileDialog dialog) {
    if (!call.window_label.empty()) dialog.parent_label = call.window_label;
    platform::Shell& shell = *call.app.shell;
    auto asking = [&shell, dialog = std::move(dialog)] { return shell.show_file_dialog(dialog); };
    const platform::FileDialogAnswer chosen = co_await runtime::run_blocking(std::move(asking));
    co_return Answer(chosen_path(chosen));
}

}  // namespace

Outcome list_workspace_files(Call& call) {
    return json_answer(ws::list_workspace_files(call.args.text("workspaceId"), call.args.optional_text("query"),
                                              call.args.optional_boolean("data").value_or(false),
                                              call.args.optional_boolean("attachable").value_or(false)));
}

Outcome list_workspace_tree(Call& call) { return json_answer(ws::list_workspace_tree(call.args.text("workspaceId"))); }

Outcome create_workspace_file(Call& call) {
    return json_answer(ws::create_workspace_file(remembering(call), call.args.text("workspaceId"),
                                               call.args.text("kind"), call.args.text("name"),
                                               call.args.optional_text("templateId")));
}

Outcome create_workspace_spreadsheet(Call& call) {
    return json_answer(
        ws::create_workspace_spreadsheet(remembering(call), call.args.text("workspaceId"), call.args.text("path")));
}

Outcome create_workspace_presentation(Call& call) {
    return json_answer(ws::create_workspace_presentation(remembering(call), call.args.text("workspaceId"),
                                                       call.args.text("path"), call.args.optional_text("template")));
}

Outcome workspace_presentation_templates(Call&) { return json_answer(ws::workspace_presentation_templates()); }

Outcome open_workspace_file(Call& call) {
    return json_answer(ws::open_workspace_file(recent_of(call), call.args.text("workspaceId"), call.args.text("path")));
}

Outcome open_workspace_path(Call& call) {
    pptx_preview::Services* services = TRY(call.state<pptx_preview::Services>(kPreviewServicesName));
    const std::filesystem::path entry = TRY(ws::project_entry(call.args.text("workspaceId"), call.args.text("path")));
    TRY(call.app.runtime->block_on(pptx_preview::open_with_app(*services, entry)));
    return Answer{};
}

Outcome reveal_workspace_path(Call& call) {
    pptx_preview::Services* services = TRY(call.state<pptx_preview::Services>(kPreviewServicesName));
    const std::filesystem::path entry = TRY(ws::project_entry(call.args.text("workspaceId"), call.args.text("path")));
    TRY(pptx_preview::reveal_in_folder(*services, entry));
    return Answer{};
}

runtime::Task<Outcome> pick_project_file(Call call) {
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::open_file;
    dialog.title = std::string(kOpenDialogTitle);
    dialog.filters = pptx_preview::open_dialog_filters();
    if (auto directory = call.args.optional_text("directory"); directory && !directory->empty()) {
        dialog.directory = std::filesystem::path(*directory);
    }
    auto asking = ask(call, std::move(dialog));
    co_return co_await std::move(asking);
}

runtime::Task<Outcome> pick_workspace_folder(Call call) {
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::pick_folder;
    dialog.title = std::string(kChooseProjectFolderTitle);
    auto asking = ask(call, std::move(dialog));
    co_return co_await std::move(asking);
}

Outcome add_workspace_attachment(Call& call) {
    if (!call.raw) return core::fail(std::string(ws::kExpectedFileBytesText));
    if (call.raw->bytes.size() > ws::kMaxAttachmentBytes) {
        return core::fail(fmt::runtime(ws::kAttachmentTooLargeText), ws::kMaxAttachmentMegabytes);
    }
    const auto workspace_id = decoded_header(*call.raw, ws::kWorkspaceIdHeader);
    if (!workspace_id) return core::fail(std::string(ws::kMissingWorkspaceIdText));
    const auto name = decoded_header(*call.raw, ws::kFileNameHeader);
    if (!name) return core::fail(std::string(ws::kMissingFileNameText));
    return json_answer(ws::add_workspace_attachment(*workspace_id, *name, call.raw->bytes));
}

Outcome read_workspace_attachment(Call& call) {
    return Answer::raw(TRY(ws::read_workspace_attachment(call.args.text("workspaceId"), call.args.text("path"))));
}

Outcome read_workspace_csv(Call& call) {
    return json_answer(ws::read_workspace_csv(call.args.text("workspaceId"), call.args.text("path")));
}

runtime::Task<Outcome> add_workspace_google_file(Call call) {
    auto google = google_of(call);
    if (!google) co_return google.take_error();
    auto adding = ws::add_workspace_google_file(*google, recent_of(call), call.args.text("workspaceId"),
                                                call.args.text("link"));
    auto added = co_await std::move(adding);
    co_return json_answer(std::move(added));
}

runtime::Task<Outcome> create_workspace_google_file(Call call) {
    auto head = slides_head_of(call);
    if (!head) co_return head.take_error();
    auto creating = ws::create_workspace_google_file(std::move(head).value(), recent_of(call),
                                                     call.args.text("workspaceId"), call.args.text("kind"),
                                                     call.args.optional_text("title"), call.args.optional_text("template"));
    auto created = co_await std::move(creating);
    co_return json_answer(std::move(created));
}

Outcome remove_workspace_google_file(Call& call) {
    TRY(ws::remove_workspace_google_file(call.args.text("workspaceId"), call.args.text("previewRef")));
    return Answer{};
}

runtime::Task<Outcome> copy_workspace_google_deck(Call call) {
    auto google = google_of(call);
    if (!google) co_return google.take_error();
    std::vector<std::uint32_t> keep;
    for (const Json& number : call.args.json("keep")) keep.push_back(number.get<std::uint32_t>());
    auto copying = ws::copy_workspace_google_deck(*google, recent_of(call), call.args.text("workspaceId"),
                                                  call.args.text("source"), call.args.text("title"), std::move(keep));
    auto copied = co_await std::move(copying);
    co_return json_answer(std::move(copied));
}

}  // namespace commands

/*
 * Passes the commands on shared PowerPoint template files to pptx_template_sync. Uploads and the
 * orphan check are tasks that take over a sharing handle and are awaited; the shareable list and
 * the reveal answer at once, using state borrowed from the call. Errors from either step are
 * passed on unchanged.
 */
#include "commands/template_sync_commands.h"

#include <memory>

#include "commands/recent_commands.h"
#include "commands/sharing_commands.h"
#include "pptx_preview/presentations.h"
#include "pptx_template_sync/file_commands.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"

namespace commands {

runtime::Task<Outcome> pptx_templates_upload(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    // An absent "path" is passed on as empty, so upload decides which file to send.
    auto uploading = pptx_template_sync::upload(std::move(*app), call.args.text("id"), call.args.text("projectId"),
                                                call.args.optional_text("path"), via_agent_flag(call));
    auto uploaded = co_await std::move(uploading);
    if (!uploaded.ok()) co_return uploaded.take_error();
    co_return Answer(std::move(*uploaded));
}

runtime::Task<Outcome> pptx_templates_upload_unsynced(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    // Takes neither a project nor a path: the template id alone has to identify what is sent.
    auto uploading = pptx_template_sync::upload_unsynced(std::move(*app), call.args.text("id"), via_agent_flag(call));
    auto uploaded = co_await std::move(uploading);
    if (!uploaded.ok()) co_return uploaded.take_error();
    co_return Answer(std::move(*uploaded));
}

Outcome pptx_templates_shareable(Call& call) {
    sharing::Sharing* app = TRY(call.state<sharing::Sharing>(kSharingName));
    return Answer(TRY(pptx_template_sync::shareable(*app)));
}

Outcome pptx_templates_reveal_unsynced(Call& call) {
    // Works on the preview services and not on the sharing state, so it does not depend on sharing
    // being available.
    pptx_preview::Services* services = TRY(call.state<pptx_preview::Services>(kPreviewServicesName));
    TRY(pptx_template_sync::reveal_unsynced(*services, call.args.text("id")));
    // There is nothing to return, so success is a null answer.
    return Answer{};
}

runtime::Task<Outcome> pptx_template_orphans(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    auto reading = pptx_template_sync::template_orphans(std::move(*app), call.args.text("id"));
    auto read = co_await std::move(reading);
    if (!read.ok()) co_return read.take_error();
    co_return Answer(std::move(*read));
}

}  // namespace commands

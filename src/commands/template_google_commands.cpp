/*
 * Carries the commands on Google templates from call arguments to the slide_templates operations
 * and back. Adding, copying and removing exist for both decks and documents, so one runner per
 * action resolves the handles, reads the arguments and awaits the operation passed to it as a
 * function pointer. The other commands do the same steps inline. Handles are resolved before the
 * operation starts, and a failure there is the command's error, except in chart_defaults_for_file,
 * which answers null.
 */
#include "commands/template_google_commands.h"

#include <memory>
#include <optional>
#include <utility>

#include "commands/google_access_commands.h"
#include "commands/google_head_commands.h"
#include "commands/recent_commands.h"
#include "commands/sharing_commands.h"
#include "gslides/client.h"
#include "gslides/operations.h"
#include "pptx_preview/presentations.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"
#include "slide_templates/google_templates.h"
#include "slide_templates/template_chart_defaults.h"

namespace commands {
namespace {

namespace gc = gslides::client;
namespace st = slide_templates;

// A "space" argument: absent or null is none.
std::optional<st::SpaceRef> space_ref_argument(const Call& call) {
    const std::optional<Json> given = call.args.optional_json("space");
    // Any value that is not an object, a plain string for instance, also counts as no space. An
    // object must hold both "type" and "id" as strings; a half-filled one is not treated as none.
    if (!given || !given->is_object()) return std::nullopt;
    return st::SpaceRef{given->at("type").get<std::string>(), given->at("id").get<std::string>()};
}


using TemplateAdding = runtime::Task<core::Result<Json>> (*)(std::shared_ptr<sharing::Sharing>, gc::Google,
                                                             st::NewTemplate);

// Needs both the sharing handle and Google access, checked in that order, so the sharing error
// wins when both are missing. The operation has the same signature for decks and documents, which
// is what lets one runner serve both.
runtime::Task<Outcome> run_template_add(Call call, TemplateAdding adding) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    auto google = google_of(call);
    if (!google.ok()) co_return google.take_error();
    // The fields are filled by position, so their order here must match the order in NewTemplate.
    st::NewTemplate request{call.args.text("name"), call.args.text("url"), space_ref_argument(call),
                            via_agent_flag(call)};
    auto running = adding(std::move(app).value(), *google, std::move(request));
    auto added = co_await std::move(running);
    co_return json_answer(std::move(added));
}

using TemplateCopying = runtime::Task<core::Result<Json>> (*)(gslides_head::App, const pptx_preview::App&, std::string);

// Needs the Google head and the preview app, but not the sharing handle: the copy operation gets
// nothing from sharing.
runtime::Task<Outcome> run_template_copy(Call call, TemplateCopying copying) {
    auto head = slides_head_of(call);
    if (!head.ok()) co_return head.take_error();
    auto view = preview_app(call);
    if (!view.ok()) co_return view.take_error();
    // The operation takes the view by reference, and the running task may still use it after a
    // suspension. It refers to the local above, which lives in this coroutine's frame, so the task
    // has to be awaited before this function returns.
    auto running = copying(std::move(head).value(), *view, call.args.text("id"));
    auto copied = co_await std::move(running);
    co_return json_answer(std::move(copied));
}

using TemplateRemoving = runtime::Task<core::Status> (*)(std::shared_ptr<sharing::Sharing>, std::string, bool);

// Needs no Google access, only the sharing handle. The operation yields a bare status, so success
// carries no value to answer with.
runtime::Task<Outcome> run_template_remove(Call call, TemplateRemoving removing) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    auto running = removing(std::move(app).value(), call.args.text("id"), via_agent_flag(call));
    auto removed = co_await std::move(running);
    co_return json_answer(std::move(removed));
}

}  // namespace

// Reads the reply leniently: a missing or wrongly typed member gives false or null, not an error.
// For example, {"ownedByMe": true, "owners": [{"displayName": "A"}]} gives owned_by_me true, owner
// "A" and shared_drive false, since there is no "driveId".
Json drive_location_answer(const Json& reply) {
    const Json* owned = core::json_member(&reply, "ownedByMe");
    const Json* owners = core::json_member(&reply, "owners");
    // Null when "owners" is missing, not an array or empty. That null goes straight into the next
    // lookup, so json_member has to accept a null parent.
    const Json* first = owners && owners->is_array() && !owners->empty() ? &owners->front() : nullptr;
    const Json* owner = core::json_member(first, "displayName");
    const Json* drive = core::json_member(&reply, "driveId");
    Json answer = Json::object();
    answer["owned_by_me"] = owned && owned->is_boolean() && owned->get<bool>();
    answer["owner"] = owner && owner->is_string() ? *owner : Json(nullptr);
    // The presence of a drive id as a string is the whole test; the id itself is not passed on.
    answer["shared_drive"] = drive && drive->is_string();
    return answer;
}

// This and the five wrappers below only choose the operation. They are not coroutines: they move
// the call into the runner and return its task.
runtime::Task<Outcome> slide_templates_add(Call call) {
    return run_template_add(std::move(call), &st::slide_templates_add);
}

runtime::Task<Outcome> doc_templates_add(Call call) {
    return run_template_add(std::move(call), &st::doc_templates_add);
}

runtime::Task<Outcome> slide_templates_copy(Call call) {
    return run_template_copy(std::move(call), &st::slide_templates_copy);
}

runtime::Task<Outcome> doc_templates_copy(Call call) {
    return run_template_copy(std::move(call), &st::doc_templates_copy);
}

runtime::Task<Outcome> slide_templates_remove(Call call) {
    return run_template_remove(std::move(call), &st::slide_templates_remove);
}

runtime::Task<Outcome> doc_templates_remove(Call call) {
    return run_template_remove(std::move(call), &st::doc_templates_remove);
}

runtime::Task<Outcome> document_template_move(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    // The space is required here, unlike in space_ref_argument: a move has to have a destination.
    const Json& given = call.args.json("space");
    st::SpaceRef space{given.at("type").get<std::string>(), given.at("id").get<std::string>()};
    auto moving = st::document_template_move(std::move(app).value(), call.args.text("id"), std::move(space));
    auto moved = co_await std::move(moving);
    co_return json_answer(std::move(moved));
}

runtime::Task<Outcome> document_template_copy_to(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    // Space and name are both optional and are passed on as empty when absent, leaving that case
    // to the operation.
    auto copying = st::document_template_copy_to(std::move(app).value(), call.args.text("id"), space_ref_argument(call),
                                                 call.args.optional_text("name"), via_agent_flag(call));
    auto copied = co_await std::move(copying);
    co_return json_answer(std::move(copied));
}

runtime::Task<Outcome> presentation_template_set_chart_defaults(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    // An absent "chartDefaultsId" is passed on as empty and is not refused here.
    auto setting = st::presentation_template_set_chart_defaults(std::move(app).value(), call.args.text("id"),
                                                                call.args.optional_text("chartDefaultsId"));
    auto set = co_await std::move(setting);
    co_return json_answer(std::move(set));
}

runtime::Task<Outcome> chart_defaults_for_file(Call call) {
    auto google = google_of(call);
    // No Google access is answered with null, the same as a file without chart defaults, so the
    // caller has a single case to handle.
    if (!google.ok()) co_return Answer{};
    auto deciding = st::chart_defaults_for_file(*google, call.args.text("previewRef"));
    auto decided = co_await std::move(deciding);
    if (!decided) co_return Answer{};
    co_return Answer(Json(*decided));
}

runtime::Task<Outcome> template_drive_location(Call call) {
    auto google = google_of(call);
    if (!google.ok()) co_return google.take_error();
    // A background read: the id goes as it came, and a missing grant fails
    // without a prompt.
    auto reading = gc::drive_location(gc::quiet_grant(*google), call.args.text("fileId"));
    auto reply = co_await std::move(reading);
    // Only the message is carried over into a new error, whereas take_error above passes the
    // original error on whole.
    if (!reply.ok()) co_return core::fail(reply.error().message());
    co_return Answer(drive_location_answer(*reply));
}

}  // namespace commands

/*
 * Makes new Office files and new Google files, and lets the user choose a file to add as a
 * template. The Office commands bind what they need, such as a kind or a template id, into a small
 * function object and hand it to make_office_file or pick_template_file, which run it on the
 * blocking pool and shape the answer. The blank Google files go through google_blank instead,
 * which awaits a task. On the Office paths an empty optional becomes a null answer, so a cancelled
 * dialog is not an error.
 */
#include "commands/template_file_commands.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "commands/google_head_commands.h"
#include "commands/recent_commands.h"
#include "core/json.h"
#include "pptx_preview/presentations.h"
#include "runtime/runtime.h"
#include "slide_templates/blank_google.h"
#include "slide_templates/office_copies.h"

namespace commands {
namespace {

using slide_templates::OfficeKind;

using MakingFile = std::function<core::Result<slide_templates::MadeFile>(const pptx_preview::App&)>;

// The dialog, the write and the opening on the blocking pool; null when the
// user cancelled.
runtime::Task<Outcome> make_office_file(Call call, MakingFile making) {
    // Checked first, so a failure here ends the command before any dialog can open.
    auto view = preview_app(call);
    if (!view.ok()) co_return view.take_error();
    // The job owns its copy of the view and the function itself, because it runs on another
    // thread.
    auto make = [view = *view, making = std::move(making)] { return making(view); };
    auto made = co_await runtime::run_blocking(std::move(make));
    if (!made.ok()) co_return made.take_error();
    // Two layers: the outer result tells failure from success, the inner optional tells a made
    // file from a cancelled dialog.
    if (!made->has_value()) co_return Answer{};
    co_return Answer(std::move(**made));
}

using PickingFile = std::function<std::optional<std::string>(platform::Shell&)>;

// Runs a picker on the blocking pool and answers the chosen path as a JSON string. A picker
// returns a bare optional, not a result, so a path and no path are the two outcomes handled here.
runtime::Task<Outcome> pick_template_file(Call call, PickingFile picking) {
    auto pick = [shell = call.app.shell, picking = std::move(picking)] { return picking(*shell); };
    auto picked = co_await runtime::run_blocking(std::move(pick));
    if (!picked) co_return Answer{};
    co_return Answer(Json(std::move(*picked)));
}

runtime::Task<Outcome> office_blank(Call call, OfficeKind kind) {
    MakingFile making = [kind](const pptx_preview::App& view) {
        return slide_templates::office_create_blank(view, kind);
    };
    auto running = make_office_file(std::move(call), std::move(making));
    co_return co_await std::move(running);
}

runtime::Task<Outcome> office_copy(Call call, OfficeKind kind) {
    // The id is copied into the function now, because the call is moved away below and the
    // function runs later on the pool.
    MakingFile making = [kind, id = call.args.text("id")](const pptx_preview::App& view) {
        return slide_templates::office_templates_copy(view, kind, id);
    };
    auto running = make_office_file(std::move(call), std::move(making));
    co_return co_await std::move(running);
}

runtime::Task<Outcome> office_pick(Call call, OfficeKind kind) {
    PickingFile picking = [kind](platform::Shell& shell) {
        return slide_templates::office_templates_pick(shell, kind);
    };
    auto running = pick_template_file(std::move(call), std::move(picking));
    co_return co_await std::move(running);
}

using BlankCreation = runtime::Task<core::Result<core::Json>> (*)(gslides_head::App, pptx_preview::App);

// Awaits a Google creation directly. The Google head is resolved before the preview app, so when
// neither is available the caller gets the head's error.
runtime::Task<Outcome> google_blank(Call call, BlankCreation creation) {
    auto google = slides_head_of(call);
    if (!google.ok()) co_return google.take_error();
    auto view = preview_app(call);
    if (!view.ok()) co_return view.take_error();
    auto creating = creation(std::move(google).value(), *view);
    auto created = co_await std::move(creating);
    if (!created.ok()) co_return created.take_error();
    co_return Answer(std::move(created).value());
}

}  // namespace

// These are plain functions that return the inner task. Moving the call along puts it in the inner
// coroutine's own frame, so nothing refers back to the wrapper's parameter.
runtime::Task<Outcome> xlsx_create_blank(Call call) { return office_blank(std::move(call), OfficeKind::excel); }
runtime::Task<Outcome> docx_create_blank(Call call) { return office_blank(std::move(call), OfficeKind::word); }
runtime::Task<Outcome> xlsx_templates_copy(Call call) { return office_copy(std::move(call), OfficeKind::excel); }
runtime::Task<Outcome> docx_templates_copy(Call call) { return office_copy(std::move(call), OfficeKind::word); }
runtime::Task<Outcome> xlsx_templates_pick(Call call) { return office_pick(std::move(call), OfficeKind::excel); }
runtime::Task<Outcome> docx_templates_pick(Call call) { return office_pick(std::move(call), OfficeKind::word); }

runtime::Task<Outcome> pptx_templates_copy(Call call) {
    // The PowerPoint copy takes no kind, so it is bound here and not through office_copy;
    // cancelling and errors are still handled by make_office_file.
    MakingFile making = [id = call.args.text("id")](const pptx_preview::App& view) {
        return slide_templates::pptx_templates_copy(view, id);
    };
    auto running = make_office_file(std::move(call), std::move(making));
    co_return co_await std::move(running);
}

runtime::Task<Outcome> pptx_templates_pick(Call call) {
    PickingFile picking = [](platform::Shell& shell) { return slide_templates::pptx_templates_pick(shell); };
    auto running = pick_template_file(std::move(call), std::move(picking));
    co_return co_await std::move(running);
}

runtime::Task<Outcome> slide_decks_create_blank(Call call) {
    auto running = google_blank(std::move(call), &slide_templates::slide_decks_create_blank);
    co_return co_await std::move(running);
}

runtime::Task<Outcome> doc_create_blank(Call call) {
    auto running = google_blank(std::move(call), &slide_templates::doc_create_blank);
    co_return co_await std::move(running);
}

}  // namespace commands

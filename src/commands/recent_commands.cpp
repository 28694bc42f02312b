/*
 * Adapts the page's requests about recent and active presentations to pptx_preview. Each command
 * finds its managed state first, passes the previewRef text on where it needs one, and wraps the
 * result as JSON, raw bytes or an empty answer. The three commands that open something share
 * run_opening, which needs the whole pptx_preview::App, while several others need just the preview
 * services.
 */
#include "commands/recent_commands.h"

#include "commands/lifecycle_commands.h"
#include "commands/report_commands.h"
#include "core/json.h"
#include "lifecycle/lifecycle.h"
#include "popup/app_state.h"
#include "pptx_preview/outside_apps.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"

#include <utility>

namespace commands {

namespace {

// Fails, rather than returning null, when the services are not registered, so callers can
// dereference the pointer once the result is checked.
core::Result<pptx_preview::Services*> services_of(const Call& call) {
    return call.state<pptx_preview::Services>(kPreviewServicesName);
}

using Opening = runtime::Task<core::Status> (*)(pptx_preview::App, std::string);

// Shared body of the opening commands; they differ just in the function passed as opening. The
// call is taken by value so that its arguments stay alive in the coroutine while it is suspended.
// A coroutine cannot use a plain return, so failures are checked by hand and handed on with
// co_return.
runtime::Task<Outcome> run_opening(Call call, Opening opening) {
    auto app = preview_app(call);
    if (!app) co_return app.take_error();
    auto running = opening(*app, call.args.text("previewRef"));
    auto done = co_await std::move(running);
    if (!done) co_return done.take_error();
    co_return Answer{};
}

}  // namespace

// The three look-ups run in order and the first missing state decides the error. The shell and the
// runtime are dereferenced without a check, so both must be set before a command reaches this.
core::Result<pptx_preview::App> preview_app(const Call& call) {
    popup::AppState* windows = TRY(call.state<popup::AppState>(kAppStateName));
    lifecycle::LifecycleState* life = TRY(call.state<lifecycle::LifecycleState>(kLifecycleStateName));
    pptx_preview::Services* services = TRY(services_of(call));
    return pptx_preview::App{*call.app.shell, *windows, *life, *call.app.runtime, *services};
}

Outcome list_recent_presentations(Call& call) {
    pptx_preview::Services* services = TRY(services_of(call));
    return Json(pptx_preview::list_recent_presentations(*services));
}

// The shell goes along with the services here, unlike in the plain reads of the list.
Outcome remove_recent_presentation(Call& call) {
    pptx_preview::Services* services = TRY(services_of(call));
    pptx_preview::remove_recent_presentation(*call.app.shell, *services, call.args.text("previewRef"));
    return Answer{};
}

// Answers with raw bytes, so the file's content is not wrapped in JSON.
Outcome read_presentation_file(Call& call) {
    pptx_preview::Services* services = TRY(services_of(call));
    return Answer::raw(TRY(pptx_preview::read_presentation_file(*services, call.args.text("previewRef"))));
}

// The call is moved into run_opening, so nothing here may read it afterwards.
runtime::Task<Outcome> open_recent_in_app(Call call) {
    auto running = run_opening(std::move(call), &pptx_preview::open_recent_in_app);
    co_return co_await std::move(running);
}

runtime::Task<Outcome> reveal_recent_file(Call call) {
    auto running = run_opening(std::move(call), &pptx_preview::reveal_recent_file);
    co_return co_await std::move(running);
}

runtime::Task<Outcome> open_recent_chart(Call call) {
    auto running = run_opening(std::move(call), &pptx_preview::open_recent_chart);
    co_return co_await std::move(running);
}

// Runs to its end before returning, unlike the openings above; a failure of the activation itself
// is passed to the page as this command's error.
Outcome activate_presentation(Call& call) {
    const pptx_preview::App app = TRY(preview_app(call));
    return Json(TRY(pptx_preview::activate_presentation(app, call.args.text("previewRef"))));
}

Outcome deactivate_presentation(Call& call) {
    pptx_preview::Services* services = TRY(services_of(call));
    pptx_preview::deactivate_presentation(*services);
    return Answer{};
}

Outcome take_pending_presentation(Call& call) {
    pptx_preview::Services* services = TRY(services_of(call));
    return Json(pptx_preview::take_pending_presentation(*services));
}

// Uses find, which gives null for a missing state, instead of services_of, which gives an error:
// the file is already saved by now, and nothing here may turn that into a failure. Without the
// states table or the services it does nothing.
void remember_saved_file(const Call& call, const std::filesystem::path& path) {
    auto* services = call.app.states ? call.app.states->find<pptx_preview::Services>() : nullptr;
    if (services) pptx_preview::remember_file(*call.app.shell, *services, path);
}

}  // namespace commands

/*
 * Connects pages to popovers: a page opens or prewarms one, and the popover's own page then
 * fetches its payload, resizes, reports a choice or closes. The first two are tasks that do their
 * window work on the blocking pool; the rest answer synchronously on the shell's main thread.
 * windows_of gives each command the shell and the popup state. The popover's own calls carry no
 * window id, because the calling window's label says which popover is meant.
 */
#include "commands/popover_commands.h"

#include "commands/report_commands.h"
#include "popover/popover.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"

#include <utility>

namespace commands {

namespace {

core::Result<popup::App> windows_of(const Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    return popup::App{*call.app.shell, *state};
}

// Kind, x, y and payload are required: at() throws on a missing key and get() on a wrong type, so
// the caller must have checked the request's outline first.
popover::OpenPopoverRequest request_of(const Json& request) {
    popover::OpenPopoverRequest read;
    read.kind = request.at("kind").get<std::string>();
    read.x = request.at("x").get<double>();
    read.y = request.at("y").get<double>();
    read.payload = request.at("payload");
    // Optional fields: absent and null alike mean none.
    const auto present = [&](const char* key) { return request.contains(key) && !request.at(key).is_null(); };
    // The test on the left comes first, so an absent or null value gives false without being read
    // as a boolean.
    read.persistent = present("persistent") && request.at("persistent").get<bool>();
    // An absent size leaves the field as the struct made it: {"width": 320, "height": null} sets
    // the width and does not touch the height.
    if (present("width")) read.width = request.at("width").get<double>();
    if (present("height")) read.height = request.at("height").get<double>();
    if (present("title")) read.title = request.at("title").get<std::string>();
    return read;
}


}  // namespace

// Creating a window and the main-thread hand-overs inside it may wait on the
// shell's main thread, so the work runs on the blocking pool, never on a
// worker that other tasks wait on.
runtime::Task<Outcome> open_popover(Call call) {
    auto app = windows_of(call);
    if (!app) co_return app.take_error();
    // The request is read here, before the job is queued, so the closure holds its own values and
    // uses nothing of the call on the pool's thread.
    auto open = [app = *app, caller = call.window_label, request = request_of(call.args.json("request"))] {
        return popover::open_popover(app, caller, request);
    };
    auto opened = co_await runtime::run_blocking(std::move(open));
    if (!opened) co_return opened.take_error();
    co_return Answer(Json(std::move(opened).value()));
}

runtime::Task<Outcome> prewarm_popover(Call call) {
    auto app = windows_of(call);
    if (!app) co_return app.take_error();
    auto prewarm = [app = *app, kind = call.args.text("kind")] { return popover::prewarm_popover(app, kind); };
    auto warmed = co_await runtime::run_blocking(std::move(prewarm));
    co_return json_answer(std::move(warmed));
}

Outcome close_popover(Call& call) {
    const popup::App app = TRY(windows_of(call));
    return json_answer(popover::close_popover(app, call.window_label));
}

Outcome get_popover_payload(Call& call) {
    const popup::App app = TRY(windows_of(call));
    // Looks the payload up by the caller's label, so a page asks for its own payload and cannot
    // name another window's.
    return Answer(popover::popover_payload(app.state, call.window_label));
}

Outcome popover_action(Call& call) {
    const popup::App app = TRY(windows_of(call));
    // Without keepOpen the action is passed on with false, so a page that wants to stay open after
    // a choice must say so.
    const bool keep_open = call.args.optional_boolean("keepOpen").value_or(false);
    popover::popover_action(app, call.window_label, call.args.json("action"), keep_open);
    return Answer{};
}

Outcome resize_popover(Call& call) {
    const popup::App app = TRY(windows_of(call));
    return json_answer(popover::resize_popover(app, call.window_label, call.args.number("width"),
                                             call.args.number("height")));
}

}  // namespace commands

/*
 * Answers the page's questions about the application's lifecycle and applies its menu theme. The
 * commands are synchronous, so they run on the shell's main thread. Three of them build a
 * lifecycle::App from the shell, the run time and two managed states, and fail if either state is
 * missing.
 */
#include "commands/lifecycle_commands.h"

#include "commands/report_commands.h"
#include "lifecycle/hub_window.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/menu.h"
#include "popup/app_state.h"

namespace commands {
namespace {

core::Result<lifecycle::App> lifecycle_app(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    lifecycle::LifecycleState* life = TRY(call.state<lifecycle::LifecycleState>(kLifecycleStateName));
    return lifecycle::App{*call.app.shell, *state, *life, *call.app.runtime};
}

}  // namespace

Outcome take_hub_command(Call& call) {
    // Needs the lifecycle state alone, so this call does not depend on AppState as the others do.
    lifecycle::LifecycleState* life = TRY(call.state<lifecycle::LifecycleState>(kLifecycleStateName));
    auto command = lifecycle::take_hub_command(*life);
    return command ? Answer(lifecycle::to_json(*command)) : Answer(Json(nullptr));
}

Outcome hub_connection_status(Call& call) {
    const lifecycle::App app = TRY(lifecycle_app(call));
    return Answer(lifecycle::hub_connection_status(app));
}

Outcome hub_unsaved_chart_count(Call& call) {
    const lifecycle::App app = TRY(lifecycle_app(call));
    return Answer(Json(lifecycle::hub_unsaved_chart_count(app)));
}

Outcome set_menu_theme(Call& call) {
    const lifecycle::App app = TRY(lifecycle_app(call));
    lifecycle::apply_menu_theme(app, call.args.text("choice"));
    return Answer{};
}

}  // namespace commands

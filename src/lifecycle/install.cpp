/*
 * Connects shell events to this module's handlers through lambdas that each carry a copy of the
 * App handle; the handle holds references, so the shell and the states must outlive these
 * registrations.
 */
#include "lifecycle/lifecycle.h"
#include "lifecycle/menu.h"
#include "lifecycle/window_events.h"

namespace lifecycle {

void install(App app) {
    app.shell.on_window_event([app](platform::WindowEvent& event) { handle_window_event(app, event); });
    app.shell.on_menu_event([app](const std::string& id) { handle_menu_event(app, id); });
    app.shell.on_status_click([app](platform::MouseButton button) { on_status_item_event(app, button); });
    app.shell.on_run_event([app](platform::RunEvent& event) { on_run_event(app, event); });
    // Chart windows that come and go change the status record.
    app.state.set_status_labels_refresher([app] { apply_status_labels(app); });
}

}  // namespace lifecycle

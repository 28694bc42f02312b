// What every route of the local HTTP API is handed: the application handle,
// through which it reaches the shell, the run time and the managed states.
#pragma once

#include "commands/dispatcher.h"
#include "popup/app_state.h"
#include "session/session.h"

#include <chrono>

namespace mcp_http {

// How long routes wait. The defaults are what agents are told; tests
// shorten them.
struct Timings {
    // The readiness wait when the caller gives no time-out.
    std::chrono::milliseconds ready_wait{15'000};
    // The readiness wait before an operation, export or save.
    std::chrono::milliseconds ready_before_request{20'000};
    // A window's answer to an operation, export or save.
    std::chrono::milliseconds window_answer{45'000};
    // A window that waits on its user: a chart opened for the user to save
    // or cancel ("/mcp/create", "/mcp/edit").
    std::chrono::milliseconds user_answer{15 * 60'000};
    // The service's verdict on the session token.
    std::chrono::milliseconds sign_in_check{12'000};
    // How often the readiness route looks at the bridge's sessions.
    std::chrono::milliseconds bridge_poll{100};
};

struct HttpState {
    commands::AppHandle app;
    Timings timings{};

    // Registered at start-up before the server starts; the server refuses to
    // start without them, so routes may rely on them.
    popup::AppState& app_state() const { return *app.states->find<popup::AppState>(); }
    session::SessionState& session() const { return *app.states->find<session::SessionState>(); }
    browser_bridge::BrowserBridgeState& bridge() const { return app_state().bridge; }
    platform::Shell& shell() const { return *app.shell; }
    runtime::Runtime& runtime() const { return *app.runtime; }
    popup::App windows() const { return popup::App{*app.shell, app_state()}; }
};

}  // namespace mcp_http

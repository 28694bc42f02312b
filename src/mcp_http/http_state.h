// What every route of the local HTTP API is handed: the application handle,
// through which it reaches the shell, the run time and the managed states.
#pragma once

#include "chart_channel/chart_channel.h"
#include "commands/dispatcher.h"
#include "popup/app_state.h"
#include "session/session.h"

#include <chrono>

namespace mcp_http {

// How long routes wait. The defaults are what agents are told; tests
// shorten them. The chart windows' waits (readiness, a window's answer) are
// the channel's.
struct Timings : chart_channel::Timings {
    // A window that waits on its user: a chart opened for the user to save
    // or cancel ("/mcp/create", "/mcp/edit").
    std::chrono::milliseconds user_answer{15 * 60'000};
    // The service's verdict on the session token.
    std::chrono::milliseconds sign_in_check{12'000};
    // How often the readiness route looks at the bridge's sessions.
    std::chrono::milliseconds bridge_poll{100};
    // The editor relay: its request is announced again this often until the
    // hub window takes it, and answered within these deadlines.
    std::chrono::milliseconds editor_reemit{1500};
    std::chrono::milliseconds editor_deadline{55'000};
    std::chrono::milliseconds editor_project_deadline{300'000};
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
    // The chart windows, as the routes ask them.
    chart_channel::Channel channel() const { return chart_channel::Channel{windows(), timings}; }
};

}  // namespace mcp_http

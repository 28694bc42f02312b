/*
 * Brings the HTTP API up in steps that build on each other: the bound listener yields the port,
 * publish stores the tokens and writes that port to disk, and only then does the bridge state
 * learn the port and serving begin. Serving is spawned as its own task, so the caller gets success
 * without waiting for it to end.
 */
#include "mcp_http/server.h"

#include "browser_bridge/tokens.h"
#include "core/env.h"
#include "core/log.h"
#include "mcp_http/addin_listener.h"
#include "mcp_http/http_server.h"
#include "mcp_http/port_file.h"
#include "mcp_http/routes.h"
#include "paths/paths.h"
#include "runtime/runtime.h"
#include "session/session.h"

#include <fmt/format.h>

#include <mutex>

namespace mcp_http {
namespace {

constexpr std::string_view kTag = "mcp_http";

// The files the start writes, on the blocking pool. The port file comes
// last: a client that finds it finds the tokens beside it.
core::Status publish(popup::AppState& state, std::uint16_t port) {
    std::string bridge_token = TRY(browser_bridge::ensure_bridge_token());
    {
        auto& slot = state.bridge.bridge_token;
        std::lock_guard lock(slot.mutex);
        slot.value = std::move(bridge_token);
    }
    TRY(browser_bridge::ensure_mcp_token());
    return write_port_file(state, port);
}

void warn_when_auth_is_off() {
    if (browser_bridge::mcp_auth_required()) return;
    core::log_line(kTag,
                   "WARNING: {}={} turns the MCP token check off. Programs on this machine reach the API without "
                   "the token (the file, Google-document, export and developer routes still demand it); requests "
                   "from web pages still need it.",
                   browser_bridge::kRequireAuthVariable,
                   core::env_var(browser_bridge::kRequireAuthVariable).value_or(""));
}

}  // namespace

runtime::Task<core::Status> start_mcp_http_server(HttpState http) {
    // Checked before anything is bound, so a missing state fails the start with no socket or file
    // to undo.
    if (!http.app.states || !http.app.states->find<popup::AppState>() ||
        !http.app.states->find<session::SessionState>()) {
        co_return core::fail("the local HTTP API needs AppState and SessionState");
    }
    Handler handler = make_hub_handler(http);

    // Port 0 asks the system for a free port. If 5847 can't be bound, the second attempt uses 0;
    // an isolated home starts at 0, so its failure is final and isn't retried.
    const std::uint16_t preferred = paths::isolated_home() ? 0 : kPreferredPort;
    auto listener = bind_loopback(http.runtime().executor(), preferred);
    if (!listener.ok() && preferred != 0) listener = bind_loopback(http.runtime().executor(), 0);
    if (!listener.ok()) co_return core::fail(fmt::format(fmt::runtime(kBindFailedText), listener.error()));
    const std::uint16_t port = listener->port();
    if (port == 0) co_return core::fail(fmt::format(fmt::runtime(kPortUnknownText), "no port was bound"));

    popup::AppState& state = http.app_state();
    auto write_files = [&state, port] { return publish(state, port); };
    const core::Status published = co_await runtime::run_blocking(write_files);
    if (!published.ok()) co_return published;  // the listener closes as it goes

    // Stored after publish succeeds, so a thread that reads this port with acquire ordering also
    // sees the bridge token in its slot.
    state.bridge.http_port.store(port, std::memory_order_release);
    warn_when_auth_is_off();
    spawn_pptx_tls_listener(http, handler);
    // The lambda captures nothing and takes its values as parameters, which the coroutine frame
    // keeps; captures would die with the lambda when this function returns, while serving still
    // runs.
    auto serving = [](runtime::Runtime& runtime, Listener listener, Handler handler) -> runtime::Task<void> {
        const core::Status ended = co_await serve(runtime, std::move(listener), std::move(handler));
        static_cast<void>(ended);  // the API goes quiet; nothing restarts it
    };
    http.runtime().spawn(serving(http.runtime(), std::move(listener).value(), std::move(handler)));
    core::log_debug(kTag, "serving on http://127.0.0.1:{}", port);
    co_return core::Status();
}

}  // namespace mcp_http

// A Hub with its local HTTP API, in-process: an isolated home, a running
// headless shell whose chart windows are played by the chart page stand-in,
// the command dispatcher, a run time, a signed-in session against a fake
// service, and the routes behind their layers.
//
// Tests call the routes the way the server does (call()), or start the real
// server on a loopback port (start_server()) and talk to it over sockets.
#pragma once

#include "commands/dispatcher.h"
#include "core/json.h"
#include "mcp_http/http_message.h"
#include "mcp_http/http_state.h"
#include "mcp_http/layers.h"
#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>

namespace gslides::client {
class Access;
}
namespace hubtest {
class FakeGoogle;
}

namespace mcp_http_test {

using core::Json;
using mcp_http::HeaderList;

struct Reply {
    int status = 0;
    std::string body;
    HeaderList headers;

    Json json() const;
    std::optional<std::string> header(std::string_view name) const;
};

// Google access whose Google and service are `google`, a loopback fake that
// accepts the session token it presents.
std::shared_ptr<gslides::client::Access> fake_google_access(const hubtest::FakeGoogle& google);

// Timings short enough that a test of a time-out takes a moment.
mcp_http::Timings quick_timings();

class HubFixture : public testing::Test {
protected:
    HubFixture();
    ~HubFixture() override;

    // A request as a local agent sends it: loopback Host, the MCP token, and
    // a JSON body when one is given. `headers` are added (or replace ours
    // when the same name is given with an empty value: then ours is dropped).
    Reply call(std::string method, std::string target, std::optional<Json> body = std::nullopt, HeaderList headers = {});
    // The same through a handler made from another state (other timings).
    Reply call_on(const mcp_http::Handler& handler, std::string method, std::string target,
                  std::optional<Json> body = std::nullopt, HeaderList headers = {});
    // Sends `request` as it stands; the reply, or an empty one (and a failed
    // check) when the handler gave none.
    Reply send(const mcp_http::Handler& handler, mcp_http::HttpRequest request);
    mcp_http::Handler handler_with(mcp_http::Timings timings);

    // Starts the real server (start_mcp_http_server) and answers its port.
    std::uint16_t start_server();

    std::string token();
    // The token the extension and the add-in present.
    void set_bridge_token(std::string token);
    // Waits until the window reported ready (the stand-in does on load).
    void wait_ready(const std::string& label);
    Json chart_data_of(const std::string& label);
    // A window whose page records the application-wide events.
    std::shared_ptr<platform::RecordingDriver> event_watcher();

    // How the hub window's editor treats a relayed request, the first time it
    // hears it: taken or not, and the reply (none: never answered). By
    // default every request is taken and answered {"ok": true}.
    struct EditorTurn {
        bool take = true;
        std::optional<Json> reply;
    };
    using EditorScript = std::function<EditorTurn(const Json& payload)>;
    void set_editor(EditorScript script);

    // Members go in reverse: the run time stops (answering what it still
    // holds) while the shell that delivers those answers is still there.
    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer service;
    hubtest::TempDir dir;
    std::shared_ptr<commands::ManagedStates> states = std::make_shared<commands::ManagedStates>();
    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    platform::HeadlessShell shell;
    runtime::Runtime runtime;
    mcp_http::HttpState http;
    mcp_http::Handler handler;
    // The hub window's page: takes and answers the editor relay's requests
    // through the front end's commands, as set_editor says.
    std::shared_ptr<platform::RecordingDriver> hub_window = std::make_shared<platform::RecordingDriver>();

private:
    std::mutex editor_mutex_;
    EditorScript editor_;
    std::set<std::string> editor_heard_;
};

}  // namespace mcp_http_test

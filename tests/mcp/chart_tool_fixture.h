// The chart tools against a fake Hub on loopback: the port file names the
// fake, which answers the liveness probe on every call and whatever a test
// scripts; the requests that reach it are read back as golden lines.
#pragma once

#include "core/json.h"
#include "mcp/chart_tools.h"
#include "mcp/hub_client.h"
#include "runtime/runtime.h"
#include "sandbox_env.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mcptest {

class ChartToolTest : public testing::Test {
protected:
    ChartToolTest() {
        clear_agent_environment(home.env());
        // A test that forgets to script a request must not start a Hub.
        home.env().set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", "1");
        hubtest::write_file(home.home() / "mcp-port", std::to_string(hub.port()));
        // Every tool that looks for the Hub probes it; one probe here lets a
        // test that never looks verify the fake as well.
        hub.expect("GET", "/mcp/port").repeatedly().reply(200, R"({"ok":true})");
        (void)runtime.block_on(client.is_alive(port));
    }

    template <typename T>
    auto run(runtime::Task<T> task) {
        return runtime.block_on(std::move(task));
    }

    // Every request but the liveness probes, as "METHOD target body" with
    // the body as sent (members in byte order) and nothing after a GET.
    std::vector<std::string> sent() const {
        std::vector<std::string> lines;
        for (const auto& request : hub.requests()) {
            if (request.path() == "/mcp/port") continue;
            lines.push_back(request.method + " " + request.target + (request.body.empty() ? "" : " " + request.body));
        }
        return lines;
    }

    // Scripts POST /mcp/op answers in order of arrival.
    void answer_ops(std::initializer_list<std::string> replies) {
        for (const std::string& reply : replies) hub.expect("POST", "/mcp/op").reply(200, reply);
    }

    static std::string json(const core::Json& value) { return core::to_sorted_json(value); }

    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer hub;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    mcp::HubClient client;
    mcp::Port port = hub.port();
};

}  // namespace mcptest

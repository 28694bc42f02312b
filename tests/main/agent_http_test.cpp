// An agent's whole road through a running Hub: `quenda --silent-boot` in an
// isolated home, reached over its local HTTP API with the port and token it
// published, signed in against a fake service.
#include "commands/chart_png.h"
#include "core/json.h"
#include "http_client/http_client.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

using namespace std::chrono_literals;
using core::Json;

class AgentOverHttp : public testing::Test {
protected:
    AgentOverHttp() {
        home.env()
            .set("PLOTWRIGHT_SESSION_TOKEN", "agent-session")
            .set("PLOTWRIGHT_URL", service.base_url())
            .unset("PLOTWRIGHT_HUB_URL")
            .unset("PLOTWRIGHT_MCP_REQUIRE_AUTH");
        service.expect("GET", "/api/validate-token").header("Authorization", "Bearer agent-session").repeatedly().reply(200, "{}");
    }

    Json call(const std::string& method, const std::string& target, const Json& body = nullptr, int expected = 200) {
        http_client::Request request;
        request.method = method;
        request.url = "http://127.0.0.1:" + port + target;
        request.header("X-Plotwright-Token", token);
        if (!body.is_null()) {
            request.header("Content-Type", "application/json");
            request.body = core::to_compact_json(body);
        }
        request.timeout = 30s;
        const auto response = http_client::send(request);
        EXPECT_TRUE(response.ok()) << response.error();
        if (!response.ok()) return nullptr;
        EXPECT_EQ(response->status, expected) << method << " " << target << ": " << response->body;
        auto parsed = core::read_json(response->body);
        return parsed.ok() ? std::move(parsed).value() : Json(response->body);
    }

    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer service;
    std::string port;
    std::string token;
};

TEST_F(AgentOverHttp, creates_waits_for_operates_exports_and_closes_a_chart) {
    const auto log = home.home() / "hub.log";
    hubtest::Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    ASSERT_TRUE(hubtest::wait_for_text(log, "started, silently", 20s)) << hubtest::read_file(log);
    port = hubtest::read_file(home.home() / "mcp-port");
    ASSERT_FALSE(port.empty());
    port.pop_back();  // the line feed
    token = hubtest::read_file(home.home() / "mcp-token");
    token.pop_back();

    const Json created = call("POST", "/mcp/create_async",
                              Json{{"chart_data", {{"type", "bar"}, {"title", "Revenue"}, {"canvas", {{"width", 600}, {"height", 400}}}}}});
    const std::string label = created.value("window_label", "");
    ASSERT_FALSE(label.empty()) << created;
    EXPECT_EQ(call("GET", "/mcp/wait_ready?window_label=" + label + "&timeout_ms=20000")["status"], "ready");
    const Json op = call("POST", "/mcp/op", Json{{"window_label", label}, {"op", "edit"}, {"args", {{"title", "Revenue by region"}}}});
    EXPECT_EQ(op["status"], "unsaved");

    const auto png = home.home() / "revenue.png";
    const Json exported = call("POST", "/mcp/export_png", Json{{"window_label", label}, {"file_path", png.string()}});
    EXPECT_EQ(exported["png_path"], png.string());
    const auto carried = commands::extract_chart_data_from_png_path(png);
    ASSERT_TRUE(carried.ok()) << carried.error();
    ASSERT_TRUE(carried->has_value());
    EXPECT_EQ((**carried)["title"], "Revenue by region");

    EXPECT_EQ(call("POST", "/mcp/close", Json{{"window_label", label}}), (Json{{"ok", true}, {"surface", "hubwindow"}}));
    call("POST", "/mcp/close", Json{{"window_label", label}}, 404);

    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(20s), 0) << hubtest::read_file(log);
    // The port file goes with the Hub that wrote it.
    EXPECT_FALSE(std::filesystem::exists(home.home() / "mcp-port"));
}

}  // namespace

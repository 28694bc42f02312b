// An agent's whole road through a running Hub: `quenda --silent-boot` in an
// isolated home, reached over its local HTTP API with the port and token it
// published, signed in against a fake service.
#include "chart_png/chart_png.h"
#include "core/json.h"
#include "http_client/http_client.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using core::Json;

// Fixture for the tests below. A test puts its files into home, calls start_hub, then talks to the
// Hub through call, which uses the port and token start_hub left here. Members are destroyed in
// reverse order, so the child goes before the fake service and the home it works with.
class AgentOverHttp : public testing::Test {
protected:
    AgentOverHttp() {
        home.env()
            .set("PLOTWRIGHT_SESSION_TOKEN", "agent-session")
            .set("PLOTWRIGHT_URL", service.base_url())
            .unset("PLOTWRIGHT_HUB_URL")
            .unset("PLOTWRIGHT_MCP_REQUIRE_AUTH");
        // Answers any number of validations, since no test here counts them.
        service.expect("GET", "/api/validate-token").header("Authorization", "Bearer agent-session").repeatedly().reply(200, "{}");
    }

    // Sends one request with the current port and token and checks the status. A null body means
    // no body and no content type. The answer comes back parsed, or as a JSON string when the body
    // is not JSON, or null when no response arrived.
    Json call(const std::string& method, const std::string& target, const Json& body = nullptr, int expected = 200) {
        http_client::Request request;
        request.method = method;
        request.url = "http://127.0.0.1:" + port + target;
        request.header("X-Plotwright-Token", token);
        if (!body.is_null()) {
            request.header("Content-Type", "application/json");
            request.body = core::to_compact_json(body);
        }
        // Longer than the 20000 ms that wait_ready is asked for below, so the Hub's own limit runs
        // out before the client's.
        request.timeout = 30s;
        const auto response = http_client::send(request);
        EXPECT_TRUE(response.ok()) << response.error();
        // ASSERT needs a function returning void, so the failure is recorded above and this return
        // keeps the missing response from being dereferenced.
        if (!response.ok()) return nullptr;
        EXPECT_EQ(response->status, expected) << method << " " << target << ": " << response->body;
        auto parsed = core::read_json(response->body);
        return parsed.ok() ? std::move(parsed).value() : Json(response->body);
    }

    // Starts `quenda --silent-boot` and reads the port and token it published.
    hubtest::Child& start_hub(const std::filesystem::path& log) {
        hub_.emplace(std::vector<std::string>{QUENDA_BINARY, "--silent-boot"}, log);
        EXPECT_TRUE(hub_->spawned());
        // The two files are read only after this log line; read earlier, they might not have been
        // written yet.
        EXPECT_TRUE(hubtest::wait_for_text(log, "started, silently", 20s)) << hubtest::read_file(log);
        port = hubtest::read_file(home.home() / "mcp-port");
        // The emptiness check matters: pop_back on an empty string is undefined. The line feed has
        // to go because the port is pasted into the URL, before the target.
        if (!port.empty()) port.pop_back();  // the line feed
        token = hubtest::read_file(home.home() / "mcp-token");
        if (!token.empty()) token.pop_back();
        return *hub_;
    }

    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer service;
    std::string port;
    std::string token;
    // Empty until start_hub, so that a test can fill the home before the process starts.
    std::optional<hubtest::Child> hub_;
};

TEST_F(AgentOverHttp, creates_waits_for_operates_exports_and_closes_a_chart) {
    const auto log = home.home() / "hub.log";
    hubtest::Child& hub = start_hub(log);
    ASSERT_FALSE(port.empty());
    // A new home gets a hyphenated UUID.
    EXPECT_EQ(token.size(), 36u) << token;

    // The answer brings a window label, not a finished window; wait_ready below holds until the
    // window can be operated.
    const Json created = call("POST", "/mcp/create_async",
                              Json{{"chart_data", {{"type", "bar"}, {"title", "Revenue"}, {"canvas", {{"width", 600}, {"height", 400}}}}}});
    const std::string label = created.value("window_label", "");
    ASSERT_FALSE(label.empty()) << created;
    EXPECT_EQ(call("GET", "/mcp/wait_ready?window_label=" + label + "&timeout_ms=20000")["status"], "ready");
    // The new title differs from the one the chart was created with, so the export below can show
    // whether the edit reached it.
    const Json op = call("POST", "/mcp/op", Json{{"window_label", label}, {"op", "edit"}, {"args", {{"title", "Revenue by region"}}}});
    EXPECT_EQ(op["status"], "unsaved");

    const auto png = home.home() / "revenue.png";
    const Json exported = call("POST", "/mcp/export_png", Json{{"window_label", label}, {"file_path", png.string()}});
    EXPECT_EQ(exported["png_path"], png.string());
    // Reads the chart data back out of the written image. The outer result tells whether the file
    // could be read, the inner optional whether it carried a chart, hence the double dereference
    // below.
    const auto carried = chart_png::extract_chart_data_from_png_path(png);
    ASSERT_TRUE(carried.ok()) << carried.error();
    ASSERT_TRUE(carried->has_value());
    EXPECT_EQ((**carried)["title"], "Revenue by region");

    EXPECT_EQ(call("POST", "/mcp/close", Json{{"window_label", label}}), (Json{{"ok", true}, {"surface", "hubwindow"}}));
    // The first close took the label away, so the same request now finds no window.
    call("POST", "/mcp/close", Json{{"window_label", label}}, 404);

    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(20s), 0) << hubtest::read_file(log);
    // The port file goes with the Hub that wrote it.
    EXPECT_FALSE(std::filesystem::exists(home.home() / "mcp-port"));
}

TEST_F(AgentOverHttp, a_token_of_the_users_own_is_the_token) {
    // Has to be written before the Hub starts, and with a line feed, which start_hub strips again:
    // "my-own-token\n" is compared as "my-own-token".
    hubtest::write_file(home.home() / "mcp-token", "my-own-token\n");
    const auto log = home.home() / "hub.log";
    hubtest::Child& hub = start_hub(log);
    ASSERT_EQ(token, "my-own-token");
    call("GET", "/mcp/windows");
    // Changes only what call sends from here on. The Hub's token and the file stay as they were,
    // as the 401 and the comparison after it show.
    token = "another-token";
    call("GET", "/mcp/windows", nullptr, 401);
    EXPECT_EQ(hubtest::read_file(home.home() / "mcp-token"), "my-own-token\n");

    // The doctor reads the window list with the token it finds in the file.
    const auto out = home.home() / "doctor.out";
    // A separate process, which does not see the fixture's changed token.
    hubtest::Child doctor({QUENDA_BINARY, "--status", "--json"}, hubtest::ChildStreams{.out = out});
    EXPECT_EQ(doctor.wait(20s), 0);
    const auto report = core::read_json(hubtest::read_file(out));
    ASSERT_TRUE(report.ok()) << hubtest::read_file(out);
    EXPECT_TRUE((*report)["hub"]["windows_error"].is_null()) << (*report)["hub"]["windows_error"];

    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(20s), 0) << hubtest::read_file(log);
}

TEST_F(AgentOverHttp, reads_of_fifos_never_hold_the_hub) {
    const auto log = home.home() / "hub.log";
    hubtest::Child& hub = start_hub(log);
    const auto fifo = home.home() / "chart.png";
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // here does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // More requests at once than the blocking pool has threads: a read that
    // waited for a writer would take them all.
    std::vector<std::thread> readers;
    // Atomic because all the reader threads count into it.
    std::atomic<int> refused{0};
    for (int i = 0; i < 70; ++i) {
        readers.emplace_back([&] {
            http_client::Request request;
            request.method = "GET";
            request.url = "http://127.0.0.1:" + port + "/mcp/get?path=" + fifo.string();
            request.header("X-Plotwright-Token", token);
            // A request the Hub never answers ends here as a failed response, is not counted, and
            // leaves the total under 70.
            request.timeout = 10s;
            const auto response = http_client::send(request);
            if (response.ok() && response->status == 400 &&
                response->body == "failed to read png file: not a regular file") {
                ++refused;
            }
        });
    }
    // The threads refer to locals of this test, so they must end before the total is read and
    // before the test returns.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(refused.load(), 70);

    // If threads were still stuck on the FIFO, this ordinary request would have to wait its turn.
    const auto before = std::chrono::steady_clock::now();
    call("GET", "/mcp/windows");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
}

// The chart tools ask for a chart default's style before each chart: from
// "chart-templates.json", else from the sets of shared projects that only
// the sharing cache knows.
TEST_F(AgentOverHttp, chart_defaults_resolve_by_name_id_and_shared_set) {
    // Kept as a string so that the file can be compared byte for byte after the lookups.
    const std::string store = R"({
  "version": 1,
  "default_id": "d1",
  "seeded": true,
  "templates": [
    {"id": "d1", "name": "Default 1", "builtin": false, "style": {"title.size": 20}, "shared": false, "version": 0},
    {"id": "q3", "name": "Q3", "builtin": false, "style": {"chart.background": "#102030", "palette": ["#112233"]},
     "shared": false, "version": 0}
  ],
  "owner_id": null,
  "dirty_ids": [],
  "deleted_ids": []
})";
    hubtest::write_file(home.app_data() / "chart-templates.json", store);
    // The organisation's set has a size written as text and a key that is no style; the "org-7"
    // case expects "7.5" to come back as the number 8 and "unknown" to be dropped.
    hubtest::write_file(home.app_data() / "sharing.json", R"({"projects": [{"id": "p1", "name": "Board"}],
        "project_sets": [{"project_id": "p1", "sets": [], "organization_sets": [
            {"id": "org-7", "name": "House", "style": {"title.size": "7.5", "unknown": 1}}]}], "spaces": []})");
    const auto log = home.home() / "hub.log";
    hubtest::Child& hub = start_hub(log);

    const Json q3 = Json::parse(R"({"chart.background": "#102030", "palette": ["#112233"]})");
    // Names match without regard to case or surrounding blanks, so " q3 " finds "Q3". A name that
    // is not text, here 5, gets the default "d1" with its size 20. An unmatched name lists the
    // stored templates only, not "House", and still has status 200, which call expects by default.
    const struct {
        Json body;
        Json answer;
    } cases[] = {
        {Json{{"name", " q3 "}}, Json{{"ok", true}, {"style", q3}}},
        {Json{{"name", "q3"}}, Json{{"ok", true}, {"style", q3}}},
        {Json{{"name", 5}}, Json{{"ok", true}, {"style", {{"title.size", 20}}}}},
        {Json{{"name", "org-7"}}, Json{{"ok", true}, {"style", {{"title.size", 8}}}}},
        {Json{{"name", "X"}},
         Json{{"error", "No chart template \"X\". Hub has \"Default 1\", \"Q3\"."}, {"ok", false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(call("POST", "/mcp/chart_templates/resolve", c.body), c.answer) << c.body;
    // A lookup writes nothing.
    EXPECT_EQ(hubtest::read_file(home.app_data() / "chart-templates.json"), store);
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(20s), 0) << hubtest::read_file(log);
}

}  // namespace

// The Hub client against a fake Hub on loopback.
#include "http_client/http_client.h"
#include "mcp/hub_client.h"
#include "runtime/runtime.h"
#include "sandbox_env.h"
#include "support/env.h"
#include "support/fake_http_server.h"
#include "support/stderr_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using mcp::HubClient;
using mcp::ProbeOutcome;

// A token of the user's own making: any text in the file is the token.
constexpr const char* kToken = "my-own-token";

std::uint16_t closed_port() {
    hubtest::FakeHttpServer gone;
    return gone.port();
}

class HubClientTest : public testing::Test {
protected:
    HubClientTest() {
        mcptest::clear_agent_environment(home.env());
        home.env().set("PLOTWRIGHT_MCP_DEBUG", "1");
    }
    void publish_port(std::uint16_t port) { hubtest::write_file(home.home() / "mcp-port", std::to_string(port) + "\n"); }
    void write_token() { hubtest::write_file(home.home() / "mcp-token", std::string(kToken) + "\n"); }

    template <typename T>
    auto run(runtime::Task<T> task) {
        return runtime.block_on(std::move(task));
    }

    hubtest::IsolatedHome home;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    HubClient client;
};

TEST_F(HubClientTest, reads_the_published_port) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {" 5847\n", 5847}, {"+5847", 5847}, {"65535", 65535}, {"0", std::nullopt},     {"-1", std::nullopt},
        {"70000", std::nullopt}, {"58 47", std::nullopt}, {"", std::nullopt},     {"port", std::nullopt},
        {"++1", std::nullopt},
    };
    EXPECT_EQ(HubClient::read_port(), std::nullopt);
    for (const auto& [content, port] : cases) {
        hubtest::write_file(home.home() / "mcp-port", content);
        EXPECT_EQ(HubClient::read_port(), port) << '"' << content << '"';
    }
    EXPECT_EQ(HubClient::port_file(), home.home() / "mcp-port");
}

TEST_F(HubClientTest, sends_the_token_read_for_each_request) {
    hubtest::FakeHttpServer hub(hubtest::FakeHttpServer::Order::in_sequence);
    hub.expect("GET", "/mcp/windows").reply(200, R"({"windows":[]})");
    hub.expect("POST", "/mcp/op").header("X-Plotwright-Token", kToken).reply(200, R"({"ok":true})");
    auto first = run(client.get(hub.port(), "/mcp/windows"));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, core::Json({{"windows", core::Json::array()}}));
    write_token();
    auto second = run(client.post(hub.port(), "/mcp/op", {{"op", "x"}}));
    ASSERT_TRUE(second.ok()) << second.error();
    ASSERT_TRUE(hub.verify());
    EXPECT_FALSE(hub.requests()[0].header("X-Plotwright-Token"));
    EXPECT_EQ(hub.requests()[1].body, R"({"op":"x"})");
    EXPECT_EQ(hub.requests()[1].header("Content-Type"), "application/json");
}

TEST_F(HubClientTest, a_hub_that_just_answered_is_not_probed_again_until_a_request_fails) {
    hubtest::FakeHttpServer hub(hubtest::FakeHttpServer::Order::in_sequence);
    hub.expect("GET", "/mcp/port").reply(200, R"({"port":1})");
    hub.expect("GET", "/mcp/windows").repeatedly().reply(200, R"({"windows":[]})");
    publish_port(hub.port());
    for (int call = 0; call < 3; ++call) {
        auto port = run(client.ensure_port());
        ASSERT_TRUE(port.ok()) << port.error();
        ASSERT_TRUE(run(client.get(*port, "/mcp/windows")).ok());
    }
    // One probe for three calls: the answers in between vouched for the Hub.
    std::size_t probes = 0;
    for (const auto& request : hub.requests()) probes += request.target == "/mcp/port";
    EXPECT_EQ(probes, 1u);

    // A request that reaches nobody forgets it: the next call probes again,
    // and finds the Hub gone.
    const std::uint16_t gone = closed_port();
    EXPECT_FALSE(run(client.get(gone, "/mcp/windows")).ok());
    publish_port(gone);
    home.env().set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", "1");
    const auto refused = run(client.ensure_port());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("Hub is not running and auto-launch is disabled")) << refused.error();
}

TEST_F(HubClientTest, logs_the_time_of_a_request_without_its_query_even_when_the_answer_is_bad) {
    hubtest::FakeHttpServer hub;
    hub.expect("GET", "/mcp/windows").reply(200, "");
    hubtest::StderrCapture captured;
    auto answer = run(client.get(hub.port(), "/mcp/windows?include=all"));
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().starts_with("invalid JSON from /mcp/windows?include=all: ")) << answer.error();
    EXPECT_NE(captured.text().find("[mcp-adapter] GET /mcp/windows \u2014 "), std::string::npos) << captured.text();
    EXPECT_EQ(captured.text().find("include"), std::string::npos);
}

TEST_F(HubClientTest, turns_failed_answers_into_texts_for_the_agent) {
    struct Case {
        int status;
        std::string body;
        std::string hint;
        bool diagnostics;
    };
    const Case cases[] = {
        {404, " \n", " Hub bridge route missing \u2014 update Hub, or confirm Hub (not only the docs site) is running.", true},
        {404, "window not found", "", false},
        {401, R"({"error":"not_authenticated"})",
         " Hub login gate rejected this \u2014 sign in inside Hub (not Cursor mcp_auth), then retry. list_charts can "
         "succeed while create_chart is blocked.",
         true},
        {401, "",
         " Auth rejected \u2014 the adapter reads ~/.quenda/mcp-token automatically; check that it and Hub use the "
         "same PLOTWRIGHT_HOME, then restart Hub.",
         true},
        {403, "nope", "", true},
        {502, "PowerPoint add-in is NOT CONNECTED",
         " No PowerPoint or Slides add-in is connected. To edit a .pptx file on disk without PowerPoint, call "
         "open_file, then file_tools and file_call.",
         false},
        {500, "boom", "", false},
        {599, "x", "", false},
    };
    for (const auto& c : cases) {
        http_client::Response response;
        response.status = c.status;
        response.body = c.body;
        const auto parsed = HubClient::parse(response, "/mcp/op");
        ASSERT_FALSE(parsed.ok());
        const std::string reason = c.status == 599 ? "<unknown status code>" : std::string(http_client::reason_phrase(c.status));
        const std::string expected = "HTTP " + std::to_string(c.status) + " " + reason + " from /mcp/op: " + c.body + c.hint;
        EXPECT_TRUE(parsed.error().starts_with(expected)) << parsed.error();
        EXPECT_EQ(parsed.error().find("\ndiagnostics:\n") != std::string::npos, c.diagnostics) << c.status << c.body;
    }
    http_client::Response bad_utf8;
    bad_utf8.status = 500;
    bad_utf8.body = "a\xff";
    EXPECT_EQ(HubClient::parse(bad_utf8, "/p").error(), "HTTP 500 Internal Server Error from /p: a\uFFFD");
}

// The test binary: it lies in the build tree, so it is no installed Hub.
std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST_F(HubClientTest, diagnostics_show_what_the_adapter_sees) {
    std::string block = mcp::hub_client::diagnostics();
    const std::string home_link = (home.home().parent_path() / "user" / ".local" / "bin" / "quenda").string();
    EXPECT_EQ(block, "\ndiagnostics:\n  port_file: " + (home.home() / "mcp-port").string() +
                         "\n  port: absent/empty (Hub has not published a port)\n  mcp_token: absent\n  install: not "
                         "found \u2014 searched this executable (" + self_path() + "), quenda on PATH, " + home_link +
                         "\n  autolaunch: enabled \u2014 the adapter starts Hub itself on the first call that needs "
                         "it\n  note: no manual launch or file hunting needed \u2014 report this block instead.");
    publish_port(5847);
    write_token();
    hubtest::write_file(home_link, "#!/bin/sh\n");
    home.env().set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", "true");
    block = mcp::hub_client::diagnostics();
    EXPECT_NE(block.find("  port: 5847\n  mcp_token: present\n  install: " + home_link +
                         "\n  autolaunch: disabled (PLOTWRIGHT_MCP_NO_AUTOLAUNCH=1)\n"),
              std::string::npos)
        << block;
}

TEST_F(HubClientTest, probes_tell_a_live_hub_from_a_dead_port_and_a_sandbox) {
    hubtest::FakeHttpServer hub;
    hub.expect("GET", "/mcp/port").reply(200, R"({"port":1})");
    hub.expect("GET", "/mcp/port").reply(500, "");
    write_token();
    EXPECT_EQ(run(client.probe_alive(hub.port())).value().kind, ProbeOutcome::Kind::alive);
    hubtest::StderrCapture captured;
    EXPECT_FALSE(run(client.is_alive(hub.port())).value());
    EXPECT_NE(captured.text().find("health probe " + std::to_string(hub.port()) + " answered HTTP 500 after "),
              std::string::npos);
    // The probe never carries the token.
    EXPECT_FALSE(hub.requests()[0].header("X-Plotwright-Token"));

    const std::uint16_t dead = closed_port();
    EXPECT_EQ(run(client.probe_alive(dead)).value().kind, ProbeOutcome::Kind::unreachable);
    home.env().set("CURSOR_SANDBOX", "");
    EXPECT_EQ(run(client.probe_alive(dead)).value().kind, ProbeOutcome::Kind::blocked);
    EXPECT_FALSE(run(client.is_alive(dead)).value());
    EXPECT_NE(captured.text().find("health probe " + std::to_string(dead) + " blocked after "), std::string::npos);
}

TEST(SandboxBlock, reads_refusals_in_any_case) {
    for (const char* text : {"connect: Operation not permitted", "PERMISSION DENIED", "Network is unreachable",
                             "blocked by policy", "not permitted"}) {
        EXPECT_TRUE(mcp::hub_client::looks_like_sandbox_block(text)) << text;
    }
    EXPECT_FALSE(mcp::hub_client::looks_like_sandbox_block("Couldn't connect to server"));
}

TEST_F(HubClientTest, a_request_with_its_own_time_out_waits_that_long_and_no_longer) {
    hubtest::FakeHttpServer hub;
    hub.expect("POST", "/mcp/slow").delay(700ms).reply(200, R"({"ok":true})").times(2);
    const auto cut = run(client.post_with_timeout(hub.port(), "/mcp/slow", core::Json::object(), 200ms));
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().starts_with("request to /mcp/slow failed: ")) << cut.error();
    const auto waited = run(client.post_with_timeout(hub.port(), "/mcp/slow", core::Json::object(), 5s));
    EXPECT_TRUE(waited.ok());
    // A Hub-side wait longer than the default gets its budget and a margin.
    EXPECT_EQ(mcp::hub_wait_timeout(90s), 100s);
    EXPECT_EQ(mcp::hub_wait_timeout(5s), mcp::kRequestTimeout);
}

// Requests made on the awaiting thread (the adapter's way) answer exactly as
// those sent through the blocking pool: values, HTTP failures, transport
// failures, a request's own time-out and the probe's outcomes.
TEST_F(HubClientTest, requests_on_the_calling_thread_answer_as_through_the_blocking_pool) {
    struct Outcomes {
        std::vector<std::string> texts;
        std::vector<ProbeOutcome::Kind> probes;
    };
    const std::uint16_t dead = closed_port();
    const auto outcomes_of = [&](HubClient& asking) {
        hubtest::FakeHttpServer hub(hubtest::FakeHttpServer::Order::in_sequence);
        hub.expect("GET", "/mcp/windows").reply(200, R"({"windows":[]})");
        hub.expect("POST", "/mcp/op").reply(502, "PowerPoint add-in is NOT CONNECTED");
        hub.expect("GET", "/mcp/port").reply(200, R"({"port":1})");
        hub.expect("GET", "/mcp/bad").reply(200, "{");
        hub.expect("POST", "/mcp/slow").delay(700ms).reply(200, R"({"ok":true})");
        const auto text_of = [](const core::Result<core::Json>& answer) {
            return answer.ok() ? answer->dump() : "error: " + answer.error();
        };
        Outcomes seen;
        seen.texts.push_back(text_of(run(asking.get(hub.port(), "/mcp/windows"))));
        seen.texts.push_back(text_of(run(asking.post(hub.port(), "/mcp/op", {{"op", "x"}}))));
        seen.probes.push_back(run(asking.probe_alive(hub.port())).value().kind);
        seen.texts.push_back(text_of(run(asking.get(hub.port(), "/mcp/bad"))));
        const auto started = std::chrono::steady_clock::now();
        std::string cut = text_of(run(asking.post_with_timeout(hub.port(), "/mcp/slow", core::Json::object(), 200ms)));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 650ms);
        // The transport's own words (how long it waited) vary; the request's do not.
        seen.texts.push_back(cut.substr(0, cut.find(": ", cut.find("failed")) + 2));
        std::string refused = text_of(run(asking.get(dead, "/mcp/windows")));
        seen.texts.push_back(refused.substr(0, refused.find(": ", refused.find("failed")) + 2));
        seen.probes.push_back(run(asking.probe_alive(dead)).value().kind);
        EXPECT_TRUE(hub.verify());
        return seen;
    };
    const Outcomes pooled = outcomes_of(client);
    HubClient inline_client;
    inline_client.send_on_calling_thread();
    const Outcomes on_thread = outcomes_of(inline_client);
    EXPECT_EQ(on_thread.texts, pooled.texts);
    EXPECT_EQ(on_thread.probes, pooled.probes);
    ASSERT_EQ(pooled.texts.size(), 5u);
    EXPECT_EQ(pooled.texts[0], R"({"windows":[]})");
    EXPECT_TRUE(pooled.texts[1].starts_with("error: HTTP 502 Bad Gateway from /mcp/op: PowerPoint add-in is NOT CONNECTED No PowerPoint"))
        << pooled.texts[1];
    EXPECT_TRUE(pooled.texts[2].starts_with("error: invalid JSON from /mcp/bad: ")) << pooled.texts[2];
    EXPECT_EQ(pooled.texts[3], "error: request to /mcp/slow failed: ");
    EXPECT_EQ(pooled.texts[4], "error: request to /mcp/windows failed: ");
    EXPECT_EQ(pooled.probes, (std::vector<ProbeOutcome::Kind>{ProbeOutcome::Kind::alive, ProbeOutcome::Kind::unreachable}));
}

TEST_F(HubClientTest, the_client_notice_needs_a_published_port) {
    hubtest::FakeHttpServer hub;
    hub.expect("POST", "/mcp/client_seen").reply(200, R"({"ok":true})");
    (void)run(client.note_client_seen("cursor", "a b"));  // no port file: nothing is sent
    EXPECT_TRUE(hub.requests().empty());
    publish_port(hub.port());
    (void)run(client.note_client_seen("cursor", "a b"));
    ASSERT_TRUE(hub.verify());
    EXPECT_EQ(hub.requests()[0].body, R"({"ancestors":"a b","clientName":"cursor"})");
}

}  // namespace

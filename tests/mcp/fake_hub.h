// Tool calls against a fake Hub on loopback: an isolated home whose port
// file names a scripted server that answers the liveness probe, the tool
// pipeline with a HubClient of its own, and what the calls sent: the
// requests as the server saw them and the time-out each was sent with.
#pragma once

#include "core/json.h"
#include "mcp/hub_client.h"
#include "mcp/tools.h"
#include "runtime/runtime.h"
#include "sandbox_env.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace mcptest {

struct SentTimeout {
    std::string method;
    std::string path;
    std::chrono::milliseconds timeout;
};

class FakeHubTest : public testing::Test {
protected:
    FakeHubTest() {
        clear_agent_environment(home.env());
        // A fake that stops answering must never make a test start a Hub.
        home.env().set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", "1").unset("PLOTWRIGHT_ENV").unset("PLOTWRIGHT_HUB_ENV");
        hubtest::write_file(home.home() / "mcp-port", std::to_string(hub.port()) + "\n");
        hubtest::write_file(home.home() / "mcp-token", "fake-hub-token\n");
        hub.expect("GET", "/mcp/port").repeatedly().reply(200, R"({"ok":true})");
        client.observe_requests([this](std::string_view method, std::string_view path, std::chrono::milliseconds timeout) {
            std::lock_guard lock(mutex_);
            timeouts_.push_back({std::string(method), std::string(path), timeout});
        });
    }

    void acceptance_channel() { home.env().set("PLOTWRIGHT_ENV", "acceptance"); }

    core::Json call(std::string name, core::Json arguments = core::Json::object()) {
        auto result = runtime.block_on(mcp::tools::call(std::move(name), std::move(arguments), client));
        EXPECT_TRUE(result.ok()) << result.error();
        return result.ok() ? std::move(*result) : core::Json();
    }

    // The requests the tools sent, probes left out: "METHOD target" and,
    // for a body, a blank and the body as sent.
    std::vector<std::string> sent() const {
        std::vector<std::string> lines;
        for (const auto& request : hub.requests()) {
            if (request.target == "/mcp/port") continue;
            std::string line = request.method + " " + request.target;
            if (!request.body.empty()) line += " " + request.body;
            lines.push_back(std::move(line));
        }
        return lines;
    }

    std::vector<SentTimeout> timeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }

    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer hub;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    mcp::HubClient client;

private:
    mutable std::mutex mutex_;
    std::vector<SentTimeout> timeouts_;
};

// The text of a result's one text item; fails the test for any other shape.
inline std::string only_text(const core::Json& result) {
    const core::Json& content = result.at("content");
    EXPECT_EQ(content.size(), 1u) << result.dump();
    if (content.empty() || !content.back().contains("text")) return {};
    return content.back().at("text").get<std::string>();
}

inline bool is_error(const core::Json& result) { return result.at("isError").get<bool>(); }

// The text without its last line "duration_ms: N"; fails the test when the
// line is missing.
inline std::string without_duration(const std::string& text) {
    static const std::regex kDuration("\nduration_ms: [0-9]+$");
    std::smatch found;
    EXPECT_TRUE(std::regex_search(text, found, kDuration)) << text;
    return found.empty() ? text : text.substr(0, static_cast<std::size_t>(found.position(0)));
}

}  // namespace mcptest

// What the client's tests share: a run time to drive the client from the
// test thread, and the servers they start.
#pragma once

#include "connectors/client/client.h"
#include "connectors/node_peer.h"
#include "core/json.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include "support/peers.h"

namespace connectors_test {

// server-everything's own launcher in tests/node.
inline std::string everything_program() {
    return (node_dir() / "node_modules" / ".bin" / "mcp-server-everything").string();
}

// Our SDK peer, over stdio.
inline std::vector<std::string> sdk_peer_args() {
    return {(node_dir() / "connector_peers" / "client_sdk_server.mjs").string(), "stdio"};
}

// A run time to drive clients from the test's thread.
class ClientRun : public ::testing::Test {
protected:
    // Runs a task of the client to its end; a failure of the run time itself
    // fails the test.
    template <typename T>
    T run(runtime::Task<T> task) {
        auto outcome = runtime_.block_on(std::move(task));
        if (!outcome) throw std::runtime_error(outcome.error());
        return std::move(*outcome);
    }

    void run(runtime::Task<void> task) {
        auto outcome = runtime_.block_on(std::move(task));
        if (!outcome) throw std::runtime_error(outcome.error());
    }

    std::shared_ptr<connectors::client::Client> open_stdio(std::string command, std::vector<std::string> args,
                                                           std::map<std::string, std::string> env = {},
                                                           connectors::client::Limits limits = {}) {
        auto opened = run(connectors::client::Client::stdio(std::move(command), std::move(args), std::move(env), limits));
        if (!opened.ok()) throw std::runtime_error("could not open: " + opened.error().text());
        return opened.value();
    }

    std::shared_ptr<connectors::client::Client> open_http(std::string url,
                                                          std::vector<std::pair<std::string, std::string>> headers = {}) {
        auto opened = run(connectors::client::Client::http(std::move(url), std::move(headers)));
        if (!opened.ok()) throw std::runtime_error("could not open: " + opened.error().text());
        return opened.value();
    }

    // The flattened text of a tool call that must succeed.
    std::string call_text(connectors::client::Client& client, std::string tool, core::Json arguments = core::Json::object()) {
        auto called = run(client.call_tool(std::move(tool), std::move(arguments)));
        if (!called.ok()) throw std::runtime_error("call failed: " + called.error().text());
        return called.value().text;
    }

    runtime::Runtime runtime_;
};

// The same against Node peers, skipped without node.
class ClientTest : public ClientRun {
protected:
    void SetUp() override {
        HUB_NEED("node", "@modelcontextprotocol/sdk");
    }
};

}  // namespace connectors_test

// What the tests of live connections share: an isolated home with its store
// and secrets, a run time, the connectors' state, and a scripted MCP server
// over HTTP that records what reaches it.
#pragma once

#include "connectors/connectors_state.h"
#include "connectors/live.h"
#include "connectors/secrets.h"
#include "connectors/store.h"
#include "core/json.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace live_test {

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override { connectors::secrets::testing::reset(); }
    void TearDown() override {
        // Live clients (and their processes) go before the home they ran in.
        state.live.clients.clear();
        connectors::secrets::testing::reset();
    }

    template <typename T>
    auto run(runtime::Task<T> task) {
        return runtime.block_on(std::move(task));
    }

    // The chat's tool list; the command never fails.
    core::Json chat_tools() {
        auto answer = run(connectors::connectors_chat_tools(state));
        EXPECT_TRUE(answer.ok()) << answer.error();
        return answer.ok() ? answer.value() : core::Json();
    }
    void drop(const std::string& id) { ASSERT_TRUE(run(connectors::drop_client(state, id)).ok()); }

    void save(std::vector<connectors::StoredConnector> list, std::optional<connectors::Policy> policy = {}) {
        connectors::Store store;
        store.connectors = std::move(list);
        store.policy = std::move(policy);
        ASSERT_TRUE(connectors::write_store(store).ok());
    }

    runtime::Runtime runtime;
    hubtest::IsolatedHome home;
    connectors::ConnectorsState state;
};

connectors::StoredConnector http_connector(std::string id, std::string name, std::string url,
                                           connectors::AuthKind auth = connectors::AuthKind::none);
connectors::StoredConnector stdio_connector(std::string id, std::string name, std::string command,
                                            std::vector<std::string> args);
// The stored connector as the registry resolves it (a user connector).
connectors::Resolved resolved(const connectors::StoredConnector& stored);

// An MCP server over HTTP whose answers a test scripts per method. By
// default it completes the handshake, lists no tools and answers calls
// with an empty result; notifications get 202.
class FakeMcp {
public:
    using Answer = std::function<hubtest::FakeReply(const core::Json& id, const core::Json& params)>;

    FakeMcp();

    static hubtest::FakeReply result(const core::Json& id, core::Json result);
    static hubtest::FakeReply rpc_error(const core::Json& id, std::string message);
    // 401 with a challenge naming the metadata address, when given.
    static hubtest::FakeReply unauthorized(std::optional<std::string> resource_metadata);

    void on(const std::string& method, Answer answer);
    void list(core::Json tools);

    std::string url() const { return server_.url("/mcp"); }
    // Requests of that JSON-RPC method, in order of arrival.
    std::vector<hubtest::RecordedRequest> requests(const std::string& method) const;
    std::size_t count(const std::string& method) const { return requests(method).size(); }
    std::size_t total() const { return server_.requests().size(); }

private:
    hubtest::FakeReply answer(const hubtest::RecordedRequest& request);

    mutable std::mutex lock_;
    std::map<std::string, Answer> answers_;
    hubtest::FakeHttpServer server_;
};

}  // namespace live_test

/*
 * Builds connector records and a scripted MCP server for the tests of live connections. A request
 * reaches FakeMcp::answer on behalf of server_, which picks the handler registered for its
 * JSON-RPC method and returns that handler's reply. Tests replace handlers through on() or list()
 * at any time, so the handler table is shared between test and server and guarded by lock_. The
 * request log belongs to server_, and the counting methods read it afresh each time.
 */
#include "connectors/live_fixture.h"

#include "connectors/resolve.h"

namespace live_test {

using connectors::AuthKind;
using connectors::Kind;
using connectors::StoredConnector;

StoredConnector http_connector(std::string id, std::string name, std::string url, AuthKind auth) {
    StoredConnector connector;
    connector.id = std::move(id);
    connector.name = std::move(name);
    connector.kind = Kind::http;
    connector.url = std::move(url);
    connector.auth = auth;
    return connector;
}

StoredConnector stdio_connector(std::string id, std::string name, std::string command, std::vector<std::string> args) {
    StoredConnector connector;
    connector.id = std::move(id);
    connector.name = std::move(name);
    connector.kind = Kind::stdio;
    connector.command = std::move(command);
    connector.args = std::move(args);
    return connector;
}

connectors::Resolved resolved(const StoredConnector& stored) {
    connectors::Store store;
    // The store holds this one connector beside a default policy, so the last resolved entry is
    // taken as its own. The list must not be empty, since back() has no defined result then.
    store.connectors.push_back(stored);
    auto all = connectors::resolve_all(store, connectors::Policy{});
    return all.back();
}

// The handler table and its lock are declared before server_, so they exist when the server gets
// its callback and outlive it on destruction.
FakeMcp::FakeMcp() : server_([this](const hubtest::RecordedRequest& request) { return answer(request); }) {
    on("initialize", [](const core::Json& id, const core::Json&) {
        return result(id, {{"protocolVersion", "2025-06-18"},
                           {"capabilities", {{"tools", core::Json::object()}}},
                           {"serverInfo", {{"name", "fake"}, {"version", "1"}}}});
    });
    list(core::Json::array());
    on("tools/call", [](const core::Json& id, const core::Json&) { return result(id, core::Json::object()); });
}

hubtest::FakeReply FakeMcp::result(const core::Json& id, core::Json result) {
    core::Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
    return hubtest::FakeReply{.status = 200,
                              .headers = {{"Content-Type", "application/json"}},
                              .body = core::to_compact_json(message)};
}

hubtest::FakeReply FakeMcp::rpc_error(const core::Json& id, std::string message) {
    core::Json answer = {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", std::move(message)}}}};
    return hubtest::FakeReply{.status = 200,
                              .headers = {{"Content-Type", "application/json"}},
                              .body = core::to_compact_json(answer)};
}

hubtest::FakeReply FakeMcp::unauthorized(std::optional<std::string> resource_metadata) {
    hubtest::FakeReply reply{.status = 401};
    std::string challenge = "Bearer";
    if (resource_metadata) challenge += " resource_metadata=\"" + *resource_metadata + "\"";
    reply.headers.emplace_back("WWW-Authenticate", challenge);
    return reply;
}

void FakeMcp::on(const std::string& method, Answer answer) {
    std::lock_guard guard(lock_);
    answers_[method] = std::move(answer);
}

void FakeMcp::list(core::Json tools) {
    // The handler keeps its own copy of the tools, so the caller's value may go away.
    on("tools/list", [tools](const core::Json& id, const core::Json&) { return result(id, {{"tools", tools}}); });
}

std::vector<hubtest::RecordedRequest> FakeMcp::requests(const std::string& method) const {
    std::vector<hubtest::RecordedRequest> found;
    for (auto& request : server_.requests()) {
        auto body = core::parse_json(request.body);
        // Bodies that are not JSON objects are passed over here, though total() still counts them.
        if (body.ok() && body->is_object() && body->value("method", "") == method) found.push_back(request);
    }
    return found;
}

hubtest::FakeReply FakeMcp::answer(const hubtest::RecordedRequest& request) {
    auto body = core::parse_json(request.body);
    if (!body.ok() || !body->is_object()) return hubtest::FakeReply{.status = 400};
    const std::string method = body->value("method", "");
    // A message without an id is a notification: it is acknowledged before the lookup, so a
    // handler registered for its method never runs.
    if (!body->contains("id")) return hubtest::FakeReply{.status = 202};
    Answer chosen;
    {
        std::lock_guard guard(lock_);
        auto found = answers_.find(method);
        if (found == answers_.end()) return rpc_error((*body)["id"], "no method " + method);
        // The handler is copied under the lock and called after its release. It may therefore wait
        // for long or call on() itself; doing that with lock_ held would deadlock.
        chosen = found->second;
    }
    const core::Json params = body->value("params", core::Json::object());
    return chosen((*body)["id"], params);
}

}  // namespace live_test

// A Client: JSON-RPC requests and notifications over its transport, and the
// initialize handshake every new client performs before it is handed out.
#include "connectors/client/client.h"
#include "connectors/client/transport.h"
#include "core/json.h"

#include <fmt/format.h>

namespace connectors::client {

using core::Json;

namespace {

constexpr std::string_view kNoAnswerInTimeText = "The server did not answer in time.";
constexpr std::string_view kIncompleteHandshakeText = "The server did not complete the MCP handshake.";
constexpr std::string_view kErrorAnswerText = "{}: {}";
constexpr std::string_view kUnknownErrorText = "unknown error";

}  // namespace

std::string ClientError::text() const {
    if (const auto* message = std::get_if<std::string>(&value)) return *message;
    return std::string(kNeedsSignInText);
}

Client::Client(std::unique_ptr<Transport> transport, Limits limits)
    : transport_(std::move(transport)), limits_(limits) {}

Client::~Client() = default;

// The client after its handshake, or the handshake's error with the client
// closed (a stdio connector's process killed and reaped).
runtime::Task<ClientResult<std::shared_ptr<Client>>> Client::ready(std::unique_ptr<Transport> transport, Limits limits) {
    auto client = std::make_shared<Client>(std::move(transport), limits);
    auto shaken = co_await client->handshake();
    if (shaken.ok()) co_return client;
    co_await client->close();
    co_return shaken.error();
}


runtime::Task<ClientResult<std::shared_ptr<Client>>> Client::stdio(std::string command,
                                                                   std::vector<std::string> args,
                                                                   std::map<std::string, std::string> env,
                                                                   Limits limits) {
    auto started = co_await start_stdio(std::move(command), std::move(args), std::move(env));
    if (!started.ok()) co_return started.error();
    auto client = co_await ready(std::move(started.value()), limits);
    co_return client;
}

runtime::Task<ClientResult<std::shared_ptr<Client>>> Client::http(
    std::string url, std::vector<std::pair<std::string, std::string>> headers, Limits limits) {
    auto client = co_await ready(make_http(std::move(url), std::move(headers)), limits);
    co_return client;
}

runtime::Task<ClientResult<Json>> Client::request(std::string method, Json params) {
    const std::uint64_t id = next_id_.fetch_add(1);
    Json message = Json::object();
    message["id"] = id;
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    message["params"] = std::move(params);
    auto answer = co_await transport_->exchange(std::move(message), id, method, limits_);
    if (!answer.ok()) co_return answer.error();
    Json& reply = answer.value();
    if (!reply.is_object()) co_return Json();
    if (const auto error = reply.find("error"); error != reply.end()) {
        const std::string text = core::json_string_member(*error, "message").value_or(std::string(kUnknownErrorText));
        co_return ClientError::message(fmt::format(fmt::runtime(kErrorAnswerText), method, text));
    }
    if (auto result = reply.find("result"); result != reply.end()) co_return std::move(*result);
    co_return Json();
}

runtime::Task<ClientResult<Done>> Client::notify(std::string method) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = std::move(method);
    auto sent = co_await transport_->send_notification(std::move(message), limits_);
    co_return sent;
}

runtime::Task<ClientResult<Done>> Client::handshake() {
    Json params = Json::object();
    params["protocolVersion"] = kProtocolVersion;
    params["capabilities"] = Json::object();
    params["clientInfo"] = Json::object();
    params["clientInfo"]["name"] = kClientName;
    params["clientInfo"]["version"] = kClientVersion;
    auto initialize = request("initialize", std::move(params));
    std::string what = "initialize";
    auto within = co_await runtime::with_timeout(std::move(initialize), limits_.handshake, std::move(what));
    if (!within) co_return ClientError::message(std::string(kNoAnswerInTimeText));
    ClientResult<Json>& answer = *within;
    if (!answer.ok()) co_return answer.error();
    if (!answer.value().is_object() || !answer.value().contains("protocolVersion")) {
        co_return ClientError::message(std::string(kIncompleteHandshakeText));
    }
    auto initialized = co_await notify("notifications/initialized");
    co_return initialized;
}

runtime::Task<void> Client::close() { co_await transport_->close(); }

int Client::process_id() const { return transport_->process_id(); }

}  // namespace connectors::client

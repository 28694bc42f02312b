// A connector reached over HTTP in MCP's streamable style: every message is
// one POST, answered with JSON or with an event stream holding the answer.
#include "connectors/client/transport.h"
#include "core/json.h"
#include "core/text.h"
#include "http_client/http_client.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

namespace connectors::client {

using core::Json;

namespace {

constexpr std::string_view kUnreachableText = "Could not reach the connector: {}";
constexpr std::string_view kUnreadableText = "Could not read the connector's answer: {}";

// One POST's outcome, and whether its answer had begun when it failed.
struct Sent {
    core::Result<http_client::Response> response = core::fail("not sent");
    bool answer_begun = false;
};
constexpr std::string_view kStatusText = "The connector answered {} {}: {}";
constexpr std::string_view kUnknownStatusPhrase = "<unknown status code>";
constexpr std::string_view kInvalidJsonText = "The connector sent invalid JSON: {}";
constexpr std::string_view kStreamWithoutAnswerText = "The connector's stream ended without an answer.";
constexpr std::size_t kBodyExcerptCharacters = 200;

// Header values we take over (a session id, a challenge) must be plain
// visible ASCII, spaces and tabs.
bool is_visible_ascii(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
    }
    return true;
}

std::optional<std::string> visible_header(const http_client::Response& response, std::string_view name) {
    auto value = response.header(name);
    if (!value || !is_visible_ascii(*value)) return std::nullopt;
    return value;
}

std::string status_text(const http_client::Response& response) {
    std::string_view phrase = http_client::reason_phrase(response.status);
    if (phrase.empty()) phrase = kUnknownStatusPhrase;
    const auto body = core::to_utf8_lossy(core::first_characters(response.body, kBodyExcerptCharacters));
    return fmt::format(fmt::runtime(kStatusText), response.status, phrase, body);
}

// The answer to request `id` in an event-stream body; the progress
// notifications, server requests (even one under the same id: the server
// numbers its own) and other answers around it are dropped.
ClientResult<Json> answer_in_stream(std::string_view body, std::uint64_t id) {
    for (auto& message : sse_messages(body)) {
        if (answer_id(message) == id) return std::move(message);
    }
    return ClientError::message(std::string(kStreamWithoutAnswerText));
}

class HttpTransport final : public Client::Transport {
public:
    HttpTransport(std::string url, std::vector<std::pair<std::string, std::string>> headers)
        : url_(std::move(url)), headers_(std::move(headers)) {}

    runtime::Task<ClientResult<Json>> exchange(Json message, std::uint64_t id, std::string,
                                               Limits limits) override {
        auto answer = co_await post(std::move(message), id, limits.request);
        if (!answer.ok()) co_return answer.error();
        co_return std::move(*answer.value());
    }

    runtime::Task<ClientResult<Done>> send_notification(Json message, Limits limits) override {
        auto answer = co_await post(std::move(message), std::nullopt, limits.request);
        if (!answer.ok()) co_return answer.error();
        co_return Done{};
    }

    runtime::Task<void> close() override { co_return; }

    int process_id() const override { return 0; }

private:
    http_client::Request build(const Json& message, std::chrono::milliseconds limit) {
        http_client::Request request{.method = "POST", .url = url_, .body = core::to_compact_json(message),
                                     .timeout = limit};
        request.header("Content-Type", "application/json")
            .header("Accept", "application/json, text/event-stream")
            .header("MCP-Protocol-Version", std::string(kProtocolVersion));
        for (const auto& [name, value] : headers_) request.header(name, value);
        std::lock_guard lock(session_mutex_);
        if (session_id_) request.header("Mcp-Session-Id", *session_id_);
        return request;
    }

    // The answer to a request, nothing for a notification.
    runtime::Task<ClientResult<std::optional<Json>>> post(Json message, std::optional<std::uint64_t> id,
                                                          std::chrono::milliseconds limit) {
        auto request = build(message, limit);
        auto exchange = [request = std::move(request)] {
            Sent sent;
            sent.response = http_client::send_noting_answer_begun(request, sent.answer_begun);
            return sent;
        };
        Sent sent = co_await runtime::run_blocking(std::move(exchange));
        if (!sent.response) {
            // An answer that began but could not be read whole (a stream
            // kept open past the limit) is not an unreachable connector.
            const auto text = sent.answer_begun ? kUnreadableText : kUnreachableText;
            co_return ClientError::message(fmt::format(fmt::runtime(text), sent.response.error()));
        }
        const http_client::Response& response = *sent.response;
        if (response.status == 401) {
            auto challenge = visible_header(response, "www-authenticate");
            co_return ClientError::auth(challenge ? resource_metadata_of(*challenge) : std::nullopt);
        }
        // Taken before the status is judged: error answers set it too.
        if (auto session = visible_header(response, "Mcp-Session-Id")) {
            std::lock_guard lock(session_mutex_);
            session_id_ = std::move(session);
        }
        if (!response.ok()) co_return ClientError::message(status_text(response));
        if (!id) co_return std::optional<Json>();
        const auto type = visible_header(response, "Content-Type");
        if (type && type->starts_with("text/event-stream")) {
            auto answer = answer_in_stream(response.body, *id);
            if (!answer.ok()) co_return answer.error();
            co_return std::optional<Json>(std::move(answer.value()));
        }
        auto parsed = core::read_peer_message(response.body);
        if (!parsed) co_return ClientError::message(fmt::format(fmt::runtime(kInvalidJsonText), parsed.error()));
        co_return std::optional<Json>(std::move(*parsed));
    }

    const std::string url_;
    const std::vector<std::pair<std::string, std::string>> headers_;
    std::mutex session_mutex_;
    std::optional<std::string> session_id_;
};

}  // namespace

std::unique_ptr<Client::Transport> make_http(std::string url, std::vector<std::pair<std::string, std::string>> headers) {
    return std::make_unique<HttpTransport>(std::move(url), std::move(headers));
}

}  // namespace connectors::client

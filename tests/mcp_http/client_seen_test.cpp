// The adapter's notice of which AI client started it.
#include "hub_fixture.h"

#include <gtest/gtest.h>

namespace mcp_http_test {
namespace {

// Sends client notices to /mcp/client_seen and checks their two effects: the set of kinds kept in
// the app state and the event sent to the front end. Requests go through call, or through raw
// where the body or content type must be wrong; seen then reads the state back.
class ClientSeen : public HubFixture {
protected:
    // The set is copied inside the callback, so the comparison works on a copy and not on the
    // guarded state. If access fails, the test is marked failed and gets an empty set.
    popup::AppState::Labels seen() {
        auto copy = state->mcp_clients_seen.with([](popup::AppState::Labels& labels) { return labels; });
        EXPECT_TRUE(copy.ok());
        return copy.ok() ? *copy : popup::AppState::Labels{};
    }

    // Takes the body as text, so broken JSON can be sent. The token is valid, which leaves the
    // body or its type as the reason for a refusal.
    Reply raw(std::string body, std::string content_type) {
        auto request = mcp_http::HttpRequest::make("POST", "/mcp/client_seen");
        request.headers = {{"Host", "127.0.0.1:5847"}, {"X-Plotwright-Token", token()}, {"Content-Type", content_type}};
        request.body = std::move(body);
        return send(handler, std::move(request));
    }
};

TEST_F(ClientSeen, records_the_kind_once_and_tells_the_front_end_every_time) {
    auto page = event_watcher();
    struct Case { const char* name; Json body; std::optional<std::string> kind; };
    const Case cases[] = {
        {"a name that is not a text", Json{{"clientName", 5}}, std::nullopt},
        {"not an object", Json::array({"claude-code"}), std::nullopt},
        {"an unknown client", Json{{"clientName", "my-agent"}, {"ancestors", "bash sshd"}}, std::nullopt},
        {"the name decides", Json{{"clientName", "  Claude Code "}, {"ancestors", "cursor"}}, "claude-code"},
        {"the parents decide", Json{{"clientName", ""}, {"ancestors", "node /opt/cursor/resources/cursor zsh"}}, "cursor"},
        {"the same kind again", Json{{"clientName", "claude-code"}}, "claude-code"},
    };
    // Counts the notices that have a kind. Each wait asks for the running total, 1, 2 and then 3,
    // so an earlier event cannot satisfy a later case.
    std::size_t events = 0;
    for (const auto& c : cases) {
        const Reply reply = call("POST", "/mcp/client_seen", c.body);
        EXPECT_EQ(reply.status, 200) << c.name;
        EXPECT_EQ(reply.json(), (Json{{"ok", true}})) << c.name;
        if (c.kind) {
            ++events;
            ASSERT_TRUE(page->wait_for_events("mcp-connections-changed", events)) << c.name;
            EXPECT_TRUE(seen().contains(*c.kind)) << c.name;
        }
    }
    // Events arrive in order: a notice without a kind would show as one more.
    EXPECT_EQ(page->events_named("mcp-connections-changed"), std::vector<Json>(events, Json(nullptr)));
    // Three events but two kinds: the repeated "claude-code" is announced again and stored once.
    EXPECT_EQ(seen(), (popup::AppState::Labels{"claude-code", "cursor"}));
}

TEST_F(ClientSeen, a_body_that_is_not_json_is_refused_and_nothing_is_stored) {
    EXPECT_EQ(raw("{\"clientName\": \"cursor\"", "application/json").status, 400);
    // This body is complete JSON, so the 415 comes from the content type alone.
    EXPECT_EQ(raw("{\"clientName\": \"cursor\"}", "text/plain").status, 415);
    EXPECT_TRUE(seen().empty());
    const Reply no_token = call("POST", "/mcp/client_seen", Json{{"clientName", "cursor"}}, {{"X-Plotwright-Token", ""}});
    EXPECT_EQ(no_token.status, 401);
    EXPECT_TRUE(seen().empty());
}

}  // namespace
}  // namespace mcp_http_test

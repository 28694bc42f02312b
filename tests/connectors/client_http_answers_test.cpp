// The HTTP exchange against a scripted server: what the client sends, and
// how it reads each kind of answer.
#include "connectors/client_fixture.h"
#include "core/text.h"
#include "support/fake_http_server.h"
#include "support/stalling_server.h"

namespace connectors_test {
namespace {

using connectors::client::Client;
using core::Json;
using hubtest::FakeHttpServer;

// The id is 1 because a client numbers its requests from 1 and initialize comes first.
// protocolVersion is the one field the handshake cannot do without; an answer lacking it is
// refused in a later test.
constexpr std::string_view kInitializeAnswer = R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}})";

// Answers the handshake (the initialize request and its notification).
void script_handshake(FakeHttpServer& server, std::string session_id = "s-1") {
    // The search text includes both quotes, so it matches the method "initialize" but not
    // "notifications/initialized", where neither quote sits next to the word.
    server.expect("POST", "/mcp")
        .body_where([](const std::string& body) { return body.find("\"initialize\"") != std::string::npos; })
        .reply(200, std::string(kInitializeAnswer))
        .reply_header("Content-Type", "application/json")
        .reply_header("Mcp-Session-Id", session_id);
    // The notification must already carry the session id handed out one answer earlier. It uses up
    // no request id, so the first request after this handshake has id 2.
    server.expect("POST", "/mcp").header("Mcp-Session-Id", session_id).reply(202);
}

// Picks the listed headers out of a request, in the order the request has them and not in the
// order of `names`. A header sent twice appears twice, and one that is absent leaves no entry, so
// comparing the whole vector checks order, repeats and absence together.
std::vector<std::pair<std::string, std::string>> named(const hubtest::RecordedRequest& request,
                                                       const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> found;
    // The request's headers must be the outer loop: with the loops swapped, the result would
    // follow `names` and no longer show the order of sending.
    for (const auto& [name, value] : request.headers) {
        for (const auto& wanted : names) {
            // Case is ignored for the match, but the name is kept as recorded, so the comparisons
            // in the test still see its spelling.
            if (core::iequals_ascii(name, wanted)) found.emplace_back(name, value);
        }
    }
    return found;
}

TEST_F(ClientRun, sends_the_handshake_with_its_headers_in_order) {
    FakeHttpServer server(FakeHttpServer::Order::in_sequence);
    script_handshake(server);
    auto opened = run(Client::http(server.url("/mcp"), {{"X-Api-Key", "k1"}}));
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    ASSERT_TRUE(server.verify());
    const auto requests = server.requests();
    // Only these headers are compared; others that the HTTP library adds by itself do not disturb
    // the test.
    const std::vector<std::string> names{"Content-Type", "Accept", "MCP-Protocol-Version", "X-Api-Key", "Mcp-Session-Id"};
    // No session id is expected here, since the server gives one only in its answer to this
    // request. As the id is among the wanted names, sending one too early would fail the
    // comparison.
    const std::vector<std::pair<std::string, std::string>> first{{"Content-Type", "application/json"},
                                                                 {"Accept", "application/json, text/event-stream"},
                                                                 {"MCP-Protocol-Version", "2025-06-18"},
                                                                 {"X-Api-Key", "k1"}};
    EXPECT_EQ(named(requests[0], names), first);
    // Compared as text, not as parsed JSON, so the order of the keys and the absence of spaces
    // count too.
    EXPECT_EQ(requests[0].body,
              R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18",)"
              R"("capabilities":{},"clientInfo":{"name":"Quenda","version":"0.1.0"}}})");
    // The second message repeats all headers of the first, with the session id last, after the
    // caller's own header.
    auto second = first;
    second.emplace_back("Mcp-Session-Id", "s-1");
    EXPECT_EQ(named(requests[1], names), second);
    EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

TEST_F(ClientRun, reads_each_kind_of_answer) {
    // One string stands for either outcome, so that successes and failures can share a table and a
    // single comparison.
    struct Case {
        std::string label;
        hubtest::FakeReply reply;
        std::string expected;  // the result, or the error's text
    };
    const std::string progress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})";
    // The ping has id 2, because initialize took 1. In the first case the two data lines of one
    // event join into a single JSON message with id 2, which gives {"n":1}; the progress note
    // before it and the answer under id 99 after it are passed over. The string "2" does not count
    // as the number 2, and a message with a method is no answer even when its id fits.
    const std::vector<Case> cases{
        {"an event stream with notes around the answer",
         {200, {{"Content-Type", "text/event-stream; charset=utf-8"}},
          "event: message\ndata: " + progress + "\n\ndata: {\"jsonrpc\":\"2.0\",\n"
          "data: \"id\":2,\"result\":{\"n\":1}}\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":99,\"result\":{\"n\":2}}\n\n"},
         R"({"n":1})"},
        {"a stream without a closing blank line",
         {200, {{"Content-Type", "text/event-stream"}}, "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":[3]}"},
         "[3]"},
        {"a stream of notifications only",
         {200, {{"Content-Type", "text/event-stream"}}, "data: " + progress + "\n\n"},
         "The connector's stream ended without an answer."},
        {"a server request under the request's id before the answer",
         {200, {{"Content-Type", "text/event-stream"}},
          "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"roots/list\"}\n\n"
          "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"n\":3}}\n\n"},
         R"({"n":3})"},
        {"an answer under the id as a string",
         {200, {{"Content-Type", "text/event-stream"}}, "data: {\"jsonrpc\":\"2.0\",\"id\":\"2\",\"result\":1}\n\n"},
         "The connector's stream ended without an answer."},
        {"plain JSON", {200, {{"Content-Type", "application/json"}}, R"({"jsonrpc":"2.0","id":2,"result":{"ok":true}})"},
         R"({"ok":true})"},
        {"an answer without result", {200, {{"Content-Type", "application/json"}}, R"({"jsonrpc":"2.0","id":2})"},
         "null"},
        {"an error without a message",
         {200, {{"Content-Type", "application/json"}}, R"({"jsonrpc":"2.0","id":2,"error":{"code":1}})"},
         "ping: unknown error"},
        {"invalid JSON", {200, {{"Content-Type", "application/json"}}, "{nope"}, "The connector sent invalid JSON: "},
        {"a server error", {500, {}, "oops"}, "The connector answered 500 Internal Server Error: oops"},
        {"a status without a phrase", {599, {}, ""}, "The connector answered 599 <unknown status code>: "},
    };
    for (const auto& c : cases) {
        // A new server and client for each case start the numbering again, which keeps the ping at
        // id 2 as the scripted answers require.
        FakeHttpServer server(FakeHttpServer::Order::in_sequence);
        script_handshake(server);
        server.expect("POST", "/mcp").reply(c.reply);
        auto client = run(Client::http(server.url("/mcp"), {}));
        ASSERT_TRUE(client.ok()) << c.label << ": " << client.error().text();
        auto answer = run(client.value()->request("ping", Json::object()));
        // A result is written as compact JSON, so a missing one, read as null, shows up as the
        // text "null".
        const std::string got = answer.ok() ? core::to_compact_json(answer.value()) : answer.error().text();
        // After the prefix comes the parser's own wording, which the test does not fix; it only
        // asks that some reason follows.
        if (c.label == "invalid JSON") {
            EXPECT_TRUE(got.starts_with(c.expected) && got.size() > c.expected.size()) << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.label;
        }
        EXPECT_TRUE(server.verify()) << c.label;
    }
}

TEST_F(ClientRun, a_later_session_id_replaces_the_first_even_from_an_error_answer) {
    FakeHttpServer server(FakeHttpServer::Order::in_sequence);
    script_handshake(server, "s-1");
    // This answer is an error and still brings a new session id. The next expectation accepts only
    // s-2, so a client that ignored the headers of failed answers would not match it.
    server.expect("POST", "/mcp").header("Mcp-Session-Id", "s-1").reply(404, "gone").reply_header("Mcp-Session-Id", "s-2");
    // The id is 3: initialize took 1 and the failed ping took 2. A request that fails does not
    // give its number back.
    server.expect("POST", "/mcp")
        .header("Mcp-Session-Id", "s-2")
        .reply(200, R"({"jsonrpc":"2.0","id":3,"result":{}})")
        .reply_header("Content-Type", "application/json");
    auto client = run(Client::http(server.url("/mcp"), {}));
    ASSERT_TRUE(client.ok()) << client.error().text();
    auto failed = run(client.value()->request("ping", Json::object()));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "The connector answered 404 Not Found: gone");
    auto answered = run(client.value()->request("ping", Json::object()));
    EXPECT_TRUE(answered.ok());
    EXPECT_TRUE(server.verify());
}

TEST_F(ClientRun, a_401_names_the_metadata_address_only_when_the_challenge_gives_one) {
    // An empty `expected` stands for a refusal that still counts as a sign-in error but names no
    // address.
    struct Case {
        hubtest::FakeHeaders headers;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {{{"WWW-Authenticate", R"(Bearer resource_metadata="https://rs.example/.well-known/p", scope="a b")"}},
         "https://rs.example/.well-known/p"},
        {{{"WWW-Authenticate", "Bearer resource_metadata=https://rs.example/m, scope=a"}}, "https://rs.example/m"},
        {{{"WWW-Authenticate", "Bearer realm=\"x\""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The refusal meets the very first message, initialize, so opening itself fails and no
        // client comes back.
        FakeHttpServer server;
        // The session id of a 401 is not taken over.
        auto refused = hubtest::FakeReply{401, c.headers, "never read"};
        refused.headers.emplace_back("Mcp-Session-Id", "from-401");
        server.expect("POST", "/mcp").reply(refused);
        auto opened = run(Client::http(server.url("/mcp"), {}));
        ASSERT_FALSE(opened.ok());
        ASSERT_TRUE(opened.error().is_auth()) << opened.error().text();
        EXPECT_EQ(opened.error().auth_error()->resource_metadata, c.expected);
    }
}

TEST_F(ClientRun, a_handshake_without_protocol_version_sends_no_notification) {
    FakeHttpServer server(FakeHttpServer::Order::in_sequence);
    // The answer is valid JSON-RPC under the right id and has a result; only protocolVersion is
    // missing from it.
    server.expect("POST", "/mcp")
        .reply(200, R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})")
        .reply_header("Content-Type", "application/json");
    auto opened = run(Client::http(server.url("/mcp"), {}));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "The server did not complete the MCP handshake.");
    EXPECT_TRUE(server.verify());
    // Just the initialize request arrived, which shows that the client gave up before sending its
    // notification.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientRun, a_handshake_answered_too_late_fails_in_time) {
    FakeHttpServer server;
    // The answer would be a good one, but it comes after 20 s. With a request limit of 120 s, a
    // client that ignored the handshake limit of 200 ms would open successfully instead of
    // failing.
    server.expect("POST", "/mcp")
        .reply(200, std::string(kInitializeAnswer))
        .reply_header("Content-Type", "application/json")
        .delay(std::chrono::seconds(20));
    auto opened = run(Client::http(server.url("/mcp"), {},
                                   connectors::client::Limits{.request = std::chrono::seconds(120),
                                                              .handshake = std::chrono::milliseconds(200)}));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "The server did not answer in time.");
}

TEST_F(ClientRun, an_event_stream_left_open_past_the_limit_is_an_answer_that_could_not_be_read) {
    // The answer begins (status and headers) but its stream never ends.
    hubtest::StallingServer server("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
    ASSERT_NE(server.port(), 0);
    // The limits are the other way round from the test above: the request's 300 ms run out long
    // before the handshake's 20 s, so the failure is that of the single HTTP request.
    auto opened = run(Client::http(server.url("/mcp"), {},
                                   connectors::client::Limits{.request = std::chrono::milliseconds(300),
                                                              .handshake = std::chrono::seconds(20)}));
    ASSERT_FALSE(opened.ok());
    // Status and headers did arrive, so the error speaks of reading the answer and not of reaching
    // the connector. The limit of 300 ms is printed in seconds, as 0.3 s.
    EXPECT_EQ(opened.error().text(), "Could not read the connector's answer: request to 127.0.0.1:" +
                                         std::to_string(server.port()) + " timed out after 0.3 s");
}

}  // namespace
}  // namespace connectors_test

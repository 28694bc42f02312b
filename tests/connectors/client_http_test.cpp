#include "connectors/client_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace connectors_test {
namespace {

using connectors::client::Client;
using core::Json;
using namespace std::chrono_literals;

// A loopback port nobody listens on right now.
int free_port() {
    // The socket is bound but never listens, and it is closed before the port is returned, so the
    // number names a port without a listener.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed structure leaves sin_port at 0, which asks the system to choose a port;
    // getsockname then reads the choice back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The port is stored in network byte order. Without the conversion, a little-endian machine
    // would read port 8080 (0x1F90) as 36895 (0x901F).
    return ntohs(address.sin_port);
}

TEST_F(ClientTest, talks_to_server_everything_over_http) {
    // server-everything over streamable HTTP, on a free loopback port.
    NodePeer server("connector_peers/live_everything_http.mjs");
    ASSERT_TRUE(server.wait_ready()) << server.err();
    auto client = open_http(server.url("/mcp"));
    // Over HTTP the client starts no process, which it reports as 0.
    EXPECT_EQ(client->process_id(), 0);
    auto listed = run(client->list_tools());
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    EXPECT_TRUE(std::any_of(listed.value().begin(), listed.value().end(),
                            [](const auto& tool) { return tool.name == "echo"; }));
    EXPECT_EQ(call_text(*client, "echo", Json{{"message", "over http"}}), "Echo: over http");
    run(client->close());
}

// Our SDK server in both of its answer styles.
class SdkOverHttp : public ClientTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SdkOverHttp, pages_the_tool_list_at_most_twenty_times) {
    NodePeer peer("connector_peers/client_sdk_server.mjs", {GetParam()});
    ASSERT_TRUE(peer.wait_ready());
    auto client = open_http(peer.url("/mcp"));
    auto listed = run(client->list_tools());
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    // Twenty list requests bring twenty tools, tool-0 to tool-19. The peer's own count below shows
    // that the client did not ask a twenty-first time.
    ASSERT_EQ(listed.value().size(), 20u);
    EXPECT_EQ(listed.value().back().name, "tool-19");
    EXPECT_EQ(call_text(*client, "count-lists"), "20");
}

TEST_P(SdkOverHttp, sends_the_session_id_it_was_given_with_every_message) {
    NodePeer peer("connector_peers/client_sdk_server.mjs", {GetParam()});
    ASSERT_TRUE(peer.wait_ready());
    // The SDK refuses a message of an initialized session that lacks the
    // id, so the handshake's notification and both calls prove it is sent.
    auto client = open_http(peer.url("/mcp"));
    const std::string session = call_text(*client, "session");
    // 36 is the length of a UUID as text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(session.size(), 36u) << session;
    EXPECT_EQ(call_text(*client, "session"), session);
}

TEST_P(SdkOverHttp, an_answer_holding_half_a_surrogate_pair_is_read_with_a_replacement_character) {
    NodePeer peer("connector_peers/client_sdk_server.mjs", {GetParam()});
    ASSERT_TRUE(peer.wait_ready());
    auto client = open_http(peer.url("/mcp"));
    EXPECT_EQ(call_text(*client, "cut"), "cut \uFFFD");
}

TEST_P(SdkOverHttp, reports_an_error_answer_with_the_method_name) {
    NodePeer peer("connector_peers/client_sdk_server.mjs", {GetParam()});
    ASSERT_TRUE(peer.wait_ready());
    auto client = open_http(peer.url("/mcp"));
    auto called = run(client->call_tool("fail", Json::object()));
    ASSERT_FALSE(called.ok());
    // The prefix is the JSON-RPC method, tools/call, and not the name of the tool that was called;
    // the server's message follows it unchanged.
    EXPECT_EQ(called.error().text(), "tools/call: MCP error -32602: no such thing");
}

TEST_P(SdkOverHttp, a_401_asks_for_sign_in_with_the_metadata_address) {
    // The second argument makes the peer demand this bearer token.
    NodePeer peer("connector_peers/client_sdk_server.mjs", {GetParam(), "good-token"});
    ASSERT_TRUE(peer.wait_ready());
    // A missing token and a wrong one must both end in the sign-in error with the same address.
    const std::vector<std::vector<std::pair<std::string, std::string>>> refused{
        {}, {{"Authorization", "Bearer wrong"}}};
    for (const auto& headers : refused) {
        auto opened = run(Client::http(peer.url("/mcp"), headers));
        ASSERT_FALSE(opened.ok());
        ASSERT_TRUE(opened.error().is_auth()) << opened.error().text();
        EXPECT_EQ(opened.error().auth_error()->resource_metadata,
                  peer.url("/.well-known/oauth-protected-resource/mcp"));
    }
    auto client = open_http(peer.url("/mcp"), {{"Authorization", "Bearer good-token"}});
    // Opening a client does not list the tools by itself, so the count is still 0.
    EXPECT_EQ(call_text(*client, "count-lists"), "0");
}

// The value reaches each test through GetParam(), which passes it to the peer as its first
// argument.
INSTANTIATE_TEST_SUITE_P(AnswerStyles, SdkOverHttp, ::testing::Values("http-sse", "http-json"));

TEST_F(ClientTest, an_error_status_gives_its_phrase_and_the_start_of_the_body) {
    NodePeer peer("connector_peers/client_sdk_server.mjs", {"http-json"});
    ASSERT_TRUE(peer.wait_ready());
    auto opened = run(Client::http(peer.url("/elsewhere"), {}));
    ASSERT_FALSE(opened.ok());
    // The error carries 200 characters of the body, which keeps a long error page from filling the
    // message.
    EXPECT_EQ(opened.error().text(), "The connector answered 404 Not Found: " + std::string(200, 'n'));
}

TEST_F(ClientTest, an_unreachable_connector_names_the_failure) {
    auto opened = run(Client::http("http://127.0.0.1:" + std::to_string(free_port()) + "/mcp", {}));
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().text().starts_with("Could not reach the connector: ")) << opened.error().text();
    // A failed connection must not look like a refusal, or the user would be asked to sign in to a
    // server that never answered.
    EXPECT_FALSE(opened.error().is_auth());
}

}  // namespace
}  // namespace connectors_test

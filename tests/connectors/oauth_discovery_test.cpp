// Discovery of a connector's authorization server against a scripted server:
// the order of the metadata addresses, the fall-backs, and the endpoints that
// are passed over.
#include "connectors/oauth/sign_in.h"
#include "core/json.h"
#include "runtime/runtime.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace connectors::oauth {
namespace {

using hubtest::FakeHttpServer;

class OAuthDiscovery : public testing::Test {
protected:
    core::Result<ServerMetadata> discover_at(std::string path, std::optional<std::string> resource_metadata = {}) {
        return runtime_.block_on(discover(server_.url(path), std::move(resource_metadata)));
    }
    std::string as_metadata(std::string_view prefix = "") const {
        return core::to_compact_json(core::Json{{"issuer", server_.base_url()},
                                                {"authorization_endpoint", server_.url(std::string(prefix) + "/authorize")},
                                                {"token_endpoint", server_.url(std::string(prefix) + "/token")}});
    }
    std::optional<core::Json> fetch(std::string address) {
        auto fetched = runtime_.block_on(get_json(std::move(address)));
        EXPECT_TRUE(fetched.ok());
        return fetched ? *fetched : std::nullopt;
    }

    runtime::Runtime runtime_;
    FakeHttpServer server_{FakeHttpServer::Order::in_sequence};
};

TEST_F(OAuthDiscovery, falls_back_from_an_unusable_resource_metadata_address_to_the_well_known_ones) {
    const core::Json resource{{"resource", "https://mcp.example/mcp"},
                              {"authorization_servers", core::Json::array({server_.url("/tenant/one"), "https://x"})},
                              {"scopes_supported", core::Json::array({"read", 5, "write"})}};
    server_.expect("GET", "/meta/from-401").reply(404);
    server_.expect("GET", "/.well-known/oauth-protected-resource/mcp").reply(200, "not json");
    server_.expect("GET", "/.well-known/oauth-protected-resource").reply(200, core::to_compact_json(resource));
    // Metadata without a token endpoint is passed over.
    server_.expect("GET", "/.well-known/oauth-authorization-server/tenant/one")
        .reply(200, R"({"authorization_endpoint":"http://127.0.0.1/a"})");
    server_.expect("GET", "/.well-known/oauth-authorization-server").reply(500);
    server_.expect("GET", "/.well-known/openid-configuration/tenant/one").reply(200, as_metadata("/oidc"));

    const auto found = discover_at("/mcp", server_.url("/meta/from-401"));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->authorization_endpoint, server_.url("/oidc/authorize"));
    EXPECT_EQ(found->token_endpoint, server_.url("/oidc/token"));
    EXPECT_FALSE(found->registration_endpoint);
    EXPECT_EQ(found->scopes, (std::vector<std::string>{"read", "write"}));
    EXPECT_EQ(found->resource, "https://mcp.example/mcp");
    EXPECT_TRUE(server_.verify());
    for (const auto& request : server_.requests()) EXPECT_EQ(request.header("Accept"), "application/json");
}

TEST_F(OAuthDiscovery, tries_four_authorization_server_addresses_in_order_before_giving_up) {
    server_.expect("GET", "/.well-known/oauth-protected-resource/mcp").reply(200,
        R"({"authorization_servers":[")" + server_.url("/issuer") + R"("]})");
    for (const std::string path : {"/.well-known/oauth-authorization-server/issuer",
                                   "/.well-known/oauth-authorization-server", "/.well-known/openid-configuration/issuer",
                                   "/.well-known/openid-configuration"}) {
        server_.expect("GET", path).reply(404);
    }
    EXPECT_EQ(discover_at("/mcp").error(), kNoMetadataText);
    EXPECT_TRUE(server_.verify());
}

TEST_F(OAuthDiscovery, takes_the_connector_origin_when_no_server_is_named) {
    const std::vector<std::string> resources = {
        R"({"authorization_servers":[]})", R"({"authorization_servers":[7,"https://elsewhere"]})",
        R"({"authorization_servers":"https://elsewhere"})", R"([])"};
    for (const auto& body : resources) {
        SCOPED_TRACE(body);
        FakeHttpServer server;
        server.expect("GET", "/.well-known/oauth-protected-resource").reply(200, body);
        server.expect("GET", "/.well-known/oauth-authorization-server")
            .reply(200, core::to_compact_json(core::Json{{"authorization_endpoint", server.url("/authorize")},
                                                         {"token_endpoint", server.url("/token")},
                                                         {"registration_endpoint", server.url("/register")}}));
        const auto found = runtime_.block_on(discover(server.url("/"), std::nullopt));
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_EQ(found->registration_endpoint, server.url("/register"));
        EXPECT_TRUE(found->scopes.empty());
        EXPECT_FALSE(found->resource);
        EXPECT_TRUE(server.verify());
    }
}

TEST_F(OAuthDiscovery, passes_over_metadata_that_would_send_secrets_in_the_clear_or_astray) {
    const std::vector<core::Json> insecure = {
        {{"authorization_endpoint", "http://as.example.com/authorize"}, {"token_endpoint", server_.url("/token")}},
        {{"authorization_endpoint", server_.url("/authorize")}, {"token_endpoint", "http://as.example.com/token"}},
        {{"authorization_endpoint", server_.url("/authorize")},
         {"token_endpoint", server_.url("/token")},
         {"registration_endpoint", "http://as.example.com/register"}},
        // Addresses the URL rules cannot read, or read elsewhere than curl.
        {{"authorization_endpoint", server_.url("/authorize")}, {"token_endpoint", "http://[fe80::1%25eth0]/token"}},
        {{"authorization_endpoint", server_.url("/authorize")},
         {"token_endpoint", "http://127.0.0.1:1\\@as.example.com/token"}},
        {{"authorization_endpoint", server_.url("/authorize")}, {"token_endpoint", "https://u:p@as.example.com/token"}},
    };
    for (const auto& metadata : insecure) {
        SCOPED_TRACE(metadata.dump());
        FakeHttpServer server;
        server.expect("GET", "/.well-known/oauth-protected-resource").reply(404);
        server.expect("GET", "/.well-known/oauth-authorization-server").reply(200, core::to_compact_json(metadata));
        server.expect("GET", "/.well-known/openid-configuration")
            .reply(200, core::to_compact_json(core::Json{{"authorization_endpoint", "https://as.example.com/authorize"},
                                                         {"token_endpoint", "https://as.example.com/token"}}));
        const auto found = runtime_.block_on(discover(server.base_url(), std::nullopt));
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_EQ(found->token_endpoint, "https://as.example.com/token");
        EXPECT_TRUE(server.verify());
    }
}

TEST_F(OAuthDiscovery, ends_at_a_connector_url_that_does_not_parse) {
    const auto found = runtime_.block_on(discover("mcp.example.com/mcp", std::nullopt));
    EXPECT_EQ(found.error(), "Invalid URL mcp.example.com/mcp: relative URL without a base");
}

TEST_F(OAuthDiscovery, reads_json_only_from_successful_answers) {
    server_.expect("GET", "/ok").reply(200, R"({"a":1})");
    server_.expect("GET", "/created").reply(201, "[1]");
    server_.expect("GET", "/missing").reply(404, R"({"a":1})");
    server_.expect("GET", "/html").reply(200, "<html></html>");
    // Up to the limit an answer is read; one byte more and it is refused.
    const auto padded = [](std::size_t size) {
        const std::string head = R"({"a":")";
        const std::string tail = R"("})";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    server_.expect("GET", "/largest").reply(200, padded(kMaxAnswerBytes));
    server_.expect("GET", "/too-large").reply(200, padded(kMaxAnswerBytes + 1));
    EXPECT_EQ(fetch(server_.url("/ok")), core::Json({{"a", 1}}));
    EXPECT_EQ(fetch(server_.url("/created")), core::Json::array({1}));
    EXPECT_FALSE(fetch(server_.url("/missing")));
    EXPECT_FALSE(fetch(server_.url("/html")));
    const auto largest = fetch(server_.url("/largest"));
    ASSERT_TRUE(largest);
    EXPECT_EQ((*largest)["a"].get<std::string>().size(), kMaxAnswerBytes - 8);
    EXPECT_FALSE(fetch(server_.url("/too-large")));
    EXPECT_FALSE(fetch("http://127.0.0.1:1/unreachable"));
    EXPECT_TRUE(server_.verify());
}

}  // namespace
}  // namespace connectors::oauth

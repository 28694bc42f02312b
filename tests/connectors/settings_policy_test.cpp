// The settings state and the save form against the organisation's policy as
// the service answers it: the organisation's own header value, the 60 s
// cache that only the settings page's refresh and a save bypass.
#include "connectors/editing.h"
#include "connectors/resolve.h"
#include "connectors/settings_state.h"
#include "editing_fixture.h"
#include "session/session.h"
#include "support/fake_http_server.h"

#include <memory>

namespace editing_test {
namespace {

constexpr const char* kOrgPolicy = R"({"allow_custom":true,"allow_local":true,"allowlist":[],
  "connectors":[{"id":42,"name":"Docs","url":"https://docs.example.com/mcp","auth":"header",
  "header_name":"X-Key","header_value":"org-secret","required":true}],"managed":true})";
constexpr const char* kNoLocalPolicy = R"({"allow_custom":true,"allow_local":false,"managed":true})";

class SignedIn : public RegistryTest {
protected:
    SignedIn() {
        home.env().set("PLOTWRIGHT_URL", server.base_url()).unset("PLOTWRIGHT_SESSION_TOKEN");
        EXPECT_TRUE(session::store(*sessions, session::Session{"tok", {}, {}}).ok());
        signed_in = fresh_state();
    }

    // The state a new start of the Hub makes.
    std::unique_ptr<ConnectorsState> fresh_state() {
        Services services;
        services.sessions = sessions;
        return std::make_unique<ConnectorsState>(std::move(services));
    }

    void answer(int status, std::string body) {
        server.expect("GET", "/api/hub/connectors").header("Authorization", "Bearer tok").reply(status, std::move(body));
    }

    hubtest::FakeHttpServer server;
    std::shared_ptr<session::SessionState> sessions = std::make_shared<session::SessionState>();
    std::unique_ptr<ConnectorsState> signed_in;
};

TEST_F(SignedIn, the_organisations_header_value_counts_as_a_secret_only_while_the_policy_carries_it) {
    answer(200, kOrgPolicy);
    const Json fetched = run(state_dto(*signed_in, true)).value();
    const Json docs = connector_in(fetched, "org-42");
    EXPECT_EQ(docs.at("has_secret"), true);
    EXPECT_EQ(docs.at("required"), true);
    EXPECT_EQ(docs.at("enabled"), true);
    EXPECT_EQ(docs.at("header_name"), "X-Key");
    EXPECT_EQ(fetched.dump().find("org-secret"), std::string::npos);

    // Restarted with the service failing: the saved copy has no header value.
    answer(503, "");
    auto restarted = fresh_state();
    EXPECT_EQ(connector_in(run(state_dto(*restarted, false)).value(), "org-42").at("has_secret"), false);
    secrets::put("org-42", Secret{.env = {{"K", "v"}}});
    answer(503, "");
    EXPECT_EQ(connector_in(run(state_dto(*restarted, false)).value(), "org-42").at("has_secret"), true);
    EXPECT_TRUE(server.verify());
}

TEST_F(SignedIn, only_refresh_and_a_save_bypass_the_cached_policy) {
    answer(200, kOrgPolicy);
    run(state_dto(*signed_in, false)).value();
    run(state_dto(*signed_in, false)).value();
    EXPECT_EQ(server.requests().size(), 1u);
    answer(200, kOrgPolicy);
    run(state_dto(*signed_in, true)).value();
    EXPECT_EQ(server.requests().size(), 2u);

    // The cached policy still allows local connectors; the service no longer does.
    answer(200, kNoLocalPolicy);
    const auto refused = run(connectors_save(*signed_in, Json{{"name", "A"}, {"kind", "stdio"}, {"command", "a"}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kNoLocalConnectorsText);
    EXPECT_TRUE(read_store().connectors.empty());
    EXPECT_TRUE(server.verify());
}

}  // namespace
}  // namespace editing_test

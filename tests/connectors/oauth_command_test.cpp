// The sign-in command against a scripted authorization server: where the
// tokens go, what happens to connectors.json and the sign-in mark, and the
// connectors that cannot sign in.
#include "connectors/connectors_state.h"
#include "connectors/live.h"
#include "connectors/oauth/sign_in.h"
#include "connectors/oauth_browser.h"
#include "connectors/secrets.h"
#include "connectors/store.h"
#include "core/files.h"
#include "core/json.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace connectors {
namespace {

using hubtest::FakeHttpServer;
using oauth_test::ScriptedBrowser;

// Sets up one scripted server that is connector, metadata host and authorization server at once,
// with a store of three connectors. A test saves the store, marks a connector as needing sign-in,
// scripts the token answer and runs the command. What it then compares is the secrets, the text of
// the store file and the marks in state_.live.
class OAuthSignInCommand : public testing::Test {
protected:
    void SetUp() override {
        secrets::testing::reset();
        // The connector itself refuses everything; the sign-in's own requests are scripted.
        server_.expect("POST", "/mcp").repeatedly().reply(401);
        // Discovery goes in two steps: this document names the authorization server "/as", and the
        // well-known address with that path at its end names the authorize and token endpoints.
        // Nothing is scripted for "/authorize", because the browser only reads that address and
        // moves on to the callback.
        server_.expect("GET", "/meta/from-401")
            .reply(200, R"({"resource":"https://mcp.example/r","authorization_servers":[")" + server_.url("/as") +
                            R"("]})");
        server_.expect("GET", "/.well-known/oauth-authorization-server/as")
            .reply(200, core::to_compact_json(core::Json{{"authorization_endpoint", server_.url("/authorize")},
                                                         {"token_endpoint", server_.url("/token")}}));
        // The callback must return the state from the authorization address, which is new to the
        // test; the placeholder is filled in when the browser is opened.
        browser_->targets = {"/callback?code=c&state={state}"};
    }
    void TearDown() override {
        // Live clients go before the secrets are reset and before the server they talk to is
        // destroyed.
        state_.live.clients.clear();
        secrets::testing::reset();
    }

    // Writes a user connector with a URL, a local program and a managed organisation connector.
    // The client id passed in applies to the user connector only, as the organisation brings its
    // own.
    void save_store(std::optional<std::string> oauth_client_id) {
        StoredConnector user;
        user.id = "u-00000000aa";
        user.name = "Mine";
        user.url = server_.url("/mcp");
        user.oauth_client_id = oauth_client_id;
        StoredConnector local;
        local.id = "u-00000000bb";
        local.name = "Local";
        local.kind = Kind::stdio;
        local.command = "true";
        Policy policy;
        policy.managed = true;
        policy.connectors.push_back(OrgConnector{.id = 7,
                                                 .name = "Company",
                                                 .url = server_.url("/mcp"),
                                                 .auth = AuthKind::oauth,
                                                 .oauth_client_id = "org-client",
                                                 .oauth_client_secret = "org-secret"});
        // A failed assertion here leaves only this helper; the calling test would carry on.
        ASSERT_TRUE(write_store(Store{.connectors = {user, local}, .policy = policy}).ok());
    }
    std::string store_file() const { return core::read_file(home_.app_data() / kStoreFileName).value_or(""); }

    core::Result<core::Json> sign_in(std::string id) {
        return runtime_.block_on(connectors_sign_in(state_, std::move(id)));
    }
    // Puts the state in place that a refused connection leaves behind: the metadata address to
    // begin discovery at, and the error text shown for the connector.
    void mark(const std::string& id) {
        state_.live.needs_sign_in[id] = server_.url("/meta/from-401");
        state_.live.errors[id] = "This connector needs you to sign in.";
    }

    runtime::Runtime runtime_;
    hubtest::IsolatedHome home_;
    FakeHttpServer server_;
    std::shared_ptr<ScriptedBrowser> browser_ = std::make_shared<ScriptedBrowser>();
    // The initialiser copies browser_, so browser_ has to be declared before state_. The wait is
    // bounded, so a callback that never comes ends in a failure and not in a hang.
    ConnectorsState state_{Services{.browser = browser_, .sign_in_wait = std::chrono::seconds(30)}};
};

TEST_F(OAuthSignInCommand, stores_the_tokens_of_a_user_connector_and_makes_it_an_oauth_one) {
    save_store("user-client");
    mark("u-00000000aa");
    // The token answer is scripted in each test, as it decides how the sign-in ends.
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at","expires_in":3600})");

    const auto answer = sign_in("u-00000000aa");
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(browser_->wait_done());
    EXPECT_TRUE(server_.verify());
    // Discovery began at the address the 401 named.
    EXPECT_EQ(server_.requests().at(0).target, "/meta/from-401");
    // The client id saved with the connector must be the one sent to the authorization server.
    EXPECT_EQ(oauth_test::query_of(browser_->opened().at(0)).at("client_id"), "user-client");

    const auto tokens = secrets::get("u-00000000aa").oauth;
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->access_token, "at");
    // The resource comes from the metadata document, not from the connector's own URL, and is kept
    // with the tokens.
    EXPECT_EQ(tokens->resource, "https://mcp.example/r");
    // save_store never set this field for the connector, so the value read back was written by the
    // sign-in.
    EXPECT_EQ(read_store().connectors.at(0).auth, AuthKind::oauth);
    // The old mark went; the connection tried afterwards was refused again,
    // this time without an address.
    EXPECT_EQ(state_.live.needs_sign_in.at("u-00000000aa"), std::nullopt);
    // The answer covers the whole list: the user connector, the local one and the organisation's.
    EXPECT_EQ((*answer)["connectors"].size(), 3u);
}

TEST_F(OAuthSignInCommand, leaves_connectors_json_alone_for_an_organisation_connector) {
    save_store(std::nullopt);
    const std::string before = store_file();
    // The organisation connector was saved with the number 7 and is addressed as "org-7".
    mark("org-7");
    server_.expect("POST", "/token").reply(200, R"({"access_token":"org-at","refresh_token":"org-rt"})");

    const auto answer = sign_in("org-7");
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(browser_->wait_done());
    // The file's full text is compared, so even a rewrite with other formatting would be noticed.
    EXPECT_EQ(store_file(), before);
    const auto tokens = secrets::get("org-7").oauth;
    ASSERT_TRUE(tokens);
    // The tokens carry the client id from the policy, which a later renewal can then use.
    EXPECT_EQ(tokens->client_id, "org-client");
    // Tokens are filed under the connector's own id; the user connector with the same URL gets
    // none.
    EXPECT_FALSE(secrets::get("u-00000000aa").oauth);
}

TEST_F(OAuthSignInCommand, changes_nothing_when_the_sign_in_fails) {
    save_store("user-client");
    mark("u-00000000aa");
    const std::string before = store_file();
    server_.expect("POST", "/token").reply(400, R"({"error":"invalid_grant"})");

    // The code from the token endpoint's error answer becomes the end of the message.
    EXPECT_EQ(sign_in("u-00000000aa").error(), "Sign-in failed: invalid_grant");
    ASSERT_TRUE(browser_->wait_done());
    EXPECT_EQ(store_file(), before);
    EXPECT_FALSE(secrets::get("u-00000000aa").oauth);
    // The mark and the error stay as they were, so another attempt can start discovery at the same
    // address.
    EXPECT_EQ(state_.live.needs_sign_in.at("u-00000000aa"), server_.url("/meta/from-401"));
    EXPECT_TRUE(state_.live.errors.contains("u-00000000aa"));
}

TEST_F(OAuthSignInCommand, a_connectors_json_that_cannot_be_written_fails_the_call_and_keeps_file_and_tokens) {
    save_store("user-client");
    mark("u-00000000aa");
    const std::string before = store_file();
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at","expires_in":3600})");

    const auto file = home_.app_data() / kStoreFileName;
    // The fault is set only after save_store, which writes the same file and would fail otherwise.
    pptx_file::testing::inject_fault_for(file, pptx_file::testing::FaultStep::write);
    const auto answer = sign_in("u-00000000aa");
    // Cleared before the first assertion: an early return would otherwise leave the fault active,
    // and the write further down needs a working file.
    pptx_file::testing::inject_fault_for(file, pptx_file::testing::FaultStep::none);
    ASSERT_TRUE(browser_->wait_done());
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().starts_with("Could not save connectors: ")) << answer.error();
    // The file is as it was, and the sign-in is not lost: its tokens are
    // kept, and the next change of the store writes again.
    EXPECT_EQ(store_file(), before);
    const auto tokens = secrets::get("u-00000000aa").oauth;
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->access_token, "at");
    Store store = read_store();
    ASSERT_EQ(store.connectors.size(), 2u);
    // Removes the local connector, the second of two, so the count of 1 read back proves that the
    // new write took effect.
    store.connectors.pop_back();
    ASSERT_TRUE(write_store(store).ok());
    EXPECT_EQ(read_store().connectors.size(), 1u);
}

TEST_F(OAuthSignInCommand, refuses_connectors_that_cannot_sign_in) {
    save_store(std::nullopt);
    EXPECT_EQ(sign_in("u-00000000bb").error(), "Only connectors with a URL can sign in.");
    EXPECT_EQ(sign_in("u-ffffffffff").error(), "No such connector.");
    // Neither refusal may open the browser: the kind and the existence of the connector are
    // settled before any address is handed out.
    EXPECT_TRUE(browser_->opened().empty());
}

}  // namespace
}  // namespace connectors

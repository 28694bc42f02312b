// Signing a connector in for real: an OpenID provider guarding an SDK MCP
// server (Node peer), a scripted browser that logs in and consents, and the
// sign-in command from the 401 to the connector's tools; then an expired
// token renewed by one refresh grant, and the ways a sign-in ends without one.
#include "connectors/connectors_state.h"
#include "connectors/live.h"
#include "connectors/node_peer.h"
#include "connectors/oauth/sign_in.h"
#include "connectors/secrets.h"
#include "connectors/store.h"
#include "core/json.h"
#include "http_client/http_client.h"
#include "platform/browser_opener.h"
#include "runtime/runtime.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <future>
#include "support/peers.h"

namespace connectors {
namespace {

using connectors_test::NodePeer;
using connectors_test::node_available;
using connectors_test::run_node;

// The same key finds the connector in the store, in the secrets and in the live state.
constexpr std::string_view kId = "u-0a1b2c3d4e";

// SetUp stores one HTTP connector pointing at the guarded peer. Each test then builds the state
// with its own wait and runs the sign-in command on a second thread, while the test thread plays
// the browser if one is to come back. The outcome is read from the command's answer, the store,
// the secrets and the peer's grants. Members are destroyed in reverse order, so the state goes
// before the peer and the runtime.
class OAuthEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        HUB_NEED("node", "@modelcontextprotocol/sdk", "oidc-provider");
        secrets::testing::reset();
        peer_ = std::make_unique<NodePeer>("connector_peers/oauth_server.mjs");
        ASSERT_TRUE(peer_->wait_ready()) << peer_->err();
        StoredConnector connector;
        connector.id = kId;
        connector.name = "Guarded";
        connector.kind = Kind::http;
        connector.url = peer_->url("/mcp");
        Store store;
        store.connectors.push_back(connector);
        ASSERT_TRUE(write_store(store).ok());
    }
    void TearDown() override {
        // GoogleTest runs this even when SetUp failed, and then no state was made, hence the
        // check.
        if (state_) state_->live.clients.clear();
        secrets::testing::reset();
    }

    // The state shares the browser with the fixture, so a test can read the addresses the command
    // opened.
    void make_state(std::chrono::milliseconds wait) {
        state_ = std::make_unique<ConnectorsState>(Services{.browser = browser_, .sign_in_wait = wait});
    }

    // Starts the sign-in command; the scripted browser takes it from there.
    std::future<core::Result<core::Json>> start_sign_in() {
        // A thread of its own is needed because block_on holds its caller until the sign-in ends,
        // and the test thread must run the browser meanwhile. The future's destructor also waits
        // for the command, so a test that returns early does not leave it using a dead fixture.
        return std::async(std::launch::async,
                          [this] { return runtime_.block_on(connectors_sign_in(*state_, std::string(kId))); });
    }

    // The browser's run with the address the Hub opened; its JSON report.
    core::Json browse(std::string_view mode) {
        // The browser's record grows across sign-ins while opened_ counts the addresses already
        // used. The second run in one test therefore waits for two openings and takes index 1, not
        // the first run's address again.
        EXPECT_TRUE(browser_->wait_for_opened(opened_ + 1, std::chrono::seconds(30)));
        const std::string address = browser_->opened().at(opened_++);
        const auto finished = run_node("connector_peers/oauth_user_agent.mjs", {address, std::string(mode)});
        EXPECT_EQ(finished.exit_code, 0) << finished.err;
        auto report = core::parse_json(finished.out);
        EXPECT_TRUE(report.ok()) << finished.out;
        // A failed run yields a null value, so the caller's checks on status and body fail instead
        // of reading a missing result.
        return report ? *report : core::Json();
    }

    // Maps each grant type to how often the peer served it, which is how the tests tell one
    // refresh from two.
    core::Json grants() {
        auto answer = http_client::send({.url = peer_->url("/test/grants")});
        EXPECT_TRUE(answer.ok());
        return answer ? core::parse_json(answer->body).value_or(core::Json()) : core::Json();
    }

    // Gathers the tool names of all listed connectors and checks each one's error on the way: null
    // when signed in, otherwise the text asking for a sign-in.
    std::vector<std::string> chat_tool_names(bool signed_in = true) {
        auto listed = runtime_.block_on(connectors_chat_tools(*state_));
        EXPECT_TRUE(listed.ok());
        std::vector<std::string> names;
        if (!listed) return names;
        for (const auto& connector : *listed) {
            const core::Json expected = signed_in ? core::Json() : core::Json(kSignInToUseText);
            EXPECT_EQ(connector["error"], expected);
            for (const auto& tool : connector["tools"]) names.push_back(tool["name"].get<std::string>());
        }
        return names;
    }

    runtime::Runtime runtime_;
    hubtest::IsolatedHome home_;
    std::unique_ptr<NodePeer> peer_;
    std::shared_ptr<platform::RecordingBrowserOpener> browser_ = std::make_shared<platform::RecordingBrowserOpener>();
    std::unique_ptr<ConnectorsState> state_;
    std::size_t opened_ = 0;
};

TEST_F(OAuthEndToEnd, signs_in_lists_the_tools_and_refreshes_an_expired_token_once) {
    make_state(std::chrono::seconds(60));
    // Unsigned, the server answers 401 and names its metadata.
    EXPECT_TRUE(chat_tool_names(false).empty());
    // The listing just made has to leave this entry behind; at() throws if it did not.
    EXPECT_EQ(state_->live.needs_sign_in.at(std::string(kId)),
              peer_->url("/.well-known/oauth-protected-resource/mcp"));

    auto signing = start_sign_in();
    // The browser has to run before get() below, since the command waits for its redirect and
    // would otherwise use up the 60 seconds.
    const core::Json report = browse("approve");
    EXPECT_EQ(report["status"], 200);
    EXPECT_EQ(report["body"], oauth::kSignedInPage);
    const auto answer = signing.get();
    ASSERT_TRUE(answer.ok()) << answer.error();

    // The settings state answered, the connector now an OAuth one with tokens.
    const core::Json& dto = (*answer)["connectors"].at(0);
    EXPECT_EQ(dto["id"], kId);
    EXPECT_EQ(dto["auth"], "oauth");
    EXPECT_EQ(dto["signed_in"], true);
    EXPECT_EQ(dto["status"], "connected");
    EXPECT_EQ(read_store().connectors.at(0).auth, AuthKind::oauth);
    EXPECT_FALSE(state_->live.needs_sign_in.contains(std::string(kId)));
    const auto tokens = secrets::get(kId).oauth;
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->token_endpoint, peer_->url("/token"));
    EXPECT_EQ(tokens->resource, peer_->url("/mcp"));
    EXPECT_TRUE(tokens->refresh_token);
    EXPECT_FALSE(tokens->expired());
    EXPECT_EQ(chat_tool_names(), std::vector<std::string>{"whoami"});
    EXPECT_EQ(grants(), core::Json({{"authorization_code", 1}}));

    // An expired set is renewed before the next connection, once.
    secrets::update(kId, [](Secret& secret) { secret.oauth->expires_at = 0; });
    // Without dropping the live client the next listing could go on using the open connection and
    // never look at the expiry.
    ASSERT_TRUE(runtime_.block_on(drop_client(*state_, std::string(kId))).ok());
    EXPECT_EQ(chat_tool_names(), std::vector<std::string>{"whoami"});
    // A second new connection shows that the renewed set was saved. Had it been used once and
    // lost, the refresh count below would be 2.
    ASSERT_TRUE(runtime_.block_on(drop_client(*state_, std::string(kId))).ok());
    EXPECT_EQ(chat_tool_names(), std::vector<std::string>{"whoami"});
    EXPECT_EQ(grants(), core::Json({{"authorization_code", 1}, {"refresh_token", 1}}));
    const auto renewed = secrets::get(kId).oauth;
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->access_token, tokens->access_token);
    EXPECT_FALSE(renewed->expired());
    // The refresh replaces the access token but stays with the client registered at sign-in.
    EXPECT_EQ(renewed->client_id, tokens->client_id);
}

TEST_F(OAuthEndToEnd, ends_without_tokens_when_the_user_denies_or_the_reply_is_forged) {
    make_state(std::chrono::seconds(60));
    struct Case {
        std::string_view mode;
        std::string expected;
    };
    // Both cases run against one connector and one peer, so the first must leave nothing behind
    // that the second would trip over.
    for (const Case& c : {Case{"deny", "Sign-in was refused: access_denied"},
                          Case{"tamper", std::string(oauth::kMismatchText)}}) {
        SCOPED_TRACE(c.mode);
        auto signing = start_sign_in();
        const core::Json report = browse(c.mode);
        // The listener answers 200 for a failed sign-in too; only the page tells the outcomes
        // apart.
        EXPECT_EQ(report["status"], 200);
        EXPECT_EQ(report["body"], oauth::kSignInFailedPage);
        const auto answer = signing.get();
        EXPECT_EQ(answer.error(), c.expected);
        EXPECT_FALSE(secrets::get(kId).oauth);
        EXPECT_EQ(read_store().connectors.at(0).auth, AuthKind::none);
    }
    // An empty object, not null: grants() gives null when its answer cannot be parsed, so a broken
    // query cannot pass as "no grants".
    EXPECT_EQ(grants(), core::Json::object());
}

TEST_F(OAuthEndToEnd, gives_up_when_no_browser_comes_back_in_time) {
    // Nothing calls browse() here, so the redirect never arrives and the half second always runs
    // out.
    make_state(std::chrono::milliseconds(500));
    const auto answer = start_sign_in().get();
    EXPECT_EQ(answer.error(), oauth::kTimedOutText);
    // The browser is opened on a thread of its own, which a busy machine may
    // run only after the wait is over.
    EXPECT_TRUE(browser_->wait_for_opened(1, std::chrono::seconds(30)));
    EXPECT_EQ(browser_->opened().size(), 1u);
    EXPECT_FALSE(secrets::get(kId).oauth);
}

}  // namespace
}  // namespace connectors

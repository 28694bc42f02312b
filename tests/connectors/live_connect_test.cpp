/*
 * Checks how a connection is opened, reused, refused and dropped, and which credentials go out
 * with the handshake. The tests build a resolved connector, optionally store a secret under its
 * id, and call connect with a policy that is open to custom connectors unless stated. They then
 * compare three things: the returned client or error, the headers the fake server saw, and the
 * live state. Refusals made before any request differ from failures reported by the server in
 * which marks they leave, so many tests seed a mark first to see whether it survives.
 */
#include "connectors/editing.h"
#include "connectors/live_fixture.h"
#include "connectors/oauth/tokens.h"
#include "connectors/resolve.h"

#include <gtest/gtest.h>

namespace live_test {
namespace {

using connectors::AuthKind;
using connectors::Resolved;
using connectors::Secret;

constexpr const char* kId = "u-0123456789";

class LiveConnect : public LiveTest {
protected:
    core::Result<std::shared_ptr<connectors::client::Client>> connect(const Resolved& connector,
                                                                      connectors::Policy policy = {}) {
        return run(connectors::connect(state, connector, std::move(policy)));
    }
    // Stores the secret under kId, apart from the connector itself. A connector built with another
    // id therefore does not see it.
    void put_secret(Secret secret) { connectors::secrets::put(kId, std::move(secret)); }
};

// Builds a token set whose client id and resource are fixed, since the tests vary only the rest.
// An absent expires_at counts as still fresh, while the value 1000 used below lies long in the
// past and counts as expired.
connectors::oauth::OAuthTokens tokens(std::string access, std::optional<std::int64_t> expires_at,
                                      std::optional<std::string> refresh_token, std::string token_endpoint) {
    connectors::oauth::OAuthTokens set;
    set.access_token = std::move(access);
    set.expires_at = expires_at;
    set.refresh_token = std::move(refresh_token);
    set.token_endpoint = std::move(token_endpoint);
    set.client_id = "client-1";
    set.resource = "https://connector.example/mcp";
    return set;
}

// org_value is placed on the connector and stored_value in the secret store. An empty sent means
// that neither header may appear in the handshake.
struct HeaderCase {
    const char* what;
    std::optional<std::string> org_value;
    std::optional<std::string> stored_value;
    std::optional<std::string> header_name;
    std::optional<std::pair<std::string, std::string>> sent;
};

TEST_F(LiveConnect, HeaderAuthSendsTheChosenValueUnderItsName) {
    // An absent organisation value falls back to the stored one, but an empty one does not: with
    // "" and "k1" nothing is sent. A header name that is absent or empty becomes Authorization,
    // and the value goes out unchanged, with no scheme put before it.
    const HeaderCase cases[] = {
        {"stored value, no name", std::nullopt, "k1", std::nullopt, std::pair{"Authorization", "k1"}},
        {"stored value, empty name", std::nullopt, "k1", "", std::pair{"Authorization", "k1"}},
        {"stored value, own name", std::nullopt, "Token k1", "X-Key", std::pair{"X-Key", "Token k1"}},
        {"organisation value wins", "o1", "k1", "X-Key", std::pair{"X-Key", "o1"}},
        {"empty organisation value sends nothing", "", "k1", "X-Key", std::nullopt},
        {"empty stored value sends nothing", std::nullopt, "", std::nullopt, std::nullopt},
        {"no value sends nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [what, org_value, stored_value, header_name, sent] : cases) {
        SCOPED_TRACE(what);
        FakeMcp mcp;
        Resolved connector = resolved(http_connector(kId, "Docs", mcp.url(), AuthKind::header));
        connector.header_value = org_value;
        connector.header_name = header_name;
        put_secret(Secret{.header_value = stored_value});
        auto client = connect(connector);
        ASSERT_TRUE(client.ok()) << client.error();
        // A successful connect keeps its client under kId. Without this drop the next case could
        // be handed that client, and its own new fake would see no handshake.
        drop(kId);

        auto handshake = mcp.requests("initialize");
        ASSERT_EQ(handshake.size(), 1u);
        if (sent) {
            EXPECT_EQ(handshake[0].header(sent->first), sent->second);
        }
        // Both names are checked, so a value sent under the right name must not also go out under
        // the other.
        for (const char* name : {"Authorization", "X-Key"}) {
            if (!sent || sent->first != name) {
                EXPECT_FALSE(handshake[0].header(name).has_value()) << name;
            }
        }
    }
}

TEST_F(LiveConnect, AuthNoneSendsNoStoredValue) {
    FakeMcp mcp;
    // The secret is present on purpose: the connector's kind of sign-in decides whether it is
    // used, not the fact that it is stored.
    put_secret(Secret{.header_value = "k1"});
    ASSERT_TRUE(connect(resolved(http_connector(kId, "Docs", mcp.url()))).ok());
    EXPECT_FALSE(mcp.requests("initialize").at(0).header("Authorization").has_value());
}

TEST_F(LiveConnect, NoSecretTravelsOverPlainHttpToAnotherHost) {
    hubtest::FakeHttpServer token_server;
    // Expecting zero requests turns any attempt to renew a token into a failure when verify is
    // called below.
    token_server.expect("POST", "/token").times(0);
    FakeMcp mcp;
    // 127.0.0.1 written as an IPv4-mapped IPv6 address: the URL rules count
    // it as another host, yet a request to it still reaches the fake here.
    std::string far = mcp.url();
    far.replace(far.find("127.0.0.1"), 9, "[::ffff:127.0.0.1]");
    struct ClearCase {
        const char* what;
        AuthKind auth;
        Secret secret;
    };
    const ClearCase cases[] = {
        {"header value", AuthKind::header, Secret{.header_value = "k1"}},
        {"fresh token", AuthKind::oauth,
         Secret{.oauth = tokens("at1", std::nullopt, std::nullopt, token_server.url("/token"))}},
        {"expired token is not even renewed", AuthKind::oauth,
         Secret{.oauth = tokens("at1", 1000, "rt1", token_server.url("/token"))}},
    };
    for (const auto& [what, auth, secret] : cases) {
        SCOPED_TRACE(what);
        put_secret(secret);
        // The errors are cleared for each case, so the text found afterwards was written by this
        // attempt and not by the one before.
        state.live.errors.clear();
        auto client = connect(resolved(http_connector(kId, "Docs", far, auth)));
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error(), connectors::kUrlSchemeText);
        EXPECT_EQ(state.live.errors[kId], connectors::kUrlSchemeText);
        EXPECT_FALSE(state.live.clients.contains(kId));
    }
    EXPECT_TRUE(token_server.verify());
    EXPECT_EQ(mcp.total(), 0u);

    // Without a secret to protect the address is tried as it is.
    auto open = connect(resolved(http_connector("u-00000000aa", "Open", far)));
    ASSERT_TRUE(open.ok()) << open.error();
    ASSERT_EQ(mcp.count("initialize"), 1u);
    EXPECT_FALSE(mcp.requests("initialize")[0].header("Authorization").has_value());
}

TEST_F(LiveConnect, OAuthWithoutTokensTriesWithoutHeaderAndMarksSignIn) {
    FakeMcp mcp;
    const std::string metadata = "http://127.0.0.1:1/.well-known/oauth-protected-resource/mcp";
    mcp.on("initialize", [&](const core::Json&, const core::Json&) { return FakeMcp::unauthorized(metadata); });
    // No secret is stored, so the handshake goes out bare and the server's refusal supplies the
    // metadata address. The caller's error and the entry in errors must be the same sign-in text.
    auto client = connect(resolved(http_connector(kId, "Docs", mcp.url(), AuthKind::oauth)));
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), connectors::kSignInToUseText);
    EXPECT_FALSE(mcp.requests("initialize").at(0).header("Authorization").has_value());
    ASSERT_TRUE(state.live.needs_sign_in.contains(kId));
    EXPECT_EQ(state.live.needs_sign_in[kId], metadata);
    EXPECT_EQ(state.live.errors[kId], connectors::kSignInToUseText);
    EXPECT_FALSE(state.live.clients.contains(kId));
}

TEST_F(LiveConnect, FreshTokensGoAsBearer) {
    FakeMcp mcp;
    put_secret(Secret{.oauth = tokens("at1", std::nullopt, std::nullopt, "http://127.0.0.1:1/token")});
    Resolved connector = resolved(http_connector(kId, "Docs", mcp.url(), AuthKind::oauth));
    // A header name set on the connector must have no effect with OAuth: the token goes under
    // Authorization as a bearer token.
    connector.header_name = "X-Key";
    ASSERT_TRUE(connect(connector).ok());
    auto handshake = mcp.requests("initialize").at(0);
    EXPECT_EQ(handshake.header("Authorization"), "Bearer at1");
    EXPECT_FALSE(handshake.header("X-Key").has_value());
}

TEST_F(LiveConnect, ExpiredTokensWithoutRefreshTokenSignOut) {
    FakeMcp mcp;
    const Secret stored{.oauth = tokens("at1", 1000, std::nullopt, "http://127.0.0.1:1/token")};
    put_secret(stored);
    // Seeded to show that this refusal sets the sign-in mark but leaves the recorded error alone.
    state.live.errors[kId] = "earlier failure";
    auto client = connect(resolved(http_connector(kId, "Docs", mcp.url(), AuthKind::oauth)));
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), connectors::oauth::kSignedOutText);
    // The check for presence has to come first, because reading with [] would itself insert an
    // empty value. The mark is empty here since no server was asked and so no metadata address is
    // known.
    ASSERT_TRUE(state.live.needs_sign_in.contains(kId));
    EXPECT_EQ(state.live.needs_sign_in[kId], std::nullopt);
    EXPECT_EQ(state.live.errors[kId], "earlier failure");
    // Signing out in this sense does not erase anything: the expired tokens stay in the store
    // exactly as they were.
    EXPECT_EQ(connectors::secrets::get(kId), stored);
    EXPECT_EQ(mcp.total(), 0u);
}

TEST_F(LiveConnect, RenewedTokensAreKeptBeforeTheHandshakeEvenWhenItFails) {
    hubtest::FakeHttpServer token_server;
    token_server.expect("POST", "/token")
        .body_where([](const std::string& body) { return body.find("refresh_token=rt1") != std::string::npos; })
        .reply(200, R"({"access_token":"at2","refresh_token":"rt2","expires_in":3600})")
        .reply_header("Content-Type", "application/json");
    FakeMcp mcp;
    // The handshake fails after the renewal has succeeded. The new tokens must be stored by then,
    // because a server may accept a refresh token only once and losing "rt2" would force a new
    // sign-in.
    mcp.on("initialize", [](const core::Json&, const core::Json&) { return hubtest::FakeReply{.status = 500}; });
    // The header value and the environment entry are there to show that saving renewed tokens
    // replaces only the OAuth part of the secret.
    put_secret(Secret{.header_value = "kept", .env = {{"A", "1"}},
                      .oauth = tokens("at1", 1000, "rt1", token_server.url("/token"))});

    auto client = connect(resolved(http_connector(kId, "Docs", mcp.url(), AuthKind::oauth)));
    ASSERT_FALSE(client.ok());
    EXPECT_TRUE(token_server.verify());
    // The handshake must already carry the renewed token, not the expired "at1".
    EXPECT_EQ(mcp.requests("initialize").at(0).header("Authorization"), "Bearer at2");
    const Secret after = connectors::secrets::get(kId);
    ASSERT_TRUE(after.oauth.has_value());
    EXPECT_EQ(after.oauth->access_token, "at2");
    EXPECT_EQ(after.oauth->refresh_token, "rt2");
    EXPECT_EQ(after.header_value, "kept");
    EXPECT_EQ(after.env.at("A"), "1");
    EXPECT_EQ(state.live.errors[kId], client.error());
}

TEST_F(LiveConnect, SuccessClearsEarlierMarksAndIsReused) {
    FakeMcp mcp;
    state.live.errors[kId] = "earlier failure";
    state.live.needs_sign_in[kId] = std::string("http://127.0.0.1:1/meta");
    const Resolved connector = resolved(http_connector(kId, "Docs", mcp.url()));
    auto first = connect(connector);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_FALSE(state.live.errors.contains(kId));
    EXPECT_FALSE(state.live.needs_sign_in.contains(kId));
    // Compares shared pointers, so the kept client must be the very object that was returned. The
    // second connect has to return it again without another handshake.
    EXPECT_EQ(state.live.clients[kId], first.value());

    auto second = connect(connector);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(mcp.count("initialize"), 1u);
}

TEST_F(LiveConnect, ALiveClientTheOrganisationNowRefusesIsDropped) {
    FakeMcp mcp;
    const Resolved connector = resolved(http_connector(kId, "Docs", mcp.url()));
    ASSERT_TRUE(connect(connector).ok());
    state.live.tools[kId] = {};

    // The policy changes while a client is live. It must be applied before the kept client is
    // reused, or a connector that is no longer allowed would go on working.
    const connectors::Policy closed{.allow_custom = false};
    auto refused = connect(connector, closed);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), connectors::kOnlyOrgConnectorsText);
    EXPECT_FALSE(state.live.clients.contains(kId));
    EXPECT_FALSE(state.live.tools.contains(kId));
    // A refusal by policy goes back to the caller only and is not recorded as a connection error.
    EXPECT_FALSE(state.live.errors.contains(kId));

    // The organisation's own connectors are not screened.
    Resolved org = connector;
    // The new id has no kept client, so this connect needs its own handshake, which brings the
    // count to 2.
    org.id = "org-7";
    org.org = true;
    EXPECT_TRUE(connect(org, closed).ok());
    EXPECT_EQ(mcp.count("initialize"), 2u);
}

TEST_F(LiveConnect, MissingCommandOrUrlChangesNothing) {
    Resolved no_command = resolved(stdio_connector(kId, "Tool", "node", {}));
    // The field is made absent after the connector is built, since the builder always fills it in.
    // The URL below is treated the same way.
    no_command.command.reset();
    Resolved no_url = resolved(http_connector(kId, "Docs", ""));
    no_url.url.reset();
    const std::pair<Resolved, std::string_view> cases[] = {{no_command, connectors::kNoCommandText},
                                                           {no_url, connectors::kNoUrlText}};
    for (const auto& [connector, text] : cases) {
        // Both marks are seeded again for each case, so neither can pass on what the other left. A
        // missing setting must neither add an error nor clear the earlier ones.
        state.live.errors[kId] = "earlier failure";
        state.live.needs_sign_in[kId] = std::nullopt;
        auto client = connect(connector);
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error(), text);
        EXPECT_EQ(state.live.errors[kId], "earlier failure");
        EXPECT_TRUE(state.live.needs_sign_in.contains(kId));
        EXPECT_FALSE(state.live.clients.contains(kId));
    }
}

TEST_F(LiveConnect, FindMatchesIdsExactlyAndFindsSwitchedOffConnectors) {
    auto off = http_connector(kId, "Docs", "https://docs.example/mcp");
    off.prefs.enabled = false;
    // The wanted connector is saved second, so taking the first entry would give the wrong name.
    // Being switched off does not hide it from find; refusing it is left to the caller.
    save({http_connector("u-aaaaaaaaaa", "Other", "https://other.example/mcp"), off});

    auto found = run(connectors::find(state, kId));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->first.name, "Docs");
    EXPECT_FALSE(found->first.prefs.enabled);

    auto upper = run(connectors::find(state, "U-0123456789"));
    ASSERT_FALSE(upper.ok());
    EXPECT_EQ(upper.error(), connectors::kNoSuchConnectorText);
}

TEST_F(LiveConnect, DropForgetsTheClientAndItsToolsWithoutTellingAnHttpServer) {
    FakeMcp mcp;
    ASSERT_TRUE(connect(resolved(http_connector(kId, "Docs", mcp.url()))).ok());
    state.live.tools[kId] = {};
    // This id has a tool list but no client, so dropping it checks that the tools go even when
    // there is no connection to close.
    state.live.tools["u-bbbbbbbbbb"] = {};
    state.live.errors[kId] = "kept";
    const std::size_t before = mcp.total();

    drop(kId);
    drop("u-bbbbbbbbbb");
    EXPECT_FALSE(state.live.clients.contains(kId));
    EXPECT_TRUE(state.live.tools.empty());
    EXPECT_EQ(state.live.errors[kId], "kept");
    // The total is compared with the count taken before both drops: an HTTP connector's client is
    // let go without a closing request. The recorded error also outlives the drop.
    EXPECT_EQ(mcp.total(), before);
}

}  // namespace
}  // namespace live_test

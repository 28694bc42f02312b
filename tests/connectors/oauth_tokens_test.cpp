// Token sets: expiry, their stored form, the token endpoint's answers, and
// the form POST and refresh grant against a scripted token endpoint.
#include "connectors/oauth/tokens.h"
#include "core/json.h"
#include "crypto/crypto.h"
#include "runtime/runtime.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace connectors::oauth {
namespace {

// A fixed clock for the calls that take the time as an argument, so that expected expiries are
// exact sums such as kNow + 3600. The calls without a time argument cannot be tested against it.
constexpr std::int64_t kNow = 1'800'000'000;

// Fills every optional field, so that one lost in storage or in a refresh shows up as a
// difference; tests reset what they want absent. The endpoint is a parameter because the request
// tests have to point it at their own server.
OAuthTokens sample_tokens(std::string token_endpoint = "https://as.example/token") {
    OAuthTokens tokens;
    tokens.access_token = "at-1";
    tokens.refresh_token = "rt-1";
    tokens.expires_at = kNow + 3600;
    tokens.token_endpoint = std::move(token_endpoint);
    tokens.client_id = "client-1";
    tokens.client_secret = "s3cret";
    tokens.secret_in_body = true;
    tokens.resource = "https://mcp.example/mcp";
    return tokens;
}

// The rule is that a token is expired once its expiry is at most 60 seconds ahead: kNow + 61 is
// still usable, kNow + 60 is not. A token without an expiry does not count as expired.
TEST(OAuthTokenSet, counts_as_expired_from_sixty_seconds_before_its_expiry) {
    OAuthTokens tokens = sample_tokens();
    struct Case {
        std::optional<std::int64_t> expires_at;
        bool expired;
    };
    // The smallest 64-bit value guards the arithmetic: taking 60 from it would overflow, which is
    // undefined for signed integers, so the comparison must not subtract the margin from an
    // unchecked expiry.
    for (const Case& c : {Case{std::nullopt, false}, Case{kNow + 61, false}, Case{kNow + 60, true},
                          Case{kNow, true}, Case{kNow - 5000, true},
                          Case{std::numeric_limits<std::int64_t>::min(), true}}) {
        tokens.expires_at = c.expires_at;
        EXPECT_EQ(tokens.expired_at(kNow), c.expired) << c.expires_at.value_or(-1);
    }
    tokens.expires_at.reset();
    EXPECT_FALSE(tokens.expired());
    // The form without an argument goes by the system clock, so the expiry is built from the real
    // time. Thirty seconds ahead lies well inside the 60 second margin, and a slow test run only
    // brings it closer.
    tokens.expires_at = static_cast<std::int64_t>(std::time(nullptr)) + 30;
    EXPECT_TRUE(tokens.expired());
}

TEST(OAuthTokenSet, is_stored_as_eight_members_in_order_and_reads_back_equal) {
    const OAuthTokens full = sample_tokens();
    // Only the three required members are set. The absent optionals must be written as null
    // instead of being left out, and the empty resource as an empty string; comparing text also
    // fixes the order of the members.
    OAuthTokens bare;
    bare.access_token = "a";
    bare.token_endpoint = "https://as/token";
    bare.client_id = "c";
    EXPECT_EQ(core::to_compact_json(tokens_to_json(bare)),
              R"({"access_token":"a","refresh_token":null,"expires_at":null,"token_endpoint":"https://as/token",)"
              R"("client_id":"c","client_secret":null,"secret_in_body":false,"resource":""})");
    // The round trip goes through text, not just through the JSON value, and covers both the
    // filled and the null form of each optional.
    for (const auto& tokens : {full, bare}) {
        const auto read = tokens_from_json(core::parse_json(core::to_compact_json(tokens_to_json(tokens))).value());
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, tokens);
    }
}

TEST(OAuthTokenSet, reads_old_and_incomplete_stored_forms) {
    // Everything beyond the three required members may be absent and then takes its default, while
    // an unknown member such as extra is ignored. Stored sets that lack resource or secret_in_body
    // therefore stay readable.
    const auto old = tokens_from_json(core::parse_json(R"({"access_token":"a","token_endpoint":"t","client_id":"c",
        "expires_at":12,"extra":true})").value());
    ASSERT_TRUE(old.ok()) << old.error();
    EXPECT_EQ(old->resource, "");
    EXPECT_FALSE(old->secret_in_body);
    EXPECT_EQ(old->expires_at, 12);
    EXPECT_FALSE(old->refresh_token);
    // One member is removed at a time from a complete set, so the error can only be about that
    // member and must name it.
    for (const std::string missing : {"access_token", "token_endpoint", "client_id"}) {
        core::Json json = tokens_to_json(sample_tokens());
        json.erase(missing);
        EXPECT_EQ(tokens_from_json(json).error(), fmt::format("missing field \"{}\"", missing));
    }
}

// The answer supplies the access token, the expiry and perhaps a new refresh token; the other five
// fields must come over from the previous set unchanged, since a later refresh needs them.
TEST(OAuthTokenAnswer, becomes_a_token_set_over_the_previous_one) {
    const OAuthTokens previous = sample_tokens();
    struct Case {
        std::string answer;
        std::optional<std::string> refresh_token;
        std::optional<std::int64_t> expires_at;
    };
    // Only an integer expires_in counts, and it is added to the given time: -10 gives kNow - 10. A
    // fraction or a text gives no expiry, and the previous one is not kept. The two huge numbers
    // test overflow: the first does not fit a signed 64-bit integer, the second fits but overflows
    // once kNow is added. A refresh token that is not a string, like 7, leaves the old one in
    // place.
    const std::vector<Case> cases = {
        {R"({"access_token":"new","expires_in":3600})", "rt-1", kNow + 3600},
        {R"({"access_token":"new","refresh_token":"rt-2","expires_in":-10})", "rt-2", kNow - 10},
        {R"({"access_token":"new","expires_in":3600.5})", "rt-1", std::nullopt},
        {R"({"access_token":"new","expires_in":"3600"})", "rt-1", std::nullopt},
        {R"({"access_token":"new","refresh_token":7,"expires_in":18446744073709551615})", "rt-1", std::nullopt},
        {R"({"access_token":"new","expires_in":9223372036854775807})", "rt-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto tokens = tokens_from_at(core::parse_json(c.answer).value(), previous, kNow);
        ASSERT_TRUE(tokens.ok()) << tokens.error();
        EXPECT_EQ(tokens->access_token, "new");
        EXPECT_EQ(tokens->refresh_token, c.refresh_token);
        EXPECT_EQ(tokens->expires_at, c.expires_at);
        EXPECT_EQ(tokens->token_endpoint, previous.token_endpoint);
        EXPECT_EQ(tokens->client_id, previous.client_id);
        EXPECT_EQ(tokens->client_secret, previous.client_secret);
        EXPECT_EQ(tokens->secret_in_body, previous.secret_in_body);
        EXPECT_EQ(tokens->resource, previous.resource);
    }
    // Null, an array, a number as token and an object without the member must all end in the same
    // error, so the shape has to be checked before the token is read.
    for (const core::Json& answer : {core::Json(), core::Json::array(), core::Json{{"access_token", 5}},
                                     core::Json{{"token", "x"}}}) {
        EXPECT_EQ(tokens_from_at(answer, previous, kNow).error(), kNoAccessTokenText) << answer.dump();
    }
}

// GoogleTest builds a new fixture for each test, so the list of recorded requests starts empty
// every time.
class OAuthTokenEndpoint : public testing::Test {
protected:
    // Blocks until the task has finished, so a test can look at the recorded requests straight
    // after the call.
    template <typename T>
    auto run(runtime::Task<T> task) {
        return runtime_.block_on(std::move(task));
    }
    runtime::Runtime runtime_;
    hubtest::FakeHttpServer server_;
};

TEST_F(OAuthTokenEndpoint, sends_the_client_secret_in_the_body_or_by_basic_authentication) {
    struct Case {
        std::optional<ClientCredentials> client;
        bool secret_in_body;
        std::string body;
        std::optional<std::string> authorization;
    };
    // The id holds a space and the secret a colon to show that both are joined as they are before
    // the base64 step; form-encoding them first would give a different header.
    const std::string basic = "Basic " + crypto::base64_encode("client 1:p:w");
    // With credentials, the flag chooses between a client_secret pair in the body and the
    // Authorization header, not both. The id is not added to the body here, so a caller that wants
    // it there must pass it as a pair. Without credentials the flag has no effect.
    const std::vector<Case> cases = {
        {ClientCredentials{"client 1", "p:w"}, true, "a=1&client_secret=p%3Aw", std::nullopt},
        {ClientCredentials{"client 1", "p:w"}, false, "a=1", basic},
        {std::nullopt, true, "a=1", std::nullopt},
        {std::nullopt, false, "a=1", std::nullopt},
    };
    for (const auto& c : cases) {
        server_.expect("POST", "/token").reply(200, R"({"access_token":"x"})");
        const auto answer = run(post_form(server_.url("/token"), {{"a", "1"}}, c.client, c.secret_in_body));
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ((*answer)["access_token"], "x");
        const auto sent = server_.requests().back();
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.header("Authorization"), c.authorization);
        EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(sent.header("Accept"), "application/json");
    }
    EXPECT_TRUE(server_.verify());
}

TEST_F(OAuthTokenEndpoint, names_the_reason_of_a_refusal) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // The description is preferred to the error code. One that is present but not a string gives
    // "rejected" and does not fall back to the code, as the third case shows; so do a body that is
    // not JSON and a bare redirect.
    const std::vector<Case> cases = {
        {400, R"({"error":"invalid_grant"})", "Sign-in failed: invalid_grant"},
        {400, R"({"error":"invalid_grant","error_description":"Grant expired"})", "Sign-in failed: Grant expired"},
        {400, R"({"error":"invalid_grant","error_description":12})", "Sign-in failed: rejected"},
        {500, "<html><body>Server error</body></html>", "Sign-in failed: rejected"},
        {302, "", "Sign-in failed: rejected"},
    };
    for (const auto& c : cases) {
        server_.expect("POST", "/token").reply(c.status, c.body);
        const auto answer = run(post_form(server_.url("/token"), {}, std::nullopt, false));
        EXPECT_EQ(answer.error(), c.expected) << c.body;
    }
    // A 200 whose body is not JSON is an answer without a token.
    server_.expect("POST", "/token").reply(200, "ok");
    // This goes through refresh because it is the step that requires an access token in the
    // answer.
    auto refreshed = run(refresh(sample_tokens(server_.url("/token"))));
    EXPECT_EQ(refreshed.error(), kNoAccessTokenText);
    EXPECT_TRUE(server_.verify());
}

TEST_F(OAuthTokenEndpoint, reports_an_endpoint_that_does_not_answer) {
    // The connection drops without a status, which must read differently from a refusal: the
    // message has its own prefix and names the host.
    server_.expect("POST", "/token").hang_up();
    const auto answer = run(post_form(server_.url("/token"), {}, std::nullopt, false));
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().starts_with("Sign-in server unreachable: ")) << answer.error();
    EXPECT_NE(answer.error().find("127.0.0.1"), std::string::npos) << answer.error();

    // Nor is an answer longer than an authorization server has reason to send.
    server_.expect("POST", "/token").reply(200, R"({"access_token":")" + std::string(kMaxAnswerBytes, 'x') + R"("})");
    const auto oversized = run(post_form(server_.url("/token"), {}, std::nullopt, false));
    ASSERT_FALSE(oversized.ok());
    EXPECT_EQ(oversized.error(),
              fmt::format("Sign-in server unreachable: response from {} exceeds the limit of {} bytes",
                          server_.base_url().substr(7), kMaxAnswerBytes));
}

TEST_F(OAuthTokenEndpoint, refreshes_with_the_refresh_token_grant) {
    OAuthTokens tokens = sample_tokens(server_.url("/token"));
    tokens.secret_in_body = false;
    // Without a secret the client is identified by the client_id pair alone, so no Authorization
    // header may appear.
    tokens.client_secret.reset();
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at-2","expires_in":60})");
    const auto refreshed = run(refresh(tokens));
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(server_.requests().back().body,
              "grant_type=refresh_token&refresh_token=rt-1&client_id=client-1&resource=https%3A%2F%2Fmcp.example%2Fmcp");
    EXPECT_FALSE(server_.requests().back().header("Authorization"));
    EXPECT_EQ(refreshed->access_token, "at-2");
    EXPECT_EQ(refreshed->refresh_token, "rt-1");
    // A lifetime of 60 seconds is used up by the expiry margin, so the new token counts as expired
    // at once.
    EXPECT_TRUE(refreshed->expired());

    // Without a resource only three pairs go; the secret goes last in the body.
    tokens.resource.clear();
    // The same set is reused with its old refresh token rt-1, since refresh returns a new set and
    // leaves its argument alone.
    tokens.client_secret = "s";
    tokens.secret_in_body = true;
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at-3","refresh_token":"rt-3"})");
    const auto again = run(refresh(tokens));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(server_.requests().back().body, "grant_type=refresh_token&refresh_token=rt-1&client_id=client-1&client_secret=s");
    EXPECT_EQ(again->refresh_token, "rt-3");
    // The answer has no expires_in, so the expiry of the old set must not be carried over to the
    // new token.
    EXPECT_FALSE(again->expires_at);
    EXPECT_TRUE(server_.verify());
}

TEST_F(OAuthTokenEndpoint, does_not_refresh_without_a_refresh_token) {
    OAuthTokens tokens = sample_tokens(server_.url("/token"));
    tokens.refresh_token.reset();
    // The check comes before any traffic: the endpoint is reachable, yet it must see no request.
    EXPECT_EQ(run(refresh(tokens)).error(), kSignedOutText);
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace connectors::oauth

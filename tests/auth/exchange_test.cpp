// Trading the code for the token, against the service played on loopback.
#include "auth/auth.h"

#include "core/json.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Clears both spellings of the proxy variables before a test runs; otherwise a proxy configured on
// the machine could receive the requests meant for the loopback service.
class Exchange : public testing::Test {
protected:
    Exchange() {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            env_.unset(name);
        }
    }
    hubtest::ScopedEnv env_;
    hubtest::FakeHttpServer service_;
};

TEST_F(Exchange, sends_the_code_and_verifier_and_reads_the_user) {
    service_.expect("POST", "/api/hub/exchange")
        .header("Accept", "application/json")
        .header("X-Hub-Brand", "quenda")
        .header("Content-Type", "application/json")
        .body(R"({"code":"c-1","code_verifier":"v-1"})")
        .reply(200, R"({"token":"tok-1","user":{"name":"Ada","email":"ada@example.com","id":7},"extra":true})");
    // The base address ends in two slashes while the expected path starts with one, so trailing
    // slashes must be dropped before the path is appended. The id and extra members of the answer
    // have no place in the result and must not disturb it.
    const auto result = auth::exchange_code(service_.base_url() + "//", "c-1", "v-1");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (auth::HubAuthResult{"tok-1", "Ada", "ada@example.com"}));
    EXPECT_TRUE(service_.verify());
    // No bearer token goes with the exchange.
    EXPECT_EQ(service_.requests().at(0).header("Authorization"), std::nullopt);
}

TEST_F(Exchange, reads_what_the_service_answers) {
    struct Case {
        int status;
        std::string body;
        std::string expected;  // the result as JSON, or the error
    };
    // The status is judged before the body: 201 succeeds, while a 400 that carries a token is
    // still an error. The token must be a JSON string, though an empty one passes; 7, a missing
    // token or a top-level array gives the missing-token error. User details are optional, so a
    // wrong type such as 5 for the name becomes null and leaves the email readable. 599 has no
    // standard reason phrase, so its message stops at the number.
    const Case cases[] = {
        {201, R"({"token":"tok-2"})", R"({"token":"tok-2","name":null,"email":null})"},
        {200, R"({"token":"","user":{"name":5,"email":"e@x"}})", R"({"token":"","name":null,"email":"e@x"})"},
        {200, R"({"token":"tok-3","user":"ada"})", R"({"token":"tok-3","name":null,"email":null})"},
        {400, R"({"token":"tok-4"})", "token exchange failed: HTTP 400 Bad Request"},
        {500, "", "token exchange failed: HTTP 500 Internal Server Error"},
        {599, "", "token exchange failed: HTTP 599"},
        {200, R"({"token":7})", "exchange response missing token"},
        {200, R"({"user":{}})", "exchange response missing token"},
        {200, R"(["tok-5"])", "exchange response missing token"},
    };
    for (const auto& c : cases) {
        // A server of its own per case, so that one case's expectation cannot answer another's
        // request.
        hubtest::FakeHttpServer service;
        service.expect("POST", "/api/hub/exchange").reply(c.status, c.body);
        const auto result = auth::exchange_code(service.base_url(), "c", "v");
        EXPECT_EQ(result ? core::to_compact_json(auth::to_json(*result)) : result.error(), c.expected) << c.body;
    }
}

TEST_F(Exchange, a_garbled_answer_is_described_without_quoting_it) {
    // The closing quote and brace are missing, so parsing stops inside the token. JSON parser
    // messages often quote the text they stopped at, and passing such a message on would put the
    // token into the error.
    service_.expect("POST", "/api/hub/exchange").reply(200, R"({"token":"tok-secret-9)");
    const auto result = auth::exchange_code(service_.base_url(), "c", "v");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("invalid exchange response: "));
    EXPECT_THAT(result.error(), Not(HasSubstr("tok-secret")));
}

TEST_F(Exchange, gives_up_on_a_service_that_does_not_answer) {
    service_.expect("POST", "/api/hub/exchange").reply(200, R"({"token":"late"})").delay(3s);
    const auto started = std::chrono::steady_clock::now();
    const auto result = auth::exchange_code(service_.base_url(), "c", "v", 300ms);
    // The 2 s bound lies between the 300 ms limit given to the call and the 3 s delay of the
    // answer: it leaves room for a slow machine, yet fails if the call waits for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("token exchange request failed: "));
    EXPECT_THAT(result.error(), HasSubstr("timed out"));
}

TEST_F(Exchange, a_dropped_connection_is_a_request_failure) {
    service_.expect("POST", "/api/hub/exchange").hang_up();
    const auto result = auth::exchange_code(service_.base_url(), "c", "v");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("token exchange request failed: "));
}

TEST_F(Exchange, never_sends_the_code_in_the_clear) {
    // The other tests here use plain http on loopback and are accepted; the same scheme with
    // another host is refused, and the error names the address.
    const auto result = auth::exchange_code("http://service.example", "c", "v");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("refusing the service address \"http://service.example\""));
    EXPECT_TRUE(service_.requests().empty());
}

}  // namespace

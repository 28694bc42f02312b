// The values and texts a sign-in is made of.
#include "auth/auth.h"

#include "core/json.h"
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(Pkce, challenge_is_the_s256_of_the_verifier) {
    // RFC 7636, Appendix B: the 32 random octets, their base64url form as the
    // verifier, and the challenge the service will check it against.
    const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37, 79,  250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,   88,  83,  132, 141, 121};
    const std::string verifier =
        crypto::base64url_encode(std::string_view(reinterpret_cast<const char*>(octets), sizeof(octets)));
    // 32 octets are 256 bits, which at 6 bits a character take 43 characters without padding. A
    // SHA-256 digest is 32 bytes as well, so the challenge has the same length.
    ASSERT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(auth::code_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// 64 hex digits fall inside the 43 to 128 characters that RFC 7636 allows a verifier, and use only
// characters it permits.
TEST(Pkce, verifiers_and_states_are_fresh_64_hex_digits) {
    const std::regex hex64("[0-9a-f]{64}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string verifier = auth::make_code_verifier();
        const std::string state = auth::make_state();
        EXPECT_TRUE(std::regex_match(verifier, hex64)) << verifier;
        EXPECT_TRUE(std::regex_match(state, hex64)) << state;
        EXPECT_EQ(auth::code_challenge(verifier).size(), 43u);
        seen.insert(verifier);
        seen.insert(state);
    }
    // 50 rounds put two values each into one set, so a repeated value, or a state equal to a
    // verifier, would leave fewer than 100.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(StartPath, knows_three_methods_exactly) {
    const std::pair<std::string, std::string> known[] = {
        {"password", "/auth/hub/password"}, {"sso", "/auth/hub/sso"}, {"google", "/auth/hub/google"}, {"", "/auth/hub/google"}};
    // The value_or turns an unexpected refusal into a plain mismatch with "?" instead of reading a
    // result that holds no value.
    for (const auto& [method, path] : known) EXPECT_EQ(auth::auth_start_path(method).value_or("?"), path) << method;
    // Case and spaces count here: " sso" is refused. hub_login accepts " sso ", so the trimming
    // has to happen before this function is reached.
    for (const char* method : {"Google", "SSO", " sso", "github"}) {
        EXPECT_EQ(auth::auth_start_path(method).error(), std::string("unsupported hub login method: ") + method);
    }
}

TEST(UrlEncode, keeps_only_unreserved_characters) {
    EXPECT_EQ(auth::urlencode("http://127.0.0.1:5000/callback"), "http%3A%2F%2F127.0.0.1%3A5000%2Fcallback");
    // The euro sign is escaped byte by byte as its three UTF-8 bytes, with upper-case hex digits,
    // and a space becomes %20 rather than a plus.
    EXPECT_EQ(auth::urlencode("aZ09-._~ +&=/?#%\xe2\x82\xac"), "aZ09-._~%20%2B%26%3D%2F%3F%23%25%E2%82%AC");
}

TEST(Callback, reads_code_state_and_error_from_the_request_line) {
    using Params = auth::CallbackParams;
    struct Case {
        std::string line;
        std::optional<Params> expected;
    };
    // Absent and empty differ: a bare "code" gives an empty string, no code gives nullopt. The
    // last duplicate wins, a plus is a space and %2B a plus. Broken escapes such as %4 or %zz stay
    // as written, while %ff decodes to a byte that is not valid UTF-8 and becomes U+FFFD.
    // Parameter names are matched as sent, so neither Code nor %63ode counts as code. The HTTP
    // method, the path and the version do not matter, but a line without a target yields no
    // parameters at all.
    const Case cases[] = {
        {"GET /callback?code=abc&state=s1 HTTP/1.1", Params{"abc", "s1", std::nullopt}},
        {"GET /any/path?state=s1&error=access_denied HTTP/1.1", Params{std::nullopt, "s1", "access_denied"}},
        {"GET /callback?code=1&code=2&state=x HTTP/1.1", Params{"2", "x", std::nullopt}},
        {"GET /callback?code=a%2Bb+c HTTP/1.1", Params{"a+b c", std::nullopt, std::nullopt}},
        {"GET /callback?code=%4&error=%zz HTTP/1.1", Params{"%4", std::nullopt, "%zz"}},
        {"GET /callback?code=%e2%82%AC HTTP/1.1", Params{"\xe2\x82\xac", std::nullopt, std::nullopt}},
        {"GET /callback?code=%ff HTTP/1.1", Params{"\xef\xbf\xbd", std::nullopt, std::nullopt}},
        {"GET /callback?Code=x&STATE=y&code HTTP/1.1", Params{"", std::nullopt, std::nullopt}},
        {"GET /callback?%63ode=x HTTP/1.1", Params{}},
        {"  POST   /cb?state=&code=z   ", Params{"z", "", std::nullopt}},
        {"GET /favicon.ico HTTP/1.1", Params{}},
        {"GET", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(auth::parse_callback(c.line), c.expected) << c.line;
}

TEST(Callback, pages_are_complete_http_answers) {
    // Content-Length counts the bytes of the body alone: "<p>x</p>" is 3 + 1 + 4 = 8.
    EXPECT_EQ(auth::html_response("<p>x</p>"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 8\r\n"
              "Connection: close\r\n\r\n<p>x</p>");
}

TEST(AuthResult, reaches_the_front_end_with_nulls_for_absent_values) {
    // Absent values stay in the object as null rather than being left out, so the keys are the
    // same for any result.
    EXPECT_EQ(core::to_compact_json(auth::to_json({"t", "N", std::nullopt})),
              R"({"token":"t","name":"N","email":null})");
}

}  // namespace

// URLs, origins, well-known addresses and form bodies as a browser reads and
// writes them: each table is checked against Node's URL and URLSearchParams.
#include "connectors/oauth/sign_in.h"
#include "connectors/oauth/tokens.h"
#include "connectors/oauth/url_rules.h"
#include "connectors/node_peer.h"
#include "core/json.h"

#include <gtest/gtest.h>
#include "support/peers.h"

namespace connectors::oauth {
namespace {

using connectors_test::node_available;
using connectors_test::run_node;

const std::vector<std::string> kUrls = {
    "https://mcp.example.com/mcp",
    "HTTP://Example.COM:80/a/../b/./c?x y#frag",
    "https://example.com:443/?q='\"",
    "http://127.0.0.1:8080/callback?code=a%20b&state=s",
    "http://[::1]:3000/x",
    "http://0x7f.1/",
    "  https://example.com/\tpath\n  ",
    "https://user:p@ss@example.com/",
    "https://bücher.example/mcp",
    "wss://example.com:443/socket",
    "ws://example.com:8080",
    "ftp://files.example.com:21/a",
    "ftp://files.example.com:80/a",
    "localhost:3000",
    "mailto:someone@example.com",
    "custom+scheme://Host.Example:99/p?q#f",
    "urn:isbn:0451450523",
    "file:///etc/hosts",
    // Not URLs.
    "example.com/mcp",
    "/relative/path",
    "http://",
    "https://exa mple.com/",
    "http://example.com:99999/",
    "",
};

// The third form covers the characters that form encoding treats differently from other
// percent-encoding: *-._ stay as they are, ~!'() are escaped, and a space becomes a plus sign. Its
// empty pair must still be written, as a lone "=".
const std::vector<Pairs> kForms = {
    {{"grant_type", "authorization_code"}, {"code", "a b+c&d=e"}},
    {{"scope", "read write"}, {"redirect_uri", "http://127.0.0.1:4000/callback"}},
    {{"*-._~!'()", "ünï €"}, {"", ""}},
};

// Repeated names stay separate pairs, empty pieces between ampersands vanish, and "b" without a
// sign has an empty value. In "+x+=%41%zz%2B" the name is " x " and the value "A%zz+", because a
// broken escape stays as text. %FF is not valid UTF-8 and becomes the replacement character.
const std::vector<std::string> kQueries = {
    "code=abc&state=s1&state=s2",
    "a=1&&b&=v&+x+=%41%zz%2B",
    "error=access_denied&error_description=The+user+said+%22no%22",
    "%FF=%C3%A9",
};

// Sends all three tables to Node in a single run, as one JSON argument, and gets back one object
// with a list per table in the same order. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value; unreadable output gives a null value, which the size checks in
// the tests then reject.
core::Json node_reading() {
    core::Json urls = core::Json::array();
    for (const auto& url : kUrls) urls.push_back(url);
    core::Json forms = core::Json::array();
    for (const auto& pairs : kForms) {
        core::Json list = core::Json::array();
        // Pairs travel as two-element arrays, since an object could not hold a repeated name or
        // promise their order.
        for (const auto& [name, value] : pairs) list.push_back(core::Json::array({name, value}));
        forms.push_back(list);
    }
    core::Json queries = core::Json::array();
    for (const auto& query : kQueries) queries.push_back(query);
    const core::Json input{{"urls", urls}, {"forms", forms}, {"queries", queries}};
    const auto finished = run_node("connector_peers/oauth_url_reference.mjs", {core::to_compact_json(input)});
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    auto parsed = core::parse_json(finished.out);
    EXPECT_TRUE(parsed.ok()) << finished.out;
    return parsed ? *parsed : core::Json();
}

// Node's answers are fetched once for the suite and shared by its tests, which only read them.
class OAuthUrls : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without Node the pointer stays null, and SetUp has to catch that before a test
        // dereferences it.
        if (node_available()) reference_ = new core::Json(node_reading());
    }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }
    void SetUp() override {
        HUB_NEED("node");
        ASSERT_TRUE(reference_) << "node did not read the addresses";
    }
    // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite.
    static core::Json* reference_;
};
core::Json* OAuthUrls::reference_ = nullptr;

TEST_F(OAuthUrls, read_urls_as_node_does) {
    const core::Json& expected = (*reference_)["urls"];
    // The loop indexes both lists by position, so a difference in length has to stop the test
    // first.
    ASSERT_EQ(expected.size(), kUrls.size());
    for (std::size_t i = 0; i < kUrls.size(); ++i) {
        SCOPED_TRACE(kUrls[i]);
        const auto parsed = parse_url(kUrls[i]);
        // A null entry means that Node refused the text, so parse_url must refuse it too.
        if (expected[i].is_null()) {
            EXPECT_FALSE(parsed.ok()) << parsed->href;
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->href, expected[i]["href"].get<std::string>());
        EXPECT_EQ(parsed->origin, expected[i]["origin"].get<std::string>());
        EXPECT_EQ(parsed->scheme, expected[i]["scheme"].get<std::string>());
    }
}

TEST_F(OAuthUrls, write_forms_as_node_does) {
    const core::Json& expected = (*reference_)["forms"];
    ASSERT_EQ(expected.size(), kForms.size());
    for (std::size_t i = 0; i < kForms.size(); ++i) EXPECT_EQ(form(kForms[i]), expected[i].get<std::string>());
}

TEST_F(OAuthUrls, read_query_pairs_as_node_does) {
    const core::Json& expected = (*reference_)["queries"];
    ASSERT_EQ(expected.size(), kQueries.size());
    for (std::size_t i = 0; i < kQueries.size(); ++i) {
        SCOPED_TRACE(kQueries[i]);
        core::Json got = core::Json::array();
        // Rebuilt in the shape Node returns, so one comparison covers names, values, order and
        // repeats.
        for (const auto& [name, value] : parse_form(kQueries[i])) got.push_back(core::Json::array({name, value}));
        EXPECT_EQ(got, expected[i]);
    }
}

TEST(OAuthUrlRules, tell_why_a_text_is_no_url_and_which_hosts_are_loopback) {
    // A text without a scheme gets its own error, apart from one that has a scheme but is
    // malformed.
    EXPECT_EQ(parse_url("example.com/mcp").error(), kRelativeUrlText);
    EXPECT_EQ(parse_url("http://exa mple.com").error(), kInvalidUrlText);
    struct Case {
        std::string_view url;
        bool loopback;
    };
    for (const Case& c : {Case{"http://127.0.0.1:5000/", true}, Case{"http://localhost/", true},
                          Case{"http://[::1]/", true}, Case{"http://127.1/", true}, Case{"http://10.0.0.1/", false},
                          Case{"http://localhost.example.com/", false}, Case{"http://127.example.com/", false},
                          Case{"http://127.0.0.1.nip.io/", false}, Case{"http://sub.localhost/", false},
                          Case{"http://2130706433/", true}, Case{"https://example.com/", false}}) {
        SCOPED_TRACE(c.url);
        // The result is dereferenced without a check, so each address in this table must be one
        // that parses.
        EXPECT_EQ(parse_url(c.url)->loopback, c.loopback);
    }
}

TEST(OAuthDiscoveryAddresses, insert_the_well_known_segment_before_the_path) {
    struct Case {
        std::string_view url;
        std::vector<std::string> expected;
    };
    // The order is part of the result: the address with the path comes first, then the one for the
    // whole origin. A path of just "/" leaves only the second. Trailing slashes, query and
    // fragment are dropped, while a port that is not the default stays. A text that is no URL
    // gives an empty list, not an error.
    const std::vector<Case> cases = {
        {"https://example.com/mcp",
         {"https://example.com/.well-known/oauth-protected-resource/mcp",
          "https://example.com/.well-known/oauth-protected-resource"}},
        {"https://example.com/", {"https://example.com/.well-known/oauth-protected-resource"}},
        {"https://example.com", {"https://example.com/.well-known/oauth-protected-resource"}},
        {"https://Example.com:8443/tenant/a///?q=1#f",
         {"https://example.com:8443/.well-known/oauth-protected-resource/tenant/a",
          "https://example.com:8443/.well-known/oauth-protected-resource"}},
        {"example.com/mcp", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(well_known(c.url, "oauth-protected-resource"), c.expected);
    }
}

TEST(OAuthDiscoveryAddresses, give_the_origin_or_say_why_there_is_none) {
    EXPECT_EQ(origin("https://Example.com:443/mcp?x#y").value(), "https://example.com");
    EXPECT_EQ(origin("http://127.0.0.1:9000/mcp").value(), "http://127.0.0.1:9000");
    // A scheme without a host has an opaque origin, which is written as the text "null" and counts
    // as success.
    EXPECT_EQ(origin("urn:x").value(), "null");
    EXPECT_EQ(origin("mcp.example.com").error(), "Invalid URL mcp.example.com: relative URL without a base");
}

TEST(OAuthPkce, verifiers_and_states_are_fresh_64_hex_digits) {
    const std::string first = random_token();
    const std::string second = random_token();
    EXPECT_NE(first, second);
    for (const auto& token : {first, second}) {
        // A PKCE verifier must have 43 to 128 characters from a restricted set; 64 hex digits meet
        // both limits and need no escaping in a URL.
        EXPECT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
}

}  // namespace
}  // namespace connectors::oauth

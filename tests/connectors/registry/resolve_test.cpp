// One list of connectors from the policy and the store, the policy's
// refusals of user connectors, and the chat's slugs.
#include "connectors/resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using connectors::Kind;
using connectors::Policy;

// Gives each connector a header value and a client secret but no client id, so a test can tell
// which credentials resolve_all passes on and which it holds back.
connectors::OrgConnector org(std::uint64_t id, bool required) {
    connectors::OrgConnector c;
    c.id = id;
    c.name = "Org " + std::to_string(id);
    c.url = "https://org.example/" + std::to_string(id);
    c.header_value = "org-secret";
    c.oauth_client_secret = "client-secret";
    c.required = required;
    return c;
}

// The numeric id 3 from the policy becomes "org-3", and that text is also the key under which the
// store keeps the user's switches for it. The organisation's connectors keep the policy's order,
// and the user's own come after them.
TEST(ResolveAll, puts_the_organisations_connectors_first_with_their_switches) {
    Policy policy;
    policy.connectors = {org(1, true), org(2, false), org(3, true)};
    connectors::Store store;
    // Switched off by the user although the policy requires it. The switch must lose, but the two
    // tool lists stored beside it must still come through.
    store.org_prefs["org-3"] = connectors::Prefs{false, {"drop"}, {"keep"}};
    connectors::StoredConnector mine;
    mine.id = "u-0000000001";
    mine.name = "Mine";
    mine.kind = Kind::stdio;
    mine.command = "tool";
    // Set to an empty string rather than left unset, to show that resolving turns it into no
    // client id at all.
    mine.oauth_client_id = "";
    mine.prefs.enabled = false;
    store.connectors = {mine};

    const auto all = connectors::resolve_all(store, policy);
    ASSERT_EQ(all.size(), 4U);
    EXPECT_EQ(all[0].id, "org-1");
    EXPECT_TRUE(all[0].prefs.enabled) << "required, never switched";
    EXPECT_EQ(all[1].id, "org-2");
    EXPECT_FALSE(all[1].prefs.enabled) << "optional, never switched";
    EXPECT_EQ(all[2].id, "org-3");
    EXPECT_TRUE(all[2].prefs.enabled) << "required wins over a stored switch";
    EXPECT_EQ(all[2].prefs.disabled_tools, std::vector<std::string>{"drop"});
    EXPECT_EQ(all[2].prefs.always_allow, std::vector<std::string>{"keep"});
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(all[i].org);
        EXPECT_EQ(all[i].kind, Kind::http);
        EXPECT_EQ(all[i].header_value, "org-secret");
        EXPECT_FALSE(all[i].oauth_client_secret) << "no client id, so no client secret";
    }
    EXPECT_EQ(all[3].id, "u-0000000001");
    // One expectation for three flags: a user's connector is neither the organisation's nor
    // required, and its stored switch is kept as it was.
    EXPECT_FALSE(all[3].org || all[3].required || all[3].prefs.enabled);
    EXPECT_EQ(all[3].command, "tool");
    EXPECT_FALSE(all[3].oauth_client_id) << "an empty stored client id is none";
}

// The counterpart of the empty client id in the test above: from the organisation an empty string
// counts as given. It stays "" instead of becoming none, and so the client secret is passed on
// with it.
TEST(ResolveAll, keeps_an_organisations_empty_client_id_and_its_secret) {
    Policy policy;
    auto c = org(5, false);
    c.oauth_client_id = "";
    policy.connectors = {c};
    const auto all = connectors::resolve_all({}, policy);
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].oauth_client_id, "");
    EXPECT_EQ(all[0].oauth_client_secret, "client-secret");
}

// One row of the table below. `refused` holds the exact text expected, or nothing when the
// connector is allowed.
struct RefusalCase {
    const char* why;
    Policy policy;
    Kind kind;
    std::optional<std::string> url;
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::optional<std::string_view> refused;
};

Policy with(bool custom, bool local, std::vector<std::string> allowlist) {
    Policy p;
    p.allow_custom = custom;
    p.allow_local = local;
    p.allowlist = std::move(allowlist);
    return p;
}

// Custom is checked before local, and local before the allowlist, and the first rule that refuses
// gives the text. With custom and local both off, a stdio connector is therefore told about
// custom, not about local.
TEST(Refusal, applies_the_rules_in_order) {
    using connectors::kNoLocalConnectorsText;
    using connectors::kNotOnAllowlistText;
    using connectors::kOnlyOrgConnectorsText;
    const auto none = std::nullopt;
    // The allowlist is matched against the URL for http and against the joined command line for
    // stdio. "npx" with "-y" and "server" becomes "npx -y server", which "npx *" matches; "npx"
    // alone has no space after it and is refused.
    const std::vector<RefusalCase> cases = {
        {"custom off refuses all", with(false, true, {"*"}), Kind::http, "https://a", none, {}, kOnlyOrgConnectorsText},
        {"custom off before local off", with(false, false, {}), Kind::stdio, none, "x", {}, kOnlyOrgConnectorsText},
        {"local off refuses a matching command", with(true, false, {"*"}), Kind::stdio, none, "x", {},
         kNoLocalConnectorsText},
        {"local off leaves http alone", with(true, false, {}), Kind::http, "https://a", none, {}, none},
        {"empty allowlist allows", with(true, true, {}), Kind::stdio, none, "anything", {}, none},
        {"scheme pattern in any case", with(true, true, {"https://*"}), Kind::http, "HTTPS://Example.COM/x", none, {},
         none},
        {"scheme pattern refuses another", with(true, true, {"https://*"}), Kind::http, "http://example.com", none, {},
         kNotOnAllowlistText},
        {"http without a URL", with(true, true, {"https://*"}), Kind::http, none, none, {}, kNotOnAllowlistText},
        {"command line matches", with(true, true, {"npx *"}), Kind::stdio, none, "npx", {"-y", "server"}, none},
        {"the space before * is needed", with(true, true, {"npx *"}), Kind::stdio, none, "npx", {},
         kNotOnAllowlistText},
        {"patterns are trimmed", with(true, true, {"  npx *\u00a0"}), Kind::stdio, none, "npx", {"a"}, none},
        {"the text is trimmed", with(true, true, {"https://a"}), Kind::http, " https://a\n", none, {}, none},
        {"? is literal", with(true, true, {"https://a?b"}), Kind::http, "https://axb", none, {}, kNotOnAllowlistText},
        {"? matches itself", with(true, true, {"https://a?b"}), Kind::http, "https://a?b", none, {}, none},
        {". is literal", with(true, true, {"a.b"}), Kind::http, "axb", none, {}, kNotOnAllowlistText},
        {"regex syntax is literal", with(true, true, {"(a|b)[1]+{2}^$\\"}), Kind::http, "(a|b)[1]+{2}^$\\", none, {},
         none},
        {"anchored at both ends", with(true, true, {"example"}), Kind::http, "https://example.com", none, {},
         kNotOnAllowlistText},
        {"* spans no line break", with(true, true, {"a*b"}), Kind::http, "a\nb", none, {}, kNotOnAllowlistText},
        {"* may be empty", with(true, true, {"a*b"}), Kind::http, "ab", none, {}, none},
        {"empty pattern matches empty text", with(true, true, {""}), Kind::http, "  ", none, {}, none},
        {"empty pattern refuses text", with(true, true, {""}), Kind::http, "https://a", none, {}, kNotOnAllowlistText},
        {"a later pattern allows", with(true, true, {"x", "https://*"}), Kind::http, "https://a", none, {}, none},
        {"non-ASCII letters ignore case", with(true, true, {"https://ÜBER/*"}), Kind::http, "https://über/x", none, {},
         none},
    };
    for (const auto& c : cases) {
        const auto got = connectors::refusal(c.policy, c.kind, c.url, c.command, c.args);
        // The expected text is copied into a std::string so that both sides are the same optional
        // type; a row without a text expects std::nullopt.
        EXPECT_EQ(got, c.refused ? std::optional<std::string>(*c.refused) : std::nullopt) << c.why;
    }
}

// ASCII letters are lowered, and each run of other characters becomes one underscore, dropped at
// either end. The cut to 20 characters comes after that trimming, so
// "very_long_connector_name_here" keeps the underscore it is cut at. A name with nothing usable
// becomes "connector".
TEST(SlugFor, makes_short_ascii_slugs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GitHub", "github"},
        {"My  Server!", "my_server"},
        {"ünïcode", "n_code"},
        {"!!!", "connector"},
        {"", "connector"},
        {"Very Long Connector Name Here", "very_long_connector_"},
        {"__a__b__", "a_b"},
        {"ÀB", "b"},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(connectors::slug_for(name, {}), slug) << name;
}

// Numbers start at 2 and go up until a slug is free. The number is added after the cut, so a
// numbered slug can be longer than 20 characters: "very_long_connector_2" has 21.
TEST(SlugFor, numbers_a_slug_that_is_taken) {
    EXPECT_EQ(connectors::slug_for("GitHub", {"github"}), "github2");
    EXPECT_EQ(connectors::slug_for("GitHub", {"github", "github2"}), "github3");
    EXPECT_EQ(connectors::slug_for("Very Long Connector Name Here", {"very_long_connector_"}), "very_long_connector_2");
    EXPECT_EQ(connectors::slug_for("GitHub", {"GITHUB"}), "github") << "compared exactly";
}

}  // namespace

// Where a connector's secrets may go: the one address check that saving,
// connecting and every OAuth request pass, shown with two recorders on
// 127.0.0.1 and 127.0.0.2 that keep whatever reaches them.
#include "connectors/address_recorder.h"
#include "connectors/editing.h"
#include "connectors/live_fixture.h"
#include "connectors/oauth/tokens.h"
#include "connectors/oauth/url_rules.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace secret_address_test {
namespace {

using live_test::http_connector;
using live_test::LiveTest;
using live_test::resolved;

using connectors::AuthKind;
using connectors::Secret;
namespace oauth = connectors::oauth;

// The id under which connect_with_header stores its secret and the one it gives the connector, so
// connecting can find the value.
constexpr const char* kId = "u-00000000ab";
// The two secrets have different texts, so a recorder can tell which of them reached it.
constexpr const char* kHeaderSecret = "header-secret-1";
constexpr const char* kRefreshSecret = "refresh-secret-1";

TEST(SecretAddress, is_read_the_same_by_both_url_readers_or_refused) {
    struct Case {
        const char* text;
        oauth::Carries carries;
        // The href requests go to, or nothing with the refusal.
        std::optional<std::string> href;
        // Rows that end in std::nullopt without a refusal expect unreadable. In rows with an href
        // this field is not looked at.
        oauth::AddressRefusal refusal = oauth::AddressRefusal::unreadable;
    };
    using enum oauth::Carries;
    const Case cases[] = {
        {"  https://Example.COM:443/a/../b ", secret, "https://example.com/b"},
        {"https://bücher.example/mcp", secret, "https://xn--bcher-kva.example/mcp"},
        {"http://localhost:3000/x", secret, "http://localhost:3000/x"},
        {"http://127.1/", secret, "http://127.0.0.1/"},
        {"http://[::1]:9/", secret, "http://[::1]:9/"},
        {"http://mcp.example.com/", nothing, "http://mcp.example.com/"},
        {"http://mcp.example.com/", secret, std::nullopt, oauth::AddressRefusal::in_clear},
        {"http://10.0.0.1:8080/", secret, std::nullopt, oauth::AddressRefusal::in_clear},
        {"http://[::ffff:127.0.0.1]/", secret, std::nullopt, oauth::AddressRefusal::in_clear},
        {"http://[::ffff:127.0.0.1]/", nothing, "http://[::ffff:7f00:1]/"},
        {"ftp://files.example.com/", nothing, std::nullopt},
        {"https://a.example/x\\y", nothing, std::nullopt},
        {"https://a.example\\@b.example/", nothing, std::nullopt},
        {"https://user@a.example/", nothing, std::nullopt},
        {"https://a.example%40b.example/", nothing, std::nullopt},
        {"https://[fe80::1%25eth0]/token", nothing, std::nullopt},
        {"https://[::1/", nothing, std::nullopt},
        {"https://a.example:99999/", nothing, std::nullopt},
        {"example.com/mcp", nothing, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto checked = oauth::check_address(c.text, c.carries);
        // This has to be an ASSERT, because the branch below dereferences checked.url. It also
        // ends the whole test at the first row that differs, and the trace above names that row.
        ASSERT_EQ(checked.url.has_value(), c.href.has_value());
        if (c.href) {
            EXPECT_EQ(checked.url->href, *c.href);
        } else {
            EXPECT_EQ(checked.refusal, c.refusal);
        }
    }
}

// The helpers reach the three users of an address separately, so a refusal by one of them cannot
// hide that another would have let the address through.
class SecretRoutes : public LiveTest {
protected:
    // In the first astray address, a reader that takes the backslash as a slash sees the host near
    // and a path, while one that takes everything before the @ as user info sees the host far.
    // Only far's port goes into the fe80 row, since that row brings its own host.
    SecretRoutes() {
        const std::string a = near.authority();
        const std::string b = far.authority();
        const std::string b_port = std::to_string(far.port());
        // Each of these sends curl to 127.0.0.2 if it is passed on as
        // written, or is not a URL both readers take.
        astray = {
            "http://" + a + "\\@" + b + "/mcp",
            "http://u:p@" + b + "/mcp",
            "http://" + a + "%5C@" + b + "/mcp",
            "http://[fe80::1%25lo]:" + b_port + "/mcp",
            "http://[::1/",
        };
        plain = "http://" + a + "/mcp";
    }

    // The form has no id, so this saves a new connector. The header value travels in the form
    // itself and does not depend on what connect_with_header stored.
    core::Result<core::Json> save_with_header(const std::string& url) {
        core::Json form{{"name", "Docs"}, {"kind", "http"}, {"url", url}, {"auth", "header"},
                        {"header_value", kHeaderSecret}};
        return run(connectors::connectors_save(state, std::move(form)));
    }
    // Goes straight to connect without saving first, so connect must refuse a bad address by
    // itself. The secret is put first because the connector built here names only the kind of
    // authentication, not the value.
    core::Status connect_with_header(const std::string& url) {
        connectors::secrets::put(kId, Secret{.header_value = kHeaderSecret});
        auto made = run(connectors::connect(state, resolved(http_connector(kId, "Docs", url, AuthKind::header)),
                                            connectors::Policy{}));
        if (!made.ok()) return made.take_error();
        return {};
    }
    // Posts a refresh grant straight to the endpoint with no connector involved, so only the check
    // inside post_form stands between the address and the token.
    core::Status refresh_at(const std::string& endpoint) {
        auto answer = run(oauth::post_form(endpoint, {{"grant_type", "refresh_token"}, {"refresh_token", kRefreshSecret}},
                                           oauth::ClientCredentials{"client", "client-secret"}, false));
        if (!answer.ok()) return answer.take_error();
        return {};
    }

    // Both recorders are members with initialisers, so they exist before the constructor body asks
    // for their authorities and ports. Each test gets its own fixture and with it empty request
    // lists.
    connectors_test::AddressRecorder near{"127.0.0.1"};
    connectors_test::AddressRecorder far{"127.0.0.2"};
    std::vector<std::string> astray;
    std::string plain;
};

TEST_F(SecretRoutes, an_address_read_two_ways_is_refused_by_save_connect_and_the_token_request) {
    for (const std::string& url : astray) {
        SCOPED_TRACE(url);
        const auto saved = save_with_header(url);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), connectors::kUrlInvalidText);

        const auto connected = connect_with_header(url);
        ASSERT_FALSE(connected.ok());
        EXPECT_EQ(connected.error(), connectors::kUrlInvalidText);

        const auto refreshed = refresh_at(url);
        ASSERT_FALSE(refreshed.ok());
        // The token request wraps its reason in kRejectedText, while save and connect return
        // kUrlInvalidText as it is. fmt::runtime is needed because the pattern is not checked as a
        // compile-time format string.
        EXPECT_EQ(refreshed.error(), fmt::format(fmt::runtime(oauth::kRejectedText), oauth::kUnreadableAddressText));
    }
    // Looked at after all the addresses have gone through all three routes. near must be empty
    // too: a refusal comes before any request, even to the host that one of the readers would have
    // picked.
    EXPECT_TRUE(far.requests().empty());
    EXPECT_TRUE(near.requests().empty());
}

// The counterpart of the test above: the same helpers with a readable address do reach a recorder,
// so the empty lists there come from refusals and not from recorders that hear nothing.
TEST_F(SecretRoutes, a_plain_loopback_address_takes_each_secret_to_its_host_only) {
    const auto saved = save_with_header(plain);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // The recorder answers 404, so connecting and refreshing fail after
    // their request arrived.
    EXPECT_FALSE(connect_with_header(plain).ok());
    EXPECT_FALSE(refresh_at(plain).ok());
    // The header value and the refresh token are looked for separately, since either request could
    // arrive without the other.
    EXPECT_TRUE(near.saw(kHeaderSecret));
    EXPECT_TRUE(near.saw(kRefreshSecret));
    EXPECT_TRUE(near.saw("POST /mcp HTTP/1.1"));
    EXPECT_TRUE(far.requests().empty());
}

}  // namespace
}  // namespace secret_address_test

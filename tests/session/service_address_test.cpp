// Where the service is, and where the bearer token may go.
#include "session/session.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks two session functions against tables of cases. check_service_address() must accept https
// to a remote host but plain http only to loopback, and otherwise return the fixed error text
// formatted with the address. hub_base_url() must choose an address from four environment
// variables, or fall back to a default, and refuse an insecure one.
TEST(ServiceAddress, carries_the_token_only_over_tls_or_to_this_machine) {
    const char* allowed[] = {
        "https://quenda.app",
        "HTTPS://acc.quenda.app:8443",
        "https://203.0.113.9/base",
        "http://127.0.0.1:5000",
        "http://127.9.8.7",
        "http://localhost:3000/",
        "http://LocalHost",
        "http://[::1]:8080",
    };
    for (const char* address : allowed) EXPECT_TRUE(session::check_service_address(address)) << address;

    // The host counts as a whole: what precedes @ is user information, and a name that merely
    // begins with localhost is another host. Short, hexadecimal and single-number forms of
    // loopback are refused too, as is a port above 65535.
    const char* refused[] = {
        "http://quenda.app",
        "http://192.168.1.10:5000",
        "http://128.0.0.1",
        "http://127.0.0.1.evil.test",
        "http://localhost.evil.test",
        "http://127.0.0.1@evil.test",
        "http://evil.test#@127.0.0.1",
        "http://localhost\\@evil.test",
        "http://0x7f.0.0.1",
        "http://2130706433",
        "http://127.1",
        "http://[::2]",
        "http://127.0.0.1:99999",
        "http://127.0.0.1:port",
        "https://",
        "https://:443",
        "ftp://quenda.app",
        "quenda.app",
        "/relative",
        "",
        "https://quenda .app",
    };
    for (const char* address : refused) {
        const auto checked = session::check_service_address(address);
        ASSERT_FALSE(checked) << address;
        EXPECT_EQ(checked.error(), fmt::format(fmt::runtime(session::kInsecureServiceAddressText), address));
    }
}

TEST(ServiceAddress, comes_from_the_environment_or_the_release_channel) {
    struct Case {
        std::optional<std::string> url, hub_url, env, hub_env;
        std::string expected;  // the address, or "refused"
    };
    // Spaces and trailing slashes are trimmed, and a value with nothing left, as in the second
    // row, counts as unset. The first address left decides even when it is refused: the last row
    // does not fall through to the valid second one.
    const Case cases[] = {
        {"  https://x.example///  ", "https://y.example", {}, {}, "https://x.example"},
        {" / / ", "https://y.example/", {}, {}, "https://y.example"},
        {"", {}, {}, {}, "https://quenda.app"},
        {{}, {}, {}, {}, "https://quenda.app"},
        {{}, {}, " Acceptance ", {}, "https://acc.quenda.app"},
        {{}, {}, {}, "acceptance", "https://acc.quenda.app"},
        {{}, {}, "staging", "acceptance", "https://quenda.app"},  // a set PLOTWRIGHT_ENV decides
        {{}, {}, "production", {}, "https://quenda.app"},
        {"http://127.0.0.1:4000/", {}, {}, {}, "http://127.0.0.1:4000"},
        {"http://quenda.app", "https://y.example", {}, {}, "refused"},
    };
    for (const auto& c : cases) {
        hubtest::ScopedEnv env;
        const std::pair<const char*, const std::optional<std::string>*> variables[] = {
            {"PLOTWRIGHT_URL", &c.url}, {"PLOTWRIGHT_HUB_URL", &c.hub_url},
            {"PLOTWRIGHT_ENV", &c.env}, {"PLOTWRIGHT_HUB_ENV", &c.hub_env}};
        for (const auto& [name, value] : variables) {
            // Unset as well as set, so a value from the caller's environment cannot decide a case.
            if (*value) env.set(name, **value); else env.unset(name);
        }
        const auto address = session::hub_base_url();
        EXPECT_EQ(address ? *address : "refused", c.expected) << c.url.value_or("(unset)");
        if (!address) {
            // The only refused row uses this address; another such row would need its own text
            // here.
            EXPECT_NE(address.error().find("http://quenda.app"), std::string::npos);
        }
    }
}

}  // namespace

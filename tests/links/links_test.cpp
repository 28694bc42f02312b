// What may be handed to the browser, and in which form.
#include "links/links.h"

#include "links/web_url.h"
#include "platform/browser_opener.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The answer of each of the three operations for one address: nothing when
// it is opened, else the refusal text.
constexpr auto kNotWebOrMail = links::kNotWebOrMailText;
constexpr auto kNotHttp = links::kNotHttpText;
constexpr auto kRefused = links::kRefusedLinkText;

std::optional<std::string> refusal(const core::Status& status) {
    if (status) return std::nullopt;
    return status.error();
}

TEST(OpenLinks, each_operation_admits_only_what_it_should) {
    // For each operation: nothing when the address is opened, else its refusal.
    struct Case {
        std::string url;
        std::optional<std::string_view> open, external, document;
    };
    const std::nullopt_t opened = std::nullopt;
    const Case cases[] = {
        {"https://example.com/a?b=c#d", opened, opened, opened},
        {"http://example.com", opened, opened, opened},
        {"HTTPS://EXAMPLE.COM/Path", opened, kNotHttp, opened},
        {"Mailto:someone@example.com", opened, kNotHttp, opened},
        {"mailto:", opened, kNotHttp, kRefused},
        {"https://example.com/a\tb", kNotWebOrMail, kNotWebOrMail, kRefused},
        {"https://example.com/\nx", kNotWebOrMail, kNotWebOrMail, kRefused},
        {"https://example.com/\x7f", kNotWebOrMail, kNotWebOrMail, kRefused},
        {"https://example.com/\xc2\x85", kNotWebOrMail, kNotWebOrMail, kRefused},  // C1 NEL
        {"http://example.com/a b", opened, opened, kRefused},
        {"https://example.com/\xc2\xa0", opened, opened, kRefused},  // no-break space
        {"https://example.com/\xe3\x80\x80", opened, opened, kRefused},  // ideographic space
        {"file:///etc/passwd", kNotWebOrMail, kNotHttp, kRefused},
        {"javascript:alert(1)", kNotWebOrMail, kNotHttp, kRefused},
        {"data:text/html,hi", kNotWebOrMail, kNotHttp, kRefused},
        {"ftp://example.com/", kNotWebOrMail, kNotHttp, kRefused},
        {"", kNotWebOrMail, kNotHttp, kRefused},
        {"https://", opened, opened, kRefused},            // no host
        {"https://exa mple.com", opened, opened, kRefused},
        {"https://[::1", opened, opened, kRefused},         // not a URL
        {"https://example.com:99999/", opened, opened, kRefused},
        {"https://user@/", opened, opened, kRefused},
        {"https://exa%00mple.com/", opened, opened, kRefused},  // forbidden after decoding
        {"https://256.1.1.1/", opened, opened, kRefused},      // ends in a number, not an address
    };
    for (const auto& c : cases) {
        platform::RecordingBrowserOpener browser;
        EXPECT_EQ(refusal(links::open_in_browser(browser, c.url)), c.open) << c.url;
        EXPECT_EQ(refusal(links::hub_open_external_url(browser, c.url)), c.external) << c.url;
        EXPECT_EQ(refusal(links::hub_open_document_link(browser, c.url)), c.document) << c.url;
        // A refusal starts nothing.
        const std::size_t admitted = !c.open.has_value() + !c.external.has_value() + !c.document.has_value();
        EXPECT_EQ(browser.opened().size(), admitted) << c.url;
    }
}

TEST(OpenLinks, plain_openers_pass_the_address_unchanged) {
    platform::RecordingBrowserOpener browser;
    const std::string address = "HTTP://Example.COM/a b?q=\"x\"";
    ASSERT_TRUE(links::open_in_browser(browser, address));
    ASSERT_TRUE(links::open_in_browser(browser, "mailto:x@example.com"));
    EXPECT_EQ(browser.opened(), (std::vector<std::string>{address, "mailto:x@example.com"}));
}

TEST(OpenLinks, document_links_open_as_a_browser_reads_them) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTPS://EXAMPLE.COM", "https://example.com/"},
        {"http://Example.com:80/a/./b/../c", "http://example.com/a/c"},
        {"https://example.com:443", "https://example.com/"},
        {"https://example.com:8443/x", "https://example.com:8443/x"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
        {"https:example.com", "https://example.com/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
        {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"https://b\xc3\xbc" "cher.example/", "https://xn--bcher-kva.example/"},
        {"https://example.com/\xc3\xa9t\xc3\xa9?q=\xc3\xa9#\xc3\xa9",
         "https://example.com/%C3%A9t%C3%A9?q=%C3%A9#%C3%A9"},
        {"https://example.com/a'b?x='y'", "https://example.com/a'b?x=%27y%27"},
        {"https://example.com/{a}^`", "https://example.com/%7Ba%7D%5E%60"},
        {"https://u:p@example.com/", "https://u:p@example.com/"},
        {"https://example.com/%2e%2E/a/%2e/b", "https://example.com/a/b"},
        {"mailto:J\xc3\xb6rg@example.com?subject=Hi", "mailto:J%C3%B6rg@example.com?subject=Hi"},
        {"MAILTO:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& [link, expected] : cases) {
        platform::RecordingBrowserOpener browser;
        const auto opened = links::hub_open_document_link(browser, link);
        ASSERT_TRUE(opened) << link << ": " << opened.error();
        EXPECT_EQ(browser.opened(), std::vector<std::string>{expected}) << link;
    }
}

TEST(OpenLinks, document_links_are_bounded_at_2048_bytes) {
    const std::string head = "https://example.com/";
    const std::string longest = head + std::string(links::kMaxDocumentLinkBytes - head.size(), 'a');
    platform::RecordingBrowserOpener browser;
    EXPECT_TRUE(links::hub_open_document_link(browser, longest));
    EXPECT_EQ(links::hub_open_document_link(browser, longest + "a").error(), links::kRefusedLinkText);
    EXPECT_EQ(browser.opened(), std::vector<std::string>{longest});
}

TEST(OpenLinks, a_failing_opener_is_reported) {
    platform::RecordingBrowserOpener browser;
    browser.set_failure("failed to open browser: No such file or directory");
    using Operation = core::Status (*)(platform::BrowserOpener&, std::string_view);
    for (const Operation operation : {&links::open_in_browser, &links::hub_open_external_url,
                                      &links::hub_open_document_link}) {
        const auto result = operation(browser, "https://example.com/");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "failed to open browser: No such file or directory");
    }
}

TEST(WebUrl, reads_the_parts_of_a_web_address) {
    const auto url = links::parse_web_url("https://Ann:s%20cret@Example.COM:8443/a/%7e?x#y");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "Ann");
    EXPECT_EQ(url->password, "s%20cret");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, (std::vector<std::string>{"a", "%7e"}));
    EXPECT_EQ(url->query, "x");
    EXPECT_EQ(url->fragment, "y");
    EXPECT_FALSE(links::parse_web_url("//example.com/relative"));
    EXPECT_FALSE(links::parse_web_url("ws://example.com/"));
}

}  // namespace

// The embedded front end served through a running shell, as a page loads it.
#include "assets/page_scheme.h"

#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "support/env.h"

#include <gtest/gtest.h>

namespace {

// Finds a header whatever the case of its name, as HTTP demands, and returns a copy of the first
// match. The sizes are compared first because std::equal reads as many characters of name as key
// has. The casts matter too: std::tolower is undefined for negative char values.
std::optional<std::string> header_of(const platform::SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return std::nullopt;
}

TEST(PageScheme, pages_load_the_embedded_front_end_with_their_policy) {
    hubtest::IsolatedHome home;
    const auto& table = assets::embedded_table();
    ASSERT_TRUE(table.ok()) << table.error();
    // The server is shared between the scheme handler and this test, which later asks it directly
    // for the expected body.
    auto server = std::make_shared<const assets::PageServer>(*table);

    platform::HeadlessShellOptions options;
    options.exit_when_last_window_closes = false;
    platform::HeadlessShell shell(options);
    shell.register_scheme("hubwindow", assets::page_scheme_handler(server));
    ASSERT_TRUE(shell.start());

    platform::WindowOptions window;
    window.label = "popover-control-panel-1";
    window.url = "hubwindow://localhost/control-panel.html";
    ASSERT_TRUE(shell.create_window(window).ok());
    auto page = std::make_shared<platform::RecordingDriver>();
    ASSERT_TRUE(shell.attach_driver(window.label, page).ok());
    // Waiting for the first load makes sure the page exists before it is told to fetch.
    ASSERT_TRUE(page->wait_for_loads(1));

    const auto html = page->fetch("hubwindow://localhost/control-panel.html");
    ASSERT_TRUE(html.ok()) << html.error();
    EXPECT_EQ(html->status, 200);
    // The shell must hand the body on unchanged, so it is compared with what the server answers
    // when asked without a shell.
    EXPECT_EQ(html->body, std::string(server->serve("hubwindow://localhost/control-panel.html").body_view()));
    const auto policy = header_of(*html, "Content-Security-Policy");
    ASSERT_TRUE(policy);
    // The configured policy has no hash, so finding one shows that the page's own policy arrived.
    EXPECT_NE(policy->find("'sha256-"), std::string::npos) << *policy;

    const auto missing = page->fetch("hubwindow://localhost/js/missing.js");
    // A 404 is still a delivered answer: the fetch succeeds and the status tells the rest.
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404);
}

}  // namespace

// install_chrome_extension: nothing to do when the extension is there,
// otherwise the store's page through the guarded opener.
#include "chrome_policy/install.h"

#include "core/json.h"
#include "platform/browser_opener.h"

#include <gtest/gtest.h>

namespace {

using slides_presence::SlidesPresence;

// The designated initialiser sets extension_installed alone and leaves the other fields at their
// defaults, so that one flag decides the outcome. Comparing the whole sorted JSON pins both keys
// and allows no extra one.
TEST(InstallChromeExtension, with_the_extension_installed_opens_nothing) {
    platform::RecordingBrowserOpener browser;
    const auto answer = chrome_policy::install_chrome_extension(SlidesPresence{.extension_installed = true}, browser);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(core::to_sorted_json(*answer), R"({"opened":false,"path":"none"})");
    EXPECT_TRUE(browser.opened().empty());
}

TEST(InstallChromeExtension, without_it_opens_the_store_page) {
    platform::RecordingBrowserOpener browser;
    // A running Chrome does not stand in for the extension: as extension_installed keeps its
    // default, the store page is still opened, exactly once.
    const auto answer = chrome_policy::install_chrome_extension(SlidesPresence{.chrome_running = true}, browser);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(core::to_sorted_json(*answer), R"({"opened":true,"path":"web_store"})");
    EXPECT_EQ(browser.opened(), std::vector<std::string>{chrome_policy::web_store_page_address()});
}

TEST(InstallChromeExtension, fails_with_the_openers_text) {
    platform::RecordingBrowserOpener browser;
    // The failure has to be set before the call. Its text must come back word for word, with no
    // prefix added on the way.
    browser.set_failure("failed to open browser: No such file or directory");
    const auto answer = chrome_policy::install_chrome_extension(SlidesPresence{}, browser);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "failed to open browser: No such file or directory");
}

}  // namespace

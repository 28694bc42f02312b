// The commands answered from what this build has: feature flags, the
// instance name, the store file, showing the calling window and the
// popovers' log line, each called from a page.
#include "core/env.h"
#include "dispatch_fixture.h"

#include "support/stderr_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace commands_test;
using hubtest::StderrCapture;

// These commands need no state of their own here: they answer from the environment, which tests
// change through home, and from the shell's windows.
class ShellCommands : public DispatchTest {
protected:
    // Feature switches of the machine running the tests must not leak in.
    void clear_feature_switches() {
        for (const auto& [name, value] : core::env_all()) {
            if (name.starts_with("PLOTWRIGHT_FEATURE_")) home.env().unset(name);
        }
    }
};

TEST_F(ShellCommands, feature_flags_lists_the_switched_on_features_in_lower_case_and_sorted) {
    clear_feature_switches();
    // "1" and "true" in any of these spellings switch a feature on; "yes" and "0" do not. The name
    // is what follows the prefix, in lower case, so Mixed9 is listed as mixed9. The features are
    // set out of order to show the sorting.
    home.env()
        .set("PLOTWRIGHT_FEATURE_SLIDE_EDITOR", "TRUE")
        .set("PLOTWRIGHT_FEATURE_AGENTS", "1")
        .set("PLOTWRIGHT_FEATURE_BETA", "yes")
        .set("PLOTWRIGHT_FEATURE_OFF", "0")
        .set("PLOTWRIGHT_FEATURE_Mixed9", "True");
    auto page = open("chart-1");
    const auto answer = page->invoke("feature_flags", Json::object());
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(*answer.json, (Json{"agents", "mixed9", "slide_editor"}));
}

TEST_F(ShellCommands, instance_name_and_store_file_follow_isolated_mode) {
    auto page = open("chart-1");
    // The blanks around the name must be trimmed.
    home.env().set("PLOTWRIGHT_INSTANCE", "  review-7 ");
    EXPECT_EQ(page->invoke("hub_instance_name", Json::object()).json, Json("review-7"));
    // In isolated mode the store is a full path inside the test's own application data folder, not
    // a bare file name.
    EXPECT_EQ(page->invoke("store_file", Json::object()).json, Json((home.app_data() / "pw-store.json").string()));

    // Ends isolated mode while PLOTWRIGHT_INSTANCE stays set: the name is then ignored and the
    // answer is null. The same page sees the change, so the environment is read at each call.
    home.env().unset("PLOTWRIGHT_EVAL");
    EXPECT_EQ(page->invoke("hub_instance_name", Json::object()).json, Json(nullptr));
    EXPECT_EQ(page->invoke("store_file", Json::object()).json, Json("pw-store.json"));
}

TEST_F(ShellCommands, show_current_window_shows_and_focuses_the_calling_window_and_answers_null) {
    // A second window, so that the test can tell focusing the caller from focusing some other
    // window.
    open("chart-front");
    auto page = open("popover-control-panel-1", kLocalPage, /*visible=*/false);
    // Lets the work of opening the windows finish before their state is read.
    ASSERT_TRUE(shell.settle());
    ASSERT_FALSE(shell.window_info("popover-control-panel-1")->visible);

    // No window is named in the arguments: the command finds it from the page that calls.
    const auto answer = page->invoke("hub_show_current_window", Json::object());
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_TRUE(answer.json->is_null());
    EXPECT_TRUE(shell.window_info("popover-control-panel-1")->visible);
    EXPECT_EQ(shell.focused_window(), "popover-control-panel-1");
    EXPECT_FALSE(shell.window_info("chart-front")->focused);
}

TEST_F(ShellCommands, popover_log_writes_one_line_tagged_with_the_calling_popover) {
    auto page = open("popover-menu-1");
    // Starts only after the page is open, so the text holds what the two calls print and nothing
    // from the set-up.
    StderrCapture captured;
    const auto logged = page->invoke("popover_log", {{"level", "warn"}, {"message", "no rows to show"}});
    // Lacks the message, so the call is refused while its arguments are read, before a line could
    // be written.
    const auto refused = page->invoke("popover_log", {{"level", "warn"}});
    const std::string text = captured.text();

    ASSERT_TRUE(logged.ok()) << *logged.error;
    EXPECT_TRUE(logged.json->is_null());
    EXPECT_EQ(refused.error,
              "invalid args `message` for command `popover_log`: command popover_log missing required key message");
    // The exact text covers both calls: one line from the first, tagged with the calling window's
    // label and the level, and none from the second.
    EXPECT_EQ(text, "[popover:popover-menu-1] warn: no rows to show\n") << "a refused call must print nothing";
}

}  // namespace

// The Hub's gate in a running shell: pages call through the real bridge.
#include "app_config/command_gate.h"

#include "app_config/context.h"
#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Starts a headless shell whose gate is built from the generated context's permissions. Its
// command handler answers with the command's own name and counts its calls, so a test can tell a
// command that reached the handler from one settled earlier.
class CommandGateTest : public testing::Test {
protected:
    CommandGateTest() : shell(options()) {
        auto context = app_config::generated_context();
        EXPECT_TRUE(context.ok());
        table = std::make_shared<const app_config::PermissionTable>(context->permissions());
        // The gate and the handler are both in place before the shell starts, so no page can call
        // without them.
        shell.set_command_gate(app_config::make_command_gate(table));
        shell.set_command_handler([this](platform::InvokeRequest request, platform::Responder respond) {
            ++handled;
            respond(platform::InvokeResponse::value(request.command));
        });
        EXPECT_TRUE(shell.start());
    }

    static platform::HeadlessShellOptions options() {
        platform::HeadlessShellOptions o;
        o.exit_when_last_window_closes = false;
        return o;
    }

    std::shared_ptr<platform::RecordingDriver> open(const std::string& label, const std::string& url) {
        platform::WindowOptions window;
        window.label = label;
        window.url = url;
        EXPECT_TRUE(shell.create_window(window).ok());
        auto page = std::make_shared<platform::RecordingDriver>();
        EXPECT_TRUE(shell.attach_driver(label, page).ok());
        // Waits for the page's first load, so the tests call from a loaded page.
        EXPECT_TRUE(page->wait_for_loads(1));
        return page;
    }

    platform::InvokeResponse call(const std::shared_ptr<platform::RecordingDriver>& page, const std::string& command) {
        return page->invoke(command, platform::Json::object());
    }

    // The order of the members matters: `home` is set up before the shell is built, and `shell`,
    // declared last, is destroyed first, while the counter its handler uses still exists.
    hubtest::IsolatedHome home;
    std::shared_ptr<const app_config::PermissionTable> table;
    std::atomic<int> handled{0};
    platform::HeadlessShell shell;
};

TEST_F(CommandGateTest, local_chart_pages_reach_hub_commands_and_allowed_builtins_only) {
    auto page = open("chart-1b4e28ba-2fa1-4d2b-9c0e-1f2a3b4c5d6e", "hubwindow://localhost/index.html");

    const auto own = call(page, "feature_flags");
    ASSERT_TRUE(own.ok()) << *own.error;
    EXPECT_EQ(*own.json, "feature_flags");

    // An allowed builtin is answered without the handler, which is why the count at the end is
    // still 1, from "feature_flags" alone.
    EXPECT_TRUE(call(page, "plugin:app|version").ok());
    const auto refused = call(page, "plugin:window|show");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(*refused.error, "Command plugin:window|show not allowed by ACL");
    EXPECT_EQ(*call(page, "plugin:dialog|open").error, "Command plugin:dialog|open not allowed by ACL");
    EXPECT_EQ(handled.load(), 1);
}

TEST_F(CommandGateTest, remote_pages_are_refused_everything_before_any_handler_runs) {
    // The label has the same form as the local chart page's, so the refusals come from the page's
    // address. Two of the commands below succeed from the local page.
    auto page = open("chart-9b4e28ba-2fa1-4d2b-9c0e-1f2a3b4c5d6e", "https://evil.example/index.html");
    for (const char* command : {"feature_flags", "plugin:app|version", "plugin:store|get"}) {
        const auto answer = call(page, command);
        ASSERT_FALSE(answer.ok()) << command;
        EXPECT_EQ(*answer.error, std::string("Command ") + command + " not allowed by ACL");
    }
    // A refusal alone would not show when it happened; the zero count shows that the handler was
    // never reached.
    EXPECT_EQ(handled.load(), 0);
}

TEST_F(CommandGateTest, windows_outside_the_patterns_keep_hub_commands_but_no_builtins) {
    // The address is local and only the label differs from a chart window's. The builtin refused
    // here is one that a chart window may call.
    auto page = open("stray", "hubwindow://localhost/index.html");
    EXPECT_TRUE(call(page, "feature_flags").ok());
    EXPECT_EQ(*call(page, "plugin:app|version").error, "Command plugin:app|version not allowed by ACL");
}

}  // namespace

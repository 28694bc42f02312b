// A running HeadlessShell behind the Hub's command gate, with a run time and
// the command dispatcher installed, in an isolated home. Pages are played by
// RecordingDrivers, so every call goes the whole way a page's call goes:
// page thread, gate, main thread, dispatcher, run time, answer.
#pragma once

#include "app_config/permissions.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "runtime/runtime.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace commands_test {

using core::Json;
using platform::InvokeResponse;

inline constexpr const char* kLocalPage = "hubwindow://localhost/index.html";
inline constexpr const char* kRemotePage = "https://pages.example.com/index.html";

inline platform::HeadlessShellOptions quiet_shell() {
    platform::HeadlessShellOptions options;
    // Tests open and close windows freely; exiting is not what they check.
    options.exit_when_last_window_closes = false;
    return options;
}

inline std::shared_ptr<const app_config::PermissionTable> hub_permissions() {
    auto table = app_config::resolve_capability(app_config::hub_capability());
    EXPECT_TRUE(table.ok()) << table.error();
    return std::make_shared<const app_config::PermissionTable>(std::move(table).value());
}

class DispatchTest : public testing::Test {
protected:
    DispatchTest() : shell(quiet_shell()), runtime(runtime::RuntimeOptions{2, 8}) {
        app.shell = &shell;
        app.runtime = &runtime;
        app.states = states;
        commands::install(shell, app, hub_permissions());
        EXPECT_TRUE(shell.start());
    }

    ~DispatchTest() override {
    // Commands reach the run time from the shell's loop: the loop ends first,
    // so no command is handed to a run time that is being destroyed. Pages
    // and their answers stay until the members go.
        shell.request_exit(0);
        static_cast<void>(shell.wait_for_exit(std::chrono::seconds(10)));
    }

    // Opens a window with a recording page and waits until the page loaded.
    std::shared_ptr<platform::RecordingDriver> open(const std::string& label, const std::string& url = kLocalPage,
                                                    bool visible = true) {
        platform::WindowOptions options;
        options.label = label;
        options.url = url;
        options.title = label;
        options.visible = visible;
        options.focus = visible;
        auto page = std::make_shared<platform::RecordingDriver>();
        auto created = shell.create_window(options);
        EXPECT_TRUE(created.ok()) << created.error();
        auto attached = shell.attach_driver(label, page);
        EXPECT_TRUE(attached.ok()) << attached.error();
        EXPECT_TRUE(page->wait_for_loads(1));
        return page;
    }

    // Members go in reverse: the run time stops (answering what it still
    // holds) while the shell that delivers those answers is still there.
    hubtest::IsolatedHome home;
    // Shared with the installed handler: a fixture registers what its
    // commands need in its constructor, before any page calls, as start-up
    // does before the first window.
    std::shared_ptr<commands::ManagedStates> states = std::make_shared<commands::ManagedStates>();
    platform::HeadlessShell shell;
    runtime::Runtime runtime;
    commands::AppHandle app;
};

}  // namespace commands_test

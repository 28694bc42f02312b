// A running headless shell with the window registry wired as the Hub wires
// it: every window gets a recording page, a destroyed window is cleaned up,
// and pages report to the registry's tables through the commands the chart
// front end uses ("report_mcp_op_result", "report_mcp_chart_ready", ...).
//
// The command handler here plays only the registry's side of those
// commands, so a test can act as the route that asks and as the page that
// answers, and watch the tables in between.
#pragma once

#include "support/stderr_capture.h"

#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "popup/app_state.h"
#include "popup/labels.h"
#include "popup/registry.h"
#include "runtime/runtime.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace popup_test {

using namespace std::chrono_literals;
using popup::Json;

// Long enough that only a broken Hub misses it on a loaded machine.
inline constexpr auto kGenerous = std::chrono::milliseconds(10s);

// A copy of a table's value, taken under its lock.
template <typename V>
std::unordered_map<std::string, V> snapshot(popup::Locked<std::unordered_map<std::string, V>>& table) {
    std::unordered_map<std::string, V> copy;
    EXPECT_TRUE(table.try_with([&](auto& value) { copy = value; }));
    return copy;
}
inline std::unordered_set<std::string> snapshot(popup::Locked<std::unordered_set<std::string>>& table) {
    std::unordered_set<std::string> copy;
    EXPECT_TRUE(table.try_with([&](auto& value) { copy = value; }));
    return copy;
}
inline std::optional<popup::McpResponse> result_of(popup::AppState& state, const std::string& label) {
    std::optional<popup::McpResponse> found;
    state.mcp_results.try_with([&](popup::McpResultTable& results) {
        if (const auto* result = results.find(label)) found = *result;
    });
    return found;
}

// Polls until `ready` holds; false after kGenerous.
template <typename Ready>
bool eventually(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

using hubtest::StderrCapture;

inline platform::HeadlessShellOptions quiet_options() {
    platform::HeadlessShellOptions options;
    // Tests close their windows; they are not about exiting.
    options.exit_when_last_window_closes = false;
    return options;
}

class PopupTest : public testing::Test {
protected:
    explicit PopupTest(platform::HeadlessShellOptions options = quiet_options());
    ~PopupTest() override;

    // The page of a window the shell opened; fails the test when it has none.
    std::shared_ptr<platform::RecordingDriver> page(const std::string& label);
    // Reactions given to every page opened from now on.
    void react_everywhere(std::string event, platform::RecordingDriver::Reaction reaction);
    // Makes the pages of new windows whose label begins with `prefix` fail.
    void fail_pages(std::string prefix);

    void settle() { ASSERT_TRUE(shell.settle()) << "the shell did not settle"; }
    int status_refreshes() const { return status_refreshes_.load(); }
    int close_requests(const std::string& label);

    // Declared in the order they must be made: the shell's handlers use the
    // state and the pages, and the run time's tasks use all of them.
    hubtest::IsolatedHome home;
    popup::AppState state;

private:
    void handle_command(platform::InvokeRequest request, platform::Responder respond);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<platform::RecordingDriver>> pages_;
    std::vector<std::pair<std::string, platform::RecordingDriver::Reaction>> reactions_;
    std::map<std::string, int> close_requests_;
    std::atomic<int> status_refreshes_{0};

protected:
    platform::HeadlessShell shell;
    popup::App app{shell, state};
    runtime::Runtime rt;
};

}  // namespace popup_test

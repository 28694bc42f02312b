// A running headless shell with this module's handlers installed as
// start-up installs them, recording pages in every window, scripted dialog
// answers and short waits.
//
// Pages answer "plotwright:request-save-before-close" the way set by
// save_behaviour(): report a save, report a failure, or stay silent. The
// command handler plays the chart front end's report_close_save_result.
#pragma once

#include "lifecycle/lifecycle.h"

#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lifecycle_test {

using namespace std::chrono_literals;
using core::Json;

inline constexpr auto kGenerous = std::chrono::milliseconds(10s);

template <typename Ready>
bool eventually(Ready ready) {
    return hubtest::eventually(ready, kGenerous);
}

enum class Save { reports_saved, reports_failure, silent };

class LifecycleTest : public testing::Test {
protected:
    LifecycleTest();
    ~LifecycleTest() override;

    // A chart window registered as create_chart_window registers one.
    std::string open_chart(const std::string& label, bool dirty);
    void open_window(const std::string& label, bool focus = true);
    bool is_dirty(const std::string& label);
    std::shared_ptr<platform::RecordingDriver> page(const std::string& label);

    // Dialogs are answered in this order; Cancel once the list runs out.
    void answer_dialogs(std::vector<platform::MessageAnswer> answers);
    void save_behaviour(const std::string& label, Save behaviour);
    // The labels whose pages were asked to save, in the order asked.
    std::vector<std::string> save_requests();
    int hub_window_opens() const { return hub_window_opens_.load(); }

    void settle() { ASSERT_TRUE(shell.settle()) << "the shell did not settle"; }
    // The exit code once the loop ended; nothing while it runs on.
    std::optional<int> exit_code(std::chrono::milliseconds wait = kGenerous) { return shell.wait_for_exit(wait); }

    hubtest::IsolatedHome home;
    popup::AppState state;
    lifecycle::LifecycleState life;

private:
    void handle_command(platform::InvokeRequest request, platform::Responder respond);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<platform::RecordingDriver>> pages_;
    std::map<std::string, Save> behaviours_;
    std::vector<std::string> save_requests_;
    std::deque<platform::MessageAnswer> answers_;
    std::atomic<int> hub_window_opens_{0};

protected:
    platform::HeadlessShell shell;
    runtime::Runtime rt;
    lifecycle::App app{shell, state, life, rt};
};

}  // namespace lifecycle_test

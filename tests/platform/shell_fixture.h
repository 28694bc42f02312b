// A running HeadlessShell in an isolated home, with every window and run
// event it delivers recorded as text ("focused a", "exit_requested 3").
#pragma once

#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace platform_test {

using platform::Json;

// Has no default case, so a compiler that checks enum switches can point out a missing kind. The
// "?" is reached only by a value outside those listed.
inline std::string kind_name(platform::WindowEventKind kind) {
    switch (kind) {
        case platform::WindowEventKind::focused: return "focused";
        case platform::WindowEventKind::blurred: return "blurred";
        case platform::WindowEventKind::moved: return "moved";
        case platform::WindowEventKind::resized: return "resized";
        case platform::WindowEventKind::close_requested: return "close_requested";
        case platform::WindowEventKind::destroyed: return "destroyed";
    }
    return "?";
}

// Overload for run events; the type of the kind selects it, so both handlers in the fixture can
// use one name.
inline std::string kind_name(platform::RunEventKind kind) {
    switch (kind) {
        case platform::RunEventKind::exit_requested: return "exit_requested";
        case platform::RunEventKind::exiting: return "exiting";
        case platform::RunEventKind::reopen: return "reopen";
    }
    return "?";
}

// Records events from the main thread for the test thread.
class EventLog {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Empties the log as it reads, so each check sees only the lines added since the previous
    // take, in the order they arrived.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// One value handed from another thread to the test.
template <typename T>
class Waiter {
public:
    // A second call replaces the earlier value.
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_.emplace(std::move(value));
        ready_.notify_all();
    }
    // Returns at once if the value is already there, and nullopt if the timeout passes first. The
    // value is copied out, not removed, so a later call gets it again.
    std::optional<T> get(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

inline platform::HeadlessShellOptions quiet_options() {
    platform::HeadlessShellOptions options;
    // Most tests close their only window; they are not about exiting.
    options.exit_when_last_window_closes = false;
    return options;
}

class ShellTest : public testing::Test {
protected:
    // Both handlers are registered before start(), so no event of the running loop can slip past
    // the logs. A failed start marks the test as failed but doesn't stop the constructor.
    explicit ShellTest(platform::HeadlessShellOptions options = quiet_options()) : shell(std::move(options)) {
        shell.on_window_event([this](platform::WindowEvent& e) { window_events.add(kind_name(e.kind) + " " + e.label); });
        shell.on_run_event([this](platform::RunEvent& e) {
            // The code is added only when the event carries one: "exit_requested 3", but plain
            // "reopen".
            run_events.add(kind_name(e.kind) + (e.exit_code ? " " + std::to_string(*e.exit_code) : ""));
        });
        EXPECT_TRUE(shell.start());
    }

    // The label doubles as the title, so a test names a window just once.
    static platform::WindowOptions window(const std::string& label, const std::string& url = "hubwindow://localhost/index.html") {
        platform::WindowOptions options;
        options.label = label;
        options.url = url;
        options.title = label;
        return options;
    }

    // Opens a window with a recording page in it and waits until it loaded.
    std::shared_ptr<platform::RecordingDriver> open(platform::WindowOptions options) {
        auto page = std::make_shared<platform::RecordingDriver>();
        const std::string label = options.label;
        auto created = shell.create_window(options);
        EXPECT_TRUE(created.ok()) << created.error();
        auto attached = shell.attach_driver(label, page);
        EXPECT_TRUE(attached.ok()) << attached.error();
        // Waits for the first load, so a test can use the page as soon as it has it.
        EXPECT_TRUE(page->wait_for_loads(1));
        return page;
    }
    std::shared_ptr<platform::RecordingDriver> open(const std::string& label) { return open(window(label)); }

    // The assertion leaves only this helper; after a failure the calling test carries on.
    void settle() { ASSERT_TRUE(shell.settle()) << "the shell did not settle"; }

    // Members are destroyed in reverse order, so the home and both logs outlast the shell, whose
    // handlers write to those logs. Keep the shell last.
    hubtest::IsolatedHome home;
    EventLog window_events;
    EventLog run_events;
    platform::HeadlessShell shell;
};

}  // namespace platform_test

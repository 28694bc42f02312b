// A running HeadlessShell whose chart windows get the chart page stand-in,
// with the Hub's side played by a scripted dispatcher: it records every
// command a page calls and answers as the Hub's commands do (boot payloads
// handed out once, reports answered null, exports and saves written to the
// path and answered with it), unless a test scripts another answer.
#pragma once

#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_page.h"
#include "core/json.h"
#include "platform/headless_shell.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace chart_stand_in_test {

using core::Json;
using platform::InvokeResponse;

struct Call {
    std::string window;
    std::string command;
    Json args;
};

class ScriptedHub {
public:
    using Answer = std::function<InvokeResponse(const Call&)>;

    // Unnamed exports and saves are written into `exports`.
    explicit ScriptedHub(std::filesystem::path exports);

    void set_boot(const std::string& label, Json payload);
    // Replaces the answer to one command from now on.
    void answer(const std::string& command, Answer answer);
    void install(platform::Shell& shell);

    std::vector<Call> calls() const;
    std::vector<Call> calls_from(const std::string& window) const;
    std::vector<Call> calls_named(const std::string& command) const;
    // Waits until `window` made at least `count` calls of `command`.
    bool wait_for(const std::string& window, const std::string& command, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    InvokeResponse handle(const Call& call);
    InvokeResponse write_picture(const Call& call, const std::string& body_key, bool decode, bool cancel_without_path);

    const std::filesystem::path exports_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    std::map<std::string, Json> boots_;
    std::map<std::string, Answer> answers_;
    int written_ = 0;
};

// Two 36-character UUID labels, as the Hub makes them.
inline const std::string kChart = "chart-5b0d7c52-9a1e-4c43-8f0e-2d6f3c1a7b90";
inline const std::string kRenderer = "chart-file-0e4f6a2b-7c1d-4e8f-9a3b-5c6d7e8f9a0b";

inline platform::HeadlessShellOptions quiet_shell() {
    platform::HeadlessShellOptions options;
    // Tests close windows freely; exiting is not what they check.
    options.exit_when_last_window_closes = false;
    return options;
}

class ChartPageTest : public testing::Test {
protected:
    ChartPageTest();

    // Opens a window booting from `payload` (none: no payload stored) and
    // waits until its page reported ready.
    void open_chart(const std::string& label, std::optional<Json> payload);
    // Sends an event to the window and waits until its page made `count`
    // calls of `command` in all.
    void send(const std::string& label, const std::string& event, const Json& payload, const std::string& command,
              std::size_t count = 1);
    // The calls the window made after its boot (the first four calls).
    std::vector<Call> calls_after_boot(const std::string& label) const;

    hubtest::IsolatedHome home;
    hubtest::TempDir files;
    ScriptedHub hub;
    platform::HeadlessShell shell;  // last: it goes first, while the hub it calls still exists
};

// A chart as the front end might have written it: members the page acts on
// and one it only carries.
inline Json sales_chart() {
    return Json{{"type", "line"},
                {"title", "Sales"},
                {"categories", {"Q1", "Q2"}},
                {"series", {{{"name", "EMEA"}, {"values", {1.5, 2}}}}},
                {"canvas", {{"width", 640}, {"height", 360}}},
                {"theme", {{"font", "Söhne"}, {"steps", {1, 2, 3}}}}};
}

// The chart as a page holds it: its data grid in step.
inline Json in_step(Json chart) {
    chart_stand_in::keep_in_step(chart);
    return chart;
}

}  // namespace chart_stand_in_test

// A running headless shell with a page that hears every event, a run time,
// the window registry and the status item's state, and this module's
// services over a record of their own, in an isolated home. Outside
// programs are played: the opener records what it was asked to open, the
// host's osascript answers as scripted, the browser records addresses.
#pragma once

#include "lifecycle/lifecycle.h"
#include "platform/browser_opener.h"
#include "platform/file_opener.h"
#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "popup/app_state.h"
#include "pptx_preview/outside_apps.h"
#include "pptx_preview/presentations.h"
#include "presence_probe/host_tools.h"
#include "runtime/runtime.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace preview_test {

namespace fs = std::filesystem;
using core::Json;
using namespace std::chrono_literals;

// Records every target, waited for or only started; fails all of them while
// a failure is set.
class RecordingOpener final : public platform::FileOpener {
public:
    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view> application) override;
    core::Status start(std::string_view target) override;
    void fail_with(std::optional<std::string> text);
    std::vector<fs::path> opened() const;

private:
    mutable std::mutex mutex_;
    std::vector<fs::path> opened_;
    std::optional<std::string> failure_;
};

// osascript as a test scripts it: not startable, an exit status, or a run
// that takes a while. The other tools find nothing.
class ScriptedTools final : public presence_probe::HostTools {
public:
    struct Behaviour {
        bool startable = false;
        int exit_status = 0;
        std::chrono::milliseconds runs_for{0};
    };

    void script(Behaviour behaviour);
    std::vector<std::string> scripts() const;

    bool process_running(std::span<const std::string_view>) override { return false; }
    core::Result<presence_probe::ToolRun> plutil_json(const fs::path&) override;
    core::Result<presence_probe::ToolRun> profiles_show_configuration() override;
    core::Result<presence_probe::ToolRun> osascript(std::string_view script) override;

private:
    mutable std::mutex mutex_;
    Behaviour behaviour_;
    std::vector<std::string> scripts_;
};

platform::HeadlessShellOptions quiet_shell();

class PreviewTest : public testing::Test {
protected:
    PreviewTest();
    ~PreviewTest() override;

    // Runs a task of the run time to its end.
    template <typename T>
    auto run(runtime::Task<T> task) {
        return rt.block_on(std::move(task));
    }

    // The payloads of an event the listening page has heard so far, after
    // the shell delivered what was sent.
    std::vector<Json> heard(const std::string& event);
    // The names of the events heard, in order, leaving out the status item's.
    std::vector<std::string> heard_names();
    // Puts a local file first in the list, as an opening does; its id.
    std::string listed(const fs::path& path);
    // A file with these bytes under the test's folder.
    fs::path file(const std::string& name, const std::string& bytes);

    hubtest::IsolatedHome home;
    hubtest::TempDir dir;
    popup::AppState windows;
    lifecycle::LifecycleState life;
    pptx_preview::Presentations record;
    pptx_preview::Services services{record};
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<ScriptedTools> tools = std::make_shared<ScriptedTools>();
    std::shared_ptr<platform::RecordingBrowserOpener> browser = std::make_shared<platform::RecordingBrowserOpener>();
    platform::HeadlessShell shell{quiet_shell()};
    runtime::Runtime rt{runtime::RuntimeOptions{2, 8}};
    pptx_preview::App app{shell, windows, life, rt, services};
    std::shared_ptr<platform::RecordingDriver> page = std::make_shared<platform::RecordingDriver>();
};

}  // namespace preview_test

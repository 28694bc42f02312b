// The file head's tests: a StandInHub in an isolated home whose renderers'
// renders can be held at a gate, and small decks (a labelled slide per page,
// chart pictures carrying their data in the PNG or none at all) written into
// a temporary folder and read back to see what a commit wrote.
#pragma once

#include "chart_channel/chart_channel.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "platform/headless_shell.h"
#include "popup/app_state.h"
#include "pptx_file/package.h"
#include "runtime/runtime.h"
#include "stand_in_hub.h"
#include "test_decks.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace head_test {

using core::Json;
namespace fs = std::filesystem;

// Holds the renders of renderer windows (not their warm-up) until opened.
class ExportGate {
public:
    void close();
    void open();
    // Blocks the page thread while closed; true when a render came through.
    void pass();
    // Waits until a render is being held; false after `limit`.
    bool wait_until_holding(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int holding_ = 0;
};

class HeadFixture : public testing::Test {
protected:
    HeadFixture();
    ~HeadFixture() override;

    chart_channel::Channel channel() { return hub.channel(); }

    template <typename T>
    auto run(runtime::Task<T> task) {
        auto result = runtime.block_on(std::move(task));
        EXPECT_TRUE(result.ok()) << result.error();
        return std::move(result).value();
    }

    // Writes the deck into the test's folder and answers its path.
    fs::path write_deck(const std::string& name, const pptx_file::Package& package);
    pptx_file::Package read_deck_file(const fs::path& path);

    std::vector<std::string> renderer_windows() const { return hub.renderer_windows(); }
    // Renderers opened from now on never report ready.
    void make_renderers_silent();

    // A chart window (not a renderer) showing `chart`, ready.
    std::string open_chart_window(const Json& chart);

    hubtest::IsolatedHome home;
    hubtest::TempDir dir;
    std::shared_ptr<ExportGate> gate = std::make_shared<ExportGate>();
    StandInHub hub;
    platform::HeadlessShell& shell = hub.shell;
    runtime::Runtime& runtime = hub.runtime;
    popup::AppState& state = *hub.state;
};

}  // namespace head_test

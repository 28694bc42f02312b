// The file head's world in-process, for its tests and its benchmark: a
// running headless shell whose chart and renderer windows are played by the
// chart page stand-in, the command dispatcher those pages talk to, and a run
// time. Renderer windows ("chart-file-" labels) get the page that
// `renderer_pages` makes, so a test can hold or silence them.
#pragma once

#include "chart_channel/chart_channel.h"
#include "commands/dispatcher.h"
#include "platform/headless_shell.h"
#include "platform/page_driver.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace head_test {

inline constexpr std::string_view kRendererPrefix = "chart-file-";

// Makes the page of a renderer window from the stand-in's page for it.
using RendererPages = std::function<std::shared_ptr<platform::PageDriver>(std::shared_ptr<platform::PageDriver> stand_in)>;

class StandInHub {
public:
    explicit StandInHub(RendererPages renderer_pages = nullptr);
    ~StandInHub();
    StandInHub(const StandInHub&) = delete;
    StandInHub& operator=(const StandInHub&) = delete;

    // The channel with waits short enough for tests.
    chart_channel::Channel channel();
    // The labels of the renderer windows that exist now.
    std::vector<std::string> renderer_windows() const;
    // Renderer windows made from now on get `pages`.
    void set_renderer_pages(RendererPages pages);

    std::shared_ptr<commands::ManagedStates> states = std::make_shared<commands::ManagedStates>();
    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    platform::HeadlessShell shell;
    runtime::Runtime runtime;
};

}  // namespace head_test

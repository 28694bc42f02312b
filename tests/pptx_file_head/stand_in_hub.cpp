#include "stand_in_hub.h"

#include "app_config/permissions.h"
#include "chart_stand_in/chart_page.h"
#include "popup/registry.h"
#include "session/session.h"

#include <cstdio>
#include <cstdlib>

namespace head_test {
namespace {

platform::HeadlessShellOptions quiet_shell() {
    platform::HeadlessShellOptions options;
    options.exit_when_last_window_closes = false;
    return options;
}

chart_stand_in::ChartPageOptions page_options() {
    chart_stand_in::ChartPageOptions options;
    options.answer_wait = std::chrono::milliseconds(5000);
    options.save_wait = std::chrono::milliseconds(5000);
    return options;
}

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "stand-in hub: %s\n", why.c_str());
    std::abort();
}

}  // namespace

StandInHub::StandInHub(RendererPages renderer_pages) : shell(quiet_shell()), runtime(runtime::RuntimeOptions{4, 16}) {
    states->manage(state);
    states->manage(std::make_shared<session::SessionState>());
    auto permissions = app_config::resolve_capability(app_config::hub_capability());
    if (!permissions.ok()) give_up(permissions.error());
    commands::install(shell, commands::AppHandle{&shell, &runtime, states},
                      std::make_shared<const app_config::PermissionTable>(std::move(permissions).value()));
    chart_stand_in::install_chart_pages(shell, page_options());
    set_renderer_pages(std::move(renderer_pages));
    // As the Hub's window events do: a window that is gone leaves the tables.
    shell.on_window_event([state = state](platform::WindowEvent& event) {
        if (event.kind == platform::WindowEventKind::destroyed) {
            static_cast<void>(popup::cleanup_closed_window(*state, event.label));
        }
    });
    if (!shell.start()) give_up("the headless shell did not start");
}

StandInHub::~StandInHub() {
    shell.request_exit(0);
    static_cast<void>(shell.wait_for_exit(std::chrono::seconds(10)));
}

void StandInHub::set_renderer_pages(RendererPages pages) {
    auto stand_in = chart_stand_in::chart_page_factory(page_options());
    shell.set_driver_factory(std::string(kRendererPrefix),
                             [stand_in, pages = std::move(pages)](const platform::WindowOptions& options) {
                                 std::shared_ptr<platform::PageDriver> page = stand_in(options);
                                 return pages ? pages(std::move(page)) : page;
                             });
}

chart_channel::Channel StandInHub::channel() {
    chart_channel::Timings timings;
    timings.ready_wait = std::chrono::milliseconds(3000);
    timings.ready_before_request = std::chrono::milliseconds(5000);
    timings.window_answer = std::chrono::milliseconds(10000);
    timings.renderer_start = std::chrono::milliseconds(3000);
    return chart_channel::Channel{popup::App{shell, *state}, timings};
}

std::vector<std::string> StandInHub::renderer_windows() const {
    std::vector<std::string> labels;
    for (const std::string& label : shell.window_labels()) {
        if (label.starts_with(kRendererPrefix)) labels.push_back(label);
    }
    return labels;
}

}  // namespace head_test

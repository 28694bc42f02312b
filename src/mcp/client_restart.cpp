#include "mcp/client_restart.h"

#include "core/env.h"
#include "core/files.h"
#include "core/json.h"
#include "mcp/connections.h"
#include "mcp/processes.h"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <thread>

namespace mcp::client_restart {
namespace {

using namespace std::chrono_literals;

constexpr int kQuitPolls = 25;
constexpr auto kQuitPollInterval = 200ms;
constexpr auto kReopenDelay = 400ms;

// How the desktop applications' programs are called on Linux.
struct KnownApplication {
    std::string_view name;
    std::vector<std::string> executables;
};

const KnownApplication kKnownApplications[] = {
    {"Claude", {"claude-desktop", "Claude"}},
    {"ChatGPT", {"chatgpt", "ChatGPT"}},
    {"ChatGPT Classic", {"chatgpt-classic"}},
    {"Cursor", {"cursor", "Cursor"}},
    {"Antigravity", {"antigravity", "Antigravity"}},
};

bool runs(const processes::ProcessInfo& process, const std::vector<std::string>& executables) {
    return std::any_of(executables.begin(), executables.end(), [&](const std::string& name) {
        return process.exe_name == name || process.argv0_name == name || process.name == name;
    });
}

std::vector<processes::ProcessInfo> application_processes(std::string_view app_name) {
    const auto executables = application_executables(app_name);
    auto all = processes::running_processes();
    std::erase_if(all, [&](const processes::ProcessInfo& process) { return !runs(process, executables); });
    return all;
}

}  // namespace

std::vector<std::string> application_executables(std::string_view app_name) {
    for (const auto& known : kKnownApplications) {
        if (known.name == app_name) return known.executables;
    }
    return {std::string(app_name)};
}

bool app_is_running(std::string_view app_name) { return app_is_running(app_name, processes::running_processes()); }

bool process_is_running(std::string_view process_name) {
    return process_is_running(process_name, processes::running_processes());
}

bool app_is_running(std::string_view app_name, std::span<const processes::ProcessInfo> table) {
    const auto executables = application_executables(app_name);
    return std::any_of(table.begin(), table.end(),
                       [&](const processes::ProcessInfo& process) { return runs(process, executables); });
}

bool process_is_running(std::string_view process_name, std::span<const processes::ProcessInfo> table) {
    return std::any_of(table.begin(), table.end(),
                       [&](const processes::ProcessInfo& process) { return process.name == process_name; });
}

core::Result<core::Json> restart_offer(std::string_view provider_id) {
    const auto provider = TRY(connections::parse_provider(provider_id));
    if (!connections::is_application(provider)) {
        return core::Json{{"running", false}, {"relaunchable", false}, {"appName", ""}};
    }
    const auto names = connections::application_names(provider);
    for (std::string_view name : names) {
        if (app_is_running(name)) return core::Json{{"running", true}, {"relaunchable", true}, {"appName", name}};
    }
    return core::Json{{"running", false}, {"relaunchable", true}, {"appName", names.front()}};
}

core::Status restart_client(std::string_view provider_id) {
    const auto provider = TRY(connections::parse_provider(provider_id));
    if (connections::is_application(provider)) {
        for (std::string_view name : connections::application_names(provider)) {
            if (app_is_running(name)) return restart_application(name);
        }
    }
    return core::fail("{} is not open.", connections::display_name(provider));
}

core::Status restart_application(std::string_view app_name) {
    const auto running = application_processes(app_name);
    if (running.empty()) return core::fail("{} is not open.", app_name);
    // The application's own process, not its helpers: the one whose parent
    // is not the application too. Quitting it ends the helpers.
    std::vector<processes::ProcessInfo> main_processes;
    for (const auto& process : running) {
        const bool helper = std::any_of(running.begin(), running.end(),
                                        [&](const processes::ProcessInfo& other) { return other.pid == process.parent; });
        if (!helper) main_processes.push_back(process);
    }
    const processes::ProcessInfo reopen = main_processes.front();

    bool quit_refused = false;
    for (const auto& process : main_processes) {
        if (::kill(process.pid, SIGTERM) != 0) {
            if (errno != ESRCH) quit_refused = true;
        }
    }
    for (int poll = 0; poll < kQuitPolls && app_is_running(app_name); ++poll) std::this_thread::sleep_for(kQuitPollInterval);
    if (app_is_running(app_name) && quit_refused) {
        return core::fail("{} did not quit. Save any open work, then try again.", app_name);
    }

    std::this_thread::sleep_for(kReopenDelay);
    const std::vector<std::string> arguments =
        reopen.arguments.size() > 1 ? std::vector<std::string>(reopen.arguments.begin() + 1, reopen.arguments.end())
                                    : std::vector<std::string>{};
    const auto program = reopen.exe.empty() ? std::filesystem::path(reopen.arguments.empty() ? "" : reopen.arguments[0])
                                            : reopen.exe;
    if (program.empty()) return core::fail("could not reopen {}", app_name);
    processes::Environment environment = core::env_all();
    auto started = processes::spawn_detached(program, arguments, environment);
    if (!started.ok()) return core::fail("could not reopen {}: {}", app_name, started.error());
    processes::reap_when_done(*started);
    return {};
}

}  // namespace mcp::client_restart

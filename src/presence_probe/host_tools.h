// The tools of the host system that the presence probes and the Slides focus
// command ask: the process list (`pgrep -x` on a Mac), and three macOS
// commands: `plutil` (Chrome's managed preferences as JSON), `profiles`
// (configuration profiles) and `osascript` (bringing a Chrome tab forward).
//
// Everything reaches them through HostTools, so tests can play any answer.
// On this system the process list is read from /proc, and the macOS commands
// do not exist: each answers "not available on this system", which their
// callers treat as a command that could not be started (nothing found, or
// the caller's fallback).
#pragma once

#include "core/result.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace presence_probe {

inline constexpr std::string_view kNotAvailableText = "not available on this system";

// A command that ran: its exit status and what it printed.
struct ToolRun {
    int exit_status = 0;
    std::string standard_output;

    // Ran and exited with status 0.
    bool succeeded() const { return exit_status == 0; }
};

class HostTools {
public:
    virtual ~HostTools() = default;

    // Whether a process runs under one of these exact names.
    virtual bool process_running(std::span<const std::string_view> names) = 0;
    // `plutil -convert json -o - <file>`. An error: the command could not be started.
    virtual core::Result<ToolRun> plutil_json(const std::filesystem::path& file) = 0;
    // `profiles show -type configuration`.
    virtual core::Result<ToolRun> profiles_show_configuration() = 0;
    // `osascript -e <script>`.
    virtual core::Result<ToolRun> osascript(std::string_view script) = 0;
};

// This system's tools: the process list read under `proc_root`; the macOS
// commands answer kNotAvailableText.
std::shared_ptr<HostTools> make_linux_host_tools(std::filesystem::path proc_root = "/proc");

// The process-wide tools of the running Hub.
HostTools& system_host_tools();

}  // namespace presence_probe

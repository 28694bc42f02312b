// The doctor: a read-only report of whether an agent can reach a running
// Hub now and how the AI clients on this computer are set up to start the
// adapter. It never launches the Hub, takes no lock and writes no file.
// Exit code 0 when the Hub answered its health probe, 1 when it did not.
#pragma once

#include "core/json_fwd.h"
#include "runtime/forward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mcp::doctor {

struct Report {
    std::string recommended_command;
    // "found" or "missing": the installed binary.
    std::string applications_binary;
    // Where it was found, and what was looked at.
    std::optional<std::string> installed_binary;
    std::vector<std::string> installed_binary_searched;
    std::optional<std::string> this_process;
    std::string local_bin_link;
    std::string mcp_port_file;
    std::optional<std::uint16_t> port;
    std::optional<std::string> bridge_error;
    std::vector<std::string> chart_labels;
    std::optional<std::string> windows_error;
    std::vector<std::string> client_config;
    bool ok = false;
};

runtime::Task<Report> collect_report();

// "OK" or "HUB_DOWN"; "ok", "install_app", "approve_sandbox" or "open_hub".
std::string status_word(const Report& report);
std::string suggested_next_step(const Report& report);

std::string text_report(const Report& report, bool setup);
core::Json json_report(const Report& report, bool setup);

// Reads "--json" and "--setup" from the arguments, prints the report to
// standard output and answers the exit code.
int run_doctor(const std::vector<std::string>& arguments);

}  // namespace mcp::doctor

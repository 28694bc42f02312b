#include "mcp/doctor.h"

#include "brand/brand.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "mcp/connect_config.h"
#include "mcp/connections.h"
#include "mcp/hub_client.h"
#include "mcp/json_text.h"
#include "mcp/processes.h"
#include "paths/paths.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>

#ifndef HUB_DOCS_URL
#define HUB_DOCS_URL "https://docs.quenda.app"
#endif

namespace mcp::doctor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetupDocs = HUB_DOCS_URL "/hub/mcp-setup.md";
constexpr const char* kSetupDocsJson = HUB_DOCS_URL "/hub/mcp-setup.json";
constexpr const char* kWindowsPath = "/mcp/windows";
constexpr std::string_view kPopoverPrefix = "popover-";
constexpr std::size_t kLabelsShown = 5;

// The port file is named as the user would look for it: "~/.quenda/mcp-port",
// or the isolated home's own.
constexpr const char* kNoPortFile = "Hub is not running (no {}). {}";
constexpr const char* kUnreachable =
    "Stale or unreachable {} ({}) \u2014 {}. A running Hub repairs this file itself within a few "
    "seconds, so retry before doing anything else; do not delete the file, because a live Hub that is merely slow "
    "to answer would then be replaced by a second one. If it persists, {}Tip: sandboxed agents often block "
    "127.0.0.1 even when Hub is up \u2014 if Hub windows are visible, approve loopback for the adapter and "
    "re-check.";
constexpr const char* kBlocked =
    "Port file says {}, but loopback HTTP was denied ({}). If this process is inside a sandboxed agent (Codex / "
    "ChatGPT / similar), approve network/loopback access for plotwright \u2014 Hub may still be healthy outside "
    "the sandbox. Re-run status after approval, or run --mcp-status in a normal Terminal.";
constexpr const char* kHttpStatus = "Hub answered on {} with HTTP {}. {}";

bool stat_ok(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);  // follows links: a dangling link is absent
}

std::string local_bin_link_state() {
    const auto home = paths::user_home_dir();
    if (!home.ok()) return "home dir unset";
    const fs::path link = *home / ".local" / "bin" / paths::kBrandWord;
    if (!stat_ok(link)) return "not installed";
    return fmt::format("found \u2192 {}", link.string());
}

std::string port_file_state() {
    const auto port_file = HubClient::port_file();
    if (!port_file) return "home dir unset";
    const fs::path& path = *port_file;
    if (!stat_ok(path)) return fmt::format("{} (missing)", path.string());
    const std::string content = core::to_utf8_lossy(core::read_file_bytes(path).value_or(std::string()));
    return fmt::format("{} ({})", path.string(), core::trim_unicode_whitespace(content));
}

std::vector<std::string> window_labels(const core::Json& answer) {
    std::vector<std::string> labels;
    if (!answer.is_object()) return labels;
    const auto windows = answer.find("windows");
    if (windows == answer.end() || !windows->is_array()) return labels;
    for (const auto& window : *windows) {
        if (!window.is_object()) continue;
        const auto label = window.find("window_label");
        if (label == window.end() || !label->is_string()) continue;
        const std::string text = label->get<std::string>();
        if (text.starts_with(kPopoverPrefix)) continue;
        labels.push_back(text);
    }
    return labels;
}

std::vector<std::string> client_config_lines() {
    const auto home = paths::user_home_dir();
    if (!home.ok()) return {fmt::format("home dir unset ({})", home.error())};
    const connections::ConnectionEnv env{*home};
    std::vector<std::string> lines;
    for (const auto provider : connections::kProviders) {
        const auto info = env.snapshot(provider);
        const char* state = info.error ? "error" : info.connected ? "connected" : "not connected";
        lines.push_back(fmt::format("{}: {} ({}, {})", connections::display_name(provider), state,
                                    info.detected ? "config found" : "no config", info.config_path));
    }
    return lines;
}

// "found → {path}", or "missing (searched {what})".
std::string installed_line(const Report& report) {
    if (report.installed_binary) return fmt::format("found \u2192 {}", *report.installed_binary);
    return fmt::format("missing (searched {})", fmt::join(report.installed_binary_searched, ", "));
}

}  // namespace

runtime::Task<Report> collect_report() {
    Report report;
    report.recommended_command = connect_config::recommended_binary_path().string();
    const auto installed = connect_config::find_installed_binary();
    report.applications_binary = installed.found ? "found" : "missing";
    if (installed.found) report.installed_binary = installed.found->string();
    report.installed_binary_searched = installed.searched;
    if (const auto self = processes::current_executable()) report.this_process = self->string();
    report.local_bin_link = local_bin_link_state();
    report.mcp_port_file = port_file_state();

    const std::string open_the_app = mcp::open_the_app();
    const auto port_file = HubClient::port_file();
    const std::string port_file_shown =
        port_file ? paths::display_path(*port_file) : std::string("~/") + paths::kProductFolderName + "/mcp-port";
    HubClient client;
    if (const auto port = HubClient::read_port()) {
        const ProbeOutcome outcome = co_await client.probe_alive(*port);
        switch (outcome.kind) {
            case ProbeOutcome::Kind::alive: report.ok = true; report.port = *port; break;
            case ProbeOutcome::Kind::unreachable:
                report.bridge_error = fmt::format(kUnreachable, port_file_shown, *port, outcome.failure, open_the_app);
                break;
            case ProbeOutcome::Kind::blocked: report.bridge_error = fmt::format(kBlocked, *port, outcome.failure); break;
            case ProbeOutcome::Kind::http_status:
                report.bridge_error = fmt::format(kHttpStatus, *port, outcome.status, open_the_app);
                break;
        }
        if (report.ok) {
            auto windows = co_await client.probe_get(*port, kWindowsPath);
            if (windows.ok()) {
                report.chart_labels = window_labels(*windows);
            } else {
                report.windows_error = windows.error();
            }
        }
    } else {
        report.bridge_error = fmt::format(kNoPortFile, port_file_shown, open_the_app);
    }
    report.client_config = client_config_lines();
    co_return report;
}

std::string status_word(const Report& report) { return report.ok ? "OK" : "HUB_DOWN"; }

std::string suggested_next_step(const Report& report) {
    if (report.ok) return "ok";
    if (report.applications_binary == "missing") return "install_app";
    if (report.bridge_error && core::ascii_lower(*report.bridge_error).find("sandbox") != std::string::npos) {
        return "approve_sandbox";
    }
    return "open_hub";
}

std::string text_report(const Report& report, bool setup) {
    std::string out;
    const auto line = [&out](std::string_view text) {
        out += text;
        out += '\n';
    };
    line(brand::agent_text("Plotwright MCP status (read-only \u2014 does not launch Hub)"));
    line(std::string(55, '='));
    line("");
    line("Binary");
    line(fmt::format("  recommended command: {}", report.recommended_command));
    line(fmt::format("  installed binary:   {}", installed_line(report)));
    if (report.this_process) line(fmt::format("  this process:       {}", *report.this_process));
    line(fmt::format("  ~/.local/bin link:  {}", report.local_bin_link));
    line("");
    line("Hub bridge");
    line(fmt::format("  mcp-port file:      {}", report.mcp_port_file));
    if (report.port) {
        line(fmt::format("  live /mcp/port:     http://127.0.0.1:{}/mcp/port OK", *report.port));
        if (report.windows_error) {
            line(fmt::format("  /mcp/windows:       ERROR \u2014 {}", *report.windows_error));
        } else {
            line(fmt::format("  open chart windows: {} (popovers excluded)", report.chart_labels.size()));
            const std::size_t shown = std::min(kLabelsShown, report.chart_labels.size());
            for (std::size_t i = 0; i < shown; ++i) line(fmt::format("    - {}", report.chart_labels[i]));
        }
    } else if (report.bridge_error) {
        line(fmt::format("  live bridge:        not reachable \u2014 {}", *report.bridge_error));
        line("  note: this command does not start Hub");
    }
    line("");
    line("Client config");
    for (const auto& client : report.client_config) line(fmt::format("  {}", client));
    line("");
    line(fmt::format("setup_docs: {}", kSetupDocs));
    if (setup) {
        line("");
        line("mcp.json");
        out += connect_config::mcp_json_snippet(report.recommended_command);
        line(fmt::format("setup_docs_json: {}", kSetupDocsJson));
    }
    line("");
    line(fmt::format("status: {}", status_word(report)));
    return out;
}

core::Json json_report(const Report& report, bool setup) {
    core::Json json{
        {"binary",
         {{"applications_binary", report.applications_binary},
          {"installed_binary", core::json_or_null(report.installed_binary)},
          {"installed_binary_searched", report.installed_binary_searched},
          {"local_bin_link", report.local_bin_link},
          {"recommended_command", report.recommended_command},
          {"this_process", core::json_or_null(report.this_process)}}},
        {"client_config", {{"providers", report.client_config}}},
        {"hub",
         {{"bridge", report.ok ? "ok" : "unreachable"},
          {"bridge_error", core::json_or_null(report.bridge_error)},
          {"chart_labels", report.chart_labels},
          {"mcp_port_file", report.mcp_port_file},
          {"open_chart_windows", report.chart_labels.size()},
          {"port", core::json_or_null(report.port)},
          {"windows_error", core::json_or_null(report.windows_error)}}},
        {"setup_docs", kSetupDocs},
        {"status", status_word(report)},
        {"suggested_next_step", suggested_next_step(report)},
    };
    if (setup) {
        json["mcp_json"] = connect_config::mcp_json_snippet(report.recommended_command);
        json["setup_docs_json"] = kSetupDocsJson;
    }
    return json;
}

int run_doctor(const std::vector<std::string>& arguments) {
    const auto has = [&](std::string_view flag) {
        return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), flag) != arguments.end();
    };
    const bool json = has("--json");
    const bool setup = has("--setup");
    std::optional<runtime::Runtime> runtime;
    try {
        runtime.emplace(runtime::RuntimeOptions{.worker_threads = 1});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Failed to start runtime: %s\n", error.what());
        return 1;
    }
    auto report = runtime->block_on(collect_report());
    if (!report.ok()) {
        std::fprintf(stderr, "Failed to start runtime: %s\n", report.error().c_str());
        return 1;
    }
    const std::string text = json ? to_sorted_pretty_json(json_report(*report, setup)) + "\n" : text_report(*report, setup);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return report->ok ? 0 : 1;
}

}  // namespace mcp::doctor

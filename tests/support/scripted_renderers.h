// Hidden chart renderers ("chart-file-" windows) whose page a test scripts.
//
// By default a renderer's page is the chart page stand-in, as in the Hub. A
// test can make every renderer opened from then on misbehave in the ways the
// real page can: never report a settled render, refuse an operation, or
// answer the placed-chart check with counts of its choosing; and it sees
// every export request a renderer received.
#pragma once

#include "chart_channel/chart_channel.h"
#include "chart_stand_in/chart_page.h"
#include "core/json.h"
#include "platform/headless_shell.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hubtest {

class RendererScript {
public:
    // Pages of renderers opened from now on load but never report anything
    // (or, with false, are chart pages again).
    void never_ready(bool silent = true);
    // The operation is answered {ok: false, error: `error`} (no error when nothing).
    void refuse(std::string op, std::optional<std::string> error);
    // "check_chart" is answered {ok: true, details: `details`}.
    void answer_check(core::Json details);
    // PNG exports write nothing and report `path` as written (800 x 600).
    void misreport_exports(std::string path);

    // The "plotwright:mcp-export-png" payloads every renderer got, oldest first.
    std::vector<core::Json> exports() const;

    // What the page does, asked on the page thread.
    bool is_never_ready() const;
    // The op result to report for `op`, without its request id; nothing to
    // leave the op to the chart page.
    std::optional<core::Json> scripted_answer(const std::string& op) const;
    // The export result to report, without its request id; nothing to leave
    // the export to the chart page.
    std::optional<core::Json> scripted_export() const;
    void record_export(const core::Json& payload);

private:
    mutable std::mutex mutex_;
    bool never_ready_ = false;
    std::map<std::string, std::optional<std::string>> refusals_;
    std::optional<core::Json> check_details_;
    std::optional<std::string> misreported_path_;
    std::vector<core::Json> exports_;
};

// How long a test's chart pages wait for the Hub: long enough that only a
// broken Hub misses it, short enough that a test of one does not hang.
chart_stand_in::ChartPageOptions patient_pages();

// Makes the pages of the shell's renderers follow `script` (installed for
// the "chart-file-" prefix, beside the chart pages of "chart-").
void install_scripted_renderers(platform::HeadlessShell& shell, std::shared_ptr<RendererScript> script,
                                chart_stand_in::ChartPageOptions options = patient_pages());

// The chart windows' waits in a test: seconds where the Hub waits longer, and
// `renderer_start` for a renderer's first ready report.
chart_channel::Timings quick_chart_timings(std::chrono::milliseconds renderer_start);

// The renderer windows the shell has open.
std::vector<std::string> renderer_labels(const platform::HeadlessShell& shell);

}  // namespace hubtest

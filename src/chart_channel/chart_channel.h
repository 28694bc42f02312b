// Asking a chart window to do one thing and waiting for its answer.
//
// A chart window is a page: the Hub cannot call into it and get a value
// back. So each request gets a fresh request id, is enrolled in one of
// AppState's pending tables, is delivered twice (a window-addressed event,
// and a script that calls the page's function once the page has it), and
// completes when the page calls the matching report command with that id.
// Before any request the window must have reported a settled render: the
// readiness wait, which is also offered on its own.
//
// The local HTTP API drives agents' chart windows through this, and the file
// heads and the slide editor drive their hidden renderers through it. Every
// failure is the (status, text) that routes answer unchanged.
#pragma once

#include "chart_channel/outcome.h"
#include "core/json.h"
#include "popup/app_state.h"
#include "runtime/forward.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chart_channel {

inline constexpr std::string_view kOpEvent = "plotwright:mcp-op";
inline constexpr std::string_view kExportPngEvent = "plotwright:mcp-export-png";

// How readiness was established.
inline constexpr std::string_view kAlreadyReady = "already_ready";
inline constexpr std::string_view kSettled = "settled";
inline constexpr std::string_view kChartDataPresent = "chart_data_present";

// How long the channel waits. The defaults are what agents are told; tests
// shorten them.
struct Timings {
    // The readiness wait when the caller gives no time-out.
    std::chrono::milliseconds ready_wait{15'000};
    // The readiness wait before an operation or a file the window writes.
    std::chrono::milliseconds ready_before_request{20'000};
    // A window's answer to an operation or a file it writes.
    std::chrono::milliseconds window_answer{45'000};
    // A hidden renderer's first ready report after it was created: it boots
    // a whole chart page, so it gets longer than a request's readiness wait.
    std::chrono::milliseconds renderer_start{30'000};
};

// The windows a request goes to (the shell and AppState) and how long it
// waits. Copied freely: both ends outlive every request.
struct Channel {
    popup::App windows;
    Timings timings{};
};

struct ReadyDetail {
    std::string reason;
    std::uint64_t revision = 0;
    std::uint64_t waited_ms = 0;
    bool operator==(const ReadyDetail&) const = default;
};

// Waits until the window reports a settled render. `timeout_ms`: at least
// 1 ms; Timings::ready_wait when absent. A window that never reports ready
// but holds chart data passes after the whole time-out ("chart_data_present").
//   404 "chart {} is not open", 404 "chart {} closed while waiting",
//   408 "chart {} is still rendering after {} ms; retry wait_for_chart_ready with a longer timeout_ms",
//   500 "failed to lock mcp ready map", 500 "failed to lock mcp chart data".
runtime::Task<Outcome<ReadyDetail>> wait_for_window_ready_detail(const Channel& channel, std::string label,
                                                                 std::optional<std::uint64_t> timeout_ms);
runtime::Task<Status> wait_for_window_ready(const Channel& channel, std::string label,
                                            std::optional<std::uint64_t> timeout_ms);

// The window's count of ready reports; 0 without one.
std::uint64_t ready_revision(popup::AppState& state, const std::string& label);

// Runs one operation in the window: 404 "window not found", the readiness
// wait's failures (Timings::ready_before_request), 500 "failed to lock
// pending mcp ops", 408 "chart op timed out" (Timings::window_answer). A
// reply channel closed without an answer is the result
// {ok: false, error: "chart op channel closed"}.
runtime::Task<Outcome<popup::McpOpResult>> run_chart_op(const Channel& channel, std::string label, std::string op,
                                                        core::Json args);

// An export's pixel size; either side may be left to the window.
struct ExportDimensions {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    // {"height": n|null, "width": n|null}
    core::Json to_json() const;
};

struct PngExportRequest {
    std::optional<std::string> file_path;
    std::optional<double> scale_factor;
    std::optional<std::string> background_color;
    std::optional<ExportDimensions> dimensions;
};

// What a request that has the window write a file is called on each side.
struct WindowFileRequest {
    std::string_view event;          // "plotwright:mcp-export-png", ...
    std::string_view page_function;  // "__plotwrightExportPng", ...
    std::string_view timed_out;      // the 408 text
    std::string_view failed;         // the 500 text: no path reported, or the reply dropped
};

// A chart window saving its chart as a PNG to {"filePath"}.
inline constexpr WindowFileRequest kSavePngRequest{"plotwright:mcp-save-png", "__plotwrightSavePng",
                                                   "png save timed out", "png save failed"};

// Waits for the window's readiness (Timings::ready_before_request), enrols in
// pending_mcp_exports, sends `message` with a fresh "requestId" as the event
// and to the page's function, and waits (Timings::window_answer) for the
// export report, which must name a file.
runtime::Task<Outcome<popup::McpExportResult>> ask_window_to_write(const Channel& channel, std::string label,
                                                                   core::Json message, WindowFileRequest what);

// Has the window write its chart as a PNG: 404 "window not found", the
// readiness wait's failures, 500 "failed to lock pending mcp exports", 408
// "png export timed out", 500 "png export failed" (no path reported, or the
// reply dropped).
runtime::Task<Outcome<popup::McpExportResult>> run_export_png(const Channel& channel, std::string label,
                                                              PngExportRequest request);

// True when an operation's details say it was skipped: {"skipped": true}.
bool op_skipped(const std::optional<core::Json>& details);

// The script that hands `payload_text` to the page: it looks for
// window.{function} every 100 ms, at most `tries` times, calls it with the
// arguments written by `call`, and stops once the call went through.
std::string page_call_script(std::string_view payload_text, std::string_view function, std::string_view call,
                             int tries);

// Emits the event to the window and runs the script in it, on the blocking
// pool; failures of either are ignored (the request then ends by its
// time-out).
runtime::Task<void> deliver_to_window(const Channel& channel, std::string label, std::string_view event,
                                      core::Json payload, std::string script);

}  // namespace chart_channel

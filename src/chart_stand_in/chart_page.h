// The chart window stand-in: what the web front end's chart page does in a
// chart window, played natively, so that the Hub's chart flows run end to
// end where there are no web views.
//
// It stands where the real front end stands and talks to the Hub the same
// way: only through commands invoked as its window and the events its window
// receives. It reaches no Hub module directly, so the Hub's flows are tested
// against the same surface the real page uses.
//
// What the page does, every step on its page thread, one request at a time in
// the order they arrive:
//
//   on load       get_window_boot {} -> the boot payload, or null.
//                 chart = its "initialCd" when that is an object (its data grid
//                 brought in step), else the blank chart (chart_document.h);
//                 file = its "initialFilePath" when it is non-blank text.
//                 patch_window_state {filePath: file or null, isDirty: false}
//                 report_mcp_chart_data {chartData: chart}
//                 report_mcp_chart_ready {ready: true}
//
//   "plotwright:mcp-op" {op, args, requestId}
//                 runs the op (chart_document.h). When it changed the chart:
//                 report_mcp_chart_data {chartData}, patch_window_state {isDirty: true}.
//                 report_mcp_op_result {requestId, ok, error?, details?,
//                                       resizeWidth?, resizeHeight?}
//
//   "plotwright:mcp-export-png" {backgroundColor, dimensions, filePath, requestId, scaleFactor}
//                 draws the chart PNG (chart_picture.h) at the requested size
//                 export_chart_png {pngBase64, filePath} -> the written path
//                 report_mcp_export_result {requestId, pngPath, width, height,
//                                           canvasWidth, canvasHeight}
//
//   "plotwright:mcp-save-png" {requestId, filePath}
//                 save_chart {pngBase64, filePath} -> the saved path, or null
//                 when the user cancelled the Hub's save dialog; once saved the
//                 window is bound to that file: patch_window_state {filePath, isDirty: false}
//                 report_mcp_export_result {requestId, pngPath, width, height, ...}
//
//   "plotwright:mcp-export-svg" {requestId, filePath}
//                 export_chart_svg {svgData, filePath} -> the written path
//                 report_mcp_export_result {requestId, pngPath: the SVG's path,
//                                           width, height, canvasWidth, canvasHeight}
//
//   "plotwright:mcp-apply-chart" {chartData, chartPatch, requestId}
//                 apply_chart_message (chart_document.h); when it changed the
//                 chart: report_mcp_chart_data, patch_window_state {isDirty: true};
//                 then report_mcp_chart_ready {ready: true} (the Hub cleared the
//                 ready flag when it sent the message)
//
//   "plotwright:request-save-before-close" (null)
//                 save_chart {pngBase64, filePath: the window's file, or null, so
//                 that the Hub asks with its save dialog}; saved = the answer is a
//                 path. Saved: patch_window_state {filePath, isDirty: false}.
//                 report_close_save_result {saved}
//
// Everything reported is what happened: an export or save that wrote nothing
// is reported with its request id alone (no pngPath), which the asking route
// answers as failed; the reason goes to the log as "[chart_stand_in] ...".
// A request without a requestId cannot be answered and is only logged.
//
// Each request id runs once per page load: the Hub sends every request both as
// an event and as an injected script that calls a page function, and the
// event carries the same request, so scripts are not read. Neither are menu
// actions (they arrive as scripts), "useChartDefaults" and "documentCreatedAt"
// of the boot payload. A reload starts again from the boot payload, which the
// Hub hands out only once: a reloaded page shows the blank chart, as a web page
// that kept nothing would.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "platform/headless_shell.h"
#include "platform/page_driver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace chart_stand_in {

using core::Json;

// Chart windows are "chart-" plus a UUID; hidden renderers "chart-file-" plus
// a UUID, which the same prefix covers.
inline constexpr std::string_view kChartWindowPrefix = "chart-";

namespace event_names {
inline constexpr std::string_view op = "plotwright:mcp-op";
inline constexpr std::string_view export_png = "plotwright:mcp-export-png";
inline constexpr std::string_view export_svg = "plotwright:mcp-export-svg";
inline constexpr std::string_view save_png = "plotwright:mcp-save-png";
inline constexpr std::string_view apply_chart = "plotwright:mcp-apply-chart";
inline constexpr std::string_view save_before_close = "plotwright:request-save-before-close";
}  // namespace event_names

namespace command_names {
inline constexpr std::string_view get_window_boot = "get_window_boot";
inline constexpr std::string_view patch_window_state = "patch_window_state";
inline constexpr std::string_view report_chart_ready = "report_mcp_chart_ready";
inline constexpr std::string_view report_chart_data = "report_mcp_chart_data";
inline constexpr std::string_view report_op_result = "report_mcp_op_result";
inline constexpr std::string_view report_export_result = "report_mcp_export_result";
inline constexpr std::string_view report_close_save_result = "report_close_save_result";
inline constexpr std::string_view export_chart_png = "export_chart_png";
inline constexpr std::string_view export_chart_svg = "export_chart_svg";
inline constexpr std::string_view save_chart = "save_chart";
}  // namespace command_names

struct ChartPageOptions {
    // How long the page waits for the Hub to answer one of its calls.
    std::chrono::milliseconds answer_wait{30'000};
    // A save without a path waits on the user's save dialog; the Hub's own
    // save-before-close flow gives up after 300 s, so the page waits as long.
    std::chrono::milliseconds save_wait{300'000};
};

class ChartPage final : public platform::PageDriver {
public:
    explicit ChartPage(ChartPageOptions options = {});

    void on_load(const std::shared_ptr<platform::PageContext>& page) override;
    void on_event(const std::string& event, const Json& payload) override;
    void on_unload() override;

private:
    void run_op(const Json& request);
    void export_png(const Json& request);
    void save_png(const Json& request);
    void export_svg(const Json& request);
    void apply_chart(const Json& request);
    void save_before_close();

    // The request id of a request this load has not run yet; nothing when the
    // request has none or was run already.
    std::optional<std::string> take_request(std::string_view event, const Json& request);
    // After a change of the chart: the new data and the unsaved state.
    void report_changed_chart();
    void report_window_state();
    void report_export(const std::string& request_id, const std::optional<std::string>& path, std::uint32_t width,
                       std::uint32_t height);
    // Calls a command as the page and waits; an error answer is the result's error.
    core::Result<Json> call(std::string_view command, Json args, std::chrono::milliseconds wait);
    // A call whose answer the page does not use; a failure is logged.
    void report(std::string_view command, Json args);

    const ChartPageOptions options_;
    // Touched only on the page thread, where every callback runs.
    std::shared_ptr<platform::PageContext> page_;
    Json chart_;
    std::optional<std::string> file_path_;
    bool dirty_ = false;
    std::set<std::string> handled_requests_;
};

// True for the labels of chart and renderer windows.
bool is_chart_window_label(std::string_view label);

// Makes a ChartPage for chart and renderer windows and nothing for any other
// window, so that it is safe under any prefix.
platform::PageDriverFactory chart_page_factory(ChartPageOptions options = {});

// Registers chart_page_factory() for the "chart-" prefix of `shell`.
void install_chart_pages(platform::HeadlessShell& shell, ChartPageOptions options = {});

}  // namespace chart_stand_in

/*
 * Creates background chart windows, renders them to PNG bytes and closes them; a window's label is
 * what ties these calls together, as no state is kept here. The picture's frame is turned into
 * pixels in one place, render_pixel_size, which both the canvas fitting and the export plan use,
 * so the two agree on the size. A window is created, then started, which waits for readiness and
 * runs a throwaway export, and can then be rendered through a temporary file that is read and
 * deleted. Work that blocks goes to the blocking pool.
 */
#include "pptx_file_head/renderer_windows.h"

#include "chart_png/chart_png.h"
#include "core/clock.h"
#include "core/files.h"
#include "crypto/crypto.h"
#include "paths/paths.h"
#include "popup/chart_windows.h"
#include "popup/renderer.h"
#include "pptx_file/package.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <string_view>
#include <vector>

namespace pptx_file_head {
namespace renderer_detail {

namespace fs = std::filesystem;
using chart_channel::Failure;
using chart_channel::Outcome;

// An inch is 914400 EMU, and 914400 / 96 pixels per inch gives 9525.
constexpr double kEmuPerPixel = 9525;
constexpr double kSmallestSide = 80;
constexpr double kLargestSide = 2400;
// The width a render is exported at, whatever the chart's own size.
constexpr double kExportWidth = 1600;
constexpr double kLowestScale = 0.25;
constexpr double kHighestScale = 4;
// A chart whose size is unknown is taken to be as wide as a new chart window's.
constexpr double kUnknownWidth = 1280;

constexpr std::string_view kNotStartedText = "the chart renderer did not start ({})";
constexpr std::string_view kUnreadableRenderText = "could not read the render: {}";

// The counts of a placed check that name faults, in the order they are told.
constexpr std::array<std::string_view, 5> kFaultCounts = {"clipped", "collisions", "unreadable", "degenerate",
                                                          "illegalBreaks"};

// Halves go away from zero whatever the floating-point rounding mode, so 2.5 becomes 3.
std::int64_t round_half_away(double value) { return std::llround(value); }

// Both sides times `factor`, rounded, and at least 1.
PixelSize scaled(PixelSize size, double factor) {
    // One factor for both sides keeps the proportions up to rounding. The floor of 1 matters for
    // very thin frames: 4000 EMU is 0.42 pixels and would round to 0, which render_pixel_size
    // would then divide by.
    return PixelSize{std::max<std::int64_t>(1, round_half_away(static_cast<double>(size.width) * factor)),
                     std::max<std::int64_t>(1, round_half_away(static_cast<double>(size.height) * factor))};
}

// A frame with a zero or negative side is treated like no frame at all.
bool usable(const std::optional<Frame>& frame) { return frame && frame->cx >= 1 && frame->cy >= 1; }

// A file of the Hub's private temporary folder named by `pattern` and a fresh UUID.
core::Result<fs::path> temporary_png(std::string_view pattern) {
    // The pattern is checked only at run time because of fmt::runtime; one that asks for more than
    // a single value would throw.
    const fs::path folder = TRY(paths::private_temp_dir());
    return folder / fmt::format(fmt::runtime(pattern), crypto::uuid_v4());
}

// The file an export wrote: the one the window reports, else the one asked for.
fs::path written_file(const Outcome<popup::McpExportResult>& exported, const fs::path& requested) {
    if (exported.ok() && exported->png_path) return fs::path(*exported->png_path);
    return requested;
}

runtime::Task<void> remove_quietly(fs::path file) {
    auto remove = [&file] {
        std::error_code ignored;
        fs::remove(file, ignored);
    };
    co_await runtime::run_blocking(remove);
}

// A render goes into a deck as one part, so a part's limit bounds the read.
runtime::Task<core::Result<std::string>> read_and_remove(fs::path file) {
    // The file is removed whether or not the read succeeded, so a failed read leaves nothing
    // behind to retry from.
    auto read = [&file] {
        auto bytes = core::read_bounded_file(file, pptx_file::Package::kMaxPartBytes);
        std::error_code ignored;
        fs::remove(file, ignored);
        return bytes;
    };
    co_return co_await runtime::run_blocking(read);
}

// The window's chart data, or nothing when it cannot say.
runtime::Task<std::optional<core::Json>> chart_data_of(chart_channel::Channel channel, std::string label) {
    // A failed request, details that are not an object and a missing "chart_data" all give
    // nothing, and render_renderer then plans from the frame alone.
    auto reply = co_await chart_channel::run_chart_op(channel, std::move(label), "get_chart_data", core::Json::object());
    if (!reply.ok() || !reply->details || !reply->details->is_object()) co_return std::nullopt;
    const auto found = reply->details->find("chart_data");
    if (found == reply->details->end()) co_return std::nullopt;
    co_return *found;
}

// "2 clipped, 1 collisions": each positive whole count, in kFaultCounts' order.
std::string faults_found(const core::Json& reply) {
    const auto counts = reply.find("counts");
    std::vector<std::string> found;
    if (counts != reply.end() && counts->is_object()) {
        for (std::string_view name : kFaultCounts) {
            const auto count = counts->find(name);
            if (count == counts->end() || !count->is_number_integer()) continue;
            // Unsigned counts are read as unsigned, so a huge one cannot turn negative in the
            // conversion. Counts of 2 clipped, 0 collisions and 1 unreadable give "2 clipped, 1
            // unreadable".
            if (count->is_number_unsigned() ? count->get<std::uint64_t>() == 0 : count->get<std::int64_t>() <= 0) continue;
            found.push_back(fmt::format("{} {}", count->dump(), name));
        }
    }
    // Reached when the check failed but no listed count is positive; that is reported as an empty
    // plot.
    if (found.empty()) return "empty plot";
    return fmt::format("{}", fmt::join(found, ", "));
}

}  // namespace renderer_detail

// The helpers are named inside each function: a using-directive here would
// reach the module's other files where the build joins them into one.

std::optional<PixelSize> render_pixel_size(const std::optional<Frame>& frame) {
    using namespace renderer_detail;
    // The lower bound is applied first and the upper one last, so the upper one wins for extreme
    // shapes. A frame of 9144000 x 457200 EMU is 960 x 48 pixels and grows to 1600 x 80. One of
    // 1000 x 10 pixels grows to 8000 x 80 and is then cut to 2400 x 24, below the smallest side.
    if (!usable(frame)) return std::nullopt;
    PixelSize size = scaled(PixelSize{frame->cx, frame->cy}, 1 / kEmuPerPixel);
    const auto smaller = std::min(size.width, size.height);
    if (static_cast<double>(smaller) < kSmallestSide) size = scaled(size, kSmallestSide / static_cast<double>(smaller));
    const auto larger = std::max(size.width, size.height);
    if (static_cast<double>(larger) > kLargestSide) size = scaled(size, kLargestSide / static_cast<double>(larger));
    return size;
}

// Changes only the canvas width and height and keeps its other members. Without a usable frame, or
// when the chart data or an existing canvas is not an object, the data stays as it was.
void fit_canvas_to_frame(core::Json& chart_data, const std::optional<Frame>& frame) {
    using namespace renderer_detail;
    const auto size = render_pixel_size(frame);
    if (!size || !chart_data.is_object()) return;
    if (!chart_data.contains("canvas")) chart_data["canvas"] = core::Json::object();
    core::Json& canvas = chart_data["canvas"];
    if (!canvas.is_object()) return;
    canvas["width"] = static_cast<double>(size->width);
    canvas["height"] = static_cast<double>(size->height);
}

runtime::Task<chart_channel::Outcome<std::string>> create_renderer(popup::App windows, core::Json chart_data) {
    using namespace renderer_detail;
    core::Json boot{{"initialCd", std::move(chart_data)},
                    {"initialFilePath", nullptr},
                    {"documentCreatedAt", core::rfc3339_utc_now()}};
    // Building a window waits on the shell's main thread: not on a worker.
    auto create = [windows, &boot] { return popup::create_background_chart(windows, std::move(boot)); };
    auto label = co_await runtime::run_blocking(create);
    if (!label.ok()) co_return Failure{500, label.error()};
    co_return std::move(label).value();
}

// Only the wait for readiness can make this fail. The warm-up export is an extra whose outcome is
// not looked at, so a window that became ready counts as started even if that export failed.
runtime::Task<chart_channel::Status> start_renderer(chart_channel::Channel channel, std::string label) {
    using namespace renderer_detail;
    const auto limit = static_cast<std::uint64_t>(channel.timings.renderer_start.count());
    auto ready = co_await chart_channel::wait_for_window_ready(channel, label, limit);
    if (!ready.ok()) {
        const Failure failure = ready.take_error();
        // The status of the wait is kept; only its text is wrapped.
        co_return Failure{failure.status, fmt::format(fmt::runtime(kNotStartedText), failure.message)};
    }
    auto target = temporary_png("plotwright-warm-up-{}.png");
    // Without a temporary folder the warm-up is skipped and the start still succeeds.
    if (!target.ok()) co_return chart_channel::Done{};
    chart_channel::PngExportRequest warm_up;
    warm_up.file_path = target->string();
    warm_up.scale_factor = 1.0;
    auto exported = co_await chart_channel::run_export_png(channel, std::move(label), std::move(warm_up));
    // Runs after a failed export too, since that may have left a file at the requested path.
    co_await remove_quietly(written_file(exported, *target));
    co_return chart_channel::Done{};
}

// Chooses the export's dimensions and scale. The chart's own canvas size comes first, then the
// frame's, then the unknown width. Dimensions are set only where that size differs from the
// frame's render size. With no canvas and a frame of 960 x 48 pixels, the target is 1600 x 80, so
// dimensions are set and the scale is 1.
ExportPlan plan_export(const std::optional<std::pair<double, double>>& canvas, const std::optional<Frame>& frame) {
    using namespace renderer_detail;
    double width = kUnknownWidth;
    double height = 0;
    if (canvas) {
        width = canvas->first;
        height = canvas->second;
    } else if (frame) {
        width = static_cast<double>(frame->cx) / kEmuPerPixel;
        height = static_cast<double>(frame->cy) / kEmuPerPixel;
    }
    ExportPlan plan;
    if (const auto target = render_pixel_size(frame)) {
        const auto target_width = static_cast<double>(target->width);
        const auto target_height = static_cast<double>(target->height);
        // One pixel of slack absorbs rounding, so a canvas already set by fit_canvas_to_frame
        // causes no override.
        if (std::abs(width - target_width) > 1 || std::abs(height - target_height) > 1) {
            plan.dimensions = chart_channel::ExportDimensions{static_cast<std::uint32_t>(target->width),
                                                              static_cast<std::uint32_t>(target->height)};
            // The override changes the width that is exported, so the scale has to be worked out
            // from the new one.
            width = target_width;
        }
    }
    // Keeps a zero or negative width, possible when no usable frame replaces it, out of the
    // division below.
    if (width <= 0) {
        plan.scale_factor = kHighestScale;
    } else {
        // In hundredths, so that a whole number of hundredths stays whole.
        const double hundredths = std::clamp(kExportWidth * 100 / width, kLowestScale * 100, kHighestScale * 100);
        // Rounding down keeps the result from passing the export width: 960 pixels give 166.67
        // hundredths, so 1.66 and about 1594 pixels. A width of 320 would need 5 and is held at 4.
        plan.scale_factor = std::floor(hundredths) / 100;
    }
    return plan;
}

// Asks the window for its data on each render, so the plan follows a canvas that was edited since
// the session opened. The label is copied for that question because the export still needs it.
runtime::Task<chart_channel::Outcome<RenderedPng>> render_renderer(chart_channel::Channel channel, std::string label,
                                                    std::optional<Frame> frame) {
    using namespace renderer_detail;
    const std::optional<core::Json> chart_data = co_await chart_data_of(channel, label);
    const auto canvas = chart_data ? chart_png::canvas_dimensions_from_chart_data(*chart_data) : std::nullopt;
    const ExportPlan plan = plan_export(canvas, frame);

    auto target = temporary_png("plotwright-file-{}.png");
    if (!target.ok()) co_return Failure{500, target.error()};
    chart_channel::PngExportRequest request;
    request.file_path = target->string();
    request.scale_factor = plan.scale_factor;
    request.dimensions = plan.dimensions;
    auto exported = co_await chart_channel::run_export_png(channel, std::move(label), std::move(request));
    if (!exported.ok()) co_return exported.take_error();

    auto bytes = co_await read_and_remove(written_file(exported, *target));
    if (!bytes.ok()) co_return Failure{500, fmt::format(fmt::runtime(kUnreadableRenderText), bytes.error())};
    // A width or height of 0 means the window did not report one.
    co_return RenderedPng{std::move(bytes).value(), exported->width.value_or(0), exported->height.value_or(0)};
}

// Gives a report only when the window answered and clearly said the chart is not ok. Nothing
// therefore covers both a passed check and a check that could not be made, and callers cannot tell
// them apart.
runtime::Task<std::optional<core::Json>> placed_check(chart_channel::Channel channel, std::string label) {
    using namespace renderer_detail;
    auto reply = co_await chart_channel::run_chart_op(channel, std::move(label), "check_chart", core::Json::object());
    if (!reply.ok() || !reply->ok || !reply->details || !reply->details->is_object()) co_return std::nullopt;
    const core::Json& details = *reply->details;
    const auto ok = details.find("ok");
    // Two flags are involved: the reply's own tells whether the request worked, this one is the
    // verdict on the chart.
    if (ok == details.end() || !ok->is_boolean() || ok->get<bool>()) co_return std::nullopt;

    core::Json report{{"found", faults_found(details)}};
    const auto breaks = details.find("illegalBreaks");
    // This is the list of breaks beside the counts, not the count of the same name that
    // faults_found reads.
    if (breaks != details.end() && breaks->is_array() && !breaks->empty()) report["illegalBreaks"] = *breaks;
    report["ok"] = false;
    co_return report;
}

// Whether the window could be closed is dropped, so callers learn nothing of a failure.
runtime::Task<void> close_renderer(popup::App windows, std::string label) {
    auto destroy = [windows, &label] { static_cast<void>(popup::force_close_window(windows, label)); };
    co_await runtime::run_blocking(destroy);
}

// Writes to the system's temporary folder rather than the Hub's private one, and does not delete
// the file, since its path is the result. Each failure, thrown ones included, becomes no path, so
// a missing preview does not fail the caller.
runtime::Task<std::optional<std::string>> write_dry_run_preview(std::string png) {
    auto write = [&png]() -> std::optional<std::string> {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error) return std::nullopt;
        // The fresh UUID keeps one preview from overwriting an earlier one.
        const std::filesystem::path target = folder / fmt::format("plotwright-dry-run-{}.png", crypto::uuid_v4());
        if (!pptx_file::write_atomic(target, png).ok()) return std::nullopt;
        return target.string();
    };
    try {
        co_return co_await runtime::run_blocking(write);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace pptx_file_head

#include "pptx_file_head/renderer_windows.h"

#include "chart_png/chart_png.h"
#include "core/clock.h"
#include "core/files.h"
#include "crypto/crypto.h"
#include "popup/renderer.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace pptx_file_head {
namespace {

namespace fs = std::filesystem;
using chart_channel::Failure;
using core::Json;

constexpr double kEmuPerPixel = 9525.0;
constexpr double kSmallestSide = 80.0;
constexpr double kLargestSide = 2400.0;
constexpr double kExportWidth = 1600.0;

std::int64_t round_at_least_one(double value) { return std::max<std::int64_t>(1, std::llround(value)); }

fs::path temp_png(std::string_view stem) {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error) folder = "/tmp";
    return folder / fmt::format("{}-{}.png", stem, crypto::uuid_v4());
}

runtime::Task<void> remove_quietly(fs::path path) {
    auto remove = [&path] {
        std::error_code ignored;
        fs::remove(path, ignored);
    };
    co_await runtime::run_blocking(remove);
}

// The renderer is told to start within this; a default channel gives 30 s.
std::chrono::milliseconds start_wait(const chart_channel::Channel& channel) { return channel.timings.ready_wait * 2; }

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> frame_pixels(const std::optional<pptx_file::Frame>& frame) {
    if (!frame || frame->cx < 1 || frame->cy < 1) return std::nullopt;
    std::int64_t width = round_at_least_one(static_cast<double>(frame->cx) / kEmuPerPixel);
    std::int64_t height = round_at_least_one(static_cast<double>(frame->cy) / kEmuPerPixel);
    const auto scale = [&](double factor) {
        width = round_at_least_one(static_cast<double>(width) * factor);
        height = round_at_least_one(static_cast<double>(height) * factor);
    };
    if (const double smaller = static_cast<double>(std::min(width, height)); smaller < kSmallestSide) {
        scale(kSmallestSide / smaller);
    }
    // The upper bound goes last, so a very narrow frame may end below 80.
    if (const double larger = static_cast<double>(std::max(width, height)); larger > kLargestSide) {
        scale(kLargestSide / larger);
    }
    return std::pair{width, height};
}

void fit_canvas_to_frame(Json& chart_data, const std::optional<pptx_file::Frame>& frame) {
    const auto pixels = frame_pixels(frame);
    if (!pixels || !chart_data.is_object()) return;
    if (!chart_data.contains("canvas")) chart_data["canvas"] = Json::object();
    Json& canvas = chart_data["canvas"];
    if (!canvas.is_object()) return;
    canvas["width"] = static_cast<double>(pixels->first);
    canvas["height"] = static_cast<double>(pixels->second);
}

chart_channel::Outcome<std::string> create_renderer(popup::App windows, const Json& chart_data) {
    Json boot{{"initialCd", chart_data}, {"initialFilePath", nullptr}, {"documentCreatedAt", core::rfc3339_utc_now()}};
    auto label = popup::create_background_chart(windows, std::move(boot));
    if (!label.ok()) return Failure{500, label.error()};
    return std::move(label).value();
}

runtime::Task<chart_channel::Status> start_renderer(chart_channel::Channel channel, std::string label) {
    const auto wait = static_cast<std::uint64_t>(start_wait(channel).count());
    auto ready = co_await chart_channel::wait_for_window_ready(channel, label, wait);
    if (!ready.ok()) {
        Failure failure = ready.take_error();
        failure.message = fmt::format("the chart renderer did not start ({})", failure.message);
        co_return failure;
    }
    const fs::path warm_up = temp_png("plotwright-warm-up");
    chart_channel::PngExportRequest request{warm_up.string(), 1.0, std::nullopt, std::nullopt};
    auto exported = co_await chart_channel::run_export_png(channel, label, std::move(request));
    static_cast<void>(exported);
    co_await remove_quietly(warm_up);
    co_return chart_channel::Done{};
}

runtime::Task<chart_channel::Outcome<RenderedPng>> render_renderer(chart_channel::Channel channel, std::string label,
                                                                   std::optional<pptx_file::Frame> frame) {
    std::optional<std::pair<double, double>> canvas;
    auto reply = co_await chart_channel::run_chart_op(channel, label, "get_chart_data", Json::object());
    if (reply.ok() && reply->details) {
        if (const Json* data = core::json_member(&*reply->details, "chart_data")) {
            canvas = chart_png::canvas_dimensions_from_chart_data(*data);
        }
    }
    double width = 1280;
    double height = 0;
    if (canvas) {
        std::tie(width, height) = *canvas;
    } else if (frame) {
        width = static_cast<double>(frame->cx) / kEmuPerPixel;
        height = static_cast<double>(frame->cy) / kEmuPerPixel;
    }
    std::optional<chart_channel::ExportDimensions> dimensions;
    if (const auto target = frame_pixels(frame)) {
        const auto [target_width, target_height] = *target;
        if (std::abs(width - static_cast<double>(target_width)) > 1 ||
            std::abs(height - static_cast<double>(target_height)) > 1) {
            dimensions = chart_channel::ExportDimensions{static_cast<std::uint32_t>(target_width),
                                                         static_cast<std::uint32_t>(target_height)};
            width = static_cast<double>(target_width);
        }
    }
    const double scale = width <= 0 ? 4.0 : std::floor(100 * std::clamp(kExportWidth / width, 0.25, 4.0)) / 100;
    const fs::path file = temp_png("plotwright-file");
    chart_channel::PngExportRequest request{file.string(), scale, std::nullopt, dimensions};
    auto exported = co_await chart_channel::run_export_png(channel, label, std::move(request));
    if (!exported.ok()) co_return exported.take_error();
    const fs::path written = exported->png_path ? fs::path(*exported->png_path) : file;
    auto read = [&written] { return core::read_file_bytes(written); };
    auto bytes = co_await runtime::run_blocking(read);
    co_await remove_quietly(written);
    if (!bytes.ok()) co_return Failure{500, fmt::format("could not read the render: {}", bytes.error())};
    co_return RenderedPng{std::move(*bytes), exported->width.value_or(0), exported->height.value_or(0)};
}

runtime::Task<std::optional<Json>> placed_check(chart_channel::Channel channel, std::string label) {
    auto reply = co_await chart_channel::run_chart_op(channel, label, "check_chart", Json::object());
    if (!reply.ok() || !reply->details) co_return std::nullopt;
    const Json& details = *reply->details;
    const Json* ok = core::json_member(&details, "ok");
    if (!ok || *ok != false) co_return std::nullopt;
    std::string found;
    if (const Json* counts = core::json_member(&details, "counts"); counts && counts->is_object()) {
        for (std::string_view name : {"clipped", "collisions", "unreadable", "degenerate", "illegalBreaks"}) {
            const Json* count = core::json_member(counts, name);
            if (!count || !count->is_number_integer() || count->get<std::int64_t>() <= 0) continue;
            if (!found.empty()) found += ", ";
            found += fmt::format("{} {}", count->get<std::int64_t>(), name);
        }
    }
    Json report{{"ok", false}, {"found", found.empty() ? "empty plot" : found}};
    if (const Json* breaks = core::json_member(&details, "illegalBreaks"); breaks && breaks->is_array() && !breaks->empty()) {
        report["illegalBreaks"] = *breaks;
    }
    co_return report;
}

}  // namespace pptx_file_head

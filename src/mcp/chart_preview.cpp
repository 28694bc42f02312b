// render_chart_preview: the chart's picture scaled down so its longest edge
// stays within a bound, exported by the Hub at that pixel size and handed
// back inline or as a file path. A preview is never larger than the chart.
#include "core/files.h"
#include "crypto/crypto.h"
#include "mcp/tool_args.h"
#include "mcp/tool_bodies.h"
#include "mcp/tool_results.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace mcp::tools {
namespace {

// Used when max_edge is missing or unusable. A usable max_edge is clamped to the two bounds below:
// 50 becomes 128 and 5000 becomes 2048.
constexpr std::uint64_t kDefaultEdge = 640;
constexpr std::uint64_t kSmallestEdge = 128;
constexpr std::uint64_t kLargestEdge = 2048;
constexpr double kFallbackWidth = 1280;
constexpr double kFallbackHeight = 720;
// Far above any preview (2048 pixels a side); a file beyond it is not ours.
constexpr std::uint64_t kLargestPreviewBytes = 64ull * 1024 * 1024;

// The member defaults are the fallback size, so returning {} from canvas_of means 1280 by 720.
struct Canvas {
    double width = kFallbackWidth;
    double height = kFallbackHeight;
};

struct PixelSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The chart's canvas as its window last reported it; the usual slide size
// when that is unknown or makes no sense.
Canvas canvas_of(const core::Result<core::Json>& answer) {
    if (!answer.ok()) return {};
    const core::Json* data = core::json_member(&*answer, "chart_data");
    const core::Json* canvas = core::json_member(data, "canvas");
    const core::Json* width = core::json_member(canvas, "width");
    const core::Json* height = core::json_member(canvas, "height");
    if (!width || !height || !width->is_number() || !height->is_number()) return {};
    const double w = width->get<double>();
    const double h = height->get<double>();
    // Written as negated comparisons so that NaN is refused along with zero and negatives. This
    // also keeps preview_size from dividing by zero. One bad side discards both, as mixing it with
    // a default would distort the shape.
    if (!(w > 0) || !(h > 0)) return {};
    return {w, h};
}

// The floor of 1 keeps a very thin chart from losing a side: 2 at scale 0.16 is 0.32, which rounds
// to 0 and becomes 1.
std::uint64_t scaled_side(double side, double scale) {
    return static_cast<std::uint64_t>(std::max(std::round(side * scale), 1.0));
}

// Both sides share one scale, which preserves the proportions up to rounding. A 1280 by 720 canvas
// with edge 640 gets scale 0.5 and becomes 640 by 360; a 400 by 300 canvas would get 1.6, is
// capped at 1 and keeps its size.
PixelSize preview_size(const Canvas& canvas, std::uint64_t edge) {
    const double scale = std::min(static_cast<double>(edge) / std::max(canvas.width, canvas.height), 1.0);
    return {scaled_side(canvas.width, scale), scaled_side(canvas.height, scale)};
}

// The answer's size is used only when both sides are present; otherwise the size that was
// requested is shown.
PixelSize reported_size(const core::Json& answer, const PixelSize& sent) {
    const auto width = arg_count(answer, "width");
    const auto height = arg_count(answer, "height");
    return width && height ? PixelSize{*width, *height} : sent;
}

}  // namespace

runtime::Task<core::Result<core::Json>> render_chart_preview(HubClient& client, core::Json arguments) {
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    const auto asked_edge = arg_count(arguments, "max_edge");
    const std::uint64_t edge = asked_edge ? std::clamp(*asked_edge, kSmallestEdge, kLargestEdge) : kDefaultEdge;

    // A failed lookup does not end the preview: canvas_of turns it into the fallback size. The
    // reference is encoded because it goes into a query string.
    const auto chart = co_await client.get(*port, fmt::format("/mcp/get?window_label={}", urlencode(*reference)));
    const PixelSize size = preview_size(canvas_of(chart), edge);

    // dimensions already holds the reduced pixel size, so the scale factor stays at 1.
    core::Json body{{"window_label", *reference},
                    {"scale_factor", 1},
                    {"dimensions", {{"width", size.width}, {"height", size.height}}}};
    if (const auto background = arg_str(arguments, "background_color")) body["background_color"] = std::string(*background);
    auto exported = co_await client.post_with_timeout(*port, "/mcp/export_png", std::move(body),
                                                      hub_wait_timeout(kChartWindowBudget));
    if (!exported.ok()) co_return core::fail(export_error(*reference, exported.error()));
    const auto png_path = arg_str(*exported, "png_path");
    // Both reply forms need the path, so its absence ends the call.
    if (!png_path) co_return core::fail("preview export did not return a png_path.");
    const PixelSize shown = reported_size(*exported, size);

    const core::Json* inline_arg = core::json_member(&arguments, "inline");
    // Only a boolean false turns the inline picture off; a missing value or the text "false"
    // leaves it on. This branch returns before the file is read.
    if (inline_arg && inline_arg->is_boolean() && !inline_arg->get<bool>()) {
        co_return text_result(fmt::format("chart_ref: {}\npreview: {}x{}px (max_edge={}; inline=false)\npng_path: {}",
                                          *reference, shown.width, shown.height, edge, *png_path),
                              false);
    }
    // The path is opened by this process, so the exported file has to be reachable from here.
    auto png = core::read_bounded_file(std::string(*png_path), kLargestPreviewBytes);
    if (!png.ok()) co_return core::fail("failed to read preview png: {}", png.error());
    // Base64 turns every 3 bytes into 4 characters, so the inline picture is about a third larger
    // than the file.
    co_return image_result(
        crypto::base64_encode(*png),
        fmt::format("chart_ref: {}\npreview: {}x{}px (max_edge={}; inline image above)\npng_path: {}\nnote: check_chart "
                    "reports clipping/collisions for a fraction of these tokens.",
                    *reference, shown.width, shown.height, edge, *png_path));
}

}  // namespace mcp::tools

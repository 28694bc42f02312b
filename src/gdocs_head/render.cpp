// Charts for documents: one hidden renderer per render, sized to the picture,
// driven through the chart channel and closed on every way out.
#include "gdocs_head/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart_channel/chart_channel.h"
#include "popup/chart_windows.h"
#include "pptx_file_head/renderer_windows.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

namespace gdocs_head {
namespace {

// Turns chart data and a list of operations into a PNG, using a renderer window that serves one
// call. render fits the canvas to the frame and starts the window, render_in applies the
// operations, takes the placement check and exports, and render then closes the window. Errors
// travel as results, not exceptions, between these steps. chart_size, data_aspect and pt_to_emu
// only calculate: they settle the picture's size and use no window.
constexpr double kRenderEmuPerPoint = 12'700;
constexpr double kMinSidePt = 36;
constexpr double kMaxWidthPt = 1200;
constexpr double kMaxHeightPt = 1600;
constexpr double kDefaultAspect = 0.6;
constexpr double kMinAspect = 0.2;
constexpr double kMaxAspect = 2;

constexpr std::string_view kOpWithoutNameText = "ops[{}] has no op";
constexpr std::string_view kOpFailedText = "ops[{}] {}: {}";
constexpr std::string_view kAppliedText = "{}: applied";
constexpr std::string_view kRefusedWithoutReason = "failed";

// A started renderer's label. Only creating and starting a window is done
// under open_lock: operations and exports run without it.
runtime::Task<core::Result<std::string>> started_doc_renderer(App app, Json chart_data) {
    // The guard lives until this coroutine returns, so concurrent renders start their windows one
    // after another, and a window that failed to start is closed before the next one is opened.
    runtime::AsyncMutex::Guard opening = co_await head().open_lock.lock();
    auto created = co_await pptx_file_head::create_renderer(app.channel.windows, std::move(chart_data));
    if (!created.ok()) co_return core::fail(created.error().message);
    std::string label = std::move(*created);
    auto started = co_await pptx_file_head::start_renderer(app.channel, label);
    if (!started.ok()) {
        // On failure the caller receives no label and cannot close the window, so it has to be
        // closed here.
        co_await pptx_file_head::close_renderer(app.channel.windows, label);
        co_return core::fail(started.error().message);
    }
    co_return label;
}

// Runs the operations in order; the first one that fails stops the rest.
runtime::Task<core::Result<std::vector<std::string>>> apply_doc_ops(App app, std::string label, Json ops) {
    std::vector<std::string> applied;
    // Anything other than an array counts as no operations, and the chart is exported as it was
    // given.
    if (!ops.is_array()) co_return applied;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Json& op = ops[i];
        const Json* name = core::json_member(&op, "op");
        if (!name || !name->is_string()) co_return core::fail(fmt::format(kOpWithoutNameText, i));
        const std::string op_name = name->get<std::string>();
        const Json* given = core::json_member(&op, "args");
        Json args = given ? *given : Json::object();
        auto reply = co_await chart_channel::run_chart_op(app.channel, label, op_name, std::move(args));
        if (!reply.ok()) co_return core::fail(fmt::format(kOpFailedText, i, op_name, reply.error().message));
        // Here the call went through but the reply reports a refusal. Its own reason is quoted, or
        // "failed" when that is missing or empty: a refused "sort" at position 1 gives "ops[1]
        // sort: failed".
        if (!reply->ok) {
            const bool has_reason = reply->error && !reply->error->empty();
            const std::string_view reason = has_reason ? std::string_view(*reply->error) : kRefusedWithoutReason;
            co_return core::fail(fmt::format(kOpFailedText, i, op_name, reason));
        }
        applied.push_back(fmt::format(kAppliedText, op_name));
    }
    co_return applied;
}

// Everything after the window has started; the caller closes the window.
runtime::Task<core::Result<Rendered>> render_in(App app, std::string label, Json ops,
                                                std::optional<pptx_file::Frame> frame) {
    auto applied = co_await apply_doc_ops(app, label, std::move(ops));
    if (!applied.ok()) co_return applied.take_error();
    // The check comes after the operations so that it describes the edited chart. What it finds is
    // returned beside the picture and does not stop the export.
    std::optional<Json> check = co_await pptx_file_head::placed_check(app.channel, label);
    auto picture = co_await pptx_file_head::render_renderer(app.channel, label, frame);
    if (!picture.ok()) co_return core::fail(picture.error().message);
    co_return Rendered{std::move(picture->bytes), std::move(check), std::move(*applied)};
}

// The canvas side when it is a JSON number.
const Json* canvas_number(const Json& chart_data, std::string_view side) {
    const Json* found = core::json_member(core::json_member(&chart_data, "canvas"), side);
    return found && found->is_number() ? found : nullptr;
}

}  // namespace

runtime::Task<core::Result<Rendered>> render(App app, Json chart_data, Json ops, EmuSize size) {
    const std::optional<pptx_file::Frame> frame = pptx_file::Frame{0, 0, size.width, size.height};
    // The canvas must be fitted before the next line moves chart_data into the renderer.
    pptx_file_head::fit_canvas_to_frame(chart_data, frame);
    auto label = co_await started_doc_renderer(app, std::move(chart_data));
    if (!label.ok()) co_return label.take_error();
    auto rendered = co_await render_in(app, *label, std::move(ops), frame);
    // The outcome is held in rendered until the window is closed, so a failed operation or export
    // also passes through here. Returning it directly above would leave the window open.
    co_await pptx_file_head::close_renderer(app.channel.windows, *label);
    co_return rendered;
}

// Numbers given in the edit win; otherwise the width comes from the document and the height from
// the chart's own ratio. A width_pt of 500 with no height and a ratio of 0.6 gives 500 by 300.
std::pair<double, double> chart_size(const Json& edit, const Doc& doc, const Json& chart_data) {
    const Json* given_width = core::json_member(&edit, "width_pt");
    const Json* given_height = core::json_member(&edit, "height_pt");
    double width = given_width && given_width->is_number() ? given_width->get<double>()
                                                           : std::min(doc.content_width_pt, kDefaultContentWidthPt);
    // The width is clamped before the height is derived from it: a requested 2000 becomes 1200,
    // and a ratio of 0.6 then gives 720, not 1200.
    width = std::clamp(width, kMinSidePt, kMaxWidthPt);
    double height =
        given_height && given_height->is_number() ? given_height->get<double>() : width * data_aspect(chart_data);
    height = std::clamp(height, kMinSidePt, kMaxHeightPt);
    return {width, height};
}

double data_aspect(const Json& chart_data) {
    const Json* width = canvas_number(chart_data, "width");
    const Json* height = canvas_number(chart_data, "height");
    if (!height) return kDefaultAspect;
    const double w = width ? width->get<double>() : 0;
    const double h = height->get<double>();
    // Requiring both sides to be positive also prevents a division by zero. A canvas of 800 by 400
    // gives 0.5, while 100 by 900 would give 9 and is held at 2.
    if (w > 0 && h > 0) return std::clamp(h / w, kMinAspect, kMaxAspect);
    return kDefaultAspect;
}

std::int64_t pt_to_emu(double points) {
    // Beyond what a picture can be: held at the bound instead of overflowing.
    constexpr double kLargest = 9.2e18;
    const double emu = points * kRenderEmuPerPoint;
    // NaN is handled first because it fails both comparisons below and would reach llround, which
    // has no meaningful result for it.
    if (std::isnan(emu)) return 0;
    // The bound lies just under the signed 64-bit maximum of about 9.223e18, so the cast stays in
    // range. An ordinary value such as 36 points passes by and gives 457200.
    if (emu >= kLargest) return static_cast<std::int64_t>(kLargest);
    if (emu <= -kLargest) return -static_cast<std::int64_t>(kLargest);
    return std::llround(emu);
}

}  // namespace gdocs_head

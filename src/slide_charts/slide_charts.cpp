/*
 * Produces a chart picture for a slide together with its data, and turns a chart description into
 * chart data. A render request is checked, given a frame, drawn in a renderer window that applies
 * the operations in order, and read back; the window is closed before the result is judged. Both
 * entry points rely on the payload embedded in the PNG: one passes it on in the reply's tags, the
 * other decodes it.
 */
#include "slide_charts/slide_charts.h"

#include "chart_png/chart_png.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "mcp/tool_runner.h"
#include "popup/chart_windows.h"
#include "pptx_file_head/renderer_windows.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace slide_charts {
namespace {

using core::Json;
using pptx_file::Frame;

// Frames measure in EMU, 914,400 to the inch: divided by 72 points that is 12,700, and by 96
// pixels 9,525.
constexpr double kEmuPerPoint = 12'700;
constexpr double kEmuPerPixel = 9'525;

constexpr std::string_view kNotAChartText = "chart_data must be a chartData object.";
// Used through fmt::runtime, so the compiler does not match the placeholders with the arguments; a
// change here must keep to the two that check passes.
constexpr std::string_view kUnknownOpText = "{} is not a chart operation; use one of {}.";
constexpr std::string_view kTooSmallText = "The chart needs a size of at least 1 × 1 pt.";
constexpr std::string_view kRenderWithoutDataText = "The render carries no chart data.";
constexpr std::string_view kUnreadablePictureText = "The chart picture could not be read: {}";
constexpr std::string_view kPictureWithoutDataText = "The chart picture carries no chart data.";

bool is_chart_operation(std::string_view op) {
    return std::find(kChartOperations.begin(), kChartOperations.end(), op) != kChartOperations.end();
}

// A length rounded to whole units, half away from zero. A size beyond what
// a frame can hold is held at the largest one: the render is bounded anyway,
// and the front end gets a number instead of an overflow.
std::int64_t whole(double value) {
    constexpr double kLargest = 9.2e18;  // below INT64_MAX, exactly representable
    // Also catches an infinity, which the product of a huge finite size and the EMU factor can
    // give. There is no lower bound because check lets only sizes of 1 pt or more through.
    if (value >= kLargest) return static_cast<std::int64_t>(kLargest);
    return std::llround(value);
}

// Everything that can refuse the request before a window opens.
core::Status check(const RenderRequest& request) {
    if (!request.chart_data.is_object()) return core::fail(std::string(kNotAChartText));
    // The whole list is checked first, so an unknown name in last place is refused before the
    // first operation is applied.
    for (const ChartOp& op : request.ops) {
        if (!is_chart_operation(op.op)) {
            return core::fail(fmt::format(fmt::runtime(kUnknownOpText), op.op, fmt::join(kChartOperations, ", ")));
        }
    }
    for (double side : {request.width_pt, request.height_pt}) {
        // The finiteness test is needed for NaN, which compares false with everything and would
        // pass the second test. A side of 1 is accepted, 0.5 is not.
        if (!std::isfinite(side) || side < 1) return core::fail(std::string(kTooSmallText));
    }
    return {};
}

Frame frame_of(const RenderRequest& request) {
    // The frame sits at the origin, since only its size matters here: 72 × 36 pt becomes 914,400 ×
    // 457,200 EMU.
    return Frame{0, 0, whole(request.width_pt * kEmuPerPoint), whole(request.height_pt * kEmuPerPoint)};
}

// Why the window refused an operation; "failed" when it gave no reason.
std::string reason_of(const popup::McpOpResult& refused) {
    // A reason of nothing but white space counts as none; any other is passed on untrimmed.
    if (refused.error && !core::trim_unicode_whitespace(*refused.error).empty()) return *refused.error;
    return "failed";
}

// The chart data the window reports, or null.
runtime::Task<Json> reported_chart_data(const chart_channel::Channel& channel, const std::string& label) {
    auto reply = co_await chart_channel::run_chart_op(channel, label, "get_chart_data", Json::object());
    // Missing data does not fail the render: the caller gets null and goes on to the picture. The
    // object test has to come before value(), which throws on other types.
    if (!reply.ok() || !reply->details || !reply->details->is_object()) co_return Json();
    co_return reply->details->value("chart_data", Json());
}

// The pixel size is worked out from the frame at 96 per inch, not read from the picture: a width
// of 914,400 EMU gives 96. Picture and payload are bytes, which a JSON string cannot carry as they
// are, hence the base64.
Json reply_of(const Rendered& rendered, const std::string& payload, const Frame& frame, std::string chart_id) {
    return Json{{"chart_data", rendered.chart_data},
                {"png", crypto::base64_encode(rendered.png)},
                {"png_px",
                 {{"height", whole(static_cast<double>(frame.cy) / kEmuPerPixel)},
                  {"width", whole(static_cast<double>(frame.cx) / kEmuPerPixel)}}},
                {"tags",
                 {{"PLOTWRIGHT", "1"},
                  {"PLOTWRIGHTID", std::move(chart_id)},
                  {"PLOTWRIGHTPAYLOAD", crypto::base64_encode(payload)}}}};
}

}  // namespace

// Works in a window that the caller has created, and stops at the first failure. No return path
// closes the window; that stays with the caller, who owns the label.
runtime::Task<core::Result<Rendered>> render(chart_channel::Channel channel, std::string label, Frame frame,
                                             std::vector<ChartOp> ops) {
    auto started = co_await pptx_file_head::start_renderer(channel, label);
    if (!started.ok()) co_return core::fail(started.error().message);
    for (ChartOp& op : ops) {
        // Only the arguments are moved out; the name is still needed for the message below.
        auto done = co_await chart_channel::run_chart_op(channel, label, op.op, std::move(op.args));
        if (!done.ok()) co_return core::fail(done.error().message);
        // The call got through but the window refused the operation, so the message starts with
        // the operation's name; without a reason it ends in "failed".
        if (!done->ok) co_return core::fail(fmt::format("{}: {}", op.op, reason_of(*done)));
    }
    // Asked for after the last operation, so the data includes what the operations changed.
    Json chart_data = co_await reported_chart_data(channel, label);
    auto picture = co_await pptx_file_head::render_renderer(channel, label, frame);
    if (!picture.ok()) co_return core::fail(picture.error().message);
    co_return Rendered{std::move(picture->bytes), std::move(chart_data)};
}

runtime::Task<core::Result<Json>> slide_chart_render(chart_channel::Channel channel, RenderRequest request) {
    if (auto refused = check(request); !refused.ok()) co_return refused.take_error();
    const Frame frame = frame_of(request);
    Json chart = std::move(request.chart_data);
    // Done before the window is created, because the chart is moved into it on the next step.
    pptx_file_head::fit_canvas_to_frame(chart, frame);

    auto label = co_await pptx_file_head::create_renderer(channel.windows, std::move(chart));
    if (!label.ok()) co_return core::fail(label.error().message);
    auto rendered = co_await render(channel, *label, frame, std::move(request.ops));
    // Closed whether the render succeeded or not, which is why the result is tested only
    // afterwards; returning before this line would leave the window open.
    co_await pptx_file_head::close_renderer(channel.windows, *label);
    if (!rendered.ok()) co_return rendered.take_error();

    auto payload = chart_png::extract_chart_payload_bytes(rendered->png);
    if (!payload.ok()) co_return payload.take_error();
    // Reading the picture can succeed and still find no payload, so the inner value needs its own
    // test before it is dereferenced below.
    if (!*payload) co_return core::fail(std::string(kRenderWithoutDataText));
    // A given id is kept, so a chart rendered again stays the same chart; an empty one counts as
    // missing and gets a new UUID.
    std::string chart_id = request.chart_id && !request.chart_id->empty() ? *request.chart_id : crypto::uuid_v4();
    co_return reply_of(*rendered, **payload, frame, std::move(chart_id));
}

// Only the data embedded in the drawn picture is returned; the image itself is dropped. The
// picture arrives as base64 text and has to be decoded before the payload can be looked for.
runtime::Task<core::Result<Json>> slide_chart_from_spec(Json description) {
    auto encoded = co_await mcp::chat_chart_png(std::move(description));
    if (!encoded.ok()) co_return encoded.take_error();
    auto png = crypto::base64_decode(*encoded);
    if (!png.ok()) co_return core::fail(fmt::format(fmt::runtime(kUnreadablePictureText), png.error()));
    auto payload = chart_png::extract_chart_payload_bytes(*png);
    if (!payload.ok()) co_return payload.take_error();
    if (!*payload) co_return core::fail(std::string(kPictureWithoutDataText));
    // Inflating can take a while (up to the codec's bound): not on a worker.
    auto decode = [&payload] { return chart_png::decode_chart_data_codec_bytes(**payload); };
    // The lambda refers to payload in this coroutine's frame, so the call must be awaited here and
    // not detached.
    co_return co_await runtime::run_blocking(decode);
}

}  // namespace slide_charts

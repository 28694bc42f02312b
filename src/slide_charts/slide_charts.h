// Chart pictures for the slide editor.
//
// The slide editor of the front end shows the Hub's charts on slides as
// pictures. They are drawn the way every chart picture is: by a hidden
// renderer chart window (pptx_file_head/renderer_windows.h), opened for one
// call, sized to the picture's frame and always closed before the call
// answers. Nothing outlives a call.
//
// Failures are the texts the front end shows.
#pragma once

#include "chart_channel/chart_channel.h"
#include "core/json.h"
#include "core/result.h"
#include "pptx_file/chart_pictures.h"
#include "runtime/forward.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slide_charts {

// The chart operations the slide editor may run on a renderer before its
// picture is taken, in the order the refusal names them.
inline constexpr std::array<std::string_view, 11> kChartOperations = {
    "edit",          "format_numbers",   "set_chart_furniture", "configure_axes",    "apply_house_style", "style_series",
    "setup_chart_type", "manage_annotations", "manage_axis_breaks",  "manage_text_boxes", "set_layout"};

// One operation, handed to the chart window as it came.
struct ChartOp {
    std::string op;
    core::Json args;  // null when not given
};

// What the slide editor asks for.
struct RenderRequest {
    core::Json chart_data;  // must be an object
    double width_pt = 0;    // the picture's frame, in points
    double height_pt = 0;
    std::optional<std::string> chart_id;
    std::vector<ChartOp> ops;
};

// The picture and the chart data the renderer reported after the operations
// (null when it reported none).
struct Rendered {
    std::string png;
    core::Json chart_data;
};

// Starts the renderer, runs the operations in order, reads the chart data
// back and renders the picture for the frame. Failures: the renderer's start,
// an operation's call ("chart op timed out", ...), an operation the window
// refused ("{op}: {error}", "failed" without one), the render's. Leaves the
// window open: its owner closes it.
runtime::Task<core::Result<Rendered>> render(chart_channel::Channel channel, std::string label, pptx_file::Frame frame,
                                             std::vector<ChartOp> ops);

// The picture for a slide: {"chart_data", "png" (base64), "png_px" {"height",
// "width"} (the frame at 9525 EMU a pixel), "tags" {"PLOTWRIGHT": "1",
// "PLOTWRIGHTID", "PLOTWRIGHTPAYLOAD"}}, the tags being those a chart picture
// in a .pptx carries. The request is checked whole before any window opens:
//   "chart_data must be a chartData object."
//   "{op} is not a chart operation; use one of {the eleven}."
//   "The chart needs a size of at least 1 × 1 pt."
// then the renderer's, the operations' and the render's failures, and
// "The render carries no chart data." Whatever happens, the renderer is
// closed before the answer.
runtime::Task<core::Result<core::Json>> slide_chart_render(chart_channel::Channel channel, RenderRequest request);

// Complete chart data for a short chart description (type, categories,
// series): the chart is built by the agents' chart tool and read back out of
// its picture. Failures: the tool's text, "The chart picture could not be
// read: {}", the picture reader's text, "The chart picture carries no chart
// data.", the chart-data codec's text.
runtime::Task<core::Result<core::Json>> slide_chart_from_spec(core::Json description);

}  // namespace slide_charts

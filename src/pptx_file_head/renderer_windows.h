// Hidden renderer windows: a chart that sits in a presentation as a picture
// is redrawn by a chart window nobody sees, loaded with the chart's data.
//
// The usual order: fit_canvas_to_frame, create_renderer, start_renderer,
// then chart operations, render_renderer and placed_check, and finally the
// caller force-closes the window. Nothing here keeps state; callers
// serialise the opening of a window per chart.
#pragma once

#include "chart_channel/chart_channel.h"
#include "chart_channel/outcome.h"
#include "core/json.h"
#include "pptx_file/chart_pictures.h"
#include "runtime/forward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pptx_file_head {

// The PNG of a render and its pixel size (0 when the window reported none).
struct RenderedPng {
    std::string bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixel size a picture's frame is drawn at: its size at 96 pixels per
// inch, scaled up so the smaller side is at least 80 and then down so the
// larger is at most 2400, aspect kept. None for a frame without area.
std::optional<std::pair<std::int64_t, std::int64_t>> frame_pixels(const std::optional<pptx_file::Frame>& frame);

// Gives the chart's canvas the picture's pixel size; chart data that is not
// an object, or whose "canvas" is not an object, is left alone.
void fit_canvas_to_frame(core::Json& chart_data, const std::optional<pptx_file::Frame>& frame);

// Opens a hidden renderer window with the chart; 500 with the window's failure.
chart_channel::Outcome<std::string> create_renderer(popup::App windows, const core::Json& chart_data);

// Waits until the renderer is ready and warms it up with one export.
// Fails only when it never got ready: "the chart renderer did not start ({})".
runtime::Task<chart_channel::Status> start_renderer(chart_channel::Channel channel, std::string label);

// The chart's current state as a PNG about 1600 pixels wide, at the frame's
// pixel size when the canvas differs from it.
runtime::Task<chart_channel::Outcome<RenderedPng>> render_renderer(chart_channel::Channel channel, std::string label,
                                                                   std::optional<pptx_file::Frame> frame);

// The faults "check_chart" finds in the placed chart: {"ok": false, "found",
// "illegalBreaks"?}; none when it finds none or cannot be asked.
runtime::Task<std::optional<core::Json>> placed_check(chart_channel::Channel channel, std::string label);

}  // namespace pptx_file_head

// Chart renderers: hidden chart windows that redraw a chart which sits in a
// deck or on a slide as a picture.
//
// Only the chart page can draw a chart, so a picture is redrawn by a window
// nobody sees, booted with the chart's data and sized to the picture. The
// heads (file sessions and commits, the Google heads) and the slide editor
// drive one the same way:
//
//   fit_canvas_to_frame   the chart's canvas takes the picture's size
//   create_renderer       the window, booted with that chart
//   start_renderer        its first settled render, then one warm-up export
//   ... chart operations through chart_channel ...
//   render_renderer       the PNG at the size the picture needs
//   placed_check          what the chart window finds wrong with the placed chart
//
// and the owner force-closes the window (popup::force_close_window) when it
// is done with it, whatever happened. Nothing here keeps state or takes a
// lock; each render writes a file of its own (a fresh UUID in its name) in
// the Hub's private temporary folder and deletes it once read.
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

using pptx_file::Frame;

// A frame's size in whole pixels, within the bounds a render is made at.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The pixel size a picture is rendered at: the frame at 9525 EMU a pixel
// (each side at least 1), scaled up until the smaller side is 80 and then
// down until the larger is 2400, keeping the aspect ratio and rounding half
// away from zero after each step. The upper bound comes last, so a very
// narrow frame may end with a side below 80. Nothing for an absent frame or
// one with cx or cy below 1.
std::optional<PixelSize> render_pixel_size(const std::optional<Frame>& frame);

// Sets the chart's "canvas" "width" and "height" to render_pixel_size (as
// whole floating-point numbers), creating an empty "canvas" when it is
// missing. Leaves the chart untouched without a usable frame, when it is not
// an object, or when its "canvas" is there but not an object. Touches
// nothing else.
void fit_canvas_to_frame(core::Json& chart_data, const std::optional<Frame>& frame);

// Opens a hidden renderer booted with the chart ("initialCd", with
// "initialFilePath" null and "documentCreatedAt" now) and answers its label,
// "chart-file-" and a UUID, once the window exists. Failure: 500 with the
// window registry's text ("failed to create the chart renderer: {}", ...).
runtime::Task<chart_channel::Outcome<std::string>> create_renderer(popup::App windows, core::Json chart_data);

// Waits (Timings::renderer_start) for the renderer's first settled render;
// then has it export once and throws that away, since a chart page's first
// export after booting can still miss late layout. Failure, only when the
// window never became ready or went away: the wait's status with
// "the chart renderer did not start ({})".
runtime::Task<chart_channel::Status> start_renderer(chart_channel::Channel channel, std::string label);

// How a render is exported: the scale that makes the PNG about 1600 pixels
// wide (0.25 to 4, down to hundredths), and explicit pixel dimensions when
// the chart's canvas is more than a pixel off the size the frame needs.
struct ExportPlan {
    double scale_factor = 1;
    std::optional<chart_channel::ExportDimensions> dimensions;
};

// `canvas`: the chart's canvas as the window reports it, when known. Without
// a canvas the frame stands for it (unrounded), and without either the chart
// is taken to be 1280 pixels wide.
ExportPlan plan_export(const std::optional<std::pair<double, double>>& canvas, const std::optional<Frame>& frame);

// The PNG of a render and its pixel size (0 when the window reported none).
struct RenderedPng {
    std::string bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Renders the chart as it now stands in the window, for the frame (see
// plan_export; the canvas is asked of the window, and a failed question only
// means it is unknown). Failures: the export's (status, text) unchanged,
// 500 "could not read the render: {}" with the system's text, 500 with the
// private temporary folder's text when there is none.
runtime::Task<chart_channel::Outcome<RenderedPng>> render_renderer(chart_channel::Channel channel, std::string label,
                                                                   std::optional<Frame> frame);

// Asks the window to check the placed chart. Nothing when the check could
// not run or found the chart fine; otherwise {"found": "2 clipped, 1
// collisions" (or "empty plot" when no fault is counted), "illegalBreaks":
// the window's list when it gave a non-empty one, "ok": false}. Never fails.
runtime::Task<std::optional<core::Json>> placed_check(chart_channel::Channel channel, std::string label);

// Force-closes the renderer off the run time's workers; a window already
// gone is no error, closing it is all that is wanted.
runtime::Task<void> close_renderer(popup::App windows, std::string label);

// A dry run's preview of a render: the PNG as "plotwright-dry-run-{uuid}.png"
// in the system's temporary folder, where the user can open it. Nothing
// when it cannot be written.
runtime::Task<std::optional<std::string>> write_dry_run_preview(std::string png);

}  // namespace pptx_file_head

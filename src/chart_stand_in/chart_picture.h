// The pictures a chart page hands to the Hub: the chart PNG and the SVG.
//
// The PNG draws the chart data through the slide rasteriser's chart drawing
// (the document mapped as chart_model.h says), resolved in the default deck
// (theme "Slide editor"), laid out in canvas pixels at one uniform scale
// (picture width ÷ canvas width) over the background. It is a complete
// chart file (chart_png/chart_png.h), written through libpng: IHDR, then a
// "prIv" chunk holding the chart data (version 1: the byte 0x01 and a zlib
// stream of the compact JSON), then IDAT (8-bit RGBA, straight alpha; one
// chunk or more) and IEND, so that the Hub and other programs can read it
// and reopen the chart from it.
//
// The SVG draws the marks of the chart's layout (chart_layout.h), scaled
// from the canvas to the picture's size, over the background, and writes
// the texts themselves.
//
// Background: the first of these that names a colour this page paints: the
// export's "backgroundColor", the chart's "backgroundColor", white (colours
// as parse_colour reads them).
#pragma once

#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_layout.h"
#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chart_stand_in {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Large enough for a 4x export of a wide slide chart; larger requests are
// refused rather than left to exhaust the page's memory.
inline constexpr std::uint32_t kMaxPictureSide = 8192;

// The background of a picture of `chart`; `requested` is the export's
// "backgroundColor" (text or null).
Rgba background_of(const Json& chart, const Json& requested);

// The canvas rounded to whole pixels, each side at least 1.
PixelSize pixel_size(CanvasSize canvas);

// The pixel size of a PNG export. `dimensions` (null, or {width?, height?}
// with whole numbers) wins: both sides as given, or one side with the other
// following the canvas's aspect ratio. Without it the canvas is scaled by
// `scale_factor` (a number above 0; null means 1). Errors name the side that
// is out of 1..kMaxPictureSide or the argument of the wrong type.
core::Result<PixelSize> export_pixel_size(CanvasSize canvas, const Json& dimensions, const Json& scale_factor);

// The chart PNG's bytes.
core::Result<std::string> chart_png(const Json& chart, PixelSize size, Rgba background);

// An SVG document of the chart at `size`: the background, then the marks.
std::string chart_svg(const Json& chart, PixelSize size, Rgba background);

}  // namespace chart_stand_in

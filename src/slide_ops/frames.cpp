#include "slide_ops/frames.h"

#include "pptx_units/units.h"

#include <cmath>

namespace slide_ops {
namespace frame_detail {

// Frame arithmetic runs in 128 bits: agents' lengths saturate at the 64-bit
// limits, and a product of two of them must not overflow before the range
// check refuses it.
using Wide = __int128;

constexpr std::int64_t emu_per_pixel = 9525;

// Toward zero, like the 64-bit conversion, but without its undefined
// behaviour: NaN gives 0 and anything far outside a frame stays outside.
Wide truncate(double value) {
    constexpr double far = 1e30;
    if (value != value) return 0;
    if (value >= far) return static_cast<Wide>(far);
    if (value <= -far) return -static_cast<Wide>(far);
    return static_cast<Wide>(value);
}

core::Status within(Wide value, std::string_view key, std::int64_t low) {
    if (value < low || value > max_coordinate) {
        return core::fail("{} is outside the range a frame can hold: {} to {} EMU.", key, low, max_coordinate);
    }
    return {};
}

// The frame when both sizes are positive and every value fits the file
// format; else the first complaint, size before position (a centred
// position is only out of range because its size is).
core::Result<EmuFrame> checked_frame(Wide x, Wide y, Wide width, Wide height) {
    if (width <= 0 || height <= 0) return core::fail("width and height must be positive.");
    TRY(within(width, "width", 1));
    TRY(within(height, "height", 1));
    TRY(within(x, "x", min_coordinate));
    TRY(within(y, "y", min_coordinate));
    return EmuFrame{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), static_cast<std::int64_t>(width),
                    static_cast<std::int64_t>(height)};
}

core::Result<Wide> length_of(const core::Json& value, std::int64_t reference, std::string_view name) {
    return Wide{TRY(pptx::units::length(value, reference, name))};
}

// The natural size shrunk to fit the slide, never enlarged.
std::pair<Wide, Wide> fitted(Wide natural_width, Wide natural_height, std::int64_t slide_width,
                             std::int64_t slide_height) {
    const double width = static_cast<double>(natural_width);
    const double height = static_cast<double>(natural_height);
    // Compared one at a time so that a zero natural size (a quotient that is
    // infinite or NaN) cannot make the scale NaN by itself.
    double scale = 1;
    if (const double across = static_cast<double>(slide_width) / width; across < scale) scale = across;
    if (const double down = static_cast<double>(slide_height) / height; down < scale) scale = down;
    return {truncate(width * scale), truncate(height * scale)};
}

Wide at_least_one(Wide value) { return value < 1 ? 1 : value; }

// Tenths of a pixel, to the nearest, halves away from zero.
std::int64_t tenths_of_pixel(std::int64_t emu) {
    const Wide tenfold = Wide{emu} * 10;
    Wide tenths = tenfold / emu_per_pixel;
    const Wide rest = tenfold % emu_per_pixel;
    if (2 * (rest < 0 ? -rest : rest) >= emu_per_pixel) tenths += tenfold < 0 ? -1 : 1;
    return static_cast<std::int64_t>(tenths);
}

double pixels(std::int64_t emu) { return static_cast<double>(tenths_of_pixel(emu)) / 10; }

}  // namespace frame_detail

using namespace frame_detail;

FrameArgs FrameArgs::from(const core::Json& op) {
    FrameArgs args;
    for (const auto& [key, place] : {std::pair{"x", &args.x}, std::pair{"y", &args.y}, std::pair{"width", &args.width},
                                     std::pair{"height", &args.height}}) {
        const core::Json* value = core::json_member(&op, key);
        if (value != nullptr && !value->is_null()) *place = *value;
    }
    return args;
}

core::Result<EmuFrame> FrameArgs::resolve(const EmuFrame& start, std::int64_t slide_width,
                                          std::int64_t slide_height) const {
    const Wide left = x ? TRY(length_of(*x, slide_width, "x")) : Wide{start.x};
    const Wide top = y ? TRY(length_of(*y, slide_height, "y")) : Wide{start.y};
    const Wide across = width ? TRY(length_of(*width, slide_width, "width")) : Wide{start.width};
    const Wide down = height ? TRY(length_of(*height, slide_height, "height")) : Wide{start.height};
    return checked_frame(left, top, across, down);
}

core::Result<EmuFrame> FrameArgs::resolve_picture(const std::optional<EmuSize>& natural, std::int64_t slide_width,
                                                  std::int64_t slide_height) const {
    const Wide natural_width = natural ? natural->width : slide_width / 2;
    const Wide natural_height = natural ? natural->height : slide_height / 2;
    Wide across = 0;
    Wide down = 0;
    if (!width && !height) {
        std::tie(across, down) = fitted(natural_width, natural_height, slide_width, slide_height);
    } else if (!width) {
        down = TRY(length_of(*height, slide_height, "height"));
        across = natural_width * down / at_least_one(natural_height);
    } else if (!height) {
        across = TRY(length_of(*width, slide_width, "width"));
        down = natural_height * across / at_least_one(natural_width);
    } else {
        across = TRY(length_of(*width, slide_width, "width"));
        down = TRY(length_of(*height, slide_height, "height"));
    }
    if (across <= 0 || down <= 0) return core::fail("width and height must be positive.");
    const Wide left = x ? TRY(length_of(*x, slide_width, "x")) : (Wide{slide_width} - across) / 2;
    const Wide top = y ? TRY(length_of(*y, slide_height, "y")) : (Wide{slide_height} - down) / 2;
    return checked_frame(left, top, across, down);
}

core::Json frame_json(const EmuFrame& frame) {
    // Keys in byte order, as every object the system builds is written.
    core::Json json = core::Json::object();
    json["height"] = pixels(frame.height);
    json["width"] = pixels(frame.width);
    json["x"] = pixels(frame.x);
    json["y"] = pixels(frame.y);
    return json;
}

std::string describe(const EmuFrame& frame) {
    auto number = [](std::int64_t emu) { return core::Json(pixels(emu)).dump(); };
    return "x " + number(frame.x) + " y " + number(frame.y) + " w " + number(frame.width) + " h " +
           number(frame.height) + " px";
}

core::Result<double> reduced_degrees(double degrees) {
    if (!std::isfinite(degrees)) return core::fail("rotation must be a finite number of degrees.");
    // fmod is exact, so a huge angle keeps its true remainder; + 0.0 turns -0 into 0.
    return std::fmod(degrees, 360.0) + 0.0;
}

}  // namespace slide_ops

// Shape frames as agents write them and as they read them back. An op's
// frame keys stay raw JSON until a back end knows the slide they land on;
// resolving turns them into EMU, and `frame_json` and `describe` turn EMU
// into the pixels every inspection and op result shows.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace slide_ops {

// A resolved frame in EMU (9525 to a pixel, 12700 to a point, 914400 to an inch).
struct EmuFrame {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const EmuFrame&) const = default;
};

// A picture's own size in EMU.
struct EmuSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// What a DrawingML offset may hold; an extent's upper bound is the same. A
// frame outside it would make a part that no reader accepts, so resolving
// refuses it instead of writing it.
inline constexpr std::int64_t min_coordinate = -27'273'042'329'600;
inline constexpr std::int64_t max_coordinate = 27'273'042'316'900;

// The optional frame of an op: x, y, width and height as the op gave them.
// A key that is absent or null is not given.
struct FrameArgs {
    std::optional<core::Json> x;
    std::optional<core::Json> y;
    std::optional<core::Json> width;
    std::optional<core::Json> height;

    static FrameArgs from(const core::Json& op);

    bool any() const { return x || y || width || height; }

    // The keys given replace the values of `start`; x and width are read
    // against the slide width, y and height against its height (for "%").
    core::Result<EmuFrame> resolve(const EmuFrame& start, std::int64_t slide_width, std::int64_t slide_height) const;

    // A picture's frame: without width and height it keeps its natural size,
    // shrunk to fit the slide and never enlarged; with one of them it keeps
    // its aspect; without x or y it is centred. An unknown natural size
    // counts as half the slide each way.
    core::Result<EmuFrame> resolve_picture(const std::optional<EmuSize>& natural, std::int64_t slide_width,
                                           std::int64_t slide_height) const;
};

// The frame in pixels, one decimal: {"height", "width", "x", "y"}.
core::Json frame_json(const EmuFrame& frame);

// "x 96.0 y 72.0 w 480.0 h 270.0 px", the numbers as the JSON writer prints them.
std::string describe(const EmuFrame& frame);

// A rotate op's angle reduced to one turn, sign kept (-725 is -5, 360 is 0),
// before any back end multiplies it: 1e308 degrees in radians is infinite,
// and whole turns do not change where a shape points.
core::Result<double> reduced_degrees(double degrees);

}  // namespace slide_ops

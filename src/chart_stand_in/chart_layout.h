// Where a chart page puts each part of its chart: the geometry the SVG is
// drawn from and the layout reads (get_chart_layout, check_chart,
// explain_label_placement) report. The PNG is drawn by the slide
// rasteriser's chart drawing (chart_picture.h), whose geometry is its own.
//
// The page draws plainly, in CSS pixels of the canvas, top-left origin:
//   - a 12 px inset; the title (20 px type), the subtitle (14 px) and the
//     footnote (11 px), wrapped at blanks to the chart's width (0.55 em a
//     character), each line drawn as a bar of their colour;
//   - the legend docked where "legend.position" says (bottom by default),
//     shown when "legend.visible" says so, or by default when there is more
//     than one series (pies: more than one slice);
//   - the axes' bands (44 px for values beside the plot, 22 px for labels
//     below or above it) on the sides their roles take;
//   - the plot area in what is left, or where "plotMargins" put its sides;
//   - the data: bars for the bar family, a marker per point for lines and
//     areas, dots for scatter and bubble, a disc for pies (a ring for
//     donuts);
//   - data labels at the middle of each bar or point and totals above each
//     column, when the furniture turns them on;
//   - text boxes at their fractions of the plot area (or the whole chart),
//     `width` wide and as tall as their lines, wrapped the same way.
#pragma once

#include "core/json_fwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chart_stand_in {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kWhite{255, 255, 255, 255};

// "#rgb", "#rrggbb", "#rrggbbaa" (hex digits in either case), "white",
// "black" and "transparent".
std::optional<Rgba> parse_colour(std::string_view text);

struct Box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool operator==(const Box&) const = default;
};

// True when the two boxes share an area (touching edges do not count).
bool overlaps(const Box& a, const Box& b);

// Something the picture paints, back to front.
struct Mark {
    enum class Shape { rect, ellipse };
    Shape shape = Shape::rect;
    Box box;
    Rgba colour;
    // Paints the picture's background instead of `colour` (a donut's hole).
    bool background = false;
    // A line of text, which the SVG writes.
    std::string text;
    double font_size = 0;
};

// A part of the chart with a stable id: "title", "subtitle", "footnote",
// "legend", "axis:<side>", "textbox:<id>", "seg:<column>:<series>",
// "label:dataLabel-<column>-<series>", "label:totalLabel-<column>".
struct Region {
    std::string id;
    Box box;
    // What a label or text shows, for the reads.
    std::string text;
    // The widest line of the text: more than the box has means a word does
    // not fit and is cut off.
    double text_width = 0;
};

// The value-to-pixel mapping of one axis: `min` lies at `pixel_min` and `max`
// at `pixel_max` along the axis (y grows downwards, so a vertical value axis
// has pixel_min below pixel_max).
struct AxisScale {
    std::string side;
    std::string role;
    bool visible = true;
    double min = 0;
    double max = 1;
    double pixel_min = 0;
    double pixel_max = 0;
};

struct ChartLayout {
    double width = 0;
    double height = 0;
    Box plot;
    std::vector<Region> regions;   // title, subtitle, footnote, legend, axes, text boxes
    std::vector<Region> segments;  // one per bar, point or slice drawn
    std::vector<Region> labels;    // data and total labels, when shown
    std::vector<AxisScale> axes;
    std::vector<Mark> marks;
    // Nothing to draw: no categories, no series, or no value.
    bool empty_plot = true;
};

// The layout of `chart` at its canvas size.
ChartLayout lay_out(const core::Json& chart);

// The text of a title member: a string, or an object whose "text" is one;
// markup dropped. Empty for anything else.
std::string plain_text(const core::Json* value);

// How wide one line of text is drawn at a font size.
double text_width(std::string_view text, double font_size);

}  // namespace chart_stand_in

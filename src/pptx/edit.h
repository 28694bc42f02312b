// The .pptx back end of the slide-edit language: a list of edits carried out
// on a package in memory, each all or nothing, with one report per edit and
// what the caller must still do (render the charts that were inserted with a
// placeholder picture, re-render the pictures that were resized).
//
//     pptx::edit::EditOutcome outcome = pptx::edit::apply(package, edits);
//     for (const auto& report : outcome.reports) ...   // "applied" or "failed"
//
// Before each edit the runner copies the package; copies share the part
// buffers, so the copy costs the part names and never the media. When any
// step of an edit fails, or throws (an allocation, the JSON library), the
// copy is put back and the next edit runs: a failed edit leaves no trace in
// the package or the outcome but its report.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "pptx_file/package.h"
#include "slide_ops/language.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pptx::shapes {
class SlideDoc;
}

namespace pptx::edit {

using pptx_file::Package;
using pptx_file::Slide;

// The preset geometries add_shape places, in the spelling it writes and
// reports; an op may write them in any ASCII case.
inline constexpr std::array<std::string_view, 35> geometry_presets = {
    "rect",          "roundRect",         "ellipse",           "triangle",         "rtTriangle",
    "diamond",       "parallelogram",     "trapezoid",         "pentagon",         "hexagon",
    "octagon",       "chevron",           "homePlate",         "rightArrow",       "leftArrow",
    "upArrow",       "downArrow",         "leftRightArrow",    "star5",            "plus",
    "donut",         "flowChartProcess",  "flowChartDecision", "wedgeRectCallout", "wedgeRoundRectCallout",
    "snip1Rect",     "round1Rect",        "round2SameRect",    "line",             "arc",
    "blockArc",      "can",               "cube",              "heart",            "cloud"};

inline constexpr std::string_view kRolledBackNote = "the edit was rolled back; the ops above are not in the file.";

// A chart that an applied edit inserted with the placeholder picture; the
// caller renders it onto that picture.
struct ChartToRender {
    core::Json chart_data;
    std::uint32_t slide_id = 0;
    std::uint32_t shape_id = 0;
};

// (slide id, shape id)
using ShapeRef = std::pair<std::uint32_t, std::uint32_t>;

struct EditOutcome {
    // One per edit given, in order.
    std::vector<core::Json> reports;
    // The slides applied edits left in the deck, each once, first reached first.
    std::vector<std::uint32_t> slides_changed;
    std::vector<ChartToRender> charts_to_render;
    // Pictures whose width or height a move changed, each once.
    std::vector<ShapeRef> resized_pictures;
    std::size_t failed = 0;
};

// Runs every edit in order; never fails as a whole and never throws.
EditOutcome apply(Package& package, std::span<const core::Json> edits);

// One shape op on a loaded slide: its result line (a string, or an object
// for the ops that add a shape) or its message. add_picture and
// insert_chart add their media to the package at once.
core::Result<core::Json> run_op(Package& package, shapes::SlideDoc& slide, const Slide& handle,
                                const slide_ops::ShapeOp& op, EditOutcome& outcome);

// The slide an edit names; slide_id may be a number or a decimal string.
core::Result<Slide> resolve(const Package& package, const slide_ops::SlideTarget& target);

std::string name_or(const std::optional<std::string>& name, std::string_view fallback);

// "left top", "center", "bottom": the words of the alignments given.
std::string align_words(std::optional<slide_ops::Horizontal> horizontal, std::optional<slide_ops::Vertical> vertical);

// A 1 x 1 transparent RGBA PNG: what an inserted chart shows until it is rendered.
std::string placeholder_png();

namespace detail {

// Runs `step` on the package all or nothing: on a failure or an exception the
// package is put back as it was and the message returned. Every edit of
// apply() runs through here.
core::Result<core::Json> all_or_nothing(Package& package, const std::function<core::Result<core::Json>()>& step);

}  // namespace detail

}  // namespace pptx::edit

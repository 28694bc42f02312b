// The chart document a chart page holds, and the chart operations the page
// runs on it.
//
// The real front end owns the shape of the chart data. The stand-in keeps
// whatever document it is given, member for member, and acts only on the
// members below, in the plainest way their names suggest:
//
//   "canvas": {"width", "height"}   the chart content size in CSS pixels
//   "type", "title", "subtitle", "footnote", "categories", "series", "colors",
//   "backgroundColor", "plotMargins", "orientation", "legendArea"
//
// Blank chart (a window that boots without chart data):
//
//   {"type": "clusteredBar", "categories": [], "series": [],
//    "canvas": {"width": 800, "height": 450}}
//
// Operations. `args` must be an object (null counts as {}); its "chart_ref"
// member is the agent's address of the chart, already resolved by the Hub,
// and is ignored. An argument a row does not list, or a value of the wrong
// type, refuses the whole op and leaves the document as it was: a page that
// half-applied an op and said "ok" would lie to the agent.
//
//   op              argument                          effect
//   --------------  --------------------------------  ------------------------------------------
//   get_chart_data  (none)                            reads; details = {"chart_data": the whole document}
//   set_chart_data  chart_data: object                replaces the whole document
//   edit            type, title, subtitle, footnote:  sets the member of the same name
//                     text
//                   categories, colors: array of text sets the member of the same name
//                   series: array of objects          sets "series"
//                   dimensions: {width?, height?},    sets canvas.width / canvas.height
//                     numbers above 0
//                   aspect_ratio                      refused: preset sizes belong to the front end
//   set_layout      canvas: {width?, height?},        sets canvas.width / canvas.height
//                     numbers above 0
//                   backgroundColor, orientation,     sets the member of the same name
//                     legendArea: text
//                   plotMargins: {left?, right?,      merged into "plotMargins"
//                     top?, bottom?}, numbers
//                   aspectPreset, marginPreset        refused, as aspect_ratio
//   any other op    refused: "chart op \"{op}\" is not supported by this chart page; it runs
//                   get_chart_data, set_chart_data, edit and set_layout"
//
// A write that leaves the document exactly as it was answers the details
// {"skipped": true, "reason": "the chart already has these values"}, which
// the Hub reads as "unchanged". A write that changes the canvas asks for the
// window's inner size to become the new canvas: this page has no chrome
// around its chart, so content size and window size are the same.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace chart_stand_in {

using core::Json;

struct CanvasSize {
    double width = 0;
    double height = 0;
    bool operator==(const CanvasSize&) const = default;
};

inline constexpr CanvasSize kBlankCanvas{800, 450};

Json blank_chart();

// canvas.width and canvas.height when both are numbers above 0, else the
// blank chart's canvas (a document without a usable canvas still has to be
// drawn at some size).
CanvasSize canvas_of(const Json& chart);

struct OpOutcome {
    bool changed = false;
    Json details;                      // null when the op has nothing to report
    std::optional<CanvasSize> resize;  // the window inner size the page asks for
};

// Runs one operation on `chart` (table above). On failure `chart` is
// unchanged and the error is the text the page reports to the agent.
core::Result<OpOutcome> run_chart_op(Json& chart, std::string_view op, const Json& args);

// The apply message of an agent: `chart_data` (object, or null for none)
// replaces the document, then `chart_patch` (object, or null) is merged into
// it as a JSON merge patch (RFC 7386: null members remove, objects merge,
// anything else replaces). Answers whether the document changed; on failure
// `chart` is unchanged.
core::Result<bool> apply_chart_message(Json& chart, const Json& chart_data, const Json& chart_patch);

}  // namespace chart_stand_in

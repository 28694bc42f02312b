// The chart document a chart page holds, and the chart operations the page
// runs on it.
//
// The real front end owns the shape of the chart data. The stand-in keeps
// whatever document it is given, member for member, and acts only on the
// members below, in the plainest way their names suggest:
//
//   "type", "chartType"        the chart type; chartType follows type (a
//                              document with only chartType gets type from it)
//   "title", "subtitle", "footnote"                           texts
//   "categories"               texts
//   "series"                   [{"name", "values", "color"?, "visible"?,
//                                "categoryColors"? {category: colour},
//                                "line"?, "bar"?, "area"?, "scatter"?}]
//   "seriesData"               the data grid, rebuilt from type, categories
//                              and series whenever they change: a header row
//                              ["", category...] and a row [name, value...]
//                              per series, a value a series lacks as null; pie
//                              and donut turn it round (header ["", series
//                              name...], a row [category, value...] per slice).
//                              A document with a grid but no categories and
//                              series gets them from the grid.
//   "colors"                   the palette, in series order
//   "canvas": {"width", "height"}   the chart content size in CSS pixels
//   "backgroundColor", "orientation" ("vertical" columns, "horizontal" bars),
//   "plotMargins" {left, right, top, bottom}: the plot area as fractions of
//                              the chart
//   "legend"                   {visible, position, orientation, reverseOrder, style}
//   "furniture"                {dataLabels, totals, dataLabelParts,
//                               dataLabelTexts, labelContent}
//   "sizeKey", "numberFormats" {yAxis, dataLabels, totals, sizeKey},
//   "houseStyle"               {fontFamily, title, subtitle, footnote,
//                               axisLabels, legend, dataLabels, totals}
//   "axes"                     {left, bottom, right, top}: each side's settings
//   "structure"                {waterfall, combo, pie}
//   "annotations"              {"cagrs", "differenceArrows", "levelArrows",
//                               "horizontalLevelLines"}: each {id: annotation},
//                              categories and series kept by name
//   "axisBreaks", "textBoxes"  lists of objects with an "id"
//   "pointStyles"              scatter and bubble: {point label: style}
//   "recipe", "userStyle"      what a create was built from
//
// Blank chart (a window that boots without chart data):
//
//   {"type": "clusteredBar", "categories": [], "series": [],
//    "canvas": {"width": 800, "height": 450},
//    "chartType": "clusteredBar", "seriesData": [[""]]}
//
// Operations. `args` must be an object (null counts as {}); its "chart_ref"
// member is the agent's address of the chart, already resolved by the Hub,
// and is ignored. An argument an op does not take, or a value of the wrong
// shape, refuses the whole op and leaves the document as it was: a page that
// half-applied an op and said "ok" would lie to the agent. Refusals name the
// argument's path ("axes[0].min must be a number, got a string").
//
// Every write op answers `details` with "ready": true (the page draws at
// once), and with "skipped": true and a "reason" when the document came out
// exactly as it was ("the chart already has these values"), which the Hub
// reads as "unchanged". An op marked * given nothing but chart_ref is skipped
// with the reason "no fields provided". A write that changes the canvas asks
// for the window's inner size to become the new canvas: this page has no
// chrome around its chart, so content size and window size are the same.
//
//   op                   takes                              does                            details
//   -------------------  ---------------------------------  ------------------------------  -------------------------
//   create               type, title, subtitle, footnote,   builds a new document: the      recipe, used_example,
//                        categories, series, colors,        arguments' members, canvas      notes (the recipe's
//                        dimensions, aspect_ratio, recipe,  from dimensions, else           guidance), only with a
//                        user_style                         aspect_ratio, else 800x600      recipe
//                                                           (4:3). A recipe without
//                                                           categories and series builds
//                                                           its worked example; a given
//                                                           type or title wins over the
//                                                           recipe's. user_style, when not
//                                                           empty, is kept as "userStyle"
//   set_chart_data       chart_data: object                 replaces the whole document
//   edit *               type, title, subtitle, footnote,   sets the members; dimensions
//                        categories, colors, series,        and aspect_ratio set the
//                        dimensions {width?, height?},      canvas; a new type drops the
//                        aspect_ratio                       old type's structure
//   set_layout *         canvas {width?, height?},          sets the canvas; aspectPreset
//                        aspectPreset, plotMargins,         its size; plotMargins merged
//                        marginPreset {side, amount},       (left < right, top < bottom);
//                        backgroundColor, orientation,      marginPreset moves one side
//                        legendArea (a dock)                0.03 (default: back to the
//                                                           computed margin); legendArea
//                                                           docks and shows the legend
//   format_numbers *     target (required), prefix,         sets numberFormats[target]      targets, warnings
//                        postfix, decimals, separators,     ("all": yAxis, dataLabels,
//                        scale, format, link                totals); format or link
//                                                           replaces the custom fields
//   set_chart_furniture* dataLabels, totals, legend,        sets furniture, legend and      warnings (both labels
//                        legendPosition, legendReverseOrder, sizeKey; label texts name     and totals on; parts
//                        legendStyle, dataLabelParts,       a series and a category         for bubbles only)
//                        dataLabelTexts, labelContent,
//                        sizeKey
//   configure_axes *     axes [{target|axis, ...}], the     sets axes[side] per update;     updated (the sides)
//                        same members at the top level,     roles map to sides by
//                        xAxisTitle, yAxisTitle, yAxisMin,  orientation; null min/max/
//                        yAxisMax, yAxisTickInterval,       tickInterval go back to auto;
//                        yAxisGridlines                     moveTo swaps two sides. Bars
//                                                           refuse a minimum above the
//                                                           lowest bar; pies have no axes
//   apply_house_style *  fontFamily, title, subtitle,       merges into houseStyle;
//                        footnote, axisLabels, legend,      palette replaces "colors"
//                        dataLabels, totals, palette
//   style_series         series [{name|index, ...}]         styles series; on scatter and   styled (the names)
//                        (required)                         bubble a point label styles
//                                                           that point (pointStyles)
//   setup_chart_type *   waterfall, combo, pie              sets structure[section]; each
//                                                           section only for its type
//   manage_annotations   action (required): add, update,    add needs kind and its          id, removed_id,
//                        remove, clear, list; kind, id,     anchors; brackets only on       cleared, count,
//                        categories, series, label, style,  bars; names must exist          annotations
//                        value, rangeAxis
//   manage_axis_breaks   action (required): add, update,    lands the skipped range in a    id, removed_id, cleared,
//                        remove, clear; id, domainStart,    gap between values (nothing     requested, landed,
//                        domainEnd, gapPixels (clamped      hidden) on bars, lines and      landing, legalSkips,
//                        3-12), style, coverageMode         combos                          count, warnings
//   manage_text_boxes    action (required): add, update,    plain text becomes HTML in a    id, removed_id, cleared,
//                        remove, clear, list; id, text,     font tag (newlines <br>); add   count, text_boxes,
//                        position, width, font, colours     fills the defaults              warnings
//   get_chart_data       (none)                             reads                           chart_data: the document
//   get_chart_state      (none)                             reads                           the semantic snapshot
//   get_chart_layout     include_segments, include_labels,  reads the geometry the picture  canvas, plotArea, margins,
//                        grid_cols, grid_rows (2-24)        draws (chart_layout.h)          axes, regions, overlaps,
//                                                                                           occupancy, largestFreeRect
//   check_chart          (none)                             reads                           ok, issues,
//                                                                                           largestFreeRect
//   explain_label_placement  label_id, top_n, probe_x,      reads                           labels, or one label's
//                        probe_y                                                            candidates
//   any other op         refused: "chart op \"{op}\" is not supported by this chart page; it runs ..."
//
// A list action reports without changing anything and is never skipped.
// check_chart finds an empty plot, text boxes reaching outside the chart or
// over the title, legend or one another, a title, subtitle or footnote with a
// word wider than the chart, and annotations naming a category or series the
// chart no longer has; "ok" is true only when it found nothing.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <functional>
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

// Brings "chartType" and "seriesData" in step with "type", "categories" and
// "series" (or, for a document that has only the former, the other way).
void keep_in_step(Json& chart);

// Where "create" finds a recipe by id: its record, of which the page reads
// "type", "example" ({title, subtitle, footnote, categories, series}) and
// "guidance" (texts, reported as notes). The MCP layer sits above this
// module, so it registers its recipe index here at start-up; without a
// source every recipe is unknown.
using RecipeSource = std::function<std::optional<Json>(std::string_view id)>;
void set_recipe_source(RecipeSource source);
std::optional<Json> find_recipe(std::string_view id);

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
// anything else replaces), and the grid is brought in step. Answers whether
// the document changed; on failure `chart` is unchanged.
core::Result<bool> apply_chart_message(Json& chart, const Json& chart_data, const Json& chart_patch);

}  // namespace chart_stand_in

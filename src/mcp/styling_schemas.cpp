// The input schemas of the chart operations that style one chart. The chart
// window applies the arguments; these schemas are what agents are promised
// and what a call is checked against before it leaves the adapter.
#include "mcp/schemas.h"

#include "mcp/schema_parts.h"

namespace mcp::tools {
namespace {

using namespace parts;

core::Json index_property() { return {{"type", "integer"}, {"minimum", 0}}; }

core::Json name_or_index_list(std::string_view description) {
    core::Json list = array_of(either("string", "integer"));
    list["description"] = description;
    return list;
}

}  // namespace

core::Json typography_schema() {
    return sorted_keys(closed_object(
        {{"fontFamily", typed("string")}, {"fontSize", typed("number")}, {"fontColor", typed("string")}}));
}

core::Json titled_text_schema() {
    core::Json schema = typography_schema();
    if (schema["properties"].is_object()) schema["properties"]["visible"] = typed("boolean");
    return sorted_keys(schema);
}

core::Json apply_house_style_schema() {
    core::Json properties{{"chart_ref", typed("string")},
                          {"fontFamily", typed("string")},
                          {"title", titled_text_schema()},
                          {"subtitle", titled_text_schema()}};
    for (std::string_view surface : {"footnote", "axisLabels", "legend", "dataLabels", "totals"}) {
        properties[std::string(surface)] = typography_schema();
    }
    properties["palette"] = array_of(typed("string"));
    return sorted_keys(closed_object(std::move(properties), {"chart_ref"}));
}

core::Json legend_dock_property(std::string_view description) {
    return sorted_keys({{"type", "string"}, {"enum", texts(kDockNames)}, {"description", description}});
}

core::Json size_key_text_property() {
    return sorted_keys(described_object("Text of this part of the size key; unset fields follow the key's text.",
                                        {{"fontFamily", typed("string")},
                                         {"fontSize", {{"type", "number"}, {"minimum", 1}}},
                                         {"fontColor", typed("string")},
                                         {"bold", typed("boolean")},
                                         {"italic", typed("boolean")}}));
}

core::Json manage_text_boxes_schema() {
    core::Json fraction{{"type", "number"}, {"minimum", 0.0}, {"maximum", 1.0}};
    core::Json properties{
        {"chart_ref", typed("string")},
        {"action", string_enum({"add", "update", "remove", "clear", "list"},
                               "add creates a box and returns its id with the full text_boxes list; update and remove "
                               "need that id; list returns every box with its id and position and changes nothing; "
                               "clear removes every free-text box.")},
        {"id", described("string",
                         "The box to update or remove (from add or list). On add, an id of your choosing "
                         "for the new box.")},
        {"text", described("string",
                           "The box's text, needed on add: plain text (wrapped in a font tag) or HTML "
                           "(taken as-is); newlines become <br>.")},
        {"leftXPercentage", fraction},
        {"topYPercentage", fraction},
        {"positionRelativeTo", string_enum({"drawableChartArea", "fullChart"})},
        {"width", described("number", "Box width in px (default 160).")},
        {"fontSize", typed("number")},
        {"fontFamily", typed("string")},
        {"fontColor", typed("string")},
        {"backgroundColor", described("string",
                                      "CSS color of the box (default #E8E8E8, the callout look); "
                                      "transparent for no fill.")},
        {"textAlign", string_enum({"left", "center", "right"})},
        {"visible", typed("boolean")},
    };
    properties["leftXPercentage"]["description"] = "Left edge as a fraction from 0 to 1 (default 0.62).";
    properties["topYPercentage"]["description"] = "Top edge as a fraction from 0 to 1 (default 0.12).";
    return sorted_keys(closed_object(std::move(properties), {"chart_ref", "action"}));
}

core::Json setup_chart_type_schema() {
    core::Json total_entry = closed_object(
        {{"columnIndex", index_property()},
         {"isTotal", typed("boolean")},
         {"showSegments", described("boolean",
                                    "Draw this total as its stack of per-series segments instead of one solid bar "
                                    "(waterfalls with more than one series; ignored on a single series).")},
         {"startBar", described("boolean",
                                "Open a new sequence from zero at this column, with no connector "
                                "from the previous column.")}},
        {"columnIndex", "isTotal"});
    core::Json colors = described_object(
        "Waterfall colors. total colors the total and start bars. increase and decrease are the series palette "
        "slots 0 and 1, not colors of rising and falling steps: contribution bars take their series' color, so on a "
        "single-series waterfall every contribution bar is increase. Color one bar with style_series "
        "categoryColors; get_chart_state shows the colors in force under structure.waterfall.colors.",
        {{"increase", typed("string")}, {"decrease", typed("string")}, {"total", typed("string")}});
    core::Json totals = array_of(std::move(total_entry));
    totals["description"] =
        "The columns that are totals: a total's own cell value is ignored and the running "
        "total drawn in its place, as one solid bar in colors.total.";
    core::Json waterfall =
        closed_object({{"totals", std::move(totals)}, {"colors", std::move(colors)}, {"connectors", typed("boolean")}});

    core::Json series_type = closed_object(
        {{"name", typed("string")}, {"index", index_property()}, {"type", string_enum({"bar", "line"})}}, {"type"});
    core::Json combo = described_object(
        "Combo setup: mark each series as bar or line by name or index, choose the bar layout, and name the series "
        "drawn against the right-hand axis.",
        {{"seriesTypes", array_of(std::move(series_type))},
         {"barLayout", string_enum({"stacked", "clustered"},
                                   "Shared by every bar series: stacked (default) piles a category's bars in one "
                                   "column, clustered sets them side by side. Clustered bars with a line are "
                                   "supported; stacked and clustered cannot be mixed in one chart.")},
         {"rightAxisSeries", array_of(either("string", "integer"))}});

    core::Json size{{"type", "number"}, {"minimum", 0.1}, {"maximum", 1.0}};
    core::Json hole{{"type", "number"}, {"minimum", 0}, {"maximum", 0.95}};
    core::Json pie =
        closed_object({{"scaleFactor", size},
                       {"size", size},
                       {"innerRadiusRatio", hole},
                       {"holeSize", hole},
                       {"explode", name_or_index_list("Slices to pull outward, by name or 0-based index.")},
                       {"labelPosition", string_enum({"inside", "outside"})}});
    pie["properties"]["scaleFactor"]["description"] =
        "Overall pie or donut size as a fraction of the plot area, 0.1 to 1 (about 0.9 by default); the value the "
        "chart window's outer-radius handle shows. Alias: size.";
    pie["properties"]["size"]["description"] = "Alias of scaleFactor: overall size, 0.1 to 1.";
    pie["properties"]["innerRadiusRatio"]["description"] =
        "Hole size as a fraction of the outer radius, 0 to 0.95: 0 is a solid pie, about 0.5 a typical donut; the "
        "value the chart window's inner-radius handle shows. Alias: holeSize.";
    pie["properties"]["holeSize"]["description"] = "Alias of innerRadiusRatio: the donut hole, 0 to 0.95.";

    return sorted_keys(closed_object({{"chart_ref", typed("string")},
                                      {"waterfall", std::move(waterfall)},
                                      {"combo", std::move(combo)},
                                      {"pie", std::move(pie)}},
                                     {"chart_ref"}));
}

core::Json style_series_schema() {
    core::Json category_color =
        closed_object({{"category",
                        {{"type", types("string", "integer")},
                         {"description",
                          "The category by name (an integer is read as categoryIndex); on scatter "
                          "and bubble charts a point label."}}},
                       {"categoryIndex", index_property()},
                       {"color", typed("string")}},
                      {"color"});
    core::Json category_colors = array_of(std::move(category_color));
    category_colors["description"] =
        "Per-bar or per-category colors on this one series; prefer this over inventing one series per bar. E.g. "
        "[{\"category\": \"Classifieds\", \"color\": \"#003366\"}, {\"category\": \"Cars\", \"color\": "
        "\"#003366\"}]. On scatter and bubble charts category is a point label and categoryIndex the point's "
        "plotIndex from get_chart_state: that is how one bubble is highlighted.";
    core::Json entry = closed_object({
        {"name", typed("string")},
        {"index", index_property()},
        {"color", described("string", "Whole-series color (the series' entry in legend.colors).")},
        {"categoryColors", std::move(category_colors)},
        {"visible", typed("boolean")},
        {"rename", typed("string")},
        {"line", closed_object({{"width", typed("number")},
                                {"dashStyle", string_enum({"solid", "dashed", "dotted"})},
                                {"drawPoints", typed("boolean")}})},
        {"bar", closed_object({{"cornerRadius", typed("number")}, {"padding", typed("number")}})},
        {"area", closed_object({{"fillOpacity", typed("number")}, {"drawPoints", typed("boolean")}})},
        {"scatter", closed_object({{"diameter", typed("number")},
                                   {"shape", string_enum({"circle", "square", "triangle", "diamond", "cross"},
                                                         "Marker shape of the named group or point, or of every "
                                                         "point when no name in this entry matches.")}})},
    });
    core::Json series = array_of(std::move(entry));
    series["minItems"] = 1;
    return sorted_keys(
        closed_object({{"chart_ref", typed("string")}, {"series", std::move(series)}}, {"chart_ref", "series"}));
}

core::Json axis_target_property() {
    return sorted_keys(string_enum(
        {"domain", "primaryRange", "secondaryRange", "left", "right", "top", "bottom", "x", "y", "category", "value"},
        "The axis to edit. Prefer a role: domain, primaryRange or secondaryRange; a physical side (left, right, top, "
        "bottom) also works. category and x mean the domain axis, value and y the primary range axis."));
}

core::Json axis_entry_properties() {
    core::Json nullable_number = {{"type", types("number", "null")}};
    core::Json properties{
        {"target", axis_target_property()},
        {"axis", axis_target_property()},
        {"title", described("string", "Axis title text; also shows the title unless titleVisible is given.")},
        {"titleVisible", typed("boolean")},
        {"visible", described("boolean", "Show or hide the whole axis.")},
        {"labelsVisible", typed("boolean")},
        {"labelFontFamily", typed("string")},
        {"labelFontSize", typed("number")},
        {"labelFontColor", typed("string")},
        {"labelPosition",
         string_enum({"auto", "bottom", "top", "chart-top"},
                     "Where the domain (category) labels sit, as on the chart toolbar: auto below the axis line, "
                     "bottom at the bottom of the chart, top above the axis line, chart-top above the chart. Mainly "
                     "for the bottom domain axis when the range includes negative values.")},
        {"overflowStrategy",
         string_enum({"rotation", "alternating", "wrap", "none"},
                     "How domain labels that do not fit are fitted: rotation, alternating or wrap on vertical charts; "
                     "none or wrap on horizontal ones.")},
        {"min", nullable_number},
        {"max", nullable_number},
        {"tickInterval", nullable_number},
        {"gridlines", typed("boolean")},
        {"gridlineStyle", described("string",
                                    "Gridline stroke as width|dash array, the values of the toolbar's "
                                    "line-style menu, e.g. 0.5|5,5.")},
        {"tickMarks", typed("boolean")},
        {"axisLineColor", typed("string")},
        {"axisLineWidth", typed("number")},
        {"moveTo", string_enum({"left", "right", "top", "bottom"},
                               "Swap this axis with the axis now on that side (left with right, bottom with top), "
                               "as the toolbar does.")},
        {"dateFormat",
         {{"type", types("string", "null")},
          {"description",
           "Date format of the domain labels, e.g. MMM D, YYYY; null goes back to the "
           "spreadsheet's own format (date treatment off)."}}},
        {"numberFormat", described_object("Number format of the axis labels, for range axes or a linear domain.",
                                          {{"prefix", typed("string")},
                                           {"postfix", typed("string")},
                                           {"decimals", {{"type", "integer"}, {"minimum", 0}, {"maximum", 10}}},
                                           {"thousandSeparator", typed("string")},
                                           {"decimalSeparator", typed("string")},
                                           {"scale", string_enum({"none", "K", "M", "B"})}})},
    };
    properties["min"]["description"] = "Custom minimum of a range axis; null means automatic.";
    properties["max"]["description"] = "Custom maximum of a range axis; null means automatic.";
    properties["tickInterval"]["description"] = "Preferred tick interval; null means automatic.";
    return sorted_keys(properties);
}

core::Json configure_axes_schema() {
    // The entries and the top level get separate copies, so a limit written
    // into the entries later leaves the top-level shortcut as it is.
    core::Json axes = array_of(closed_object(axis_entry_properties()));
    axes["minItems"] = 1;
    axes["description"] =
        "One update per axis, each naming its axis by target. Prefer this over the legacy "
        "shortcuts, above all for domain label position and overflow and for the secondary axis.";
    core::Json nullable_number = {{"type", types("number", "null")}};
    core::Json properties = axis_entry_properties();
    properties["chart_ref"] = typed("string");
    properties["axes"] = std::move(axes);
    properties["xAxisTitle"] = described("string", "Legacy shortcut: title of the domain axis.");
    properties["yAxisTitle"] = described("string", "Legacy shortcut: title of the primary range axis.");
    properties["yAxisMin"] = nullable_number;
    properties["yAxisMax"] = nullable_number;
    properties["yAxisTickInterval"] = nullable_number;
    properties["yAxisGridlines"] = typed("boolean");
    return sorted_keys(closed_object(std::move(properties), {"chart_ref"}));
}

core::Json manage_annotations_schema() {
    core::Json category{{"type", types("string", "integer")},
                        {"description",
                         "Category name or 0-based index; needed by cagr, levelArrow and "
                         "differenceArrow brackets."}};
    core::Json properties{
        {"chart_ref", typed("string")},
        {"action", string_enum({"add", "update", "remove", "clear", "list"},
                               "add returns the new annotation's id; list returns ids, kinds and anchors and changes "
                               "nothing.")},
        {"kind", string_enum({"cagr", "levelArrow", "differenceArrow", "horizontalLine"},
                             "cagr and differenceArrow: bar/segment brackets (clusteredBar, stackedBar, "
                             "stackedBar100, waterfall, combo, barMekko), refused on line, area and pie. levelArrow: "
                             "a side bracket between two categories on one series (line, area, combo, bars). "
                             "horizontalLine: a value on any chart with a continuous range axis, never a pie.")},
        {"id", described("string",
                         "The annotation's id, needed for update and remove (remove needs nothing "
                         "else); add returns it and list finds a lost one.")},
        {"startCategory", category},
        {"endCategory", category},
        {"seriesName", described("string",
                                 "Series the annotation is anchored on, by name; a name that is not "
                                 "found fails the call.")},
        {"seriesIndex", index_property()},
        {"startSeriesName", described("string",
                                      "Series of the bracket's start (differenceArrow, cagr), "
                                      "overriding the anchor series.")},
        {"startSeriesIndex", index_property()},
        {"endSeriesName", described("string",
                                    "Series of the bracket's end (differenceArrow, cagr), overriding "
                                    "the anchor series.")},
        {"endSeriesIndex", index_property()},
        {"label", described("string",
                            "Text shown instead of a bracket's computed delta. A horizontalLine shows "
                            "its formatted value: set value, not label.")},
        {"color", typed("string")},
        {"width", typed("number")},
        {"dashStyle", string_enum({"solid", "dashed", "dotted"})},
        {"value", described("number",
                            "Level of a horizontalLine on its range axis, in that axis's units (17 on a "
                            "percentage axis draws 17%). Needed for horizontalLine.")},
        {"rangeAxis", string_enum({"primaryRange", "secondaryRange"},
                                  "Axis a horizontalLine is measured against (default primaryRange).")},
    };
    properties["seriesIndex"]["description"] = "Anchor series by 0-based index; out of range fails the call.";
    properties["startSeriesIndex"]["description"] = "Start series by 0-based index.";
    properties["endSeriesIndex"]["description"] = "End series by 0-based index.";
    properties["startCategory"]["description"] = "Start category of a bracket, by name or 0-based index.";
    properties["endCategory"]["description"] =
        "End category of a bracket, by name or 0-based index. Start and end may be the same category only on a "
        "clustered combo with distinct start and end series.";
    return sorted_keys(closed_object(std::move(properties), {"chart_ref", "action"}));
}

core::Json manage_axis_breaks_schema() {
    return sorted_keys(closed_object(
        {{"chart_ref", typed("string")},
         {"action", string_enum({"add", "update", "remove", "clear"})},
         {"id", described("string", "The break's id: needed for update and remove, optional on add.")},
         {"domainStart", described("number",
                                   "Start of the skipped interval on the range axis; needed on add. It "
                                   "may land clamped so that no bar top or waterfall vertex is hidden.")},
         {"domainEnd", described("number",
                                 "End of the skipped interval, above domainStart; needed on add. The "
                                 "answer's landed interval and legalSkips show what was kept.")},
         {"gapPixels", described("number",
                                 "Visual size of the break gap in px (default 4, allowed 3–12 as on the "
                                 "toolbar; values outside are clamped).")},
         {"style", string_enum({"wave", "slashPair"})},
         {"coverageMode", string_enum({"local", "fullWidth"},
                                      "local draws the break marks over the plot, fullWidth across the whole chart "
                                      "(default local on bar charts, fullWidth on line charts).")}},
        {"chart_ref", "action"}));
}

core::Json set_layout_schema() {
    core::Json number = typed("number");
    core::Json side_enum = string_enum({"left", "right", "top", "bottom"});
    return sorted_keys(closed_object(
        {{"chart_ref", typed("string")},
         {"aspectPreset", string_enum({"16:9", "4:3", "square", "slide", "wide"},
                                      "Sets canvas content size from a preset; Hub window resizes (chrome-aware). Same "
                                      "named values are also accepted on create_chart/edit_chart aspect_ratio.")},
         {"canvas", described_object("Desired chart CONTENT size in CSS pixels. Window becomes content + title bar + "
                                     "toolbar rail. After this, wait_for_chart_ready before trusting export canvas_* "
                                     "sizes.",
                                     {{"width", typed("integer")}, {"height", typed("integer")}})},
         {"plotMargins", described_object("Plot area as fractions of the chart (left/top near 0, right/bottom near 1).",
                                          {{"left", number}, {"right", number}, {"top", number}, {"bottom", number}})},
         {"marginPreset", described_object("Nudge one margin side by a step (more/less/default).",
                                           {{"side", side_enum}, {"amount", string_enum({"more", "less", "default"})}},
                                           {"side", "amount"})},
         {"backgroundColor", typed("string")},
         {"orientation", string_enum({"horizontal", "vertical"})},
         {"legendArea", legend_dock_property("Dock the legend and show it. top*/bottom* set orientation=horizontal; "
                                             "left*/right* set vertical. Shortcuts top/bottom/left/right map to the "
                                             "center/top dock on that side.")}},
        {"chart_ref"}));
}

}  // namespace mcp::tools

// The 44 tools this program defines, in the order agents list them. The
// descriptions are written for agents: they state each tool's rules,
// defaults and limits, and steer toward the cheaper or batched tool. Tool,
// argument and reply-field names in them are the catalog's own, so renaming
// one means changing every description that mentions it.
#include "mcp/catalog.h"

#include "core/json.h"
#include "mcp/project_tools.h"
#include "mcp/recipes.h"
#include "mcp/schema_parts.h"
#include "mcp/schemas.h"

#include <fmt/format.h>

#include <vector>

namespace mcp::tools {
namespace {

using namespace parts;

// Schema shared by the tools that need nothing but a chart: get_chart_state, get_chart_data,
// save_chart_as, close_chart and check_chart. The reference is checked only as a string; whether
// it names a chart is for the tool to find out. A misspelt key such as chartRef folds to chartref,
// the same as chart_ref, so the argument check can suggest the right name. A change here reaches
// all five tools.
core::Json single_reference_schema() { return closed_object({{"chart_ref", typed("string")}}, {"chart_ref"}); }

// Schema of get_active_chart, list_open_presentations, describe_chart_types and list_projects. The
// property set is passed as an explicit empty object, because a default-made JSON value would be
// null rather than {}. A call that sends null arguments still fits, since the argument check reads
// null as an empty object.
core::Json no_arguments_schema() { return closed_object(core::Json::object()); }

// The bound is inclusive and there is no upper one: with minimum 1, the values 1 and 5000 pass and
// 0 is refused. The argument check counts any whole number as an integer, so 3.0 passes as well. A
// default named in the description is text for agents, not a schema keyword; when the tool's
// default changes, the text has to be changed by hand.
core::Json integer_at_least(int minimum, std::string_view description) {
    return {{"type", "integer"}, {"minimum", minimum}, {"description", description}};
}

// Both ends are inclusive, so integer_between(1, 8) takes 1 and 8 and refuses 0 and 9. The result
// carries no description; it suits arguments whose name says enough, such as scale_factor and
// decimals.
core::Json integer_between(int minimum, int maximum) {
    return {{"type", "integer"}, {"minimum", minimum}, {"maximum", maximum}};
}

// Builds on the two-argument form and adds the text afterwards, so the bounds are written in one
// place. Where the description repeats a default, that number should lie within the bounds passed
// beside it: a default of 8 for grid_cols lies within 2 to 24.
core::Json integer_between(int minimum, int maximum, std::string_view description) {
    core::Json property = integer_between(minimum, maximum);
    property["description"] = description;
    return property;
}

// Shared by list_charts and inspect_presentation, the two tools here that accept a preview
// reference in place of a path. The word "instead" is guidance only: the schemas do not make the
// two arguments exclude each other.
constexpr std::string_view kPreviewRef = "pptx-file:<id> from open_presentation_preview, instead of file_path.";
// Used for file_tools, save_file and close_file. open_file passes its own wording, because it also
// has to turn agents away from Markdown files.
constexpr std::string_view kOfficeFile = "Absolute path to the .pptx, .docx or .xlsx file.";

// --- Chart listing and lifecycle -------------------------------------------

core::Json list_charts_schema() {
    // No argument is required: a call without a file or address asks for the open charts, and
    // file_path, preview_ref or presentation_url each point the listing at one presentation. The
    // check knows no keyword for "at most one of these", so a call that gives several of them fits
    // the schema and the choice between them lies with the tool.
    return closed_object(
        {{"limit", integer_at_least(1, "Max charts to return (default 20).")},
         {"file_path", described("string", "Absolute path to a .pptx file: list the charts inside it.")},
         {"preview_ref", described("string", kPreviewRef)},
         {"presentation_url", presentation_url_property()}});
}

core::Json wait_for_chart_ready_schema() {
    // The three reference forms are told to the agent in words, not as a pattern, so a string of
    // another form passes the argument check and reaches the tool. timeout_ms must be at least 1;
    // a zero wait is refused before the tool runs.
    return closed_object(
        {{"chart_ref", described("string", "Hub chart-*, CE ce:<sessionId>, or presentation-file pptx-file:* ref.")},
         {"timeout_ms", integer_at_least(1, "Max wait in ms (default 20000).")}},
        {"chart_ref"});
}

core::Json save_chart_schema() {
    // file_path is optional because the tool's description promises a default export folder, and
    // for a chart inside a presentation file it promises a write back into that file. Making the
    // path required would refuse both of these calls.
    return closed_object({{"chart_ref", typed("string")}, {"file_path", typed("string")}}, {"chart_ref"});
}

core::Json place_chart_schema() {
    // Only two kinds of reference make sense here, and the property text is what tells the agent
    // so. The type is still a plain string, which means a Hub window reference such as chart-1
    // fits the schema and has to be answered by the tool itself.
    return closed_object(
        {{"chart_ref", described("string", "A Google Slides ce:<sessionId> or PowerPoint pptx:<sessionId>.")}},
        {"chart_ref"});
}

// --- Chart export and inspection ------------------------------------------

core::Json export_chart_png_schema() {
    // Everything but the chart is an override for one export. scale_factor and preset are held to
    // their ranges and lists here, while width and height get just a type. Limits on chart
    // settings are not written by these functions: assemble_catalog adds them to the finished
    // entries, so the schema an agent sees may be stricter than the one built here.
    return closed_object(
        {{"chart_ref", typed("string")},
         {"file_path", typed("string")},
         {"scale_factor", integer_between(1, 8)},
         {"preset", string_enum({"slide-light", "slide-dark", "board", "fpa", "investor"})},
         {"background_color", typed("string")},
         {"dimensions", described_object("Ephemeral export-only render size. Does not change the live Hub chart; use "
                                         "set_layout.canvas for that.",
                                         {{"width", typed("integer")}, {"height", typed("integer")}})}},
        {"chart_ref"});
}

core::Json export_chart_svg_schema() {
    // inline defaults to false for this tool, while render_chart_preview has an argument of the
    // same name that defaults to true. The two descriptions are the agent's only notice of the
    // difference, so keep the default stated in both.
    return closed_object({{"chart_ref", typed("string")},
                          {"file_path", typed("string")},
                          {"inline", described("boolean",
                                               "Return the SVG source text inline (capped ~200k chars). Default false "
                                               "(path only).")}},
                         {"chart_ref"});
}

core::Json set_chart_data_schema() {
    // The document comes either inline as chart_data or from a file named by chart_data_path, so
    // neither can be listed as required on its own. The keywords the argument check understands
    // cannot say "one of these two"; a call with neither or with both fits the schema, and the
    // tool decides what to do with it.
    return closed_object({{"chart_ref", typed("string")},
                          {"chart_data", chart_data_property()},
                          {"chart_data_path", chart_data_path_property()}},
                         {"chart_ref"});
}

core::Json get_chart_layout_schema() {
    // The grid bounds set the size of the reply: the default of 8 columns by 6 rows makes 48
    // cells, and the largest allowed grid, 24 by 24, makes 576. The two include_ switches default
    // to false for the same reason, since bars and labels can be numerous.
    return closed_object(
        {{"chart_ref", typed("string")},
         {"include_segments", described("boolean",
                                        "Include per-bar/segment regions (seg:<col>:<series>). Default "
                                        "false.")},
         {"include_labels", described("boolean", "Include per-data-label regions (label:<key>). Default false.")},
         {"grid_cols", integer_between(2, 24, "Occupancy grid columns (default 8).")},
         {"grid_rows", integer_between(2, 24, "Occupancy grid rows (default 6).")}},
        {"chart_ref"});
}

core::Json explain_label_placement_schema() {
    // Leaving out label_id is a mode of its own, which lists the labels, so it must not become
    // required. probe_x and probe_y are two halves of one point, but the schema treats them as
    // independent: a call with just one of them passes the argument check.
    return closed_object(
        {{"chart_ref", typed("string")},
         {"label_id", described("string", "e.g. dataLabel-2-1 or label:dataLabel-2-1. Omit to list all labels.")},
         {"top_n", integer_between(1, 36, "How many considered candidates to return (default 12).")},
         {"probe_x", described("number", "Optional canvas x to test: was this point a generated/pruned candidate?")},
         {"probe_y", typed("number")}},
        {"chart_ref"});
}

core::Json render_chart_preview_schema() {
    // The edge is bounded on both sides: 640, the default, and the limits 128 and 2048 pass, while
    // 100 and 4096 are refused before anything is rendered. The lower the value, the smaller the
    // image returned and the fewer tokens it costs.
    return closed_object(
        {{"chart_ref", typed("string")},
         {"max_edge", integer_between(128, 2048,
                                      "Longest edge in px of the returned image (default 640). Smaller "
                                      "= fewer tokens.")},
         {"inline", described("boolean",
                              "Return the image inline (default true). false returns png_path only — "
                              "much cheaper if you can read local files.")},
         {"background_color", described("string",
                                        "CSS color underlay (default white; chartData.backgroundColor "
                                        "does not bake in).")}},
        {"chart_ref"});
}

// --- Chart creation and editing -------------------------------------------

core::Json apply_chart_ops_schema() {
    // One step of the batch. The tool name is held to kBatchableOps, so a tool left out of that
    // list is refused inside a batch even though it can be called alone. args is an open object:
    // the check made on the outer call does not look at its members, and a misspelt argument
    // within a step passes at this point. Only tool is required, so a step may leave args out.
    core::Json step = closed_object(
        {{"tool", {{"type", "string"}, {"enum", texts(kBatchableOps)}}}, {"args", open_object()}}, {"tool"});
    // Wraps the step schema as the item type, then adds the list's own keywords. The minimum of
    // one refuses an empty batch before the tool runs. There is no upper bound in this schema.
    // Both additions have to be made before ops is moved into the result below.
    core::Json ops = array_of(std::move(step));
    ops["minItems"] = 1;
    ops["description"] =
        "Mutations to run in order against chart_ref. Each entry: { tool, args }. args uses that "
        "tool's own schema minus chart_ref.";
    // chart_ref is given once for the whole batch, which is why the text for ops tells agents to
    // leave it out of each step's args. Both names are required: without ops there is nothing to
    // run, and without the reference the steps have no chart.
    return closed_object({{"chart_ref", typed("string")}, {"ops", std::move(ops)}}, {"chart_ref", "ops"});
}

core::Json edit_chart_schema() {
    // Used for both categories and colors, so it is copied into each. Moving it into the first
    // would leave the second with an empty value instead of a schema.
    core::Json text_list = array_of(typed("string"));
    // Only the chart is required, so that an edit can name just the fields it changes; a call with
    // chart_ref alone also fits. aspect_ratio takes two types: "16:9" and 1.5 both pass, and true
    // is refused with a message saying that one of string | number was expected. What the text or
    // number must look like is told in its description and not checked here.
    return closed_object({{"chart_ref", typed("string")},
                          {"type", chart_type_property()},
                          {"title", typed("string")},
                          {"subtitle", typed("string")},
                          {"footnote", typed("string")},
                          {"categories", text_list},
                          {"series", semantic_series_schema()},
                          {"colors", text_list},
                          {"dimensions", closed_object({{"width", typed("number")}, {"height", typed("number")}})},
                          {"aspect_ratio",
                           {{"type", types("string", "number")},
                            {"description",
                             "Width/height ratio: \"16:9\", a positive number, or the same named presets as "
                             "set_layout.aspectPreset: wide|square|slide|4:3|16:9, each meaning its exact pixels. Omit "
                             "for the 4:3 default; windows wider than the display are reduced to fit."}}}},
                         {"chart_ref"});
}

// --- Chart styling ---------------------------------------------------------

core::Json format_numbers_schema() {
    // target and link name overlapping surfaces by different words: the value axis is yAxis in one
    // and primaryRangeAxis in the other, and the totals are totals and totalLabels. The lists are
    // therefore not interchangeable, and a value copied from one to the other may be refused. That
    // format takes precedence over the separate fields is stated in its text; the schema accepts
    // them together.
    return closed_object(
        {{"chart_ref", typed("string")},
         {"target", string_enum({"yAxis", "dataLabels", "totals", "all", "sizeKey"},
                                "dataLabels = in-segment values (mekko/stacked/etc). totals = column/row totals. "
                                "sizeKey = the values in a bubble chart's size key (by default they follow "
                                "dataLabels; link=dataLabels goes back to that).")},
         {"prefix", typed("string")},
         {"postfix", typed("string")},
         {"decimals", integer_between(0, 10)},
         {"thousandSeparator", typed("string")},
         {"decimalSeparator", typed("string")},
         {"scale", string_enum({"none", "K", "M", "B"})},
         {"format", described("string",
                              "Toolbar number-format pattern such as 0,0.00, €0.0k, or 1.234,56. When set, "
                              "it replaces prefix, postfix, decimals, and separators.")},
         {"link", string_enum({"primaryRangeAxis", "dataLabels", "totalLabels"},
                              "Follow another surface instead of a custom pattern. primaryRangeAxis is the Y-axis.")}},
        {"chart_ref"});
}

// Takes fractions as well as whole numbers, with both ends included: zero_to(10) passes 0, 1.5 and
// 10 and refuses 10.5. Used for outline widths and for the size key's gap. It has no description,
// so a caller that needs one adds it to the returned value.
core::Json zero_to(int maximum) { return {{"type", "number"}, {"minimum", 0}, {"maximum", maximum}}; }

// Null has a meaning of its own in this property: for a gap it restores the default, and for the
// frame it removes the box. Leaving the key out is different, as nothing is then asked for it.
// That is why the types below list null beside the ordinary type, and dropping it would leave
// agents no way to undo these settings.
core::Json legend_style_property() {
    // Builds the schema of one gap. The bounds concern numbers only, so null passes beside any
    // number from 0 to 6; the default of about 0.65 for entries lies within them. The value is
    // written as core::Json because a lambda cannot deduce its return type from a bare brace list.
    const auto gap = [](std::string_view description) {
        return core::Json{
            {"type", types("number", "null")}, {"minimum", 0}, {"maximum", 6}, {"description", description}};
    };
    // Two levels of "none" exist here. A null fill or stroke switches off that one part of the
    // box, while a null frame removes the box as a whole. The outline width cannot be null: 0 is
    // its lowest value.
    core::Json frame = described_object(
        "Box behind the legend; shows when it has a fill or an outline. null removes it.",
        {{"fill", {{"type", types("string", "null")}, {"description", "Color, or null for none."}}},
         {"stroke", {{"type", types("string", "null")}, {"description", "Outline color, or null for none."}}},
         {"strokeWidth", zero_to(10)}});
    // Replaces the type given by described_object with one that takes null too. Without this line
    // {"frame": null}, the documented way to remove the box, would be refused as the wrong type.
    // It has to come before the move into the result below.
    frame["type"] = types("object", "null");
    // The descriptions send font family, size and colour to apply_house_style and keep the rest
    // here, so a new text setting should be offered by one of the two tools and not by both. Gaps
    // are counted in em, which means they grow with the legend font.
    return described_object(
        "Legend look. Gaps are in em of the legend font; null resets a gap to its default. Font "
        "family, size and colour go through apply_house_style.legend.",
        {{"entryGap", gap("Between entries (default about 0.65).")},
         {"markerGap", gap("Between each marker and its label (default about 0.3).")},
         {"bold", typed("boolean")},
         {"italic", typed("boolean")},
         {"colorBySeries", described("boolean",
                                     "Each label in its series colour instead of the "
                                     "legend font colour.")},
         {"frame", std::move(frame)}});
}

core::Json size_key_property() {
    // A list fixes the circles and null hands the choice back to the chart. Each item has a lower
    // bound of 0, so [10, 50, 100] passes and [10, -5] is refused for its second item.
    core::Json values{{"type", types("array", "null")},
                      {"items", {{"type", "number"}, {"minimum", 0}}},
                      {"description",
                       "Reference sizes to draw, e.g. [10, 50, 100]; null picks round values from the "
                       "data."}};
    // Unlike the legend's gaps, this one does not take null, so there is no value here that
    // restores the default. Being made by zero_to, it starts without a description, and the text
    // is added before the move below.
    core::Json gap = zero_to(6);
    gap["description"] = "Gap between circles in wide mode, in em.";
    // That the size key applies to scatter and bubble charts alone is told in words. The argument
    // check sees the arguments and not the chart, so it accepts this property for a chart of
    // another type as well. The same holds for settings that count only in wide mode, such as
    // orientation and gap.
    return described_object(
        "Scatter/bubble only: the bubble size key (reference circles saying what a bubble's area means). Shows only "
        "on charts with a size column.",
        {{"visible", typed("boolean")},
         {"position", legend_dock_property("Dock the size key in the same slots as the legend, or free.")},
         {"mode", string_enum({"wide", "compact"}, "wide: circles side by side; compact: nested circles.")},
         {"orientation", string_enum({"horizontal", "vertical"}, "Direction of the side-by-side circles (wide mode).")},
         {"values", std::move(values)},
         {"gap", std::move(gap)},
         {"title",
          {{"type", types("string", "null")}, {"description", "Key heading; null uses the size column header."}}},
         {"titleVisible", typed("boolean")},
         {"titlePosition",
          string_enum({"auto", "above", "beside"}, "auto: beside the circles in a horizontal row, above otherwise.")},
         {"labelPosition", string_enum({"auto", "beside", "below"},
                                       "Where the value labels sit in wide mode: beside (auto) or below the circles. "
                                       "Compact mode always uses leader lines.")},
         {"titleStyle", size_key_text_property()},
         {"labelStyle", size_key_text_property()},
         {"circles", closed_object({{"fill", described("string",
                                                       "none (outline only, default), bubbles (match the "
                                                       "bubbles) or a color.")},
                                    {"stroke", typed("string")},
                                    {"strokeWidth", zero_to(10)}})}});
}

core::Json set_chart_furniture_schema() {
    // The order of the list is part of its meaning, as it is the order in which the parts appear
    // in a label. These parts belong to bars and segments; point labels have their own list in
    // label_content, with other names, so "percentage" fits here and not there.
    core::Json label_parts = array_of(string_enum({"absolute", "percentage", "text"}));
    // An empty list is refused before the tool runs, so it cannot serve as a way to hide labels.
    // Hiding them is done with the dataLabels switch.
    label_parts["minItems"] = 1;
    // The keyword tells agents not to repeat a part, but it is not among those the argument check
    // understands. A list such as ["text", "text"] passes that check and is left to the tool.
    label_parts["uniqueItems"] = true;
    label_parts["description"] =
        "Ordered in-segment label parts. text = per-segment Label text line; "
        "absolute/percentage = metrics. E.g. [\"text\", \"absolute\", \"percentage\"].";
    // An entry points at one segment by series and by category, each given either by name or by an
    // index that starts at 0. Only text is required, because the schema cannot say "name or
    // index"; an entry that names no segment still fits. The text has no minimum length, since an
    // empty one is the documented way to clear a label.
    core::Json label_texts =
        array_of(closed_object({{"text", described("string", "Label text for that segment.")},
                                {"series", described("string", "Series name (e.g. Footwear).")},
                                {"seriesIndex", {{"type", "integer"}, {"minimum", 0}}},
                                {"category", described("string", "Category/column name (e.g. North America).")},
                                {"categoryIndex", {{"type", "integer"}, {"minimum", 0}}}},
                               {"text"}));
    // Tells agents about a side effect they would not expect: a non-empty text also switches on
    // the text part of dataLabelParts. If the tool stops doing so, this sentence has to change
    // with it.
    label_texts["description"] =
        "Per-segment Label text (toolbar field). Each entry targets one segment by "
        "series+category (name or index). An empty text clears that segment's label text. "
        "Non-empty texts auto-enable the text part in dataLabelParts.";
    // Holds the parts of a point label, again in display order, with at least one required. The
    // worked example in the description reads as follows: for a point named Jade with size 50, the
    // list ["name", "size"] gives the text Jade (50).
    core::Json label_content = array_of(string_enum({"name", "x", "y", "size"}));
    label_content["minItems"] = 1;
    label_content["uniqueItems"] = true;
    label_content["description"] =
        "Scatter/bubble only: what each point label shows, in order, e.g. [\"name\", "
        "\"size\"] gives Jade (50); default [\"name\"]. Turn the labels on with dataLabels.";
    // The lists built above are moved in here, so any further change to them must be made before
    // this statement. dataLabels and totals are separate switches with nothing in the schema to
    // stop both being true; the warning about doubled values stands in both texts, so that an
    // agent reading just one of them still sees it.
    return closed_object(
        {{"chart_ref", typed("string")},
         {"dataLabels", described("boolean",
                                  "Show/hide in-segment data labels. Independent of totals — both can be "
                                  "on at once (looks doubled).")},
         {"totals", described("boolean",
                              "Show/hide category totals. Independent of dataLabels — both can be on at "
                              "once (looks doubled).")},
         {"legend", typed("boolean")},
         {"legendPosition",
          legend_dock_property("Dock the legend. top*/bottom* also set legend.orientation=horizontal; "
                               "left*/right* set vertical. Shortcuts top/bottom/left/right map to the "
                               "center/top dock on that side.")},
         {"legendReverseOrder", typed("boolean")},
         {"legendStyle", legend_style_property()},
         {"dataLabelParts", std::move(label_parts)},
         {"dataLabelTexts", std::move(label_texts)},
         {"labelContent", std::move(label_content)},
         {"sizeKey", size_key_property()}},
        {"chart_ref"});
}

// --- Presentations and recipes --------------------------------------------

core::Json get_recipe_schema() {
    // Kept in a named local because ids points into it. If the recipe property were used as a
    // temporary, the pointer would refer to a destroyed value by the time the list is copied
    // below.
    const core::Json recipe = recipes::property();
    const core::Json* ids = core::json_member(&recipe, "enum");
    // Takes the recipe ids from the shared property, so a new recipe is accepted here without a
    // second list, but gives them its own description. When no list is found the enum starts out
    // empty. An empty enum would accept no id at all, which is why the schema passes through
    // without_empty_enum. Neither id nor query is required, as each is a way to search on its own.
    return closed_object(
        {{"id", without_empty_enum({{"type", "string"},
                                    {"enum", ids && ids->is_array() ? *ids : core::Json::array()},
                                    {"description",
                                     "Recipe id: returns its data shape, headline guidance and worked "
                                     "example."}})},
         {"query", described("string",
                             "What the chart should show, in plain words (\"monthly churn\", \"EBITDA "
                             "bridge\", \"customers by segment\"). Returns the best-matching recipes.")}});
}

core::Json inspect_presentation_schema() {
    // Slide numbers start at 1, as people count them, so [1, 3] passes and [0] is refused. Leaving
    // the argument out means the whole presentation, so no special value for "all" is needed.
    core::Json slides = array_of({{"type", "integer"}, {"minimum", 1}});
    slides["description"] = "Slide numbers to list. Default: all.";
    // The four ways to name a source are all optional, because each is enough by itself and the
    // check has no keyword to demand exactly one. thumbnails is said to work for Google Slides
    // only; given with a local file it still fits the schema.
    return closed_object(
        {{"file_path", described("string", "Absolute path to the .pptx file.")},
         {"preview_ref", described("string", kPreviewRef)},
         {"presentation_url", presentation_url_property()},
         {"document_url", document_url_property()},
         {"thumbnails", described("boolean", "Google Slides only: attach a rendered image of each listed slide.")},
         {"slides", std::move(slides)},
         {"format", string_enum({"text", "json"}, "text (compact, default) or json (everything).")}});
}

core::Json create_presentation_schema() {
    // Nothing is required, because the arguments present decide what is made: file_path means a
    // PowerPoint file, its absence a Google Slides deck, and document or a Google Docs template a
    // Google Doc. An empty call is therefore a valid request for an untitled deck. maxLength and
    // minLength are shown to agents but not applied by the argument check, so a title of 250
    // characters passes it.
    return closed_object(
        {{"title",
          {{"type", "string"},
           {"maxLength", 200},
           {"description",
            "Google only: the name in Drive. Leave out with a guided template: Hub names it by "
            "the guide's naming rule. Default: Untitled presentation, or the template's "
            "name."}}},
         {"template",
          {{"type", "string"},
           {"maxLength", 200},
           {"description",
            "Name of a template saved in Hub → Templates: a PowerPoint template with "
            "file_path, a Google Slides template without it. \"Space / Name\" (e.g. "
            "\"Organization (Acme) / Board deck\", \"Sales / Board deck\" or \"Personal / "
            "Board deck\") picks one when the name is in several spaces."}}},
         {"file_path", described("string",
                                 "Absolute path ending in .pptx where Hub writes a new PowerPoint file. Omit "
                                 "to create a Google Slides deck.")},
         {"overwrite", described("boolean", "With file_path: replace a file already at that path. Default false.")},
         {"document", described("boolean",
                                "Create a Google Doc. Implied when template names a Google Docs "
                                "template.")},
         {"folder",
          {{"type", "string"},
           {"minLength", 1},
           {"description",
            "Google templates: the Hub project you work in, by name (from list_projects) or "
            "absolute folder path, as `project` for the project tools. A template name found "
            "in several spaces then picks this project's."}}}});
}

core::Json open_presentation_preview_schema() {
    // slide is 1-based, and a number past the last slide fits the schema, because the check does
    // not know how many slides the file has. No source is required here for the same reason as in
    // inspect_presentation.
    return closed_object(
        {{"file_path", described("string",
                                 "Absolute path to a .pptx (or .xlsx, .docx, .doc, .odt, .rtf) file on this "
                                 "machine.")},
         {"presentation_url", presentation_url_property()},
         {"document_url", document_url_property()},
         {"slide", integer_at_least(1,
                                    "1-based slide to show first. Defaults to the first slide, or the slide "
                                    "already shown.")}});
}

// --- Editor file tools -----------------------------------------------------

core::Json create_file_schema() {
    // A relative path makes sense only together with project, which the text says and the schema
    // does not enforce. project_property returns its own copy of the schema used by the project
    // tools, so create_file and file_call describe the argument in the same words as those tools.
    return closed_object(
        {{"file_path", described("string",
                                 "Absolute path of the new .pptx, .docx or .xlsx file, or a path relative "
                                 "to the project (with `project`).")},
         {"project", project_property()},
         {"template",
          {{"type", "string"},
           {"maxLength", 200},
           {"description", ".pptx only: name of a saved PowerPoint template. Default: Blank."}}}},
        {"file_path"});
}

// Which editor tools file_call can run: the Hub editor's per file kind, in
// ascending order of the kind, then the Google Slides profile's.
std::string file_call_tool_text() {
    // Collects one phrase per file kind and joins them at the end. Suppose the generated set holds
    // {"workbook": ["x"], "deck": ["y", "z"]}: the phrases become "a deck: y, z" and "a workbook:
    // x", followed by the one for Google Slides, with "; " between them.
    std::vector<std::string> phrases;
    // The names come from the generated set, so the text follows it without an edit here. If the
    // member is missing or not an object, the kinds are skipped and the text lists the Google
    // Slides tools alone.
    const core::Json* kinds = core::json_member(&project_tools::generated(), "editor_tools");
    if (kinds && kinds->is_object()) {
        // Holds a copy of each kind's name and a pointer to its list. The pointers lead into the
        // generated set itself, so no list is copied; they stay good because nothing changes that
        // set while this function runs.
        std::vector<std::pair<std::string, const core::Json*>> sorted;
        for (const auto& [kind, names] : kinds->items()) sorted.emplace_back(kind, &names);
        // Sorting makes the description independent of the order in which the set stores its
        // kinds. Without it, a reordering of the generated data would change the text agents see
        // although no tool had changed. Keys of one object are distinct, so there are no ties to
        // settle.
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [kind, names] : sorted) {
            // Starts empty for each kind. Entries that are not strings are passed over, and a
            // value that is not a list leaves this empty, in which case the kind still gets its
            // phrase, with nothing after the colon.
            std::vector<std::string> tool_names;
            if (names->is_array()) {
                for (const core::Json& name : *names) {
                    if (name.is_string()) tool_names.push_back(name.get<std::string>());
                }
            }
            phrases.push_back(fmt::format("a {}: {}", kind, fmt::join(tool_names, ", ")));
        }
    }
    std::vector<std::string> profile_tools;
    // Kept in a local for the whole loop because the tools pointer leads into it. Written inline
    // in the condition, a profile returned by value would be gone before the first record was
    // read.
    const core::Json profile = gslides_editor_profile();
    if (const core::Json* tools = core::json_member(&profile, "tools"); tools && tools->is_array()) {
        // In the profile a tool's name sits one level down, as in {"function": {"name": "x"}},
        // unlike the plain strings of the editor tools above. A record without a string there is
        // left out of the text.
        for (const core::Json& record : *tools) {
            const core::Json* name = core::json_member(core::json_member(&record, "function"), "name");
            if (name && name->is_string()) profile_tools.push_back(name->get<std::string>());
        }
    }
    // Added whatever the generated set holds, so the phrase list is never empty and the sentence
    // built below has something after its opening. It comes last, outside the sorted kinds.
    phrases.push_back(fmt::format("a Google Slides deck: {}", fmt::join(profile_tools, ", ")));
    // The result is prose for the description and not an enum. An agent learns which tools exist
    // for its kind of file, but a name that belongs to another kind, or to none, is not refused by
    // the schema.
    return fmt::format("Tool name, as the open_file result lists it for this file's kind. {}.",
                       fmt::join(phrases, "; "));
}

core::Json file_call_schema() {
    // The order in which members are added does not matter, since catalog_unlimited sorts the keys
    // of the finished entries. As in create_file, a relative path depends on project, and only the
    // text says so.
    core::Json properties{
        {"file_path", described("string",
                                "Absolute path to the .pptx, .docx or .xlsx file. Or a path from list_files: "
                                "relative to the project (with `project`), or its gslides: path.")},
        {"presentation_url", presentation_url_property()},
        {"project", project_property()}};
    // The description is put together anew on every build of the catalog and copied into the
    // schema, so the temporary string may go. The minimum length of 1 is shown to agents but is
    // not a keyword the argument check applies.
    properties["tool"] = {{"type", "string"}, {"minLength", 1}, {"description", file_call_tool_text()}};
    // Says nothing about the members of args, because they depend on the tool named beside it and
    // on the kind of file. Anything that is an object passes at this level, and a list or a string
    // is refused.
    properties["args"] = {{"type", "object"},
                          {"description", "The tool's input, per its schema in the open_file (or file_tools) result."}};
    // Just the tool name is required. The file may come as file_path or as presentation_url, so
    // neither can be demanded alone, and a tool that needs no input can be run without args.
    return closed_object(std::move(properties), {"tool"});
}

// --- Descriptions ----------------------------------------------------------

constexpr std::string_view kCreatePresentation =
    "With file_path, the new .pptx opens in Hub's slide editor; fill it with file_tools and file_call (create_file "
    "also makes .docx and .xlsx). Create a new presentation straight from Hub: a Google Slides deck, or a local "
    "PowerPoint file.\n\n"
    "PowerPoint: pass `file_path`, an absolute .pptx path on this machine. Hub writes a copy of the PowerPoint "
    "template named by `template` there, or of the built-in \"Blank\" 16:9 deck when `template` is omitted, keeping "
    "its theme, layouts and slides. Missing folders are created; an existing file is replaced only with overwrite: "
    "true. Returns file_path; pass it to update_presentation and inspect_presentation, and to "
    "open_presentation_preview to show it to the user.\n\n"
    "Google Slides: omit `file_path`. The deck is created in the signed-in user's Google Drive, as one blank title "
    "slide, or as a copy of the Google Slides template named by `template`, and Hub opens it in the sidebar (Recent "
    "files) without coming to the front. Returns presentation_url for update_presentation and inspect_presentation. "
    "Hub already has access to a deck it created or copied, so no picker is needed. If the saved template is not "
    "granted yet, Hub shows the Open picker prompt and this call waits for it.\n\n"
    "Google Docs: name a Google Docs template (or pass document: true for an empty document). The document is copied "
    "into the user's Google Drive and shown in Hub. Returns document_url; read it with inspect_presentation and fill "
    "it in with update_presentation (text and insert_chart).\n\n"
    "Templates are saved by the user in Hub → Templates; a template name belongs to one kind. Google templates can "
    "come from the user's organization, their projects, or their personal space, so one name may exist in several "
    "spaces. Pass `folder` when you work in a Hub project: the name then means that project's template. Otherwise, or "
    "when the project itself has two, the call fails and lists the choices as Space / Name: ask the user which one "
    "they want and pass it in that form.";

}  // namespace

// Runs while the shared catalog is still being constructed. Nothing called from here may therefore
// use catalog() or schema_for(): that would enter the initialisation of the same static object
// again, which is undefined behaviour. The helpers read the generated tool set directly instead.
core::Json catalog_unlimited() {
    std::vector<core::Json> entries;
    // Matches the number of add calls below and saves the vector from growing. It is a hint and
    // not a limit: with one more entry the vector grows by itself, but the count stated in the
    // comments would then be wrong.
    entries.reserve(44);
    // Name and schema are tied together here, and other code relies on the name. The behaviour
    // hints come from lists in catalog.cpp that hold tool names, so a renamed tool silently loses
    // its hints unless those lists change too. Names must also be unique: schema_for answers with
    // the first entry of a name, and built-in entries come before generated ones.
    const auto add = [&](std::string_view name, std::string_view description, core::Json schema) {
        entries.push_back(tool(name, description, std::move(schema)));
    };

    // Three sources share this one tool, and each yields references with its own prefix. Agents
    // choose later calls by that prefix, so the prefixes named here have to agree with those in
    // the property texts of wait_for_chart_ready and place_chart. The payload words tell an agent
    // whether a picture can be edited before it tries.
    add("list_charts",
        "With file_path, a local .pptx is read through Hub's slide editor; change its charts with file_call "
        "(update_chart, insert_chart). Lists every chart you can target: Hub chart windows (chart-*), Chrome-extension "
        "sessions on Google Slides (ce:*) and the charts of decks open in PowerPoint with the add-in (pptx:*). "
        "PowerPoint charts do not need to be selected. Each entry includes its surface; use its chart_ref to target "
        "edits. file_path, or a preview_ref from open_presentation_preview, lists every picture in a .pptx on disk "
        "without PowerPoint. Each gets a pptx-file:* chart_ref and a payload status: tags+png or tags or png "
        "(editable), missing or none (a picture without chart data; recover_from names a Plotwright PNG next to the "
        "deck that still has it). Pass presentation_url for a Google Slides deck: every image gets a gslides:* "
        "chart_ref and payload png (editable), none or unreadable; the deck is read through the user's Google "
        "connection, not the browser.",
        list_charts_schema());
    add("get_active_chart",
        "Return the one chart to target now. Prefers an active browser or PowerPoint document session, then a Hub "
        "chart-* window. Prefer list_charts when multiple charts are open.",
        no_arguments_schema());
    add("list_open_presentations",
        "List the Google Slides presentations open in Chrome tabs (title, url, presentationId), through the browser "
        "bridge. Requires the Hub and the Chrome extension.",
        no_arguments_schema());
    add("wait_for_chart_ready",
        "Wait until a chart has finished rendering. Rarely needed: creating and mutating tools already report "
        "ready=true once the render settled. Call this only when a result says ready=false, which happens after a "
        "canvas or aspect-ratio change while the window resizes. Returns reason (already_ready | settled | "
        "chart_data_present) and revision, a count of settled renders: a revision past the one you last saw means a "
        "newer render finished.",
        wait_for_chart_ready_schema());
    // The two ways of setting a size are easily confused: set_layout changes the chart, and
    // dimensions affects one export. The same warning stands in the property text of
    // export_chart_png_schema, so change them together.
    add("export_chart_png",
        "Export a chart to a PNG (with embedded reopenable chart data). Waits for render readiness. Returns png_path, "
        "pixel width/height, and canvas_width/canvas_height (live chart content size). Prefer set_layout to change the "
        "live chart size; dimensions here is an ephemeral per-export override only and does not persist on the Hub "
        "window. On a pptx-file:* chart with no overrides, renders exactly what update_presentation would write (the "
        "picture's frame, at slide resolution).",
        export_chart_png_schema());
    add("export_chart_svg",
        "Export a chart to a clean SVG file. Returns svg_path. With inline=true the SVG source text comes back too, "
        "bounded: exact coordinates and labels to inspect without reading a file and without the token cost of a "
        "raster image.",
        export_chart_svg_schema());
    add("get_chart_state",
        "FEEDBACK LOOP (cheapest, no pixels): a semantic snapshot of what is CONFIGURED — chart type, orientation, "
        "title, subtitle and footnote, categories, series, colors, the furniture flags (dataLabels, totals, legend), "
        "the axes' data domains, axis breaks with their legalSkips, and text boxes and annotations with their ids. Use "
        "to confirm an edit registered. Returns JSON.",
        single_reference_schema());
    add("get_chart_data",
        "Export the chart's FULL data document as JSON: the same chartData shape the Plotwright embed package for web "
        "pages consumes (chart type, data grid, furniture, axes, colors, annotations, text boxes, canvas). Use it to "
        "turn a Hub chart into embed code, or to edit it by hand and bring it back with set_chart_data. This is the "
        "authoritative config; do NOT retype chart data from a screenshot or your own notes. On a pptx-file:* chart it "
        "reads the deck directly (no renderer opens) unless the chart has unwritten edits. Returns JSON under "
        "`chart_data`.",
        single_reference_schema());
    // Listed in catalog.cpp as both destructive and idempotent, which fits a call that replaces
    // the whole configuration: it discards what was there, and sending the same document again
    // asks for the same configuration. A version that merged documents would need those hints
    // looked at again.
    add("set_chart_data",
        "Import a FULL chart data document into an existing chart, replacing its whole configuration as one undoable "
        "edit. Works on Hub windows (chart-*) and CE sessions (ce:*). Pass the whole document under `chart_data`; it "
        "is validated against the schema and rejected with a per-field report if malformed, so nothing half-applies. "
        "If the document's canvas differs, the Hub window resizes (wait_for_chart_ready before export/size checks); CE "
        "syncs content size only. Prefer edit_chart / the mutation tools for incremental changes; use this for a "
        "whole-document swap. Pass a large document by path with chart_data_path instead of inline.",
        set_chart_data_schema());
    // The middle step of three inspection tools ordered by cost: check_chart first, this one for
    // geometry, render_chart_preview for pixels. Each of the three descriptions refers to at least
    // one of the others, so a change of name or of the recommended order has to be carried through
    // all of them.
    add("get_chart_layout",
        "FEEDBACK LOOP (full geometry, no vision): the canvas, plot area, margins, the value-to-pixel mapping of the "
        "axes, regions with pixel and normalized boxes and stable ids "
        "(title|subtitle|footnote|legend|axis:<side>|textbox:<id>|seg:<col>:<series>|label:<key>), overlaps, and the "
        "free space: an occupancy grid and the largest free rectangle, for placing callouts. Try check_chart first if "
        "you only need to know whether anything is wrong. Segments/labels are opt-in.",
        get_chart_layout_schema());
    add("explain_label_placement",
        "DEBUG / FEEDBACK LOOP (solver internals, no pixels): why the label-placement engine put a data or total label "
        "where it is. Omit label_id to list labels (id, role, series/column, chosen xy). With label_id it returns the "
        "counts of generated and pruned candidates, the pick rule (blockingCount then blockingArea then score), the "
        "top considered candidates, whether a probe point was in the candidate set at all, and the score terms of the "
        "chosen placement. Ids look like dataLabel-<column>-<series> or totalLabel-<column>. Call "
        "wait_for_chart_ready first.",
        explain_label_placement_schema());
    add("render_chart_preview",
        "FEEDBACK LOOP (visual truth, MOST EXPENSIVE tool — an inline image costs hundreds of KB of tokens and can "
        "overflow a small context). Try check_chart first: it reports clipping, collisions and illegible text for a "
        "few hundred tokens. Use this only when you must actually see the chart. Returns a PNG of the chart scaled to "
        "max_edge. Set inline=false to get just a png_path (near-zero tokens) when you can open files yourself.",
        render_chart_preview_schema());
    add("save_chart",
        "Save an editable PNG with embedded chart data. Uses file_path if given, else ~/.plotwright/exports/. Never "
        "opens a dialog. On a pptx-file:* chart it writes that chart back into its presentation in place (use "
        "update_presentation to write several in one go).",
        save_chart_schema());
    add("save_chart_as",
        "Trigger Save As for a chart (opens the Hub's native save dialog). The user picks the file; save_chart saves "
        "without a dialog.",
        single_reference_schema());
    add("place_chart",
        "Commit an unsaved chart hosted in Google Slides or PowerPoint into its document. Supports Google Slides "
        "sessions (ce:*) and PowerPoint charts (pptx:*), inserting an editable PNG on the recorded slide without "
        "requiring manual selection. Unlike save_chart, which writes a PNG to disk, this puts the chart on the slide.",
        place_chart_schema());
    // Marked destructive in catalog.cpp because closing can throw away unwritten edits, as the
    // description warns for charts in a presentation file. It is absent from the idempotent list.
    add("close_chart",
        "Close a chart window by chart_ref. On a pptx-file:* chart it discards edits not yet written to the "
        "presentation.",
        single_reference_schema());
    // Its schema is built elsewhere, so the section names in this text (house_style, axes,
    // axis_breaks, furniture and the rest) are not tied to it by the compiler. No argument can be
    // required unconditionally, as the text allows three starts: type with data, a recipe, or an
    // existing chart document.
    add("create_chart",
        "Create a finished chart in ONE call. Required: type, categories, series — or recipe (a ready-made analysis "
        "exhibit from get_recipe; check for one first) with categories and series in the recipe's shape. Optionally "
        "pass the whole exhibit in the same call — house_style, style_series, axes, axis_breaks, furniture, "
        "number_formats, annotations, text_boxes, layout, setup — and they are applied in the correct order before "
        "this returns, replacing ~10 follow-up tool calls. Decide the exhibit up front and use the single mutation "
        "tools only to revise it. Pick `type` deliberately (clusteredBar, not 'bar'; barMekko when bar width encodes "
        "a metric). A waterfall that needs a broken axis passes axis_breaks here; manage_axis_breaks is only for "
        "revising one later. Returns chart_ref, per-section status, and ready — no wait_for_chart_ready needed unless "
        "ready=false. To reopen an existing chart instead, pass chart_data or chart_data_path (a get_chart_data JSON "
        "or a Plotwright PNG) in place of type/categories/series; styling sections still apply on top.",
        create_chart_schema());
    // The rule that args inherit chart_ref is told here and again in the ops property. The two
    // sorts of failure matter to an agent: a step that would change nothing is skipped and the
    // batch goes on, while a real error ends it, so steps before the failing one have already been
    // run.
    add("apply_chart_ops",
        "Apply several mutations to ONE chart in a single call, executed in the order given (serialized inside the "
        "Hub, which is the required order for one chart_ref). Use this instead of firing style_series, configure_axes, "
        "set_chart_furniture, format_numbers, set_layout as separate calls. Each entry is { tool, args }; args inherit "
        "chart_ref automatically. Returns a per-step status line, and ready once the final render settled. Steps that "
        "would be no-ops are reported as skipped without failing the batch; the first real error stops the batch and "
        "reports which step failed.",
        apply_chart_ops_schema());
    add("check_chart",
        "FEEDBACK LOOP (start here): a compact defect report — clipped elements, colliding labels or callouts, "
        "illegible text, an empty plot — and the largest free rectangle for placing a callout. A few hundred tokens; "
        "ok=true means nothing was found. Prefer this over render_chart_preview, which costs hundreds of KB of image "
        "tokens. Escalate to get_chart_layout for full geometry, then to a preview only if you must actually see it.",
        single_reference_schema());
    add("create_and_export_chart_png",
        "Create a chart from semantic input and immediately export it to PNG. Takes create_chart's content and "
        "styling sections, plus file_path, scale_factor and background_color for the PNG. Returns chart_ref and "
        "png_path.",
        create_and_export_schema());
    // Separates what survives an edit from what does not, which an agent cannot find in the
    // schema. New data keeps the styling, a new type resets the mechanics of that type, and
    // overrides that point past the new data are dropped: with 4 categories left, one aimed at the
    // sixth has nothing to apply to.
    add("edit_chart",
        "Edit an existing chart by chart_ref: replace data (categories+series), change type/colors/dimensions "
        "(dimensions/aspect_ratio resize the Hub window so the live chart content matches), or set "
        "title/subtitle/footnote. Replacing data PATCHES the chart: furniture, number formats, house-style typography, "
        "callouts, annotations, axes, canvas and colors all carry over, and the response lists what was preserved vs "
        "reset. Changing `type` keeps the exhibit but resets that type's own mechanics (waterfall column flags, combo "
        "series types, pie explode). Per-item overrides pointing past the new data are dropped and named. An empty "
        "text (\"\") removes a title, subtitle or footnote. Serialize mutations on one chart_ref (do not parallelize "
        "with other writes). After dimensions changes: wait_for_chart_ready before export/size checks.",
        edit_chart_schema());
    // The example can be followed through the schema: dataLabels is one of the targets, 1 lies
    // within the 0 to 10 allowed for decimals, and B is one of the scales. A segment of
    // 11600000000 counted in billions with one decimal and a leading $ is then shown as $11.6B.
    add("format_numbers",
        "Format the numbers on the value axis, the in-segment data labels, the totals, or all of them. Fields: prefix, "
        "postfix, decimals, thousandSeparator, decimalSeparator, scale (none|K|M|B). format sets a whole toolbar "
        "pattern instead, and link makes a surface follow another. For $11.6B segments: target=dataLabels, "
        "prefix='$', decimals=1, scale='B'. Clustered bars and the bars of a combo are labelled from totals (on "
        "clustered bars dataLabels sets both); a combo's lines use dataLabels. Batch with other mutations via "
        "apply_chart_ops, or pass number_formats to create_chart.",
        format_numbers_schema());
    add("set_chart_furniture",
        "Toggle and place chart furniture: in-segment data labels, totals and the legend, with the legend's look "
        "(gaps, frame, bold and italic, labels in series colours), the parts and per-segment texts of data labels, "
        "and for scatter and bubble charts the point label content and the size key. IMPORTANT: dataLabels "
        "(in-segment) and totals (above the stack) are independent — enabling both makes values look doubled. "
        "dataLabelTexts sets per-segment label text, one entry per series+category. Batch with other mutations via "
        "apply_chart_ops.",
        set_chart_furniture_schema());
    add("configure_axes",
        "Configure chart axes. Prefer axes:[{target,...}] — target = domain|primaryRange|secondaryRange, or a "
        "physical side. Domain: labelPosition, overflowStrategy, dateFormat. Range: min/max/tickInterval, gridlines, "
        "numberFormat. Any axis: title, labelFont*, tickMarks, visible, moveTo. Legacy xAxis*/yAxis* shortcuts still "
        "resolve by role. Batch with other mutations via apply_chart_ops.",
        configure_axes_schema());
    add("apply_house_style",
        "Apply a bulk house style: global fontFamily plus per-surface { fontFamily, fontSize, fontColor } for "
        "title/subtitle/footnote/axisLabels/legend/dataLabels/totals, and a color palette. Title and subtitle also "
        "take visible. Batch with other mutations via apply_chart_ops, or pass house_style to create_chart.",
        apply_house_style_schema());
    add("style_series",
        "Style series by name or index: a whole-series color, per-category colors on one series, visibility, "
        "renaming, and line, bar, area and scatter styling. Prefer categoryColors on one series over faking many "
        "series. For barMekko, categoryColors paint the height series (series index >= 1); series 0 is the width row "
        "and is not drawn. On scatter/bubble there are no series rows: name a GROUP to recolor every point in it, or "
        "name a single POINT LABEL (or use categoryColors targeting point labels) to recolor that one bubble — "
        "get_chart_state lists both.",
        style_series_schema());
    add("setup_chart_type",
        "Chart-type setup packs: waterfall, combo, pie/donut. Waterfall: which columns are totals, their colors and "
        "the connectors; combo: which series are bars or lines, the bar layout and the right-axis series. It does not "
        "change the chart type or its data: that is edit_chart { type, categories, series }. For pie/donut: "
        "scaleFactor/size (overall radius), innerRadiusRatio/holeSize (donut hole), explode (slice names/indices), "
        "labelPosition. Only provided sections are applied.",
        setup_chart_type_schema());
    // Hints belong to a tool name and not to an action, so this tool is marked destructive for all
    // its actions, action=list included, because remove and clear discard things. The same holds
    // for manage_axis_breaks and manage_text_boxes. Splitting the listing into a tool of its own
    // would be the way to give it a read-only hint.
    add("manage_annotations",
        "Add, update, remove, clear or list story annotations: cagr and differenceArrow brackets, levelArrow side "
        "brackets and horizontalLine reference lines. action=list returns ids+kinds+anchors (no mutation). "
        "action=add returns the new id. differenceArrow/cagr are bar/segment brackets (clusteredBar, stackedBar, "
        "stackedBar100, waterfall, combo, barMekko) and are refused on line/area/pie — use levelArrow or "
        "horizontalLine instead. Clustered combo brackets support independent startSeriesName/startSeriesIndex and "
        "endSeriesName/endSeriesIndex endpoints, including two bars in the same category. levelArrow is a side "
        "bracket between two categories on one series (line, area, combo, and the bar family). horizontalLine is a "
        "y-value on any chart with a continuous range axis (not pie). A non-empty label replaces the auto delta. "
        "Free-text callouts belong in manage_text_boxes.",
        manage_annotations_schema());
    add("manage_axis_breaks",
        "Add, update, remove or clear a broken value axis: a skipped range on the primary range axis, for charts "
        "whose source jumps across a gap. domainStart/domainEnd define the skipped interval; gapPixels is the visual "
        "break size in px (default 4, allowed 3–12 — matches the Hub toolbar; values outside are clamped). Works on "
        "clusteredBar, stackedBar, barMekko, waterfall, line, combo. On bars the break is drawn as an OVERLAY across "
        "the full-height bar, not a clip. After add/update the response reports requested vs landed (as_requested / "
        "clamped / removed — same affordance math as the Hub drag handles) plus legalSkips: the top interior gaps; "
        "any subset of those ranges is legal. get_chart_state.axes lists the same.",
        manage_axis_breaks_schema());
    // The id returned by add is the handle for later updates and removals, and action=list gives
    // it again if it was lost. Positions are fractions despite their names: 0.5 for
    // leftXPercentage means halfway across, and 50 lies outside the stated range of 0 to 1.
    add("manage_text_boxes",
        "Add, update, remove, clear or list free-text callout boxes (the chart data's multiline text items). "
        "action=add returns id + the full text_boxes list — keep that id for update/remove. action=list returns all "
        "boxes with ids and positions (no mutation). action=clear removes every free-text box. Position with "
        "leftXPercentage/topYPercentage (0–1). Plain text is wrapped in a font tag; HTML accepted as-is. "
        "backgroundColor defaults to light gray. Logos/images are not supported.",
        manage_text_boxes_schema());
    add("set_layout",
        "Change the live chart layout: canvas size or an aspect preset (chart content pixels; the Hub window grows to "
        "fit its frame), plot margins or a one-side margin step, background color, orientation and the legend area. "
        "Prefer this over export_chart_png.dimensions for a persistent size. Canvas changes report ready=false — "
        "wait_for_chart_ready before export or size checks.",
        set_layout_schema());
    add("describe_chart_types",
        "List every supported chart type with a one-line description, the series it needs and its data layout, and "
        "how to tell apart types that are easily confused (clusteredBar, stackedBar100, mekko and barMekko). Call "
        "this BEFORE create_chart/edit_chart when unsure which `type` fits the source data — especially when bars "
        "have non-uniform widths or an axis caption implies a second encoded metric.",
        no_arguments_schema());
    add("get_recipe",
        "Find a ready-made analysis exhibit before building a chart from scratch. A query in plain words of what the "
        "chart should show (EBITDA bridge, cohort retention, churn by month, market share over time) returns the best "
        "recipe with its data shape, headline guidance and worked example, plus close alternatives; id returns one "
        "recipe. Then create_chart { recipe, title, categories, series } builds it on-brand in one call. Full "
        "catalogue: plotwright://guide/recipes.",
        get_recipe_schema());
    // States the rules that decide a mixed call's outcome. Slide edits are applied before chart
    // edits whatever order they are sent in, and a failing edit is dropped as a whole while the
    // others are still written in the single save. An agent that reads the status of the call
    // alone could miss a failed edit, which is why results are reported per edit.
    add("update_presentation",
        "Edit a .pptx file on disk — its charts, slides and shapes — and write everything in ONE atomic save. The "
        "first edit of a file opens it in Hub, as a tab in the workspace for its folder. Later edits of that file "
        "refresh the open tab and leave the window where it is. No PowerPoint needed. Two kinds of edit, freely "
        "mixed: (1) chart edits { chart_ref, chart_data | chart_data_path, ops: [{ tool, args }] } re-render a "
        "Plotwright chart from list_charts/inspect_presentation; an edit with only chart_ref writes edits already made "
        "with the mutation tools. (2) slide edits { slide | slide_id, ops: [{ op, ... }] } change shapes with "
        "set_text (with paragraphs and bullets), move, align, add_text_box, add_shape, add_picture, insert_chart, "
        "delete, z_order, rename, set_fill and rotate, and on Google Slides also set_cell for table cells, set_text on "
        "a shape inside a group and set_notes for speaker notes; { op: add_slide | duplicate_slide | delete_slide | "
        "move_slide, ... } changes slides, and add_slide and duplicate_slide take ops for the new slide. Call "
        "inspect_presentation first for shape ids, frames and layouts; shapes are addressed by id or name (the name "
        "title finds the title placeholder). Sizes are pixels at 96 dpi, or texts with a unit: 2in, 72pt, 3cm, 50%. "
        "Slide edits run first, in order, then chart edits; each edit is all or nothing and one that fails is reported "
        "while the rest are written. insert_chart places a new Plotwright chart (chart_data, chart_data_path, or "
        "from_chart_ref to copy one), optionally in a placeholder's spot (replace), rendered and tagged so the add-in "
        "and Hub can reopen it. dry_run=true applies and renders everything and reports the result without touching "
        "the file. Returns per-edit and per-chart status and each changed slide's shapes afterwards. The same edits "
        "work on a Google Slides deck: pass presentation_url and gslides:* chart_refs; everything goes in one "
        "batchUpdate guarded by the deck's revision, and the result says whether each written chart still carries its "
        "chart data (verified). A Google Doc (document_url, from create_presentation with a Google Docs template) "
        "takes document edits: replace_all_text, replace_range, insert_text, delete_range and insert_chart by the "
        "indexes inspect_presentation lists, and { chart_ref: gdocs:*, chart_data, ops } re-renders a chart in place; "
        "everything goes in one batchUpdate guarded by the document's revision, and inserted charts can be reopened in "
        "Google Docs with the Plotwright Chrome extension.",
        update_presentation_schema());
    // The counterpart of update_presentation: shape ids, frames, layouts and, for a Google Doc,
    // the start and end indexes listed here are what the edits there address. An insertion or
    // deletion in a document shifts the positions after it, so indexes read before such an edit
    // may no longer fit.
    add("inspect_presentation",
        "With file_path, a local .pptx is read through Hub's slide editor (open_file, file_tools and file_call are the "
        "full tool set for it). Reads what is on the slides of a .pptx on disk: slide size, layouts, and per slide "
        "(number, slide_id, layout) every shape with its shape_id, name, kind (placeholder | text_box | shape | "
        "picture | plotwright_chart | table | group | …), frame in pixels, placeholder type and text paragraphs "
        "(level, bullet). Plotwright charts carry their chart_ref. Use it before slide edits in update_presentation. "
        "`slides` limits the listing to those slide numbers. With presentation_url it reads a Google Slides deck the "
        "same way (shape ids are Google object ids); thumbnails=true adds a rendered PNG per listed slide (at most "
        "10), which is how you see the slides Google renders. With document_url it reads a Google Doc: every "
        "paragraph with its start/end index, style (HEADING_1, NORMAL_TEXT, …) and text, and every image (Plotwright "
        "charts carry a gdocs:* chart_ref). Decide from the text what the template wants filled in, then edit by those "
        "indexes with update_presentation.",
        inspect_presentation_schema());
    add("create_presentation", kCreatePresentation, create_presentation_schema());
    // Returns the preview_ref that list_charts and inspect_presentation accept in place of a path.
    // It stands in the read-only list of catalog.cpp: it changes what Hub shows but, as its text
    // says, does not edit the file.
    add("open_presentation_preview",
        "With file_path, the file opens in Hub's editor as open_file does. Shows a local .pptx file in the Hub main "
        "window: a filmstrip of every slide and one large slide. Hub does not come in front of the app you are using; "
        "the file becomes the one shown inside Hub. The file is added to Hub's Recent files. Hub watches it and "
        "redraws whenever it changes on disk, so the user sees edits live. Calling it again for the same file selects "
        "it inside Hub (and moves to `slide` when given). Returns preview_ref (pptx-file:<id>) and the slide count. "
        "This does not open PowerPoint and does not edit the file. With presentation_url it shows a Google Slides deck "
        "the same way, as Google renders it. With document_url it shows a Google Doc. A .xlsx file_path opens in "
        "Hub's spreadsheet editor instead, and a .docx, .doc, .odt or .rtf file_path in its document editor (no slide "
        "count), where the user can edit and save it. Documents in older formats are saved as a .docx next to the "
        "original.",
        open_presentation_preview_schema());
    // First step of the editor file tools. Its reply holds the tool names and input schemas that
    // file_call expects, and file_tools gives them again when they are lost. The schema of a
    // file_call is too loose to teach them, so an agent that skips this step is working from the
    // names in file_call's description alone.
    add("open_file",
        "Open a local .pptx, .docx or .xlsx file in Plotwright Hub's editor, the same editor Hub's own chat uses. Hub "
        "adds a workspace for the file's folder (or reuses one that holds it) and opens the workspace's \"MCP tool "
        "calls\" conversation with the file as a tab. Hub stays behind the app you are using. Every file_call is "
        "listed in that conversation, so the user sees what you did. Returns the file's kind, a short status, and the "
        "editing tools Hub's chat has for this kind of file (names, descriptions, input schemas) with the editor's "
        "instructions; run one with file_call. The editor saves the file itself after each change. With "
        "presentation_url instead of file_path it shows a Google Slides deck in Hub and returns the tools Hub's chat "
        "has on it. Markdown files are not opened this way: read and edit them with read_markdown and edit_markdown, "
        "or your own file tools; Hub reloads them in its pane when they change.",
        file_path_only_schema("Absolute path to a .pptx, .docx or .xlsx file on this machine. Not a .md file."));
    add("create_file",
        "Create a new .pptx, .docx or .xlsx file and open it in Hub's editor, as open_file does. A .pptx starts from "
        "the PowerPoint template named by `template` (default: the built-in Blank deck); .docx and .xlsx start empty. "
        "Missing folders are created; an existing file is never replaced. Does not create Markdown files; write those "
        "with your own file tools (write_markdown changes an existing one). Returns what open_file returns, the "
        "file's editing tools included.",
        create_file_schema());
    add("file_tools",
        "List again the editing tools that open_file and create_file returned for a file: names, input schemas and "
        "the editor's instructions for its kind (deck, document or workbook). Only needed when you no longer have "
        "them. Opens the file as open_file does. With presentation_url instead of file_path: the tools Hub's chat has "
        "on that Google Slides deck.",
        file_path_only_schema(kOfficeFile));
    // Marked destructive in catalog.cpp whichever editing tool is named, since the hints follow
    // from the name file_call and some of the tools it runs change the file. The tool and args
    // pair is checked for its types only; the real input schema is the one in the open_file reply.
    add("file_call",
        "Run one of the editing tools open_file returned on a file open in Hub's editor, exactly as Hub's own chat "
        "would. Name it in tool and pass its input in args. The edit shows in the user's open tab and the editor "
        "saves the file. Calls on one file run in order. Returns the tool's result (some tools attach an image) and "
        "whether the file is saved.",
        file_call_schema());
    // Takes no arguments but supplies one for other tools: the name or folder it returns is passed
    // as project to the project tools and the file tools, and as folder to create_presentation.
    add("list_projects",
        "List the user's Hub projects (workspace folders in Hub), most recently used first: name, absolute folder, "
        "whether the presentation Hub shows is in it (open), and the names of its Google templates. Call it first when "
        "the user names a project or you do not know its folder; then call a project tool by its name (add_member, "
        "read_template_guide, ...) with the project's name or folder as `project`, or pass it as `folder` to "
        "create_presentation. The result also says how to work with project tools.",
        no_arguments_schema());
    // Needed only when something outside the editor is about to read the file, because the
    // editor's own save follows a change with a short delay. Without this call, such a reader
    // could see the file as it was before the last edit.
    add("save_file",
        "Save pending edits of a file open in Hub's editor now. The editor already saves on its own shortly after "
        "each change; call this before reading the file from disk yourself.",
        file_path_only_schema(kOfficeFile));
    add("close_file", "Save and close a file's tab in Hub when you are done with it.",
        file_path_only_schema(kOfficeFile));

    // Sorts the members inside the objects, while the list keeps the order of the add calls, which
    // is the order agents see. The entries are given up to the JSON value here, so nothing may be
    // added afterwards. assemble_catalog sorts once more, because the limits it writes in are
    // appended behind the sorted members.
    return sorted_keys(core::Json(std::move(entries)));
}

}  // namespace mcp::tools

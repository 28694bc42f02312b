// The schemas of the tools that make a chart from arguments, the chart
// content properties they share with edit_chart and set_chart_data, and the
// styling sections that let one create call carry a finished exhibit.
#include "mcp/schemas.h"

#include "mcp/recipes.h"
#include "mcp/schema_parts.h"

#include <algorithm>

namespace mcp::tools {
namespace {

using namespace parts;

// Wording for create_chart alone; create_and_export_schema passes kAspectRatioOfSetLayout instead.
// The type admits any string or number, so within the schema the accepted forms and the 4:3
// default are told only by this text.
constexpr std::string_view kAspectRatioOfCreate =
    "Width/height ratio: \"16:9\", a positive number, or a named preset (wide, square, slide, 4:3 or 16:9), each "
    "standing for its exact pixel size. Omit for the 4:3 default; windows wider than the display are reduced to fit.";
constexpr std::string_view kAspectRatioOfSetLayout =
    "Width/height ratio: \"16:9\", a positive number, or the same named presets as set_layout.aspectPreset: "
    "wide|square|slide|4:3|16:9, each meaning its exact pixels. Omit for the 4:3 default; windows wider than the "
    "display are reduced to fit.";

core::Json aspect_ratio_property(std::string_view description) {
    return {{"type", types("string", "number")}, {"description", description}};
}

// The chart's content, as create_chart, create_and_export_chart_png and
// edit_chart take it.
core::Json content_properties() {
    core::Json categories = array_of(typed("string"));
    categories["description"] =
        "Category labels the series values line up with; for scatter and bubble, one entry "
        "per point.";
    core::Json colors = array_of(typed("string"));
    colors["description"] = "Colors for the chart's series, in order.";
    return {{"type", chart_type_property()},
            {"title", described("string", "Chart title.")},
            {"subtitle", described("string", "Chart subtitle.")},
            {"footnote", described("string", "Chart footnote, e.g. the source.")},
            {"categories", std::move(categories)},
            {"series", semantic_series_schema()},
            {"colors", std::move(colors)},
            {"dimensions", described_object("Requested chart size in px; sent with the create request.",
                                            {{"width", typed("number")}, {"height", typed("number")}})}};
}

// Adds the recipe and the styling sections after a schema's own properties.
void add_recipe_and_sections(core::Json& properties) {
    properties["recipe"] = without_empty_enum(recipes::property());
    // The sections stay in a local of their own because items() refers to the object it walks, and
    // each value is moved out of it. Assigning by name would replace a property the schema already
    // has, so a new section needs a name that neither create tool uses.
    core::Json sections = styling_section_properties();
    for (auto& [name, section] : sections.items()) properties[name] = std::move(section);
}

constexpr std::string_view kShowDescription =
    "hubwindow only: open the chart as a visible window for the user (default false). Otherwise it renders out of "
    "sight and is listed among Hub's live charts, where the user opens it with one click; everything else works the "
    "same.";

}  // namespace

// The enum is built from kChartTypes, so a type added there is offered here as well. Enum values
// are compared exactly, which is why a type in another letter case has to be normalized before it
// is checked against this schema, as batch_step does with normalize_chart_type_arg.
core::Json chart_type_property() {
    return sorted_keys(
        {{"type", "string"},
         {"enum", texts(kChartTypes)},
         {"description",
          "Chart type, case-insensitive. There is no bar: use clusteredBar or stackedBar. Bars of non-uniform width "
          "mean mekko or barMekko. scatter and bubble read categories and series differently: one point per "
          "category, and the series are x, y and size. One color per bar is style_series categoryColors, not a type. "
          "Full table: describe_chart_types or the plotwright://guide/chart-types resource."}});
}

// An entry must have name and values; color is optional. That each row has as many values as there
// are categories, and that scatter and bubble take 2 to 3 series, is told only in the
// descriptions. With 4 categories and 3 bubble series, for example, each series has 4 values, and
// the third point takes its x, y and size from values[2] of series 0, 1 and 2.
core::Json semantic_series_schema() {
    core::Json values = array_of(typed("number"));
    values["description"] = "One value per category.";
    return sorted_keys(
        {{"type", "array"},
         {"description",
          "One entry per data series, each a full data row against categories. barMekko: series 0 holds the bar "
          "widths (not drawn), the others the height segments. scatter and bubble: each category is one point and the "
          "series are metric columns in order — series 0 on x, series 1 on y, an optional series 2 sizing the bubbles "
          "(2 to 3 series). One color per bar keeps one series and uses categoryColors (style_series)."},
         {"items", closed_object({{"name", described("string", "Series name.")},
                                  {"values", std::move(values)},
                                  {"color", described("string", "Color of the whole series.")}},
                                 {"name", "values"})}});
}

// An open object: the schema names none of the document's fields, so a wrong field inside
// chartData is not caught at this level.
core::Json chart_data_property() {
    core::Json property = open_object();
    property["description"] =
        "The full internal chart data document (chartData) as get_chart_data returns it — not the plain type, "
        "categories and series arguments of create_chart. On an existing chart it replaces everything: type, title, "
        "styling and data. To swap only the data, use an edit_chart step with categories and series; to insert a new "
        "chart from plain arguments, use the chart of an insert_chart edit.";
    return sorted_keys(property);
}

core::Json chart_data_path_property() {
    return sorted_keys(described("string",
                                 "Absolute path to the chart data instead of passing it inline: a chartData "
                                 "JSON file (or a saved get_chart_data result), or a Plotwright PNG with "
                                 "embedded chart data."));
}

// No name is required, since a chart may come from type, categories and series, from chart_data or
// from chart_data_path, and a plain required list cannot express that choice. The object is closed
// last, so an argument the tool is to take must be in properties before that.
core::Json create_chart_schema() {
    core::Json properties = content_properties();
    properties["aspect_ratio"] = aspect_ratio_property(kAspectRatioOfCreate);
    properties["surface"] = string_enum(
        {"hubwindow", "ce", "pptx"},
        "Where the chart is made (default hubwindow): hubwindow renders it in a Hub chart window; ce opens an edit "
        "session on the active Google Slides tab (Chrome extension); pptx inserts it finished on the active slide of "
        "the connected PowerPoint presentation.");
    properties["show"] = described("boolean", kShowDescription);
    properties["pptx_connection_id"] =
        described("string",
                  "PowerPoint runtime target, as an ambiguity error names it; omit when exactly one presentation is "
                  "connected.");
    properties["presentation_id"] =
        described("string", "PowerPoint presentation target; omit when exactly one presentation is connected.");
    properties["chart_data"] = chart_data_property();
    properties["chart_data_path"] = chart_data_path_property();
    add_recipe_and_sections(properties);
    return sorted_keys(closed_object(std::move(properties)));
}

// Unlike create_chart, this tool requires type, categories and series, because it takes neither
// chart_data nor chart_data_path to build from. It also leaves out the pptx surface together with
// the two PowerPoint targets.
core::Json create_and_export_schema() {
    core::Json properties = content_properties();
    properties["aspect_ratio"] = aspect_ratio_property(kAspectRatioOfSetLayout);
    properties["file_path"] =
        described("string", "Absolute path of the PNG to write (ending in .png); without it Hub picks the path.");
    properties["scale_factor"] = {{"type", "integer"},
                                  {"minimum", 1},
                                  {"maximum", 8},
                                  {"description", "Pixel density of the exported PNG, 1 to 8."}};
    properties["background_color"] = described("string", "Color under the chart in the PNG.");
    properties["surface"] = string_enum(
        {"hubwindow", "ce"},
        "Where the chart is made before the export (default hubwindow). ce needs the Chrome extension and an active "
        "Slides tab, and fails while another extension chart session is open, since the extension holds one chart at "
        "a time. The PNG is written on the machine that runs Hub.");
    properties["show"] = described("boolean",
                                   "hubwindow only: also open the chart as a window (default false); otherwise it "
                                   "renders out of sight.");
    add_recipe_and_sections(properties);
    return sorted_keys(closed_object(std::move(properties), {"type", "categories", "series"}));
}

// Derives a section of a create call from the schema of a whole tool, working on its own copy.
// chart_ref disappears from both properties and required, as the chart does not exist when the
// arguments are written; a name in drop only stops being required and may still be given. With
// required [chart_ref, action, text] and drop [action], required becomes [text]. A schema that is
// not an object comes back as it was, without the description.
core::Json section_schema(core::Json schema, std::span<const std::string_view> drop, std::string_view description) {
    if (!schema.is_object()) return schema;
    if (const auto properties = schema.find("properties"); properties != schema.end() && properties->is_object()) {
        properties->erase("chart_ref");
    }
    // A new list is filled because erasing from the one being walked would upset the loop. Entries
    // that are not strings are left out, and when no name is kept an empty array remains.
    if (const auto required = schema.find("required"); required != schema.end() && required->is_array()) {
        core::Json kept = core::Json::array();
        for (core::Json& name : *required) {
            if (!name.is_string()) continue;
            // A reference into name, so it may be read only before name is moved into kept.
            const auto& text = name.get_ref<const std::string&>();
            if (text == "chart_ref" || std::find(drop.begin(), drop.end(), text) != drop.end()) continue;
            kept.push_back(std::move(name));
        }
        *required = std::move(kept);
    }
    schema["description"] = description;
    return sorted_keys(schema);
}

core::Json section_array(const core::Json& item, std::string_view description) {
    return sorted_keys({{"type", "array"}, {"description", description}, {"minItems", 1}, {"items", item}});
}

// Each key here needs its counterpart where the arguments are used: chart_template and
// ignore_template are read by apply_chart_template, the others have a row in kSections of
// chart_steps.cpp. A styling key without a row would be offered to callers and then produce no
// step. The order below does not decide the order of application, which follows kSections; the
// result is sorted by key.
core::Json styling_section_properties() {
    const std::span<const std::string_view> none;
    // Makes action optional in the sections whose steps get it from with_default_action, which
    // fills in "add".
    constexpr std::string_view kAction[] = {"action"};

    // Takes the schema of one list entry out of a tool's schema: properties, then the list, then
    // its items. The callers pass a temporary, so the result has to be a copy; a pointer into the
    // schema would dangle once the calling statement ends.
    const auto entries_of = [](const core::Json& schema, std::string_view list) {
        const core::Json* items =
            core::json_member(core::json_member(core::json_member(&schema, "properties"), list), "items");
        return items ? *items : core::Json();
    };

    core::Json sections = core::Json::object();
    sections["setup"] =
        section_schema(setup_chart_type_schema(), none,
                       "Type-specific setup, applied first: the waterfall, combo and pie sections of setup_chart_type. "
                       "waterfall.totals entries are objects such as {columnIndex: 4, isTotal: true}.");
    // This and ignore_template become no step of their own: apply_chart_template takes both out of
    // the description and, where a template applies, writes its style there as user_style.
    sections["chart_template"] =
        described("string",
                  "Name of a saved Hub chart template to start from. Omitted, the user's default chart template "
                  "applies; whatever you pass explicitly (house_style, furniture, axes, number_formats, layout) "
                  "overrides the template.");
    // Wins over chart_template when both are given, since apply_chart_template then returns before
    // any lookup.
    sections["ignore_template"] =
        described("boolean", "Skip chart templates entirely and build from the built-in defaults.");
    sections["house_style"] = section_schema(
        apply_house_style_schema(), none,
        "Bulk typography and palette: the arguments of apply_house_style without chart_ref. Applied before "
        "style_series, so explicit series colors win.");
    // Only the schema of the entries is used, because the caller writes a bare list;
    // add_section_steps puts it back under "series" and makes one step of it.
    sections["style_series"] = section_array(
        entries_of(style_series_schema(), "series"),
        "Per-series styling, the entries of style_series.series: a series by name or 0-based index; categoryColors "
        "entries are a category (or categoryIndex) with a color. Applied after house_style.");
    sections["axes"] = section_array(
        entries_of(configure_axes_schema(), "axes"),
        "Axis settings, the entries of configure_axes.axes: target is a role (domain, primaryRange, secondaryRange) "
        "or a side (left, right, top, bottom). xAxis/yAxis are not accepted here (they belong to number_formats). A "
        "bar or waterfall value axis cannot start above its lowest bar: use axis_breaks.");
    sections["axis_breaks"] = section_array(
        section_schema(manage_axis_breaks_schema(), kAction, "One manage_axis_breaks add."),
        "Breaks to add on the primary range axis, each one manage_axis_breaks add without chart_ref and action "
        "(domainStart and domainEnd are the skipped range). Applied after the axes.");
    // An open object in place of the set_chart_furniture schema: this level checks only that an
    // object was given, and the description alone tells which fields belong in it.
    core::Json furniture = open_object();
    furniture["description"] =
        "Data labels, totals and legend: the arguments of set_chart_furniture without "
        "chart_ref. dataLabels (in-segment) and totals are independent — enabling both makes "
        "values look doubled.";
    sections["furniture"] = std::move(furniture);
    // The items are open too, so the fields of a format are not checked here.
    sections["number_formats"] = {
        {"type", "array"},
        {"description",
         "Number formats, each the arguments of one format_numbers call without chart_ref, e.g. "
         "{target: yAxis, prefix: $, scale: B, decimals: 1}. Targets are yAxis, dataLabels, totals "
         "and all, not the axis targets of axes."},
        {"minItems", 1},
        {"items", open_object()}};
    // action leaves the required names but stays among the properties, so an entry may still name
    // one; whatever else manage_annotations requires, apart from chart_ref, remains required.
    sections["annotations"] = section_array(
        section_schema(manage_annotations_schema(), kAction, "One manage_annotations call."),
        "Story annotations to add, each one manage_annotations call without chart_ref; action defaults to add. "
        "differenceArrow and cagr are bar/segment brackets, refused on line, area and pie charts (use levelArrow or "
        "horizontalLine).");
    sections["text_boxes"] = section_array(
        section_schema(manage_text_boxes_schema(), kAction, "One manage_text_boxes call."),
        "Free-text callouts to add, each one manage_text_boxes call without chart_ref; action defaults to add. "
        "Applied after the annotations.");
    sections["layout"] = section_schema(set_layout_schema(), none,
                                        "Canvas, margins, background and orientation: the arguments of set_layout "
                                        "without chart_ref. Applied last, so margins account for the finished "
                                        "furniture.");
    return sorted_keys(sections);
}

}  // namespace mcp::tools

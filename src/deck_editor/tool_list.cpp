// The deck editor's tools as agents see them: names, descriptions and input
// schemas written in the words of the slide-edit language (slide numbers from
// 1 or stable slide ids, shapes by id or name, lengths in px or with a unit).
#include "deck_editor/deck_editor.h"

#include <string>

namespace deck_editor {
namespace {

// Wraps one tool in the function-calling form: a name, a description and a JSON Schema object for
// the arguments. Arguments outside `properties` do not match, so each name in `required` must also
// be a key of `properties`, or no call could satisfy the schema.
Json tool(std::string_view name, std::string_view description, Json properties, Json required = Json::array()) {
    Json parameters{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    // With nothing required the key is left out altogether: list_charts has no "required", while
    // set_text has ["shape"].
    if (!required.empty()) parameters["required"] = std::move(required);
    return Json{{"type", "function"},
                {"function", {{"name", name}, {"description", description}, {"parameters", std::move(parameters)}}}};
}

// `what` is a whole sentence with its full stop; the space after it comes from here. The first
// slide is index 0 in this property but slide 1 in slide_properties(), so the two must not be
// swapped.
Json index_property(std::string_view what) {
    return Json{{"type", "integer"},
                {"minimum", 0},
                {"description", std::string(what) + " Counted from 0; the editor's current slide when left out."}};
}

// Neither key is required by the tools that merge these in, so a call may give both, one or none;
// which one wins is told in the descriptions, not enforced by the schema.
Json slide_properties() {
    return Json{
        {"slide", {{"type", "integer"}, {"minimum", 1}, {"description", "Slide number from 1; the current slide when left out."}}},
        {"slide_id",
         {{"anyOf", Json::array({Json{{"type", "integer"}, {"minimum", 0}}, Json{{"type", "string"}}})},
          {"description", "Stable slide id as inspect_presentation lists it; wins over slide."}}}};
}

// Takes a whole number from 0 or any string; -1 and 1.5 match neither branch.
Json selector(std::string_view description) {
    return Json{{"anyOf", Json::array({Json{{"type", "integer"}, {"minimum", 0}}, Json{{"type", "string"}}})},
                {"description", description}};
}

// The schema accepts any number and any string. The units are told in the description alone, so a
// change to the accepted units has to be made in that text.
Json length(std::string_view description) {
    return Json{{"anyOf", Json::array({Json{{"type", "number"}}, Json{{"type", "string"}}})},
                {"description", std::string(description) +
                                    " A number of px, or a string with a unit: \"2in\", \"72pt\", \"3cm\", \"40mm\", "
                                    "\"50%\" (of the slide)."}};
}

Json text_properties() {
    // The object branch names no properties, so callers learn a paragraph's keys from the
    // description alone; a new key has to be added there.
    const Json paragraph_items{
        {"anyOf", Json::array({Json{{"type", "string"}}, Json{{"type", "object"}}})},
        {"description", "A paragraph: a string, or {text or runs, level 0-8, bullet, align, space_before, space_after, "
                        "bold, italic, underline, size, color, font}."}};
    // Nothing here is marked required by set_text, so a call with just `shape` and `bold` matches
    // the schema without any text. Both spellings, "center" and "centre", are listed because an
    // enum matches exact strings.
    return Json{
        {"text", {{"type", "string"}, {"description", "The new text; \\n starts a paragraph."}}},
        {"paragraphs", {{"type", "array"}, {"items", paragraph_items}, {"description", "Paragraphs instead of text."}}},
        {"align", {{"type", "string"}, {"enum", {"left", "center", "centre", "right", "justify"}}}},
        {"autofit", {{"type", "string"}, {"enum", {"shrink", "resize", "none"}}}},
        {"vertical_align", {{"type", "string"}, {"enum", {"top", "middle", "bottom"}}}},
        {"wrap", {{"type", "boolean"}}},
        {"bold", {{"type", "boolean"}}},
        {"italic", {{"type", "boolean"}}},
        {"underline", {{"type", "boolean"}}},
        {"size", {{"type", "number"}, {"minimum", 1}, {"maximum", 4000}, {"description", "Font size in points."}}},
        {"color", {{"type", "string"}, {"description", "Hex colour such as #1B7A6E."}}},
        {"font", {{"type", "string"}, {"description", "Font family name."}}}};
}

// Merges the top level only: a key in both takes the whole value from `more`, so {a: 1, b: 2} with
// {b: 3} gives {a: 1, b: 3}. `into` is a copy, which leaves the caller's object as it was.
Json merged(Json into, const Json& more) {
    for (const auto& [key, value] : more.items()) into[key] = value;
    return into;
}

// insert_chart merges these with its own keys, so a name added here must not be one used there, or
// the later one replaces it without notice.
Json frame_properties() {
    return Json{{"x", length("Left edge.")},
                {"y", length("Top edge.")},
                {"width", length("Width.")},
                {"height", length("Height.")}};
}

// Used for new charts and for update_chart, so a change reaches both. That `values` is as long as
// the categories is said in words, not checked by the schema: with three categories, 4, 7, 9 is a
// full row, but 4, 7 would match as well.
Json series_schema() {
    return Json{{"type", "array"},
                {"minItems", 1},
                {"description", "One entry per data series, each a full row of values against categories."},
                {"items",
                 {{"type", "object"},
                  {"additionalProperties", false},
                  {"required", {"name", "values"}},
                  {"properties",
                   {{"name", {{"type", "string"}}},
                    {"values", {{"type", "array"}, {"items", {{"type", "number"}}}}},
                    {"color", {{"type", "string"}}}}}}}};
}

Json categories_schema() {
    return Json{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "Category labels, in order."}};
}

// Open to further keys, unlike the top level of a tool's arguments, so chart options beyond the
// four listed still match.
Json plain_chart_schema() {
    // Under "properties", "type" is the name of an argument, the chart type; the "type" inside it
    // is the schema keyword.
    return Json{{"type", "object"},
                {"additionalProperties", true},
                {"required", {"type", "categories", "series"}},
                {"description", "A new chart from plain arguments, as create_chart takes them."},
                {"properties",
                 {{"type", {{"type", "string"}, {"description", "Chart type: line, clusteredBar, stackedBar, pie, ..."}}},
                  {"categories", categories_schema()},
                  {"series", series_schema()},
                  {"title", {{"type", "string"}}}}}};
}

// The enum repeats the tools named in batch's description, and the two lists have to change
// together. `args` is any object, so this schema does not hold it to the named tool's own; it may
// also be left out.
Json call_entry() {
    return Json{{"type", "object"},
                {"additionalProperties", false},
                {"required", {"tool"}},
                {"properties",
                 {{"tool", {{"type", "string"}, {"enum", {"set_text", "add_slide", "insert_chart", "update_chart"}}}},
                  {"args", {{"type", "object"}, {"description", "The tool's arguments."}}}}}};
}

// Descriptions point to other tools by name, such as inspect_presentation for shape ids and
// list_charts for chart_ref. Renaming a tool therefore means changing those texts too, and
// call_entry()'s enum for the four edits.
Json make_tool_list() {
    Json tools = Json::array();
    tools.push_back(tool(
        "inspect_presentation",
        "The deck as lines: size, layouts, brand, and per slide its shapes with ids, names, frames (px), "
        "placeholders, text and chart references, and layout warnings.",
        Json{{"slides",
              {{"type", "array"},
               {"items", {{"type", "integer"}, {"minimum", 1}}},
               {"description", "Slide numbers from 1 to list; all slides when left out."}}}}));
    // The width limits come from the constants, but the default of 960 is plain text. render_slide
    // repeats this property, so the two should be changed together.
    tools.push_back(tool("inspect_slide", "One slide as lines, with its picture.",
                         Json{{"index", index_property("The slide.")},
                              {"width", {{"type", "integer"}, {"minimum", kMinPictureWidth}, {"maximum", kMaxPictureWidth},
                                         {"description", "Picture width in px; 960 when left out."}}}}));
    // An explicit empty object, because a default Json would be null and "properties" has to be an
    // object.
    tools.push_back(tool("list_commands", "The deck editor's tools by name, with what each does.", Json::object()));
    // `args` is optional, so a tool without arguments can be run by its name alone.
    tools.push_back(tool("run_command", "Runs one of the deck editor's tools by name.",
                         Json{{"command", {{"type", "string"}, {"description", "A tool name from list_commands."}}},
                              {"args", {{"type", "object"}, {"description", "The tool's arguments."}}}},
                         Json::array({"command"})));
    tools.push_back(tool("batch",
                         "Several edits (set_text, add_slide, insert_chart, update_chart) in order, written in one "
                         "commit: all of them or, when one fails, none.",
                         Json{{"calls", {{"type", "array"}, {"minItems", 1}, {"items", call_entry()}}}},
                         Json::array({"calls"})));
    // The inner merge adds `shape` to the slide keys, the outer one the text keys; the three sets
    // share no name, so nothing is replaced.
    tools.push_back(tool("set_text",
                         "Replaces a shape's text; what is not given keeps the shape's look. Written to the file at once.",
                         merged(merged(slide_properties(),
                                       Json{{"shape", selector("The shape: its id or name from inspect_presentation, or "
                                                               "title, subtitle or body.")}}),
                                text_properties()),
                         Json::array({"shape"})));
    // The two numbers count differently: a layout index starts at 0, while position 1 makes the
    // new slide the first. With nothing required, an empty call matches.
    tools.push_back(tool(
        "add_slide", "Adds a slide, optionally with shape ops run on it. Written to the file at once.",
        Json{{"layout",
              {{"anyOf", Json::array({Json{{"type", "string"}}, Json{{"type", "integer"}, {"minimum", 0}}})},
               {"description", "Layout name or index from inspect_presentation; the preceding slide's when left out."}}},
             {"position", {{"type", "integer"}, {"minimum", 1}, {"description", "The slide number it becomes."}}},
             {"ops",
              {{"type", "array"},
               {"items", {{"type", "object"}}},
               {"description", "Shape ops for the new slide: {op: set_text | add_text_box | add_shape | move | ...}."}}}}));
    // Written out instead of using index_property(), whose text says the index may be left out;
    // here it is required.
    tools.push_back(tool("go_to_slide", "Makes a slide the editor's current slide; the file does not change.",
                         Json{{"index", {{"type", "integer"}, {"minimum", 0}, {"description", "The slide, counted from 0."}}}},
                         Json::array({"index"})));
    tools.push_back(tool("render_slide", "A picture of one slide (PNG).",
                         Json{{"index", index_property("The slide.")},
                              {"width", {{"type", "integer"}, {"minimum", kMinPictureWidth}, {"maximum", kMaxPictureWidth},
                                         {"description", "Picture width in px; 960 when left out."}}}}));
    tools.push_back(tool("list_charts", "The deck's chart pictures with their chart_ref, title and values.", Json::object()));
    tools.push_back(tool("get_chart", "One chart picture's data: values, overview and the data update_chart takes.",
                         Json{{"chart_ref", {{"type", "string"}, {"description", "A chart_ref from list_charts."}}}},
                         Json::array({"chart_ref"})));
    // `chart` and `chart_data` are alternatives, and neither is marked required: the choice is
    // told in the description alone. As with "type" in plain_chart_schema(), the "description" key
    // among these properties is an argument, the alt text.
    tools.push_back(tool(
        "insert_chart",
        "Adds a chart picture to a slide, at the frame or in the place of the replace shape. Written to the file at once.",
        merged(merged(slide_properties(), frame_properties()),
               Json{{"chart", plain_chart_schema()},
                    {"chart_data", {{"type", "object"}, {"description", "A full chartData document instead of chart."}}},
                    {"replace", selector("A shape to put the chart in the place of, such as an empty placeholder.")},
                    {"name", {{"type", "string"}}},
                    {"description", {{"type", "string"}, {"description", "Alt text."}}}})));
    // Only chart_ref is required, so a call giving just a new title matches. A series that is
    // given still needs both its name and its values.
    tools.push_back(tool("update_chart",
                         "New values (and optionally title or type) for a chart picture; its styling stays. Written to "
                         "the file at once.",
                         Json{{"chart_ref", {{"type", "string"}, {"description", "A chart_ref from list_charts."}}},
                              {"categories", categories_schema()},
                              {"series", series_schema()},
                              {"title", {{"type", "string"}}},
                              {"type", {{"type", "string"}}}},
                         Json::array({"chart_ref"})));
    return tools;
}

}  // namespace

const Json& tool_list() {
    // Built on the first call, once even when threads race for it, and then kept until the program
    // ends, so the returned reference stays valid. Callers who want a changed list have to copy
    // it.
    static const Json tools = make_tool_list();
    return tools;
}

}  // namespace deck_editor

// How tools name a presentation or document, the edit language of
// update_presentation, and the editor profile of a Google Slides deck, which
// speaks the same edit language through edit_slides.
#include "mcp/schemas.h"

#include "mcp/catalog.h"
#include "mcp/schema_parts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace mcp::tools {
namespace {

using namespace parts;

// The slide operations: each is an edit of its own. The Google Doc
// operations follow them in update_presentation's `op`.
constexpr std::array<std::string_view, 4> kSlideOperations{"add_slide", "duplicate_slide", "delete_slide",
                                                           "move_slide"};
constexpr std::array<std::string_view, 8> kDocumentOperations{
    "replace_all_text", "replace_range",       "insert_text", "delete_range",
    "insert_chart",     "set_paragraph_style", "format_text", "set_bullets"};

constexpr std::string_view kSlideOperationText =
    "Slide operations, each a whole edit of its own and never inside a slide edit's ops: add_slide { layout (a name "
    "or index as inspect_presentation lists the layouts; default: the layout of the preceding slide), position, ops "
    "for the new slide }; duplicate_slide { slide or slide_id, position (default: right after the copied slide), ops "
    "for the copy }; delete_slide { slide or slide_id }; move_slide { slide or slide_id, position }. Example: { op: "
    "duplicate_slide, slide_id: 5 }.";

constexpr std::string_view kDocumentOperationText =
    "Google Doc operations go with document_url; every index is one that inspect_presentation listed, and all edits "
    "of one call refer to that same reading. replace_all_text { find, replace, match_case (default true) } replaces "
    "everywhere in the document; replace_range { start_index, end_index, text } (an empty text deletes the range); "
    "insert_text { index, text } (a line feed in text starts a paragraph); delete_range { start_index, end_index }; "
    "insert_chart { chart, chart_data, chart_data_path or from_chart_ref; index, or start_index and end_index of the "
    "text the chart replaces, such as a placeholder line's text without its line feed; width_pt, height_pt (default: "
    "the text width and the chart's own aspect) }; set_paragraph_style { start_index, end_index, style: Title, "
    "Subtitle, Normal text, Heading 1 to 6 }; format_text { start_index, end_index, bold, italic, underline, font, "
    "size (points), color (RRGGBB) }; set_bullets { start_index, end_index, kind: bullet, numbered or none }. index "
    "may be \"end\". Ranges must not overlap; formatting edits may cover text that other edits change.";

std::string chart_edit_text() {
    return fmt::format(
        "Chart edit: ops are steps {{ tool, args }} run after any chart_data replacement; tool is one of {}, and args "
        "are that tool's own arguments without chart_ref, e.g. {{ tool: edit_chart, args: {{ type: clusteredBar, "
        "categories: [\"2024\", \"2025\"], series: [{{ name: Revenue, values: [120, 150] }}, {{ name: Cost, values: "
        "[80, 95] }}] }} }}. New data is an edit_chart step with categories and series; the series given replace "
        "every series, so to add or change one send them all, starting from the chart's data as the read lists it.",
        fmt::join(kBatchableOps, ", "));
}

constexpr std::string_view kSlideEditText =
    "Slide edit: ops are shape operations { op, ... } run on that slide in order. Shapes are named by shape, a shape "
    "id or a shape name; \"title\", \"subtitle\" and \"body\" find the placeholders. Lengths are pixels or a text "
    "with a unit (\"2in\", \"72pt\", \"3cm\", \"50%\"). set_text { shape; text (line feeds separate paragraphs) or "
    "paragraphs, a list of texts or objects with text or runs ([{ text, bold, italic, underline, size, color, font "
    "}]), level (0 to 8), bullet (true, false, \"–\", \"number\", \"1)\", \"a.\" or \"i.\"), align, space_before, "
    "space_after, bold, italic, size, color, font; for the whole shape font_size, color, font, bold, italic, align, "
    "autofit (shrink, resize or none), vertical_align (top, middle or bottom), wrap }: the shape keeps its look for "
    "anything not given. move { shape, x, y, width, height }: any subset. align { shape or shapes (a list), "
    "horizontal (left, center or right), vertical (top, middle or bottom), relative_to (the slide by default, or a "
    "shape), margin }. add_text_box { x, y, width, height, name, and the set_text arguments }. add_shape { geometry "
    "(rect, roundRect, ellipse, rightArrow, chevron and more), x, y, width, height, fill, line (a color, or color and "
    "width in points), and the text arguments }. add_picture { path (absolute path of a PNG or JPEG), x, y, width "
    "and/or height (the aspect is kept when only one is given), description }: a new picture lands on top, and "
    "z_order to back puts it behind the title. insert_chart { chart (the plain create_chart arguments: type, "
    "categories, series, title and create_chart's styling sections), or chart_data_path, or from_chart_ref, or "
    "chart_data (a full chart document only); replace (a shape whose spot the chart takes, such as an empty content "
    "placeholder) or x, y, width, height; name, description }: chart is the way to make a new chart, its type one of "
    "clusteredBar (plain bars and columns), stackedBar, stackedBar100, line, stackedArea, stackedArea100, pie, donut, "
    "scatter, bubble, waterfall, mekko, barMekko, combo (there is no bar), and its value labels come from the "
    "furniture section (dataLabels: true, dataLabelParts [\"absolute\"] or [\"percentage\"], legend), drawn inside "
    "the slices on a pie or donut. delete { shape }. z_order { shape, to: front, back, forward or backward }. rename "
    "{ shape, name, description (the alt text) }. set_fill { shape, fill (a color or none), line }. rotate { shape, "
    "degrees }. On Google Slides decks only: set_cell { shape (the table), row, column, text } writes one table cell "
    "and keeps its styling (row and column count from 0, as inspect_presentation lists them; text for a merged cell "
    "goes to the merge's top-left cell); set_text with shape the id of a shape inside a group changes that shape's "
    "text and keeps the group (inspect_presentation lists each group's children with their ids); set_notes { text } "
    "replaces the slide's speaker notes (line feeds separate paragraphs).";

std::string ops_description() { return fmt::format("{} {}", chart_edit_text(), kSlideEditText); }

core::Json slide_property() {
    return {{"type", "integer"},
            {"minimum", 1},
            {"description",
             "Slide number at the time this edit runs; prefer slide_id when earlier edits add, delete "
             "or move slides."}};
}

core::Json position_property() {
    return {{"type", "integer"}, {"minimum", 1}, {"description", "The slide number the new or moved slide becomes."}};
}

core::Json layout_property() {
    return {{"type", types("string", "integer")},
            {"description",
             "add_slide: the layout's name (any letter case) or its index, as inspect_presentation "
             "lists the layouts."}};
}

core::Json ops_property() {
    core::Json ops = array_of(open_object());
    ops["description"] = ops_description();
    return ops;
}

core::Json document_index(std::string_view description) {
    return {{"type", types("integer", "string")}, {"description", description}};
}

core::Json update_edit_schema() {
    core::Json op_names = texts(kSlideOperations);
    for (std::string_view name : kDocumentOperations) {
        if (std::find(op_names.begin(), op_names.end(), name) == op_names.end()) op_names.push_back(name);
    }
    return closed_object({
        {"chart_ref", described("string",
                                "Chart edit: the chart's reference from list_charts or "
                                "inspect_presentation, pptx-file:<file>/<slide id>/<shape id> (or a "
                                "gslides: or gdocs: reference).")},
        {"chart_data", chart_data_property()},
        {"chart_data_path", chart_data_path_property()},
        {"op",
         {{"type", "string"},
          {"enum", std::move(op_names)},
          {"description", fmt::format("{} {}", kSlideOperationText, kDocumentOperationText)}}},
        {"style", described("string", "set_paragraph_style: Title, Subtitle, Normal text, Heading 1 to Heading 6.")},
        {"kind", string_enum({"bullet", "numbered", "none"}, "set_bullets: the list kind, or none to remove it.")},
        {"bold", described("boolean", "format_text: bold.")},
        {"italic", described("boolean", "format_text: italic.")},
        {"underline", described("boolean", "format_text: underline.")},
        {"font", described("string", "format_text: font family.")},
        {"size", described("number", "format_text: font size in points.")},
        {"color", described("string", "format_text: text color as RRGGBB.")},
        {"find", described("string", "replace_all_text: the text to find, everywhere in the document.")},
        {"replace", described("string", "replace_all_text: what replaces it.")},
        {"match_case", typed("boolean")},
        {"text", described("string", "replace_range and insert_text: the new text.")},
        {"index", document_index("insert_text and insert_chart: where, as inspect_presentation indexes the document, "
                                 "or \"end\".")},
        {"start_index", document_index("Start of the range, inclusive.")},
        {"end_index", document_index("End of the range, exclusive.")},
        {"width_pt", described("number", "insert_chart in a Google Doc: width in points.")},
        {"height_pt", described("number", "insert_chart in a Google Doc: height in points.")},
        {"chart",
         [] {
             core::Json chart = open_object();
             chart["description"] =
                 "insert_chart in a Google Doc: the plain create_chart arguments (type, "
                 "categories, series, title and so on).";
             return chart;
         }()},
        {"from_chart_ref", described("string", "insert_chart in a Google Doc: copy the chart of this reference.")},
        {"slide", slide_property()},
        {"slide_id",
         {{"type", types("integer", "string")},
          {"description",
           "The stable slide id exactly as inspect_presentation lists it: an integer in a "
           ".pptx, the Google object id (a text) in a Google deck."}}},
        {"layout", layout_property()},
        {"position", position_property()},
        {"ops", ops_property()},
    });
}

// One tool of an editor profile, in function-calling form.
core::Json function_tool(std::string_view name, std::string_view description, core::Json parameters) {
    return {{"type", "function"},
            {"function", {{"name", name}, {"description", description}, {"parameters", std::move(parameters)}}}};
}

core::Json profile_edit_schema() {
    return closed_object({
        {"chart_ref", described("string",
                                "Chart edit: the chart reference beginning gslides: that read_slides "
                                "listed.")},
        {"chart_data", chart_data_property()},
        {"chart_data_path", chart_data_path_property()},
        {"op", {{"type", "string"}, {"enum", texts(kSlideOperations)}, {"description", kSlideOperationText}}},
        {"slide", slide_property()},
        {"slide_id",
         {{"type", types("integer", "string")},
          {"description",
           "Stable slide id: the Google object id string that read_slides lists as "
           "slide_id, copied unchanged."}}},
        {"layout", layout_property()},
        {"position", position_property()},
        {"ops", ops_property()},
    });
}

}  // namespace

core::Json presentation_url_property() {
    return sorted_keys(described("string",
                                 "A Google Slides deck, by its address in Google Slides or its "
                                 "presentation id; use it instead of file_path."));
}

core::Json document_url_property() {
    return sorted_keys(described("string",
                                 "A Google Doc, by its address in Google Docs or its document id, as "
                                 "create_presentation returns it for a Google Docs template; use it "
                                 "instead of file_path."));
}

core::Json file_path_only_schema(std::string_view purpose) {
    return sorted_keys(closed_object(
        {{"file_path", described("string", fmt::format("{} Or a path from list_files: relative to the project (with "
                                                       "`project`), or its gslides: path.",
                                                       purpose))},
         {"presentation_url", presentation_url_property()},
         {"project", project_property()}}));
}

core::Json update_presentation_schema() {
    core::Json edits = array_of(update_edit_schema());
    edits["minItems"] = 1;
    edits["description"] =
        "Applied in order: slide edits first, then chart edits. A chart edit has chart_ref. A "
        "slide edit has slide/slide_id with ops, or op (a slide operation).";
    return sorted_keys(closed_object(
        {{"file_path", described("string",
                                 "Absolute path to the .pptx file. Optional when the edits' chart_refs "
                                 "identify it.")},
         {"preview_ref", described("string", "pptx-file:<id> from open_presentation_preview, instead of file_path.")},
         {"presentation_url", presentation_url_property()},
         {"document_url", document_url_property()},
         {"thumbnails", described("boolean",
                                  "Google Slides: after a write, attach a rendered image of each changed "
                                  "slide (at most 3). Default true; set false to skip.")},
         {"edits", std::move(edits)},
         {"dry_run", described("boolean",
                               "Render and check without writing the file; returns preview_png per "
                               "chart. Default false.")},
         {"check", described("boolean", "Run check_chart on every edited chart and report defects. Default true.")},
         {"show", described("boolean", "After writing, show the deck in Hub's presentation view. Default false.")}},
        {"edits"}));
}

core::Json gslides_editor_profile() {
    core::Json read_slides{{"type", "object"},
                           {"properties",
                            {{"slides",
                              {{"type", "array"},
                               {"items", {{"type", "integer"}, {"minimum", 1}}},
                               {"description", "Slide numbers to list; all slides when left out."}}}}},
                           {"required", core::Json::array()}};
    core::Json render_slide{
        {"type", "object"},
        {"properties",
         {{"slide", {{"type", "integer"}, {"minimum", 1}, {"description", "The slide number."}}},
          {"shape", described("string",
                              "Optional shape id of an image on that slide (from read_slides); the answer "
                              "is then that image itself.")}}},
        {"required", texts({"slide"})}};
    core::Json edits = array_of(profile_edit_schema());
    edits["minItems"] = 1;
    core::Json edit_slides{
        {"type", "object"}, {"properties", {{"edits", std::move(edits)}}}, {"required", texts({"edits"})}};

    core::Json tools = core::Json::array();
    tools.push_back(function_tool(
        "read_slides",
        "The deck as data: slide size, layouts and, per slide (number, slide_id, layout), every shape with its shape "
        "id, name, kind, frame in pixels and text. Charts made by Plotwright carry a chart_ref and their data as "
        "edit_chart categories and series (large charts in a compact listing of their values): read a chart's numbers "
        "here, never estimate them.",
        std::move(read_slides)));
    tools.push_back(function_tool(
        "render_slide",
        "One slide as Google draws it, as a picture, with its shapes listed. With shape (an image's shape id from "
        "read_slides) you get that image's own picture at full resolution instead, for example a chart pasted as an "
        "image. Google allows only a few renders a minute, so look only at the slides you need.",
        std::move(render_slide)));
    tools.push_back(function_tool(
        "edit_slides",
        "Write edits to the deck in one call, slide edits first, then chart edits. Three kinds of edit: a slide edit "
        "(slide_id or slide with ops, a list of shape operations), a slide operation (op add_slide, duplicate_slide, "
        "delete_slide or move_slide: an edit of its own) and a chart edit (chart_ref with ops, a list of steps with "
        "tool and args). Example: [{ op: duplicate_slide, slide_id: \"g2a1\", ops: [{ op: set_text, shape: title, "
        "text: \"Q3 results\" }] }] copies a slide and sets the copy's title. Edits that fail are reported and not "
        "written; the others are "
        "written.",
        std::move(edit_slides)));

    return sorted_keys(
        {{"kind", "gslides"},
         {"version", 5},
         {"noun", "deck"},
         {"instructions",
          texts({"The active file is the Google Slides deck \"{file_name}\", kept in Google Drive. Read it only with "
                 "read_slides and change it only with edit_slides.",
                 "Every edit_slides call is written to Google at once and the pane redraws. There is no save and no "
                 "undo; the user can restore an earlier version from the deck's version history.",
                 "read_slides gives text and boxes, not looks: call render_slide to see a slide (or one image shape's "
                 "own picture) before matching a style, describing a chart that is only an image, or checking your "
                 "edits.",
                 "Read before editing, and read again after slides were added, moved or deleted. Prefer slide_id "
                 "(the string read_slides lists) to slide numbers, and batch the edits of one change into one "
                 "edit_slides call.",
                 "Keep the deck's layouts, fonts and colors. Put text into the existing placeholders rather than new "
                 "text boxes where it fits, and never rewrite text you were not asked to change.",
                 "A new chart is an insert_chart shape operation with the plain create_chart arguments (type, "
                 "categories, series and so on); an existing chart is changed by a chart edit on its chart_ref."})},
         {"tools", std::move(tools)}});
}

}  // namespace mcp::tools

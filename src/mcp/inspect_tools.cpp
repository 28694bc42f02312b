// inspect_presentation: a deck (a local file, a previewed presentation, a
// Google deck) or a Google document read through the Hub's inspect routes,
// answered as lines an agent can plan its edits from, or as the route's JSON.
#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>

#include "mcp/hub_client.h"
#include "mcp/inspection_lines.h"
#include "mcp/presentation_tools.h"
#include "mcp/reply_lines.h"
#include "mcp/tool_args.h"
#include "runtime/runtime.h"

namespace mcp::tools {
namespace {

using core::Json;
using reply_lines::append_one_line;

constexpr std::string_view kNoInspectionTarget =
    "inspect_presentation needs file_path (an absolute path to a .pptx), preview_ref, or presentation_url (a Google "
    "Slides deck).";
constexpr std::string_view kDeckInspectPath = "/mcp/file/inspect";
constexpr std::string_view kDocumentInspectPath = "/mcp/gdocs/inspect";
constexpr std::string_view kOpenInPowerPoint =
    "note: PowerPoint has this deck open; it will not see file edits until it reopens the deck.";
// This legend describes what append_paragraph_line() writes, so change the two together.
constexpr std::string_view kParagraphsHead =
    "paragraphs ([start_index-end_index) style: text; the end index includes the paragraph's newline):";
// Applies to a document's text form; the "json" format does not go through this cut.
constexpr std::size_t kDocumentParagraphChars = 300;

// "{head}{text}" with the member's text on one line, empty when it is no string.
std::string text_member_line(std::string_view head, const Json& record, std::string_view key) {
    std::string line(head);
    if (const std::string* text = inspected_string(record, key)) append_one_line(line, *text);
    return line;
}

// JSON text as received; the rare strings and containers go through the
// one-line writer.
void append_reply_json(std::string& out, const Json* value) {
    if (!value) {
        // A missing member is written as null, so the fixed words around it still make a readable
        // line.
        out += "null";
    } else {
        out += reply_lines::json_line(*value);
    }
}

// ---------------------------------------------------------------- decks

Json deck_request(const Json& arguments) {
    // Starts from the members that name the deck and adds the reading options to the same object.
    Json body = presentation_target(arguments);
    const Json* slides = inspected_member(arguments, "slides");
    // The route gets a slides member in either case: the caller's value unchecked, or an empty
    // array when none was given.
    body["slides"] = slides ? *slides : Json::array();
    body["thumbnails"] = arg_is(arguments, "thumbnails", true);
    if (const auto shape = arg_str(arguments, "image_shape")) body["image_shape"] = std::string(*shape);
    return body;
}

std::string layouts_line(const Json& reply) {
    std::string line = "layouts: ";
    const Json* layouts = inspected_member(reply, "layouts");
    // Without a list the bare "layouts: " head stays, so the line keeps its place in the answer.
    if (!layouts || !layouts->is_array()) return line;
    bool first = true;
    // Two layouts come out as: layouts: 0 "Title", 1 "Title and body".
    for (const Json& layout : *layouts) {
        if (!first) line += ", ";
        first = false;
        append_reply_json(line, inspected_member(layout, "index"));
        line += " \"";
        if (const std::string* name = inspected_string(layout, "name")) append_one_line(line, *name);
        line += '"';
    }
    return line;
}

}  // namespace

// The heads for identity, size and layouts are written even when their values are missing, while
// the picture, error and note lines appear only when the reply holds a string for them. Slides
// keep the order of the reply.
std::string deck_text(const Json& reply) {
    std::vector<std::string> lines;
    // The reply decides, not the request: one with a presentation_url is shown as a Google deck
    // with its title, any other by its file path.
    if (inspected_string(reply, "presentation_url")) {
        lines.push_back(text_member_line("presentation_url: ", reply, "presentation_url"));
        lines.push_back(text_member_line("title: ", reply, "title"));
    } else {
        lines.push_back(text_member_line("file_path: ", reply, "file_path"));
    }
    lines.push_back(text_member_line("preview_ref: ", reply, "preview_ref"));

    const Json* size = inspected_member(reply, "slide_size_px");
    // A deck of 12 slides at 960 by 540 gives: slide_size_px: 960 x 540 (12 slides).
    std::string size_line = "slide_size_px: ";
    append_reply_json(size_line, core::json_member(size, "width"));
    size_line += " x ";
    append_reply_json(size_line, core::json_member(size, "height"));
    size_line += " (";
    append_reply_json(size_line, inspected_member(reply, "slide_count"));
    size_line += " slides)";
    lines.push_back(std::move(size_line));

    lines.push_back(layouts_line(reply));
    for (std::string& line : brand_lines(reply)) lines.push_back(std::move(line));
    if (arg_is(reply, "open_in_powerpoint", true)) lines.emplace_back(kOpenInPowerPoint);

    const Json* slides = inspected_member(reply, "slides");
    if (slides && slides->is_array()) {
        for (const Json& slide : *slides) {
            for (std::string& line : slide_lines(slide)) lines.push_back(std::move(line));
        }
    }
    // Picture and error are tested separately, so a reply that holds both shows both.
    if (inspected_string(reply, "image_png")) lines.push_back(text_member_line("image_png: ", reply, "image_png"));
    if (inspected_string(reply, "image_error")) {
        lines.push_back(text_member_line("image: unavailable (", reply, "image_error") + ")");
    }
    if (inspected_string(reply, "note")) lines.push_back(text_member_line("note: ", reply, "note"));
    return reply_lines::join(lines);
}

namespace {

// ---------------------------------------------------------------- documents

// The last index an edit may name: the end index minus one, counting an end
// index that is missing or no integer as 1.
std::string last_editable_index(const Json* end_index) {
    // A fractional number such as 12.0 is no integer here and gives "0" too, which is the assumed
    // end index 1 minus one.
    if (!end_index || !end_index->is_number_integer()) return "0";
    // Read as a signed integer, as the document model counts.
    const auto end = end_index->get<std::int64_t>();
    // Subtracting one from the smallest 64-bit value would overflow, which is undefined for signed
    // integers, so the result is spelled out as text.
    if (end == std::numeric_limits<std::int64_t>::min()) return "-9223372036854775809";
    return fmt::format("{}", end - 1);
}

void append_paragraph_line(const Json& paragraph, std::vector<std::string>& lines) {
    // A bulleted "Hello world!" starting at 5 gives "  [5-18) NORMAL_TEXT •: Hello world!". Its 12
    // characters and the newline take up 13 indexes, so the end is 18 and the next paragraph
    // starts there.
    std::string line = "  [";
    append_reply_json(line, inspected_member(paragraph, "start_index"));
    line += '-';
    append_reply_json(line, inspected_member(paragraph, "end_index"));
    line += ") ";
    if (const std::string* style = inspected_string(paragraph, "style")) append_one_line(line, *style);
    if (arg_is(paragraph, "bullet", true)) line += " \u2022";
    if (arg_is(paragraph, "in_table", true)) line += " (table)";
    line += ": ";
    if (const std::string* text = inspected_string(paragraph, "text")) {
        // Cut first and put on one line second, so the limit applies to the text as received.
        append_one_line(line, truncate(*text, kDocumentParagraphChars));
    }
    lines.push_back(std::move(line));
}

// Writes one line for the image itself and up to two more, indented further, for a chart's summary
// and data.
void append_image_lines(const Json& image, std::vector<std::string>& lines) {
    // With object_id "img1", index 42, size 468 by 263 and kind "chart" the line is "  img1 at
    // index 42 (468 x 263 pt) chart", followed by the chart_ref and the quoted title where the
    // reply has them.
    std::string line = text_member_line("  ", image, "object_id");
    line += " at index ";
    append_reply_json(line, inspected_member(image, "index"));
    line += " (";
    const Json* size = inspected_member(image, "size_pt");
    append_reply_json(line, core::json_member(size, "width"));
    line += " x ";
    append_reply_json(line, core::json_member(size, "height"));
    line += " pt) ";
    if (const std::string* kind = inspected_string(image, "kind")) append_one_line(line, *kind);
    if (const std::string* chart_ref = inspected_string(image, "chart_ref")) {
        line += ' ';
        append_one_line(line, *chart_ref);
    }
    if (const std::string* title = inspected_string(image, "title")) {
        line += " \"";
        append_one_line(line, *title);
        line += '"';
    }
    lines.push_back(std::move(line));

    const std::string* summary = inspected_string(image, "summary");
    // An empty summary adds no line, unlike an empty title above, which still prints its quotes.
    if (summary && !summary->empty()) lines.push_back(text_member_line("      chart: ", image, "summary"));
    if (const Json* data = inspected_member(image, "data")) {
        std::string data_line = "      data (edit_chart args): ";
        // Written as JSON on a single line, so an agent can take the value over as arguments.
        append_reply_json(data_line, data);
        lines.push_back(std::move(data_line));
    }
}

std::string document_text(const Json& reply) {
    std::vector<std::string> lines;
    lines.push_back(text_member_line("document_url: ", reply, "document_url"));
    lines.push_back(text_member_line("title: ", reply, "title"));

    // One member feeds both numbers: 120 gives "end_index: 120 (last editable index 119)", and a
    // missing one gives null and 0.
    const Json* end_index = inspected_member(reply, "end_index");
    std::string end_line = "end_index: ";
    append_reply_json(end_line, end_index);
    end_line += " (last editable index ";
    end_line += last_editable_index(end_index);
    end_line += ')';
    lines.push_back(std::move(end_line));

    std::string width_line = "text_width_pt: ";
    append_reply_json(width_line, inspected_member(reply, "content_width_pt"));
    lines.push_back(std::move(width_line));

    // This head is written even for a document without paragraphs; "images:" below needs at least
    // one image.
    lines.emplace_back(kParagraphsHead);
    const Json* paragraphs = inspected_member(reply, "paragraphs");
    if (paragraphs && paragraphs->is_array()) {
        for (const Json& paragraph : *paragraphs) append_paragraph_line(paragraph, lines);
    }
    const Json* images = inspected_member(reply, "images");
    if (images && images->is_array() && !images->empty()) {
        lines.emplace_back("images:");
        for (const Json& image : *images) append_image_lines(image, lines);
    }
    return reply_lines::join(lines);
}

}  // namespace

// Owns its arguments, which are read again after the awaits; the client is held by reference and
// must outlive the task.
runtime::Task<ToolText> inspect_presentation(HubClient& client, core::Json arguments) {
    const bool document = is_document_call(arguments);
    // Checked before ensure_port(), which may launch a Hub, so a call that names no target fails
    // at once. A document call has its target already and skips the test.
    if (!document && !names_presentation(arguments)) co_return core::fail(std::string(kNoInspectionTarget));

    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return core::fail(port.error());
    // A document request carries only its target; slides, thumbnails and image_shape are read for
    // decks alone.
    Json body = document ? document_target(arguments) : deck_request(arguments);
    std::string path(document ? kDocumentInspectPath : kDeckInspectPath);
    auto reply = co_await client.post(*port, std::move(path), std::move(body));
    // Passed on unchanged, as the client has already written the text for the agent, hints
    // included.
    if (!reply.ok()) co_return core::fail(reply.error());

    const auto format = arg_str(arguments, "format");
    // Only the exact word "json" selects the raw reply; any other format falls back to the text
    // lines without an error.
    if (format && *format == "json") co_return reply_lines::pretty_json_lines(*reply);
    co_return document ? document_text(*reply) : deck_text(*reply);
}

}  // namespace mcp::tools

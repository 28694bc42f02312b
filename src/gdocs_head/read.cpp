// Reading a document: the Docs API's whole-document reply turned into a
// `Doc` with one pass over its structural elements. The walk only reads the
// reply; texts are copied once, into the record.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

#include "gdocs_head/head.h"
#include "gdocs_head/pointer.h"
#include "gslides/operations.h"
#include "runtime/runtime.h"

namespace gdocs_head {
namespace {

namespace gc = gslides::client;

// Fetches a document's JSON and flattens it into one Doc. read makes the call and parse takes the
// title, revision and text width from the reply before handing the body to walk. walk and
// walk_table call each other, so nested tables are followed in document order, and both append to
// the same Doc. The lookup helpers answer a missing or mistyped member with nullptr, an empty
// string or 0, so gaps in the reply become defaults.
constexpr double kEmuPerPoint = 12700;
constexpr std::string_view kNormalText = "NORMAL_TEXT";
constexpr std::string_view kImageText = "[image {}]";

// The result points into the object passed in, so it is valid only while that object lives and
// stays unchanged. A value that is not an object counts as having no members.
const Json* member_at(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Letting nullptr through allows lookups to be nested, with a single null check at the end of the
// chain.
const Json* member_at(const Json* object, std::string_view key) { return object ? member_at(*object, key) : nullptr; }

const std::string* string_at(const Json* value) {
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string text_or_empty(const Json* object, std::string_view key) {
    const std::string* text = string_at(member_at(object, key));
    return text ? *text : std::string();
}

// A JSON integer that fits in signed 64 bits, else 0.
std::int64_t index_at(const Json* value) {
    if (!value) return 0;
    // Unsigned numbers are tested first because is_number_integer is true for them as well. Tested
    // second, a value above the signed maximum would be converted without the range check.
    if (value->is_number_unsigned()) {
        const auto unsigned_value = value->get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return 0;
}

// An id with no embedded object still gives an Image with its id and position, so the picture
// stays listed although it has no address or size.
Image image_of(const Json& document, std::string object_id, std::int64_t start_index) {
    Image image;
    // This lookup has to come before the next line, which moves object_id away.
    const Json* embedded = embedded_object(document, object_id);
    image.object_id = std::move(object_id);
    image.start_index = start_index;
    if (!embedded) return image;
    image.title = text_or_empty(embedded, "title");
    image.description = text_or_empty(embedded, "description");
    if (const std::string* uri = string_at(member_at(member_at(embedded, "imageProperties"), "contentUri"))) {
        image.content_uri = *uri;
    }
    const Json* size = member_at(embedded, "size");
    image.width_pt = magnitude_pt(member_at(size, "width"));
    image.height_pt = magnitude_pt(member_at(size, "height"));
    return image;
}

// Joins the text runs into one string, writes a marker where each inline picture stands and
// records the picture in doc.images. The run "See " followed by the object "kix.1" becomes "See
// [image kix.1]". Offsets in the text therefore do not correspond to document indexes.
void add_paragraph(const Json& element, const Json& paragraph, bool in_table, const Json& document, Doc& doc) {
    Paragraph out;
    if (const Json* elements = member_at(paragraph, "elements"); elements && elements->is_array()) {
        for (const Json& part : *elements) {
            if (const std::string* run = string_at(member_at(member_at(part, "textRun"), "content"))) {
                out.text += *run;
            } else if (const std::string* object_id =
                           string_at(member_at(member_at(part, "inlineObjectElement"), "inlineObjectId"))) {
                fmt::format_to(std::back_inserter(out.text), kImageText, *object_id);
                doc.images.push_back(image_of(document, *object_id, index_at(member_at(part, "startIndex"))));
            }
        }
    }
    while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
    if (const std::string* style = string_at(member_at(member_at(paragraph, "paragraphStyle"), "namedStyleType"))) {
        out.style = *style;
    } else {
        out.style = kNormalText;
    }
    // The element's range is kept as received, so it still covers the line breaks trimmed from the
    // text above.
    out.start_index = index_at(member_at(element, "startIndex"));
    out.end_index = index_at(member_at(element, "endIndex"));
    // Only the presence of the member counts; its contents are not read.
    out.bullet = member_at(paragraph, "bullet") != nullptr;
    out.in_table = in_table;
    doc.paragraphs.push_back(std::move(out));
}

void walk_table(const Json& table, const Json& document, Doc& doc) {
    const Json* rows = member_at(table, "tableRows");
    if (!rows || !rows->is_array()) return;
    for (const Json& row : *rows) {
        const Json* cells = member_at(row, "tableCells");
        if (!cells || !cells->is_array()) continue;
        for (const Json& cell : *cells) {
            // Cell content goes back through walk, so a table inside a cell lands in the same flat
            // list of paragraphs.
            if (const Json* content = member_at(cell, "content")) walk(*content, true, document, doc);
        }
    }
}

}  // namespace

// Each character is escaped once, so the "~" written for a slash is not escaped again: "a/b~c"
// becomes "a~1b~0c".
std::string pointer_token(std::string_view text) {
    std::string token;
    token.reserve(text.size());
    for (const char c : text) {
        if (c == '~') {
            token += "~0";
        } else if (c == '/') {
            token += "~1";
        } else {
            token += c;
        }
    }
    return token;
}

const Json* embedded_object(const Json& document, std::string_view object_id) {
    const Json::json_pointer pointer(
        fmt::format("/inlineObjects/{}/inlineObjectProperties/embeddedObject", pointer_token(object_id)));
    // A hostile reply may hold arrays where objects belong; the pointer's
    // array rules then throw on tokens such as a huge number.
    try {
        if (!document.contains(pointer)) return nullptr;
        // The pointer refers into document, which has to outlive its use.
        return &document.at(pointer);
    } catch (const Json::exception&) {
        return nullptr;
    }
}

// Only the unit "EMU" is converted: 914400 EMU gives 72 points. Any other unit, or none, is read
// as points, and a missing or non-numeric magnitude counts as 0.
double magnitude_pt(const Json* dimension) {
    if (!dimension) return 0;
    const Json* magnitude = member_at(*dimension, "magnitude");
    const double value = magnitude && magnitude->is_number() ? magnitude->get<double>() : 0;
    const std::string* unit = string_at(member_at(*dimension, "unit"));
    return unit && *unit == "EMU" ? value / kEmuPerPoint : value;
}

void walk(const Json& content, bool in_table, const Json& document, Doc& doc) {
    if (!content.is_array()) return;
    for (const Json& element : content) {
        // Taking the maximum keeps nested content, whose ends may be smaller than one already
        // seen, from lowering the document's end.
        doc.end_index = std::max(doc.end_index, index_at(member_at(element, "endIndex")));
        if (const Json* paragraph = member_at(element, "paragraph")) {
            add_paragraph(element, *paragraph, in_table, document, doc);
        } else if (const Json* table = member_at(element, "table")) {
            walk_table(*table, document, doc);
        } else if (const Json* contents = member_at(element, "tableOfContents")) {
            // A table of contents keeps the in_table value of the place it stands in.
            if (const Json* inner = member_at(contents, "content")) walk(*inner, in_table, document, doc);
        }
    }
}

Doc parse(std::string_view document_id, const Json& document) {
    Doc doc;
    doc.id = std::string(document_id);
    doc.title = text_or_empty(&document, "title");
    if (const std::string* revision = string_at(member_at(document, "revisionId"))) doc.revision_id = *revision;

    const Json* style = member_at(document, "documentStyle");
    const double width = magnitude_pt(member_at(member_at(style, "pageSize"), "width"));
    const double margins = magnitude_pt(member_at(style, "marginLeft")) + magnitude_pt(member_at(style, "marginRight"));
    // A page 612 points wide with two 72-point margins leaves 468. If the width is missing or the
    // margins use it up, the default applies, so a zero or negative width is not passed on.
    doc.content_width_pt = width > margins ? width - margins : kDefaultContentWidthPt;

    if (const Json* content = member_at(member_at(document, "body"), "content")) walk(*content, false, document, doc);
    return doc;
}

runtime::Task<Outcome<Doc>> read(App app, std::string document_id) {
    app.google.access.mark_document(document_id);
    auto segment = gc::id_segment(document_id);
    // An id that cannot be made into a path segment ends the read before any request is sent.
    if (!segment.ok()) co_return gslides_head::head_failure(segment.take_error());
    std::string url = app.google.access.endpoints().docs_base() + "/" + *segment;
    auto calling = gc::call(app.google, document_id, "GET", std::move(url));
    auto reply = co_await std::move(calling);
    if (!reply.ok()) co_return gslides_head::head_failure(reply.take_error());
    co_return parse(document_id, *reply);
}

}  // namespace gdocs_head

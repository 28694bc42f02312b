// The text writer: the text arguments of a slide edit, read into a TextSpec,
// written into a shape's text body (a:txBody or p:txBody).
//
// What the body holds and the edit does not mention is kept: the body's
// properties and list style stay, and the first paragraph's properties and
// its first run's properties are the templates of every new paragraph and
// run, so new text looks like the text it replaces.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pptx::xml {
class Element;
struct Ns;
}  // namespace pptx::xml

namespace pptx::text {

// Character formatting of a run; a field not given leaves the template's.
struct RunStyle {
    std::optional<std::int64_t> size;  // hundredths of a point
    std::optional<std::string> color;  // six upper-case hex digits
    std::optional<std::string> font;   // typeface, as given
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;

    // The style keys of a JSON object (bold, italic, underline, size or
    // font_size, color, font); anything but an object has none. `prefix`
    // names the value in messages ("text", "paragraphs[0].runs[1]").
    static core::Result<RunStyle> from(const core::Json& value, std::string_view prefix);

    // This style, with the base's fields where this one has none.
    RunStyle over(const RunStyle& base) const;
};

// Everything one text operation asks for.
struct TextSpec {
    RunStyle style;
    // Strings and paragraph objects; empty when the operation gives no text.
    std::vector<core::Json> paragraphs;
    std::optional<std::string> align;    // checked when a paragraph is written
    std::optional<std::string> autofit;  // noAutofit, normAutofit or spAutoFit
    std::optional<std::string> anchor;   // t, ctr or b
    std::optional<bool> wrap;

    // The text keys of an operation object.
    static core::Result<TextSpec> from(const core::Json& operation);
};

// Writes what a TextSpec asks for into a text body. A placeholder inherits its indents from
// its layout, so the writer sets none on one. Stops at the first fault,
// leaving the body as far as it got.
core::Result<void> write(xml::Element& text_body, const TextSpec& spec, bool placeholder, const xml::Ns& ns);

// The points of the body's first list level default size (lstStyle,
// lvl1pPr, defRPr sz), when it states one.
std::optional<double> list_style_size(const xml::Element& text_body);

}  // namespace pptx::text

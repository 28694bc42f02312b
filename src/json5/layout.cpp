/*
 * Finds line starts, indentation and trailing comments by scanning raw text from an offset, and
 * renders values in a pretty or a one-line form through one recursive function. The scans know
 * nothing of strings or nesting, so their offsets must come from a text that has been read
 * already.
 */
#include "json5/layout.h"

#include "core/json.h"
#include "json5/scanner.h"

namespace json5::detail {
namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// A null style selects the one-line form, {"a": [1, 2]}. In the pretty form `inner` is one step
// deeper and becomes the indent of each child, while the closing bracket returns to `indent`.
void render(const core::Json& value, std::string_view indent, const Style* style, std::string& out) {
    const bool object = value.is_object();
    // Scalars and empty containers need no layout, so "{}" and "[]" stay closed in both forms.
    if (!(object || value.is_array()) || value.empty()) {
        out += core::to_compact_json(value);
        return;
    }
    // Pretty form when a style is given, else the one-line form.
    std::string inner;
    if (style != nullptr) inner = std::string(indent) + style->indent_unit;
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += style != nullptr ? "," : ", ";
        first = false;
        if (style != nullptr) out.append(style->line_break).append(inner);
        if (object) out.append(render_key(it.key())).append(": ");
        render(*it, inner, style, out);
    }
    if (style != nullptr) out.append(style->line_break).append(indent);
    out += object ? '}' : ']';
}

}  // namespace

std::size_t line_start(std::string_view text, std::size_t pos) {
    while (pos > 0 && text[pos - 1] != '\n' && text[pos - 1] != '\r') --pos;
    return pos;
}

std::string_view indentation_at(std::string_view text, std::size_t pos) {
    const std::size_t start = line_start(text, pos);
    return text.substr(start, skip_blanks(text, start) - start);
}

// Skipping blanks from the line start lands on `pos` only if nothing else precedes it; a `pos`
// inside the indentation gives false.
bool starts_line(std::string_view text, std::size_t pos) { return skip_blanks(text, line_start(text, pos)) == pos; }

bool has_line_break(std::string_view text, std::size_t begin, std::size_t end) {
    return text.substr(begin, end - begin).find_first_of("\r\n") != std::string_view::npos;
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank_char(text[pos])) ++pos;
    return pos;
}

std::size_t skip_same_line_trivia(std::string_view text, std::size_t pos) {
    for (;;) {
        pos = skip_blanks(text, pos);
        if (text.compare(pos, 2, "//") != 0 && text.compare(pos, 2, "/*") != 0) return pos;
        // A line comment runs to the line break; a block comment that starts
        // here belongs to this line even when it runs on.
        pos = text.compare(pos, 2, "//") == 0 ? std::min(text.find_first_of("\r\n", pos), text.size())
                                               : text.find("*/", pos + 2) + 2;
    }
}

std::size_t past_line_break(std::string_view text, std::size_t pos) {
    // CR LF is tried first, or its CR alone would count as the break.
    if (text.compare(pos, 2, "\r\n") == 0) return pos + 2;
    if (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) return pos + 1;
    return pos;
}

bool is_white(std::string_view text, std::size_t begin, std::size_t end) {
    return is_blank(text.substr(begin, end - begin));
}

std::string render_pretty(const core::Json& value, std::string_view indent, const Style& style) {
    std::string out;
    render(value, indent, &style, out);
    return out;
}

std::string render_one_line(const core::Json& value) {
    std::string out;
    render(value, {}, nullptr, out);
    return out;
}

// The JSON writer quotes and escapes, so a new key is double-quoted even beside unquoted ones.
std::string render_key(std::string_view key) { return core::to_compact_json(core::Json(key)); }

}  // namespace json5::detail

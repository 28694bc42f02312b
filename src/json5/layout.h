// Reading the layout of a JSON text (lines, indentation, comments after a
// value) and writing new values to fit it. Private to the module.
#pragma once

#include "core/json_fwd.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace json5::detail {

// The offset where the line holding `pos` starts.
std::size_t line_start(std::string_view text, std::size_t pos);

// The blanks (spaces and tabs) that open the line holding `pos`.
std::string_view indentation_at(std::string_view text, std::size_t pos);

// Whether only blanks stand between the start of its line and `pos`.
bool starts_line(std::string_view text, std::size_t pos);

// Whether [begin, end) holds a line break.
bool has_line_break(std::string_view text, std::size_t begin, std::size_t end);

// Past the blanks at `pos`.
std::size_t skip_blanks(std::string_view text, std::size_t pos);

// Past the blanks and the comments that start on the line holding `pos`:
// where a line break, the end of the text or other text begins.
std::size_t skip_same_line_trivia(std::string_view text, std::size_t pos);

// Past the line break at `pos` (CR LF, LF or CR); `pos` when there is none.
std::size_t past_line_break(std::string_view text, std::size_t pos);

// Whether [begin, end) is white space only (no comments).
bool is_white(std::string_view text, std::size_t begin, std::size_t end);

struct Style {
    std::string indent_unit;  // one level of indentation
    std::string line_break;
};

// `value` as pretty JSON whose lines after the first start with `indent`.
std::string render_pretty(const core::Json& value, std::string_view indent, const Style& style);

// `value` as JSON on one line, with a blank after each ':' and ','.
std::string render_one_line(const core::Json& value);

// A key as a JSON string.
std::string render_key(std::string_view key);

}  // namespace json5::detail

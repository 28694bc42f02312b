// The JSON5 tokenizer: turns text into punctuation, strings, numbers and
// identifiers, skipping white space and comments. Private to the module.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace json5::detail {

enum class TokenKind { begin_object, end_object, begin_array, end_array, colon, comma, string, number, identifier, end };

struct Token {
    TokenKind kind = TokenKind::end;
    std::size_t begin = 0;  // byte offsets of the token in the text
    std::size_t end = 0;
    std::string text;       // strings and identifiers, escapes decoded
    bool escaped = false;   // an identifier spelt with \u escapes is never a keyword
    core::Json number;      // numbers; null for Infinity and NaN
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Fills `token` with the next token; the end of the text gives
    // TokenKind::end. Call `check_encoding` once first: the scanner relies on
    // the text being well-formed UTF-8.
    core::Status next(Token& token);
    core::Status check_encoding() const;

    // "{what} at line {line}, column {column}" for the byte offset, columns
    // counted in characters.
    core::Error error_at(std::size_t offset, std::string_view what) const;

private:
    core::Status skip_trivia();
    core::Status scan_string(Token& token);
    core::Status scan_escape(std::string& out);
    core::Status scan_number(Token& token);
    core::Status scan_identifier(Token& token);
    core::Result<char32_t> scan_hex(std::size_t digits);

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The offset of the next character after `pos` that is neither white space
// nor part of a comment. The text must be one the scanner accepted.
std::size_t skip_trivia(std::string_view text, std::size_t pos);

// Whether every character of the text is JSON5 white space.
bool is_blank(std::string_view text);

// Whether the code point counts as white space in JSON5 (the ASCII blanks,
// the line terminators, U+00A0, U+FEFF and the Unicode space separators).
bool is_space(char32_t c);

}  // namespace json5::detail

/*
 * Turns quoted strings and keys into their decoded text. scan_string tells one-line from
 * multi-line strings by counting the opening quotes, and the quote character then decides whether
 * backslashes are decoded (double) or kept as they are (single). Keys share the one-line scanner
 * for their quoted parts. An unterminated string is reported at its opening quote, while most
 * other errors point at the offending character.
 */
#include "toml_edit/strings.h"

#include "core/text.h"

#include <fmt/format.h>

namespace toml_edit::detail {
namespace {

// Expects a valid code point; scan_unicode_escape refuses surrogates and values above 0x10FFFF
// before calling.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    const int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;  // continuation bytes
    // The shift pushes surplus high bits out of the byte, leaving the right lead pattern. For
    // U+00E9, with one byte after it, 0xF0 << 2 is 0x3C0; with 0xE9 >> 6 = 3 that makes 0xC3 after
    // the cast, and the loop adds 0xA9.
    out += static_cast<char>((0xF0 << (3 - tail)) | (c >> (6 * tail)));
    for (int i = tail - 1; i >= 0; --i) out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

bool is_bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

core::Status scan_unicode_escape(Cursor& cursor, std::size_t digits, std::string& out) {
    // The caller has already stepped over the backslash and the letter, hence the 2.
    const std::size_t backslash = cursor.pos() - 2;
    char32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i, cursor.advance()) {
        const int digit = core::hex_digit_value(cursor.peek());
        if (digit < 0) return cursor.error(fmt::format("expected {} hex digits in the escape", digits));
        // Eight hex digits fill exactly 32 bits, so the value cannot overflow before its range is
        // checked.
        value = value * 16 + static_cast<char32_t>(digit);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return cursor.error_at(backslash, "the escape does not stand for a Unicode character");
    }
    append_utf8(out, value);
    return {};
}

// At a backslash in a basic string.
core::Status scan_escape(Cursor& cursor, std::string& out) {
    const std::size_t backslash = cursor.pos();
    const char c = cursor.peek(1);
    // Steps over the letter before the switch, because the Unicode cases expect to start at their
    // first digit.
    cursor.advance(2);
    switch (c) {
        case 'b': out += '\b'; return {};
        case 't': out += '\t'; return {};
        case 'n': out += '\n'; return {};
        case 'f': out += '\f'; return {};
        case 'r': out += '\r'; return {};
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case 'u': return scan_unicode_escape(cursor, 4, out);
        case 'U': return scan_unicode_escape(cursor, 8, out);
        default: break;
    }
    if (c == '\0' && cursor.at_end()) return cursor.error_at(backslash, "unterminated string");
    return cursor.error_at(backslash, fmt::format("invalid escape \\{}", c));
}

// After the opening quote of a one-line string.
core::Result<std::string> scan_line_string(Cursor& cursor, char quote, std::size_t begin) {
    std::string out;
    for (;;) {
        const char c = cursor.peek();
        if (c == quote) break;
        // A line break ends the search, so a forgotten closing quote is reported here and does not
        // swallow the following lines.
        if (cursor.at_end() || c == '\n' || c == '\r') return cursor.error_at(begin, "unterminated string");
        if (is_forbidden_control(c)) return cursor.error("control character in a string");
        if (c == '\\' && quote == '"') {
            TRY(scan_escape(cursor, out));
        } else {
            out += c;
            cursor.advance();
        }
    }
    cursor.advance();
    return out;
}

// A backslash at the end of a line in a multi-line basic string trims the
// line break and all white space after it.
bool skip_line_continuation(Cursor& cursor) {
    // Blanks may stand between the backslash and the line break. If no break follows, the cursor
    // goes back to the backslash so that scan_escape can judge it.
    const std::size_t backslash = cursor.pos();
    cursor.advance();
    cursor.skip_blanks();
    if (cursor.peek() != '\n' && !cursor.looking_at("\r\n")) {
        cursor.seek(backslash);
        return false;
    }
    // Goes on over blank lines and indentation, so "a\" followed by an indented "b" on a later
    // line reads as "ab".
    while (cursor.peek() == ' ' || cursor.peek() == '\t' || cursor.peek() == '\n' || cursor.looking_at("\r\n")) {
        cursor.advance(cursor.peek() == '\r' ? 2 : 1);
    }
    return true;
}

// After the three opening quotes of a multi-line string.
core::Result<std::string> scan_multi_line_string(Cursor& cursor, char quote, std::size_t begin) {
    const std::string closing(3, quote);
    std::string out;
    // A line break right after the opening quotes is not part of the text.
    if (cursor.peek() == '\n') cursor.advance();
    else if (cursor.looking_at("\r\n")) cursor.advance(2);
    for (;;) {
        if (cursor.at_end()) return cursor.error_at(begin, "unterminated string");
        const char c = cursor.peek();
        if (cursor.looking_at(closing)) {
            // Up to two quotes may stand just before the closing three.
            std::size_t run = 3;
            while (cursor.peek(run) == quote) ++run;
            // Five quotes are two of text and three that close; a sixth is an error, reported at
            // its own position.
            if (run > 5) return cursor.error_at(cursor.pos() + 5, "too many quotes at the end of a string");
            out.append(run - 3, quote);
            cursor.advance(run);
            return out;
        }
        if (c == '\\' && quote == '"') {
            // The continuation must be tried first: scan_escape would refuse a backslash followed
            // by a blank or a line break.
            if (!skip_line_continuation(cursor)) TRY(scan_escape(cursor, out));
        } else if (c == '\n' || cursor.looking_at("\r\n")) {
            out += '\n';
            cursor.advance(c == '\r' ? 2 : 1);
        } else if (is_forbidden_control(c)) {
            return cursor.error("control character in a string");
        } else {
            out += c;
            cursor.advance();
        }
    }
}

core::Result<std::string> scan_key_part(Cursor& cursor) {
    const char c = cursor.peek();
    if (c == '"' || c == '\'') {
        // Without this, three quotes would read as an empty key followed by a stray quote.
        if (cursor.looking_at(std::string(3, c))) return cursor.error("a key may not be a multi-line string");
        const std::size_t begin = cursor.pos();
        cursor.advance();
        return scan_line_string(cursor, c, begin);
    }
    const std::size_t begin = cursor.pos();
    while (is_bare_key_char(cursor.peek())) cursor.advance();
    // A bare part needs at least one character; an empty key has to be written with quotes.
    if (cursor.pos() == begin) return cursor.error("expected a key");
    return std::string(cursor.text().substr(begin, cursor.pos() - begin));
}

}  // namespace

core::Result<std::string> scan_string(Cursor& cursor) {
    const char quote = cursor.peek();
    const std::size_t begin = cursor.pos();
    // Two quotes without a third fall through to the one-line scanner, which returns an empty
    // string.
    if (cursor.looking_at(std::string(3, quote))) {
        cursor.advance(3);
        return scan_multi_line_string(cursor, quote, begin);
    }
    cursor.advance();
    return scan_line_string(cursor, quote, begin);
}

// Digits are bare key characters, so 3.14 as a key gives the two parts "3" and "14".
core::Result<Keys> scan_keys(Cursor& cursor) {
    Keys keys;
    keys.push_back(TRY(scan_key_part(cursor)));
    for (;;) {
        const std::size_t before = cursor.pos();
        cursor.skip_blanks();
        if (cursor.peek() != '.') {
            // Blanks not followed by a dot are given back, so the cursor ends right after the last
            // part and that offset can serve as the key's end.
            cursor.seek(before);
            return keys;
        }
        cursor.advance();
        cursor.skip_blanks();
        keys.push_back(TRY(scan_key_part(cursor)));
    }
}

// Uses the same character test as the key scanner, so whatever passes here reads back as one part.
bool is_bare_key(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        if (!is_bare_key_char(c)) return false;
    }
    return true;
}

}  // namespace toml_edit::detail

/*
 * Cuts JSON5 text into tokens by moving one byte offset, pos_, forward through a view of the text.
 * Scanner::next skips white space and comments, then picks a scanning method from the first byte;
 * that method checks the spelling, leaves pos_ just past the token and fills in its kind, end and
 * content. A failure carries a line and column, worked out only then by reading the text again
 * from the start.
 */
#include "json5/scanner.h"

#include "core/text.h"
#include "json5/numbers.h"

#include <fmt/format.h>

namespace json5::detail {
namespace {

constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

bool is_line_terminator(char32_t c) {
    return c == '\n' || c == '\r' || c == kLineSeparator || c == kParagraphSeparator;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Unquoted keys follow ECMAScript's identifier rules for ASCII. Beyond ASCII
// any character that is not white space is taken: the full rule needs the
// Unicode letter tables, and refusing a key someone typed in their own
// script helps nobody.
bool is_identifier_start(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || (c >= 0x80 && !is_space(c));
}

bool is_identifier_part(char32_t c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

std::string describe_character(std::string_view text, std::size_t pos) {
    const core::Utf8Char c = core::decode_utf8(text, pos);
    if (c.value > 0x20 && c.value < 0x7F) return fmt::format("'{}'", static_cast<char>(c.value));
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.value));
}

}  // namespace

bool is_space(char32_t c) {
    switch (c) {
        case '\t': case '\n': case 0x0B: case 0x0C: case '\r': case ' ':
        case 0x00A0: case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        case kLineSeparator: case kParagraphSeparator:
            return true;
        default:
            // The range stops before U+200B, which has no width and is not a space, so that
            // character is taken as part of an unquoted key.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::size_t skip_trivia(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        if (text.compare(pos, 2, "//") == 0) {
            while (pos < text.size()) {
                const core::Utf8Char c = core::decode_utf8(text, pos);
                // The line terminator is left in place; the outer loop then skips it as white
                // space.
                if (is_line_terminator(c.value)) break;
                pos += c.length;
            }
        } else if (text.compare(pos, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", pos + 2);
            if (close == std::string_view::npos) return pos;
            pos = close + 2;
        } else {
            const core::Utf8Char c = core::decode_utf8(text, pos);
            // A character of length 0 would leave pos where it is, so it ends the skip instead of
            // looping forever.
            if (c.length == 0 || !is_space(c.value)) return pos;
            pos += c.length;
        }
    }
    return pos;
}

bool is_blank(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const core::Utf8Char c = core::decode_utf8(text, pos);
        if (c.length == 0 || !is_space(c.value)) return false;
        pos += c.length;
    }
    return true;
}

core::Status Scanner::check_encoding() const {
    const std::size_t bad = core::find_invalid_utf8(text_);
    if (bad != std::string_view::npos) return error_at(bad, "invalid UTF-8");
    return {};
}

core::Error Scanner::error_at(std::size_t offset, std::string_view what) const {
    std::size_t line = 1, column = 1;
    for (std::size_t pos = 0; pos < offset && pos < text_.size();) {
        const core::Utf8Char c = core::decode_utf8(text_, pos);
        const std::size_t length = c.length == 0 ? 1 : c.length;
        // CR LF is one line break: the CR counts as a column the LF resets.
        if (is_line_terminator(c.value) && !(c.value == '\r' && text_.compare(pos + 1, 1, "\n") == 0)) {
            ++line, column = 1;
        } else {
            ++column;
        }
        pos += length;
    }
    return core::fail("{} at line {}, column {}", what, line, column);
}

core::Status Scanner::skip_trivia() {
    pos_ = detail::skip_trivia(text_, pos_);
    if (text_.compare(pos_, 2, "/*") == 0) return error_at(pos_, "unterminated comment");
    return {};
}

core::Status Scanner::next(Token& token) {
    TRY(skip_trivia());
    // The same token can be passed in again and again: begin and escaped are set afresh here, but
    // text and number keep old contents for kinds that do not fill them. Look at the kind before
    // reading either.
    token.begin = pos_;
    token.escaped = false;
    if (pos_ >= text_.size()) {
        token.kind = TokenKind::end;
        token.end = pos_;
        return {};
    }
    const char c = text_[pos_];
    const auto punctuation = [&](TokenKind kind) -> core::Status {
        token.kind = kind;
        token.end = ++pos_;
        return {};
    };
    switch (c) {
        case '{': return punctuation(TokenKind::begin_object);
        case '}': return punctuation(TokenKind::end_object);
        case '[': return punctuation(TokenKind::begin_array);
        case ']': return punctuation(TokenKind::end_array);
        case ':': return punctuation(TokenKind::colon);
        case ',': return punctuation(TokenKind::comma);
        case '"': case '\'': return scan_string(token);
        default: break;
    }
    // A sign leads here even before Infinity or NaN. Without a sign those words start with a
    // letter and come out as identifiers, left for the caller to interpret.
    if (is_digit(c) || c == '.' || c == '+' || c == '-') return scan_number(token);
    if (c == '\\' || is_identifier_start(core::decode_utf8(text_, pos_).value)) return scan_identifier(token);
    return error_at(pos_, fmt::format("unexpected character {}", describe_character(text_, pos_)));
}

core::Status Scanner::scan_string(Token& token) {
    const char quote = text_[pos_++];
    token.kind = TokenKind::string;
    token.text.clear();
    for (;;) {
        // Copy the plain run up to the next character that needs a look.
        const char specials[] = {quote, '\\', '\n', '\r', '\0'};
        // The view covers four of the five bytes, so a raw NUL in the string is copied like any
        // other byte. Searching by byte cannot split a character, because the bytes of a
        // multi-byte UTF-8 character are all 0x80 or above. The other kind of quote is not
        // searched for and needs no escape.
        const std::size_t stop = text_.find_first_of(std::string_view(specials, 4), pos_);
        if (stop == std::string_view::npos) return error_at(token.begin, "unterminated string");
        token.text.append(text_.substr(pos_, stop - pos_));
        pos_ = stop;
        const char c = text_[pos_];
        if (c == quote) break;
        if (c != '\\') return error_at(pos_, "line break in a string (write it as \\n)");
        TRY(scan_escape(token.text));
    }
    token.end = ++pos_;
    return {};
}

// Entered with pos_ on the backslash and left with pos_ past the whole escape. Cases that break
// still stand on their last byte and share the step at the bottom; those that return have already
// moved past it.
core::Status Scanner::scan_escape(std::string& out) {
    const std::size_t backslash = pos_++;
    if (pos_ >= text_.size()) return error_at(backslash, "unterminated string");
    const char c = text_[pos_];
    switch (c) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '0':
            // Refused because \0 followed by a digit would look like an octal escape, which JSON5
            // does not have.
            if (pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
                return error_at(backslash, "digits may not follow \\0");
            }
            out += '\0';
            break;
        case 'x': {
            ++pos_;
            // The two digits name a code point, not a byte: \xE9 is U+00E9 and adds the two bytes
            // C3 A9.
            core::append_utf8(out, TRY(scan_hex(2)));
            return {};
        }
        case 'u': {
            ++pos_;
            char32_t unit = TRY(scan_hex(4));
            if (unit >= 0xD800 && unit <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
                const std::size_t saved = pos_;
                pos_ += 2;
                const char32_t low = TRY(scan_hex(4));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    // The second escape is not a low half, so unit still holds the lone high half
                    // and the check below refuses it.
                    pos_ = saved;
                }
            }
            // JSON text is UTF-8 here, which has no way to hold half a pair.
            if (unit >= 0xD800 && unit <= 0xDFFF) return error_at(backslash, "unpaired surrogate in a \\u escape");
            core::append_utf8(out, unit);
            return {};
        }
        case '\r':
            // An escaped CR LF is one line break, so both bytes are dropped.
            if (text_.compare(pos_ + 1, 1, "\n") == 0) ++pos_;
            break;  // an escaped line break continues the string on the next line
        case '\n': break;
        default: {
            // Only 1 to 9 get here, since 0 has its own case.
            if (is_digit(c)) return error_at(backslash, fmt::format("invalid escape \\{}", c));
            // Any other character stands for itself; U+2028 and U+2029
            // escaped are line continuations like CR and LF.
            const core::Utf8Char escaped = core::decode_utf8(text_, pos_);
            if (escaped.value != kLineSeparator && escaped.value != kParagraphSeparator) {
                // c holds just the first byte; the whole character has to be copied to keep the
                // output well-formed.
                out.append(text_.substr(pos_, escaped.length));
            }
            pos_ += escaped.length;
            return {};
        }
    }
    ++pos_;
    return {};
}

// Reads exactly the given number of digits and leaves pos_ after them. On failure pos_ stays at
// the first byte that is not a hex digit, or at the end of the text, and the error points there.
core::Result<char32_t> Scanner::scan_hex(std::size_t digits) {
    char32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos_) {
        const int digit = pos_ < text_.size() ? core::hex_digit_value(text_[pos_]) : -1;
        if (digit < 0) return error_at(pos_, fmt::format("expected {} hex digits in the escape", digits));
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// Checks the spelling by moving pos_ over it, then hands the whole token, sign included, to
// number_value.
core::Status Scanner::scan_number(Token& token) {
    token.kind = TokenKind::number;
    const auto digits = [&] {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return pos_ - start;
    };
    if (text_[pos_] == '+' || text_[pos_] == '-') ++pos_;
    // Reached only after a sign, because next sends a bare Infinity or NaN to scan_identifier.
    if (text_.compare(pos_, 8, "Infinity") == 0) {
        pos_ += 8;
    } else if (text_.compare(pos_, 3, "NaN") == 0) {
        pos_ += 3;
    } else if (text_.compare(pos_, 2, "0x") == 0 || text_.compare(pos_, 2, "0X") == 0) {
        // The prefix has to be tested before the decimal branch, which would read 0x10 as a 0 with
        // a stray x after it.
        pos_ += 2;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && core::hex_digit_value(text_[pos_]) >= 0) ++pos_;
        if (pos_ == start) return error_at(pos_, "expected hex digits after 0x");
    } else {
        const std::size_t whole = pos_;
        const std::size_t whole_digits = digits();
        // "0" and "0.5" pass; "01" does not, and "-01" is reported at its 0 rather than at the
        // sign.
        if (whole_digits > 1 && text_[whole] == '0') return error_at(whole, "a number may not start with 0");
        std::size_t fraction_digits = 0;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            fraction_digits = digits();
        }
        // Digits on one side of the point are enough: ".5" and "5." pass, while "." and a sign
        // alone fail.
        if (whole_digits == 0 && fraction_digits == 0) return error_at(token.begin, "expected a number");
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (digits() == 0) return error_at(pos_, "expected digits in the exponent");
        }
    }
    // Without this check "12px" would split into a number and an identifier, and the error would
    // surface later and say less.
    if (pos_ < text_.size() && is_identifier_part(core::decode_utf8(text_, pos_).value)) {
        return error_at(pos_, fmt::format("unexpected character {} after a number", describe_character(text_, pos_)));
    }
    token.end = pos_;
    token.number = number_value(text_.substr(token.begin, pos_ - token.begin));
    return {};
}

// Called only on a backslash or a character that can start an identifier, so a successful scan
// never yields empty text.
core::Status Scanner::scan_identifier(Token& token) {
    token.kind = TokenKind::identifier;
    token.text.clear();
    while (pos_ < text_.size()) {
        const bool first = token.text.empty();
        if (text_[pos_] == '\\') {
            const std::size_t backslash = pos_;
            if (text_.compare(pos_ + 1, 1, "u") != 0) return error_at(pos_, "expected \\u in an unquoted key");
            pos_ += 2;
            const char32_t c = TRY(scan_hex(4));
            // Surrogates need their own test because the identifier rule accepts anything from
            // 0x80 up that is not white space. Pairs are not joined here, so a character above
            // U+FFFF has to be written directly.
            if (!(first ? is_identifier_start(c) : is_identifier_part(c)) || (c >= 0xD800 && c <= 0xDFFF)) {
                return error_at(backslash, "the escape does not stand for a character allowed in an unquoted key");
            }
            core::append_utf8(token.text, c);
            token.escaped = true;
            continue;
        }
        const core::Utf8Char c = core::decode_utf8(text_, pos_);
        if (!(first ? is_identifier_start(c.value) : is_identifier_part(c.value))) break;
        token.text.append(text_.substr(pos_, c.length));
        pos_ += c.length;
    }
    token.end = pos_;
    return {};
}

}  // namespace json5::detail

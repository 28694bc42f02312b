// Small text helpers on UTF-8 std::string values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by one
// U+FFFD, as the Unicode Standard recommends and other programs do: a
// character cut off after two of its three bytes gives one U+FFFD, not two.
std::string to_utf8_lossy(std::string_view bytes);

// Lower case by Unicode's full case mapping in the root locale, the same on
// every machine; bytes that are not UTF-8 are replaced first.
std::string lower_unicode(std::string_view text);

// Appends one code point as UTF-8. The caller passes a Unicode scalar value
// (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t code_point);

// Removes leading and trailing characters with the Unicode White_Space
// property (not only ASCII blanks). The input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view utf8);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// At most the first `count` characters (Unicode scalar values) of UTF-8
// text; a byte that begins no well-formed sequence counts as one.
std::string_view first_characters(std::string_view text, std::size_t count);
bool iequals_ascii(std::string_view a, std::string_view b);

// Replaces every non-overlapping occurrence of `from`, scanning left to
// right; replaced text is not scanned again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The value of one hex digit, or -1.
int hex_digit_value(char c);

// The short escape JSON and TOML strings both give `c` (\" \\ \b \t \n \f \r),
// or empty when it has none.
std::string_view short_escape(char c);

enum class PlusSign { literal, space };

// "%XY" becomes the byte XY; a "%" not followed by two hex digits stays as it
// is. With PlusSign::space, "+" becomes a blank (form and query encoding).
// The result is bytes: callers that need text convert it.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::literal);

// One replacement in a text: the bytes [begin, end) become `text`.
struct TextSplice {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// The text with the splices made. Splices must not overlap; two at the same
// offset go in the order given.
std::string apply_splices(std::string_view text, std::vector<TextSplice> splices);

// One UTF-8 sequence read at `pos` (which must be inside the text): its code
// point and its length in bytes; length 0 when the bytes there are not a
// well-formed sequence (overlong forms and surrogates included).
struct Utf8Char {
    char32_t value = 0;
    std::size_t length = 0;
};
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// The offset of the first byte that does not begin a well-formed UTF-8
// sequence; npos when the whole text is UTF-8.
std::size_t find_invalid_utf8(std::string_view bytes);

// An unsigned decimal number with an optional "+" and nothing else around
// it; none when the text is anything else or the number exceeds 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// "\r\n" when the text's first line ends that way, else "\n": the line break
// an edit of a text file should keep to.
std::string_view line_break_of(std::string_view text);

}  // namespace core

// The Unicode services the font library and the text layout need, over
// ICU: line-break opportunities (UAX #14, ICU's root line rules), extended
// grapheme clusters (UAX #29), bidirectional classes (UAX #9), the
// White_Space and Lowercase properties and full case mapping.
//
// Texts are UTF-8 and every position is a byte offset into the text as
// given. ICU works on UTF-16; its offsets are mapped back here so callers
// never see them. Invalid UTF-8 is read one byte at a time, each bad byte
// standing for U+FFFD, so any byte string has well-defined characters and
// nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sheetloom_fonts::unicode {

inline constexpr char32_t kReplacement = U'\uFFFD';

// The character at byte `pos` (pos < text.size()) and the byte length of
// its encoding (at least 1).
struct Decoded {
  char32_t ch = kReplacement;
  std::uint8_t len = 1;
};
Decoded decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `ch`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void append_utf8(std::string& out, char32_t ch);
// The UTF-8 form of `ch` alone, written as `append_utf8` writes it.
std::string to_utf8(char32_t ch);

// True when `pos` is 0, the text's length, or the first byte of a character
// as `decode` reads the text.
bool is_char_boundary(std::string_view text, std::size_t pos);

// The characters of a text, and the byte offset of each.
std::vector<char32_t> code_points(std::string_view text);
std::vector<std::size_t> char_offsets(std::string_view text);

// One place where a line may end: the byte offset of the first character
// of the next line. `mandatory` marks a hard break (after a line feed,
// paragraph separator and the like).
struct LineBreak {
  std::size_t offset = 0;
  bool mandatory = false;

  friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

// The break opportunities of a text in ascending order, never offset 0;
// the text's end is always the last entry when the text is not empty.
std::vector<LineBreak> line_breaks(std::string_view text);

// Byte offsets where an extended grapheme cluster begins, ascending; the
// first is 0 when the text is not empty.
std::vector<std::size_t> grapheme_offsets(std::string_view text);

// One flag per character of the text, true where a grapheme cluster
// begins.
std::vector<bool> grapheme_starts(std::string_view text);

// The bidirectional classes of UAX #9.
enum class BidiClass : std::uint8_t {
  L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON,
  LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI,
};

BidiClass bidi_class(char32_t ch);

// The class's name as UAX #9 writes it ("L", "AL", "NSM", …).
std::string_view bidi_class_name(BidiClass cls);

bool is_white_space(char32_t ch);
bool is_lowercase(char32_t ch);

// Full case mappings of one character, without context (a final sigma is
// not special): U+00DF upper-cases to "SS", U+0130 lower-cases to "i" and
// a combining dot.
std::u32string to_upper_full(char32_t ch);
std::u32string to_lower_full(char32_t ch);

// The upper case of `ch` when its full mapping is exactly one character,
// else `ch` itself (U+00DF stays).
char32_t to_upper_single(char32_t ch);

// The text with only A-Z lowered: for names, tags and keys compared
// without regard to ASCII case.
std::string ascii_lower(std::string_view text);
// The text without leading and trailing ASCII white space (space, tab,
// line feed, carriage return, form feed, vertical tab).
std::string_view ascii_trim(std::string_view text);

// A text mapped character by character through the full mappings.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace sheetloom_fonts::unicode

/*
 * Reads and writes UTF-8 by hand and leaves breaking, bidirectional classes, properties and
 * non-ASCII case mapping to ICU. `decode` is the base: the loops over characters advance by the
 * length it returns, so they agree on where characters start. For breaks, the text is converted to
 * UTF-16 with a table of byte offsets, a per-thread ICU iterator walks it, and each boundary is
 * translated back through the table. Case mapping goes character by character through
 * `full_mapping`.
 */
#include "fonts/unicode.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <array>
#include <memory>

namespace sheetloom_fonts::unicode {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The text as ICU's UTF-16, with the byte offset of every code unit and
// one more entry for the end, so ICU's positions map straight back.
struct Utf16Text {
  std::vector<UChar> units;
  std::vector<std::size_t> byte_of;
};

// Each UTF-16 unit gets the byte offset of its character, so both halves of a surrogate pair share
// one. The extra last entry makes the boundary at the end of the text, whose index equals
// `units.size()`, a valid lookup.
Utf16Text to_utf16(std::string_view text) {
  Utf16Text out;
  out.units.reserve(text.size());
  out.byte_of.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    if (d.ch >= 0x10000) {
      // 0xD7C0 is 0xD800 minus 0x10000 >> 10, which folds the usual subtraction into the constant.
      // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D and then 0xDC00 | 0x200 = 0xDE00.
      out.units.push_back(static_cast<UChar>(0xD7C0 + (d.ch >> 10)));
      out.units.push_back(static_cast<UChar>(0xDC00 | (d.ch & 0x3FF)));
      out.byte_of.push_back(pos);
      out.byte_of.push_back(pos);
    } else {
      out.units.push_back(static_cast<UChar>(d.ch));
      out.byte_of.push_back(pos);
    }
    pos += d.len;
  }
  out.byte_of.push_back(text.size());
  return out;
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// Opening a rule-based iterator parses its rules; each thread keeps one of
// each kind and only resets its text. An iterator that cannot be opened
// (no ICU data) stays null and the callers fall back to no breaks.
UBreakIterator* thread_iterator(UBreakIteratorType type) {
  thread_local std::array<BreakIteratorPtr, 2> iterators;
  thread_local std::array<bool, 2> opened{};
  // Slot 1 serves every type other than UBRK_LINE. Only UBRK_CHARACTER is asked for here; a third
  // type would be handed whichever iterator was opened there first, so it needs its own slot.
  const std::size_t slot = type == UBRK_LINE ? 0 : 1;
  if (!opened[slot]) {
    // Set before the attempt, so a failed open is not repeated on each call from this thread.
    opened[slot] = true;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(type, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) iterators[slot].reset(it);
    else if (it != nullptr) ubrk_close(it);
  }
  return iterators[slot].get();
}

// Runs `visit(utf16_boundary, rule_status)` for every boundary after the
// start of the text.
template <class Visit>
void for_each_boundary(UBreakIteratorType type, const Utf16Text& text, Visit visit) {
  UBreakIterator* it = thread_iterator(type);
  if (it == nullptr || text.units.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(it, text.units.data(), static_cast<int32_t>(text.units.size()), &status);
  if (U_FAILURE(status)) return;
  ubrk_first(it);
  // The iterator is shared by the whole thread, so `visit` must not start another walk of the same
  // type, which would replace the text under this loop. The rule status belongs to the boundary
  // just returned and is read before moving on.
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) visit(b, ubrk_getRuleStatus(it));
  // The iterator keeps a pointer to the text; it must not outlive it.
  ubrk_setText(it, nullptr, 0, &status);
}

std::u32string full_mapping(char32_t ch, bool upper) {
  // ASCII is mapped directly, without a call into ICU; upper and lower case letters lie 32 apart.
  if (ch < 0x80) {
    char32_t c = ch;
    if (upper && c >= U'a' && c <= U'z') c -= 32;
    if (!upper && c >= U'A' && c <= U'Z') c += 32;
    return std::u32string(1, c);
  }
  UChar src[2];
  int32_t src_len = 0;
  if (ch >= 0x10000 && ch <= 0x10FFFF) {
    src[0] = static_cast<UChar>(0xD7C0 + (ch >> 10));
    src[1] = static_cast<UChar>(0xDC00 | (ch & 0x3FF));
    src_len = 2;
  } else if (ch < 0x10000 && (ch < 0xD800 || ch > 0xDFFF)) {
    src[0] = static_cast<UChar>(ch);
    src_len = 1;
  } else {
    // Surrogates and values above U+10FFFF have no valid UTF-16 form and are returned unchanged.
    return std::u32string(1, ch);
  }
  // No full mapping is longer than three characters.
  UChar dest[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = upper ? u_strToUpper(dest, 16, src, src_len, "", &status)
                            : u_strToLower(dest, 16, src, src_len, "", &status);
  if (U_FAILURE(status)) return std::u32string(1, ch);
  std::u32string out;
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    // U16_NEXT joins surrogate pairs and moves `i` by one or two units, so the result holds whole
    // characters.
    U16_NEXT(dest, i, len, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string map_text(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    // The output can differ in length from the input, so byte offsets do not carry over: U+0130
    // takes two bytes but its lower case takes three, and a bad byte becomes the three bytes of
    // U+FFFD.
    for (char32_t c : full_mapping(d.ch, upper)) append_utf8(out, c);
    pos += d.len;
  }
  return out;
}

}  // namespace

// The first byte fixes the length, the payload bits and the smallest value allowed for that
// length; each continuation byte then adds six bits. E2 82 AC starts as 2, becomes 0x82 and ends
// as U+20AC. `pos` must be below `text.size()`, as the first byte is read unchecked.
Decoded decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t ch = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so they
  // match no branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, ch = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, ch = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    // A default Decoded is U+FFFD with length 1. Loops thus always move forward, and a broken
    // sequence is retried from its second byte: E0 80 80 gives three U+FFFD.
    return {};
  }
  if (pos + len > text.size()) return {};
  for (std::size_t i = 1; i < len; ++i) {
    if (!is_continuation(byte(pos + i))) return {};
    ch = (ch << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return {};
  return {ch, static_cast<std::uint8_t>(len)};
}

std::string to_utf8(char32_t ch) {
  std::string out;
  append_utf8(out, ch);
  return out;
}

void append_utf8(std::string& out, char32_t ch) {
  // Replaced before the length is chosen, so the output is valid UTF-8 that `decode` reads back as
  // the same character.
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = kReplacement;
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos == text.size()) return true;
  if (pos > text.size()) return false;
  if (!is_continuation(static_cast<unsigned char>(text[pos]))) return true;
  // `decode` only ever swallows continuation bytes, so every other byte
  // starts a character; `pos` lies inside one exactly when the nearest
  // such byte before it (at most three back) reads as reaching past it.
  for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
    const std::size_t lead = pos - back;
    // In E2 82 AC, position 2 looks back to byte 0, whose length 3 reaches past it, so it is no
    // boundary. In E2 82 "A", position 1 is one, because the broken lead reads as a single byte.
    if (!is_continuation(static_cast<unsigned char>(text[lead]))) return lead + decode(text, lead).len <= pos;
  }
  // With no lead byte within three bytes, the continuation byte is a stray one that `decode` reads
  // as its own U+FFFD, since no encoding is longer than four bytes.
  return true;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  // The byte count is an upper bound on the number of characters, so the vector does not grow
  // inside the loop.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    out.push_back(d.ch);
    pos += d.len;
  }
  return out;
}

// Steps exactly as `code_points` does, so entry i of one list belongs to entry i of the other.
std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); pos += decode(text, pos).len) out.push_back(pos);
  return out;
}

std::vector<LineBreak> line_breaks(std::string_view text) {
  const Utf16Text utf16 = to_utf16(text);
  std::vector<LineBreak> out;
  // ICU reports the end of the text as a boundary too, and that supplies the last entry. A status
  // within the hard range marks a mandatory break: "a", line feed, "b" gives offset 2 as mandatory
  // and 3 as not.
  for_each_boundary(UBRK_LINE, utf16, [&](int32_t b, int32_t status) {
    out.push_back({utf16.byte_of[static_cast<std::size_t>(b)],
                   status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT});
  });
  // Without ICU's data there are no rules to follow, but a line may always
  // end where the text does.
  if (out.empty() && !text.empty()) out.push_back({text.size(), false});
  return out;
}

std::vector<std::size_t> grapheme_offsets(std::string_view text) {
  const Utf16Text utf16 = to_utf16(text);
  std::vector<std::size_t> out;
  if (text.empty()) return out;
  out.push_back(0);
  for_each_boundary(UBRK_CHARACTER, utf16, [&](int32_t b, int32_t) {
    const std::size_t offset = utf16.byte_of[static_cast<std::size_t>(b)];
    // The end of the text is a boundary but starts no cluster, so it is left out. For "e", U+0301,
    // "x" the result is 0 and 3.
    if (offset < text.size()) out.push_back(offset);
  });
  return out;
}

std::vector<bool> grapheme_starts(std::string_view text) {
  const std::vector<std::size_t> starts = grapheme_offsets(text);
  std::vector<bool> out;
  out.reserve(text.size());
  std::size_t next = 0;
  // Both sequences ascend, so one forward pass with `next` is enough. With starts 0 and 3 and
  // characters at bytes 0, 1 and 3, the flags are true, false, true.
  for (std::size_t pos = 0; pos < text.size(); pos += decode(text, pos).len) {
    while (next < starts.size() && starts[next] < pos) ++next;
    out.push_back(next < starts.size() && starts[next] == pos);
  }
  return out;
}

BidiClass bidi_class(char32_t ch) {
  switch (u_charDirection(static_cast<UChar32>(ch))) {
    case U_LEFT_TO_RIGHT: return BidiClass::L;
    case U_RIGHT_TO_LEFT: return BidiClass::R;
    case U_RIGHT_TO_LEFT_ARABIC: return BidiClass::AL;
    case U_EUROPEAN_NUMBER: return BidiClass::EN;
    case U_EUROPEAN_NUMBER_SEPARATOR: return BidiClass::ES;
    case U_EUROPEAN_NUMBER_TERMINATOR: return BidiClass::ET;
    case U_ARABIC_NUMBER: return BidiClass::AN;
    case U_COMMON_NUMBER_SEPARATOR: return BidiClass::CS;
    case U_DIR_NON_SPACING_MARK: return BidiClass::NSM;
    case U_BOUNDARY_NEUTRAL: return BidiClass::BN;
    case U_BLOCK_SEPARATOR: return BidiClass::B;
    case U_SEGMENT_SEPARATOR: return BidiClass::S;
    case U_WHITE_SPACE_NEUTRAL: return BidiClass::WS;
    case U_OTHER_NEUTRAL: return BidiClass::ON;
    case U_LEFT_TO_RIGHT_EMBEDDING: return BidiClass::LRE;
    case U_LEFT_TO_RIGHT_OVERRIDE: return BidiClass::LRO;
    case U_RIGHT_TO_LEFT_EMBEDDING: return BidiClass::RLE;
    case U_RIGHT_TO_LEFT_OVERRIDE: return BidiClass::RLO;
    case U_POP_DIRECTIONAL_FORMAT: return BidiClass::PDF;
    case U_LEFT_TO_RIGHT_ISOLATE: return BidiClass::LRI;
    case U_RIGHT_TO_LEFT_ISOLATE: return BidiClass::RLI;
    case U_FIRST_STRONG_ISOLATE: return BidiClass::FSI;
    case U_POP_DIRECTIONAL_ISOLATE: return BidiClass::PDI;
    // A direction value not listed above counts as left-to-right, so callers always get a valid
    // class.
    default: return BidiClass::L;
  }
}

std::string_view bidi_class_name(BidiClass cls) {
  // Indexed by the enum's numeric value, so the names must stay in the order in which BidiClass
  // declares its members, and a new member needs a name at the same place.
  static constexpr std::array<std::string_view, 23> kNames = {
      "L",  "R",   "AL",  "EN",  "ES",  "ET",  "AN",  "CS",  "NSM", "BN",  "B",  "S",
      "WS", "ON",  "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
  const auto i = static_cast<std::size_t>(cls);
  return i < kNames.size() ? kNames[i] : std::string_view("L");
}

bool is_white_space(char32_t ch) {
  return u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_WHITE_SPACE) != 0;
}

bool is_lowercase(char32_t ch) {
  return u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_LOWERCASE) != 0;
}

std::u32string to_upper_full(char32_t ch) { return full_mapping(ch, true); }
std::u32string to_lower_full(char32_t ch) { return full_mapping(ch, false); }

char32_t to_upper_single(char32_t ch) {
  // The ASCII path avoids building a string; shaping with `upper` calls this for every character.
  if (ch < 0x80) return ch >= U'a' && ch <= U'z' ? ch - 32 : ch;
  const std::u32string mapped = full_mapping(ch, true);
  // A longer mapping is refused because the caller needs one character for one: U+00DF maps to
  // "SS", two characters, and so stays.
  return mapped.size() == 1 ? mapped[0] : ch;
}

std::string to_upper(std::string_view text) { return map_text(text, true); }
std::string to_lower(std::string_view text) { return map_text(text, false); }

// Bytes outside A-Z, including those of multi-byte characters, are copied unchanged, so length and
// byte offsets stay the same.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view ascii_trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // The result is a view into the caller's storage and is valid only as long as that is. For "
  // kern " the first kept index is 2 and the last 5, so the length is 5 - 2 + 1 = 4.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace sheetloom_fonts::unicode

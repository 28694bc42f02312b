// Text of EMF and WMF records to UTF-8: 8-bit characters in the code page of
// the font's character set, or UTF-16 code units. The record's advances,
// one per byte or code unit, are folded into one per decoded character.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sheetloom_metafile::text {

struct Decoded {
  std::string text;             // UTF-8
  std::vector<float> advances;  // one per character; empty when none were given
};

// `bytes` in the code page of LOGFONT character set `charset` (0 without a
// font); `advances` are the record's, one per byte, possibly none. The
// double-byte sets (Shift-JIS, Hangul, Johab, GB2312, Big5) decode through
// glibc's iconv; a character's advance is the sum of its bytes' advances,
// and a pair the page refuses gives one U+FFFD.
Decoded decode_bytes(std::span<const std::uint8_t> bytes, std::uint8_t charset, std::span<const float> advances);

// UTF-16 code units; unpaired surrogates give U+FFFD. `advances` are one per
// code unit, possibly none.
Decoded decode_utf16(std::span<const std::uint16_t> units, std::span<const float> advances);

// The character a Windows code page gives byte 0x80..0xFF, U+FFFD where the
// page leaves it undefined. `page` is 1250, 1251 or 1252 (any other value
// reads as 1252).
char32_t code_page_char(int page, std::uint8_t byte);

}  // namespace sheetloom_metafile::text

// Bullet texts of automatically numbered paragraphs: a DrawingML numbering
// scheme name ("arabicPeriod", "romanUcParenR", "ea1ChsPlain", ...) and a
// paragraph number turned into the number in the scheme's script with its
// punctuation. Nothing fails: an unknown scheme gives decimal digits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sheetloom_text {

// The bullet text (UTF-8) of paragraph number `n` in `scheme`, the `type`
// attribute exactly as the file spells it.
std::string autonum(std::string_view scheme, std::uint32_t n);

// The Roman numeral of 1 <= n <= 3999; any other n gives decimal digits.
std::string roman(std::uint32_t n, bool upper);

// The Chinese numeral of 1 <= n <= 99,999; any other n gives decimal digits.
std::string chinese_num(std::uint32_t n);

// The letter for n in `table`, repeated once more for every pass through
// the table, at most 50 times; n = 0 (or an empty table) gives "".
std::string letters(std::span<const char32_t> table, std::uint32_t n);

// The decimal digits of n written with the digits of the script whose zero
// is `zero` (U+0030 for ASCII, U+0E50 for Thai, ...).
std::string digits_in(std::uint32_t n, char32_t zero);

}  // namespace sheetloom_text

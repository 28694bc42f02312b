/*
 * Turns a numbering scheme name and a paragraph number into UTF-8 bullet text in two steps. The
 * start of the name picks the script and the end picks the punctuation, so the two are matched
 * independently and unknown parts simply fall through. Most scripts are driven by constant code
 * point tables, indexed either by decimal digit or by position in an alphabet. No state is kept
 * between calls, so the same scheme and number give the same text.
 */
#include "text/autonum.h"

#include <algorithm>
#include <array>

#include "fonts/unicode.h"

namespace sheetloom_text {

namespace unicode = sheetloom_fonts::unicode;

namespace autonum_tables {

// In the letter tables position is value: entry 0 stands for 1, so reordering or inserting an
// entry renumbers lists.
constexpr std::array<char32_t, 26> LATIN_UPPER = {
    U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M',
    U'N', U'O', U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z'};
constexpr std::array<char32_t, 26> LATIN_LOWER = {
    U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm',
    U'n', U'o', U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z'};

// Hebrew numbering counts with the 22 base letters; final forms never appear.
constexpr std::array<char32_t, 22> HEBREW = {0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7,
                                             0x05D8, 0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0, 0x05E1, 0x05E2,
                                             0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA};
// Holds the same 28 letters as the table below; only the order differs, and with it the number
// each letter stands for.
constexpr std::array<char32_t, 28> ARABIC_ABJAD = {0x0627, 0x0628, 0x062C, 0x062F, 0x0647, 0x0648, 0x0632,
                                                   0x062D, 0x0637, 0x064A, 0x0643, 0x0644, 0x0645, 0x0646,
                                                   0x0633, 0x0639, 0x0641, 0x0635, 0x0642, 0x0631, 0x0634,
                                                   0x062A, 0x062B, 0x062E, 0x0630, 0x0636, 0x0638, 0x063A};
constexpr std::array<char32_t, 28> ARABIC_ALPHABETICAL = {
    0x0627, 0x0628, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635,
    0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641, 0x0642, 0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x064A};
constexpr std::array<char32_t, 11> DEVANAGARI_VOWELS = {0x0905, 0x0906, 0x0907, 0x0908, 0x0909, 0x090A,
                                                        0x090B, 0x090F, 0x0910, 0x0913, 0x0914};
constexpr std::array<char32_t, 33> DEVANAGARI_CONSONANTS = {
    0x0915, 0x0916, 0x0917, 0x0918, 0x0919, 0x091A, 0x091B, 0x091C, 0x091D, 0x091E, 0x091F,
    0x0920, 0x0921, 0x0922, 0x0923, 0x0924, 0x0925, 0x0926, 0x0927, 0x0928, 0x092A, 0x092B,
    0x092C, 0x092D, 0x092E, 0x092F, 0x0930, 0x0932, 0x0935, 0x0936, 0x0937, 0x0938, 0x0939};
constexpr std::array<char32_t, 41> THAI = {
    0x0E01, 0x0E02, 0x0E04, 0x0E07, 0x0E08, 0x0E09, 0x0E0A, 0x0E0B, 0x0E0C, 0x0E0D, 0x0E0E, 0x0E0F, 0x0E10, 0x0E11,
    0x0E12, 0x0E13, 0x0E14, 0x0E15, 0x0E16, 0x0E17, 0x0E18, 0x0E19, 0x0E1A, 0x0E1B, 0x0E1C, 0x0E1D, 0x0E1E, 0x0E1F,
    0x0E20, 0x0E21, 0x0E22, 0x0E23, 0x0E25, 0x0E27, 0x0E28, 0x0E29, 0x0E2A, 0x0E2B, 0x0E2C, 0x0E2D, 0x0E2E};

// 〇 一 二 ... 九: the ideographic digits written one by one.
constexpr std::array<char32_t, 10> IDEOGRAPHIC_DIGITS = {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB,
                                                         0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
// Place units of the Chinese numeral: none, 十, 百, 千, 万.
constexpr std::array<char32_t, 5> CHINESE_UNITS = {0, 0x5341, 0x767E, 0x5343, 0x4E07};
// Used inside Chinese numerals for skipped places; the zero in the digit table above appears only
// when digits are written one by one.
constexpr char32_t CHINESE_ZERO = 0x96F6;  // 零

// Bounds the text length, since a large paragraph number would otherwise repeat its letter
// millions of times.
constexpr std::uint32_t MAX_REPEATS = 50;
constexpr char32_t FULLWIDTH_FULL_STOP = 0xFF0E;

}  // namespace autonum_tables

namespace {


// Works digit by digit with no place units, so 10 becomes 一〇, where chinese_num gives 十.
std::string ideographic_digits(std::uint32_t n) {
  std::string out;
  for (const char d : std::to_string(n)) unicode::append_utf8(out, autonum_tables::IDEOGRAPHIC_DIGITS[d - '0']);
  return out;
}

// The scheme's number without punctuation, and whether punctuation follows
// (the circled numbers stand alone).
struct NumberPart {
  std::string text;
  // The default lets number_part return just a text in braces; only the circled schemes override
  // it.
  bool punctuated = true;
};

// The first matching prefix wins, so a longer prefix must be tested before a shorter one it begins
// with: the circleNumWd names before circleNum, hindiAlpha1 before hindiAlpha. Names such as
// arabicPeriod match none of them and end as plain decimal digits.
NumberPart number_part(std::string_view scheme, std::uint32_t n) {
  using namespace autonum_tables;
  // The circled forms subtract 1 from an unsigned number; raising 0 to 1 keeps that from wrapping
  // around, so 0 shows the same sign as 1.
  const std::uint32_t at_least_one = std::max<std::uint32_t>(n, 1);
  if (scheme.starts_with("romanUc")) return {roman(n, true)};
  if (scheme.starts_with("romanLc")) return {roman(n, false)};
  if (scheme.starts_with("alphaUc")) return {letters(LATIN_UPPER, n)};
  if (scheme.starts_with("alphaLc")) return {letters(LATIN_LOWER, n)};
  // Starts again after ten signs: 11 gives (11 - 1) % 10 = 0, the sign for 1.
  if (scheme.starts_with("circleNumWdWhite")) return {unicode::to_utf8(0x2460 + (at_least_one - 1) % 10), false};
  if (scheme.starts_with("circleNumWdBlack")) return {unicode::to_utf8(0x2776 + (at_least_one - 1) % 10), false};
  // Stays at the twentieth sign instead of starting again: 25 is capped at offset 19 and shows as
  // 20.
  if (scheme.starts_with("circleNum")) return {unicode::to_utf8(0x2460 + std::min<std::uint32_t>(at_least_one - 1, 19)), false};
  if (scheme.starts_with("ea1Chs") || scheme.starts_with("ea1Cht")) return {chinese_num(n)};
  if (scheme.starts_with("ea1Jpn")) return {ideographic_digits(n)};
  if (scheme.starts_with("arabicDb")) return {digits_in(n, 0xFF10)};
  if (scheme.starts_with("thaiNum")) return {digits_in(n, 0x0E50)};
  if (scheme.starts_with("hindiAlpha1")) return {letters(DEVANAGARI_CONSONANTS, n)};
  if (scheme.starts_with("hindiAlpha")) return {letters(DEVANAGARI_VOWELS, n)};
  if (scheme.starts_with("hindiNum")) return {digits_in(n, 0x0966)};
  if (scheme.starts_with("arabic1")) return {letters(ARABIC_ALPHABETICAL, n)};
  if (scheme.starts_with("arabic2")) return {letters(ARABIC_ABJAD, n)};
  if (scheme.starts_with("hebrew2")) return {letters(HEBREW, n)};
  if (scheme.starts_with("thaiAlpha")) return {letters(THAI, n)};
  return {std::to_string(n)};
}

// Looks only at the end of the name; a name with no known ending, such as a Plain one, leaves the
// number bare. An empty number still gets its punctuation, so alphaLcPeriod with 0 yields a lone
// full stop.
std::string punctuate(std::string_view scheme, std::string number) {
  if (scheme.ends_with("ParenBoth")) return "(" + number + ")";
  if (scheme.ends_with("ParenR")) return number + ")";
  if (scheme.ends_with("Period")) {
    // East Asian and full-width numbers end with the full-width full stop.
    if (scheme.starts_with("ea1") || scheme.starts_with("arabicDb")) {
      unicode::append_utf8(number, autonum_tables::FULLWIDTH_FULL_STOP);
    } else {
      number += '.';
    }
    return number;
  }
  if (scheme.ends_with("Minus")) return number + "-";
  return number;
}

}  // namespace

std::string autonum(std::string_view scheme, std::uint32_t n) {
  NumberPart part = number_part(scheme, n);
  // The text is a member of a local, which a return statement would copy without the explicit
  // move.
  if (!part.punctuated) return std::move(part.text);
  return punctuate(scheme, std::move(part.text));
}

std::string roman(std::uint32_t n, bool upper) {
  if (n == 0 || n > 3999) return std::to_string(n);
  // Values must stay in descending order with the subtractive pairs among them, because the loop
  // takes the largest that fits: 1994 gives m, cm, xc, iv.
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 13> PAIRS = {{
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"},
  }};
  std::string out;
  for (const auto& [value, symbols] : PAIRS) {
    for (; n >= value; n -= value) out += symbols;
  }
  if (upper) std::transform(out.begin(), out.end(), out.begin(), [](char c) { return static_cast<char>(c - 'a' + 'A'); });
  return out;
}

std::string chinese_num(std::uint32_t n) {
  using namespace autonum_tables;
  // Five digits is the limit because the unit table ends at place 4.
  if (n == 0 || n > 99'999) return std::to_string(n);
  const std::string digits = std::to_string(n);
  std::string out;
  bool previous_zero = false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int digit = digits[i] - '0';
    const std::size_t place = digits.size() - 1 - i;
    if (digit == 0) {
      previous_zero = true;
      continue;
    }
    // The zero is written only once a later nonzero digit turns up, so a run of zeros gives one
    // sign and trailing zeros give none: 1005 is 一千零五, 100 is 一百.
    if (i > 0 && previous_zero) unicode::append_utf8(out, CHINESE_ZERO);
    // Ten to nineteen read "ten, ten-one, ...": no leading one.
    const bool bare_ten = i == 0 && digits.size() == 2 && digit == 1;
    if (!bare_ten) unicode::append_utf8(out, IDEOGRAPHIC_DIGITS[static_cast<std::size_t>(digit)]);
    if (place > 0) unicode::append_utf8(out, CHINESE_UNITS[place]);
    previous_zero = false;
  }
  return out;
}

std::string letters(std::span<const char32_t> table, std::uint32_t n) {
  if (n == 0 || table.empty()) return {};
  const std::size_t size = table.size();
  const char32_t letter = table[(n - 1) % size];
  // Capped before the 1 is added, so the result lies between 1 and 50. With 26 letters, 28 picks
  // index 27 % 26 = 1 and repeats 27 / 26 + 1 = 2 times: BB.
  const std::size_t repeats = std::min<std::size_t>((n - 1) / size, autonum_tables::MAX_REPEATS - 1) + 1;
  std::string one;
  unicode::append_utf8(one, letter);
  std::string out;
  out.reserve(one.size() * repeats);
  for (std::size_t i = 0; i < repeats; ++i) out += one;
  return out;
}

// Relies on the script's ten digits being consecutive code points from zero upwards.
std::string digits_in(std::uint32_t n, char32_t zero) {
  std::string out;
  for (const char d : std::to_string(n)) unicode::append_utf8(out, zero + static_cast<char32_t>(d - '0'));
  return out;
}

}  // namespace sheetloom_text

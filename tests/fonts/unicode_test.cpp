/*
 * Checks text segmentation, UTF-8 decoding and encoding, character properties and case mapping
 * against expected values. The break tests read Unicode's own data files through read_break_test,
 * which turns a line into UTF-8 text plus the byte offsets where breaks are allowed, while the
 * other tests use hand-written tables or single checks. Offsets are in bytes throughout, so a row
 * with multi-byte characters tells a byte count from a character count. Segmentation follows ICU,
 * whose line rules differ from the file in a fixed list of cases.
 */
#include "fonts/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sheetloom_fonts::unicode {
namespace {

// One line of Unicode's break test files: "÷ 0041 × 0308 ÷ 0020 ÷ # …".
struct BreakCase {
  // Counted from 1 over the whole file, comment lines included, so a failure message leads
  // straight to the line.
  int line = 0;
  std::string codes;  // the hex code points, space-separated, as written
  std::string text;   // UTF-8
  std::vector<std::size_t> breaks;  // byte offsets after position 0 where "÷" stands
};

// The example line above gives codes "0041 0308 0020", a text of 4 bytes (1 + 2 + 1) and breaks
// {3, 4}. A file that cannot be opened gives no cases at all; the callers check for a minimum
// count so that this fails instead of passing with nothing tested.
std::vector<BreakCase> read_break_test(const std::string& name) {
  std::ifstream in(std::string(UNICODE_DATA_DIR) + "/auxiliary/" + name);
  std::vector<BreakCase> cases;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Without a '#', find returns npos and the line is kept whole. A line that is only a comment
    // becomes empty, yields no text and is dropped at the end of the loop.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    BreakCase c;
    c.line = number;
    std::string word;
    bool first = true;
    while (words >> word) {
      if (word == "\xC3\xB7") {  // ÷
        // The text built so far ends where the next character will start, so its size is the
        // break's offset. A "÷" that opens the line would stand at 0 and is left out, since breaks
        // hold only later positions.
        if (!first) c.breaks.push_back(c.text.size());
      } else if (word != "\xC3\x97") {  // ×
        if (!c.codes.empty()) c.codes += ' ';
        c.codes += word;
        // A word that is neither sign has to be a hexadecimal code point; stoul throws on one that
        // does not start as a number.
        append_utf8(c.text, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
      }
      // Cleared by whichever word comes first, so a line that opens with "×" loses no later "÷".
      first = false;
    }
    if (!c.text.empty()) cases.push_back(std::move(c));
  }
  return cases;
}

TEST(Graphemes, FollowEveryCaseOfUnicodesTestFile) {
  const std::vector<BreakCase> cases = read_break_test("GraphemeBreakTest.txt");
  // A missing or cut-off data file must fail here, not leave the loop below with little or nothing
  // to compare.
  ASSERT_GT(cases.size(), 500U);
  for (const BreakCase& c : cases) {
    std::vector<std::size_t> expected{0};
    // grapheme_offsets lists where characters start, so 0 is added and the closing break dropped:
    // breaks {3, 4} become {0, 3}. Taking end() - 1 needs at least one break, which the "÷"
    // closing a case supplies.
    expected.insert(expected.end(), c.breaks.begin(), c.breaks.end() - 1);  // the text's end starts nothing
    EXPECT_EQ(grapheme_offsets(c.text), expected) << "line " << c.line << ": " << c.codes;
  }
}

// ICU's root rules are tailored where a hyphen stands before a letter and
// a comma or full stop before a digit (so "e-mail" and "1.5" hold
// together); ICU's own tests skip these cases of the file.
const std::set<std::string> kIcuTailoredLineCases = {
    "002D 0023",
    "002D 0308 0023",
    "002D 00A7",
    "002D 0308 00A7",
    "002D 50005",
    "002D 0308 50005",
    "002D 0E01",
    "002D 0308 0E01",
    "002C 0030",
    "002C 0308 0030",
    "0065 0071 0075 0061 006C 0073 0020 002E 0033 0035 0020 0063 0065 006E 0074 0073",
    "0061 002E 0032 0020",
    "0061 002E 0032 0020 0915",
    "0061 002E 0032 0020 672C",
    "0061 002E 0032 3000 672C",
    "0061 002E 0032 3000 307E",
    "0061 002E 0032 3000 0033",
    "0041 002E 0031 0020 BABB",
    "BD24 C5B4 002E 0020 0041 002E 0032 0020 BCFC",
    "BD10 C694 002E 0020 0041 002E 0033 0020 BABB",
    "C694 002E 0020 0041 002E 0034 0020 BABB",
    "0061 002E 0032 3000 300C",
};

TEST(LineBreaks, FollowUnicodesTestFileBarIcusTailorings) {
  const std::vector<BreakCase> cases = read_break_test("LineBreakTest.txt");
  ASSERT_GT(cases.size(), 5000U);
  // Kept as a set of the code strings, so a case that the file holds twice still counts once.
  std::set<std::string> skipped;
  for (const BreakCase& c : cases) {
    std::vector<std::size_t> got;
    // Only offsets are compared, because the file does not tell mandatory breaks from optional
    // ones. The end of the text counts as a break on both sides, so nothing is trimmed here as it
    // is for graphemes.
    for (const LineBreak& b : line_breaks(c.text)) got.push_back(b.offset);
    if (kIcuTailoredLineCases.contains(c.codes)) {
      skipped.insert(c.codes);
      // A listed case has to differ. Once ICU agrees with the file, this fails and the entry has
      // to leave the list, and the count below has to follow.
      EXPECT_NE(got, c.breaks) << "no longer tailored, line " << c.line << ": " << c.codes;
      continue;
    }
    EXPECT_EQ(got, c.breaks) << "line " << c.line << ": " << c.codes;
  }
  // The list has 22 entries and each must have been met in the file. An entry with a mistyped
  // code, or one that a newer data file dropped, would otherwise go unnoticed.
  EXPECT_EQ(skipped.size(), 22U);
}

// A break's offset is where the next line would start, after the space or newline that allows it.
// CR LF makes one break, not two, and the end of a text is an optional break unless a newline
// stands there: "x\n" gives {2, true} alone.
TEST(LineBreaks, MarkHardBreaksMandatory) {
  struct Case {
    std::string_view text;
    std::vector<LineBreak> breaks;
  };
  // In the last row é, t, é and a space take 2 + 1 + 2 + 1 = 6 bytes, the emoji and its space 5
  // more, and z ends the text at 12.
  const Case cases[] = {
      {"", {}},
      {"ab cd", {{3, false}, {5, false}}},
      {"ab\ncd", {{3, true}, {5, false}}},
      {"ab\r\ncd", {{4, true}, {6, false}}},
      {"a\xE2\x80\xA8" "b", {{4, true}, {5, false}}},  // U+2028 line separator
      {"x\n", {{2, true}}},
      // Byte offsets past a two-byte and a four-byte character.
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 z", {{6, false}, {11, false}, {12, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(line_breaks(c.text), c.breaks) << c.text;
}

// grapheme_starts has one flag per decoded code point, grapheme_offsets one byte offset per
// visible character, so the two differ in length: here nine flags, five of them true, and five
// offsets.
TEST(Graphemes, FlagOneEntryPerCharacter) {
  // e + combining acute, a family emoji joined by ZWJ, a Hangul syllable in
  // jamo, and an invalid byte that stands alone.
  const std::string text =
      "e\xCC\x81"
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
      "\xE1\x84\x80\xE1\x85\xA1"
      "\xFF"
      "z";
  EXPECT_EQ(grapheme_starts(text),
            (std::vector<bool>{true, false, true, false, false, true, false, true, true}));
  // The clusters take 3, 11 (4 + 3 + 4), 6, 1 and 1 bytes, which puts their starts at 0, 3, 14, 20
  // and 21.
  EXPECT_EQ(grapheme_offsets(text), (std::vector<std::size_t>{0, 3, 14, 20, 21}));
  EXPECT_TRUE(grapheme_starts("").empty());
}

// code_points and char_offsets run in parallel. Each byte of an invalid sequence becomes its own
// kReplacement with its own offset, so a bad sequence of three bytes gives three entries, not one.
TEST(Utf8, DecodesValidAndReplacesInvalidBytesOneByOne) {
  struct Case {
    std::string_view text;
    std::vector<char32_t> chars;
    std::vector<std::size_t> offsets;
  };
  // The first row has characters of 1, 2, 3 and 4 bytes, hence offsets 0, 1, 3 and 6. The row
  // starting with F4 90 would encode 0x110000, one past the last code point, and is refused byte
  // by byte.
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}, {0, 1, 3, 6}},
      {"\x80x", {kReplacement, U'x'}, {0, 1}},                        // lone continuation byte
      {"\xC0\xAF", {kReplacement, kReplacement}, {0, 1}},             // overlong "/"
      {"\xED\xA0\x80", {kReplacement, kReplacement, kReplacement}, {0, 1, 2}},  // a surrogate
      {"\xF4\x90\x80\x80", {kReplacement, kReplacement, kReplacement, kReplacement}, {0, 1, 2, 3}},
      {"\xE2\x82", {kReplacement, kReplacement}, {0, 1}},             // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_points(c.text), c.chars);
    EXPECT_EQ(char_offsets(c.text), c.offsets);
  }
}

TEST(Utf8, BoundariesAreWhereDecodingStarts) {
  // The lone 80 at position 3 follows a complete é, so it decodes by itself and counts as a
  // boundary, unlike the continuation bytes at 2, 5 and 6.
  const std::string_view text = "a\xC3\xA9\x80\xE2\x82\xAC";
  const bool expected[] = {true, true, false, true, true, false, false, true, false};
  // The text has 7 bytes. Position 7, its end, is a boundary and position 8, past the end, is not,
  // so expected needs size() + 2 entries and must grow along with the text.
  for (std::size_t pos = 0; pos <= text.size() + 1; ++pos) EXPECT_EQ(is_char_boundary(text, pos), expected[pos]) << pos;
}

TEST(Utf8, EncodesAndReplacesNonCharacters) {
  std::string out;
  // A surrogate and a value past 0x10FFFF cannot be written as character literals, hence the
  // casts. Both come out as EF BF BD, the bytes of U+FFFD.
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Properties, BidiClassWhiteSpaceAndLowercase) {
  struct Case {
    char32_t ch;
    BidiClass bidi;
    bool white_space;
    bool lowercase;
  };
  // Each of the 23 bidirectional classes has at least one row. The no-break space is white space
  // though its class is CS, and the zero width space is BN and no white space, so neither property
  // can be derived from the other.
  const Case cases[] = {
      {U'a', BidiClass::L, false, true},
      {U'A', BidiClass::L, false, false},
      {U'\u05D0', BidiClass::R, false, false},
      {U'\u0627', BidiClass::AL, false, false},
      {U'1', BidiClass::EN, false, false},
      {U'\u0661', BidiClass::AN, false, false},
      {U'+', BidiClass::ES, false, false},
      {U'$', BidiClass::ET, false, false},
      {U',', BidiClass::CS, false, false},
      {U'\u0301', BidiClass::NSM, false, false},
      {U'\u200B', BidiClass::BN, false, false},
      {U'\n', BidiClass::B, true, false},
      {U'\t', BidiClass::S, true, false},
      {U' ', BidiClass::WS, true, false},
      {U'\u3000', BidiClass::WS, true, false},
      {U'\u00A0', BidiClass::CS, true, false},
      {U'!', BidiClass::ON, false, false},
      {U'\u202A', BidiClass::LRE, false, false},
      {U'\u202D', BidiClass::LRO, false, false},
      {U'\u202B', BidiClass::RLE, false, false},
      {U'\u202E', BidiClass::RLO, false, false},
      {U'\u202C', BidiClass::PDF, false, false},
      {U'\u2066', BidiClass::LRI, false, false},
      {U'\u2067', BidiClass::RLI, false, false},
      {U'\u2068', BidiClass::FSI, false, false},
      {U'\u2069', BidiClass::PDI, false, false},
      {U'\u00AA', BidiClass::L, false, true},  // feminine ordinal: Lowercase but not Ll
      {U'\u00DF', BidiClass::L, false, true},
      {U'\U0001D41A', BidiClass::L, false, true},  // mathematical bold small a
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the code point as a hexadecimal number.
    EXPECT_EQ(bidi_class(c.ch), c.bidi) << std::hex << static_cast<unsigned>(c.ch);
    EXPECT_EQ(is_white_space(c.ch), c.white_space) << std::hex << static_cast<unsigned>(c.ch);
    EXPECT_EQ(is_lowercase(c.ch), c.lowercase) << std::hex << static_cast<unsigned>(c.ch);
  }
  EXPECT_EQ(bidi_class_name(BidiClass::NSM), "NSM");
  EXPECT_EQ(bidi_class_name(BidiClass::PDI), "PDI");
}

// The full mappings may return several characters. The single mapping has room for one, so a
// character whose uppercase is longer stays itself: sharp s gives "SS" in full but U+00DF alone.
TEST(CaseMapping, FullMappingsAndTheOneCharacterUpperCase) {
  struct Case {
    char32_t ch;
    std::u32string upper;
    std::u32string lower;
    char32_t upper_single;
  };
  const Case cases[] = {
      {U'a', U"A", U"a", U'A'},
      {U'\u00DF', U"SS", U"\u00DF", U'\u00DF'},                    // sharp s stays
      {U'\uFB01', U"FI", U"\uFB01", U'\uFB01'},                    // fi ligature stays
      {U'\u0149', U"\u02BCN", U"\u0149", U'\u0149'},               // n preceded by apostrophe
      {U'\u0130', U"\u0130", U"i\u0307", U'\u0130'},               // dotted capital I
      {U'\u00E9', U"\u00C9", U"\u00E9", U'\u00C9'},
      {U'\u03C2', U"\u03A3", U"\u03C2", U'\u03A3'},                // final sigma
      {U'\u01C6', U"\u01C4", U"\u01C6", U'\u01C4'},                // dz with caron
      {U'\U00010428', U"\U00010400", U"\U00010428", U'\U00010400'},  // Deseret
      {U'1', U"1", U"1", U'1'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper_full(c.ch), c.upper) << std::hex << static_cast<unsigned>(c.ch);
    EXPECT_EQ(to_lower_full(c.ch), c.lower) << std::hex << static_cast<unsigned>(c.ch);
    EXPECT_EQ(to_upper_single(c.ch), c.upper_single) << std::hex << static_cast<unsigned>(c.ch);
  }
  // The literal is split because a hexadecimal escape takes in every hex digit after it, and the
  // "e" would become part of the byte.
  EXPECT_EQ(to_upper("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(to_lower("BLAC\xE2\x84\xAA"), "black");  // KELVIN SIGN
  EXPECT_EQ(to_lower("\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x83");  // no final-sigma context
  // Full case mapping decodes the text, so an invalid byte comes out as U+FFFD; ascii_lower in the
  // next test leaves such a byte alone.
  EXPECT_EQ(to_upper("a\xFF" "b"), "A\xEF\xBF\xBD" "B");
}

// Names and tags compare in ASCII case only: the Kelvin sign and the
// capital E acute stay as they are, and bad bytes pass through.
TEST(CaseMapping, AsciiLowerTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Wingdings 2"), "wingdings 2");
  // The T after É is lowered while the two bytes of É are not, so the work is done byte by byte on
  // A to Z.
  EXPECT_EQ(ascii_lower("BLAC\xE2\x84\xAA \xC3\x89T\xFF"), "blac\xE2\x84\xAA \xC3\x89t\xFF");
  EXPECT_EQ(ascii_lower(""), "");
}

// Only the six ASCII spaces are trimmed: a no-break space stays.
TEST(CaseMapping, AsciiTrimDropsOnlyAsciiSpaceAtTheEnds) {
  EXPECT_EQ(ascii_trim(" \t\n\r\f\vWingdings 2\v\f\r\n\t "), "Wingdings 2");
  // C2 A0 is the UTF-8 form of the no-break space.
  EXPECT_EQ(ascii_trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
  EXPECT_EQ(ascii_trim(" \t "), "");
  EXPECT_EQ(ascii_trim(""), "");
}

}  // namespace
}  // namespace sheetloom_fonts::unicode

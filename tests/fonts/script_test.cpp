/*
 * Checks how single characters are classified and how a whole text is then resolved. script_of and
 * slot_of answer separately for one character, because the two can differ: Greek has its own tag
 * but shares the Latin slot, and the ideographic comma has a slot without a tag. resolve joins
 * both answers into one ScriptInfo per character and fills the neutral ones from their neighbours.
 */
#include "fonts/script.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace sheetloom_fonts::script {
namespace {

// An empty string stands for no script. Anything else must have at least four characters, as they
// are read without a length check.
std::optional<Tag> tag(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return Tag{s[0], s[1], s[2], s[3]};
}

TEST(ScriptOf, TableRangesAndSharedCharacters) {
  struct Case {
    char32_t ch;
    std::string_view tag;  // empty: none
    std::uint8_t slot;
  };
  // Many rows sit on both sides of a range's edge, where an off-by-one would show: U+0655 is
  // neutral and U+0656 Arabic, U+323AF is Han and U+323B0 neutral.
  const Case cases[] = {
      {U'A', "Latn", kLatin},
      {U'z', "Latn", kLatin},
      {U'\u00AA', "Latn", kLatin},
      {U'\u00D7', "", kNeutral},  // multiplication sign between two Latin ranges
      {U'\u024F', "Latn", kLatin},
      {U'\u0250', "", kNeutral},  // IPA, past the table's last Latin range of the block
      {U'1', "", kNeutral},
      {U' ', "", kNeutral},
      {U'\u0627', "Arab", kComplex},
      {U'\u0640', "", kNeutral},  // tatweel
      {U'\u064B', "", kNeutral},  // fathatan
      {U'\u0655', "", kNeutral},
      {U'\u0656', "Arab", kComplex},
      {U'\u060C', "", kNeutral},
      {U'\uFD3E', "", kNeutral},
      {U'\uFEFF', "", kNeutral},
      {U'\uFEFC', "Arab", kComplex},
      {U'\u0590', "", kNeutral},  // before the Hebrew range
      {U'\u05D0', "Hebr", kComplex},
      {U'\u0915', "Deva", kComplex},
      {U'\u0E01', "Thai", kComplex},
      {U'\u1780', "Khmr", kComplex},
      {U'\u0416', "Cyrl", kLatin},
      {U'\u03B1', "Grek", kLatin},
      {U'\u1200', "Ethi", kLatin},
      {U'\u4E00', "Hani", kEastAsian},
      {U'\U00020000', "Hani", kEastAsian},
      {U'\U000323AF', "Hani", kEastAsian},
      {U'\U000323B0', "", kNeutral},
      {U'\u3042', "Hira", kEastAsian},
      {U'\uFF76', "Kana", kEastAsian},  // half-width katakana
      {U'\uAC00', "Hang", kEastAsian},
      {U'\u3105', "Bopo", kEastAsian},
      {U'\u3001', "", kEastAsian},  // ideographic comma: east Asian without a script
      {U'\u3250', "", kEastAsian},
      {U'\uFF01', "", kEastAsian},  // full-width exclamation mark
      {U'\uFF21', "Latn", kLatin},  // full-width A
      {U'\uFFE0', "", kEastAsian},
      {U'\U0001EE00', "Arab", kComplex},
      {U'\U0001F600', "", kNeutral},
  };
  for (const Case& c : cases) {
    // The cast prints the code point as a hexadecimal number; C++20 streams have no output
    // operator for char32_t.
    EXPECT_EQ(script_of(c.ch), tag(c.tag)) << std::hex << static_cast<unsigned>(c.ch);
    EXPECT_EQ(slot_of(c.ch), c.slot) << std::hex << static_cast<unsigned>(c.ch);
  }
}

// A neutral takes the script of the character before it, and leading neutrals take the first one
// that follows. In the mixed row the space after "a" therefore becomes Latin, although Arabic
// comes next. A text of neutrals alone keeps the default ScriptInfo.
TEST(Resolve, NeutralsTakeTheirNeighboursScript) {
  const auto han = ScriptInfo{tag("Hani"), kEastAsian};
  const auto latin = ScriptInfo{tag("Latn"), kLatin};
  const auto arabic = ScriptInfo{tag("Arab"), kComplex};
  // The slot, not the tag, decides what is neutral. This entry has no tag, yet the Latin letter
  // before it does not overwrite it.
  const auto cjk_punct = ScriptInfo{std::nullopt, kEastAsian};
  struct Case {
    std::u32string text;
    std::vector<ScriptInfo> expected;
  };
  const Case cases[] = {
      {U"1. \u4E00\u4E01", {han, han, han, han, han}},
      {U"abc", {latin, latin, latin}},
      {U"1 !", {ScriptInfo{}, ScriptInfo{}, ScriptInfo{}}},
      {U"", {}},
      {U"a \u0627 1", {latin, latin, arabic, arabic, arabic}},
      // CJK punctuation passes on its missing tag with its slot.
      {U"a\u3001 b", {latin, cjk_punct, cjk_punct, latin}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.text), c.expected);
}

}  // namespace
}  // namespace sheetloom_fonts::script

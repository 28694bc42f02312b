// Bidirectional text: language tags, levels resolved from per-character
// language hints, and the visual order and explicit-formatting levels
// against Unicode's own BidiCharacterTest.txt (package unicode-data).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <unicode/ubidi.h>
#include <unicode/utypes.h>

#include "text/bidi.h"
#include "support/peers.h"

namespace {

using namespace sheetloom_text::bidi;

TEST(Bidi, RightToLeftLanguagesAreKnownByTheirPrimarySubtag) {
  for (const char* tag : {"he-IL", "AR", "syr", "ckb", "fa_IR", "ur-Arab-PK", "YI", "iw"}) {
    EXPECT_TRUE(is_rtl_lang(tag)) << tag;
  }
  for (const char* tag : {"en-US", "arn", "", "-ar", "a", "hebrew", "de_he"}) {
    EXPECT_FALSE(is_rtl_lang(tag)) << tag;
  }
}

struct LevelCase {
  const char* name;
  std::u32string text;
  bool rtl;
  std::vector<bool> hints;
  std::vector<std::uint8_t> levels;
};

TEST(Bidi, LevelsFollowTheLanguageHints) {
  const std::vector<bool> none;
  const auto all = [](std::size_t n) { return std::vector<bool>(n, true); };
  const LevelCase cases[] = {
      {"plain English", U"Hello, world 12", false, none, std::vector<std::uint8_t>(15, 0)},
      {"hinted Hebrew, space and digits", U"\u05D0\u05D1 123", false, all(6), {1, 1, 1, 2, 2, 2}},
      // Untagged digits after Hebrew are still a number (level 2), as the
      // Unicode algorithm reads them, so they keep their place in the run.
      {"unhinted digits after Hebrew", U"\u05D0\u05D1 123", false, {true, true, true, false, false, false},
       {1, 1, 1, 2, 2, 2}},
      {"unhinted space between Hebrew and Latin takes the paragraph's side", U"\u05D0 b", false, none, {1, 0, 0}},
      {"unhinted space in a right-to-left paragraph", U"\u05D0 b", true, none, {1, 1, 2}},
      {"Latin in a right-to-left paragraph", U"ab", true, none, {2, 2}},
      {"a mark takes its base's class", U"\u05D0\u05B8a", false, none, {1, 1, 0}},
      {"a leading mark in a right-to-left paragraph", U"\u05B8", true, none, {1}},
      {"a separator between hinted numbers", U"\u05D01,5", false, all(4), {1, 2, 2, 2}},
      {"a separator after a number and before a letter", U"\u05D01,\u05D1", false, all(4), {1, 2, 1, 1}},
      {"terminators around hinted numbers", U"\u05D0$5%", false, all(4), {1, 2, 2, 2}},
      {"a terminator at the start before a number", U"$5", true, all(2), {2, 2}},
      {"hinted digits after Latin stay left", U"a 5", true, all(3), {2, 2, 2}},
      {"hinted neutrals between Latin and Hebrew turn right", U"a!\u05D0", false, all(3), {0, 1, 1}},
      {"hinted neutrals between Latin words stay left", U"a!b", false, all(3), {0, 0, 0}},
      {"unhinted neutrals between Hebrew letters turn right", U"\u05D0!\u05D1", false, none, {1, 1, 1}},
      {"unhinted brackets around Hebrew in a left-to-right text", U"a (\u05D0) b", false, none, {0, 0, 0, 1, 0, 0, 0}},
      {"an unhinted tab and trailing space stand at the paragraph level", U"\u05D0\t\u05D1 ", false, none,
       {1, 0, 1, 0}},
      // ICU leaves Arabic digits without neutrals or right-to-left letters
      // beside them at the paragraph's level; a neutral makes them numbers.
      {"Arabic digits alone", U"\u0661\u0662", false, none, {0, 0}},
      {"Arabic digits and a full stop", U"\u0661\u0662.", false, none, {2, 2, 0}},
      {"hinted Arabic digits are numbers", U"\u0661\u0662", false, all(2), {2, 2}},
      {"a trailing hinted space takes the paragraph's side", U"\u05D0 ", false, all(2), {1, 1}},
      {"empty", U"", false, none, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(levels_lang(c.text, c.rtl, c.hints), c.levels) << c.name;
  }
}

TEST(Bidi, VisualOrderReversesRunsFromTheHighestLevel) {
  const struct {
    std::vector<std::uint8_t> levels;
    std::vector<std::size_t> order;
  } cases[] = {
      {{0, 1, 1, 2, 2, 1, 0}, {0, 5, 3, 4, 2, 1, 6}},
      {{0, 2, 2, 0}, {0, 1, 2, 3}},
      {{1, 1, 1}, {2, 1, 0}},
      {{2, 2, 1}, {2, 0, 1}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(visual_order(c.levels), c.order);
}

// What ICU's implementation of the Unicode algorithm makes of a paragraph
// with no explicit formatting, at paragraph level 0 or 1: the level of
// every character, and the characters in display order.
struct Icu {
  std::vector<std::uint8_t> levels;
  std::u32string visual;
};

std::u16string utf16(const std::u32string& text) {
  std::u16string out;
  for (const char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  return out;
}

std::u32string utf32(const std::u16string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size()) {
      out.push_back(0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[++i]} - 0xDC00));
    } else {
      out.push_back(u);
    }
  }
  return out;
}

Icu icu_bidi(const std::u32string& text, bool rtl) {
  const std::u16string units = utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), rtl ? 1 : 0,
                nullptr, &status);
  Icu out;
  const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
  for (std::size_t i = 0; U_SUCCESS(status) && i < units.size(); ++i) {
    if (units[i] < 0xDC00 || units[i] > 0xDFFF) out.levels.push_back(levels[i]);
  }
  std::u16string visual(units.size() + 1, u'\0');
  const int32_t length = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(visual.data()),
                                              static_cast<int32_t>(visual.size()), 0, &status);
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  visual.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  out.visual = utf32(visual);
  return out;
}

std::u32string reordered(const std::u32string& text, const std::vector<std::uint8_t>& levels) {
  std::u32string out;
  for (const std::size_t i : visual_order(levels)) out.push_back(text[i]);
  return out;
}

std::string hex(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) out += (out.empty() ? "" : " ") + std::to_string(static_cast<unsigned>(c));
  return out;
}

// Slide text in every direction and language tag a run may carry: Latin,
// Arabic and Hebrew words, digits, a decimal number and brackets. Runs
// tagged with a right-to-left language mark every character. Tagged
// paragraphs read as ICU shows them but where Latin text in a left-to-right
// paragraph meets a tagged neutral: the tag leans the neutral right to left
// where ICU gives it the paragraph's direction, and those lines are listed
// as shown.
struct TaggedText {
  std::u32string text;
  std::u32string tagged_left_to_right;  // empty: as ICU shows it
};

TEST(Bidi, TaggedAndUntaggedParagraphsReadAsIcuShowsThem) {
  const TaggedText texts[] = {
      {U"Hello \u0639\u0631\u0628\u064A \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 world",
       U""},
      {U"ABC 2024 \u0644\u0644\u0627\u062E\u062A\u0628\u0627\u0631",
       U"ABC 2024\u0631\u0627\u0628\u062A\u062E\u0627\u0644\u0644 "},
      {U"\u05E2\u05D5\u05DC\u05DD 4.5 \u05D9\u05E4\u05D4", U""},
      {U"\u05E9\u05DC\u05D5\u05DD (\u05E2\u05D5\u05DC\u05DD) 12", U""},
      {U"see [\u0645\u0631\u062D\u0628\u0627 2] now", U"see ]2 \u0627\u0628\u062D\u0631\u0645[ now"},
      {U"\u0627\u0644\u0639\u062F\u062F 3.14 (pi)", U"( 3.14 \u062F\u062F\u0639\u0644\u0627pi)"},
      {U"version 2.0 \u05D2\u05E8\u05E1\u05D4", U"version 2.0\u05D4\u05E1\u05E8\u05D2 "},
      {U"\u05DE\u05D7\u05D9\u05E8: 100$ (\u05DB\u05D5\u05DC\u05DC)", U""},
  };
  for (const bool rtl : {false, true}) {
    for (const char* tag : {"", "en-US", "ar-SA", "he-IL"}) {
      for (const TaggedText& t : texts) {
        const std::vector<bool> hints(t.text.size(), is_rtl_lang(tag));
        const std::vector<std::uint8_t> levels = levels_lang(t.text, rtl, hints);
        const Icu icu = icu_bidi(t.text, rtl);
        const bool leaned = !rtl && is_rtl_lang(tag) && !t.tagged_left_to_right.empty();
        EXPECT_EQ(reordered(t.text, levels), leaned ? t.tagged_left_to_right : icu.visual)
            << (rtl ? "right to left, " : "left to right, ") << "tag '" << tag << "': " << hex(t.text);
        if (!is_rtl_lang(tag)) {
          EXPECT_EQ(levels, icu.levels) << hex(t.text);
        }
      }
    }
  }
}

// Untagged paragraphs of every class the algorithm resolves, against ICU's
// levels character by character.
TEST(Bidi, UntaggedLevelsEqualIcusOnMixedText) {
  const char32_t alphabet[] = {
      U'a',    U'Z',    0x05D0, 0x0627, 0x0628, U'1',    U'9',    0x0661, 0x06F1, U'+',   U'-',    U',',
      U'.',    U':',    U'/',   U'$',   U'%',   0x00B0, 0x05B8, 0x064B, 0x0300, U' ',   U'\t',   U'!',
      U'"',    U'(',    U')',   U'[',   U']',   0x2329, 0x3009, U'{',   U'}',   0x200D, 0x00AD, 0x1F600,
  };
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 20000; ++round) {
    std::u32string text;
    const std::size_t length = 1 + next() % 14;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[next() % std::size(alphabet)]);
    const bool rtl = (round & 1) != 0;
    const Icu icu = icu_bidi(text, rtl);
    ASSERT_EQ(levels_lang(text, rtl, {}), icu.levels) << (rtl ? "rtl: " : "ltr: ") << hex(text);
  }
}

// One line of BidiCharacterTest.txt.
struct BidiLine {
  int number = 0;
  std::u32string text;
  int direction = 0;                     // 0 left to right, 1 right to left, 2 automatic
  std::vector<int> levels;               // -1 where the file says "x"
  std::vector<std::size_t> order;        // logical indices, "x" characters left out
};

std::vector<BidiLine> read_bidi_character_test() {
  std::ifstream file("/usr/share/unicode/BidiCharacterTest.txt");
  std::vector<BidiLine> lines;
  std::string raw;
  for (int number = 1; std::getline(file, raw); ++number) {
    if (raw.empty() || raw[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(raw);
    for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
    if (fields.size() < 5) continue;
    BidiLine line;
    line.number = number;
    std::istringstream chars(fields[0]), levels(fields[3]), order(fields[4]);
    for (std::string hex; chars >> hex;) line.text.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    line.direction = std::stoi(fields[1]);
    for (std::string level; levels >> level;) line.levels.push_back(level == "x" ? -1 : std::stoi(level));
    for (std::size_t index; order >> index;) line.order.push_back(index);
    lines.push_back(std::move(line));
  }
  return lines;
}

class BidiCharacterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lines_ = new std::vector<BidiLine>(read_bidi_character_test()); }
  static void TearDownTestSuite() {
    delete lines_;
    lines_ = nullptr;
  }
  void SetUp() override {
    HUB_NEED("/usr/share/unicode/BidiCharacterTest.txt");
  }
  static std::vector<BidiLine>* lines_;
};
std::vector<BidiLine>* BidiCharacterTest::lines_ = nullptr;

TEST_F(BidiCharacterTest, VisualOrderOfEveryLinesLevelsEqualsItsOrder) {
  for (const BidiLine& line : *lines_) {
    std::vector<std::uint8_t> kept;
    std::vector<std::size_t> logical;
    for (std::size_t i = 0; i < line.levels.size(); ++i) {
      if (line.levels[i] < 0) continue;
      kept.push_back(static_cast<std::uint8_t>(line.levels[i]));
      logical.push_back(i);
    }
    std::vector<std::size_t> order;
    for (const std::size_t visual : visual_order(kept)) order.push_back(logical[visual]);
    ASSERT_EQ(order, line.order) << "line " << line.number;
  }
}

bool has_explicit_formatting(const std::u32string& text) {
  for (const char32_t c : text) {
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  }
  return false;
}

// Lines where ICU 72's levels differ from the file's. In 60 and 62 an
// isolate tightly flanked by embeddings inside an override: ICU gives its
// initiator and its PDI the level of the embeddings around them, one above
// the file's. In 164 ICU leaves the letter of a left-to-right embedding at
// level 0 where the file has 2 (the same order on screen).
const std::set<int> ICU_DIFFERS = {60, 62, 164};

TEST_F(BidiCharacterTest, ExplicitFormattingLevelsEqualTheFile) {
  int checked = 0;
  for (const BidiLine& line : *lines_) {
    if (line.direction == 2 || !has_explicit_formatting(line.text) || ICU_DIFFERS.contains(line.number)) continue;
    const std::vector<std::uint8_t> levels = levels_lang(line.text, line.direction == 1, {});
    ASSERT_EQ(levels.size(), line.levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (line.levels[i] < 0) continue;
      EXPECT_EQ(levels[i], line.levels[i]) << "line " << line.number << ", character " << i;
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

}  // namespace

// Bidirectional text: language tags, levels resolved from per-character
// language hints, and the visual order and explicit-formatting levels
// against Unicode's own BidiCharacterTest.txt (package unicode-data).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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
      {"unhinted digits after Hebrew", U"\u05D0\u05D1 123", false, {true, true, true, false, false, false},
       {1, 1, 1, 0, 0, 0}},
      {"unhinted Hebrew: the space follows the letters", U"\u05D0 b", false, none, {1, 1, 0}},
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
      {"unhinted neutrals read left", U"\u05D0!\u05D1", false, none, {1, 0, 1}},
      {"Arabic numbers are numbers", U"\u0661\u0662", false, none, {2, 2}},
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

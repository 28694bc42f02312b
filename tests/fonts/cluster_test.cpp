// The fallback's character tests: which characters need no glyph, and
// which clusters are emoji pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fonts/fallback.h"

namespace {

using namespace sheetloom_fonts::fallback;

// The code points with `property` in one of Unicode's data files (Debian's
// unicode-data), e.g. "Emoji_Presentation" in emoji/emoji-data.txt.
std::set<char32_t> unicode_property(const char* file, const std::string& property) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  std::set<char32_t> chars;
  std::string line;
  while (std::getline(in, line)) {
    auto semicolon = line.find(';');
    if (line.empty() || line[0] == '#' || semicolon == std::string::npos) continue;
    std::istringstream fields(line.substr(semicolon + 1));
    std::string name;
    fields >> name;
    if (name != property) continue;
    std::string range = line.substr(0, semicolon);
    auto dots = range.find("..");
    char32_t first = std::stoul(range.substr(0, dots), nullptr, 16);
    char32_t last = dots == std::string::npos ? first : std::stoul(range.substr(dots + 2), nullptr, 16);
    for (char32_t c = first; c <= last; ++c) chars.insert(c);
  }
  return chars;
}

TEST(FallbackCharacters, IgnorableOnesNeedNoGlyph) {
  for (char32_t c : {0x0000, 0x001F, 0x0020, 0x007F, 0x0085, 0x009F, 0x00A0, 0x1680, 0x2000, 0x200A, 0x200B,
                     0x200D, 0x200F, 0x2028, 0x2029, 0x202A, 0x202E, 0x202F, 0x205F, 0x2060, 0x2069, 0x3000,
                     0xFE00, 0xFE0F, 0xFEFF, 0xE0100, 0xE01EF}) {
    EXPECT_TRUE(is_ignorable(c)) << std::hex << std::uint32_t(c);
  }
  for (char32_t c : {0x0021, 0x0041, 0x00A1, 0x00AD, 0x1681, 0x2010, 0x2030, 0x205E, 0x206A, 0x3001, 0xFE10,
                     0xFEFE, 0xE00FF, 0xE01F0, 0x1F600}) {
    EXPECT_FALSE(is_ignorable(c)) << std::hex << std::uint32_t(c);
  }
  EXPECT_EQ(first_significant(std::u32string_view(U" \u200D\uFE0Fa")), U'a');
  EXPECT_EQ(first_significant(std::u32string_view(U" \u200D")), std::nullopt);
  EXPECT_EQ(first_significant(std::u32string_view(U"")), std::nullopt);
}

TEST(FallbackCharacters, WhiteSpaceIsIgnorable) {
  auto white_space = unicode_property("/usr/share/unicode/PropList.txt", "White_Space");
  ASSERT_EQ(white_space.size(), 25u);
  for (char32_t c : white_space) EXPECT_TRUE(is_ignorable(c)) << std::hex << std::uint32_t(c);
}

// Below U+1F300 a character alone is an emoji exactly when Unicode's emoji
// data gives it Emoji_Presentation.
TEST(FallbackCharacters, LoneCharactersBelowThePictographsFollowUnicodesEmojiData) {
  auto presentation = unicode_property("/usr/share/unicode/emoji/emoji-data.txt", "Emoji_Presentation");
  ASSERT_GT(presentation.size(), 1000u);
  for (char32_t c = 0; c < 0x1F300; ++c) {
    char32_t cluster[] = {c};
    EXPECT_EQ(is_emoji_cluster(cluster), presentation.contains(c)) << std::hex << std::uint32_t(c);
  }
}

TEST(FallbackCharacters, EmojiClusters) {
  struct Case {
    std::u32string cluster;
    bool emoji;
  };
  const Case cases[] = {
      {U"\U0001F600", true},                       // whole pictograph block
      {U"\u231A", true},                           // Emoji_Presentation below U+1F300
      {U"\U0001F1E9\U0001F1EA", true},             // a flag
      {U"\u2764", false},                          // heavy black heart alone is text
      {U"\u2764\uFE0F", true},                     // ... and a picture with U+FE0F
      {U"\U0001F468\u200D\U0001F469", true},       // a joined family
      {U"\u2605\u200D\u2605", true},               // a joiner makes a pictograph emoji
      {U"\u2605", false},
      {U"\U0001F600\uFE0E", false},                // text presentation wins
      {U"1\uFE0F\u20E3", false},                   // a keycap
      {U"a\uFE0F", false},                         // U+FE0F on a letter
      {U"\u2190\uFE0F", true},                     // arrows block
      {U"\u2B50", true},
      {U"\U0001FB00", false},                      // past the blocks
      {U"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_emoji_cluster(c.cluster), c.emoji) << std::hex << std::uint32_t(c.cluster.empty() ? 0 : c.cluster[0]);
  }
}

}  // namespace

// Automatic numbering: the schemes' edge cases, and the number parts against
// ICU's rule-based and numbering-system formats over their whole ranges.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "text/autonum.h"

namespace {

using sheetloom_text::autonum;

struct SchemeCase {
  const char* scheme;
  std::uint32_t n;
  const char* text;
};

TEST(Autonum, SchemesGiveTheirNumberAndPunctuation) {
  const SchemeCase cases[] = {
      {"arabicPeriod", 3, "3."},
      {"arabicParenBoth", 12, "(12)"},
      {"arabicParenR", 0, "0)"},
      {"arabicPlain", 4294967295u, "4294967295"},
      {"alphaUcParenR", 28, "BB)"},
      {"alphaLcPeriod", 1, "a."},
      {"alphaLcParenBoth", 26, "(z)"},
      {"alphaUcPeriod", 27, "AA."},
      {"alphaUcPeriod", 0, "."},
      {"romanLcPeriod", 4, "iv."},
      {"romanUcPeriod", 4000, "4000."},
      {"romanUcParenR", 1994, "MCMXCIV)"},
      {"romanLcParenBoth", 0, "(0)"},
      {"ea1ChsPeriod", 21, "二十一\uFF0E"},
      {"ea1ChtPlain", 305, "三百零五"},
      {"ea1JpnKorPlain", 105, "一〇五"},
      {"ea1JpnChsDbPeriod", 20, "二〇\uFF0E"},
      {"ea1JpnKorPeriod", 7, "七\uFF0E"},
      {"arabicDbPeriod", 42, "４２\uFF0E"},
      {"arabicDbPlain", 0, "０"},
      {"thaiNumParenBoth", 19, "(๑๙)"},
      {"thaiNumPeriod", 5, "๕."},
      {"hindiNumParenR", 30, "३०)"},
      {"hindiAlphaPeriod", 12, "अअ."},
      {"hindiAlpha1Period", 34, "कक."},
      {"arabic1Minus", 3, "ت-"},
      {"arabic2Minus", 3, "ج-"},
      {"hebrew2Minus", 23, "אא-"},
      {"hebrew2Minus", 11, "כ-"},
      {"thaiAlphaPeriod", 41, "ฮ."},
      {"thaiAlphaParenR", 42, "กก)"},
      {"circleNumDbPlain", 1, "\u2460"},
      {"circleNumDbPlain", 0, "\u2460"},
      {"circleNumDbPlain", 20, "\u2473"},
      {"circleNumDbPlain", 500, "\u2473"},
      {"circleNumWdWhitePlain", 11, "\u2460"},
      {"circleNumWdWhitePlain", 10, "\u2469"},
      {"circleNumWdBlackPlain", 12, "\u2777"},
      {"circleNumWdBlackPlain", 0, "\u2776"},
      {"fancy", 7, "7"},
      {"", 7, "7"},
      {"RomanUcPeriod", 4, "4."},  // names compare case-sensitively
  };
  for (const auto& c : cases) {
    EXPECT_EQ(autonum(c.scheme, c.n), c.text) << c.scheme << " " << c.n;
  }
}

// A paragraph number may be the largest 32-bit value; Latin letters stop
// at 50 like every other letter table instead of writing millions of them.
TEST(Autonum, LetterSchemesRepeatAtMostFiftyTimes) {
  const struct {
    const char* scheme;
    std::uint32_t n;
    const char* letter;
    std::size_t repeats;
  } cases[] = {
      {"alphaLcPlain", 26 * 49 + 1, "a", 50},
      {"alphaLcPlain", 26 * 50 + 1, "a", 50},
      {"alphaUcPlain", 4294967295u, "U", 50},
      {"alphaUcPlain", 26 * 48 + 3, "C", 49},
      {"hebrew2Plain", 4294967295u, "ג", 50},
      {"thaiAlphaPlain", 41 * 100, "ฮ", 50},
  };
  for (const auto& c : cases) {
    std::string expected;
    for (std::size_t i = 0; i < c.repeats; ++i) expected += c.letter;
    EXPECT_EQ(autonum(c.scheme, c.n), expected) << c.scheme << " " << c.n;
  }
}

TEST(Autonum, ChineseNumeralsFollowTheirExamplesAndFallBackOutsideTheirRange) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {1, "一"},        {10, "十"},           {12, "十二"},       {20, "二十"},
      {110, "一百一十"}, {305, "三百零五"},    {1001, "一千零一"}, {10000, "一万"},
      {10010, "一万零一十"}, {99999, "九万九千九百九十九"}, {0, "0"}, {100000, "100000"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(sheetloom_text::chinese_num(n), text) << n;
}

TEST(Autonum, EmptyTableGivesNothing) {
  EXPECT_EQ(sheetloom_text::letters({}, 5), "");
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::unique_ptr<icu::RuleBasedNumberFormat> icu_rules(icu::URBNFRuleSetTag tag, const char* locale, const char* rule_set) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::RuleBasedNumberFormat>(tag, icu::Locale(locale), status);
  if (U_FAILURE(status)) return nullptr;
  format->setDefaultRuleSet(icu::UnicodeString::fromUTF8(rule_set), status);
  return U_SUCCESS(status) ? std::move(format) : nullptr;
}

TEST(Autonum, RomanNumeralsEqualIcusUpToTheLargest) {
  auto upper = icu_rules(icu::URBNF_NUMBERING_SYSTEM, "root", "%roman-upper");
  auto lower = icu_rules(icu::URBNF_NUMBERING_SYSTEM, "root", "%roman-lower");
  ASSERT_TRUE(upper && lower);
  for (std::uint32_t n = 1; n <= 3999; ++n) {
    icu::UnicodeString u, l;
    upper->format(static_cast<int32_t>(n), u);
    lower->format(static_cast<int32_t>(n), l);
    ASSERT_EQ(sheetloom_text::roman(n, true), to_utf8(u)) << n;
    ASSERT_EQ(sheetloom_text::roman(n, false), to_utf8(l)) << n;
  }
}

// The script digits against ICU's numbering systems of the same names, with
// grouping off, and the Chinese numerals against ICU's Chinese cardinal
// spell-out, which writes a skipped place as 〇 where ours writes 零.
TEST(Autonum, ScriptDigitsAndChineseNumeralsEqualIcusUpToTheLargest) {
  const struct {
    const char* scheme;
    const char* locale;
  } systems[] = {
      {"ea1JpnKorPlain", "en@numbers=hanidec"},
      {"arabicDbPlain", "en@numbers=fullwide"},
      {"thaiNumPlain", "en@numbers=thai"},
      {"hindiNumPlain", "en@numbers=deva"},
  };
  std::vector<std::unique_ptr<icu::NumberFormat>> formats;
  for (const auto& system : systems) {
    UErrorCode status = U_ZERO_ERROR;
    formats.emplace_back(icu::NumberFormat::createInstance(icu::Locale(system.locale), status));
    ASSERT_TRUE(U_SUCCESS(status)) << system.locale;
    formats.back()->setGroupingUsed(false);
  }
  auto chinese = icu_rules(icu::URBNF_SPELLOUT, "zh", "%spellout-cardinal");
  ASSERT_TRUE(chinese);
  for (std::uint32_t n = 1; n <= 99'999; ++n) {
    for (std::size_t i = 0; i < formats.size(); ++i) {
      icu::UnicodeString text;
      formats[i]->format(static_cast<int32_t>(n), text);
      ASSERT_EQ(autonum(systems[i].scheme, n), to_utf8(text)) << systems[i].scheme << " " << n;
    }
    icu::UnicodeString spelled;
    chinese->format(static_cast<int32_t>(n), spelled);
    spelled.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x3007)), icu::UnicodeString(static_cast<UChar>(0x96F6)));
    ASSERT_EQ(autonum("ea1ChsPlain", n), to_utf8(spelled)) << n;
  }
}

}  // namespace

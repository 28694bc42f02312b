// Matching without fonts: the substitute table, metric twins, a
// document's replacement names and variation styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/match.h"

namespace {

using namespace sheetloom_fonts;

// Packs four characters into a 32-bit tag with the first in the top byte, so "wght" gives
// 0x77676874. The five-element array parameter takes a four-character literal with its terminator
// and rejects other lengths at compile time. Each character passes through an unsigned byte first,
// since a negative char would otherwise spread its sign over the higher bytes.
constexpr std::uint32_t tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

// Copies the views into owned strings, keeping their order, so that a whole list can be compared
// with a literal one.
std::vector<std::string> names(std::span<const std::string_view> list) { return {list.begin(), list.end()}; }

// A row passes only if the complete list matches, order included, because the order ranks the
// substitutes. The case of the request does not carry over: "helvetica neue" gets the table's own
// spelling "Helvetica Neue" back.
TEST(Substitutes, FollowTheTableInAnyAsciiCase) {
  struct Case {
    const char* family;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Calibri", {"Carlito", "Liberation Sans", "Arial", "Inter"}},
      {"CALIBRI LIGHT", {"Carlito", "Liberation Sans", "Arial", "Inter"}},
      {"Cambria Math", {"Caladea", "Liberation Serif", "Times New Roman", "Merriweather"}},
      {"Times New Roman", {"Liberation Serif", "Times New Roman", "Times", "Merriweather"}},
      {"helvetica neue", {"Liberation Sans", "Arial", "Helvetica Neue", "Helvetica", "Inter"}},
      {"Consolas", {"Liberation Mono", "Courier New", "Menlo", "Courier"}},
      {"Aptos Display", {"Inter", "Helvetica Neue", "Arial", "Liberation Sans"}},
      {"Segoe UI Semibold", {"Inter", "Helvetica Neue", "Arial", "Liberation Sans"}},
      {"Century Gothic", {"Montserrat", "Poppins", "Avenir Next", "Inter"}},
      {"Palatino Linotype", {"Merriweather", "Liberation Serif", "Georgia"}},
      {"Franklin Gothic Medium", {"Open Sans", "Inter"}},
      {"Nunito Sans", {"Inter"}},
      {"Arial Black", {"Montserrat", "Inter"}},
      {"Lucida Sans Unicode", {"DejaVu Sans", "Verdana", "Tahoma", "Liberation Sans"}},
      {"lucida grande", {"DejaVu Sans", "Verdana", "Tahoma", "Liberation Sans"}},
      // Exact keys only: no trimming, no prefixes, no Unicode case folding.
      {" Calibri", {}},
      {"Calibri Bold", {}},
      {"Foo", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(substitutes(c.family)), c.want) << c.family;
}

// Having substitutes is not enough to have a twin: Consolas has a row in the table above and still
// answers false here.
TEST(Substitutes, MetricTwinsAreTheTenNamedFamilies) {
  for (const char* family : {"Arial", "times", "CALIBRI", "Cambria", "courier", "Helvetica", "Courier New",
                             "cambria math", "Calibri Light", "Times New Roman"}) {
    EXPECT_TRUE(has_metric_twin(family)) << family;
  }
  // Near misses. "Arial Black" and "Helvetica Neue" begin with a twin's name, so matching by
  // prefix would let them through. "Times New Roman CE" shows that script suffixes are not removed
  // here, unlike in document_replacement.
  for (const char* family : {"Aptos", "Inter", "Helvetica Neue", "Arial Black", "Consolas", "", "Times New Roman CE"}) {
    EXPECT_FALSE(has_metric_twin(family)) << family;
  }
}

// There is an answer for every row, with Calibri for names that lead nowhere. A script suffix
// counts in any ASCII case but must match exactly: "Arial TUR" gives Arial, while "Arial CE2"
// gives Calibri. What stands before the suffix must be known too, so "Foo Cyr" and " CE" also end
// at Calibri.
TEST(DocumentReplacement, ScriptSuffixesAndLegacyNames) {
  struct Case {
    const char* family;
    const char* want;
  };
  const Case cases[] = {
      {"Helv", "Arial"},
      {"Liberation Sans", "Arial"},
      {"Tms Rmn", "Times New Roman"},
      {"LIBERATION SERIF", "Times New Roman"},
      {"Times New Roman CE", "Times New Roman"},
      {"Courier New Cyr", "Courier New"},
      {"Arial Cyr", "Arial"},
      {"arial greek", "Arial"},
      {"Arial Baltic", "Arial"},
      {"Arial TUR", "Arial"},
      {"Foo Cyr", "Calibri"},
      {" CE", "Calibri"},
      {"Arial CE2", "Calibri"},
      {"Wingdings 3", "Calibri"},
      {"", "Calibri"},
  };
  for (const auto& c : cases) EXPECT_EQ(document_replacement(c.family), c.want) << c.family;
}

TEST(VariationStyles, ParseBaseAndAxes) {
  // The base is the text before the brace with blanks and tabs trimmed at both ends; the space
  // inside "Semi Bold" stays. Without a brace the whole style is the base.
  EXPECT_EQ(variation_base("Bold{wght:650}"), "Bold");
  EXPECT_EQ(variation_base("  Semi Bold \t{wght:650}"), "Semi Bold");
  EXPECT_EQ(variation_base("{wght:650}"), "");
  EXPECT_EQ(variation_base("Bold"), "Bold");

  struct Case {
    const char* style;
    std::vector<AxisValue> want;
  };
  // Blanks around tags and numbers are ignored, and surplus closing braces do no harm. A repeated
  // axis leaves one entry with the last value, so 300 followed by 700 gives 700 alone. The
  // fractions 80.5 and .5 are exact in binary, which lets the floats be compared for equality.
  const Case cases[] = {
      {"Bold{wght:650}", {{tag("wght"), 650}}},
      {"Bold{wght:650,wdth:80}", {{tag("wght"), 650}, {tag("wdth"), 80}}},
      {"Bold{ wght : 650 , wdth:80.5 }", {{tag("wght"), 650}, {tag("wdth"), 80.5f}}},
      {"Bold{wght:650}}}", {{tag("wght"), 650}}},
      {"Bold{wght:300,wght:700}", {{tag("wght"), 700}}},
      {"Italic{slnt:-12,ital:1}", {{tag("slnt"), -12}, {tag("ital"), 1}}},
      {"X{wght:+1e2}", {{tag("wght"), 100}}},
      {"X{opsz:.5}", {{tag("opsz"), 0.5f}}},
      {"X{wght:7}", {{tag("wght"), 7}}},
  };
  for (const auto& c : cases) {
    auto axes = variation_axes(c.style);
    // Must stop the test here, because the next line dereferences the result.
    ASSERT_TRUE(axes) << c.style;
    EXPECT_EQ(*axes, c.want) << c.style;
  }
}

// One bad part voids the whole request: "Bold{wght:650,wdth:nan}" gives no axes at all, not the
// weight by itself.
TEST(VariationStyles, MalformedRequestsAreAbsent) {
  for (const char* style : {
           "Bold",               // no braces at all
           "Bold{wght:650,}",    // trailing comma
           "Bold{}",             // empty braces
           "Bold{",              // nothing after the brace
           "Bold{wgh:650}",      // three-byte tag
           "Bold{weight:650}",   // long tag
           "Bold{wght:abc}",     // no number
           "Bold{wght}",         // no colon
           "Bold{wght:}",        // no value
           "Bold{wght:650 px}",  // trailing text
           "Bold{wght:++650}",   // two signs
           "Bold{wght:0x10}",    // hexadecimal
           "Bold{wght:1e39}",    // beyond a 32-bit float
           // Non-finite values would reach the shaper's fixed-point
           // coordinates: they count as not parsing.
           "Bold{wght:nan}",
           "Bold{wght:NaN}",
           "Bold{wght:inf}",
           "Bold{wght:-inf}",
           "Bold{wght:infinity}",
           "Bold{wght:650,wdth:nan}",
       }) {
    EXPECT_FALSE(variation_axes(style)) << style;
  }
}

}  // namespace

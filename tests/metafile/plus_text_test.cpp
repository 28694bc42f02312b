// EMF+ strings on a real Canvas: estimated character widths, word wrapping,
// glyph indexes turned back into characters, the layout of DrawString
// (lines, alignment, clip) and the glyph runs of DrawDriverString.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "metafile/canvas.h"
#include "metafile/plus.h"
#include "metafile/plus_draw.h"
#include "print_ops.h"
#include "record_writer.h"

namespace plus_text_test {

using namespace sheetloom_metafile;
using sheetloom_metafile::testing::Le;

constexpr std::uint16_t kLiteral = 0x8000;
constexpr std::uint32_t kBlueArgb = 0xFF0000FF;
constexpr Rgba kBlue = rgba(0, 0, 255);

const Text& text_at(const Canvas& c, std::size_t i) { return *std::get<RawText>(c.items.at(i)).text; }

TEST(PlusText, CharacterWidthEstimates) {
  struct Case {
    std::u16string units;
    double em;
  };
  const Case cases[] = {
      {u" !',.:;Ifijlrt|", 0.3},
      {u"MWmw", 0.85},
      {u"AZH09", 0.62},
      {u"\u2E80\u4E2D\uFFFF", 1.0},
      {u"aexz-?\u00E9\u2E7F\t", 0.52},
      {u"\xD83D\xDE00", 0.52},  // each half of a surrogate pair is an x
  };
  for (const Case& c : cases) {
    for (char16_t u : c.units) EXPECT_DOUBLE_EQ(plus::char_em(u), c.em) << static_cast<int>(u);
  }
}

TEST(PlusText, WrappingByEstimatedWidths) {
  struct Case {
    const char* name;
    std::u16string text;
    double width, em;
    std::vector<std::u16string> lines;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"Hello is 22.6 wide, world 24.9, the space 3", u"Hello world", 30, 10, {u"Hello", u"world"}},
      {"both fit", u"Hello world", 51, 10, {u"Hello world"}},
      {"a run of spaces is dropped at the break", u"Hello   world", 30, 10, {u"Hello", u"world"}},
      {"a long word is split unit by unit", u"mmmmm", 20, 10, {u"mm", u"mm", u"m"}},
      {"a long word after a short one", u"a mmmmm", 20, 10, {u"a", u"mm", u"mm", u"m"}},
      {"trailing spaces are trimmed", u"ab   ", 100, 10, {u"ab"}},
      {"an empty text is one empty line", u"", 30, 10, {u""}},
      {"no em size: one line", u"Hello world", 30, 0, {u"Hello world"}},
      {"an infinite width: one line", u"Hello world", inf, 10, {u"Hello world"}},
  };
  for (const Case& c : cases) EXPECT_EQ(plus::wrap_line(c.text, c.width, c.em), c.lines) << c.name;
}

TEST(PlusText, GlyphIndexesOfKnownFamilies) {
  const std::vector<std::uint16_t> he = {43, 72};
  const std::vector<std::uint16_t> ends = {3, 97};
  const std::vector<std::uint16_t> low = {43, 2};
  const std::vector<std::uint16_t> high = {98};
  EXPECT_EQ(plus::glyphs_to_chars("Times New Roman", he), u"He");
  EXPECT_EQ(plus::glyphs_to_chars("  ARIAL\t", he), u"He");
  EXPECT_EQ(plus::glyphs_to_chars("verdana", ends), u" ~");
  EXPECT_EQ(plus::glyphs_to_chars("Courier New", {}), u"");
  EXPECT_EQ(plus::glyphs_to_chars("Arial", low), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("Arial", high), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("Wingdings", he), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("Arial Narrow", he), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("   ", he), std::nullopt);
}

}  // namespace plus_text_test

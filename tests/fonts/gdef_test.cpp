// The GDEF caret reader over hand-made tables: every structure the reader
// follows is laid out here byte for byte, so each bound can be broken on
// purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fonts/gdef.h"

namespace {

using sheetloom_fonts::gdef::ligature_carets;
using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits of v high byte first, as font tables store them: 300 becomes 0x01 0x2C.
// The table grows with zeros when needed, so fields can be written in any order, and a field
// already there is overwritten.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// One caret value record: its format and the 16-bit word after it.
struct Caret {
  std::uint16_t format;
  // Signed, because a caret may lie left of the origin. In format 2 the word is the number of a
  // contour point, not a coordinate.
  std::int16_t value;
};

struct Ligature {
  std::vector<Caret> carets;
};

// A GDEF table: 12-byte header, then the ligature caret list at 12 with
// its coverage (format 1 over `glyphs`, or format 2 as one range starting
// at glyphs[0]), then one LigGlyph per ligature.
Bytes gdef_table(std::vector<std::uint16_t> glyphs, std::vector<Ligature> ligatures, int coverage_format = 1) {
  // The header fields not set below stay 0, which means that the table has no such part. For one
  // glyph with one format 1 caret the layout is: caret list at 12, coverage at 18, ligature record
  // at 24, caret value at 28, end at 32. The broken tables further down patch these places.
  Bytes b(12, 0);
  put16(b, 0, 1);
  put16(b, 8, 12);  // ligature caret list
  const std::size_t list = 12;
  put16(b, list + 2, static_cast<std::uint16_t>(ligatures.size()));
  // The coverage follows the list's coverage offset, its count and one 16-bit offset per ligature.
  std::size_t at = list + 4 + 2 * ligatures.size();
  // Coverage.
  put16(b, list, static_cast<std::uint16_t>(at - list));
  if (coverage_format == 1) {
    put16(b, at, 1);
    put16(b, at + 2, static_cast<std::uint16_t>(glyphs.size()));
    for (std::size_t i = 0; i < glyphs.size(); ++i) put16(b, at + 4 + 2 * i, glyphs[i]);
    at += 4 + 2 * glyphs.size();
  } else {
    put16(b, at, 2);
    put16(b, at + 2, 1);
    put16(b, at + 4, glyphs.front());
    put16(b, at + 6, glyphs.back());
    // The range's first glyph has coverage index 0, so with glyphs 30 to 32 glyph 32 has index 2
    // and gets the third ligature.
    put16(b, at + 8, 0);
    at += 10;
  }
  for (std::size_t i = 0; i < ligatures.size(); ++i) {
    const auto& carets = ligatures[i].carets;
    std::size_t lig = at;
    // Ligature offsets count from the start of the caret list, while the caret offsets below count
    // from their own ligature record.
    put16(b, list + 4 + 2 * i, static_cast<std::uint16_t>(lig - list));
    put16(b, lig, static_cast<std::uint16_t>(carets.size()));
    std::size_t value = lig + 2 + 2 * carets.size();
    for (std::size_t k = 0; k < carets.size(); ++k) {
      put16(b, lig + 2 + 2 * k, static_cast<std::uint16_t>(value - lig));
      put16(b, value, carets[k].format);
      put16(b, value + 2, static_cast<std::uint16_t>(carets[k].value));
      if (carets[k].format == 3) put16(b, value + 4, 0);  // no device table
      // A format 3 record is two bytes longer, for its device table offset.
      value += carets[k].format == 3 ? 6 : 4;
    }
    at = value;
  }
  return b;
}

TEST(GdefCarets, ReadsCoverageAndCaretFormats) {
  const Bytes two_ligatures =
      gdef_table({10, 20}, {Ligature{{{1, 700}, {1, 300}}}, Ligature{{{3, -40}, {2, 5}, {1, 250}}}});
  const Bytes ranged = gdef_table({30, 31, 32}, {Ligature{{{1, 1}}}, Ligature{{{1, 2}}}, Ligature{{{1, 3}}}}, 2);
  struct Case {
    const char* name;
    const Bytes* table;
    std::uint32_t glyph;
    std::vector<std::int32_t> want;
  };
  // The last row would find glyph 30 if the reader cut the glyph number down to 16 bits. Format 2
  // gives no caret, as its point number has no position without the glyph's outline.
  const Case cases[] = {
      {"unsorted carets come back sorted", &two_ligatures, 10, {300, 700}},
      {"format 3 signed, format 2 skipped", &two_ligatures, 20, {-40, 250}},
      {"glyph not covered", &two_ligatures, 15, {}},
      {"glyph above every covered one", &two_ligatures, 21, {}},
      {"range coverage, first glyph", &ranged, 30, {1}},
      {"range coverage, last glyph", &ranged, 32, {3}},
      {"range coverage, outside", &ranged, 33, {}},
      {"glyph ids above 16 bits are never covered", &ranged, 0x10000 + 30, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ligature_carets(*c.table, c.glyph), c.want) << c.name;
}

TEST(GdefCarets, KeepsTheFirst64Carets) {
  Ligature many;
  // The carets run down from 1000 to 901. The first 64 stored are 1000 to 937, so the smallest
  // left is 937; sorting before the cut would keep 901 to 964 instead.
  for (int i = 0; i < 100; ++i) many.carets.push_back({1, static_cast<std::int16_t>(1000 - i)});
  auto carets = ligature_carets(gdef_table({5}, {many}), 5);
  ASSERT_EQ(carets.size(), 64u);
  EXPECT_EQ(carets.front(), 1000 - 63);
  EXPECT_EQ(carets.back(), 1000);
}

TEST(GdefCarets, BrokenTablesGiveNoCarets) {
  const Bytes good = gdef_table({10}, {Ligature{{{1, 500}}}});
  // The unbroken table must give its caret, or the cases below could pass for the wrong reason.
  ASSERT_EQ(ligature_carets(good, 10), std::vector<std::int32_t>{500});

  struct Case {
    const char* name;
    Bytes table;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  // One byte less than the 12-byte header.
  cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 11)});
  {
    Bytes b = good;
    put16(b, 8, 0);
    cases.push_back({"no caret list", b});
  }
  {
    Bytes b = good;
    // The offset points exactly at the end, the first position where nothing can be read.
    put16(b, 8, static_cast<std::uint16_t>(b.size()));
    cases.push_back({"caret list past the end", b});
  }
  {
    Bytes b = good;
    put16(b, 12, 0xFFF0);
    cases.push_back({"coverage past the end", b});
  }
  {
    Bytes b = good;
    // Glyph 10 is still covered with index 0, but a count of 0 leaves no ligature for it.
    put16(b, 14, 0);
    cases.push_back({"coverage index beyond the ligature count", b});
  }
  {
    Bytes b = good;
    put16(b, 16, 0xFFF0);
    cases.push_back({"ligature record past the end", b});
  }
  {
    Bytes b = good;
    std::size_t coverage = 12 + 6;
    put16(b, coverage, 7);
    cases.push_back({"unknown coverage format", b});
  }
  {
    Bytes b = good;
    std::size_t coverage = 12 + 6;
    // 9000 glyph numbers would need 18,000 bytes, far more than the 32 of this table.
    put16(b, coverage + 2, 9000);
    cases.push_back({"glyph array longer than the table", b});
  }
  {
    // The ligature record claims 3 carets but the table ends after one.
    Bytes b = good;
    // The list's start at 12, plus 6 bytes of list with one ligature, plus 6 bytes of coverage
    // with one glyph.
    std::size_t lig = 12 + 6 + 6;
    put16(b, lig, 3);
    // Only the count and the first caret offset remain, 28 bytes in all.
    b.resize(lig + 4);
    cases.push_back({"caret array past the end", b});
  }
  for (const auto& c : cases) EXPECT_TRUE(ligature_carets(c.table, 10).empty()) << c.name;
}

TEST(GdefCarets, SkipsCaretValuesThatCannotBeRead) {
  // The third caret has the unknown format 9 and the first is broken below, so only 600 is left:
  // one unreadable caret must not cost the ligature its others.
  Bytes b = gdef_table({10}, {Ligature{{{1, 500}, {1, 600}, {9, 700}}}});
  std::size_t lig = 12 + 6 + 6;
  put16(b, lig + 2, 0xFFF0);  // first caret's record past the end
  EXPECT_EQ(ligature_carets(b, 10), std::vector<std::int32_t>{600});
}

}  // namespace

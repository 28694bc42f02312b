/*
 * Tests how style names turn into weight and slant, how family names compare, which faces a font
 * database holds and what outlines it draws. Apart from the check of the global database, each
 * database test makes its own through with_font_dirs, so faces added in one do not show up in
 * another. The compiled-in face comes first in loaded_faces and added faces follow in the order
 * they were given, which is why the tests fetch their own face at index 1. Expected glyph boxes
 * come from fontTools, run as a separate process.
 */
#include "fonts/fontdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "font_files.h"

namespace sheetloom_fonts {
namespace {

TEST(StyleWords, WeightAndItalicFollowTheFirstContainedWord) {
  struct Case {
    std::string_view style;
    float weight;
    bool italic;
  };
  // Several rows hold more than one known word, so the order of the lookup matters: "SemiBold"
  // also contains "bold" and "ExtraLight" contains "light", yet they must give 600 and 200. "It"
  // counts as italic while "Itx" does not, so it is no plain substring match. A name with no known
  // word gives 400 and upright.
  const Case cases[] = {
      {"Regular", 400, false},
      {"SemiBold Italic", 600, true},
      {"Extra Light", 300, false},  // "extralight" is not contained with the space
      {"ExtraLight", 200, false},
      {"UltraBold", 800, false},
      {"Hairline", 100, false},
      {"Thin Oblique", 100, true},
      {"Medium", 500, false},
      {"Bold", 700, false},
      {"Heavy", 900, false},
      {"It", 400, true},
      {"Itx", 400, false},
      {"BLAC\u212A", 900, false},       // KELVIN SIGN lower-cases to "k"
      {"\u0130talic", 400, false},       // dotted capital I lower-cases to "i" and a combining dot
      {"", 400, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(style_weight(c.style), c.weight) << c.style;
    EXPECT_EQ(style_italic(c.style), c.italic) << c.style;
  }
}

TEST(FamilyNames, CompareAsciiCaseInsensitively) {
  EXPECT_TRUE(ascii_iequal("DejaVu Sans", "dejavu SANS"));
  // A trailing space makes the names differ, so nothing is trimmed.
  EXPECT_FALSE(ascii_iequal("DejaVu Sans", "DejaVu Sans "));
  EXPECT_FALSE(ascii_iequal("\u00C9", "\u00E9"));  // only ASCII letters fold
}


TEST(Database, StartsWithTheCompiledInFaceOnly) {
  const auto db = FontDb::with_font_dirs({"/nowhere"});
  const auto faces = db->loaded_faces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0]->family, "Ubuntu");
  EXPECT_EQ(faces[0]->style, "Light");
  EXPECT_TRUE(db->is_loaded("UBUNTU"));
  EXPECT_TRUE(db->is_loaded("ubuntu light"));  // its legacy family
  // The start of a family name is not enough for a match.
  EXPECT_FALSE(db->is_loaded("Ubuntu Lig"));
  EXPECT_EQ(db->font_dirs(), (std::vector<std::filesystem::path>{"/nowhere"}));
  // The listed folder yields no rows and no error, though font_dirs still reports it as given.
  EXPECT_TRUE(db->catalog_rows().empty());
}

TEST(Database, AddsEachFaceOnce) {
  const auto db = FontDb::with_font_dirs({});
  const auto dejavu = testing::read_bytes(testing::kDejaVu);
  // The result counts the faces that were new, not the files handed in.
  EXPECT_EQ(db->add_fonts({dejavu, testing::read_bytes(testing::kLiberationBold)}), 2u);
  EXPECT_EQ(db->add_fonts({dejavu}), 0u);
  EXPECT_EQ(db->add_fonts({dejavu, dejavu}), 0u);
  // Bytes that are no font, and no bytes at all, are passed over without a failure.
  EXPECT_EQ(db->add_fonts({{1, 2, 3}, {}}), 0u);
  const auto faces = db->loaded_faces();
  // The compiled-in face plus the two added by the first call; the later calls left the list
  // alone.
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[1]->family, "DejaVu Sans");
  EXPECT_EQ(faces[2]->family, "Liberation Sans");
  EXPECT_TRUE(db->is_loaded("liberation sans"));

  // One call handing the same file twice adds its faces once, too.
  const auto other = FontDb::with_font_dirs({});
  EXPECT_EQ(other->add_fonts({dejavu, dejavu}), 1u);
}

TEST(Database, GlobalIsOneDatabase) {
  EXPECT_EQ(&FontDb::global(), &FontDb::global());
  EXPECT_TRUE(FontDb::global().is_loaded("Ubuntu"));
}

// The glyph box as python3-fonttools reads it from glyf: xMin yMin xMax yMax.
std::vector<double> glyf_box(const char* path, char32_t c) {
  // The script sits inside double quotes on the shell's command line, so its Python strings use
  // single quotes. The code point is passed in decimal, for example 233 for U+00E9.
  const std::string script = "import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                             "g = f['glyf'][f.getBestCmap()[int(sys.argv[2])]]; "
                             "print(g.xMin, g.yMin, g.xMax, g.yMax)";
  const std::string out = testing::run(std::string(FONTS_PYTHON) + " -c \"" + script + "\" " + path + " " +
                                       std::to_string(static_cast<std::uint32_t>(c)));
  std::vector<double> box;
  // at(0) throws when the tool printed nothing, so a missing python3 or fontTools fails the test
  // here.
  for (const auto& field : testing::split(testing::lines(out).at(0), ' ')) box.push_back(std::stod(field));
  return box;
}

TEST(Outlines, AreInFontUnitsWithYDown) {
  const auto db = FontDb::with_font_dirs({});
  db->add_fonts({testing::read_bytes(testing::kDejaVu)});
  const FacePtr face = db->loaded_faces().at(1);
  for (char32_t c : {U'H', U'o', U'\u00E9'}) {
    const auto path = db->outline(*face, face->glyph_for(c));
    ASSERT_TRUE(path && !path->empty());
    const auto box = path->bounds();
    const auto expected = glyf_box(testing::kDejaVu, c);
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->x0, expected[0], 1.0);
    // The font's y axis points up and the outline's points down, so top and bottom swap as well as
    // change sign: a glyf box from yMin 0 to yMax 1400 must come back as y0 = -1400 and y1 = 0.
    EXPECT_NEAR(box->y0, -expected[3], 1.0);
    EXPECT_NEAR(box->x1, expected[2], 1.0);
    EXPECT_NEAR(box->y1, -expected[1], 1.0);
    EXPECT_EQ(path->elements().front().verb, sheetloom_geom::Verb::move);
    EXPECT_EQ(path->elements().back().verb, sheetloom_geom::Verb::close);
  }
  // 'o' is two closed contours drawn with quadratics.
  const auto o = db->outline(*face, face->glyph_for(U'o'));
  // Each contour ends in one close, so counting them counts the contours.
  EXPECT_EQ(std::ranges::count(o->elements(), sheetloom_geom::Verb::close, &sheetloom_geom::PathEl::verb), 2);
  EXPECT_GT(std::ranges::count(o->elements(), sheetloom_geom::Verb::quad, &sheetloom_geom::PathEl::verb), 0);

  // A glyph without contours, a glyph number beyond the font and a face without data must each
  // give an empty path, not a null pointer.
  EXPECT_TRUE(db->outline(*face, face->glyph_for(U' '))->empty());
  EXPECT_TRUE(db->outline(*face, 999'999)->empty());
  EXPECT_TRUE(db->outline(FontFace{}, 3)->empty());
}

TEST(Outlines, CubicsOfACffFace) {
  const auto db = FontDb::with_font_dirs({});
  db->add_fonts({testing::read_bytes(testing::kInter)});
  const FacePtr face = db->loaded_faces().at(1);
  const auto path = db->outline(*face, face->glyph_for(U'o'));
  EXPECT_GT(std::ranges::count(path->elements(), sheetloom_geom::Verb::cubic, &sheetloom_geom::PathEl::verb), 0);
  // The top of the letter lies above the baseline, which is negative with y down.
  EXPECT_LT(path->bounds()->y0, 0);
}

TEST(Outlines, AreCachedAndTheFullCacheIsEmptied) {
  const auto db = FontDb::with_font_dirs({});
  const FacePtr face = db->loaded_faces().at(0);
  const auto first = db->outline(*face, face->glyph_for(U'A'));
  EXPECT_EQ(db->outline(*face, face->glyph_for(U'A')).get(), first.get());
  EXPECT_EQ(db->cached_outlines(), 1u);
  // Glyph numbers from 100,000 up lie beyond what a 16-bit glyph count can reach, so they cannot
  // collide with 'A' or 'B'. Their empty outlines take up cache entries too, which is what fills
  // the cache.
  for (std::uint32_t glyph = 100'000; db->cached_outlines() < FontDb::kOutlineCacheLimit; ++glyph) {
    db->outline(*face, glyph);
  }
  EXPECT_EQ(db->outline(*face, face->glyph_for(U'A')).get(), first.get());  // still cached
  // A hit leaves the full cache alone, but this miss empties it before storing 'B', hence the
  // count of 1.
  const auto fresh = db->outline(*face, face->glyph_for(U'B'));
  EXPECT_EQ(db->cached_outlines(), 1u);
  // first still holds the old path, so the redrawn one cannot reuse its address. The next line
  // checks that the two are equal in content.
  EXPECT_NE(db->outline(*face, face->glyph_for(U'A')).get(), first.get());
  EXPECT_EQ(*db->outline(*face, face->glyph_for(U'A')), *first);
}

}  // namespace
}  // namespace sheetloom_fonts

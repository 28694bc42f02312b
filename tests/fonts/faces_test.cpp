/*
 * Checks how font bytes become faces: enumerate_faces lists the family, style, index and
 * coordinates found in a buffer, and make_face turns one such entry into a usable face, or null
 * when it cannot. The cases run from the compiled-in font through variable instances and broken
 * input to character lookup, advances and ids. Several tests read fonts from fixed folders under
 * /usr/share/fonts/truetype, so those files must be installed. Faces made from one FontData share
 * its buffer, while each gets an id of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <hb.h>

#include "fonts/fontdb.h"
#include "font_files.h"

namespace sheetloom_fonts {
namespace {

using testing::read_bytes;

// Its names and metrics against fontTools and ttx are in
// face_facts_check_test.cpp; here what the renaming must keep and drop.
TEST(Faces, TheCompiledInFaceIsOpenSansLightRenamed) {
  const auto bytes = std::vector<std::uint8_t>(compiled_in_font().begin(), compiled_in_font().end());
  EXPECT_EQ(enumerate_faces(bytes), (std::vector<FaceInfo>{{"Ubuntu", "Light", 0, {}}}));
  const FacePtr face = make_face(FontData::compiled_in(), 0, "Ubuntu", "Light", {});
  ASSERT_TRUE(face);
  EXPECT_EQ(face->weight, 300);
  EXPECT_FALSE(face->italic);
  const auto source = read_bytes("/usr/share/fonts/truetype/open-sans/OpenSans-Light.ttf");
  const FacePtr original = make_face(FontData::shared(source), 0, "Open Sans", "Light", {});
  ASSERT_TRUE(original);
  EXPECT_EQ(face->units_per_em, original->units_per_em);
  EXPECT_EQ(face->ascent_ratio, original->ascent_ratio);
  // Equal glyph ids show that the renamed copy still maps this character to the same slot as the
  // source font.
  EXPECT_EQ(face->glyph_for(U'g'), original->glyph_for(U'g'));
  // HarfBuzz hands back an empty blob for a table the font lacks, so length 0 means the signature
  // table is gone. A signature made over the original bytes would not fit the renamed ones.
  EXPECT_EQ(hb_blob_get_length(hb_face_reference_table(face->font_ref(), HB_TAG('D', 'S', 'I', 'G'))), 0u);

  const FacePtr& last = last_resort_face();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->family, "Ubuntu");
  EXPECT_EQ(last->style, "Regular");
  // The weight stays 300 although the style reads "Regular", so it cannot be taken from the style
  // word here.
  EXPECT_EQ(last->weight, 300);
  EXPECT_EQ(last->legacy, (std::pair<std::string, std::string>{"Ubuntu Light", "Regular"}));
  EXPECT_TRUE(last->data.is_compiled_in());
  // Repeated calls must yield the same object, not an equal copy.
  EXPECT_EQ(last.get(), last_resort_face().get());
  EXPECT_TRUE(last->covers(U'A'));
}

std::string fixture(const char* name) { return std::string(FONT_FIXTURES_DIR) + "/" + name; }

TEST(Faces, NamedInstancesBecomeFacesOfTheirOwn) {
  const auto bytes = read_bytes(fixture("variable.ttf"));
  const auto infos = enumerate_faces(bytes);
  const std::uint32_t wght = HB_TAG('w', 'g', 'h', 't');
  // Both entries have index 0; only the style and the coordinates tell the instances apart, so
  // make_face needs the coordinates passed along.
  ASSERT_EQ(infos, (std::vector<FaceInfo>{{"Fixture Variable", "Regular", 0, {{wght, 400}}},
                                          {"Fixture Variable", "Bold", 0, {{wght, 700}}}}));
  const FontData data = FontData::shared(bytes);
  const FacePtr regular = make_face(data, 0, infos[0].family, infos[0].style, infos[0].coords);
  const FacePtr bold = make_face(data, 0, infos[1].family, infos[1].style, infos[1].coords);
  ASSERT_TRUE(regular && bold);
  EXPECT_EQ(regular->weight, 400);
  EXPECT_EQ(bold->weight, 700);
  EXPECT_FALSE(bold->legacy.has_value());
  EXPECT_EQ(regular->location, std::vector<int>{0});
  // Locations are normalized axis positions in units of 1/16384, with 0 as the axis default. Bold
  // sits at 0.6, and 0.6 * 16384 = 9830.4 rounds to 9830.
  EXPECT_EQ(bold->location, std::vector<int>{static_cast<int>(std::lround(0.6 * 16384))});

  // An instance draws and measures at its own location; an explicit
  // weight in the style words counts when no axis says otherwise.
  const auto db = FontDb::with_font_dirs({});
  const std::uint32_t glyph = regular->glyph_for(U'A');
  // Glyph 0 is the missing-glyph slot; without this check the outlines compared below might not be
  // those of the letter.
  ASSERT_NE(glyph, 0u);
  EXPECT_NE(*db->outline(*regular, glyph), *db->outline(*bold, glyph));
  // Only a width coordinate is given, so 600 has to come from "SemiBold" and the slant from
  // "Italic".
  const FacePtr by_words = make_face(data, 0, "Fixture Variable", "SemiBold Italic", {{HB_TAG('w', 'd', 't', 'h'), 90}});
  ASSERT_TRUE(by_words);
  EXPECT_EQ(by_words->weight, 600);
  EXPECT_TRUE(by_words->italic);
  const FacePtr slanted = make_face(data, 0, "Fixture Variable", "Regular",
                                    {{HB_TAG('s', 'l', 'n', 't'), -12}, {HB_TAG('i', 't', 'a', 'l'), 0}});
  EXPECT_FALSE(slanted->italic);  // "ital" comes before "slnt"
}

TEST(Faces, BytesThatAreNoFontGiveNoFaces) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {'t', 't', 'c', 'f'},
      {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},  // a collection claiming 4 billion members
      {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                       // a font without tables
      std::vector<std::uint8_t>(1000, 0xAB),
  };
  for (const auto& bytes : cases) {
    EXPECT_TRUE(enumerate_faces(bytes).empty());
    EXPECT_EQ(make_face(FontData::shared(bytes), 0, "X", "Regular", {}), nullptr);
  }
  const auto dejavu = read_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // The font itself is valid but holds a single face, so index 1 is what makes this fail.
  EXPECT_EQ(make_face(FontData::shared(dejavu), 1, "X", "Regular", {}), nullptr);
}

TEST(Faces, ServicesAnswerFromTheCharacterMap) {
  const auto bytes = read_bytes("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf");
  const FacePtr face = make_face(FontData::shared(bytes), 0, "Noto Sans Hebrew", "Regular", {});
  ASSERT_TRUE(face);
  EXPECT_TRUE(face->covers(U'\u05D0'));
  EXPECT_FALSE(face->covers(U'\u4E00'));
  EXPECT_FALSE(face->covers(U'\U0001F600'));
  EXPECT_NE(face->glyph_for(U'\u05D0'), 0u);
  EXPECT_EQ(face->glyph_for(U'\u4E00'), 0u);
  EXPECT_GT(face->advance(face->glyph_for(U'\u05D0')), 0);
  // A glyph id past the end of the font gets half an em, for example 500 in a font of 1000 units
  // per em.
  EXPECT_EQ(face->advance(1'000'000), face->units_per_em * 0.5);
  EXPECT_FALSE(face->is_color());
  EXPECT_TRUE(face->variation_location().empty());
  EXPECT_NE(face->shaper_ref(), nullptr);

  const FontFace blank;  // no bytes behind it: neutral answers
  EXPECT_FALSE(blank.covers(U'a'));
  EXPECT_EQ(blank.glyph_for(U'a'), 0u);
  EXPECT_EQ(blank.advance(3), blank.units_per_em * 0.5);
  EXPECT_FALSE(blank.is_color());
}

TEST(Faces, IdsAreUniqueAndRising) {
  const auto bytes = read_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const FontData data = FontData::shared(bytes);
  const FacePtr a = make_face(data, 0, "DejaVu Sans", "Book", {});
  // The same data and names are used twice on purpose: make_face builds a new face each time, and
  // the later one has the higher id. FontDb::loaded_fallback is given such an id to leave one face
  // out, so two faces must not share one.
  const FacePtr b = make_face(data, 0, "DejaVu Sans", "Book", {});
  ASSERT_TRUE(a && b);
  EXPECT_LT(a->id, b->id);
  EXPECT_EQ(a->data.bytes().data(), b->data.bytes().data());  // one buffer shared
}

}  // namespace
}  // namespace sheetloom_fonts

// Families and styles turned into faces over a fixed font folder: the
// metric twins Debian ships for Office's families, the replacement names
// of documents, nearest styles, legacy names and variation instances.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "font_folder.h"
#include "fonts/fontdb.h"
#include "fonts/match.h"

namespace sheetloom_fonts {
namespace {

class Matching : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto files = testing::debian_choice_fonts();
    files.push_back(std::filesystem::path(FONT_FIXTURES_DIR) / "variable.ttf");
    folder_ = new testing::FontFolder(files);
    db_ = FontDb::with_font_dirs({folder_->path()}).release();
  }
  static void TearDownTestSuite() {
    delete db_;
    delete folder_;
  }

  static testing::FontFolder* folder_;
  static FontDb* db_;
};

testing::FontFolder* Matching::folder_ = nullptr;
FontDb* Matching::db_ = nullptr;

TEST_F(Matching, DocumentFamiliesReachDebiansTwins) {
  struct Case {
    const char* family;
    const char* style;
    const char* want_family;
    const char* want_style;
  };
  const Case cases[] = {
      {"Calibri", "Bold", "Carlito", "Bold"},
      {"Calibri", "Bold Italic", "Carlito", "Bold Italic"},
      {"calibri light", "italic", "Carlito", "Italic"},
      {"Cambria", "Regular", "Caladea", "Regular"},
      {"Cambria Math", "Bold", "Caladea", "Bold"},
      {"Arial", "Bold", "Liberation Sans", "Bold"},
      {"Times New Roman", "Regular", "Liberation Serif", "Regular"},
      {"Times New Roman CE", "Regular", "Liberation Serif", "Regular"},
      {"Courier New Cyr", "Regular", "Liberation Mono", "Regular"},
      {"Arial Cyr", "Bold", "Liberation Sans", "Bold"},
      {"Foo Cyr", "Regular", "Carlito", "Regular"},
      {"Helv", "Regular", "Liberation Sans", "Regular"},
      {"", "Regular", "Carlito", "Regular"},
      {"Aptos", "Regular", "Inter", "Regular"},
      {"Aptos Display", "Bold", "Inter", "Bold"},
      // Missing families the substitute table knows keep their own row
      // instead of becoming Calibri: Segoe UI and Verdana go to Inter,
      // Georgia to a serif, the wide Lucida Sans families to DejaVu Sans.
      {"Segoe UI", "Regular", "Inter", "Regular"},
      {"Verdana", "Bold", "Inter", "Bold"},
      {"Georgia", "Regular", "Liberation Serif", "Regular"},
      {"Gill Sans MT", "Regular", "Inter", "Regular"},
      {"Lucida Sans Unicode", "Regular", "DejaVu Sans", "Book"},
      {"Lucida Sans", "Bold", "DejaVu Sans", "Bold"},
      {"Lucida Grande", "Regular", "DejaVu Sans", "Book"},
      // Only names the table does not know become Calibri.
      {"Nonesuch Sans", "Regular", "Carlito", "Regular"},
      // A cloud family without substitutes goes to the fixed families.
      {"Grandview", "Regular", "Inter", "Regular"},
      // A family the machine has is used as written.
      {"DejaVu Sans", "Bold", "DejaVu Sans", "Bold"},
  };
  for (const auto& c : cases) {
    FacePtr face = db_->document_face(c.family, c.style);
    ASSERT_TRUE(face) << c.family;
    EXPECT_EQ(face->family, c.want_family) << c.family << " " << c.style;
    EXPECT_EQ(face->style, c.want_style) << c.family << " " << c.style;
  }
}

TEST_F(Matching, SubstitutesReachInter) {
  for (const char* family : {"Segoe UI", "Segoe UI Light", "Aptos Narrow", "Tahoma", "Roboto", "Franklin Gothic Book"}) {
    EXPECT_EQ(db_->face(family, "Regular")->family, "Inter") << family;
  }
  EXPECT_EQ(db_->face("Calibri", "Bold")->family, "Carlito");
  EXPECT_EQ(db_->face("Times", "Regular")->family, "Liberation Serif");
}

TEST_F(Matching, NearestStyleAmongLoadedFaces) {
  ASSERT_TRUE(db_->try_family("Inter", "Regular"));
  struct Case {
    const char* style;
    const char* want;
  };
  const Case cases[] = {
      {"regular", "Regular"},
      {"SEMI BOLD", "Semi Bold"},
      // 500 is 100 from both Regular and Semi Bold: the one loaded first
      // (files in name order: Inter-Regular before Inter-SemiBold) wins.
      {"Medium", "Regular"},
      {"Heavy", "Bold"},
      {"Thin", "Light"},
      // The slant costs more than any weight: an italic request takes the
      // only italic face, whatever its weight.
      {"Bold Italic", "Italic"},
      {"Light Oblique", "Italic"},
  };
  for (const auto& c : cases) {
    FacePtr face = db_->find("Inter", c.style);
    ASSERT_TRUE(face) << c.style;
    EXPECT_EQ(face->style, c.want) << c.style;
  }
  // Only upright faces loaded: every candidate pays the same 1000, so the
  // nearest weight decides.
  ASSERT_TRUE(db_->try_family("Caladea", "Regular"));
  EXPECT_EQ(db_->find("caladea", "Bold Italic")->style, "Bold");
  EXPECT_EQ(db_->find("CALADEA", "italic")->style, "Regular");
}

TEST_F(Matching, LegacyNamesFindTheCompiledInFace) {
  FacePtr face = db_->find("Ubuntu Light", "Regular");
  ASSERT_TRUE(face);
  EXPECT_EQ(face->family, "Ubuntu");
  EXPECT_EQ(face, db_->find("ubuntu light", "Italic")) << "falls back to the face's style rules";
  EXPECT_FALSE(db_->find("Ubuntu Lite", "Regular"));
}

TEST_F(Matching, FamiliesOnlyInTheCatalogue) {
  EXPECT_TRUE(db_->has_family("noto sans hebrew"));
  EXPECT_TRUE(db_->has_family("Ubuntu"));
  EXPECT_FALSE(db_->has_family("Noto Color Emoji")) << "bitmap-only fonts are not catalogued";
  EXPECT_FALSE(db_->has_family("Calibri"));
  EXPECT_FALSE(db_->try_family("Calibri", "Regular"));
  // Never failing: an unknown family ends at the first fixed family.
  EXPECT_EQ(db_->face("Nonesuch", "Bold")->family, "Inter");
  EXPECT_EQ(db_->face("Nonesuch", "Bold")->style, "Bold");
}

TEST_F(Matching, VariationRequestsMakeOneInstance) {
  FacePtr bold = db_->try_family("Fixture Variable", "Bold");
  ASSERT_TRUE(bold);
  ASSERT_EQ(bold->style, "Bold");

  FacePtr instance = db_->find("Fixture Variable", "Bold{wght:650}");
  ASSERT_TRUE(instance);
  EXPECT_NE(instance, bold);
  EXPECT_EQ(instance->style, "Bold{wght:650}");
  EXPECT_EQ(instance->weight, 650);
  EXPECT_EQ(db_->find("fixture variable", "Bold{wght:650}"), instance) << "made once, found later";
  std::size_t loaded = db_->loaded_faces().size();
  EXPECT_EQ(db_->find("Fixture Variable", "Bold{wght:650}"), instance);
  EXPECT_EQ(db_->loaded_faces().size(), loaded);

  // A font without axes answers with its base face.
  FacePtr carlito_bold = db_->try_family("Carlito", "Bold");
  EXPECT_EQ(db_->find("Carlito", "Bold{wght:650}"), carlito_bold);

  for (const char* style : {"Bold{wght:650,}", "Bold{}", "Bold{wgh:650}", "Bold{wght:abc}", "Bold{wght:nan}",
                            "Bold{wght:inf}"}) {
    EXPECT_FALSE(db_->find("Fixture Variable", style)) << style;
    // The never-failing entry carries on past the malformed request.
    EXPECT_TRUE(db_->face("Fixture Variable", style)) << style;
  }
  EXPECT_FALSE(db_->find("Nonesuch", "Bold{wght:650}"));
}

}  // namespace
}  // namespace sheetloom_fonts

// Faces for characters the requested faces lack, over a fixed font folder,
// and ligature carets read from fonts, checked against fontTools.
#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "font_files.h"
#include "font_folder.h"
#include "fonts/fallback.h"
#include "fonts/fontdb.h"

namespace sheetloom_fonts {
namespace {

using fallback::files_read;

class Fallback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::FontFolder(testing::debian_choice_fonts());
    db_ = FontDb::with_font_dirs({folder_->path()}).release();
  }
  static void TearDownTestSuite() {
    delete db_;
    delete folder_;
  }

  static FacePtr cascade(std::u32string_view cluster, std::vector<FacePtr> chain, std::string_view style = "Regular") {
    return db_->cascade(cluster, chain, style);
  }

  static testing::FontFolder* folder_;
  static FontDb* db_;
};

testing::FontFolder* Fallback::folder_ = nullptr;
FontDb* Fallback::db_ = nullptr;

TEST_F(Fallback, ChoosesFacesForWhatTheRequestedFaceLacks) {
  FacePtr carlito = db_->face("Carlito", "Regular");
  FacePtr inter = db_->face("Inter", "Regular");
  ASSERT_EQ(carlito->family, "Carlito");
  ASSERT_EQ(inter->family, "Inter");
  struct Case {
    const char* name;
    std::u32string cluster;
    FacePtr requested;
    const char* want;
  };
  const Case cases[] = {
      {"a letter the face has", U"a", carlito, "Carlito"},
      // Hebrew's own families come before any loaded face that maps it.
      {"Hebrew missing from Inter", U"\u05D0", inter, "Noto Sans Hebrew"},
      {"Hebrew with a point", U"\u05D1\u05BC", carlito, "Noto Sans Hebrew"},
      // Debian's colour emoji font has bitmaps only; the colour search
      // still finds it in the catalogue.
      {"an emoji", U"\U0001F600", carlito, "Noto Color Emoji"},
      {"a family of three joined", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", carlito, "Noto Color Emoji"},
      {"a flag", U"\U0001F1EB\U0001F1F7", carlito, "Noto Color Emoji"},
      {"a thumb with a skin tone", U"\U0001F44D\U0001F3FD", carlito, "Noto Color Emoji"},
      // Text presentation prefers a symbol family, even though Inter and
      // DejaVu Sans map the star too.
      {"a star as text", U"\u2605\uFE0E", carlito, "Noto Sans Symbols2"},
      // Alone, the star goes to the loaded faces, Inter first.
      {"a star", U"\u2605", carlito, "Inter"},
      {"only ignorable characters", U" \u200D", carlito, "Carlito"},
      {"an empty cluster", U"", carlito, "Carlito"},
  };
  for (const auto& c : cases) {
    FacePtr face = cascade(c.cluster, {c.requested});
    ASSERT_TRUE(face) << c.name;
    EXPECT_EQ(face->family, c.want) << c.name;
    EXPECT_TRUE(fallback::covers_cluster(*face, c.cluster)) << c.name;
  }
  EXPECT_EQ(cascade(U" ", {})->family, "Inter") << "nothing requested";
  EXPECT_EQ(cascade(U" ", {}, "Bold")->style, "Bold");
}

TEST_F(Fallback, ARequestedFaceThatCoversIsKept) {
  FacePtr dejavu = db_->face("DejaVu Sans", "Regular");
  FacePtr carlito = db_->face("Carlito", "Regular");
  ASSERT_EQ(dejavu->family, "DejaVu Sans");
  // The first requested face that covers the cluster wins over the
  // symbol families and the script lists.
  EXPECT_EQ(cascade(U"\u2605\uFE0E", {carlito, dejavu}), dejavu);
  EXPECT_EQ(cascade(U"\u05D0", {carlito, dejavu}), dejavu);
  // But for an emoji, where a colour face comes first.
  EXPECT_EQ(cascade(U"\U0001F600", {dejavu})->family, "Noto Color Emoji");
}

TEST_F(Fallback, LoadedFallbackRanksInterThenUprightThenWeight) {
  db_->face("Inter", "Regular");
  db_->face("DejaVu Sans", "Bold");
  FacePtr first = db_->loaded_fallback(U'\u2605', 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->family, "Inter");
  EXPECT_EQ(first->style, "Regular") << "upright and nearest 400 among Inter's faces";
  FacePtr without = db_->loaded_fallback(U'\u2605', first->id);
  ASSERT_TRUE(without);
  EXPECT_NE(without, first);
  EXPECT_FALSE(db_->loaded_fallback(U'\U00050000', 0));
}

// A file search that finds nothing walks the catalogued files once; later
// clusters with its character, and searches of any kind for characters the
// files were seen to lack, read nothing.
TEST_F(Fallback, FileSearchesReadEachFileOnce) {
  // A database of its own: the suite's has read files in other tests.
  auto db = FontDb::with_font_dirs({folder_->path()});
  FacePtr carlito = db->face("Carlito", "Regular");
  auto cascade_on_carlito = [&](std::u32string_view cluster) {
    return db->cascade(cluster, std::span<const FacePtr>(&carlito, 1), "Regular");
  };
  std::set<std::filesystem::path> paths;
  // The plain and system searches read every file but the colour-only.
  for (const auto& row : db->catalog_rows()) {
    if (!row.color_only) paths.insert(row.path);
  }
  struct Case {
    const char* name;
    std::u32string cluster;
    std::size_t reads;
  };
  const Case cases[] = {
      // The system search: no face at all maps the character.
      {"an unmapped character", U"\U00050000", paths.size()},
      // The plain-face search has its own walk, over files already read.
      {"the same as text", U"\U00050000\uFE0E", 0},
      {"another unmapped character", U"\U00050001", 0},
  };
  for (const auto& c : cases) {
    std::uint64_t before = files_read();
    cascade_on_carlito(c.cluster);
    EXPECT_EQ(files_read() - before, c.reads) << c.name;
    before = files_read();
    for (int i = 0; i < 3; ++i) cascade_on_carlito(c.cluster);
    EXPECT_EQ(files_read(), before) << c.name;
  }
  EXPECT_EQ(cascade_on_carlito(U"\U00050000"), carlito) << "nothing maps it: the requested face";
  EXPECT_FALSE(db->system_fallback(U'\U00050000'));
}

// Once the files were read, a search reads only a file whose faces map its
// character: a slide of a few thousand characters that no font has (a
// script this machine lacks) reads every file once, not once a character.
TEST(FallbackFiles, FilesAreReadAgainOnlyForWhatTheyMap) {
  const std::filesystem::path truetype = "/usr/share/fonts/truetype";
  testing::FontFolder folder({truetype / "crosextra" / "Caladea-Regular.ttf",
                              truetype / "crosextra" / "Carlito-Regular.ttf",
                              truetype / "noto" / "NotoSansHebrew-Regular.ttf"});
  auto db = FontDb::with_font_dirs({folder.path()});
  ASSERT_EQ(db->catalog_rows().size(), 3u);
  std::uint64_t before = files_read();
  EXPECT_FALSE(db->system_fallback(U'\U00050100'));
  EXPECT_EQ(files_read() - before, 3u) << "the first search reads every file";
  before = files_read();
  for (char32_t c = 0x50101; c <= 0x50400; ++c) EXPECT_FALSE(db->system_fallback(c));
  EXPECT_EQ(files_read(), before) << "768 more characters no file maps";

  // A Hebrew point only the Hebrew font maps: its file alone is read again,
  // and its face loaded.
  ASSERT_FALSE(db->is_loaded("Noto Sans Hebrew"));
  before = files_read();
  EXPECT_TRUE(db->system_fallback(U'\u05B0'));
  EXPECT_EQ(files_read() - before, 1u);
  EXPECT_TRUE(db->is_loaded("Noto Sans Hebrew"));
}

// A search that found nothing in one database's folders says nothing of
// another's: a private database over a folder that holds the character
// still finds it after a database without it searched in vain.
TEST(FallbackFiles, AMissInOneDatabaseLeavesAnotherToSearch) {
  const std::filesystem::path noto = "/usr/share/fonts/truetype/noto";
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::u32string cluster;
    std::string family;
    // The family the search hands back, or nothing.
    std::string (*search)(FontDb& db, std::u32string_view cluster);
  };
  const Case cases[] = {
      {"plain", noto / "NotoSansHebrew-Regular.ttf", U"ֱ", "Noto Sans Hebrew",
       [](FontDb& db, std::u32string_view cluster) {
         FacePtr face = db.plain_face_for(cluster.front(), std::span<const char32_t>(cluster));
         return face ? face->family : std::string();
       }},
      {"colour", noto / "NotoColorEmoji.ttf", U"🚁", "Noto Color Emoji",
       [](FontDb& db, std::u32string_view cluster) {
         FacePtr face = db.cascade(cluster, {}, "Regular");
         return face ? face->family : std::string();
       }},
  };
  for (const auto& c : cases) {
    testing::FontFolder without({});
    testing::FontFolder with({c.file});
    auto first = FontDb::with_font_dirs({without.path()});
    EXPECT_NE(c.search(*first, c.cluster), c.family) << c.name;
    auto second = FontDb::with_font_dirs({with.path()});
    EXPECT_EQ(c.search(*second, c.cluster), c.family) << c.name;
  }
}

// What a reading shows: the characters of a file's plain and colour faces,
// and for a symbol character map (which the shaper also reads at U+0020..
// U+00FF) nothing that lets a search pass the file by.
TEST(FallbackFiles, AFileReadOnceTellsWhatItMaps) {
  const std::filesystem::path carlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";
  const std::filesystem::path emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  const std::filesystem::path wingdings = std::filesystem::path(FONT_FIXTURES_DIR) / "wingdings.ttf";
  auto db = FontDb::with_font_dirs({});
  for (const auto& path : {carlito, emoji, wingdings}) {
    EXPECT_TRUE(db->file_may_map(path, U'\U00050000', FaceKind::any)) << path << " before it is read";
    db->remember_file(path, testing::read_bytes(path));
  }
  struct Case {
    std::filesystem::path path;
    char32_t c;
    FaceKind kind;
    bool may;
  };
  const Case cases[] = {
      {carlito, U'a', FaceKind::plain, true},
      {carlito, U'a', FaceKind::any, true},
      {carlito, U'a', FaceKind::color, false},
      {carlito, U'\U00050000', FaceKind::any, false},
      {carlito, U'\u05D0', FaceKind::any, false},
      {emoji, U'\U0001F600', FaceKind::color, true},
      {emoji, U'\U0001F600', FaceKind::any, true},
      {emoji, U'\U0001F600', FaceKind::plain, false},
      {wingdings, U'\u00A7', FaceKind::plain, true},
      {wingdings, U'\U00050000', FaceKind::plain, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db->file_may_map(c.path, c.c, c.kind), c.may)
        << c.path << " U+" << std::hex << static_cast<std::uint32_t>(c.c) << " kind " << static_cast<int>(c.kind);
  }
}

// The emoji font is catalogued for the colour search alone: neither its
// family name nor the plain and system searches reach it, and once an
// emoji loaded it, later emoji read no file.
TEST(FallbackColour, TheCataloguedEmojiFontServesEmojiOnly) {
  testing::FontFolder folder(testing::debian_choice_fonts());
  auto db = FontDb::with_font_dirs({folder.path()});
  FacePtr carlito = db->face("Carlito", "Regular");
  EXPECT_FALSE(db->has_family("Noto Color Emoji"));
  EXPECT_FALSE(db->load_family("Noto Color Emoji"));
  EXPECT_NE(db->document_face("Noto Color Emoji", "Regular")->family, "Noto Color Emoji");
  // A wavy dash is mapped by the emoji font alone: as text it is left to
  // the requested face, and no search loads the emoji font for it.
  EXPECT_EQ(db->cascade(std::u32string_view(U"\u3030"), std::span<const FacePtr>(&carlito, 1), "Regular"), carlito);
  EXPECT_FALSE(db->is_loaded("Noto Color Emoji"));

  FacePtr rocket =
      db->cascade(std::u32string_view(U"\U0001F680"), std::span<const FacePtr>(&carlito, 1), "Regular");
  ASSERT_TRUE(rocket);
  EXPECT_EQ(rocket->family, "Noto Color Emoji");
  EXPECT_TRUE(rocket->is_color());
  const std::uint64_t before = files_read();
  EXPECT_EQ(db->cascade(std::u32string_view(U"\U0001F600"), std::span<const FacePtr>(&carlito, 1), "Regular"),
            rocket);
  EXPECT_EQ(files_read(), before);
}

// With a colour face loaded (Debian's emoji font handed over as bytes, as
// a deck's embedded font would be), emoji clusters take it and text
// presentation keeps away from it.
TEST(FallbackColour, EmojiTakeTheColourFaceAndTextPresentationAPlainOne) {
  testing::FontFolder folder(testing::debian_choice_fonts());
  auto db = FontDb::with_font_dirs({folder.path()});
  ASSERT_GT(db->add_fonts({testing::read_bytes("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")}), 0u);
  FacePtr emoji = db->find("Noto Color Emoji", "Regular");
  ASSERT_TRUE(emoji);
  ASSERT_TRUE(emoji->is_color());
  FacePtr carlito = db->face("Carlito", "Regular");
  FacePtr dejavu = db->face("DejaVu Sans", "Regular");
  struct Case {
    const char* name;
    std::u32string cluster;
    std::vector<FacePtr> chain;
    FacePtr want;
  };
  const Case cases[] = {
      {"an emoji", U"\U0001F600", {carlito}, emoji},
      // A colour face comes before a requested plain face that covers it.
      {"an emoji the requested face has", U"\U0001F600", {dejavu}, emoji},
      {"a requested colour face", U"\U0001F600", {emoji, dejavu}, emoji},
      {"a heart with U+FE0F", U"\u2764\uFE0F", {carlito}, emoji},
      {"an emoji as text", U"\U0001F600\uFE0E", {carlito}, dejavu},
      {"a keycap", U"1\uFE0F\u20E3", {emoji}, emoji},
      // A character no plain face maps is still not taken from the colour
      // face when it is no emoji.
      {"a wavy dash", U"\u3030", {carlito}, carlito},
  };
  for (const auto& c : cases) EXPECT_EQ(db->cascade(c.cluster, c.chain, "Regular"), c.want) << c.name;
  // The heart alone is text. Among the loaded faces (no Inter here) the
  // colour face, loaded first, ranks first; a plain face replaces it, the
  // symbol families before DejaVu Sans.
  EXPECT_EQ(db->loaded_fallback(U'\u2764', carlito->id), emoji);
  EXPECT_EQ(db->cascade(std::u32string_view(U"\u2764"), std::span<const FacePtr>(&carlito, 1), "Regular")->family,
            "Noto Sans Symbols2");
}

TEST(FallbackThreads, ConcurrentFirstRequestsLoadEachFamilyOnce) {
  testing::FontFolder folder(testing::debian_choice_fonts());
  auto db = FontDb::with_font_dirs({folder.path()});
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      FacePtr text = db->document_face(t % 2 ? "Calibri" : "Cambria", t % 4 < 2 ? "Regular" : "Bold");
      FacePtr hebrew = db->cascade(std::u32string_view(U"\u05D0"), std::span<const FacePtr>(&text, 1), "Regular");
      FacePtr star = db->cascade(std::u32string_view(U"\u2605\uFE0E"), std::span<const FacePtr>(&text, 1), "Regular");
      if (hebrew->family != "Noto Sans Hebrew" || star->family != "Noto Sans Symbols2") ++wrong;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& face : db->loaded_faces()) {
    EXPECT_TRUE(seen.emplace(face->family, face->style).second) << face->family << " " << face->style;
  }
}

// Every glyph's carets against fontTools' reading of the same GDEF table:
// coordinates of formats 1 and 3, the first 64, sorted.
TEST(LigatureCarets, MatchFontTools) {
  const std::string script = R"PY(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
lists = font["GDEF"].table.LigCaretList
for name, lig in zip(lists.Coverage.glyphs, lists.LigGlyph):
    values = [c.Coordinate for c in lig.CaretValue[:64] if c.Format in (1, 3)]
    print(font.getGlyphID(name), *sorted(values))
)PY";
  const std::filesystem::path fixtures = FONT_FIXTURES_DIR;
  for (const std::filesystem::path& path :
       {fixtures / "carets.ttf", fixtures / "carets-sparse.ttf",
        std::filesystem::path("/usr/share/fonts/truetype/crosextra/Caladea-Italic.ttf")}) {
    SCOPED_TRACE(path.string());
    std::map<std::uint32_t, std::vector<std::int32_t>> want;
    for (const std::string& line :
         testing::lines(testing::run(std::string(FONTS_PYTHON) + " -c '" + script + "' " + testing::shell_quoted(path)))) {
      auto fields = testing::split(line, ' ');
      auto& carets = want[static_cast<std::uint32_t>(std::stoul(fields[0]))];
      for (std::size_t i = 1; i < fields.size(); ++i) carets.push_back(std::stoi(fields[i]));
    }
    ASSERT_FALSE(want.empty());
    FacePtr face = make_face(FontData::shared(testing::read_bytes(path)), 0, "x", "Regular", {});
    ASSERT_TRUE(face);
    unsigned glyphs = hb_face_get_glyph_count(face->font_ref());
    for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
      auto it = want.find(glyph);
      EXPECT_EQ(fallback::ligature_carets(*face, glyph), it == want.end() ? std::vector<std::int32_t>{} : it->second)
          << "glyph " << glyph;
    }
  }
}

TEST(LigatureCarets, OutOfOrderCaretsOfTheFixtureComeBackSorted) {
  FacePtr face = make_face(
      FontData::shared(testing::read_bytes(std::filesystem::path(FONT_FIXTURES_DIR) / "carets.ttf")), 0, "x",
      "Regular", {});
  ASSERT_TRUE(face);
  hb_codepoint_t ffi = 0;
  ASSERT_TRUE(hb_font_get_glyph_from_name(face->shaper_ref(), "f_f_i", -1, &ffi));
  // Stored as 600, -20 (format 3), 300, and a contour point (format 2).
  EXPECT_EQ(fallback::ligature_carets(*face, ffi), (std::vector<std::int32_t>{-20, 300, 600}));
  EXPECT_TRUE(fallback::ligature_carets(*face, face->glyph_for(U'f')).empty());
}

}  // namespace
}  // namespace sheetloom_fonts

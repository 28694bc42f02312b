// Symbol fonts and bullets: the byte-code replacements as a table, and the
// font's own glyphs through the symbol-cmap "Wingdings" fixture.
#include <gtest/gtest.h>

#include <filesystem>

#include "fonts/fallback.h"
#include "fonts/fontdb.h"
#include "text/symbol.h"
#include "support/peers.h"

namespace {

using namespace sheetloom_text;

// The match ignores case but needs the whole name. "Wingding" and "Symbols" are one letter short
// and one letter long, so a prefix or substring test in is_symbol_font would fail here.
TEST(SymbolFonts, SymbolFontsAreKnownByName) {
  for (const char* name : {"Symbol", "SYMBOL", "Wingdings", "Wingdings 3", "wingdings 2", "WEBDINGS", "Marlett"}) {
    EXPECT_TRUE(is_symbol_font(name)) << name;
  }
  for (const char* name : {"Symbols", "Segoe UI Symbol", "Arial", "", "Wingding"}) {
    EXPECT_FALSE(is_symbol_font(name)) << name;
  }
}

// A symbol byte may arrive plain or in the private-use range at 0xF000 plus the byte. "l" is 0x6C
// and U+F06C is the same byte, so both give U+25CF. Empty text gives the plain bullet U+2022, as
// do bytes without a shape of their own, such as "x" in Webdings. Marlett has no replacements here
// and keeps its letter, although is_symbol_font accepts it.
TEST(SymbolFonts, BulletsOfMissingSymbolFontsBecomeUnicodeShapes) {
  const struct {
    const char* text;
    const char* font;
    const char* replacement;
  } cases[] = {
      {"\uF0A7", "Wingdings", "\u25AA"},
      {"\uF0D8", "Wingdings", "\u27A2"},
      {"\uF0FC", "Wingdings", "\u2713"},
      {"l", "Wingdings", "\u25CF"},
      {"n", "wingdings", "\u25A0"},
      {"q", "Wingdings", "\u2751"},
      {"v", "Wingdings", "\u2756"},
      {"\u00A8", "Wingdings", "\u25C6"},
      {"-", "Symbol", "\u2013"},
      {"x", "Symbol", "\u2022"},
      {"", "Wingdings", "\u2022"},
      {"P", "Wingdings 2", "\u2713"},
      {"\u0097", "Wingdings 2", "\u25CF"},
      {"\uF098", "Wingdings 2", "\u25CF"},
      {"\uF09E", "Wingdings 2", "\u25A0"},
      {"\uF0A1", "Wingdings 2", "\u25A0"},
      {"\uF0A2", "Wingdings 2", "\u25C6"},
      {"\uF0EA", "Wingdings 2", "\u2605"},
      {"\uF0F3", "Wingdings 2", "\u2605"},
      {"\uF0B7", "Wingdings 2", "\u25CB"},
      {"\uF0C0", "Wingdings 2", "\u2022"},
      {"p", "Wingdings 3", "\u25B2"},
      {"q", "Wingdings 3", "\u25BC"},
      {"t", "Wingdings 3", "\u25C4"},
      {"|", "Wingdings 3", "\u25C4"},
      {"u", "Wingdings 3", "\u25BA"},
      {"}", "Wingdings 3", "\u25BA"},
      {"\u00C6", "Wingdings 3", "\u2794"},
      {"\u00C7", "Wingdings 3", "\u2794"},
      {"a", "Wingdings 3", "\u25B6"},
      {"3", "Webdings", "\u25C0"},
      {"4", "Webdings", "\u25B6"},
      {"5", "Webdings", "\u25B2"},
      {"6", "Webdings", "\u25BC"},
      {"a", "Webdings", "\u2713"},
      {"g", "Webdings", "\u25A0"},
      {"n", "Webdings", "\u25CF"},
      {"r", "Webdings", "\u2715"},
      {"x", "Webdings", "\u2022"},
      // Fonts that are no symbol fonts keep their first grapheme cluster.
      {"\u2013", "Arial", "\u2013"},
      {"e\u0301xyz", "Arial", "e\u0301"},
      {"\U0001F44D\U0001F3FD!", "Calibri", "\U0001F44D\U0001F3FD"},
      {"", "Arial", "\u2022"},
      {"l", "Marlett", "l"},
      // ... except for private-use characters, read as Wingdings bytes.
      {"\uF0A7", "Arial", "\u25AA"},
      {"\uF06C", "Calibri", "\u25CF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_symbol_bullet(c.text, c.font), c.replacement) << c.font << " " << c.text;
  }
}

// The font database is shared by the whole suite, while the two faces are looked up again for each
// test, because gtest builds a new fixture object every time.
class SymbolFaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() leaves a raw static pointer as the only owner, so TearDownTestSuite has to delete
    // it.
    db_ = sheetloom_fonts::FontDb::with_font_dirs({FONT_FIXTURES_DIR, "/usr/share/fonts/truetype/dejavu"}).release();
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override {
    HUB_NEED("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    wingdings_ = db_->face("Wingdings", "Regular");
    plain_ = db_->face("DejaVu Sans", "Regular");
    // A lookup that came back with some other family would make the tests below compare the wrong
    // glyphs. A fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(wingdings_->family, "Wingdings");
    ASSERT_EQ(plain_->family, "DejaVu Sans");
  }
  static sheetloom_fonts::FontDb* db_;
  std::shared_ptr<const sheetloom_fonts::FontFace> wingdings_, plain_;
};
sheetloom_fonts::FontDb* SymbolFaces::db_ = nullptr;

// A byte and its private-use form reach the same glyph: 0xA7 and 0xF0A7 both come back as U+F0A7,
// the code under which this font maps it.
TEST_F(SymbolFaces, AnInstalledSymbolFontDrawsItsOwnGlyphs) {
  EXPECT_EQ(symbol_font_char(*wingdings_, "\uF0A7", "Wingdings"), U'\uF0A7');
  EXPECT_EQ(symbol_font_char(*wingdings_, "\u00A7", "wingdings"), U'\uF0A7');
  EXPECT_EQ(symbol_char(*wingdings_, "Wingdings", 0xF0A7), U'\uF0A7');
  EXPECT_EQ(symbol_char(*wingdings_, "Wingdings", 0xA7), U'\uF0A7');
  // The font name must be the face's own family.
  EXPECT_EQ(symbol_font_char(*wingdings_, "\uF0A7", "Wingdings 2"), std::nullopt);
  EXPECT_EQ(symbol_font_char(*wingdings_, "\uF0A7", "Wingding"), std::nullopt);
  // A code the font does not map falls back to the replacement table.
  EXPECT_EQ(symbol_font_char(*wingdings_, "\x10", "Wingdings"), std::nullopt);
  // For the unmapped code 0x10 symbol_font_char reports nothing, while symbol_char goes on to the
  // table and ends at the plain bullet.
  EXPECT_EQ(symbol_char(*wingdings_, "Wingdings", 0x10), U'\u2022');
}

// The face passed in is DejaVu Sans, which matches none of the fonts named, so the answers come
// from the replacement table. NO_SYMBOL_CHAR marks characters that are left alone: those of
// ordinary fonts, and codes just outside the two byte ranges, namely 0x0100 after 0xFF, 0xF100
// after 0xF0FF and 0xEFFF before 0xF000.
TEST_F(SymbolFaces, AMissingSymbolFontsCharactersAreReplaced) {
  const struct {
    const char* font;
    char32_t c;
    char32_t drawn;
  } cases[] = {
      {"Wingdings", 0xF0A7, 0x25AA}, {"Wingdings", 0xF0D8, 0x27A2},      {"Wingdings", 0xF0FC, 0x2713},
      {"Wingdings", U'l', 0x25CF},   {"Wingdings 2", U'P', 0x2713},      {"Wingdings 3", U'u', 0x25BA},
      {"Webdings", U'n', 0x25CF},    {"Webdings", U'x', 0x2022},         {"Symbol", U'-', 0x2013},
      {"Marlett", U'a', U'a'},       {"Arial", 0x2013, NO_SYMBOL_CHAR},  {"Symbol", 0x0100, NO_SYMBOL_CHAR},
      {"Symbol", 0xF100, NO_SYMBOL_CHAR}, {"Symbol", 0xEFFF, NO_SYMBOL_CHAR},
  };
  for (const auto& c : cases) {
    // The cast makes the stream print a number, which std::hex then shows as the usual code point
    // digits.
    EXPECT_EQ(symbol_char(*plain_, c.font, c.c), c.drawn) << c.font << " U+" << std::hex << static_cast<unsigned>(c.c);
  }
}

// bullet_face keeps the face it is given when that face can draw the text or the text is empty.
// Otherwise it looks for another face in the database, as for U+25AA, which the Wingdings fixture
// lacks. The shared pointers are compared, so "keeps" means the same object and not an equal font.
TEST_F(SymbolFaces, ABulletFaceDrawsTheBullet) {
  EXPECT_EQ(bullet_face(*db_, wingdings_, "Regular", "\uF0A7"), wingdings_);
  EXPECT_EQ(bullet_face(*db_, wingdings_, "Regular", ""), wingdings_);
  const auto for_square = bullet_face(*db_, wingdings_, "Regular", "\u25AA");
  ASSERT_TRUE(for_square);
  EXPECT_TRUE(for_square->covers(0x25AA));
  EXPECT_NE(for_square, wingdings_);
  EXPECT_EQ(bullet_face(*db_, plain_, "Regular", "1."), plain_);
}

}  // namespace

/*
 * Finds something drawable for characters written in symbol fonts, whose codes are font positions
 * rather than Unicode text. `symbol_char` first asks `symbol_font_char` for the code the face
 * itself maps, which works only when the face really is the named font, and otherwise takes the
 * Unicode replacement that `map_symbol_bullet` reads from the byte tables. `bullet_face` deals
 * with the other half, finding a face able to draw a bullet's text. Nothing here keeps state
 * between calls.
 */
#include "text/symbol.h"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "fonts/fallback.h"
#include "fonts/fontdb.h"
#include "fonts/unicode.h"

namespace sheetloom_text {

namespace {

namespace unicode = sheetloom_fonts::unicode;

constexpr char32_t BULLET = 0x2022;

// Decodes at offset 0 without a check, so callers must rule out empty text first.
char32_t first_char(std::string_view text) { return unicode::decode(text, 0).ch; }

bool is_private_symbol(char32_t c) { return c >= 0xF000 && c <= 0xF0FF; }

// One replacement: byte codes `first`..`last` of the font become `to`.
struct ByteRange {
  unsigned first;
  unsigned last;
  char32_t to;
};

// Both ends of a row are inclusive and the first matching row wins; a byte in no row gives
// `otherwise`.
char32_t look_up(std::span<const ByteRange> table, unsigned byte, char32_t otherwise) {
  for (const ByteRange& row : table) {
    if (byte >= row.first && byte <= row.last) return row.to;
  }
  return otherwise;
}

constexpr std::array<ByteRange, 8> WEBDINGS = {{
    {0x33, 0x33, 0x25C0}, {0x34, 0x34, 0x25B6}, {0x35, 0x35, 0x25B2}, {0x36, 0x36, 0x25BC},
    {0x61, 0x61, 0x2713}, {0x67, 0x67, 0x25A0}, {0x6E, 0x6E, 0x25CF}, {0x72, 0x72, 0x2715},
}};
constexpr std::array<ByteRange, 6> WINGDINGS_2 = {{
    {0x97, 0x98, 0x25CF}, {0x50, 0x50, 0x2713}, {0x9E, 0xA1, 0x25A0}, {0xA2, 0xA5, 0x25C6},
    {0xEA, 0xF3, 0x2605}, {0xB7, 0xBF, 0x25CB},
}};
constexpr std::array<ByteRange, 7> WINGDINGS_3 = {{
    {0x70, 0x70, 0x25B2}, {0x71, 0x71, 0x25BC}, {0x74, 0x74, 0x25C4}, {0x7C, 0x7C, 0x25C4},
    {0x75, 0x75, 0x25BA}, {0x7D, 0x7D, 0x25BA}, {0xC6, 0xC7, 0x2794},
}};
// Wingdings, Symbol and private-use characters of any other font.
constexpr std::array<ByteRange, 9> WINGDINGS = {{
    {0x2D, 0x2D, 0x2013}, {0x6C, 0x6C, 0x25CF}, {0x6E, 0x6E, 0x25A0}, {0x71, 0x71, 0x2751}, {0x76, 0x76, 0x2756},
    {0xA7, 0xA7, 0x25AA}, {0xA8, 0xA8, 0x25C6}, {0xD8, 0xD8, 0x27A2}, {0xFC, 0xFC, 0x2713},
}};

// The text's first grapheme cluster, or a bullet for an empty text.
std::string first_grapheme(std::string_view text) {
  if (text.empty()) return unicode::to_utf8(BULLET);
  // One character is one grapheme.
  if (unicode::decode(text, 0).len >= text.size()) return std::string(text);
  // The second entry is where the second cluster begins, so the text before it is the whole first
  // cluster, combining marks included.
  const std::vector<std::size_t> starts = unicode::grapheme_offsets(text);
  const std::size_t end = starts.size() > 1 ? starts[1] : text.size();
  return std::string(text.substr(0, end));
}

}  // namespace

// Ignores ASCII case. "symbol" must be the whole name, while the others match as prefixes, so
// "Wingdings 2" counts too.
bool is_symbol_font(std::string_view family) {
  const std::string name = unicode::ascii_lower(family);
  return name == "symbol" || name.starts_with("wingdings") || name.starts_with("webdings") ||
         name.starts_with("marlett");
}

// The family check matters because a substitute face may cover the same code with an unrelated
// glyph; then there is no result and the caller has to map the character instead.
std::optional<char32_t> symbol_font_char(const sheetloom_fonts::FontFace& face, std::string_view text,
                                         std::string_view font) {
  if (text.empty() || !is_symbol_font(font) || !sheetloom_fonts::ascii_iequal(font, face.family)) return std::nullopt;
  const char32_t c = first_char(text);
  // Symbol fonts map their glyphs at U+F000 + byte; fonts made for Unicode
  // map the character itself.
  const char32_t private_form = 0xF000 + (c & 0xFF);
  if (face.covers(private_form)) return private_form;
  if (face.covers(c)) return c;
  return std::nullopt;
}

// The order of the tests matters: the numbered Wingdings fonts also contain "wingdings", so they
// must be tried before the general table. For example, U+F06C in "Wingdings" has byte 0x6C and
// gives U+25CF.
std::string map_symbol_bullet(std::string_view text, std::string_view font) {
  const std::string name = unicode::ascii_lower(font);
  const char32_t c = text.empty() ? BULLET : first_char(text);
  const unsigned byte = c & 0xFF;
  if (name.starts_with("webdings")) return unicode::to_utf8(look_up(WEBDINGS, byte, BULLET));
  const bool wingdings_or_symbol = name.find("wingdings") != std::string::npos || name.find("symbol") != std::string::npos;
  // Ordinary text in an ordinary font keeps its first grapheme; a private-use symbol goes on to
  // the general table whatever the font.
  if (!wingdings_or_symbol && !is_private_symbol(c)) return first_grapheme(text);
  if (name.starts_with("wingdings 2")) return unicode::to_utf8(look_up(WINGDINGS_2, byte, BULLET));
  // Unlike the other tables, an unlisted byte here gives U+25B6 and not the round bullet.
  if (name.starts_with("wingdings 3")) return unicode::to_utf8(look_up(WINGDINGS_3, byte, 0x25B6));
  return unicode::to_utf8(look_up(WINGDINGS, byte, BULLET));
}

// Characters above U+00FF outside the private symbol range are not font positions, so they give
// `NO_SYMBOL_CHAR`, as does any font that is not a symbol font.
char32_t symbol_char(const sheetloom_fonts::FontFace& face, std::string_view font, char32_t c) {
  if (!is_symbol_font(font) || !(c <= 0xFF || is_private_symbol(c))) return NO_SYMBOL_CHAR;
  const std::string byte = unicode::to_utf8(c & 0xFF);
  if (const auto own = symbol_font_char(face, byte, font)) return *own;
  const std::string mapped = map_symbol_bullet(byte, font);
  return mapped.empty() ? BULLET : first_char(mapped);
}

// Keeps the given face when it covers the whole text. Empty text returns the face as it came, even
// null, so the result can be null.
std::shared_ptr<const sheetloom_fonts::FontFace> bullet_face(sheetloom_fonts::FontDb& db,
                                                             std::shared_ptr<const sheetloom_fonts::FontFace> face,
                                                             std::string_view style_name,
                                                             std::string_view bullet_text) {
  const std::vector<char32_t> chars = unicode::code_points(bullet_text);
  if (chars.empty() || (face && sheetloom_fonts::fallback::covers_cluster(*face, chars))) return face;
  std::vector<std::shared_ptr<const sheetloom_fonts::FontFace>> candidates;
  // The original face goes in as the first candidate for the cascade; `face` is moved from and
  // must not be used after this.
  if (face) candidates.push_back(std::move(face));
  return db.cascade(chars, candidates, style_name);
}

}  // namespace sheetloom_text

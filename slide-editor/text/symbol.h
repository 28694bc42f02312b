// Symbol fonts (Symbol, Wingdings, Webdings, Marlett) and bullets. Their
// characters are byte codes or private-use code points U+F000..U+F0FF that
// mean something only in that font: the font's own glyph is used when it is
// installed, and the common bullet shapes become standard Unicode characters
// when it is not, so that any fallback face still draws a bullet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sheetloom_fonts {
class FontDb;
class FontFace;
}  // namespace sheetloom_fonts

namespace sheetloom_text {

// What `symbol_char` answers when a character needs no mapping.
inline constexpr char32_t NO_SYMBOL_CHAR = 0x110000;

// Whether `family` names a symbol font ("Symbol", "Wingdings 2", "WEBDINGS").
bool is_symbol_font(std::string_view family);

// The character to draw with `face` for the first character of `text` in
// font `font`: only when `font` is a symbol font and is the face's own
// family (its private-use form first, then the character itself).
std::optional<char32_t> symbol_font_char(const sheetloom_fonts::FontFace& face, std::string_view text,
                                         std::string_view font);

// The standard Unicode text that stands for the bullet `text` (its first
// character; "" reads as U+2022) of font `font` where that font is missing.
std::string map_symbol_bullet(std::string_view text, std::string_view font);

// The character to draw for character `c` of symbol font `font` with `face`,
// or NO_SYMBOL_CHAR when the font is no symbol font or `c` is no symbol code.
char32_t symbol_char(const sheetloom_fonts::FontFace& face, std::string_view font, char32_t c);

// The face for a bullet: `face` itself when it draws every character of
// `bullet_text`, else the face the fallback cascade chooses for them with
// `face` as the only candidate and the run's `style_name`.
std::shared_ptr<const sheetloom_fonts::FontFace> bullet_face(sheetloom_fonts::FontDb& db,
                                                             std::shared_ptr<const sheetloom_fonts::FontFace> face,
                                                             std::string_view style_name,
                                                             std::string_view bullet_text);

}  // namespace sheetloom_text

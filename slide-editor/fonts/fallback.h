// Choosing a face for characters the requested faces lack. `FontDb::cascade`
// (fontdb.h; its body and the searches it uses live in fallback.cpp) goes
// through the requested faces, colour faces for emoji, symbol families for
// text-presentation symbols, short per-script family lists, the loaded
// faces and finally the font files of the catalogue; characters a file
// search found nowhere are remembered for the life of the process. This
// module also gives the paragraph shaper its emoji and coverage tests and
// ligature carets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sheetloom_fonts {
class FontFace;
}

namespace sheetloom_fonts::fallback {

// Characters that need no glyph of their own when a face is judged:
// controls, white space, zero-width and bidi formatting characters,
// variation selectors and the byte-order mark.
bool is_ignorable(char32_t c);

// The cluster's first character that is not ignorable, or none.
std::optional<char32_t> first_significant(std::span<const char32_t> cluster);

// True for a cluster shown as an emoji picture: an Emoji_Presentation
// character, or a pictograph with U+FE0F or a zero-width joiner; never with
// U+FE0E or the keycap U+20E3.
bool is_emoji_cluster(std::span<const char32_t> cluster);

// True when every character is ignorable or mapped by the face (also for an
// empty cluster).
bool covers_cluster(const FontFace& face, std::span<const char32_t> cluster);

// The glyph's ligature caret positions in font units from the face's GDEF
// table, ascending, at most 64; empty without a table or for a glyph that is
// no ligature.
std::vector<std::int32_t> ligature_carets(const FontFace& face, std::uint32_t glyph);

// How many font files the fallback's file searches have read in this
// process: a search that found nothing is never repeated for its character,
// and this is how that is seen from outside.
std::uint64_t files_read();

}  // namespace sheetloom_fonts::fallback

// Font bytes from outside (a deck's embedded fonts are such bytes) through
// everything the engine asks of a face: the bytes go into a private
// database, then each face's coverage, advances, outlines, shaping of
// mixed-script text and ligature carets are read; the same bytes are also
// read as a font file for the catalogue's names.
#include <hb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fallback.h"
#include "fonts/fontdb.h"
#include "fonts/shape.h"

namespace {

// Latin with ligatures and kerning pairs, Arabic, Hebrew with digits,
// Devanagari, Thai, Han, an emoji sequence, a private-use symbol and a
// combining mark on a space: a script change, a direction change and a
// cluster of several characters each.
constexpr std::string_view kMixedText =
    "Office AV ffi \xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9 "
    "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123 \xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7 "
    "\xe0\xb8\x81\xe0\xb8\xb3 \xe6\xbc\xa2 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb "
    "\xef\x82\xa7 \xcc\x81";

constexpr char32_t kProbes[] = {0x0000, 0x0020, 0x0041, 0x00A7, 0x05D0, 0x0627, 0x0915, 0x0E01,
                                0x2605, 0x4E00, 0xF0A7, 0xFFFF, 0x1F600, 0x10FFFF, 0x110000};

// Enough glyphs to reach composite and ligature glyphs of a real font while
// a fuzzed count of 65,535 glyphs stays quick.
constexpr unsigned kMaxGlyphs = 300;
// The most carets a ligature may get, however many its font stores.
constexpr std::size_t kMostCarets = 64;

void read_face(sheetloom_fonts::FontDb& db, const sheetloom_fonts::FontFace& face) {
  for (char32_t c : kProbes) {
    (void)face.covers(c);
    (void)face.advance(face.glyph_for(c));
  }
  (void)face.is_color();
  const unsigned glyphs = face.font_ref() ? hb_face_get_glyph_count(face.font_ref()) : 0;
  for (unsigned glyph = 0; glyph < std::min(glyphs, kMaxGlyphs); ++glyph) {
    (void)face.advance(glyph);
    (void)db.outline(face, glyph);
    if (sheetloom_fonts::fallback::ligature_carets(face, glyph).size() > kMostCarets) {
      __builtin_trap();
    }
  }
  const auto glyphs_of_text = sheetloom_fonts::shape(face, kMixedText, {});
  for (const auto& glyph : glyphs_of_text) {
    (void)db.outline(face, glyph.glyph);
    (void)sheetloom_fonts::fallback::ligature_carets(face, glyph.glyph);
    // Clusters are byte offsets into the text shaped.
    if (glyph.cluster >= kMixedText.size()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const auto db = sheetloom_fonts::FontDb::with_font_dirs({});
  db->add_fonts({bytes});
  for (const auto& face : db->loaded_faces()) {
    if (!face->data.is_compiled_in()) read_face(*db, *face);
  }
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  (void)sheetloom_fonts::file_face_names(file, "fuzz.ttf");
  return 0;
}

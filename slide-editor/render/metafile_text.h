// How a metafile text run is laid out before it is drawn: the face and size
// from the run's logical font, a face per character, the shaped glyphs on
// one pen across the face runs, and the width set by the record's advances
// or average character width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fonts/fontdb.h"

namespace sheetloom_metafile {
struct Text;
}
namespace sheetloom_raster {
class Context;
}

namespace sheetloom_render::metafile {

using sheetloom_fonts::FacePtr;

// The few OS/2 values the metafile text reads; none when the table is
// missing or shorter than the 78 bytes that carry them.
struct Os2Values {
  double win_ascent = 0;
  double win_descent = 0;
  double avg_char_width = 0;
};
std::optional<Os2Values> os2_values(const sheetloom_fonts::FontFace& face);

// The face's ascent and descent in font units as a metafile cell sees them:
// the Windows metrics of the OS/2 table when they add up to more than 0,
// else the face's ascender and descender (each at least 0).
struct VerticalMetrics {
  double ascent = 0;
  double descent = 0;
};
VerticalMetrics vertical_metrics(const sheetloom_fonts::FontFace& face);

// The family and style asked of the font database for a logical font.
struct FaceRequest {
  std::string family;
  std::string style;
};
FaceRequest face_request(std::string_view face_name, std::uint16_t weight, bool italic);

// Text-space units per em for a logical font height: a negative height is
// the character height, 0 means 12, a positive height is the cell height
// (ascent plus descent) in units of `units_per_em`.
double text_size(double height, const VerticalMetrics& metrics, double units_per_em);

// Characters that stay with the run's own face whether it covers them or
// not: white space and the C1 controls.
bool stays_with_primary(char32_t c);

// How many characters of one picture may go through the database's full
// fallback cascade. A cascade miss can read every font file of the machine,
// and a hostile picture can hold thousands of distinct characters no face
// has; past the budget a character takes a loaded face that covers it, or
// the run's own face.
struct FallbackBudget {
  static constexpr int kSearches = 2;
  int searches = kSearches;
};

// The face that draws each character: the primary face for the characters
// above and those it covers, else the database's fallback for it (within
// the budget; each distinct character asked once).
std::vector<FacePtr> character_faces(sheetloom_fonts::FontDb& db, const FacePtr& primary,
                                     std::span<const char32_t> chars, std::string_view style,
                                     FallbackBudget& budget);

// One placed glyph: its face, its position in text space (before the
// alignment offset), its id and the character it belongs to.
struct Glyph {
  FacePtr face;
  double x = 0;
  double y = 0;
  std::uint32_t id = 0;
  std::size_t character = 0;
};

struct TextPlan {
  FacePtr face;            // the run's own face
  double size = 0;         // text-space units per em
  double scale = 0;        // size ÷ the face's units per em
  VerticalMetrics metrics;  // of the run's own face, font units
  std::vector<Glyph> glyphs;
  double width = 0;       // total advance, text space
  double stretch = 1;     // horizontal factor from the average width
};

// The run laid out; none when its size gives no usable scale.
std::optional<TextPlan> plan_text(sheetloom_fonts::FontDb& db, const sheetloom_metafile::Text& text,
                                  FallbackBudget& budget);

// `draw_text` with the faces of `db`, spending the fallback budget of the
// picture being drawn.
void draw_text_with(sheetloom_fonts::FontDb& db, sheetloom_raster::Context& context,
                    const sheetloom_metafile::Text& text, const sheetloom_geom::Affine& transform,
                    FallbackBudget& budget);

}  // namespace sheetloom_render::metafile

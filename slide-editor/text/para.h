// Paragraph shaping: one paragraph of a text body becomes its resolved
// properties, one `Style` per run, the paragraph text, and one `Cell` per
// character holding the face chosen for it, its bidi level, its grapheme
// and glyph-cluster membership and its shaped glyphs and advance. The
// paragraph's bullet is resolved here too. Line breaking and run building
// work only on this result.
//
// Nothing fails: missing values take their defaults, non-finite sizes,
// spacings and effect lengths are filtered before they are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/fontdb.h"
#include "fonts/script.h"
#include "model/resolve.h"
#include "text/layout.h"

namespace sheetloom_text {

using sheetloom_fonts::FacePtr;

// ---------------------------------------------------------------- style

enum class UnderlineKind : std::uint8_t { None, Single, Double, Heavy, Dashed, DashedHeavy, Wave, WaveHeavy };

struct UnderlineStyle {
  UnderlineKind kind = UnderlineKind::None;
  std::uint8_t pattern = 0;  // dash pattern index for the dashed kinds

  friend bool operator==(const UnderlineStyle&, const UnderlineStyle&) = default;
};

// The underline a run's `u` value draws; unset and "none" draw none, any
// value not recognised draws a single line.
UnderlineStyle underline_of(const std::optional<std::string>& u);

using sheetloom_model::text::Caps;
using sheetloom_model::text::Strike;

// One run's look, with the layout's font scale applied where it matters.
struct Style {
  FacePtr face;                  // the run's Latin face
  std::string style_name;        // "Regular", "Bold", "Italic", "Bold Italic"
  double size = 18;              // points, 0.5..4000
  bool synthetic_bold = false;
  bool synthetic_italic = false;
  Paint paint;                   // outline, effect and gradient
  double fill_factor = 1;        // 0 for no fill
  Rgba color{};                  // the text colour, or the override when one is given
  UnderlineStyle underline;
  Rgba underline_color{};
  Strike strike = Strike::NoStrike;
  std::optional<Rgba> highlight;
  Caps caps = Caps::NoCaps;
  double baseline = 0;           // fraction of the size, positive raises
  double spacing = 0;            // points added after every grapheme
  bool kerning = false;
  std::optional<std::string> language;  // never empty when present
  bool link = false;
  std::optional<std::string> east_asian;      // typefaces through the theme
  std::optional<std::string> complex_script;
  std::optional<std::string> symbol;
  bool major = false;            // the Latin typeface is a "+mj" reference
};

// ---------------------------------------------------------------- cells

// One character of the paragraph text, in logical order. A cluster's
// glyphs sit on its first cell; they are stored in the paragraph's
// `glyph_store` and read through `ParaShaped::glyphs`, x relative to the
// start of the cluster, y downwards.
struct Cell {
  std::uint32_t glyph_first = 0;  // index into ParaShaped::glyph_store
  std::uint32_t glyph_count = 0;
  std::uint32_t style = 0;          // index into ParaShaped::styles
  std::uint32_t face = 0;           // index into ParaShaped::faces
  double advance = 0;               // points
  std::uint32_t cluster_start = 0;  // first cell of this cell's glyph cluster
  char32_t ch = 0;
  bool grapheme_start = false;
  bool upright = false;
  std::uint8_t level = 0;           // bidi level
};

struct Measured {
  double width = 0;                                        // points
  std::vector<std::pair<std::uint32_t, double>> glyphs;    // (glyph id, x in points)
};

struct ParaBullet {
  std::string text;  // UTF-8
  Style style;       // its face is the face that draws the bullet
  // `text` shaped with the style's face and size, once, when the bullet is
  // made; unset on a bullet put together by hand (then read it through
  // `bullet_measured`, which shapes it).
  std::optional<Measured> measured;
};

struct ParaShaped {
  sheetloom_model::text::ParaProps props;  // resolved
  std::optional<ParaBullet> bullet;
  std::string text;                     // the paragraph text, UTF-8
  std::vector<std::uint32_t> offsets;   // byte offset of every cell in `text`, then text.size()
  std::vector<Cell> cells;
  std::vector<PlacedGlyph> glyph_store;
  std::vector<Style> styles;            // one per run, in run order
  std::vector<FacePtr> faces;           // distinct faces the cells use
  FacePtr end_face;
  double end_size = 18;
  bool rtl = false;
  std::uint8_t level = 0;               // list level 0..8

  std::span<const PlacedGlyph> glyphs(std::size_t cell) const {
    const Cell& c = cells[cell];
    return std::span<const PlacedGlyph>(glyph_store).subspan(c.glyph_first, c.glyph_count);
  }
};

// ---------------------------------------------------------------- operations

// Faces asked of the font database by family and style, remembered on
// the calling thread from layout to layout until the database gains faces,
// so that each is looked up once.
class FaceLookups {
 public:
  FaceLookups();
  // The document face of `family` in `style` (the last-resort face when the
  // database has none).
  FacePtr document_face(std::string_view family, std::string_view style);
  // The face `face_chain` would add for `family` in `style`, or null.
  FacePtr chained_face(std::string_view family, std::string_view style);
  sheetloom_fonts::FontDb& db() { return db_; }

 private:
  sheetloom_fonts::FontDb& db_;
};

// A run's look from its resolved properties. `scale` is the layout's font
// scale (0.1..1).
Style make_style(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::text::RunProps& props,
                 std::optional<Rgba> color_override, double scale);

// Appends the face of (`family`, `style_name`) to `candidates` when the
// database has the family and that face is not already in the list.
void face_chain(sheetloom_fonts::FontDb& db, std::string_view style_name, std::vector<FacePtr>& candidates,
                std::string_view family);

// Paragraph `index` of `paragraphs`, shaped. With `numbered`, `number` is
// the paragraph's count among the auto-numbered paragraphs of its level
// (1 for the first), added to the list's start value; without it an
// auto-number shows the start value. `upright` is 0, 1 (east-Asian
// characters stand upright) or 2 (every visible character does).
ParaShaped shape_para(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape,
                      std::span<const sheetloom_model::text::Paragraph> paragraphs, std::size_t index,
                      const LayoutOptions& options, bool numbered, std::uint32_t number, std::uint8_t upright,
                      double scale);
// The same with the shape's placeholder parents found once by the caller,
// and, when given, the face look-ups shared by the paragraphs of a layout.
ParaShaped shape_para(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape,
                      const sheetloom_model::resolve::Parents& parents,
                      std::span<const sheetloom_model::text::Paragraph> paragraphs, std::size_t index,
                      const LayoutOptions& options, bool numbered, std::uint32_t number, std::uint8_t upright,
                      double scale, FaceLookups* lookups = nullptr);

// The script and slot of every character, as the font library's
// `script::resolve` gives them, with the classes of the common alphabetic
// characters remembered between calls.
std::vector<sheetloom_fonts::script::ScriptInfo> resolve_scripts(std::span<const char32_t> chars);

// `text` shaped with `face` in its own direction at `size` points.
Measured measure_str(const sheetloom_fonts::FontFace& face, std::string_view text, double size);

// The bullet's text shaped with its face at its size: the measure made with
// the bullet, else a new one made in `scratch` (an empty measure when it has
// no face).
const Measured& bullet_measured(const ParaBullet& bullet, Measured& scratch);

}  // namespace sheetloom_text

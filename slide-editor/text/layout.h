// What the text engine hands to its callers: the options a caller passes
// with the box to fill, and the finished layout of a text body: glyph runs
// with every glyph placed in slide points, decoration bands, line records
// and the measurements a caller needs (height, overflow, rotation). Also
// the operations that turn a band or an upright glyph into drawable
// geometry, and the provider through which field texts come in.
//
// Lengths are points (1/72 inch), y grows downward, colours are the slide
// model's packed RGBA. Records are plain values; faces inside runs are
// shared handles into the font database and stay alive with the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fonts/fontdb.h"
#include "geom/path.h"
#include "model/color.h"
#include "model/style.h"

namespace sheetloom_model {
struct Shape;
namespace resolve {
struct Ctx;
}
namespace text {
struct TextBody;
}
}  // namespace sheetloom_model

namespace sheetloom_text {

using sheetloom_geom::Point;
using sheetloom_geom::Rect;
using sheetloom_model::Rgba;

// Caps on what one band can produce, so that a degenerate band cannot
// produce unbounded output.
inline constexpr std::size_t kMaxDecoPieces = 10'000;
inline constexpr std::size_t kMaxWaveSteps = 20'000;
// At most this many tatweel glyphs fill one cluster's kashida extra.
inline constexpr std::size_t kMaxTatweels = 256;

// The dash patterns of dashed and dotted bands, lengths in multiples of the
// band's thickness; even entries are drawn, odd entries are gaps.
//   0 dotted, 1 dash, 2 dashLong, 3 dotDash, 4 dotDotDash (and their heavy forms)
inline constexpr std::size_t kDashPatternCount = 5;
// An index past the last pattern reads as 0 (dotted).
std::span<const double> dash_pattern(std::uint8_t index);

// Where field texts (slide number, date, footer) come from.
class Fields {
 public:
  virtual ~Fields() = default;
  // The text of a field of `type` (a field run's type such as "slidenum"),
  // or none; a field without text shows the text stored in its run.
  virtual std::optional<std::string> field(std::string_view type) const = 0;
  // The same with the run's language (absent when the run has none). By
  // default the language is ignored.
  virtual std::optional<std::string> field_in(std::string_view type,
                                              std::optional<std::string_view> language) const;
};

// The provider for text without a slide: the slide number reads "1", every
// other field shows its stored text.
class NoFields final : public Fields {
 public:
  std::optional<std::string> field(std::string_view type) const override;
};

// What the caller passes with a body to lay out. Read only.
struct LayoutOptions {
  // The box to fill, normally the shape's text rectangle.
  Rect box;
  // Borrowed; must outlive the call. Null reads as NoFields.
  const Fields* fields = nullptr;
  // Replaces the text colour of every run (and the underline colour of runs
  // without an underline fill of their own).
  std::optional<Rgba> color_override;
  // No autofit scaling.
  bool measure_only = false;
};

// The paint of a run of text, with every colour resolved.
struct TextOutline {
  Rgba color;
  double width = 0.75;  // points
  friend bool operator==(const TextOutline&, const TextOutline&) = default;
};

struct TextShadow {
  double blur = 0;  // points
  double dx = 0;    // offset, points
  double dy = 0;
  Rgba color;
  friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

struct TextGlow {
  Rgba color;
  double radius = 0;  // points
  friend bool operator==(const TextGlow&, const TextGlow&) = default;
};

// An outer shadow, a glow, or nothing.
using TextEffect = std::variant<std::monostate, TextShadow, TextGlow>;

// A gradient fill: the model's gradient (stops, kind, tile) with the colour
// of every stop resolved, parallel to `gradient.stops`.
struct TextGradient {
  sheetloom_model::style::Gradient gradient;
  std::vector<Rgba> stop_colors;
  friend bool operator==(const TextGradient&, const TextGradient&) = default;
};

struct Paint {
  std::optional<TextOutline> outline;  // present when drawn
  TextEffect effect;
  std::optional<TextGradient> gradient;  // absent: a solid fill (or none) in the run's colour
  friend bool operator==(const Paint&, const Paint&) = default;
};

// One glyph at its absolute pen position.
struct PlacedGlyph {
  double x = 0;
  std::uint32_t id = 0;
  double y = 0;
  friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

// Which character of the paragraph a glyph stands for.
struct CharRef {
  std::size_t index = 0;  // character index within the paragraph
  char32_t c = 0;
  friend bool operator==(const CharRef&, const CharRef&) = default;
};

// A first and end (exclusive) index.
struct IndexRange {
  std::size_t first = 0;
  std::size_t end = 0;
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// A paragraph's lines: the first line's index and the count.
struct LineSpan {
  std::size_t first = 0;
  std::size_t count = 0;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// A run of glyphs sharing one face, size and paint.
struct GlyphRun {
  Paint paint;
  std::vector<PlacedGlyph> glyphs;
  std::vector<CharRef> char_map;  // parallel to `glyphs`
  sheetloom_fonts::FacePtr face;
  double size = 0;  // points, after the small-caps and superscript factors
  std::size_t para = 0;
  IndexRange chars;         // characters covered
  double fill_factor = 1;   // 0 when the run has no fill
  Rgba color;
  bool synthetic_bold = false;
  bool synthetic_italic = false;
  bool link = false;     // carries a click hyperlink
  bool upright = false;  // stands upright in vertical text

  // The point an upright glyph (drawn at x, y) turns about; none unless the
  // run is upright.
  std::optional<Point> upright_centre(std::uint32_t glyph, double x, double y) const;
};

// A wave's polyline and the width to stroke it with.
struct Wave {
  std::vector<Point> points;
  double stroke_width = 0;
};

// One decoration band: highlight, underline or strike-through.
struct Deco {
  static constexpr std::uint8_t kSolid = 0;
  static constexpr std::uint8_t kDashed = 1;
  static constexpr std::uint8_t kWave = 2;

  std::uint8_t kind = kSolid;
  std::uint8_t pattern = 0;   // dash pattern of a dashed band
  double stroke_width = 0;    // of a wave
  double wave_length = 0;     // of a wave; it is sampled at half this step
  Rect rect;
  std::size_t para = 0;
  Rgba color;
  bool behind = false;  // drawn before the glyphs (highlights)

  // The solid rectangles to fill.
  std::vector<Rect> pieces() const;
  // The zig-zag to stroke; present only for a wave.
  std::optional<Wave> wave() const;

  friend bool operator==(const Deco&, const Deco&) = default;
};

// One laid-out line; coordinates are final slide points. Per-cell lists are
// in logical order and have one entry per cell of `cell_range`.
struct LineInfo {
  // The x before every cell (its left edge, or its right edge at an odd
  // level), then the x after the last cell: one more entry than cells.
  std::vector<double> carets;
  std::vector<std::uint8_t> levels;  // bidi levels after rule L1
  std::vector<std::pair<double, double>> extents;  // (left, right) where each cell was placed
  std::vector<std::uint8_t> grapheme;  // 1 where a grapheme cluster begins
  std::size_t para = 0;
  IndexRange cell_range;  // within the paragraph
  double top = 0;
  double baseline = 0;
  double bottom = 0;
  std::size_t column = 0;
  double left = 0;   // content after alignment
  double right = 0;
  double start = 0;  // where the text starts before alignment
  bool rtl = false;  // belongs to a right-to-left paragraph
};

// The working companion of a line while the layout is built, parallel to
// `TextLayout::lines`; not part of the result. Lists are per cell of the
// line, indexed from the line's first cell.
struct LinePlace {
  // Cells (offsets from the line's first cell) from left to right.
  std::vector<std::uint32_t> order;
  // The extra advance each cell received from kashida justification.
  std::vector<double> kashida;
  // What the line's x moved by from its column's left edge to slide
  // coordinates: the inner box's left (or the centring offset of a centred
  // block) plus the column's offset.
  double x_offset = 0;
  // For the bullet of a paragraph's first line, in column coordinates:
  // the bullet position B (first-line margin plus indent, not below 0),
  // the first line's text start S1, the room D the alignment left on the
  // line's starting side, and the column width W.
  double bullet_base = 0;
  double first_start = 0;
  double room = 0;
  double column_width = 0;
  bool first_line = false;   // the paragraph's first line
  bool last_line = false;    // the paragraph's last line
};

// The laid-out text body. Owned by the caller.
struct TextLayout {
  // In drawing order: paragraph by paragraph, line by line, bullets first.
  std::vector<GlyphRun> runs;
  // Bullets of paragraphs without characters; in `runs` instead when the
  // options carry a colour override.
  std::vector<GlyphRun> empty_bullets;
  std::vector<Deco> decos;
  std::vector<LineInfo> lines;
  // Per paragraph: its first line's index and its line count.
  std::vector<LineSpan> para_lines;
  // Per paragraph, per character: a grapheme cluster begins there.
  std::vector<std::vector<bool>> grapheme_starts;
  // The inner box after the insets and after the swap of a quarter turn.
  Rect inner;
  double height = 0;
  double width = 0;  // the largest line extent from the column's left edge
  double scale = 1;  // font scale applied
  double spacing_reduction = 0;
  double rotation = 0;  // degrees, about the centre of the options' box
  bool overflow = false;
};

// A body's text is laid out up to this many bytes, a paragraph's end and a
// line break counting one each; the text past it is left out. A slide shows
// a few tens of thousands of characters even in small print, while each
// character costs about a kilobyte as it is placed: a body of millions, a
// few kilobytes of a deck, would otherwise take gigabytes.
inline constexpr std::size_t kMaxLaidOutBytes = 100'000;
// What the layouts of one slide's bodies lay out together (a
// LayoutAllowance): twenty bodies of the most one lays out, seconds of work.
inline constexpr std::size_t kMaxSlideLaidOutBytes = 20 * kMaxLaidOutBytes;

// The text that the layouts made on this thread while it lives may lay out
// together, counted as kMaxLaidOutBytes counts and once for each font scale
// tried: a slide picture holds one, so that a slide of a thousand large
// bodies costs what a few do. A body is laid out as far as what is left of
// it reaches (and kMaxLaidOutBytes), all the scales it tries alike; once it
// is spent, later bodies lay out no text. An allowance made while another
// lives on the thread leaves the outer one in force.
class LayoutAllowance {
 public:
  explicit LayoutAllowance(std::size_t bytes);
  ~LayoutAllowance();
  LayoutAllowance(const LayoutAllowance&) = delete;
  LayoutAllowance& operator=(const LayoutAllowance&) = delete;

  // Whether any body's text was left out while it lived, by it or by
  // kMaxLaidOutBytes.
  bool cut() const;

 private:
  bool outer_ = false;
};

// Lays out a shape's text body in the options' box, shrinking it when its
// autofit asks for it.
TextLayout layout(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape,
                  const sheetloom_model::text::TextBody& body, const LayoutOptions& options);

// The height a body needs in `box` (only vertical text reads the box's
// height), insets included.
double fit_height(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape,
                  const sheetloom_model::text::TextBody& body, const Rect& box, const Fields* fields);

}  // namespace sheetloom_text

// Line breaking, alignment and placement of a text body: the working steps
// `layout_scaled` goes through (box and columns, numbering, break
// opportunities, line fitting with tabs, line heights, justification with
// kashida, right-to-left order and carets), each a function of plain values
// so it can be checked without fonts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/resolve.h"
#include "model/text.h"
#include "text/layout.h"

namespace sheetloom_text {

// Lays out `paragraphs` in the options' box at font scale `scale`
// (0.1..1) with line spacing reduced by `reduction` (0..0.2): shapes every
// paragraph, breaks and spaces its lines, aligns and justifies them,
// orders right-to-left text, fills the columns, anchors the block and
// builds the glyph runs and decorations. `overflow` of the result says
// whether the text is taller than the box.
TextLayout layout_scaled(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape,
                         std::span<const sheetloom_model::text::Paragraph> paragraphs,
                         const sheetloom_model::text::BodyProps& body, const LayoutOptions& options, double scale,
                         double reduction);

}  // namespace sheetloom_text

namespace sheetloom_text::lines {

// ---------------------------------------------------------------------------
// Box, wrapping and columns.

struct TextBox {
  double rotation = 0;    // degrees: the vertical type's turn plus the body's
  Rect box{};             // the caller's box, width and height exchanged about its centre at 90 / 270
  Rect inner{};           // the box less its insets
  int upright_mode = 0;   // 1 eaVert, 2 wordArtVert / wordArtVertRtl, else 0
  bool mirrored = false;  // wordArtVert and mongolianVert reflect their lines top to bottom
  bool vertical = false;  // any vertical type other than horz
};

TextBox text_box(const sheetloom_model::text::BodyProps& body, const Rect& box);

// Whether lines wrap at the box: never under the arch, circle and button
// warps, else unless the body says wrap none.
bool wraps(const sheetloom_model::text::BodyProps& body);

struct Columns {
  std::uint32_t count = 1;  // 1..16
  double spacing = 0;
  double width = 1;  // at least 1
};

Columns columns(const sheetloom_model::text::BodyProps& body, double inner_width);

// The numbers of auto-numbered paragraphs: one counter per list level.
class Counters {
 public:
  static constexpr std::uint32_t kOverflow = 4'294'967'295U;
  // The number the next auto-numbered paragraph of `level` shows, with or
  // without characters.
  std::uint32_t peek(std::size_t level) const;
  // The number of the paragraph (0 when it is not auto-numbered), counting
  // it and resetting the deeper levels as the paragraph demands.
  std::uint32_t next(std::size_t level, bool auto_numbered, bool has_chars);

 private:
  std::array<std::uint32_t, 9> counts_{};
};

// ---------------------------------------------------------------------------
// Margins of a paragraph in its column.

struct Margins {
  double left = 0;          // marL
  double right = 0;         // marR
  double indent = 0;        // first-line indent
  double bullet_x = 0;      // where a bullet sits
  double first_start = 0;   // S1
  double first_avail = 1;   // A1
  double avail = 1;         // A, every later line
};

// `bullet_width` is present when the paragraph has a bullet.
Margins margins(const sheetloom_model::text::ParaProps& props, double column_width,
                std::optional<double> bullet_width);

// ---------------------------------------------------------------------------
// Break opportunities.

struct BreakFlags {
  std::vector<std::uint8_t> allowed;    // a line may end before character i
  std::vector<std::uint8_t> mandatory;  // a line must end before character i
};

// The opportunities of a paragraph's characters: the Unicode line-breaking
// rules, then the house rules that keep Hangul syllables, small kana,
// iteration marks and dashes with their neighbours and (without
// `latin_line_break`) paths joined at "/" and "\".
void break_flags(std::span<const char32_t> chars, bool latin_line_break, BreakFlags& out);

// Characters 9-13, 32 and every other White_Space character.
bool is_space(char32_t c);

// ---------------------------------------------------------------------------
// Tabs.

struct TabStop {
  double position = 0;
  char align = 'l';  // 'l', 'c', 'r' or 'd'
};

struct Tabs {
  double size = 72;  // the default step
  std::vector<TabStop> stops;
  // A paragraph with a hanging first line has a left stop at its margin,
  // so that a tab at the start of that line lines its text up with the
  // lines below, as a tab after a bullet does.
  std::optional<double> hanging;

  static Tabs from(const sheetloom_model::text::ParaProps& props);
};

// The advance of a tab at position x, with `following` the width of the
// cells after it up to the next tab or line end and `before_point` that
// width up to its first ".".
double tab_advance(const Tabs& tabs, double x, double following, double before_point);

// ---------------------------------------------------------------------------
// Line fitting.

// What line fitting needs of each cell, in logical order.
struct FitCell {
  char32_t ch = 0;
  double advance = 0;         // shaped advance (a tab's is worked out here)
  bool break_before = false;  // a usable break opportunity before the cell
  bool cluster_start = false; // starts a grapheme and its glyph cluster
};

struct FitParams {
  bool wrap = true;
  bool hanging_punct = false;
  double first_start = 0;  // S1
  double left = 0;         // marL
  double first_avail = 1;  // A1
  double avail = 1;        // A
  const Tabs* tabs = nullptr;
};

struct LineCut {
  std::size_t start = 0;
  std::size_t end = 0;   // exclusive; trailing spaces left out
  std::size_t next = 0;  // where the following line starts

  friend bool operator==(const LineCut&, const LineCut&) = default;
};

// Breaks a paragraph into lines. A paragraph without cells has one empty
// line; one ending in a line break gets an empty line after it.
std::vector<LineCut> fit_lines(std::span<const FitCell> cells, const FitParams& params);

// The advances of cells [start, end) placed from x = `origin`, with every
// tab resolved at its position; written to `out` (resized).
void line_advances(std::span<const FitCell> cells, std::size_t start, std::size_t end, double origin,
                   const Tabs& tabs, std::vector<double>& out);

// ---------------------------------------------------------------------------
// Line heights and spacing.

struct LineMetrics {
  double height = 0;
  double baseline = 0;    // offset of the baseline below the line's top
  double correction = 0;  // what the text height leaves out under the last line
};

// `ascent` and `descent` are the largest parts of the line's cells (1.2 ×
// size × ascent ratio and 1.2 × size × its remainder), `largest` the
// largest size; `reduction` the autofit line-spacing reduction.
LineMetrics line_metrics(double ascent, double descent, double largest,
                         const std::optional<sheetloom_model::text::Spacing>& spacing, double reduction);

// Space before or after a paragraph whose reference size is `end_size`.
double para_spacing(const std::optional<sheetloom_model::text::Spacing>& spacing, double end_size);

// ---------------------------------------------------------------------------
// Justification.

// Arabic letters that may be stretched by a tatweel after them, and the
// letters that may follow one.
bool joins_following(char32_t c);
bool takes_kashida(char32_t c);

// What kashida justification needs of each cell of a line, logical order.
struct KashidaCell {
  char32_t ch = 0;
  std::uint32_t face = 0;
  std::size_t cluster = 0;  // index of the first cell of its glyph cluster
  std::uint8_t level = 0;
  bool grapheme_start = false;
};

// The cells (indices into `cells`) that receive a share of the extra: the
// grapheme after each letter that joins its follower, last one per word,
// where the face (`has_tatweel`, per face index) can draw a tatweel.
std::vector<std::size_t> kashida_points(std::span<const KashidaCell> cells, std::span<const std::uint8_t> has_tatweel);

// ---------------------------------------------------------------------------
// Right-to-left order and carets.

// Rule L1: trailing whitespace and isolate or embedding controls, and each
// segment or paragraph separator with the whitespace before it, take the
// paragraph level. Applied in place.
void reset_trailing_levels(std::span<const char32_t> chars, std::span<std::uint8_t> levels,
                           std::uint8_t para_level);

struct Placed {
  std::vector<std::pair<double, double>> extents;  // per logical cell
  std::vector<double> carets;                       // cells + 1
  std::vector<std::size_t> order;                   // logical index at each visual position
};

// Places cells left to right from `x` in the visual order of `levels`.
void place_cells(std::span<const double> advances, std::span<const std::uint8_t> levels, double x, Placed& out);

}  // namespace sheetloom_text::lines

// Glyph runs from placed lines: bullets, run splitting, absolute glyph
// positions with tatweel fill and soft hyphens, and the decoration bands of
// every cell.
#include "text/runs.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fonts/unicode.h"

namespace sheetloom_text {

namespace runs_detail {

using sheetloom_model::text::AlignValue;

constexpr char32_t kTatweel = 0x0640;
constexpr char32_t kSoftHyphen = 0x00AD;

// Covers the C0 range, DELETE and the C1 range, so U+007F to U+009F count while U+00A0, the
// no-break space, does not.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// What must stay equal for neighbouring cells to share a run. Size, colour and baseline shift all
// follow from the style and `lowered`, so they need no fields of their own; anything new that
// varies from cell to cell and changes how a run is drawn has to be added here.
struct RunKey {
  std::uint32_t style = 0;
  std::uint32_t face = 0;
  bool upright = false;
  bool lowered = false;
  friend bool operator==(const RunKey&, const RunKey&) = default;
};

// The character a bullet's glyphs stand for, read as the paragraph read it
// when it chose the bullet's face; 0 for no text.
char32_t first_char(std::string_view text) {
  return text.empty() ? 0 : sheetloom_fonts::unicode::decode(text, 0).ch;
}

// Builds the bullet's own run on the line's baseline. The caller must have checked that
// `para.bullet` is set; a bullet without a face draws nothing.
void bullet_run(const ParaShaped& para, const sheetloom_model::text::Paragraph* paragraph, const LineInfo& line,
                const LinePlace& place, const LayoutOptions& options, TextLayout& layout) {
  const ParaBullet& bullet = *para.bullet;
  if (!bullet.style.face) return;
  Measured scratch;
  const Measured& measured = bullet_measured(bullet, scratch);
  // `bullet_x` works in the column before alignment, so the line's horizontal offset is added
  // here.
  const double x = bullet_x(para, place, measured.width) + place.x_offset;
  GlyphRun run;
  run.face = bullet.style.face;
  run.size = bullet.style.size;
  run.color = bullet.style.color;
  run.fill_factor = bullet.style.fill_factor;
  run.para = line.para;
  const char32_t c = first_char(bullet.text);
  run.glyphs.reserve(measured.glyphs.size());
  run.char_map.reserve(measured.glyphs.size());
  for (const auto& [glyph, gx] : measured.glyphs) {
    run.glyphs.push_back(PlacedGlyph{x + gx, glyph, line.baseline});
    // Bullet glyphs have no cell in the paragraph, so each refers to cell 0 and carries the
    // bullet's first character.
    run.char_map.push_back(CharRef{0, c});
  }
  const bool empty = paragraph != nullptr ? paragraph->is_empty() : para.cells.empty();
  // The bullet of an empty paragraph is kept apart from the drawn runs, except under a colour
  // override, when it joins them.
  if (empty && !options.color_override) {
    layout.empty_bullets.push_back(std::move(run));
  } else {
    layout.runs.push_back(std::move(run));
  }
}

GlyphRun start_run(const Style& style, const sheetloom_fonts::FacePtr& face, bool upright,
                   bool lowered, std::size_t para_index) {
  GlyphRun run;
  run.paint = style.paint;
  run.face = face;
  // The two reductions multiply: a lowered character in a raised 20 point style is drawn at 20 *
  // 0.66 * 0.8 = 10.56 points.
  run.size = style.size * (style.baseline != 0 ? 0.66 : 1) * (lowered ? 0.8 : 1);
  run.para = para_index;
  run.fill_factor = style.fill_factor;
  run.color = style.color;
  run.synthetic_bold = style.synthetic_bold;
  run.synthetic_italic = style.synthetic_italic;
  run.link = style.link;
  run.upright = upright;
  return run;
}

// One line's cells, left to right, into runs and bands.
void line_runs(const ParaShaped& para, const LineInfo& line, const LinePlace& place, TextLayout& layout,
               std::vector<Deco>& bands) {
  const std::size_t first = line.cell_range.first;
  const std::size_t end = std::min(line.cell_range.end, para.cells.size());
  if (first >= end) return;
  const std::size_t n = end - first;
  // `extents` is indexed by offset within the line, so a line with fewer extents than cells is
  // skipped whole rather than read past the end.
  if (line.extents.size() < n) return;
  // The visual order is used only when it has one entry per cell; otherwise the cells are taken in
  // logical order.
  const bool ordered = place.order.size() == n;

  std::optional<GlyphRun> run;
  RunKey key;
  double run_baseline = line.baseline;
  const auto flush = [&] {
    // A run that gathered no glyphs, such as one made only of tabs, is dropped here.
    if (run && !run->glyphs.empty()) layout.runs.push_back(std::move(*run));
    run.reset();
  };

  for (std::size_t v = 0; v < n; ++v) {
    const std::size_t off = ordered ? place.order[v] : v;
    if (off >= n) continue;
    const std::size_t c = first + off;
    const Cell& cell = para.cells[c];
    // A skipped cell leaves the open run alone, so equal cells on both sides of it still share one
    // run.
    if (cell.style >= para.styles.size() || cell.face >= para.faces.size() || !para.faces[cell.face]) continue;
    const Style& style = para.styles[cell.style];
    const sheetloom_fonts::FacePtr& face = para.faces[cell.face];
    const bool lowered = is_lowered(style, cell.ch);
    const RunKey here{cell.style, cell.face, cell.upright, lowered};
    if (!run || !(here == key)) {
      flush();
      run = start_run(style, face, cell.upright, lowered, line.para);
      run->chars = IndexRange{c, c + 1};
      // Most cells give one glyph: room for the rest of the line at once.
      run->glyphs.reserve(n - v + 1);
      run->char_map.reserve(n - v + 1);
      key = here;
      // The shift is a fraction of the full style size, not of the reduced run size: 0.3 at 20
      // points raises the run by 6. It is subtracted because y grows downwards.
      run_baseline = line.baseline - style.baseline * style.size;
    }
    // Cells arrive in visual order, so in right-to-left text `c` falls as the loop advances; both
    // ends of the range have to be widened.
    run->chars.first = std::min(run->chars.first, c);
    run->chars.end = std::max(run->chars.end, c + 1);

    const auto [left, right] = line.extents[off];
    // True when the next cell on the line does not belong to a cluster starting at `c`. A control
    // character that begins a longer cluster is therefore not dropped below, and the glyphs stored
    // on it are still drawn.
    const bool lone = c + 1 >= end || para.cells[c + 1].cluster_start != c;
    if (cell.ch == kSoftHyphen && right - left > 0.01) {
      // A soft hyphen that took room ends its line: it draws a hyphen.
      const std::uint32_t hyphen = face->glyph_for(U'-');
      if (hyphen != 0) {
        run->glyphs.push_back(PlacedGlyph{left, hyphen, run_baseline});
        run->char_map.push_back(CharRef{c, cell.ch});
      }
    } else if (lone && (cell.ch == kSoftHyphen || is_control(cell.ch))) {
      // A soft hyphen elsewhere, and a tab or other control character,
      // draw nothing, whatever glyph the shaper gave them (a tab is
      // usually the face's missing-glyph box).
    } else if (cell.cluster_start == c && cell.glyph_count > 0) {
      // The glyphs are measured from the cluster's left edge, but its first cell may be the
      // rightmost one in right-to-left text. The loop finds the smallest left edge among the
      // cluster's cells on this line and sums their kashida extras.
      double cluster_left = left;
      double extra = 0;
      for (std::size_t j = c; j < end && para.cells[j].cluster_start == c; ++j) {
        cluster_left = std::min(cluster_left, line.extents[j - first].first);
        if (j - first < place.kashida.size()) extra += place.kashida[j - first];
      }
      if (extra > 0) {
        const std::uint32_t tatweel = face->glyph_for(kTatweel);
        const double em = face->units_per_em > 0 ? face->units_per_em : 1000;
        const double a = tatweel != 0 ? face->advance(tatweel) * run->size / em : 0;
        if (a > 0) {
          // Not-a-number falls to one copy, anything huge to the cap.
          double copies = std::ceil(extra / a);
          if (!(copies >= 1)) copies = 1;
          if (copies > double(kMaxTatweels)) copies = double(kMaxTatweels);
          const auto m = static_cast<std::size_t>(copies);
          // The last tatweel is pulled back to end exactly where the extra room ends, overlapping
          // its neighbour. With `extra` 10 and `a` 4 there are three copies, at 0, 4 and 6. When
          // `extra` is less than `a`, one copy sits at 0.
          const double last = std::max(extra - a, 0.0);
          for (std::size_t i = 0; i < m; ++i) {
            run->glyphs.push_back(PlacedGlyph{cluster_left + std::min(double(i) * a, last), tatweel, run_baseline});
            run->char_map.push_back(CharRef{c, cell.ch});
          }
        }
      }
      for (const PlacedGlyph& g : para.glyphs(c)) {
        // The cluster's own glyphs start after the extra room, to the right of the tatweels.
        run->glyphs.push_back(PlacedGlyph{cluster_left + extra + g.x, g.id, run_baseline + g.y});
        run->char_map.push_back(CharRef{c, cell.ch});
      }
    }

    // Decorations depend on the cell's width and not on its glyphs, so an underline runs on
    // beneath a tab.
    if (right > left &&
        (style.highlight || style.underline.kind != UnderlineKind::None || style.strike != Strike::NoStrike)) {
      // `bands` is scratch space: the cell's new bands are merged into the layout and then cut off
      // again, which keeps the capacity for the next cell.
      const std::size_t before = bands.size();
      cell_decos(style, *face, cell.ch, left, right, line.top, line.baseline, line.bottom, line.para, bands);
      for (std::size_t b = before; b < bands.size(); ++b) merge_deco(layout.decos, bands[b]);
      bands.resize(before);
    }
  }
  flush();
}

}  // namespace runs_detail

using namespace runs_detail;

bool is_lowered(const Style& style, char32_t c) {
  if (style.caps != Caps::Small) return false;
  if (c >= U'a' && c <= U'z') return true;
  return c >= 0x80 && sheetloom_fonts::unicode::is_lowercase(c);
}

// The position is worked out as for left-to-right text and mirrored at the end for right-to-left.
// In a column 200 wide, an x of 10 and a bullet 5 wide give 185.
double bullet_x(const ParaShaped& para, const LinePlace& place, double bullet_width) {
  const AlignValue align = para.props.align ? para.props.align->value : AlignValue::Left;
  const bool towards_room = align == AlignValue::Center || (align == AlignValue::Right && !para.rtl) ||
                            (align == AlignValue::Left && para.rtl);
  double x = place.bullet_base;
  if (towards_room) {
    // With text, the bullet moves by the whole spare room along with the line. Without text, its
    // right edge is placed where the spare room ends.
    x = !para.cells.empty() ? place.bullet_base + place.room : place.first_start + place.room - bullet_width;
  }
  if (para.rtl) x = place.column_width - x - bullet_width;
  return x;
}

void build_runs(std::span<const ParaShaped> shaped, std::span<const sheetloom_model::text::Paragraph> paragraphs,
                std::span<const LinePlace> places, const LayoutOptions& options, TextLayout& layout) {
  // One buffer serves all lines; `line_runs` leaves it as empty as it found it.
  std::vector<Deco> bands;
  // A run a line and a bullet a paragraph, the common case, without regrowth.
  layout.runs.reserve(layout.runs.size() + layout.lines.size() + shaped.size());
  for (std::size_t li = 0; li < layout.lines.size() && li < places.size(); ++li) {
    const LineInfo& line = layout.lines[li];
    if (line.para >= shaped.size()) continue;
    const ParaShaped& para = shaped[line.para];
    const LinePlace& place = places[li];
    // The bullet goes in before the line's text, so its run precedes the text runs in
    // `layout.runs`.
    if (place.first_line && para.bullet) {
      bullet_run(para, line.para < paragraphs.size() ? &paragraphs[line.para] : nullptr, line, place, options,
                 layout);
    }
    line_runs(para, line, place, layout, bands);
  }
}

}  // namespace sheetloom_text

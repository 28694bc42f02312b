// A whole body laid out once on any properties: the input is read as a
// stream of fields (bytes and raw doubles, so not-a-number, infinities and
// huge values occur) giving the box, the body properties (insets, turn,
// vertical type, columns and their gap, wrap, warp, anchor, centring, column
// order, first and last spacing), the font scale and spacing reduction, and
// then paragraphs with their properties (margins, indent, tab stops, line
// and paragraph spacing, alignment, direction, line-break and hanging
// punctuation flags, bullets, list level) and runs of text. The layout must
// hold together: one line range per paragraph covering its lines in order,
// cell ranges inside the paragraph, one caret more than cells, and every
// coordinate finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "text/layout.h"
#include "text/lines.h"

namespace {

namespace mtext = sheetloom_model::text;

using text_fuzz::Deck;
using text_fuzz::Reader;

std::optional<mtext::Spacing> spacing(Reader& in) {
  const std::uint8_t k = in.byte() % 3;
  if (k == 0) return std::nullopt;
  const double v = in.length();
  if (k == 1) return mtext::Spacing(mtext::Spacing::Percent{v / 50});
  return mtext::Spacing(mtext::Spacing::Points{v});
}

mtext::BodyProps body_props(Reader& in) {
  mtext::BodyProps b;
  b.inset_left = in.maybe();
  b.inset_top = in.maybe();
  b.inset_right = in.maybe();
  b.inset_bottom = in.maybe();
  b.rotation = in.maybe();
  const std::uint8_t dir = in.byte() % 8;
  if (dir < 7) b.direction = mtext::TextDir(static_cast<mtext::TextDirValue>(dir));
  const std::uint8_t cols = in.byte();
  if (cols & 0x80) b.columns = cols & 0x1F;
  b.column_spacing = in.maybe();
  const std::uint8_t flags = in.byte();
  if (flags & 1) b.wrap = (flags & 2) != 0;
  if (flags & 4) b.anchor = static_cast<mtext::TextAnchor>((flags >> 3) % 5);
  b.anchor_center = (flags & 32) != 0;
  b.rtl_columns = (flags & 64) != 0;
  b.spacing_first_last = (flags & 128) != 0;
  static const char* const kWarps[] = {"textArchUp", "textCircle", "textWave1", "textButton"};
  const std::uint8_t warp = in.byte();
  if (warp & 4) b.warp = kWarps[warp % 4];
  return b;
}

mtext::Paragraph paragraph(Reader& in) {
  mtext::Paragraph p;
  mtext::ParaProps& props = p.props;
  props.margin_left = in.maybe();
  props.margin_right = in.maybe();
  props.indent = in.maybe();
  props.default_tab = in.maybe();
  const std::uint8_t n_stops = in.byte() % 4;
  if (n_stops > 0) {
    static const char* const kAligns[] = {"l", "ctr", "r", "dec"};
    std::vector<mtext::TabStop> stops;
    for (std::uint8_t i = 0; i < n_stops; ++i) stops.push_back({in.length(), kAligns[in.byte() % 4]});
    props.tab_stops = stops;
  }
  props.line_spacing = spacing(in);
  props.space_before = spacing(in);
  props.space_after = spacing(in);
  const std::uint8_t flags = in.byte();
  props.align = mtext::Align(static_cast<mtext::AlignValue>(flags % 6));
  props.rtl = (flags & 8) != 0;
  props.latin_line_break = (flags & 16) != 0;
  props.hanging_punctuation = (flags & 32) != 0;
  switch ((flags >> 6) & 3) {
    case 1: props.bullet = mtext::Bullet::character("\xE2\x80\xA2"); break;
    case 2: props.bullet = mtext::Bullet{mtext::Bullet::AutoNum{"arabicPeriod", 1}}; break;
    default: break;
  }
  p.level = in.byte() % 12;
  const std::uint8_t runs = in.byte() % 4;
  static const char* const kFaces[] = {"Liberation Sans", "Noto Naskh Arabic", "IPAGothic", "DejaVu Sans"};
  for (std::uint8_t r = 0; r < runs; ++r) {
    mtext::Run run;
    const std::uint8_t look = in.byte();
    run.kind = (look & 3) == 1 ? mtext::RunKind(mtext::RunKind::Break{}) : mtext::RunKind(mtext::RunKind::Text{});
    if ((look & 3) != 1) run.text = in.counted_text(40);
    run.props.latin = kFaces[(look >> 2) & 3];
    run.props.size = (look & 16) ? in.length() : 6.0 + (look >> 5);
    if (look & 0x80) run.props.language = "ar-SA";
    p.runs.push_back(std::move(run));
  }
  if (!p.runs.empty()) p.end_run = p.runs.back().props;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Deck deck;
  if (!deck.ctx) return 0;
  Reader in(data, size);
  const sheetloom_text::Rect box{in.length() * 4, in.length() * 4, in.length() * 4, in.length() * 4};
  const mtext::BodyProps body = body_props(in);
  const double scale = in.length() / 100;
  const double reduction = in.length() / 500;
  std::vector<mtext::Paragraph> paragraphs;
  while (!in.done() && paragraphs.size() < 12) paragraphs.push_back(paragraph(in));

  sheetloom_text::LayoutOptions options;
  options.box = box;
  const sheetloom_text::TextLayout l =
      sheetloom_text::layout_scaled(*deck.ctx, deck.shape, paragraphs, body, options, scale, reduction);

  CHECK(l.para_lines.size() == paragraphs.size());
  CHECK(l.grapheme_starts.size() == paragraphs.size());
  std::size_t next_line = 0;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    CHECK(l.para_lines[p].first == next_line && l.para_lines[p].count >= 1);
    next_line += l.para_lines[p].count;
  }
  CHECK(next_line == l.lines.size());
  for (const sheetloom_text::LineInfo& line : l.lines) {
    CHECK(line.para < paragraphs.size());
    const std::size_t cells = l.grapheme_starts[line.para].size();
    CHECK(line.cell_range.first <= line.cell_range.end && line.cell_range.end <= cells);
    const std::size_t n = line.cell_range.end - line.cell_range.first;
    CHECK(line.carets.size() == n + 1 && line.extents.size() == n && line.levels.size() == n &&
          line.grapheme.size() == n);
    for (double v : {line.top, line.baseline, line.bottom, line.left, line.right, line.start}) CHECK(std::isfinite(v));
    for (double c : line.carets) CHECK(std::isfinite(c));
    for (const auto& [a, b] : line.extents) CHECK(std::isfinite(a) && std::isfinite(b));
  }
  for (const sheetloom_text::GlyphRun& r : l.runs) {
    for (const sheetloom_text::PlacedGlyph& g : r.glyphs) CHECK(std::isfinite(g.x) && std::isfinite(g.y));
  }
  for (const sheetloom_text::Deco& d : l.decos) {
    CHECK(std::isfinite(d.rect.x0) && std::isfinite(d.rect.x1) && std::isfinite(d.rect.y0) && std::isfinite(d.rect.y1));
  }
  CHECK(std::isfinite(l.height) && std::isfinite(l.width) && std::isfinite(l.rotation));
  return 0;
}

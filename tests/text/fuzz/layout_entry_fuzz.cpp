// A whole text body through the layout's entry points, with hostile
// numbers everywhere a deck can put them. The input is read as a header of
// raw doubles (box corners, insets, stored font scale and line-spacing
// reduction, body rotation, column spacing) and bytes (autofit kind,
// vertical type, anchor, wrap, columns, measuring), then paragraphs: a byte
// giving the text's length, a byte of flags (bullet, alignment, level, line
// spacing kind), three raw doubles used as size, first-line indent and line
// spacing or margin, then the text (bad UTF-8 reads as U+FFFD). Not-a-number,
// infinities and huge values occur; sizes and spacings that the deck reader
// holds to a range stay in it when they are finite. `layout` and `fit_height` must give only
// finite numbers, take at most 14 layouts, and keep their records in step
// (one line span and one grapheme list per paragraph, line ranges within
// their paragraphs).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "text/entry.h"
#include "text/layout.h"

namespace {

namespace mtext = sheetloom_model::text;
namespace t = sheetloom_text;

using text_fuzz::Deck;
using text_fuzz::Reader;

// A value the deck reader holds to [lo, hi] (sizes, line and paragraph
// spacing): finite ones are held there as the reader would, and NaN and the
// infinities pass unchanged, as a deck built by other code may carry them.
double ranged(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : v; }

bool finite_rect(const t::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

void check_layout(const t::TextLayout& laid, std::size_t paragraphs) {
  CHECK(finite_rect(laid.inner));
  CHECK(std::isfinite(laid.height) && std::isfinite(laid.width) && std::isfinite(laid.rotation));
  CHECK(laid.scale >= 0.1 && laid.scale <= 1);
  CHECK(laid.spacing_reduction >= 0 && laid.spacing_reduction <= 0.2);
  CHECK(laid.para_lines.size() == paragraphs && laid.grapheme_starts.size() == paragraphs);
  for (const auto* runs : {&laid.runs, &laid.empty_bullets}) {
    for (const t::GlyphRun& run : *runs) {
      CHECK(run.para < paragraphs && run.face != nullptr);
      CHECK(std::isfinite(run.size) && run.glyphs.size() == run.char_map.size());
      for (const t::PlacedGlyph& g : run.glyphs) CHECK(std::isfinite(g.x) && std::isfinite(g.y));
    }
  }
  for (const t::Deco& d : laid.decos) {
    CHECK(d.para < paragraphs && finite_rect(d.rect));
    CHECK(d.pieces().size() <= t::kMaxDecoPieces);
  }
  for (const t::LineInfo& line : laid.lines) {
    CHECK(line.para < paragraphs);
    CHECK(line.cell_range.first <= line.cell_range.end);
    CHECK(line.cell_range.end <= laid.grapheme_starts[line.para].size());
    CHECK(std::isfinite(line.top) && std::isfinite(line.baseline) && std::isfinite(line.bottom));
    CHECK(std::isfinite(line.left) && std::isfinite(line.right) && std::isfinite(line.start));
    for (const double c : line.carets) CHECK(std::isfinite(c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Deck deck;
  if (size < 16 || !deck.ctx) return 0;
  Reader in(data, size);

  mtext::BodyProps props;
  t::Rect box{in.real(), in.real(), in.real(), in.real()};
  const std::uint8_t body_flags = in.byte();
  const std::uint8_t kinds = in.byte();
  if (body_flags & 1) props.inset_left = in.real();
  if (body_flags & 2) props.inset_top = in.real();
  if (body_flags & 4) props.inset_right = in.real();
  if (body_flags & 8) props.inset_bottom = in.real();
  if (body_flags & 16) props.rotation = in.real();
  if (body_flags & 32) props.column_spacing = in.real();
  props.columns = in.byte();
  props.wrap = (body_flags & 64) == 0;
  const bool measure_only = (body_flags & 128) != 0;
  switch (kinds & 3) {
    case 0: props.autofit = mtext::Autofit{mtext::Autofit::No{}}; break;
    case 1: props.autofit = mtext::Autofit{mtext::Autofit::Shape{}}; break;
    default: {
      mtext::Autofit::Normal normal;
      if ((kinds & 3) == 3) normal.font_scale = (kinds & 4) ? 1.0 : in.real();
      normal.line_spacing_reduction = (kinds & 8) ? in.real() : 0;
      props.autofit = mtext::Autofit{normal};
    }
  }
  static const mtext::TextDir kDirs[] = {mtext::TextDir::Horz,        mtext::TextDir::Vert,
                                         mtext::TextDir::Vert270,     mtext::TextDir::WordArtVert,
                                         mtext::TextDir::EaVert,      mtext::TextDir::MongolianVert,
                                         mtext::TextDir::WordArtVertRtl, mtext::TextDir::Horz};
  props.direction = kDirs[(kinds >> 4) & 7];
  static const mtext::TextAnchor kAnchors[] = {mtext::TextAnchor::Top, mtext::TextAnchor::Center,
                                               mtext::TextAnchor::Bottom, mtext::TextAnchor::Distributed};
  props.anchor = kAnchors[(kinds >> 6) & 3];

  mtext::TextBody body;
  body.body = props;
  while (!in.done() && body.paragraphs.size() < 16) {
    const std::size_t length = in.byte();
    const std::uint8_t flags = in.byte();
    const double size_value = ranged(in.real(), 1, 4000);
    const double indent = in.real();
    const double spacing = in.real();
    mtext::Paragraph p = mtext::Paragraph::with_text(in.text(length));
    for (auto& run : p.runs) {
      run.props.latin = "Liberation Sans";
      run.props.size = size_value;
    }
    p.end_run.size = size_value;
    p.level = flags & 7;
    switch ((flags >> 3) & 3) {
      case 1: p.props.bullet = mtext::Bullet::character("\xE2\x80\xA2"); break;
      case 2: p.props.bullet = mtext::Bullet{mtext::Bullet::AutoNum{"alphaLcParenR", 1}}; break;
      default: break;
    }
    static const mtext::Align kAligns[] = {mtext::Align::Left, mtext::Align::Justify, mtext::Align::Distributed,
                                           mtext::Align::Right};
    p.props.align = kAligns[(flags >> 5) & 3];
    p.props.indent = indent;
    if (flags & 128) {
      p.props.line_spacing = mtext::Spacing{mtext::Spacing::Points{ranged(spacing, 0, 10000)}};
      p.props.margin_left = spacing;
    } else {
      p.props.line_spacing = mtext::Spacing{mtext::Spacing::Percent{ranged(spacing, 0, 100)}};
      p.props.space_before = mtext::Spacing{mtext::Spacing::Points{ranged(indent, 0, 10000)}};
    }
    body.paragraphs.push_back(std::move(p));
  }
  deck.shape.text = body;

  t::LayoutOptions options;
  options.box = box;
  options.measure_only = measure_only;
  const std::uint64_t before = t::scaled_layouts_on_thread();
  const t::TextLayout laid = t::layout(*deck.ctx, deck.shape, *deck.shape.text, options);
  CHECK(t::scaled_layouts_on_thread() - before <= 14);
  check_layout(laid, body.paragraphs.size());

  const std::uint64_t measured = t::scaled_layouts_on_thread();
  const double height = t::fit_height(*deck.ctx, deck.shape, *deck.shape.text, box, nullptr);
  CHECK(t::scaled_layouts_on_thread() - measured == 1);
  CHECK(std::isfinite(height));
  return 0;
}

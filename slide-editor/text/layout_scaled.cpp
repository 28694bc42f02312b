// One layout of a text body at a given font scale and line-spacing
// reduction: paragraphs are shaped, broken into lines, spaced, aligned and
// justified, ordered for right-to-left text, spread over columns, anchored
// in the box, and finally turned into glyph runs and decorations.
#include <algorithm>
#include <cmath>
#include <utility>

#include "fonts/fontdb.h"
#include "model/resolve.h"
#include "model/shape.h"
#include "text/lines.h"
#include "text/para.h"
#include "text/runs.h"

namespace sheetloom_text {

namespace {

namespace mt = sheetloom_model::text;
using namespace lines;

double or_finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Working buffers reused from line to line (and layout to layout on one
// thread) so that placing a line allocates only what the result keeps.
struct Scratch {
  std::vector<char32_t> chars;
  BreakFlags breaks;
  std::vector<FitCell> fit;
  std::vector<double> advances;
  std::vector<std::uint8_t> levels;
  std::vector<KashidaCell> kashida_cells;
  std::vector<std::uint8_t> has_tatweel;
  Placed placed;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// The face whose ascent ratio sets a cell's part of the line height: the
// cell's own, unless it is a fallback face that none of the style's
// east-Asian, complex-script or symbol typefaces names.
const sheetloom_fonts::FontFace* metric_face(const ParaShaped& para, const Cell& cell, const Style& style) {
  const sheetloom_fonts::FontFace* face =
      cell.face < para.faces.size() && para.faces[cell.face] ? para.faces[cell.face].get() : nullptr;
  const sheetloom_fonts::FontFace* own = style.face.get();
  if (face == nullptr) return own;
  if (face == own || own == nullptr) return face;
  for (const auto* name : {&style.east_asian, &style.complex_script, &style.symbol}) {
    if (*name && sheetloom_fonts::ascii_iequal(face->family, **name)) return face;
  }
  return own;
}

struct Heights {
  double ascent = 0;
  double descent = 0;
  double largest = 0;
};

Heights line_heights(const ParaShaped& para, std::size_t start, std::size_t end) {
  Heights h;
  bool any = false;
  for (std::size_t i = start; i < end; ++i) {
    const Cell& cell = para.cells[i];
    if (cell.style >= para.styles.size()) continue;
    const Style& style = para.styles[cell.style];
    const sheetloom_fonts::FontFace* face = metric_face(para, cell, style);
    const double r = face != nullptr ? face->ascent_ratio : 0.8;
    const double s = style.size;
    h.ascent = std::max(h.ascent, 1.2 * s * r);
    h.descent = std::max(h.descent, 1.2 * s * (1 - r));
    h.largest = std::max(h.largest, s);
    any = true;
  }
  if (!any) {
    const double r = para.end_face ? para.end_face->ascent_ratio : 0.8;
    const double s = para.end_size;
    h = {1.2 * s * r, 1.2 * s * (1 - r), s};
  }
  return h;
}

bool is_justify(mt::AlignValue a) { return a == mt::AlignValue::Justify || a == mt::AlignValue::JustifyLow; }

// What the alignment step decided for one line.
struct Aligned {
  double x = 0;           // start x of the content
  double extra_total = 0; // justification extra given out
};

// Step 11: spreads the free space over the line's advances as its
// alignment asks and gives the x the line starts at.
Aligned align_line(const ParaShaped& para, std::size_t start, std::size_t end, mt::AlignValue align, bool wrap,
                   bool last, double free, double left_limit, double right_limit, double width,
                   std::vector<double>& adv, std::vector<double>& kashida, Scratch& sc) {
  Aligned out;
  const std::size_t n = end - start;
  bool justified = false;
  if (is_justify(align) && free > 0 && wrap && !last) {
    if (align == mt::AlignValue::JustifyLow) {
      sc.kashida_cells.clear();
      for (std::size_t i = start; i < end; ++i) {
        const Cell& c = para.cells[i];
        sc.kashida_cells.push_back({c.ch, c.face, c.cluster_start >= start ? c.cluster_start - start : n, c.level,
                                    c.grapheme_start});
      }
      const std::vector<std::size_t> points = kashida_points(sc.kashida_cells, sc.has_tatweel);
      if (!points.empty()) {
        const double share = free / static_cast<double>(points.size());
        for (std::size_t p : points) {
          adv[p] += share;
          kashida[p] += share;
        }
        justified = true;
      }
    }
    if (!justified) {
      std::size_t spaces = 0;
      for (std::size_t i = start; i < end; ++i) spaces += para.cells[i].ch == 0x20 ? 1 : 0;
      if (spaces > 0) {
        const double share = free / static_cast<double>(spaces);
        for (std::size_t i = start; i < end; ++i) {
          if (para.cells[i].ch == 0x20) adv[i - start] += share;
        }
        justified = true;
      }
    }
    if (justified) out.extra_total = free;
  }
  if (align == mt::AlignValue::Distributed && n >= 2) {
    const double share = free / static_cast<double>(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) adv[i] += share;
    out.extra_total = free;
    justified = true;
  }

  const double centred = left_limit + (right_limit - left_limit - width) / 2;
  if (justified) {
    out.x = left_limit;
  } else {
    switch (align) {
      case mt::AlignValue::Center: out.x = centred; break;
      case mt::AlignValue::Right: out.x = right_limit - width; break;
      case mt::AlignValue::Justify:
      case mt::AlignValue::JustifyLow: out.x = para.rtl ? right_limit - width : left_limit; break;
      case mt::AlignValue::Distributed: out.x = n == 1 ? centred : left_limit; break;
      case mt::AlignValue::Left: out.x = left_limit; break;
    }
  }
  return out;
}

// A line of the result before it is moved into its column and the box.
struct Working {
  LineInfo info;
  LinePlace place;
  double correction = 0;  // descent correction of exact spacing
  double natural_end = 0; // line start + width + right margin
};

// Moves every x of a line by dx and every y by dy.
void shift(LineInfo& line, double dx, double dy) {
  for (double& c : line.carets) c += dx;
  for (auto& [l, r] : line.extents) {
    l += dx;
    r += dx;
  }
  line.left += dx;
  line.right += dx;
  line.start += dx;
  line.top += dy;
  line.baseline += dy;
  line.bottom += dy;
}

}  // namespace

TextLayout layout_scaled(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape,
                         std::span<const mt::Paragraph> paragraphs, const mt::BodyProps& body,
                         const LayoutOptions& options, double scale, double reduction) {
  scale = std::clamp(or_finite(scale, 1.0), 0.1, 1.0);
  reduction = std::clamp(or_finite(reduction, 0.0), 0.0, 0.2);
  Scratch& sc = scratch();

  TextLayout out;
  out.scale = scale;
  out.spacing_reduction = reduction;

  // Steps 1 to 3: box, wrapping, columns.
  const TextBox tb = text_box(body, options.box);
  out.rotation = tb.rotation;
  out.inner = tb.inner;
  const double inner_w = tb.inner.x1 - tb.inner.x0;
  const double inner_h = tb.inner.y1 - tb.inner.y0;
  const bool wrap = wraps(body);
  const Columns cols = columns(body, inner_w);
  const double col_w = cols.width;
  const bool first_last = body.spacing_first_last.value_or(false);

  const sheetloom_model::resolve::Parents parents = sheetloom_model::resolve::parents(ctx, shape);
  std::vector<ParaShaped> shaped;
  shaped.reserve(paragraphs.size());
  std::vector<Working> work;
  work.reserve(paragraphs.size() * 2);
  Counters counters;
  FaceLookups faces;  // every paragraph asks for the same few faces

  double prev_bottom = 0;
  double prev_after = 0;
  double last_after = 0;
  for (std::size_t pi = 0; pi < paragraphs.size(); ++pi) {
    const mt::Paragraph& paragraph = paragraphs[pi];
    const bool has_chars = !paragraph.is_empty();
    // Step 4: the number this paragraph shows if it is auto-numbered is the
    // same whether or not it has characters.
    const std::uint32_t number = counters.peek(paragraph.level);
    shaped.push_back(shape_para(ctx, shape, parents, paragraphs, pi, options, true, number,
                                static_cast<std::uint8_t>(tb.upright_mode), scale, &faces));
    const ParaShaped& para = shaped.back();
    const bool auto_numbered = para.props.bullet && para.props.bullet->is<mt::Bullet::AutoNum>();
    counters.next(paragraph.level, auto_numbered, has_chars);

    // Step 5: margins, with the bullet's width.
    std::optional<double> bullet_width;
    if (para.bullet && para.bullet->style.face) {
      Measured scratch;
      bullet_width = bullet_measured(*para.bullet, scratch).width;
    }
    const Margins m = margins(para.props, col_w, bullet_width);

    // Step 6: break opportunities.
    const std::size_t n = para.cells.size();
    sc.chars.resize(n);
    for (std::size_t i = 0; i < n; ++i) sc.chars[i] = para.cells[i].ch;
    break_flags(sc.chars, para.props.latin_line_break.value_or(false), sc.breaks);
    sc.fit.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Cell& c = para.cells[i];
      const bool starts = c.grapheme_start && c.cluster_start == i;
      sc.fit[i] = {c.ch, or_finite(c.advance, 0.0), starts && sc.breaks.allowed[i] != 0, starts};
    }

    // Step 7: lines.
    const Tabs tabs = Tabs::from(para.props);
    FitParams fp;
    fp.wrap = wrap;
    fp.hanging_punct = para.props.hanging_punctuation.value_or(false);
    fp.first_start = m.first_start;
    fp.left = m.left;
    fp.first_avail = m.first_avail;
    fp.avail = m.avail;
    fp.tabs = &tabs;
    const std::vector<LineCut> cuts = fit_lines(sc.fit, fp);

    sc.has_tatweel.resize(para.faces.size());
    for (std::size_t f = 0; f < para.faces.size(); ++f) {
      sc.has_tatweel[f] = para.faces[f] && para.faces[f]->glyph_for(0x0640) != 0 ? 1 : 0;
    }

    // Step 10: space before.
    const double end_size = para.end_size;
    const double before = (pi > 0 || first_last) ? para_spacing(para.props.space_before, end_size) : 0.0;
    double y = prev_bottom + prev_after + before;

    const mt::AlignValue align = para.props.align ? para.props.align->value : mt::AlignValue::Left;
    const std::uint8_t para_level = para.rtl ? 1 : 0;
    out.para_lines.push_back({work.size(), cuts.size()});
    std::vector<bool> graphemes(n);
    for (std::size_t i = 0; i < n; ++i) graphemes[i] = para.cells[i].grapheme_start;
    out.grapheme_starts.push_back(std::move(graphemes));

    for (std::size_t li = 0; li < cuts.size(); ++li) {
      const LineCut& cut = cuts[li];
      const bool first = li == 0;
      const bool last = li + 1 == cuts.size();
      const std::size_t s = std::min(cut.start, n);
      const std::size_t e = std::clamp(cut.end, s, n);
      const double start = first ? m.first_start : m.left;

      // Step 11: advances with tabs resolved, a soft hyphen ending a
      // wrapped line shown as a hyphen.
      line_advances(sc.fit, s, e, start, tabs, sc.advances);
      if (e > s && para.cells[e - 1].ch == 0x00AD && !last) {
        const Cell& c = para.cells[e - 1];
        if (c.face < para.faces.size() && para.faces[c.face] && c.style < para.styles.size()) {
          sc.advances.back() = measure_str(*para.faces[c.face], "-", para.styles[c.style].size).width;
        }
      }
      double w = 0;
      for (double a : sc.advances) w += a;

      // Step 9: height.
      const Heights hs = line_heights(para, s, e);
      const LineMetrics lm = line_metrics(hs.ascent, hs.descent, hs.largest, para.props.line_spacing, reduction);

      Working line;
      LineInfo& info = line.info;
      info.para = pi;
      info.cell_range = {s, e};
      info.top = y;
      info.baseline = y + lm.baseline;
      info.bottom = y + lm.height;
      info.rtl = para.rtl;
      info.start = start;
      line.correction = lm.correction;
      line.natural_end = start + w + m.right;
      y = info.bottom;

      // Step 11: alignment and justification.
      const double free = std::max(std::max(col_w - start - m.right, 0.0) - w, 0.0);
      const double left_limit = para.rtl ? m.right : start;
      const double right_limit = para.rtl ? col_w - start : col_w - m.right;
      // Only justLow lines can take kashida extras; the others leave the
      // list empty, which the run builder reads as none.
      if (align == mt::AlignValue::JustifyLow) line.place.kashida.assign(e - s, 0.0);
      const Aligned al = align_line(para, s, e, align, wrap, last, free, left_limit, right_limit, w, sc.advances,
                                    line.place.kashida, sc);

      // Step 12: levels after rule L1, visual order, extents and carets.
      sc.levels.resize(e - s);
      for (std::size_t i = s; i < e; ++i) sc.levels[i - s] = para.cells[i].level;
      reset_trailing_levels(std::span<const char32_t>(sc.chars).subspan(s, e - s), sc.levels, para_level);
      place_cells(sc.advances, sc.levels, al.x, sc.placed);
      info.levels.assign(sc.levels.begin(), sc.levels.end());
      // The line keeps these lists; the scratch ones start empty next time.
      info.extents = std::move(sc.placed.extents);
      info.carets = std::move(sc.placed.carets);
      info.grapheme.resize(e - s);
      for (std::size_t i = s; i < e; ++i) info.grapheme[i - s] = para.cells[i].grapheme_start ? 1 : 0;
      info.left = al.x;
      info.right = al.x + w + al.extra_total;

      LinePlace& place = line.place;
      place.order.resize(sc.placed.order.size());
      for (std::size_t k = 0; k < sc.placed.order.size(); ++k) {
        place.order[k] = static_cast<std::uint32_t>(sc.placed.order[k]);
      }
      place.bullet_base = m.bullet_x;
      place.first_start = m.first_start;
      place.room = para.rtl ? right_limit - info.right : al.x - left_limit;
      place.column_width = col_w;
      place.first_line = first;
      place.last_line = last;
      work.push_back(std::move(line));
    }
    prev_bottom = y;
    prev_after = para_spacing(para.props.space_after, end_size);
    last_after = prev_after;
  }

  // Step 13: height and width.
  if (!work.empty()) {
    const Working& last = work.back();
    out.height = std::max(last.info.bottom - last.correction, 0.0) + (first_last ? last_after : 0.0);
  }
  for (const Working& line : work) out.width = std::max(out.width, line.natural_end);

  // Step 14: columns.
  std::vector<double> col_dx(work.size(), 0.0);
  if (cols.count > 1) {
    std::size_t col = 0;
    double top_offset = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
      LineInfo& info = work[i].info;
      if (inner_h + 0.01 < info.bottom - top_offset && col + 1 < cols.count) {
        ++col;
        top_offset = info.top;
      }
      info.column = col;
      const std::size_t k = body.rtl_columns.value_or(false) ? cols.count - 1 - col : col;
      col_dx[i] = (col_w + cols.spacing) * static_cast<double>(k);
      shift(info, 0, -top_offset);
    }
  }

  // Step 15: overflow.
  double block_height = out.height;
  if (cols.count > 1) {
    block_height = 0;
    for (const Working& line : work) block_height = std::max(block_height, line.info.bottom);
    out.overflow = block_height > inner_h + 0.5;
  } else {
    out.overflow = out.height > inner_h + 0.5;
  }

  // Step 16: anchoring.
  const double free_h = inner_h - block_height;
  double anchor_dy = 0;
  if (body.anchor) {
    switch (*body.anchor) {
      case mt::TextAnchor::Top: break;
      case mt::TextAnchor::Center: anchor_dy = free_h / 2; break;
      case mt::TextAnchor::Bottom:
      case mt::TextAnchor::Justified:
      case mt::TextAnchor::Distributed: anchor_dy = free_h; break;
    }
  }

  // Step 17: the horizontal offset, centring the block under anchorCtr.
  double dx = tb.inner.x0;
  if (body.anchor_center.value_or(false) && cols.count == 1 && !tb.vertical) {
    double lo = 0;
    double hi = 0;
    bool any = false;
    for (const Working& line : work) {
      if (line.info.cell_range.end <= line.info.cell_range.first) continue;
      lo = any ? std::min(lo, line.info.left) : line.info.left;
      hi = any ? std::max(hi, line.info.right) : line.info.right;
      any = true;
    }
    if (any) dx = tb.inner.x0 + inner_w / 2 - (lo + hi) / 2;
  }

  out.lines.reserve(work.size());
  std::vector<LinePlace> places;
  places.reserve(work.size());
  for (std::size_t i = 0; i < work.size(); ++i) {
    LineInfo& info = work[i].info;
    const double line_dx = dx + col_dx[i];
    shift(info, line_dx, tb.inner.y0 + anchor_dy);
    // Step 18: mirrored types reflect each line inside the box.
    if (tb.mirrored) shift(info, 0, tb.inner.y0 + tb.inner.y1 - info.top - info.bottom);
    work[i].place.x_offset = line_dx;
    out.lines.push_back(std::move(info));
    places.push_back(std::move(work[i].place));
  }

  // Step 19: runs and decorations.
  build_runs(shaped, paragraphs, places, options, out);
  return out;
}

}  // namespace sheetloom_text

// Decoration bands of a cell (highlight, underline, strike-through) from
// its style and face metrics, and the merging that turns a word's per-cell
// bands into one.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fonts/unicode.h"
#include "text/runs.h"

namespace sheetloom_text {

namespace deco_detail {

// Fields not passed in, such as behind, pattern and the wave measures, keep Deco's defaults until
// the caller sets them.
Deco make_band(std::uint8_t kind, double x0, double y0, double x1, double y1, std::size_t para, Rgba color) {
  Deco d;
  d.kind = kind;
  d.rect = Rect{x0, y0, x1, y1};
  d.para = para;
  d.color = color;
  return d;
}

// Whether band continues earlier to the right: same look, same height within 0.01, and a gap or
// overlap of at most 0.5 where they meet. Pattern and wave measures are compared only for the
// kinds that use them.
bool touches(const Deco& earlier, const Deco& band) {
  if (earlier.color != band.color || earlier.behind != band.behind || earlier.kind != band.kind) return false;
  if (band.kind == Deco::kDashed && earlier.pattern != band.pattern) return false;
  if (band.kind == Deco::kWave &&
      (earlier.stroke_width != band.stroke_width || earlier.wave_length != band.wave_length)) {
    return false;
  }
  return std::abs(earlier.rect.y0 - band.rect.y0) < 0.01 && std::abs(earlier.rect.y1 - band.rect.y1) < 0.01 &&
         std::abs(earlier.rect.x1 - band.rect.x0) <= 0.5;
}

}  // namespace deco_detail

using namespace deco_detail;

void cell_decos(const Style& style, const sheetloom_fonts::FontFace& face, char32_t c, double left, double right,
                double top, double baseline, double bottom, std::size_t para, std::vector<Deco>& bands) {
  const bool underlined = style.underline.kind != UnderlineKind::None;
  if (!underlined && !style.highlight && style.strike == Strike::NoStrike) return;
  // Written as a negation so that a NaN edge is rejected along with an empty or reversed cell.
  if (!(right > left)) return;
  // Spaces between words carry an underline across, but never a strike or
  // a highlight of their own.
  if (!underlined && sheetloom_fonts::unicode::is_white_space(c)) return;

  if (style.highlight) {
    Deco band = make_band(Deco::kSolid, left, top, right, bottom, para, *style.highlight);
    band.behind = true;
    bands.push_back(band);
  }

  // Face metrics are in font units; k scales them to the text size, with 1000 units per em assumed
  // when the face gives none.
  const double em = face.units_per_em > 0 ? face.units_per_em : 1000;
  const double k = style.size / em;
  if (underlined) {
    const double t = std::max(face.underline_thickness * k, 0.5);
    const double p = face.underline_position * k;
    const Rgba color = style.underline_color;
    // Offsets run downward from the baseline. The returned reference points into bands, so it must
    // be used before the next push_back.
    const auto add = [&](std::uint8_t kind, double y0, double y1) -> Deco& {
      bands.push_back(make_band(kind, left, baseline + y0, right, baseline + y1, para, color));
      return bands.back();
    };
    switch (style.underline.kind) {
      case UnderlineKind::None:
        break;
      case UnderlineKind::Single:
        add(Deco::kSolid, p, p + t);
        break;
      case UnderlineKind::Double:
        // Two lines of 0.55 t with 0.9 t between them: for p = 2 and t = 1 they span 1 to 1.55 and
        // 2.45 to 3.
        add(Deco::kSolid, p - t, p - 0.45 * t);
        add(Deco::kSolid, p + 0.45 * t, p + t);
        break;
      case UnderlineKind::Heavy:
        add(Deco::kSolid, p - t, p + 0.55 * t);
        break;
      case UnderlineKind::Dashed:
        add(Deco::kDashed, p, p + t).pattern = style.underline.pattern;
        break;
      case UnderlineKind::DashedHeavy:
        add(Deco::kDashed, p - t, p + 0.55 * t).pattern = style.underline.pattern;
        break;
      case UnderlineKind::Wave:
      case UnderlineKind::WaveHeavy: {
        Deco& band = add(Deco::kWave, p - 0.6 * t, p + 1.1 * t);
        // Doubling comes after the 0.4 floor, so a heavy wave's stroke is never thinner than 0.8.
        band.stroke_width = std::max(0.15 * t, 0.4) * (style.underline.kind == UnderlineKind::WaveHeavy ? 2 : 1);
        band.wave_length = 3.9 * t;
        break;
      }
    }
  }

  if (style.strike != Strike::NoStrike) {
    // The strike position is measured upward from the baseline, hence the subtraction.
    const double q = face.strikeout_position * k;
    const double h = std::max(face.strikeout_thickness * k, 0.5);
    bands.push_back(make_band(Deco::kSolid, left, baseline - q, right, baseline - q + h, para, style.color));
    if (style.strike == Strike::Double) {
      // The second line lies above the first with a gap of one thickness: for q = 3 and h = 0.5
      // they start 4 and 3 above the baseline.
      bands.push_back(make_band(Deco::kSolid, left, baseline - q - 2 * h, right, baseline - q - h, para, style.color));
    }
  }
}

void merge_deco(std::vector<Deco>& out, const Deco& band) {
  const std::size_t n = out.size();
  // One cell can add several bands, so the band to extend need not be the last. With an underline
  // and a strike per cell, the new underline first meets the old strike, fails on height, and then
  // finds the old underline.
  for (std::size_t back = 0; back < 4 && back < n; ++back) {
    Deco& earlier = out[n - 1 - back];
    if (touches(earlier, band)) {
      // Only the right edge moves, so bands have to arrive from left to right.
      earlier.rect.x1 = band.rect.x1;
      return;
    }
  }
  out.push_back(band);
}

}  // namespace sheetloom_text

/*
 * Works out one margin, in points, for a shape's box. The line, outer shadow, glow and reflection
 * each propose a reach and the largest wins; they are not added together. Sizes that are not
 * finite count as zero, except that such a line width gives a reach of 1.
 */
#include "render/extent.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_render::extent {
namespace {

constexpr double kMaxSpill = 2000;
constexpr double kDefaultLineWidth = 0.75;

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

double spill(const sheetloom_model::Line* line, const sheetloom_model::Effects* effects, double w, double h) {
  double e = 0;
  if (line && line->fill && !line->fill->is<sheetloom_model::Fill::NoFill>()) {
    const double lw = line->width ? std::fabs(*line->width) : kDefaultLineWidth;
    e = std::isfinite(lw) ? std::max(3 * lw + 1, 0.0) : 1;
  }
  if (effects) {
    const double m = std::max(finite_or_zero(std::fabs(w)), finite_or_zero(std::fabs(h)));
    if (const auto& s = effects->outer_shadow) {
      // A 200 by 100 box at scale 1.5 stretches by 200 * 0.5 = 100; scales of 1 or less add
      // nothing.
      const double stretch = m * std::fmax(std::fmax(std::fabs(s->scale_x), std::fabs(s->scale_y)) - 1, 0.0);
      e = std::max(e, finite_or_zero(std::fabs(s->blur)) + finite_or_zero(std::fabs(s->distance)) +
                          finite_or_zero(stretch));
    }
    if (const auto& g = effects->glow) e = std::fmax(e, finite_or_zero(std::fabs(g->radius)));
    if (const auto& r = effects->reflection) {
      e = std::max(e, finite_or_zero(std::fabs(h) + std::fabs(r->distance)));
    }
  }
  return std::min(e, kMaxSpill);
}

}  // namespace sheetloom_render::extent

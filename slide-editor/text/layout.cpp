// The layout records' own operations: dash pieces and wave polylines of
// decoration bands, the turning point of upright glyphs, and the field
// provider for text without a slide.
#include "text/layout.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_text {

namespace {

constexpr double kDotted[] = {1, 1};
constexpr double kDash[] = {3, 2};
constexpr double kDashLong[] = {6, 2};
constexpr double kDotDash[] = {3, 2, 1, 2};
constexpr double kDotDotDash[] = {3, 2, 1, 2, 1, 2};

bool finite_rect(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

}  // namespace

std::span<const double> dash_pattern(std::uint8_t index) {
  switch (index) {
    case 0: return kDotted;
    case 1: return kDash;
    case 2: return kDashLong;
    case 3: return kDotDash;
    case 4: return kDotDotDash;
    default: return kDotted;
  }
}

std::optional<std::string> Fields::field_in(std::string_view type, std::optional<std::string_view>) const {
  return field(type);
}

std::optional<std::string> NoFields::field(std::string_view type) const {
  if (type == "slidenum") return std::string("1");
  return std::nullopt;
}

std::optional<Point> GlyphRun::upright_centre(std::uint32_t glyph, double x, double y) const {
  if (!upright) return std::nullopt;
  double advance_em = 0.5;  // what a face answers for a glyph without an advance
  if (face && face->units_per_em > 0) advance_em = face->advance(glyph) / face->units_per_em;
  return Point{x + advance_em * size * 0.5, y - 0.38 * size};
}

// A band whose corners are not all finite numbers draws nothing: it can
// only come from a hostile document and must not drive the loops below.
std::vector<Rect> Deco::pieces() const {
  std::vector<Rect> out;
  if (!finite_rect(rect)) return out;
  switch (kind) {
    case kSolid:
      out.push_back(rect);
      break;
    case kDashed: {
      if (rect.x0 >= rect.x1) break;
      const double t = std::max(rect.y1 - rect.y0, 0.1);
      const std::span<const double> dashes = dash_pattern(pattern);
      double x = rect.x0;
      // Every second step emits a piece, so the step count is bounded by
      // twice the piece cap even when x stops advancing (x huge, t tiny).
      for (std::size_t k = 0; x < rect.x1 && out.size() < kMaxDecoPieces; ++k) {
        const double next = x + t * dashes[k % dashes.size()];
        if (k % 2 == 0) out.push_back(Rect{x, rect.y0, std::min(next, rect.x1), rect.y1});
        x = next;
      }
      break;
    }
    case kWave: {
      const double m = (rect.y0 + rect.y1) / 2;
      const double w = std::isfinite(stroke_width) ? stroke_width : 0;
      out.push_back(Rect{rect.x0, m - w / 2, rect.x1, m + w / 2});
      break;
    }
    default:
      break;
  }
  return out;
}

std::optional<Wave> Deco::wave() const {
  if (kind != kWave) return std::nullopt;
  Wave wave;
  wave.stroke_width = std::isfinite(stroke_width) ? stroke_width : 0;
  if (!finite_rect(rect)) return wave;
  double step = wave_length * 0.5;
  if (std::isnan(step) || step < 0.1) step = 0.1;
  const double steps = std::min(std::ceil(std::max(rect.x1 - rect.x0, 0.0) / step), double(kMaxWaveSteps));
  const auto n = static_cast<std::size_t>(steps);
  wave.points.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    wave.points.push_back(Point{std::min(rect.x0 + double(i) * step, rect.x1), i % 2 == 0 ? rect.y0 : rect.y1});
  }
  return wave;
}

}  // namespace sheetloom_text

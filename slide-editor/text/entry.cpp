// The text layout's entry points: the autofit scale and line-spacing
// reduction of a body, the shrink search for text that must fit its box,
// and the height a body needs.
#include "text/entry.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/resolve.h"
#include "text/layout.h"
#include "text/lines.h"

namespace sheetloom_text {
namespace {

namespace m = sheetloom_model;

// The smallest scale and largest reduction the search tries, and how many
// halvings it makes between them and full size.
constexpr double kMinScale = 0.1;
constexpr double kMaxReduction = 0.2;
constexpr int kHalvings = 12;
constexpr double kDefaultInsetTopBottom = 3.6;
constexpr double kFarLength = 1e9;

thread_local std::uint64_t t_scaled_layouts = 0;

// What the body's autofit asks for.
struct Fit {
  double scale = 1;
  double reduction = 0;
  bool search = false;  // shrink when the first layout overflows
};

Fit fit_of(const m::text::BodyProps& props, bool measure_only) {
  Fit fit;
  if (measure_only || !props.autofit) return fit;
  const auto* normal = props.autofit->get_if<m::text::Autofit::Normal>();
  if (!normal) return fit;  // noAutofit and spAutoFit lay out at full size
  if (normal->font_scale && std::isfinite(*normal->font_scale)) fit.scale = std::clamp(*normal->font_scale, kMinScale, 1.0);
  if (std::isfinite(normal->line_spacing_reduction))
    fit.reduction = std::clamp(normal->line_spacing_reduction, 0.0, kMaxReduction);
  // Only a body whose stored scale is full size is shrunk here; a stored
  // smaller scale is what the writing program already found.
  fit.search = normal->font_scale.has_value() && fit.scale >= 1 && fit.reduction <= 0;
  return fit;
}

// A box coordinate that is not finite reads as 0.
Rect finite_box(const Rect& box) {
  auto f = [](double v) { return std::isfinite(v) ? v : 0.0; };
  return {f(box.x0), f(box.y0), f(box.x1), f(box.y1)};
}

TextLayout scaled(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& body,
                  const m::text::BodyProps& props, const LayoutOptions& options, double scale, double reduction) {
  ++t_scaled_layouts;
  return layout_scaled(ctx, shape, body.paragraphs, props, options, scale, reduction);
}

TextLayout layout_resolved(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& body,
                           const m::text::BodyProps& props, const LayoutOptions& options) {
  LayoutOptions opts = options;
  opts.box = finite_box(options.box);
  const Fit fit = fit_of(props, opts.measure_only);

  TextLayout first = scaled(ctx, shape, body, props, opts, fit.scale, fit.reduction);
  if (!fit.search || !first.overflow) return first;

  // Shrink: the smallest size first; when even that overflows it stands.
  TextLayout best = scaled(ctx, shape, body, props, opts, kMinScale, kMaxReduction);
  if (best.overflow) return best;
  double lo = kMinScale;
  double hi = 1;
  for (int i = 0; i < kHalvings; ++i) {
    const double t = (lo + hi) / 2;
    const double r = std::max(std::min((1 - t) * 0.8, kMaxReduction), fit.reduction);
    TextLayout tried = scaled(ctx, shape, body, props, opts, t, r);
    if (tried.overflow) {
      hi = t;
    } else {
      best = std::move(tried);
      lo = t;
    }
  }
  return best;
}

}  // namespace

std::uint64_t scaled_layouts_on_thread() { return t_scaled_layouts; }

TextLayout layout(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& body,
                  const LayoutOptions& options) {
  return layout_resolved(ctx, shape, body, m::resolve::body(ctx, shape), options);
}

double fit_height(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& body, const Rect& box,
                  const Fields* fields) {
  const m::text::BodyProps props = m::resolve::body(ctx, shape);
  LayoutOptions options;
  options.box = box;
  options.fields = fields;
  options.measure_only = true;
  const TextLayout laid = layout_resolved(ctx, shape, body, props, options);
  // As the layout reads insets: not finite is unset, and lengths are held
  // to a billion points so that the sum stays finite.
  auto inset = [](const std::optional<double>& v) {
    return std::clamp(v && std::isfinite(*v) ? *v : kDefaultInsetTopBottom, -kFarLength, kFarLength);
  };
  return laid.height + inset(props.inset_top) + inset(props.inset_bottom);
}

}  // namespace sheetloom_text

// The shadows of a geometry shape: the outer one, cast by its fill or
// picture and its line through the shadow's own distortion, and the inner
// one along the inside of its outline.
#include <algorithm>
#include <cmath>

#include "render/effects.h"
#include "render/paint.h"
#include "render/picture.h"
#include "render/stroke.h"
#include "render/transform.h"

namespace sheetloom_render::effects {
namespace {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
using sheetloom_geom::Path;

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

// The shadow's offset (distance along direction), in points.
sheetloom_geom::Point offset(const model::style::Shadow& shadow) {
  const double direction = finite_or_zero(shadow.direction) * sheetloom_geom::kPi / 180.0;
  const double distance = finite_or_zero(shadow.distance);
  return {distance * std::cos(direction), distance * std::sin(direction)};
}

std::optional<Rect> united(const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (!a) return b;
  if (!b) return a;
  return Rect{std::min(a->x0, b->x0), std::min(a->y0, b->y0), std::max(a->x1, b->x1), std::max(a->y1, b->y1)};
}

}  // namespace

void outer_shadow(raster::Context& context, const Subject& subject, const model::style::Shadow& shadow) {
  const model::Rgba c = subject.resolve.color(shadow.color, subject.placeholder);
  const double s = subject.scale();
  const double w = subject.w, h = subject.h;
  const auto [dx, dy] = offset(shadow);
  const Affine local = shadow_local(shadow, w, h);
  // With the shape the offset turns with it; without, it is fixed on the
  // canvas.
  Affine distortion = local;  // Sh'
  Affine canvas_offset;       // U
  if (shadow.rotate_with_shape) {
    distortion = Affine::translate(dx, dy) * local;
  } else {
    canvas_offset = Affine::translate(s * dx, s * dy);
  }
  const Affine d = canvas_offset * subject.transform * distortion;

  context.set_transform({});
  raster::LayerOptions layer;
  layer.opacity = float(c.a / 255.0);
  layer.blur = blur(s * shadow.blur / 3);
  // The shadow reaches the shape's reach or, skewed or stretched further,
  // its own distorted box with the same margin.
  if (subject.reach) {
    const auto inverse = subject.transform.inverse();
    std::optional<Rect> own;
    if (inverse) {
      // The reach in shape space, taken through the shadow's distortion.
      const auto local_reach = device_box(*inverse, *subject.reach);
      if (local_reach) own = device_box(d, *local_reach);
    }
    layer.bounds = united(subject.reach, own);
  }
  context.push_layer(layer);
  context.set_transform(d);

  const Rect box{0, 0, w, h};
  if (subject.picture) {
    // The picture's own transparency shapes the shadow: drawn, then
    // recoloured where it covers.
    raster::LayerOptions clip;
    clip.clip = effect_path(subject.geometry, subject.fill.value.has_value());
    context.push_layer(clip);
    paint::picture(context, subject.presentation, *subject.picture, box, d, false, 0);
    context.set_transform(d);
    raster::LayerOptions recolour;
    recolour.blend = raster::BlendMode::source_in;
    context.push_layer(recolour);
    context.set_paint(color({c.r, c.g, c.b, 255}));
    context.fill_rect({-1, -1, w + 1, h + 1});
    context.pop_layer();
    context.pop_layer();
  } else if (subject.filled()) {
    // A see-through fill casts a see-through shadow.
    const Path path = filled_path(subject.geometry);
    if (!path.empty()) {
      const double alpha = std::round(std::clamp(finite_or_zero(subject.fill_opacity), 0.0, 1.0) * 255);
      context.set_fill_rule(raster::FillRule::nonzero);
      context.set_paint(color({c.r, c.g, c.b, static_cast<std::uint8_t>(alpha)}));
      context.fill_path(path);
    }
  }

  if (subject.lined()) {
    // The line's shadow in the line's own space, so that it keeps its width
    // inside stretched groups: U ∘ C ∘ Q ∘ Sh' is the shadow transform.
    const auto [space, q] = subject.renderer.line_space(subject.transform, subject.depth);
    model::Line line = subject.line.value;
    line.fill = model::Fill::solid(model::ColorRef::rgb(model::Rgba::opaque(c.r, c.g, c.b)));
    const double lw = line.width ? std::fmax(*line.width, 0.0) : 0.75;
    const Affine path_map = q * distortion;
    for (const auto& sub : subject.geometry.subpaths) {
      if (!sub.stroke) continue;
      Path path = sub.path;
      path.transform(path_map);
      stroke(context, subject.resolve, line, std::nullopt, path, nullptr, canvas_offset * space, lw,
             subject.line_opacity);
    }
  }
  context.pop_layer();
}

void inner_shadow(raster::Context& context, const Subject& subject, const model::style::Shadow& shadow) {
  const model::Rgba c = subject.resolve.color(shadow.color, subject.placeholder);
  const double w = subject.w, h = subject.h;
  const Path outline = subject.geometry.outline();
  context.set_transform(subject.transform);
  raster::LayerOptions clip;
  clip.clip = outline;
  clip.bounds = subject.reach;
  context.push_layer(clip);
  // The blur is in canvas pixels whatever the shape's transform: the layer
  // is pushed under the identity.
  context.set_transform({});
  raster::LayerOptions soft;
  soft.blur = blur(finite_or_zero(shadow.blur) / 3 * subject.scale());
  context.push_layer(soft);
  context.set_transform(subject.transform);
  context.set_paint(color(c));

  // Everything around the outline moved against the direction: the band
  // left inside lies along the edge the direction points to.
  const auto [dx, dy] = offset(shadow);
  const double m = std::max(w, h);
  Path frame = rect_path({-m, -m, w + m, h + m});
  Path moved = outline;
  moved.transform(Affine::translate(-dx, -dy));
  frame.append(moved);
  context.set_fill_rule(raster::FillRule::even_odd);
  context.fill_path(frame);
  context.set_fill_rule(raster::FillRule::nonzero);
  context.pop_layer();
  context.pop_layer();
}

}  // namespace sheetloom_render::effects

/*
 * Draws a shape's glow, reflection, soft edge and fill overlay as layers pushed onto the raster
 * context and composited as they are popped. Each effect reads the shape from a Subject and shapes
 * itself by the geometry's paths, while small helpers work out scale, opacity, paths and device
 * boxes. Soft edge and fill overlay come as open and close calls around the caller's own drawing,
 * so pushes and pops must balance between them. The context's transform, paint and fill rule are
 * shared and left changed, so each step sets those it needs.
 */
#include "render/effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/paint.h"
#include "render/picture.h"
#include "render/stroke.h"
#include "render/transform.h"

namespace sheetloom_render::effects {
namespace {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
using sheetloom_geom::Path;

// The largest glow radius drawn, in points.
constexpr double kMaxGlow = 2000;

// A layer whose blur is `sigma` canvas pixels whatever the shape's
// transform: pushed under the identity, since the rasteriser scales a
// layer's blur by the transform current at the push.
void push_blurred(raster::Context& context, raster::LayerOptions layer, double sigma) {
  const Affine current = context.transform();
  context.set_transform({});
  layer.blur = blur(sigma);
  context.push_layer(layer);
  // The caller's transform returns once the layer is pushed, so what it draws inside stays in its
  // own space. The caller also pops the layer.
  context.set_transform(current);
}

}  // namespace

// The geometric mean of the two axis scales: stretching by 2 and 8 gives 4. The absolute value
// keeps a mirrored shape, whose determinant is negative, from giving NaN.
double Subject::scale() const { return std::sqrt(std::fabs(transform.determinant())); }

bool Subject::filled() const { return fill.value && !fill.value->is<model::Fill::NoFill>(); }

bool Subject::lined() const { return line.value.fill && !line.value.fill->is<model::Fill::NoFill>(); }

double fill_opacity(const model::resolve::Ctx& resolve, const std::optional<model::Fill>& fill,
                    std::optional<model::Rgba> placeholder) {
  if (!fill) return 1;
  if (const auto* solid = fill->get_if<model::Fill::Solid>()) return resolve.color(solid->color, placeholder).a / 255.0;
  if (const auto* gradient = fill->get_if<model::Fill::Gradient>()) {
    // Without this, a gradient with no stops would divide by zero below.
    if (gradient->stops.empty()) return 1;
    double sum = 0;
    // Stop positions carry no weight: alphas 255, 0 and 0 average to a third wherever the stops
    // lie.
    for (const auto& stop : gradient->stops) sum += resolve.color(stop.color, placeholder).a;
    return sum / double(gradient->stops.size()) / 255.0;
  }
  return 1;
}

double line_opacity(const model::resolve::Ctx& resolve, const model::resolve::Styled<model::Line>& line) {
  const auto* solid = line.value.fill ? line.value.fill->get_if<model::Fill::Solid>() : nullptr;
  return solid ? resolve.color(solid->color, line.placeholder).a / 255.0 : 1;
}

// Joining drops each subpath's own even_odd flag, so glow fills the result nonzero.
Path filled_path(const sheetloom_geom::Geometry& geometry) {
  Path path;
  for (const auto& sub : geometry.subpaths)
    if (sub.fill != sheetloom_geom::PathFill::none) path.append(sub.path);
  return path;
}

Path effect_path(const sheetloom_geom::Geometry& geometry, bool has_fill) {
  Path path = has_fill ? filled_path(geometry) : geometry.outline();
  return path.empty() ? geometry.outline() : path;
}

// All four corners are needed, since under rotation any of them can be the outermost: a 10 by 4
// rectangle turned a quarter becomes a box 4 wide and 10 high.
std::optional<Rect> device_box(const Affine& transform, const Rect& rect) {
  const sheetloom_geom::Point corners[] = {transform.apply({rect.x0, rect.y0}), transform.apply({rect.x1, rect.y0}),
                                           transform.apply({rect.x0, rect.y1}), transform.apply({rect.x1, rect.y1})};
  Rect box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const auto& p : corners) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
  }
  return box;
}

void glow(raster::Context& context, const Subject& subject, const model::style::Glow& glow) {
  const model::Rgba g = subject.resolve.color(glow.color, subject.placeholder);
  // A glow reaches at most as far as a shape's drawing is tracked.
  const double radius = std::isnan(glow.radius) ? 0 : std::clamp(glow.radius, 0.0, kMaxGlow);
  // The blur below already includes the shape's scale, so the layer is pushed under the identity;
  // under the shape's transform it would be scaled twice.
  context.set_transform({});
  raster::LayerOptions layer;
  layer.opacity = float(g.a / 255.0);
  layer.blur = blur(subject.scale() * radius * 0.17);
  layer.bounds = subject.reach;
  context.push_layer(layer);
  context.set_transform(subject.transform);
  // Painted at full alpha because the glow's own alpha is the layer's opacity. The stroke and fill
  // overlap, and a see-through paint would show darker there.
  context.set_paint(color({g.r, g.g, g.b, 255}));
  const Path path = effect_path(subject.geometry, subject.fill.value.has_value());
  // The width is in points, under the shape's transform. A radius of 10 gives a 9.5 wide stroke,
  // 4.75 of it outside the path, and the blur spreads it further.
  context.set_stroke(round_stroke(0.95 * radius));
  context.stroke_path(path);
  // A shape with neither fill nor picture glows only along its path, leaving the middle open.
  if (subject.filled() || subject.picture) {
    context.set_fill_rule(raster::FillRule::nonzero);
    context.fill_path(path);
  }
  context.pop_layer();
}

void reflection(raster::Context& context, const Subject& subject, const model::style::Reflection& reflection) {
  // Values that aren't finite fall back to an invisible start, a full-height fade and no gap. The
  // floor of 0.01 on the end keeps the ramp's two points apart.
  const double start = std::isfinite(reflection.start_opacity) ? std::clamp(reflection.start_opacity, 0.0, 1.0) : 0;
  const double end = std::isfinite(reflection.end_position) ? std::clamp(reflection.end_position, 0.01, 1.0) : 1;
  const double distance = std::isfinite(reflection.distance) ? reflection.distance : 0;
  const double w = subject.w, h = subject.h;
  context.set_transform({});
  raster::LayerOptions layer;
  layer.opacity = float(0.6 * start);
  layer.blur = blur(subject.scale() * reflection.blur * 0.5);
  layer.bounds = subject.reach;
  context.push_layer(layer);

  // Mirrored about the line half the distance below the shape's bottom.
  const Affine mirrored = subject.transform * Affine{1, 0, 0, -1, 0, 2 * h + distance};
  // A point at y lands at 2h + distance - y. With h 100 and distance 10, the bottom edge goes from
  // 100 to 110 and the top from 0 to 210, so the gap is the whole distance.
  context.set_transform(mirrored);
  const Path path = effect_path(subject.geometry, subject.fill.value.has_value());
  // Only the picture or the fill is mirrored, not the line.
  if (subject.picture) {
    raster::LayerOptions clip;
    clip.clip = path;
    context.push_layer(clip);
    paint::picture(context, subject.presentation, *subject.picture, {0, 0, w, h}, mirrored, false, 0);
    context.pop_layer();
  } else if (subject.fill.value) {
    paint::fill_path(context, subject.resolve, *subject.fill.value, subject.fill.placeholder, path, {0, 0, w, h},
                     mirrored, sheetloom_geom::PathFill::norm, 1);
  }

  // The fade: opaque at the shape's bottom edge, gone `end` of the height
  // further down.
  context.set_transform(mirrored);
  raster::LayerOptions fade;
  // Keeps the reflection only as far as the ramp drawn into this layer is opaque.
  fade.blend = raster::BlendMode::destination_in;
  context.push_layer(fade);
  raster::LinearGradient ramp;
  ramp.start = {0, h};
  // In mirrored space, moving up the shape moves down the reflection. With h 100 and end 0.4 the
  // ramp runs from y 100 to 60, and padding keeps everything beyond 60 fully faded.
  ramp.end = {0, h * (1 - end)};
  ramp.stops = {{0, {0, 0, 0, 1}}, {1, {0, 0, 0, 0}}};
  ramp.extend = raster::Extend::pad;
  context.set_paint_transform({});
  context.set_paint(std::move(ramp));
  // Reaches 4 points past the box, because whatever this mask leaves uncovered is erased.
  context.fill_rect({-4, -4, w + 4, h + 4});
  context.pop_layer();
  // The fade has been applied by the previous pop; this one blurs the faded result and puts it
  // down at the reduced opacity.
  context.pop_layer();
}

// This layer is popped last in close_soft_edge. Layers pushed in between must be popped before
// that call, or the mask would land on the wrong one.
void open_soft_edge(raster::Context& context, const Subject& subject) {
  raster::LayerOptions layer;
  layer.bounds = subject.reach;
  context.push_layer(layer);
}

void close_soft_edge(raster::Context& context, const Subject& subject, double radius) {
  // The drawing is kept under the outline less a band of 0.85 r along its
  // edge, blurred: it fades out towards the edge. A band wider than the
  // shape takes all of it, however wide it is said to be.
  radius = std::fmin(radius, 2 * std::fmax(std::fabs(subject.w), std::fabs(subject.h)) + 1);
  // Set before push_blurred, which restores it, so the outline and band below are drawn in shape
  // points. For a 100 by 50 shape the radius is now at most 201, which is also what a NaN radius
  // becomes.
  context.set_transform(subject.transform);
  raster::LayerOptions mask;
  mask.blend = raster::BlendMode::destination_in;
  push_blurred(context, mask, radius / 3 * subject.scale());
  context.set_paint(raster::Color{0, 0, 0, 1});
  context.set_fill_rule(raster::FillRule::nonzero);
  const Path outline = subject.geometry.outline();
  context.fill_path(outline);
  raster::LayerOptions band;
  band.blend = raster::BlendMode::destination_out;
  context.push_layer(band);
  // The stroke is centred on the outline, so half its width falls inside: a radius of 10 gives 17,
  // of which 8.5 eats into the shape.
  context.set_stroke(round_stroke(1.7 * radius));
  context.stroke_path(outline);
  // Three pops, innermost first: the band is cut from the outline, the blurred mask is applied to
  // the drawing, and the drawing joins what lies beneath.
  context.pop_layer();
  context.pop_layer();
  context.pop_layer();
}

raster::BlendMode overlay_blend(std::string_view blend) {
  if (blend == "lighten") return raster::BlendMode::lighten;
  if (blend == "screen") return raster::BlendMode::screen;
  if (blend == "darken") return raster::BlendMode::darken;
  if (blend == "mult") return raster::BlendMode::multiply;
  return raster::BlendMode::source_over;
}

bool overlays(const Subject& subject, const model::style::FillOverlay& overlay) {
  return subject.filled() && !overlay.fill.is<model::Fill::NoFill>();
}

void open_fill_overlay(raster::Context& context, const Subject& subject) {
  raster::LayerOptions layer;
  layer.mask = raster::MaskType::alpha;
  layer.bounds = subject.reach;
  context.push_layer(layer);
}

void close_fill_overlay(raster::Context& context) { context.pop_layer(); }

namespace {
// A colour reference with every alpha modifier dropped and a full alpha.
model::ColorRef opaque_color(model::ColorRef color) {
  using K = sheetloom_color::TransformKind;
  // Other modifiers stay in their order, so the colour itself is unchanged.
  std::erase_if(color.transforms, [](const model::ColorTransform& t) {
    return t.kind == K::Alpha || t.kind == K::AlphaMod || t.kind == K::AlphaOff;
  });
  if (auto* rgb = color.base.get_if<model::style::ColorBase::Rgb>()) rgb->color.a = 255;
  return color;
}
}  // namespace

model::resolve::Styled<std::optional<model::Fill>> opaque_fill(
    const model::resolve::Styled<std::optional<model::Fill>>& fill) {
  // Works on a copy: the subject's fill keeps its transparency, which the overlay layer's mask
  // still needs.
  model::resolve::Styled<std::optional<model::Fill>> out = fill;
  // A colour that refers to the placeholder would otherwise bring its alpha back in.
  if (out.placeholder) out.placeholder->a = 255;
  if (!out.value) return out;
  model::Fill& f = *out.value;
  if (auto* solid = f.get_if<model::Fill::Solid>()) {
    solid->color = opaque_color(std::move(solid->color));
  } else if (auto* gradient = f.get_if<model::Fill::Gradient>()) {
    for (auto& stop : gradient->stops) stop.color = opaque_color(std::move(stop.color));
  } else if (auto* pattern = f.get_if<model::Fill::Pattern>()) {
    pattern->foreground = opaque_color(std::move(pattern->foreground));
    pattern->background = opaque_color(std::move(pattern->background));
  } else if (auto* picture = f.get_if<model::Fill::Picture>()) {
    picture->alpha.reset();
  }
  return out;
}

void fill_overlay(raster::Context& context, const Subject& subject, const model::style::FillOverlay& overlay) {
  if (!overlays(subject, overlay)) return;
  const Rect box{0, 0, subject.w, subject.h};
  // Each filled subpath gets its own layer, clipped by its own fill rule, instead of going through
  // filled_path, which would lose that rule.
  for (const auto& sub : subject.geometry.subpaths) {
    if (sub.fill == sheetloom_geom::PathFill::none) continue;
    context.set_transform(subject.transform);
    raster::LayerOptions layer;
    layer.clip = sub.path;
    layer.clip_rule = sub.even_odd ? raster::FillRule::even_odd : raster::FillRule::nonzero;
    // The blend sits on the layer, so the finished overlay meets the fill once, when the layer is
    // popped.
    layer.blend = overlay_blend(overlay.blend);
    layer.bounds = subject.reach;
    context.push_layer(layer);
    // The box is the whole shape's, not the subpath's, so the overlay fill is laid out across the
    // shape and doesn't start anew in each subpath.
    paint::fill_path(context, subject.resolve, overlay.fill, subject.placeholder, sub.path, box, subject.transform,
                     sheetloom_geom::PathFill::norm, 1);
    context.pop_layer();
  }
}

}  // namespace sheetloom_render::effects

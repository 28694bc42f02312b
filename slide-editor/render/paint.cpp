/*
 * Turns a shape's fill into raster calls and builds the paints and gradient stops they need.
 * fill_path sets the context transform and picks a branch by fill kind: solid and most gradients
 * become a paint on the path, patterns and "rect" or "shape" path gradients go to their own
 * modules, and pictures are drawn inside a clip layer. Gradient stops are resolved, tinted, sorted
 * and expanded before any paint is built. Turned shapes whose fill must stay upright are first
 * mapped into canvas coordinates, then filled under the identity transform. No transform is
 * restored afterwards, so the next drawing step has to set its own.
 */
#include "render/paint.h"

#include <algorithm>
#include <cmath>

#include "geom/curves.h"
#include "render/pathgrad.h"
#include "render/pattern.h"
#include "render/picture.h"

namespace sheetloom_render {

namespace model = sheetloom_model;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

// Opacity scales only the alpha, which is rounded back to a whole 8-bit step: alpha 255 at opacity
// 0.5 gives 127.5, so 128, and 128 / 255 is returned. A NaN opacity counts as 0, since clamp would
// let it through.
sheetloom_raster::Color color(sheetloom_model::Rgba packed, double opacity) {
  const double factor = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
  const double alpha = std::clamp(std::round(factor * packed.a), 0.0, 255.0);
  return {float(packed.r / 255.0), float(packed.g / 255.0), float(packed.b / 255.0), float(alpha / 255.0)};
}

namespace paint {
namespace {

// Rejects transforms that flatten the shape to a line or point, or hold non-finite numbers; the
// upright branches then fall back to ordinary drawing in shape space.
bool invertible(const Affine& m) {
  const double det = m.determinant();
  return std::isfinite(det) && std::fabs(det) > 1e-12;
}

// True when the transform turns, skews or flips rather than only scaling
// up and moving.
bool turns(const Affine& m) { return std::fabs(m.b) > 1e-9 || std::fabs(m.c) > 1e-9 || m.a < 0 || m.d < 0; }

std::vector<sheetloom_raster::Stop> raster_stops(const std::vector<ramp::Stop>& stops, double opacity) {
  std::vector<sheetloom_raster::Stop> out;
  out.reserve(stops.size());
  for (const ramp::Stop& s : stops) out.push_back({float(s.position), color(s.color, opacity)});
  return out;
}

// These two path kinds are drawn by pathgrad::fill; every other path gradient becomes a radial
// paint in gradient().
bool is_path_grid(const model::style::Gradient& g) {
  const auto* path = g.kind.get_if<model::style::GradientKind::Path>();
  return path && (path->path == "rect" || path->path == "shape");
}

void fill_picture(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve,
                  const model::style::PictureFill& fill, std::optional<model::Rgba> placeholder, const Path& path,
                  const Rect& box, const Affine& transform) {
  // Duotone colours are resolved here for the picture drawing that uses them.
  const model::style::PictureFill picture = resolved(resolve, fill, placeholder);
  // The transform is handed over as an argument because the two branches call this with different
  // spaces: canvas bounds with the identity, or the shape's own box with its transform.
  const auto draw = [&](const Rect& rect, const Affine& m) {
    if (resolve.presentation) {
      paint::picture(context, *resolve.presentation, picture, rect, m, false, 0);
    } else {
      // missing() draws under whatever transform the context holds, so it is set here first.
      context.set_transform(m);
      missing(context, rect);
    }
  };
  sheetloom_raster::LayerOptions clip;
  if (picture.fixed_orientation && turns(transform) && invertible(transform)) {
    // Upright over the shape's turned bounding box, clipped to the shape.
    Path canvas_path = path;
    canvas_path.transform(transform);
    // The clip path is already in canvas coordinates; leaving the shape's transform on would apply
    // it twice.
    context.set_transform({});
    clip.clip = std::move(canvas_path);
    context.push_layer(clip);
    draw(sheetloom_geom::transformed_bounds(box, transform), {});
  } else {
    // Here the clip stays in shape coordinates and relies on the transform fill_path has already
    // set.
    clip.clip = path;
    context.push_layer(clip);
    draw(box, transform);
  }
  context.pop_layer();
}

void fill_gradient(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve,
                   const model::style::Gradient& g, std::optional<model::Rgba> placeholder, const Path& path,
                   const Rect& box, const Affine& transform, sheetloom_geom::PathFill mode, double opacity) {
  if (!is_path_grid(g) && !g.rotate_with_shape && turns(transform) && invertible(transform)) {
    // Laid out along the canvas's axes over the turned shape's bounding box.
    Path canvas_path = path;
    canvas_path.transform(transform);
    model::style::Gradient upright = g;
    // Setting this flag keeps the nested fill_path call from entering this branch again.
    upright.rotate_with_shape = true;
    const Rect bounds = sheetloom_geom::transformed_bounds(box, transform);
    fill_path(context, resolve, upright, placeholder, canvas_path, bounds, {}, mode, opacity);
    return;
  }
  // Stops are tinted here, before the paint exists, so the mode needs no further handling below.
  const std::vector<ramp::Stop> drawn = stops(resolve, g, placeholder, mode);
  if (drawn.empty()) return;
  // is_path_grid being true guarantees that kind is not null.
  if (const auto* kind = g.kind.get_if<model::style::GradientKind::Path>(); is_path_grid(g)) {
    pathgrad::fill(context, kind->path, kind->focus, drawn, box, path, opacity, transform);
    return;
  }
  context.set_paint(gradient(g, drawn, box, opacity));
  context.fill_path(path);
}

}  // namespace

void fill_path(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, const model::Fill& fill,
               std::optional<model::Rgba> placeholder, const Path& path, const Rect& box, const Affine& transform,
               sheetloom_geom::PathFill mode, double opacity) {
  // Set before the branches because the solid, gradient and unturned picture cases draw in shape
  // coordinates and depend on it.
  context.set_transform(transform);
  if (const auto* solid = fill.get_if<model::Fill::Solid>()) {
    context.set_paint(color(tint(resolve.color(solid->color, placeholder), mode), opacity));
    context.fill_path(path);
  } else if (const auto* pattern = fill.get_if<model::Fill::Pattern>()) {
    pattern::fill(context, pattern->preset, resolve.color(pattern->foreground, placeholder),
                  resolve.color(pattern->background, placeholder), path, transform, opacity);
  } else if (const auto* picture = fill.get_if<model::Fill::Picture>()) {
    fill_picture(context, resolve, *picture, placeholder, path, box, transform);
  } else if (const auto* g = fill.get_if<model::Fill::Gradient>()) {
    fill_gradient(context, resolve, *g, placeholder, path, box, transform, mode, opacity);
  }
  // No fill, a group fill or a background fill reaching here: nothing.
}

model::Rgba tint(model::Rgba c, sheetloom_geom::PathFill mode) {
  // Both targets carry the colour's own alpha, so tinting never changes transparency. With
  // lighten, a channel of 100 moves 40% of the way to 255, giving 162; with darken it drops to 60.
  const model::Rgba white{255, 255, 255, c.a};
  const model::Rgba black{0, 0, 0, c.a};
  switch (mode) {
    case sheetloom_geom::PathFill::lighten: return model::Rgba::lerp(c, white, 0.4);
    case sheetloom_geom::PathFill::lightenLess: return model::Rgba::lerp(c, white, 0.2);
    case sheetloom_geom::PathFill::darken: return model::Rgba::lerp(c, black, 0.4);
    case sheetloom_geom::PathFill::darkenLess: return model::Rgba::lerp(c, black, 0.2);
    default: return c;
  }
}

std::vector<ramp::Stop> sorted_stops(const model::resolve::Ctx& resolve, const model::style::Gradient& g,
                                     std::optional<model::Rgba> placeholder, sheetloom_geom::PathFill mode) {
  std::vector<ramp::Stop> out;
  out.reserve(g.stops.size());
  for (const auto& s : g.stops) {
    // NaN must go before the sort, as it would break the ordering the comparison has to provide.
    const double position = std::isnan(s.position) ? 0 : std::clamp(s.position, 0.0, 1.0);
    out.push_back({position, tint(resolve.color(s.color, placeholder), mode)});
  }
  // Stability matters for stops at the same position: their given order decides which colour lies
  // on which side of a hard edge.
  std::stable_sort(out.begin(), out.end(),
                   [](const ramp::Stop& a, const ramp::Stop& b) { return a.position < b.position; });
  return out;
}

std::vector<ramp::Stop> stops(const model::resolve::Ctx& resolve, const model::style::Gradient& g,
                              std::optional<model::Rgba> placeholder, sheetloom_geom::PathFill mode) {
  return ramp::expand(sorted_stops(resolve, g, placeholder, mode));
}

Rect tile_box(const Rect& box, const model::style::RelativeRect& tile) {
  const double l = tile.left, t = tile.top, r = tile.right, b = tile.bottom;
  const bool finite = std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b);
  if (!finite || (l == 0 && t == 0 && r == 0 && b == 0)) return box;
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;
  // Insets are fractions of the box: for a box 200 wide, left 0.25 and right 0.25 give 50 to 150.
  // Negative insets grow the tile beyond the box.
  const Rect shrunk{box.x0 + l * w, box.y0 + t * h, box.x1 - r * w, box.y1 - b * h};
  // Insets that meet or cross give the whole box back: left 0.6 and right 0.5 of 200 would run
  // from 120 to 100. The negated comparisons also catch NaN.
  if (!(shrunk.x1 - shrunk.x0 > 1e-9) || !(shrunk.y1 - shrunk.y0 > 1e-9)) return box;
  return shrunk;
}

sheetloom_raster::RadialGradient circle_gradient(const model::style::RelativeRect& focus, const Rect& focus_box,
                                                 const Rect& circle_box) {
  const Point c{(circle_box.x0 + circle_box.x1) / 2, (circle_box.y0 + circle_box.y1) / 2};
  // Half the diagonal, so the circle passes through the box's corners: a 60 × 80 box gives 50. The
  // floor keeps the radius above 0 for an empty box.
  const double radius =
      std::max(std::hypot(circle_box.x1 - circle_box.x0, circle_box.y1 - circle_box.y0) / 2, 1e-6);
  // The focus rectangle is reduced to its midpoint. Insets of 0 on both sides give (0 + 1 - 0) /
  // 2, the middle; left 1 with right 0 gives the right edge.
  Point f{focus_box.x0 + (focus_box.x1 - focus_box.x0) * (focus.left + 1 - focus.right) / 2,
          focus_box.y0 + (focus_box.y1 - focus_box.y0) * (focus.top + 1 - focus.bottom) / 2};
  const bool finite = std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(c.x) && std::isfinite(c.y) &&
                      std::isfinite(radius);
  if (!finite) {
    f = c;
  } else if (const double away = sheetloom_geom::distance(f, c); away > 0.999 * radius) {
    // A focus on or past the circle would turn the gradient into a cone.
    f = c + (f - c) * (0.999 * radius / away);
  }
  sheetloom_raster::RadialGradient out;
  out.start = f;
  out.start_radius = 0;
  out.end = c;
  out.end_radius = radius;
  out.extend = sheetloom_raster::Extend::pad;
  return out;
}

sheetloom_raster::Paint gradient(const model::style::Gradient& g, const std::vector<ramp::Stop>& stops,
                                 const Rect& box, double opacity) {
  const Rect tile = tile_box(box, g.tile);
  if (const auto* linear = g.kind.get_if<model::style::GradientKind::Linear>()) {
    const double theta = linear->angle * sheetloom_geom::kPi / 180;
    const double s = std::sin(theta), c = std::cos(theta);
    const double w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;
    const Point m{(tile.x0 + tile.x1) / 2, (tile.y0 + tile.y1) / 2};
    // Half the box's extent along the gradient direction, so the first and last stops fall on its
    // outermost corners. For 200 × 100, angle 0 gives 100, 90 gives 50 and 45 about 106.
    const double half = (w * std::fabs(c) + h * std::fabs(s)) / 2;
    const Point axis{half * c, half * s};
    return sheetloom_raster::LinearGradient{m - axis, m + axis, raster_stops(stops, opacity),
                                            sheetloom_raster::Extend::pad};
  }
  const auto* path = g.kind.get_if<model::style::GradientKind::Path>();
  const model::style::RelativeRect focus = path ? path->focus : model::style::RelativeRect{};
  // The focus is placed in the whole box while the circle surrounds the tile, so the insets of the
  // tile move the circle but not the focus.
  sheetloom_raster::RadialGradient radial = circle_gradient(focus, box, tile);
  radial.stops = raster_stops(stops, opacity);
  return radial;
}

model::style::PictureFill resolved(const model::resolve::Ctx& resolve, const model::style::PictureFill& picture,
                                   std::optional<model::Rgba> placeholder) {
  if (!picture.adjust.duotone) return picture;
  model::style::PictureFill out = picture;
  // Bound by reference, so the assignments below change the copy and leave the caller's fill
  // untouched. Afterwards both colours are plain RGB and no longer need the placeholder.
  auto& [dark, light] = *out.adjust.duotone;
  dark = model::ColorRef::rgb(resolve.color(dark, placeholder));
  light = model::ColorRef::rgb(resolve.color(light, placeholder));
  return out;
}

// Grey box with both diagonals, drawn in place of a picture; it leaves its own paint and stroke
// set on the context.
void missing(sheetloom_raster::Context& context, const Rect& r) {
  context.set_paint(color(model::Rgba::opaque(230, 230, 230)));
  context.fill_rect(r);
  sheetloom_raster::Stroke stroke;
  stroke.width = 1;
  stroke.join = sheetloom_raster::LineJoin::round;
  stroke.start_cap = stroke.end_cap = sheetloom_raster::LineCap::round;
  stroke.miter_limit = 4;
  context.set_stroke(stroke);
  Path diagonals;
  diagonals.move_to({r.x0, r.y0});
  diagonals.line_to({r.x1, r.y1});
  diagonals.move_to({r.x1, r.y0});
  diagonals.line_to({r.x0, r.y1});
  context.set_paint(color(model::Rgba::opaque(160, 160, 160)));
  context.stroke_path(diagonals);
}

}  // namespace paint
}  // namespace sheetloom_render

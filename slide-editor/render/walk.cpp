// The shape walk: whether a shape is drawn, its transform with animation
// and camera, the animation's opacity and clip layer, and the drawing of
// groups (with their fill and shadow) and ink.
#include <algorithm>
#include <cmath>

#include "render/camera.h"
#include "render/chart.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/table.h"
#include "render/transform.h"

namespace sheetloom_render {
namespace {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;
namespace raster = sheetloom_raster;
using sheetloom_geom::Path;

// Group shadows inside the children of a group shadow are drawn down to
// this many passes; deeper ones would double the work at every level.
constexpr unsigned kMaxShadowPasses = 2;

bool finite(const Affine& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

bool skipped(const RenderOptions& options, std::uint32_t id) {
  return std::find(options.skip_shapes.begin(), options.skip_shapes.end(), id) != options.skip_shapes.end();
}

bool animated(const ShapeAnimation& a) {
  return a.offset != std::pair{0.0, 0.0} || a.scale != std::pair{1.0, 1.0} || a.rotation != 0;
}

// Opens a layer when the animation fades or clips the shape.
bool push_animation_layer(raster::Context& context, const ShapeAnimation& a, const Affine& transform, double w,
                          double h) {
  // An opacity of 0.999 or more counts as opaque, which saves a layer unless there is a clip. The
  // result tells the caller whether it has a layer to pop.
  if (!(a.opacity < 0.999) && !a.clip) return false;
  context.set_transform(transform);
  raster::LayerOptions layer;
  if (a.clip) {
    const auto& c = *a.clip;
    // The clip holds fractions of the shape's size: {0, 0, 0.5, 1} on a shape 200 wide keeps its
    // left 100 units.
    layer.clip = rect_path({c[0] * w, c[1] * h, c[2] * w, c[3] * h});
  }
  layer.opacity = float(std::clamp(a.opacity, 0.0, 1.0));
  context.push_layer(layer);
  return true;
}

}  // namespace

// Recursive entry of the walk: group() and group_shadow() call back here for their members with
// depth + 1, and the depth limit ends runaway nesting. The early returns come before a layer is
// opened, so pushes and pops stay paired.
void Renderer::shape_at(raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                        const model::Shape& shape, const Affine& parent, unsigned depth) {
  if (depth > kMaxDepth) return;
  const RenderOptions& options = frame.options;
  if (shape.hidden && !options.show_hidden) return;
  if (skipped(options, shape.id)) return;
  ShapeAnimation animation;
  if (options.animation) {
    animation = options.animation->shape_state(shape.id);
    // Written as a negated comparison so that a NaN opacity also counts as not drawn.
    if (!animation.visible || !(animation.opacity > 0.001)) return;
  }
  const sheetloom_geom::Xfrm xfrm = resolve::xfrm(resolve, shape);
  if (!xfrm.is_finite()) return;
  const double w = xfrm.ext.cx, h = xfrm.ext.cy;
  Affine transform = parent * xfrm.affine();
  if (animated(animation)) {
    // The offset moves the shape in its parent's space; scale and rotation
    // act about the shape's centre.
    const Affine about_centre = Affine::translate(w / 2, h / 2) * rotate_degrees(animation.rotation) *
                                Affine::scale(animation.scale.first, animation.scale.second) *
                                Affine::translate(-w / 2, -h / 2);
    transform = parent * Affine::translate(animation.offset.first, animation.offset.second) * xfrm.affine() *
                about_centre;
  }
  // Groups, tables and charts stay flat: the scene camera is not looked up for them.
  const bool flat_kind = shape.kind.is<model::ShapeKind::Group>() || shape.kind.is<model::ShapeKind::Table>() ||
                         shape.kind.is<model::ShapeKind::Chart>();
  if (!flat_kind) {
    const auto effects = resolve::effects(resolve, shape);
    if (effects.value && effects.value->scene_3d) {
      if (const auto camera = camera::shape_affine(*effects.value->scene_3d, w, h)) transform = transform * *camera;
    }
  }
  // The layer encloses all that draw_kind draws, so a fading group fades as one picture and its
  // overlapping members do not show through each other.
  const bool layer = push_animation_layer(context, animation, transform, w, h);
  draw_kind(context, frame, resolve, shape, xfrm, parent, transform, animation, depth);
  if (layer) context.pop_layer();
}

// Picks the drawing routine by kind. Both transforms are passed because they serve different
// kinds: transform carries animation and camera, while ink, whose samples already lie in the
// parent's space, takes parent alone, since the shape's own placement would move it twice.
void Renderer::draw_kind(raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                         const model::Shape& shape, const sheetloom_geom::Xfrm& xfrm, const Affine& parent,
                         const Affine& transform, const ShapeAnimation& animation, unsigned depth) {
  const double w = xfrm.ext.cx, h = xfrm.ext.cy;
  if (shape.kind.is<model::ShapeKind::Group>()) {
    group(context, frame, resolve, shape, xfrm, parent, transform, depth);
  } else if (const auto* table = shape.kind.get_if<model::ShapeKind::Table>()) {
    const RenderOptions& options = frame.options;
    const bool editing = options.preview && options.editing_shape && *options.editing_shape == shape.id;
    const auto covered = table::draw(context, frame.presentation, resolve, table->table, transform, frame.fields,
                                     editing, w, h);
    // The area the table reports as covered may differ from its frame; without one the frame is
    // used. Two units are added on each side before tracking.
    const Rect r = covered.value_or(Rect{0, 0, w, h});
    track(transform, {r.x0 - 2, r.y0 - 2, r.x1 + 2, r.y1 + 2});
  } else if (const auto* chart = shape.kind.get_if<model::ShapeKind::Chart>()) {
    track(transform, {0, 0, w, h});
    chart::draw(context, resolve, *chart->chart, transform, w, h);
  } else if (const auto* ink_kind = shape.kind.get_if<model::ShapeKind::Ink>()) {
    ink(context, *ink_kind, parent, depth);
  } else {
    geometry_shape(context, frame, resolve, shape, transform, animation, depth, w, h);
  }
}

void Renderer::group(raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                     const model::Shape& shape, const sheetloom_geom::Xfrm& xfrm, const Affine& parent,
                     const Affine& transform, unsigned depth) {
  const auto& members = shape.kind.get_if<model::ShapeKind::Group>()->members;
  const auto& frame_xfrm = shape.kind.get_if<model::ShapeKind::Group>()->child_frame;
  const Rect child_frame{frame_xfrm.off.x, frame_xfrm.off.y, frame_xfrm.off.x + frame_xfrm.ext.cx,
                         frame_xfrm.off.y + frame_xfrm.ext.cy};
  // Neither the animation nor the camera reaches the children.
  const Affine children = sheetloom_geom::group_child_affine(parent, xfrm, child_frame);
  const double w = xfrm.ext.cx, h = xfrm.ext.cy;

  // group_fill_ is shared state that members read while they are drawn. The outer value is saved
  // here and put back at the end, so that siblings drawn after this group do not see its fill.
  std::optional<GroupFill> saved = group_fill_;
  // A fill that itself refers to the group's fill leaves the enclosing group's in force. Otherwise
  // the fill is kept with this group's transform and box, so it can span the whole group and not
  // each member.
  if (shape.fill && !shape.fill->is<model::Fill::Group>()) group_fill_ = GroupFill{*shape.fill, transform, {0, 0, w, h}};
  // Runs before the members are drawn, so the shadow lies beneath them, and after group_fill_ is
  // set, so the shadow pass sees the same fill.
  if (shape.effects && shape.effects->outer_shadow && shadow_passes_ < kMaxShadowPasses) {
    group_shadow(context, frame, resolve, shape, children, transform, w, h, depth);
  }
  for (const auto& member : members) shape_at(context, frame, resolve, member, children, depth + 1);
  group_fill_ = std::move(saved);
}

void Renderer::group_shadow(raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                            const model::Shape& shape, const Affine& children, const Affine& transform, double w,
                            double h, unsigned depth) {
  const model::style::Shadow& shadow = *shape.effects->outer_shadow;
  const model::Rgba colour = resolve.color(shadow.color);
  const double det = transform.determinant();
  // A collapsed group has no inverse to build to_shadow from, so it casts no shadow.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12) return;
  // The square root of the determinant's size is the mean length scale; it turns the shadow's
  // distance and blur into pixels.
  const double s = std::sqrt(std::fabs(det));
  const double direction = shadow.direction * sheetloom_geom::kPi / 180.0;
  const double dx = shadow.distance * std::cos(direction), dy = shadow.distance * std::sin(direction);
  const Affine local = shadow_local(shadow, w, h);
  Affine device_offset;  // U
  Affine distortion = local;
  // With rotate_with_shape the offset goes through the group's transform and turns with it;
  // otherwise it is added in device space, only scaled. For a group turned 90 degrees clockwise at
  // scale 2, distance 3 and direction 0 give (0, 6) in the first case and (6, 0) in the second.
  if (shadow.rotate_with_shape) {
    distortion = Affine::translate(dx, dy) * local;
  } else {
    device_offset = Affine::translate(s * dx, s * dy);
  }
  const auto inverse = transform.inverse();
  if (!inverse) return;
  // Device pixels of the group to device pixels of its shadow.
  const Affine to_shadow = device_offset * transform * distortion * *inverse;

  // The children drawn once more through the shadow's distortion give only
  // coverage; a second layer recolours it in the shadow colour.
  context.set_transform({});
  raster::LayerOptions coverage;
  coverage.opacity = float(colour.a / 255.0);
  // A third of the blur radius serves as the standard deviation: a blur of 6 at scale 2 gives 4
  // pixels.
  coverage.blur = blur(s * shadow.blur / 3);
  context.push_layer(coverage);
  // Counts the shadow passes now open, which group() tests: a group inside this pass may still
  // cast its shadow, one inside that second pass may not. The increment and decrement must stay
  // paired.
  ++shadow_passes_;
  for (const auto& member : shape.kind.get_if<model::ShapeKind::Group>()->members) {
    shape_at(context, frame, resolve, member, to_shadow * children, depth + 1);
  }
  --shadow_passes_;
  // Drawing the members changed the context's transform; the rectangle below is in device pixels.
  context.set_transform({});
  raster::LayerOptions recolour;
  recolour.blend = raster::BlendMode::source_in;
  context.push_layer(recolour);
  // Full alpha here, because the coverage layer already carries the colour's alpha as its opacity;
  // using it again would fade the shadow twice.
  context.set_paint(color({colour.r, colour.g, colour.b, 255}));
  const double k = frame.options.scale;
  const double sw = frame.presentation.slide_size.width, sh = frame.presentation.slide_size.height;
  // Reaches far beyond the slide so that coverage lying outside it is recoloured too: a slide 960
  // wide at scale 1 gets x from -10960 to 12880.
  context.fill_rect({-10000 - sw * k, -10000 - sh * k, 3 * sw * k + 10000, 3 * sh * k + 10000});
  context.pop_layer();
  context.pop_layer();
}

void Renderer::ink(raster::Context& context, const model::ShapeKind::Ink& ink, const Affine& parent, unsigned depth) {
  // Samples are in the parent's space.
  for (const auto& stroke : ink.strokes) {
    const bool legacy = model::ink_pressure_is_legacy(stroke.samples);
    // A negative width counts by its size and a non-finite one as 0, which the 0.1 minimum below
    // then raises to a hairline.
    const double base = std::isfinite(stroke.width) ? std::fabs(stroke.width) : 0;
    std::vector<const model::InkSample*> points;
    for (const auto& sample : stroke.samples) {
      const double hw = model::ink_sample_width(legacy, base, sample.pressure);
      track(parent, {sample.x - hw, sample.y - hw, sample.x + hw, sample.y + hw});
      if (std::isfinite(sample.x) && std::isfinite(sample.y)) points.push_back(&sample);
    }
    // A stroke with fewer than two finite samples draws nothing, though its samples have been
    // tracked.
    if (points.size() < 2) continue;
    // Splits parent into c, set on the context, and q, applied to the points. The pen width is
    // measured in c's space, so scaling held in q moves the points without thickening the line.
    const auto [c, q_split] = line_space(parent, depth);
    const Affine q = q_split;  // a plain variable: the lambda below captures it
    context.set_transform(c);
    // Highlighter ink gets 40% of its alpha: 255 becomes 102.
    const double f = stroke.highlighter ? 0.4 : 1.0;
    const auto alpha = static_cast<std::uint8_t>(std::min(std::round(f * stroke.color.a), 255.0));
    context.set_paint(color({stroke.color.r, stroke.color.g, stroke.color.b, alpha}));
    raster::Stroke pen;
    pen.join = raster::LineJoin::round;
    pen.start_cap = pen.end_cap = raster::LineCap::round;
    pen.miter_limit = 4;
    const auto at = [&](const model::InkSample* s) { return q.apply({s->x, s->y}); };
    // One path with one width: a translucent highlighter stroke is painted in a single operation,
    // so its joints do not darken as overlapping segments would.
    if (legacy || stroke.highlighter) {
      Path path;
      path.move_to(at(points.front()));
      for (std::size_t i = 1; i < points.size(); ++i) path.line_to(at(points[i]));
      pen.width = std::max(base, 0.1);
      context.set_stroke(pen);
      context.stroke_path(path);
      continue;
    }
    // A stroke has a single width, so pressure ink is drawn segment by segment, each with the mean
    // of its end widths: 2 and 4 give 3. The round caps close the joints.
    for (std::size_t i = 1; i < points.size(); ++i) {
      Path path;
      path.move_to(at(points[i - 1]));
      path.line_to(at(points[i]));
      pen.width = std::max((model::ink_sample_width(false, base, points[i - 1]->pressure) +
                            model::ink_sample_width(false, base, points[i]->pressure)) / 2,
                           0.1);
      context.set_stroke(pen);
      context.stroke_path(path);
    }
  }
}

// The two results multiply back to shape. If line_space_ scales by 2 and shape by 6, the second
// scales by 3, and a pen of width 1 comes out 2 pixels wide, not 6. At depth 0, or when
// line_space_ is non-finite or nearly singular, the whole transform goes first and the points stay
// as they are.
std::pair<Affine, Affine> Renderer::line_space(const Affine& shape, unsigned depth) const {
  const Affine& g = line_space_;
  if (depth > 0 && finite(g) && std::fabs(g.determinant()) > 1e-12) {
    if (const auto inverse = g.inverse()) return {g, *inverse * shape};
  }
  return {shape, Affine{}};
}

}  // namespace sheetloom_render

// Shapes drawn from their outline: plain shapes, connectors, pictures,
// media and the rest, in a fixed order of steps: reach, the effects beneath
// the shape, fill or picture with its overlay, line with its arrowheads, the
// soft edge and inner shadow, text (or, in the editor's preview, the
// placeholder's prompt) and the preview's placeholder outline. 3-D looks
// take their places between these steps.
#include <cmath>

#include "geom/preset.h"
#include "render/effects.h"
#include "render/extent.h"
#include "render/outline.h"
#include "render/paint.h"
#include "render/picture.h"
#include "render/prompt.h"
#include "render/renderer.h"
#include "render/shape_3d.h"

namespace sheetloom_render {
namespace {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;
namespace raster = sheetloom_raster;

// Guards the inversions in shape_body: a transform that flattens its space to a line or point, or
// holds a NaN, has no usable inverse.
bool usable(const Affine& m) { return std::isfinite(m.determinant()) && std::fabs(m.determinant()) > 1e-12; }

// The preview picture an embedded object or a 3-D model shows, if any.
std::optional<model::MediaId> preview_picture(const model::Shape& shape) {
  if (const auto* object = shape.kind.get_if<model::ShapeKind::Object>()) return object->fallback;
  if (const auto* model3d = shape.kind.get_if<model::ShapeKind::Model3d>()) return model3d->poster;
  return std::nullopt;
}

// The picture an icon stands for in an empty placeholder of this type.
bool has_icon(model::PhType type) {
  using T = model::PhType;
  return type == T::Chart || type == T::Tbl || type == T::Dgm || type == T::Media || type == T::Pic;
}

}  // namespace

// Pictures and media never count as empty, since they show content without having text. For other
// kinds only the text decides, so a missing body and an empty one are treated alike.
bool empty_placeholder(const model::Shape& shape) {
  if (!shape.placeholder) return false;
  if (shape.kind.is<model::ShapeKind::Picture>() || shape.kind.is<model::ShapeKind::Media>()) return false;
  return !shape.text || shape.text->is_empty();
}

// Resolves the shape's styles once, then paints from back to front. The order of the calls is the
// stacking order, so moving one changes what covers what. The resolved fill and line are local
// copies, which the animation and the default join below may change without touching the model.
void Renderer::geometry_shape(raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                              const model::Shape& shape, const Affine& transform, const ShapeAnimation& animation,
                              unsigned depth, double w, double h) {
  const sheetloom_geom::Geometry geometry = shape_geometry(shape, w, h);
  auto fill = resolve::fill(resolve, shape);
  auto line = resolve::line(resolve, shape);
  const auto effects = resolve::effects(resolve, shape);
  // Replaces the resolved fill before anything reads it, so the effects and the body both see the
  // animated colour.
  if (animation.fill_color) fill.value = model::Fill::solid(model::ColorRef::rgb(*animation.fill_color));

  // Taken from the resolved line and effects, so inherited ones count too. The same margin grows
  // the tracked box here and the device box handed to the effects below.
  const double e = extent::spill(&line.value, effects.value ? &*effects.value : nullptr, w, h);
  track(transform, {-e, -e, w + e, h + e});

  // Presets drawn with mitred corners by default: set before the effects, so
  // that a line's shadow has the corners of the line it copies.
  if (const auto* preset = shape.geometry.get_if<model::Geom::Preset>();
      preset && !line.value.join && sheetloom_geom::preset::mitred_by_default(preset->name)) {
    line.value.join = model::style::LineJoin::Miter;
  }

  // The picture the shape shows stands for its fill in the effects.
  std::optional<model::style::PictureFill> picture;
  // A picture shape's own picture goes before a picture used as fill, matching shape_body, which
  // paints that picture and returns without looking at the fill.
  if (const auto* own = shape.kind.get_if<model::ShapeKind::Picture>()) {
    picture = paint::resolved(resolve, own->picture, fill.placeholder);
  } else if (const auto* filled = fill.value ? fill.value->get_if<model::Fill::Picture>() : nullptr) {
    picture = paint::resolved(resolve, *filled, fill.placeholder);
  }
  // Null for absent and for empty effects alike. The subject below is filled exactly when this is
  // set, so each later use of the subject must be reached through a test of fx.
  const model::Effects* fx = effects.value && !effects.value->empty() ? &*effects.value : nullptr;
  std::optional<effects::Subject> subject;
  if (fx) {
    // The local picture is moved from here and must not be read afterwards.
    subject.emplace(effects::Subject{*this, frame.presentation, resolve, geometry, fill, line, std::move(picture),
                                     effects.placeholder, transform, w, h, depth,
                                     effects::fill_opacity(resolve, fill.value, fill.placeholder),
                                     effects::line_opacity(resolve, line),
                                     effects::device_box(transform, {-e, -e, w + e, h + e})});
    if (fx->outer_shadow) effects::outer_shadow(context, *subject, *fx->outer_shadow);
    if (fx->glow) effects::glow(context, *subject, *fx->glow);
    if (fx->reflection) effects::reflection(context, *subject, *fx->reflection);
  }
  const bool soft_edge = fx && fx->soft_edge && *fx->soft_edge > 0;
  // Everything up to the matching close is softened together: sides, body, bevel and line. The
  // inner shadow and the text come after the close and keep their own edges. Both calls hang on
  // the same flag, so they stay paired.
  if (soft_edge) effects::open_soft_edge(context, *subject);

  // 3-D sides
  std::string_view markup;
  // Read through effects.value rather than fx, so a 3-D scene does not depend on whether the
  // effects count as empty.
  if (effects.value && effects.value->scene_3d) markup = *effects.value->scene_3d;
  if (!markup.empty()) shape_sides(context, resolve, markup, geometry, fill, transform, w, h);

  if (fx && fx->fill_overlay && effects::overlays(*subject, *fx->fill_overlay)) {
    effects::open_fill_overlay(context, *subject);
    // The body is drawn twice. First it is drawn with an opaque fill, so that the overlay blends
    // with full-strength colour; then, after start_mask, it is drawn with the real fill to serve
    // as the mask, which brings the fill's own opacity back once rather than twice.
    shape_body(context, frame, resolve, shape, geometry, effects::opaque_fill(fill), transform, w, h);
    effects::fill_overlay(context, *subject, *fx->fill_overlay);
    context.start_mask();
    shape_body(context, frame, resolve, shape, geometry, fill, transform, w, h);
    effects::close_fill_overlay(context);
  } else {
    shape_body(context, frame, resolve, shape, geometry, fill, transform, w, h);
  }

  // Bevel
  if (!markup.empty()) {
    const bool is_picture = shape.kind.is<model::ShapeKind::Picture>();
    shape_bevel(context, resolve, markup, is_picture, geometry, fill, transform, w, h);
  }
  if (line.value.fill && !line.value.fill->is<model::Fill::NoFill>()) {
    shape_line(context, resolve, shape, geometry, line, effects.value ? &*effects.value : nullptr, transform, depth, w,
               h);
  }
  if (soft_edge) effects::close_soft_edge(context, *subject, *fx->soft_edge);
  if (fx && fx->inner_shadow) effects::inner_shadow(context, *subject, *fx->inner_shadow);

  shape_text(context, frame, resolve, shape, geometry, transform, animation, depth, w, h);

  if (empty_placeholder(shape) && frame.options.preview) {
    // The dashed outline of an empty placeholder, one canvas pixel wide.
    context.set_transform(transform);
    context.set_paint(color(model::Rgba::opaque(166, 166, 166)));
    // One canvas pixel in shape units: at scale 2 this is 0.5, so the dashes of 1.5 and 1 come out
    // 3 and 2 pixels long. The lower bound avoids dividing by zero for a collapsed transform.
    const double p = 1 / std::fmax(std::sqrt(std::fabs(transform.determinant())), 1e-6);
    raster::Stroke stroke;
    stroke.width = p;
    stroke.dashes = {3 * p, 2 * p};
    stroke.join = raster::LineJoin::round;
    stroke.start_cap = stroke.end_cap = raster::LineCap::round;
    stroke.miter_limit = 4;
    context.set_stroke(std::move(stroke));
    context.stroke_path(rect_path({0, 0, w, h}));
    if (has_icon(shape.placeholder->type)) paint::placeholder_icon(context, shape.placeholder->type, {0, 0, w, h});
  }
}

// Paints the inside of the shape by the first case that matches: picture, media, preview picture,
// then fill. The first three return early, so a fill is painted only for shapes without a picture
// of their own. When there is a fill overlay this runs twice for one shape, so it must draw the
// same thing each time.
void Renderer::shape_body(raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                          const model::Shape& shape, const sheetloom_geom::Geometry& geometry,
                          const resolve::Styled<std::optional<model::Fill>>& fill, const Affine& transform, double w,
                          double h) {
  const Rect box{0, 0, w, h};
  const model::Presentation& deck = frame.presentation;
  if (const auto* picture = shape.kind.get_if<model::ShapeKind::Picture>()) {
    context.set_transform(transform);
    raster::LayerOptions clip;
    // The outline clips the picture, so a picture in a rounded or oval geometry is cut to that
    // form. The layer must be popped before the return below.
    clip.clip = geometry.outline();
    context.push_layer(clip);
    double time = 0;
    bool animate = false;
    for (const auto& [id, at] : frame.options.media_times) {
      // Being listed is what turns animation on, even at time 0; the first entry with the shape's
      // id wins.
      if (id == shape.id) {
        animate = true;
        time = at;
        break;
      }
    }
    paint::picture(context, deck, paint::resolved(resolve, picture->picture, fill.placeholder), box, transform, animate,
                   time);
    context.pop_layer();
    return;
  }
  if (const auto* media = shape.kind.get_if<model::ShapeKind::Media>()) {
    context.set_transform(transform);
    if (media->poster) {
      model::style::PictureFill poster;
      poster.media = *media->poster;
      paint::picture(context, deck, poster, box, transform, false, 0);
      // Set again so that the glyph is placed in the shape's space whatever transform the picture
      // drawing leaves behind.
      context.set_transform(transform);
      if (!media->video) paint::media_glyph(context, false, box);
      return;
    }
    // A video without a poster gets a dark box behind its glyph; audio gets the glyph alone.
    if (media->video) {
      context.set_paint(color(model::Rgba::opaque(20, 20, 24)));
      context.fill_rect(box);
    }
    paint::media_glyph(context, media->video, box);
    return;
  }
  if (const auto preview = preview_picture(shape)) {
    model::style::PictureFill picture;
    picture.media = *preview;
    paint::picture(context, deck, picture, box, transform, false, 0);
    return;
  }

  if (!fill.value) return;
  // The editor's preview does not show an inherited fill of an empty
  // placeholder.
  if (empty_placeholder(shape) && frame.options.preview && !shape.fill) return;
  for (const auto& sub : geometry.subpaths) {
    // Each subpath carries its own fill mode and rule, so one outline can mix filled parts with
    // parts that are only stroked.
    if (sub.fill == sheetloom_geom::PathFill::none) continue;
    context.set_transform(transform);
    context.set_fill_rule(sub.even_odd ? raster::FillRule::even_odd : raster::FillRule::nonzero);
    if (fill.value->is<model::Fill::Group>()) {
      // The group's fill spans the group: the child's outline is taken into
      // the group's space and filled there.
      if (group_fill_ && usable(group_fill_->transform)) {
        const Affine g = group_fill_->transform;
        sheetloom_geom::Path path = sub.path;
        // Shape space goes to the canvas, then back through the group's inverse. With the shape
        // moved by 30 and the group by 10, x = 5 lands at 35 on the canvas and 25 in the group.
        // Passing g to fill_path puts it back at 35, while the fill is laid out over the group's
        // box.
        path.transform(*g.inverse() * transform);
        paint::fill_path(context, resolve, group_fill_->fill, std::nullopt, path, group_fill_->box, g, sub.fill, 1);
      }
    } else if (fill.value->is<model::Fill::SlideBackground>()) {
      // The same change of space as for a group, with the whole slide as the box, so the fill
      // lines up with the background behind the shape. Without a usable background the subpath
      // stays unfilled.
      if (background_ && usable(background_->base)) {
        const Affine b = background_->base;
        sheetloom_geom::Path path = sub.path;
        path.transform(*b.inverse() * transform);
        const Rect slide{0, 0, deck.slide_size.width, deck.slide_size.height};
        paint::fill_path(context, resolve, background_->fill, background_->placeholder, path, slide, b, sub.fill, 1);
      }
    } else {
      paint::fill_path(context, resolve, *fill.value, fill.placeholder, sub.path, box, transform, sub.fill, 1);
    }
    // Put back to nonzero so that an even-odd subpath does not affect what is drawn next on this
    // context.
    context.set_fill_rule(raster::FillRule::nonzero);
  }
}

}  // namespace sheetloom_render

// Shapes drawn from their outline: plain shapes, connectors, pictures,
// media and the rest. The fill is painted here; the group fill and the
// slide-background fill are laid out over the group's box and the slide.
#include <cmath>

#include "render/extent.h"
#include "render/outline.h"
#include "render/paint.h"
#include "render/renderer.h"

namespace sheetloom_render {
namespace {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;

bool usable(const Affine& m) { return std::isfinite(m.determinant()) && std::fabs(m.determinant()) > 1e-12; }

// A placeholder with no text to show; pictures and media are never empty.
bool empty_placeholder(const model::Shape& shape) {
  if (!shape.placeholder) return false;
  if (shape.kind.is<model::ShapeKind::Picture>() || shape.kind.is<model::ShapeKind::Media>()) return false;
  return !shape.text || shape.text->is_empty();
}

bool shows_picture(const model::Shape& shape) {
  if (shape.kind.is<model::ShapeKind::Picture>() || shape.kind.is<model::ShapeKind::Media>()) return true;
  const auto* object = shape.kind.get_if<model::ShapeKind::Object>();
  return object && object->fallback;
}

}  // namespace

void Renderer::geometry_shape(sheetloom_raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                              const model::Shape& shape, const Affine& transform, const ShapeAnimation& animation,
                              unsigned /*depth*/, double w, double h) {
  const sheetloom_geom::Geometry geometry = shape_geometry(shape, w, h);
  auto fill = resolve::fill(resolve, shape);
  const auto line = resolve::line(resolve, shape);
  const auto effects = resolve::effects(resolve, shape);
  if (animation.fill_color) fill.value = model::Fill::solid(model::ColorRef::rgb(*animation.fill_color));

  const double e = extent::spill(&line.value, effects.value ? &*effects.value : nullptr, w, h);
  track(transform, {-e, -e, w + e, h + e});

  // Only the fill is drawn so far: lines, text, pictures and media, effects
  // and 3-D looks are added by later work at their places in this order.
  // A picture shape's picture stands for its fill, as does a media shape's
  // poster or glyph and an embedded object's preview picture.
  if (shows_picture(shape)) return;
  if (!fill.value) return;
  // The editor's preview does not show an inherited fill of an empty placeholder.
  if (empty_placeholder(shape) && frame.options.preview && !shape.fill) return;

  for (const auto& sub : geometry.subpaths) {
    if (sub.fill == sheetloom_geom::PathFill::none) continue;
    context.set_transform(transform);
    context.set_fill_rule(sub.even_odd ? sheetloom_raster::FillRule::even_odd : sheetloom_raster::FillRule::nonzero);
    if (fill.value->is<model::Fill::Group>()) {
      // The group's fill spans the group: the child's outline is taken into
      // the group's space and filled there.
      if (group_fill_ && usable(group_fill_->transform)) {
        const Affine g = group_fill_->transform;
        sheetloom_geom::Path path = sub.path;
        path.transform(*g.inverse() * transform);
        paint::fill_path(context, resolve, group_fill_->fill, std::nullopt, path, group_fill_->box, g, sub.fill, 1);
      }
    } else if (fill.value->is<model::Fill::SlideBackground>()) {
      if (background_ && usable(background_->base)) {
        const Affine b = background_->base;
        sheetloom_geom::Path path = sub.path;
        path.transform(*b.inverse() * transform);
        const Rect slide{0, 0, frame.presentation.slide_size.width, frame.presentation.slide_size.height};
        paint::fill_path(context, resolve, background_->fill, background_->placeholder, path, slide, b, sub.fill, 1);
      }
    } else {
      paint::fill_path(context, resolve, *fill.value, fill.placeholder, sub.path, {0, 0, w, h}, transform, sub.fill,
                       1);
    }
    context.set_fill_rule(sheetloom_raster::FillRule::nonzero);
  }
}

}  // namespace sheetloom_render

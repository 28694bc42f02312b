// A shape's line: where its ends are shortened for arrowheads, the outside
// line of pictures, the translucency layer that keeps a see-through line
// and its heads from darkening where they overlap, the stroke of every
// stroked subpath and the arrowheads.
#include <cmath>

#include "render/arrowheads.h"
#include "render/line_ends.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/stroke.h"

namespace sheetloom_render {
namespace {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;
namespace raster = sheetloom_raster;
using sheetloom_geom::Path;
using sheetloom_geom::Verb;

bool has_end(const std::optional<model::style::LineEnd>& end) { return end && end->kind != "none"; }

bool closes(const Path& path) {
  for (const auto& el : path.elements())
    if (el.verb == Verb::close) return true;
  return false;
}

// Whether the line's ends get their decorations: lines and connectors,
// outlines that fill nothing, and custom outlines whose first stroked
// subpath stays open.
bool ends_apply(const model::Shape& shape, const sheetloom_geom::Geometry& geometry) {
  if (shape.is_line() || geometry.is_open()) return true;
  if (!shape.geometry.is<model::Geom::Custom>()) return false;
  for (const auto& sub : geometry.subpaths)
    if (sub.stroke) return !closes(sub.path);
  return false;
}

}  // namespace

void Renderer::shape_line(raster::Context& context, const resolve::Ctx& resolve, const model::Shape& shape,
                          const sheetloom_geom::Geometry& geometry, const resolve::Styled<model::Line>& styled,
                          const model::Effects* effects, const Affine& transform, unsigned depth, double w, double h) {
  const auto [c, q] = line_space(transform, depth);
  const bool mapped = q != Affine{};
  const double lw = styled.value.width ? std::fmax(*styled.value.width, 0.0) : 0.75;
  model::Line line = styled.value;

  const bool ends = ends_apply(shape, geometry);
  double head = 0, tail = 0;
  if (ends) {
    const double extra = line.cap == model::style::LineCap::Square ? lw / 2 : 0;
    head = head_trims(line.head_end ? &*line.head_end : nullptr, lw, extra);
    tail = head_trims(line.tail_end ? &*line.tail_end : nullptr, lw, extra);
  }

  // A see-through solid line with heads is drawn opaque into a layer that
  // carries its alpha, so that line and heads do not darken where they meet.
  const auto* solid = line.fill ? line.fill->get_if<model::Fill::Solid>() : nullptr;
  model::Rgba colour = solid ? resolve.color(solid->color, styled.placeholder) : model::Rgba{0, 0, 0, 255};
  bool translucent = false;
  if (solid && ends && (has_end(line.head_end) || has_end(line.tail_end)) && colour.a <= 254) {
    context.set_transform({});
    raster::LayerOptions layer;
    layer.opacity = static_cast<float>(colour.a / 255.0);
    context.push_layer(layer);
    translucent = true;
    colour.a = 255;
    line.fill = model::Fill::solid(model::ColorRef::rgb(colour));
  }

  // A picture's outline lies outside its edge: twice as wide, clipped to
  // everything outside the shape.
  bool outside = false;
  std::optional<model::Line> outer;
  if (border_outside(shape.kind.is<model::ShapeKind::Picture>(), effects) && (outer = outside_line(line, lw))) {
    const double m = w + h + 8 * lw;
    Path clip = rect_path({-m, -m, w + m, h + m});
    clip.append(geometry.outline());
    context.set_transform(transform);
    raster::LayerOptions layer;
    layer.clip = std::move(clip);
    layer.clip_rule = raster::FillRule::even_odd;
    context.push_layer(layer);
    outside = true;
  }
  const model::Line& drawn = outside ? *outer : line;
  const double width = outside ? 2 * lw : lw;

  const Path* first = nullptr;
  Path first_mapped;
  for (const auto& sub : geometry.subpaths) {
    if (!sub.stroke) continue;
    Path path = sub.path;
    if (mapped) path.transform(q);
    Path cut;
    const bool shortened = !first && (head != 0 || tail != 0);
    if (shortened) cut = trim_ends(path, head, tail);
    stroke(context, resolve, drawn, styled.placeholder, shortened ? cut : path, (mapped || shortened) ? &path : nullptr,
           c, width, 1);
    if (!first) {
      first_mapped = std::move(path);
      first = &first_mapped;
    }
  }

  if (ends && first && (has_end(line.head_end) || has_end(line.tail_end))) {
    if (const auto points = line_ends(*first)) {
      const auto gradient = gradient_line_paint(resolve, line, styled.placeholder, *first, lw, 1);
      context.set_transform(c);
      arrowheads(gradient ? &*gradient : nullptr, solid ? colour : model::Rgba{0, 0, 0, 255}, context);
      if (has_end(line.head_end)) {
        if (const auto drawn_head = arrowhead(*line.head_end, points->start, points->start_from, lw))
          draw_arrowhead(context, *drawn_head);
      }
      if (has_end(line.tail_end)) {
        if (const auto drawn_tail = arrowhead(*line.tail_end, points->end, points->end_from, lw))
          draw_arrowhead(context, *drawn_tail);
      }
    }
  }

  if (outside) context.pop_layer();
  if (translucent) context.pop_layer();
}

}  // namespace sheetloom_render

#include "render/paint.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_render {

sheetloom_raster::Color color(sheetloom_model::Rgba packed, double opacity) {
  const double factor = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
  const double alpha = std::clamp(std::round(factor * packed.a), 0.0, 255.0);
  return {float(packed.r / 255.0), float(packed.g / 255.0), float(packed.b / 255.0), float(alpha / 255.0)};
}

sheetloom_geom::Path rect_path(const sheetloom_geom::Rect& r) {
  sheetloom_geom::Path path;
  path.move_to({r.x0, r.y0});
  path.line_to({r.x1, r.y0});
  path.line_to({r.x1, r.y1});
  path.line_to({r.x0, r.y1});
  path.close();
  return path;
}

namespace paint {

void fill_path(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
               const sheetloom_model::Fill& fill, std::optional<sheetloom_model::Rgba> placeholder,
               const sheetloom_geom::Path& path, const sheetloom_geom::Rect& /*box*/,
               const sheetloom_geom::Affine& transform, sheetloom_geom::PathFill mode, double opacity) {
  if (mode == sheetloom_geom::PathFill::none) return;
  // Solid colour is the one paint drawn so far. Gradients, patterns,
  // pictures and the lighten/darken fill modes are filled in by later work;
  // until then those fills leave the path unpainted.
  const auto* solid = fill.get_if<sheetloom_model::Fill::Solid>();
  if (!solid) return;
  context.set_transform(transform);
  context.set_paint(color(resolve.color(solid->color, placeholder), opacity));
  context.fill_path(path);
}

}  // namespace paint
}  // namespace sheetloom_render

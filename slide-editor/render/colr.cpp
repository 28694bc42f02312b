/*
 * Paints one colour glyph by opening the face for this thread and sending its paint graph, or
 * failing that its flat layer list, through a Painter. Everything lands in one group layer that
 * carries the opacity, so overlapping parts do not show through each other. The painter's own
 * layers must be closed before the group is popped.
 */
#include "render/colr.h"

#include <algorithm>
#include <cmath>

#include "render/colr_faces.h"
#include "render/colr_painter.h"
#include "render/colr_walk.h"

namespace sheetloom_render::colr {

bool paint(sheetloom_raster::Context& context, const sheetloom_fonts::FontFace& face, std::uint32_t glyph,
           const sheetloom_geom::Affine& transform, sheetloom_color::Rgba foreground, double k, double opacity) {
  const OpenFace* open = open_face(face);
  if (open == nullptr) return false;
  const Table& table = open->table;
  const bool has_graph = glyph <= 0xFFFF && table.root_paint(glyph).has_value();
  const auto layer_list = has_graph ? std::vector<std::pair<std::uint32_t, std::uint16_t>>{} : layers(*open, glyph);
  if (!has_graph && layer_list.empty()) return false;

  const sheetloom_geom::Affine base = transform * sheetloom_geom::Affine::scale(k, -k);
  sheetloom_raster::LayerOptions group;
  // std::clamp would hand NaN back unchanged, so it becomes 0 first.
  group.opacity = std::isnan(opacity) ? 0.0f : static_cast<float>(std::clamp(opacity, 0.0, 1.0));
  context.push_layer(group);
  Painter painter(context, face, open->palette, foreground, base);
  bool ok = true;
  if (has_graph) {
    ok = walk_glyph(table, painter, glyph);
  } else {
    for (const auto& [layer_glyph, index] : layer_list) {
      painter.push_clip_glyph(layer_glyph);
      painter.fill_solid(index, 1.0);
      painter.pop();
    }
  }
  painter.pop_all();
  context.pop_layer();
  return ok;
}

}  // namespace sheetloom_render::colr

// Any bytes read as a font's COLR table: every glyph id a small font could
// name walked into a painter on a tiny canvas. The reader must stay inside
// the bytes, the walk must end, and every clip and layer must be popped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fonts/fontdb.h"
#include "raster/context.h"
#include "render/colr_painter.h"
#include "render/colr_table.h"
#include "render/colr_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace colr = sheetloom_render::colr;
  // A location off the default on three axes, so variation deltas are read.
  static constexpr int kLocation[] = {16384, -8192, 4096};
  const colr::Table table(std::span<const std::uint8_t>(data, size), kLocation);
  const sheetloom_fonts::FontFace& face = *sheetloom_fonts::last_resort_face();
  sheetloom_raster::Context context(8, 8);
  for (std::uint32_t glyph = 0; glyph < 96; ++glyph) {
    colr::Painter painter(context, face, {sheetloom_color::Rgba::opaque(1, 2, 3)}, sheetloom_color::Rgba::opaque(4, 5, 6),
                          sheetloom_geom::Affine::scale(0.01, -0.01));
    colr::walk_glyph(table, painter, glyph);
    if (painter.open() != 0 || context.open_layers() != 0) std::abort();
  }
  return 0;
}

#include "render/arrowheads.h"

#include "render/paint.h"

namespace sheetloom_render {

void arrowheads(const sheetloom_raster::Paint* gradient, sheetloom_color::Rgba colour,
                sheetloom_raster::Context& context) {
  if (gradient) {
    context.set_paint(*gradient);
    return;
  }
  // Bytes cannot exceed 255: the packed alpha is the paint's alpha as is.
  context.set_paint(color(colour));
}

}  // namespace sheetloom_render

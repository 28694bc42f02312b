// The paint of a line's arrowheads: the line's colour, or the line's own
// gradient, so that heads and line match.
#pragma once

#include "model/color.h"
#include "raster/context.h"

namespace sheetloom_render {

// Sets the context's paint for arrowheads: a copy of `gradient` when given,
// else the packed `colour` as is.
void arrowheads(const sheetloom_raster::Paint* gradient, sheetloom_color::Rgba colour,
                sheetloom_raster::Context& context);

}  // namespace sheetloom_render

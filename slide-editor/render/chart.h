// Charts of graphic frames.
#pragma once

#include "geom/path.h"
#include "model/chart.h"
#include "model/resolve.h"
#include "raster/context.h"

namespace sheetloom_render::chart {

// Draws `chart` in a w × h frame under `transform`. Charts are not drawn
// yet: this draws nothing.
void draw(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
          const sheetloom_model::chart::Chart& chart, const sheetloom_geom::Affine& transform, double w, double h);

}  // namespace sheetloom_render::chart

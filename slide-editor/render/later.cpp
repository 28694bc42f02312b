// The drawing steps that have their place in the walk but draw nothing yet:
// charts.
#include "render/chart.h"

namespace sheetloom_render {

void chart::draw(sheetloom_raster::Context&, const sheetloom_model::resolve::Ctx&, const sheetloom_model::chart::Chart&,
                 const sheetloom_geom::Affine&, double, double) {}

}  // namespace sheetloom_render

// The drawing steps that have their place in the walk but draw nothing yet:
// tables and charts.
#include "render/chart.h"
#include "render/table.h"

namespace sheetloom_render {

std::optional<sheetloom_geom::Rect> table::draw(sheetloom_raster::Context&, const sheetloom_model::Presentation&,
                                                const sheetloom_model::resolve::Ctx&,
                                                const sheetloom_model::table::Table&, const sheetloom_geom::Affine&,
                                                const SlideFields&, bool, double, double) {
  return std::nullopt;
}

void chart::draw(sheetloom_raster::Context&, const sheetloom_model::resolve::Ctx&, const sheetloom_model::chart::Chart&,
                 const sheetloom_geom::Affine&, double, double) {}

}  // namespace sheetloom_render

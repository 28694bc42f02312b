// The drawing steps that have their place in the walk but draw nothing yet:
// charts and the 3-D camera.
#include "render/camera.h"
#include "render/chart.h"

namespace sheetloom_render {

void chart::draw(sheetloom_raster::Context&, const sheetloom_model::resolve::Ctx&, const sheetloom_model::chart::Chart&,
                 const sheetloom_geom::Affine&, double, double) {}

std::optional<sheetloom_geom::Affine> camera::shape_affine(std::string_view, double, double) { return std::nullopt; }

}  // namespace sheetloom_render

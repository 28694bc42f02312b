// The drawing steps that have their place in the walk but draw nothing yet:
// tables, charts, the 3-D camera, text and metafile pictures.
#include "render/camera.h"
#include "render/chart.h"
#include "render/metafile_raster.h"
#include "render/paint.h"
#include "render/table.h"
#include "render/text_draw.h"

namespace sheetloom_render {

std::optional<sheetloom_geom::Rect> table::draw(sheetloom_raster::Context&, const sheetloom_model::Presentation&,
                                                const sheetloom_model::resolve::Ctx&,
                                                const sheetloom_model::table::Table&, const sheetloom_geom::Affine&,
                                                const SlideFields&, bool, double, double) {
  return std::nullopt;
}

void chart::draw(sheetloom_raster::Context&, const sheetloom_model::resolve::Ctx&, const sheetloom_model::chart::Chart&,
                 const sheetloom_geom::Affine&, double, double) {}

std::optional<sheetloom_geom::Affine> camera::shape_affine(std::string_view, double, double) { return std::nullopt; }

// Metafile pictures draw as missing pictures until they are rasterised.
std::optional<sheetloom_image::Image> metafile::rasterize(std::span<const std::uint8_t>, std::uint32_t) {
  return std::nullopt;
}

void draw_layout_with(sheetloom_raster::Context&, const sheetloom_text::TextLayout&, const sheetloom_geom::Rect&,
                      const sheetloom_geom::Affine&, std::span<const ParagraphOverride>) {}

void warp::draw(sheetloom_raster::Context&, const sheetloom_text::TextLayout&, const sheetloom_geom::Rect&,
                const sheetloom_geom::Affine&, std::span<const ParagraphOverride>, const sheetloom_geom::warp::Warp&) {}

}  // namespace sheetloom_render

// The drawing steps that have their place in the walk but draw nothing yet:
// tables, charts, the 3-D camera, colour glyphs, and the pictures, icons and media
// glyphs of shapes (a picture shows the missing-picture drawing meanwhile).
#include "render/camera.h"
#include "render/chart.h"
#include "render/colr.h"
#include "render/paint.h"
#include "render/picture.h"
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

std::optional<sheetloom_geom::Affine> camera::shape_affine(std::string_view, double, double) { return std::nullopt; }

void paint::picture(sheetloom_raster::Context& context, const sheetloom_model::Presentation&,
                    const sheetloom_model::style::PictureFill&, const sheetloom_geom::Rect& rect,
                    const sheetloom_geom::Affine& transform, bool, double) {
  context.set_transform(transform);
  missing(context, rect);
}

void paint::placeholder_icon(sheetloom_raster::Context&, sheetloom_model::PhType, const sheetloom_geom::Rect&) {}

void paint::media_glyph(sheetloom_raster::Context&, bool, const sheetloom_geom::Rect&) {}

// Until colour glyphs are painted every glyph is drawn from its outline.
bool colr::paint(sheetloom_raster::Context&, const sheetloom_fonts::FontFace&, std::uint32_t, const sheetloom_geom::Affine&,
                 sheetloom_color::Rgba, double, double) {
  return false;
}

}  // namespace sheetloom_render

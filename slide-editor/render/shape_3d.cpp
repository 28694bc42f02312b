/*
 * Draws the 3-D parts of a shape from its raw markup, which each function parses afresh; a part
 * the parser does not find is skipped. Both functions take the same path: read the settings,
 * reduce the resolved fill to one solid colour if it has one, choose the outline, then hand over
 * to the extrusion, contour or bevel drawing. They share no state, so the stacking rests on the
 * caller: the sides go below the fill and the bevel goes above it.
 */
#include "render/shape_3d.h"

#include <cmath>

#include "render/bevel.h"
#include "render/camera.h"
#include "render/extrude.h"

namespace sheetloom_render {
namespace {

namespace model = sheetloom_model;
using sheetloom_color::Rgba;

// Gives nothing for an absent fill and for any kind other than solid, so under a gradient the
// sides fall back to mid grey and the contour to white unless they name their own colour.
std::optional<Rgba> solid_color(const model::resolve::Ctx& resolve,
                                const model::resolve::Styled<std::optional<model::Fill>>& fill) {
  if (!fill.value) return std::nullopt;
  const auto* solid = fill.value->get_if<model::Fill::Solid>();
  if (!solid) return std::nullopt;
  return resolve.color(solid->color, fill.placeholder);
}

// A side's or contour's own colour, the fill's solid colour standing in for
// phClr; without its own, the fill's colour; without that, `otherwise`.
Rgba base_color(const model::resolve::Ctx& resolve, const std::optional<model::ColorRef>& own,
                std::optional<Rgba> fill, Rgba otherwise) {
  if (own) return resolve.color(*own, fill);
  return fill.value_or(otherwise);
}

}  // namespace

void shape_sides(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, std::string_view markup,
                 const sheetloom_geom::Geometry& geometry,
                 const model::resolve::Styled<std::optional<model::Fill>>& fill,
                 const sheetloom_geom::Affine& transform, double w, double h) {
  const auto extrusion = extrude::from_raw(markup);
  const auto contour = extrude::contour_from_raw(markup);
  if (!extrusion && !contour) return;
  const auto solid = solid_color(resolve, fill);
  const auto lighting = light::Lighting::from_raw(markup);
  const sheetloom_geom::Path outline = geometry.outline();
  if (extrusion) {
    const auto camera = camera::from_raw(markup);
    // The extrusion needs the placement without the camera, so the camera's matrix is multiplied
    // out of `transform` by its inverse and passed on separately. With no camera, or one that
    // flattens the shape to almost no area, the sides are skipped but the contour below is still
    // drawn.
    const auto k = camera ? camera::affine(*camera, w, h) : std::nullopt;
    const auto undo = k ? k->inverse() : std::nullopt;
    if (undo && std::fabs(k->determinant()) > 1e-9) {
      const Rgba base = base_color(resolve, extrusion->color, solid, Rgba::opaque(128, 128, 128));
      extrude::draw(context, outline, *camera, transform * *undo, *k, base, lighting, w, h, extrusion->height);
    }
  }
  if (contour) {
    const Rgba base = base_color(resolve, contour->color, solid, Rgba::opaque(255, 255, 255));
    extrude::draw_contour(context, outline, transform, base, lighting, contour->width);
  }
}

void shape_bevel(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, std::string_view markup,
                 bool picture, const sheetloom_geom::Geometry& geometry,
                 const model::resolve::Styled<std::optional<model::Fill>>& fill,
                 const sheetloom_geom::Affine& transform, double w, double h) {
  // A shape without a fill has no surface to bevel; a picture passes whatever its fill says.
  if (!picture && (!fill.value || fill.value->is<model::Fill::NoFill>())) return;
  const auto bevel = bevel::from_raw(markup);
  if (!bevel) return;
  sheetloom_geom::Path path;
  if (!picture)
    for (const auto& sub : geometry.subpaths)
      if (sub.fill != sheetloom_geom::PathFill::none) path.append(sub.path);
  // Reached with an empty path by pictures and by shapes in which no subpath fills; both take the
  // whole outline.
  if (path.empty()) path = geometry.outline();
  const auto solid = picture ? std::nullopt : solid_color(resolve, fill);
  bevel::draw(context, *bevel, solid, path, {0, 0, w, h}, transform, 1);
}

}  // namespace sheetloom_render

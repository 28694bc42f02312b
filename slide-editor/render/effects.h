// A shape's effects drawn around its own drawing: the outer shadow, glow
// and reflection beneath it, the soft edge that fades its fill and line,
// the fill overlay on its fill, and the inner shadow above its line. Effect
// sizes are in points; each blur is converted to canvas pixels through the
// shape's linear scale.
#pragma once

#include <optional>

#include "geom/geometry.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/renderer.h"

namespace sheetloom_render::effects {

// What the effect steps read of the shape being drawn.
struct Subject {
  const Renderer& renderer;
  const sheetloom_model::Presentation& presentation;
  const sheetloom_model::resolve::Ctx& resolve;
  const sheetloom_geom::Geometry& geometry;
  const sheetloom_model::resolve::Styled<std::optional<sheetloom_model::Fill>>& fill;
  const sheetloom_model::resolve::Styled<sheetloom_model::Line>& line;
  // The picture the shape shows (a picture shape's or its picture fill),
  // duotone resolved; none for every other shape.
  std::optional<sheetloom_model::style::PictureFill> picture;
  // The colour that stands for phClr in the effects.
  std::optional<sheetloom_model::Rgba> placeholder;
  Affine transform;  // shape points to canvas pixels
  double w = 0;
  double h = 0;
  unsigned depth = 0;
  double fill_opacity = 1;  // see fill_opacity()
  double line_opacity = 1;  // see line_opacity()
  // The device rectangle the shape's drawing and effects can reach: it
  // sizes the effect layers.
  std::optional<Rect> reach;

  // √|det T|: points to canvas pixels.
  double scale() const;
  // The fill is there and is not "no fill".
  bool filled() const;
  // The line is drawn: its fill is there and is not "no fill".
  bool lined() const;
};

// How opaque a fill is on the whole: a solid colour's alpha, a gradient's
// mean stop alpha (each ÷ 255), 1 for every other fill and for none.
double fill_opacity(const sheetloom_model::resolve::Ctx& resolve, const std::optional<sheetloom_model::Fill>& fill,
                    std::optional<sheetloom_model::Rgba> placeholder);
// A solid line colour's alpha ÷ 255, else 1.
double line_opacity(const sheetloom_model::resolve::Ctx& resolve,
                    const sheetloom_model::resolve::Styled<sheetloom_model::Line>& line);

// The path effects are shaped by: the subpaths that are filled (every
// subpath when the shape has no fill at all), or the whole outline when
// that leaves none.
sheetloom_geom::Path effect_path(const sheetloom_geom::Geometry& geometry, bool has_fill);
// The subpaths whose fill mode is not "none", joined; empty when none is.
sheetloom_geom::Path filled_path(const sheetloom_geom::Geometry& geometry);

// Beneath the shape, in this order.
void outer_shadow(sheetloom_raster::Context& context, const Subject& subject,
                  const sheetloom_model::style::Shadow& shadow);
void glow(sheetloom_raster::Context& context, const Subject& subject, const sheetloom_model::style::Glow& glow);
void reflection(sheetloom_raster::Context& context, const Subject& subject,
                const sheetloom_model::style::Reflection& reflection);

// The soft edge: a layer opened before the shape's fill that holds
// everything up to its line, closed with the softened outline as its mask.
void open_soft_edge(sheetloom_raster::Context& context, const Subject& subject);
void close_soft_edge(sheetloom_raster::Context& context, const Subject& subject, double radius);

// On the shape's fill, each filled subpath blended with the overlay fill.
// The overlay belongs to the fill, not to what lies beneath the shape: the
// fill is drawn opaque (`opaque_fill`) into a layer opened by
// `open_fill_overlay`, the overlay blended onto it there, and the layer is
// closed by `close_fill_overlay` through the fill's own coverage, drawn as
// its mask between the two calls. A half-transparent fill thus stays half
// transparent with its overlay.
bool overlays(const Subject& subject, const sheetloom_model::style::FillOverlay& overlay);
void open_fill_overlay(sheetloom_raster::Context& context, const Subject& subject);
void fill_overlay(sheetloom_raster::Context& context, const Subject& subject,
                  const sheetloom_model::style::FillOverlay& overlay);
void close_fill_overlay(sheetloom_raster::Context& context);
// The fill with its transparency taken out: colour alphas full, a
// picture's alpha modulation gone. Its colours stay the fill's own.
sheetloom_model::resolve::Styled<std::optional<sheetloom_model::Fill>> opaque_fill(
    const sheetloom_model::resolve::Styled<std::optional<sheetloom_model::Fill>>& fill);
// Above the line, inside the outline.
void inner_shadow(sheetloom_raster::Context& context, const Subject& subject,
                  const sheetloom_model::style::Shadow& shadow);

// The rasteriser's blend for an overlay's blend text: "lighten", "screen",
// "darken", "mult"; normal for anything else.
sheetloom_raster::BlendMode overlay_blend(std::string_view blend);

// The device box of `rect` under `transform`; none when not finite.
std::optional<Rect> device_box(const Affine& transform, const Rect& rect);

}  // namespace sheetloom_render::effects

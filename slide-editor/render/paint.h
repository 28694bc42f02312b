// Fills turned into paint: a model Fill laid into one path on the
// rasteriser, the gradient paints other drawing steps borrow, and the
// packed-colour conversion every drawing step uses.
#pragma once

#include <optional>
#include <vector>

#include "geom/geometry.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/ramp.h"

namespace sheetloom_render {

// A packed colour as rasteriser channels, its alpha times `opacity`
// (clamped to 0..1, not a number counting 0), rounded half away from zero.
sheetloom_raster::Color color(sheetloom_model::Rgba packed, double opacity = 1);

// The closed rectangle path, clockwise on the y-down page.
using sheetloom_geom::rect_path;

namespace paint {

// Fills `path` (in the space `transform` maps to canvas pixels) with
// `fill`; `box` is the rectangle the fill is laid out over (a gradient's,
// a pattern's or a picture's frame), `placeholder` the colour that stands
// for phClr, `mode` the subpath's lighten/darken tint and `opacity` a factor
// on the alpha of every kind but pictures. Leaves `transform` current (the
// identity when the fill is laid out on the canvas's axes). A fill that
// cannot be drawn is skipped.
void fill_path(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
               const sheetloom_model::Fill& fill, std::optional<sheetloom_model::Rgba> placeholder,
               const sheetloom_geom::Path& path, const sheetloom_geom::Rect& box, const sheetloom_geom::Affine& transform,
               sheetloom_geom::PathFill mode, double opacity);

// A colour tinted by a subpath's fill mode: "lighten" and "lightenLess" go
// 0.4 and 0.2 of the way to white, "darken" and "darkenLess" to black,
// alpha kept; "norm" and "none" leave it.
sheetloom_model::Rgba tint(sheetloom_model::Rgba color, sheetloom_geom::PathFill mode);

// The gradient's stops resolved and tinted, positions clamped to 0..1 (not
// a number counting 0) and sorted stably by position.
std::vector<ramp::Stop> sorted_stops(const sheetloom_model::resolve::Ctx& resolve,
                                     const sheetloom_model::style::Gradient& g,
                                     std::optional<sheetloom_model::Rgba> placeholder, sheetloom_geom::PathFill mode);

// The sorted stops eased (ramp::expand): the stops a fill draws.
std::vector<ramp::Stop> stops(const sheetloom_model::resolve::Ctx& resolve, const sheetloom_model::style::Gradient& g,
                              std::optional<sheetloom_model::Rgba> placeholder, sheetloom_geom::PathFill mode);

// `box` shrunk by the tile insets; the box itself when the insets are all
// zero, not all finite, or leave no area.
sheetloom_geom::Rect tile_box(const sheetloom_geom::Rect& box, const sheetloom_model::style::RelativeRect& tile);

// The radial geometry of a "circle" path gradient (no stops yet): from the
// focus (the centre of the fillToRect insets of `focus_box`, kept within
// 0.999 of the radius) to the circle around `circle_box`.
sheetloom_raster::RadialGradient circle_gradient(const sheetloom_model::style::RelativeRect& focus,
                                                 const sheetloom_geom::Rect& focus_box,
                                                 const sheetloom_geom::Rect& circle_box);

// The gradient as a rasteriser paint over `box` (its tile box for the
// axis and circle), the stops drawn as given with `opacity` on their alpha:
// linear, or radial for every path kind.
sheetloom_raster::Paint gradient(const sheetloom_model::style::Gradient& g, const std::vector<ramp::Stop>& stops,
                                 const sheetloom_geom::Rect& box, double opacity);

// The picture fill with its duotone pair, if any, resolved to plain colours.
sheetloom_model::style::PictureFill resolved(const sheetloom_model::resolve::Ctx& resolve,
                                             const sheetloom_model::style::PictureFill& picture,
                                             std::optional<sheetloom_model::Rgba> placeholder);

// The drawing of a picture that cannot be shown: a light grey box with its
// two diagonals, under the current transform.
void missing(sheetloom_raster::Context& context, const sheetloom_geom::Rect& rect);

}  // namespace paint
}  // namespace sheetloom_render

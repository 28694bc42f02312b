// Arrowheads at a line's ends: their outlines, and their paint (the line's
// colour, or the line's own gradient, so that heads and line match).
#pragma once

#include <optional>

#include "geom/path.h"
#include "model/color.h"
#include "model/style.h"
#include "raster/context.h"

namespace sheetloom_render {

// Sets the context's paint for arrowheads: a copy of `gradient` when given,
// else the packed `colour` as is.
void arrowheads(const sheetloom_raster::Paint* gradient, sheetloom_color::Rgba colour,
                sheetloom_raster::Context& context);

// One arrowhead's outline: filled, or for the open "arrow" chevron stroked
// at `stroke_width` with a miter join (limit 100) and round caps.
struct Arrowhead {
  sheetloom_geom::Path path;
  bool stroked = false;
  double stroke_width = 0;
};

// The arrowhead `end` with its tip at `tip`, pointing away from `from`, on a
// line of width `width`: "diamond", "stealth", "oval", "arrow", and a
// triangle for any other kind. None for "none", or when tip and direction
// point are not finite or coincide.
std::optional<Arrowhead> arrowhead(const sheetloom_model::style::LineEnd& end, sheetloom_geom::Point tip,
                                   sheetloom_geom::Point from, double width);

// Draws the arrowhead with the context's current transform and paint.
void draw_arrowhead(sheetloom_raster::Context& context, const Arrowhead& head);

}  // namespace sheetloom_render

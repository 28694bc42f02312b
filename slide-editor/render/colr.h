// Colour glyphs: a glyph's COLR paint graph (version 1) or layer list
// (version 0) painted onto the canvas with the face's first palette.
#pragma once

#include "fonts/fontdb.h"
#include "geom/path.h"
#include "model/color.h"
#include "raster/context.h"

namespace sheetloom_render::colr {

// Paints glyph `glyph` of `face` under `transform` (the glyph's origin in
// device space, without the size scale), `k` device units per font unit,
// `foreground` standing for palette entry 0xFFFF and `opacity` (0..1) on
// every colour. False when the face has no colour definition for the glyph
// (or its graph cannot be walked): the caller then draws the plain outline.
bool paint(sheetloom_raster::Context& context, const sheetloom_fonts::FontFace& face, std::uint32_t glyph,
           const sheetloom_geom::Affine& transform, sheetloom_color::Rgba foreground, double k, double opacity);

}  // namespace sheetloom_render::colr

// Colour glyphs: a glyph's COLR paint graph (version 1) or layer list
// (version 0) painted onto the canvas with the face's first palette.
//
// Layer lists and palettes are read through FreeType, with one FreeType
// library and a few opened faces per thread (render/colr_faces.h); paint
// graphs through the engine's own bounds-checked COLR reader
// (render/colr_table.h), since the FreeType this builds against answers no
// paint graph. Variable paints and clip boxes are read at the face's
// variation location (render/colr_vary.h).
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
// (or its graph cannot be walked: a paint that cannot be read, more than
// 10,000 paints, or nesting past 512): the caller then draws the plain
// outline over whatever was painted. A branch of a graph that comes back to
// a glyph or a paint already on its path is skipped. Every layer pushed is
// popped before returning.
bool paint(sheetloom_raster::Context& context, const sheetloom_fonts::FontFace& face, std::uint32_t glyph,
           const sheetloom_geom::Affine& transform, sheetloom_color::Rgba foreground, double k, double opacity);

}  // namespace sheetloom_render::colr

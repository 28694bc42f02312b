// The drawing steps of pictures a shape shows: the picture itself, the icon
// of an empty placeholder and the glyph of an audio or video shape.
#pragma once

#include <string_view>

#include "geom/path.h"
#include "model/presentation.h"
#include "raster/context.h"

namespace sheetloom_render::paint {

// Draws the picture `fill` into `rect` (user space) under `transform`
// (user space to canvas pixels); with `animate`, the frame of an animated
// picture at `time` seconds. The caller sets up any clip first. A picture
// that cannot be shown is drawn as the missing-picture drawing.
void picture(sheetloom_raster::Context& context, const sheetloom_model::Presentation& presentation,
             const sheetloom_model::style::PictureFill& fill, const sheetloom_geom::Rect& rect,
             const sheetloom_geom::Affine& transform, bool animate, double time);

// The origin of the tile grid in `rect`: the alignment ("tl", "t", "tr",
// "l", "ctr", "r", "bl", "b", "br"; anything else counts as "tl") places a
// tile of tile_width × tile_height in `rect`, then the offsets (not finite:
// 0) move it.
sheetloom_geom::Point tile_origin(const sheetloom_geom::Rect& rect, std::string_view alignment, double tile_width,
                                  double tile_height, double tx, double ty);

// The icon of an empty placeholder of `type` in `rect`, under the current
// transform.
void placeholder_icon(sheetloom_raster::Context& context, sheetloom_model::PhType type,
                      const sheetloom_geom::Rect& rect);

// The glyph over a media shape's box: a film strip for video, a speaker for
// audio; under the current transform.
void media_glyph(sheetloom_raster::Context& context, bool video, const sheetloom_geom::Rect& rect);

}  // namespace sheetloom_render::paint

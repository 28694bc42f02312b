// Drawing placed metafile pictures with Cairo, for the slide-editor tool and
// the metafile tests: filled and stroked shapes, bitmaps and tiled fills, each
// under its clip. Text runs are left out; the slide rasteriser sets them.
#pragma once

#include "metafile/picture.h"

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace slide_editor {

// Appends placed path commands to the context's current path.
void replay_ops(cairo_t* cr, const std::vector<sheetloom_metafile::Op>& path);

// Draws `placed` (made by picture.place) into `cr`, whose user units are the
// target's. Bitmap pixels are taken from the picture's items, so each placed
// list is drawn once. A stroke of width 0 is one device pixel wide; a tiled
// fill whose tile pixels are smaller than sheetloom_metafile::kMinTileScale
// device pixels is filled with the tile's average colour.
void draw_placed(cairo_t* cr, sheetloom_metafile::Picture& picture,
                 const std::vector<sheetloom_metafile::PlacedItem>& placed);

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The picture placed into a width by height frame and drawn on white; a null
// surface with the reason when it cannot be drawn.
struct Raster {
  SurfacePtr surface{nullptr, cairo_surface_destroy};
  std::string error;
};
Raster rasterise(sheetloom_metafile::Picture& picture, int width, int height);

// rasterise() written to a PNG file; the message on failure, else empty.
std::string write_metafile_png(sheetloom_metafile::Picture& picture, int width, int height, const std::string& file);

}  // namespace slide_editor

// Drawing built geometries with Cairo, for the slide-editor tool and the
// geometry benchmark. The engine's libraries never draw: a Cairo path needs
// a drawing context, so the tool replays the engine's paths into one here.
#pragma once

#include "geom/geometry.h"

#include <cairo.h>

#include <optional>
#include <string>

namespace slide_editor {

// Appends `path` to the context's current path; quadratics become the
// cubics Cairo knows, with the same curve.
void replay(cairo_t* cr, const sheetloom_geom::Path& path);

// The tool's colours: the shape fill, and the lightened and darkened
// variants of it that subpaths with those fills are drawn in.
struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};
Rgb fill_colour(sheetloom_geom::PathFill fill);

// Where a drawing of a w by h box lands: the picture covers the box and
// every filled subpath (a callout's tail may lie outside its box), and `box`
// is the box's place in the picture, both in the picture's own units.
struct Picture {
  double width = 0;
  double height = 0;
  sheetloom_geom::Rect box;
};

// The filled subpaths (any fill but none) in drawing order, each filled with
// its own rule and colour, without outline.
//
// The SVG picture keeps box units; the PNG one is `scale` pixels per box unit
// on a white background, with the box's top-left corner on a whole pixel so
// that pictures of one box at one scale share a pixel grid. Both give the
// picture, or the message saying why nothing was written.
struct Drawn {
  std::optional<Picture> picture;
  std::string error;
};
Drawn write_svg(const sheetloom_geom::Geometry& g, double w, double h, const std::string& file);
Drawn write_png(const sheetloom_geom::Geometry& g, double w, double h, double scale, const std::string& file);

// The largest PNG side, Cairo's own limit for image surfaces.
inline constexpr double kMaxPngSide = 32767;

}  // namespace slide_editor

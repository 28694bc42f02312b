// A shape's outline: its preset or custom geometry built for its box, and
// the reader of the path text that custom geometry is kept as.
#pragma once

#include <string_view>

#include "geom/geometry.h"
#include "model/shape.h"

namespace sheetloom_render {

// The outline subpaths, text rectangle and sites of `shape` in a w × h box.
// An unknown preset is drawn as a rectangle; a box that is not finite gives
// no subpaths. Custom paths are scaled from their own size to the box and
// filled even-odd.
sheetloom_geom::Geometry shape_geometry(const sheetloom_model::Shape& shape, double w, double h);

// The path of a custom path's text: tokens split at white space and commas;
// one-character tokens M, L, C, Q, Z (and z) are commands followed by their
// numbers, everything else is passed over. A command whose numbers are
// missing or not finite draws nothing but still consumes them; L without a
// current point moves, C, Q and Z without one do nothing.
sheetloom_geom::Path parse_path(std::string_view text);

}  // namespace sheetloom_render

// The slide-editor tool's JSON output, written by hand: the engine carries
// no JSON library, and the tool prints only flat records of numbers and
// names.
#pragma once

#include "geom/geometry.h"

#include <string>
#include <string_view>

namespace slide_editor {

std::string json_string(std::string_view text);
// The shortest text that reads back as the same double; null for a value
// that is not finite, which JSON cannot hold.
std::string json_number(double v);

// A built geometry with its fields in the order of the record: subpaths
// (path elements as ["move", x, y], ["line", x, y], ["quad", cx, cy, x, y],
// ["cubic", c1x, c1y, c2x, c2y, x, y] and ["close"], then stroke, even_odd and
// the fill's name), handles, sites and the text rectangle.
std::string geometry_json(const sheetloom_geom::Geometry& g);

std::string_view fill_name(sheetloom_geom::PathFill fill);

}  // namespace slide_editor

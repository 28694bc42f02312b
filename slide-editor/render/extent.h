// How far a shape's drawing may reach beyond its box: half its line and
// the caps and joins of it, its outer shadow, glow and reflection.
#pragma once

#include "model/style.h"

namespace sheetloom_render::extent {

// The reach beyond (0, 0, w, h) in points, at most 2,000. A line counts
// only when it has a fill other than "no fill".
double spill(const sheetloom_model::Line* line, const sheetloom_model::Effects* effects, double w, double h);

}  // namespace sheetloom_render::extent

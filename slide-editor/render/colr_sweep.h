// Sweep brushes laid over one full turn. A COLR sweep measures a point's
// angle in 0..360° counter-clockwise from +x and places it on the colour
// line at (angle − start) / (end − start), the extend mode folding what
// falls outside; the raster's sweep instead measures angles onward from its
// start. Stops spread over 0..360° give the raster the COLR brush exactly.
#pragma once

#include <vector>

#include "raster/context.h"

namespace sheetloom_render::colr {

// Most stops a folded sweep is given; beyond it the turn is sampled evenly.
inline constexpr std::size_t kMaxSweepStops = 4096;

// Stops (sorted, offsets 0..1 with colours straight) for a raster sweep
// from 0 to 2π equal to the brush from `start_degrees` to `end_degrees`
// with `stops` (sorted, offsets 0..1) extended by `extend`. Empty when the
// brush paints nothing (a zero range that is not padded, or no stops).
std::vector<sheetloom_raster::Stop> full_turn_stops(const std::vector<sheetloom_raster::Stop>& stops,
                                                    sheetloom_raster::Extend extend, double start_degrees,
                                                    double end_degrees);

}  // namespace sheetloom_render::colr

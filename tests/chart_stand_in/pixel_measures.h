// Measures taken on a chart picture's pixels: how many pixels have a
// colour, how tall its bars stand, and the chunk sequence of the PNG.
#pragma once

#include "chart_stand_in/chart_layout.h"
#include "png_reading.h"

#include <cstddef>
#include <string>
#include <vector>

namespace chart_stand_in_test {

// The chunk types in order, a run of IDAT chunks written once as "IDAT+".
std::vector<std::string> chunk_types(const std::vector<CheckedChunk>& chunks);

// Pixels whose every channel is within `tolerance` of `colour`.
std::size_t count_of(const RgbaPixels& pixels, chart_stand_in::Rgba colour, int tolerance = 0);

// The vertical bars of exactly `colour`, left to right: for each run of
// columns holding the colour, as wide as at least 60 % of the widest run
// (narrower runs, such as a legend swatch, are left out), the rows from the
// first to the last pixel of the colour in its middle column.
std::vector<double> bar_heights(const RgbaPixels& pixels, chart_stand_in::Rgba colour);

}  // namespace chart_stand_in_test

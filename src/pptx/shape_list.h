// The shapes of one slide as the inspection lists them, with the program's
// chart pictures marked.
#pragma once

#include "core/json.h"
#include "pptx/shapes.h"

#include <cstdint>
#include <map>
#include <utility>

namespace pptx::shapes {

// What the inspection tells of each chart picture of a deck, by
// (slide id, shape id).
using ChartMarks = std::map<std::pair<std::uint32_t, std::uint32_t>, core::Json>;

// Every top-level shape of the slide in document order, as ShapeInfo::to_json
// gives it; a shape the marks name is of kind "plotwright_chart" and carries
// its mark as "chart".
core::Json shape_list(const Package& package, const SlideDoc& slide, std::uint32_t slide_id, const ChartMarks& charts);

}  // namespace pptx::shapes

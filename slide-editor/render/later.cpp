// The chart steps that have their place in the chart frame but draw
// nothing yet: trendlines and error bars.
#include "render/chart_parts.h"

namespace sheetloom_render::chart {

void draw_trendlines(const Frame&, const Axes&) {}
void draw_error_bars(const Frame&, const Axes&) {}

}  // namespace sheetloom_render::chart

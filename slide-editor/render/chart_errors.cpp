// The error bars of an axis chart: the records that the bars and lines
// collected, drawn as one path over the series and trendlines.
#include <cmath>
#include <vector>

#include "render/chart_parts.h"

namespace sheetloom_render::chart {

void draw_error_bars(const Frame& f, const Axes& axes, const std::vector<ErrorBar>& errors) {
  // Across the value axis, then along it: x and y exchange places when the
  // value axis runs left to right.
  const auto at = [&](double across, double along) {
    return axes.horizontal ? sheetloom_geom::Point{along, across} : sheetloom_geom::Point{across, along};
  };
  sheetloom_geom::Path path;
  for (const ErrorBar& e : errors) {
    if (!std::isfinite(e.centre) || !std::isfinite(e.low) || !std::isfinite(e.high) || !std::isfinite(e.cap)) continue;
    path.move_to(at(e.centre, e.low));
    path.line_to(at(e.centre, e.high));
    if (!e.end_caps) continue;
    for (const double end : {e.low, e.high}) {
      path.move_to(at(e.centre - e.cap, end));
      path.line_to(at(e.centre + e.cap, end));
    }
  }
  stroke_with(f, path, f.text, 0.75);
}

}  // namespace sheetloom_render::chart

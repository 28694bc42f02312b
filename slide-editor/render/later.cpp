// The chart steps that have their place in the chart frame but draw
// nothing yet: box-and-whisker boxes and the newer kinds.
#include "render/chart_parts.h"

namespace sheetloom_render::chart {

void draw_boxes(const Frame&, const Axes&, const sheetloom_model::chart::BoxGroups&) {}
void chartex_plot(const Frame&, const Region&) {}
BoxView box_view(const sheetloom_model::chart::Chart& chart, const sheetloom_model::resolve::Ctx&) {
  return {chart, chart.box_groups()};
}

}  // namespace sheetloom_render::chart

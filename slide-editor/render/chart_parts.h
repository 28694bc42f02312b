// What the parts of chart drawing share inside one call of
// chart::draw_inner: the frame (context, resolve context, chart, transform,
// base size and text colour) and the working region left for the plot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "model/color.h"
#include "model/resolve.h"
#include "raster/context.h"

namespace sheetloom_render::chart {

// Left, top, right and bottom of the region left for the plot, in points.
struct Region {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

struct Frame {
  sheetloom_raster::Context& context;
  const sheetloom_model::resolve::Ctx& resolve;
  const sheetloom_model::chart::Chart& chart;
  sheetloom_geom::Affine transform;
  double s = 0;                  // base font size, points
  sheetloom_model::Rgba text{};  // every text's colour
  double w = 0;
  double h = 0;
};

// The base font size: the chart's text size, else min(w, h) ÷ 22 held to 7..18.
double base_size(const sheetloom_model::chart::Chart& chart, double w, double h);

// A legend entry: its text and swatch colour, by chart kind.
struct LegendEntry {
  std::string text;
  sheetloom_model::Rgba color;
};
std::vector<LegendEntry> legend_entries(const Frame& frame);

// Where the legend goes (its top-left corner and size) and the region it
// leaves for the plot (the whole region when it overlays the plot).
struct LegendPlace {
  bool vertical = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  Region plot;
};
LegendPlace place_legend(double s, double w, const std::vector<LegendEntry>& entries, std::string_view position,
                         bool overlay, const Region& region);

// A series' own kind in a combination chart (none when it has no kind
// there), else the chart's kind.
std::optional<sheetloom_model::chart::ChartKind> kind_of(const sheetloom_model::chart::Chart& chart,
                                                         const sheetloom_model::chart::Series& series);

// The plots, by kind: charts with axes (the series, error bars and
// trendlines inside them, or the boxes of a box-and-whisker view), pies and
// doughnuts, radar charts, and the newer kinds.
void axis_plot(const Frame& frame, const Region& region, const sheetloom_model::chart::BoxGroups* boxes);
void pie_plot(const Frame& frame, const Region& region);
void radar_plot(const Frame& frame, const Region& region);
void chartex_plot(const Frame& frame, const Region& region);

// A box-and-whisker chart as a column chart of its groups, with the boxes
// of every series in every group.
struct BoxView {
  sheetloom_model::chart::Chart view;
  sheetloom_model::chart::BoxGroups boxes;
};
BoxView box_view(const sheetloom_model::chart::Chart& chart, const sheetloom_model::resolve::Ctx& resolve);

}  // namespace sheetloom_render::chart

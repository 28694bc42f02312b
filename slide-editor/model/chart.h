// The model of a chart placed on a slide: one flat record (one value axis,
// one category axis, an optional secondary value axis, one legend and one
// title) with its series, and the chart part's raw relationships and
// companion parts kept beside it. The chart maths and the rasteriser only
// read it. Absent optional values mean the file did not say; lengths and
// text sizes are points; gap width, overlap and hole size are fractions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ids.h"
#include "model/style.h"

namespace sheetloom_model::trendline {
struct TrendFit;
}

namespace sheetloom_model::chart {

using style::ColorRef;
using style::Fill;

// The one-byte kind of a chart or series. 0 to 18 and Combo come from the
// classic chart parts, 19 to 26 from the newer chartex parts.
enum class ChartKind : std::uint8_t {
  ColumnClustered = 0,
  ColumnStacked = 1,
  ColumnPercentStacked = 2,
  BarClustered = 3,
  BarStacked = 4,
  BarPercentStacked = 5,
  Line = 6,
  LineMarkers = 7,
  LineStacked = 8,  // stacked and 100 % stacked alike
  Area = 9,
  AreaStacked = 10,  // stacked and 100 % stacked alike
  Pie = 11,          // also 3-D pie and pie-of-pie
  Doughnut = 12,
  Scatter = 13,
  Bubble = 14,
  Radar = 15,
  RadarFilled = 16,
  Stock = 17,
  Surface = 18,
  Histogram = 19,
  Pareto = 20,
  BoxWhisker = 21,
  Waterfall = 22,
  Funnel = 23,
  Treemap = 24,
  Sunburst = 25,
  RegionMap = 26,
  Combo = 27,  // several kinds in one plot area; each series says its own
};

enum class TrendlineType : std::uint8_t {
  Exponential = 0,
  Linear = 1,
  Logarithmic = 2,
  MovingAverage = 3,
  Polynomial = 4,
  Power = 5,
};

struct ErrorBars {
  std::string bar_type = "both";                   // "both", "plus", "minus"
  std::string value_type = "fixedVal";             // "fixedVal", "percentage", "stdDev", "stdErr", "cust"
  std::vector<std::optional<double>> plus_values;  // the custom extents
  std::vector<std::optional<double>> minus_values;
  double value = 1;  // the fixed value, percentage or number of deviations
  bool end_caps = true;
  friend bool operator==(const ErrorBars&, const ErrorBars&) = default;
};

struct Trendline {
  TrendlineType type = TrendlineType::Linear;
  std::optional<std::string> name;      // at most 255 characters
  std::optional<std::uint32_t> order;   // 2..6, polynomial only
  std::optional<std::uint32_t> period;  // 2..255, moving average only
  // In x units; finite and at most 1e12 in magnitude.
  std::optional<double> forward;
  std::optional<double> backward;
  std::optional<double> intercept;
  bool display_equation = false;
  bool display_r_squared = false;

  // Fitting and captions (trendline.h, trendline.cpp). The fit pairs the
  // lists index by index and uses the first 10,000 pairs that are finite.
  std::optional<trendline::TrendFit> fit(std::span<const double> xs, std::span<const double> ys) const;
  // The equation and the R² line, as the flags ask; empty with nothing to show.
  std::string caption(const trendline::TrendFit& fit) const;

  friend bool operator==(const Trendline&, const Trendline&) = default;
};

// A point painted with its own fill instead of the series fill.
struct PointFill {
  std::uint32_t index = 0;  // 0-based position in the series
  Fill fill;
  friend bool operator==(const PointFill&, const PointFill&) = default;
};

struct Series {
  std::string name;
  std::vector<std::optional<double>> values;        // absent: a blank or non-numeric point
  std::vector<std::optional<double>> x_values;      // scatter and bubble only
  std::vector<std::optional<double>> bubble_sizes;  // bubble only
  std::optional<Fill> fill;
  std::optional<style::Line> line;
  std::vector<PointFill> point_fills;
  std::vector<Trendline> trendlines;
  std::optional<std::string> marker_symbol;  // absent also for "none"
  std::optional<std::string> label_number_format;
  std::optional<ErrorBars> error_bars;
  bool smooth = false;
  bool secondary_axis = false;
  std::optional<bool> show_values;  // absent: the chart's setting
  std::optional<ChartKind> kind;    // set only in a combo chart

  // The y values of the drawn trendlines that value axes must include:
  // samples of the first 8 trendlines that fit, kept within 8 times the
  // data's y range of its middle. x is the series' x value when `xy` is
  // set, else the 1-based point index (trendline.cpp).
  std::vector<double> trendline_ys(bool xy) const;

  friend bool operator==(const Series&, const Series&) = default;
};

// One relationship of the chart part.
struct ChartRel {
  std::string id;  // "rId2"
  std::string type;
  std::string target;     // as written
  std::string part_name;  // the part it resolves to; empty when external
  bool external = false;
  friend bool operator==(const ChartRel&, const ChartRel&) = default;
};

// A companion part copied raw from the package.
struct ChartPart {
  std::string name;  // as stored, without leading '/'
  std::string content_type;
  SharedBytes bytes;
  // Free for a writer to use; the readers leave it absent.
  std::optional<std::string> note;
  friend bool operator==(const ChartPart&, const ChartPart&) = default;
};

struct ChartKept {
  std::vector<ChartRel> relationships;  // in the relationship part's order
  std::vector<ChartPart> parts;         // in copying order
  friend bool operator==(const ChartKept&, const ChartKept&) = default;
};

// Default construction gives the chart a reader starts from: a clustered
// column chart titled "Chart Title" with its legend at the bottom, major
// gridlines, style 2 and the colorful1 colours.
struct Chart {
  ChartKind kind = ChartKind::ColumnClustered;
  std::vector<Series> series;
  std::vector<std::string> categories;                    // shared by all series
  std::vector<std::vector<std::string>> category_levels;  // chartex: levels 2 onward, at most 16
  std::vector<std::uint32_t> subtotals;                   // chartex waterfall: points drawn as totals
  std::optional<std::string> title = "Chart Title";       // paragraphs joined with "\n"
  std::optional<double> title_text_size;
  std::optional<std::string> legend_position = "b";  // as written ("r", "t" ...); absent: no legend
  bool legend_overlay = false;
  std::optional<double> text_size;  // axis labels, legend and other text
  std::optional<ColorRef> text_color;
  std::uint32_t style = 2;
  std::string color_style = "colorful1";
  std::optional<std::string> language;
  bool show_values = false;
  bool vary_colors = false;
  double gap_width = 2.19;
  double overlap = -0.27;  // -1..1
  double hole_size = 0.5;  // 0..0.9
  bool up_down_bars = false;
  std::optional<Fill> plot_area_fill;
  std::optional<Fill> chart_area_fill;
  std::optional<double> value_min;
  std::optional<double> value_max;
  std::optional<double> value_major_unit;
  std::optional<double> value_log_base;  // at least 2: the value axis is logarithmic
  std::optional<std::string> value_number_format;
  std::optional<std::string> value_title;
  bool value_axis_deleted = false;
  bool major_gridlines = true;
  bool minor_gridlines = false;
  std::optional<std::string> category_title;
  bool category_reversed = false;
  std::optional<double> secondary_min;
  std::optional<double> secondary_max;
  std::optional<double> secondary_major_unit;
  std::optional<std::string> secondary_number_format;
  bool secondary_axis_deleted = false;
  std::optional<std::uint32_t> bin_count;  // histogram, never 0
  std::optional<double> bin_size;          // histogram, above 0
  bool quartile_inclusive = false;         // box and whisker; false is exclusive
  ChartKept kept;
  // The whole chart part as text, invalid UTF-8 replaced by U+FFFD.
  std::optional<std::string> source;

  friend bool operator==(const Chart&, const Chart&) = default;
};

}  // namespace sheetloom_model::chart

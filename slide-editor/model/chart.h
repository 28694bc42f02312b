// The model of a chart placed on a slide: one flat record (one value axis,
// one category axis, an optional secondary value axis, one legend and one
// title) with its series, and the chart part's raw relationships and
// companion parts kept beside it. The chart maths and the rasteriser only
// read it. Absent optional values mean the file did not say; lengths and
// text sizes are points; gap width, overlap and hole size are fractions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ids.h"
#include "model/style.h"
#include "model/theme.h"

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
  LineStacked = 8,  // stacked and 100 % stacked (Chart::percent_stack)
  Area = 9,
  AreaStacked = 10,  // stacked and 100 % stacked (Chart::percent_stack)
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

// Count (as a float), mean and sample standard deviation of a series' finite
// values: what the stdDev and stdErr error bars measure.
struct SeriesStats {
  double count = 0;
  double mean = 0;
  double std_dev = 0;
  static SeriesStats of(const std::vector<std::optional<double>>& values);
  friend bool operator==(const SeriesStats&, const SeriesStats&) = default;
};

// A closed stretch of values: an error bar's ends, a value axis' data range.
struct Extent {
  double low = 0;
  double high = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

struct ErrorBars {
  std::string bar_type = "both";                   // "both", "plus", "minus"
  std::string value_type = "fixedVal";             // "fixedVal", "percentage", "stdDev", "stdErr", "cust"
  std::vector<std::optional<double>> plus_values;  // the custom extents
  std::vector<std::optional<double>> minus_values;
  double value = 1;  // the fixed value, percentage or number of deviations
  bool end_caps = true;

  // Where the bar of the point at `index` with value `point` runs; none when
  // an end is not finite.
  std::optional<Extent> range(const std::vector<std::optional<double>>& values, std::size_t index,
                              double point) const;
  std::optional<Extent> range_in(const SeriesStats& stats, std::size_t index, double point) const;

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

// What the rasteriser draws that the file does not hold. A linear axis runs
// from min to max in steps of major_unit; a logarithmic one gives the same
// three in exponents of its base.
struct AxisScale {
  double min = 0;
  double max = 0;
  double major_unit = 0;
  friend bool operator==(const AxisScale&, const AxisScale&) = default;
};

struct HistogramBin {
  double start = 0;
  double end = 0;  // closed on the right
  std::size_t count = 0;
  friend bool operator==(const HistogramBin&, const HistogramBin&) = default;
};

struct WaterfallBar {
  double start = 0;
  double end = 0;
  friend bool operator==(const WaterfallBar&, const WaterfallBar&) = default;
};

struct BoxStats {
  std::vector<double> outliers;  // ascending
  double lower_whisker = 0;
  double q1 = 0;
  double median = 0;
  double q3 = 0;
  double upper_whisker = 0;
  double mean = 0;
  friend bool operator==(const BoxStats&, const BoxStats&) = default;
};

// The boxes of a box-and-whisker chart: one group per distinct category, and
// for each series one box per group (none where the group has no values).
struct BoxGroups {
  std::vector<std::string> labels;
  std::vector<std::vector<std::optional<BoxStats>>> boxes;
  friend bool operator==(const BoxGroups&, const BoxGroups&) = default;
};

// A node of a treemap's or sunburst's hierarchy. Leaves name their point in
// the first series; a group's value is the sum of its children's.
struct TreeNode {
  std::optional<std::size_t> leaf;
  std::string label;
  std::vector<TreeNode> children;
  double value = 0;
  friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// A box placed by hand in the chart space: its left and top edges, width
// and height, each a fraction of the chart space's size.
struct ManualBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const ManualBox&, const ManualBox&) = default;
};

// A linear axis over data from data_low to data_high. Explicit bounds and unit
// win where present and finite; `intervals` is the number of steps aimed at
// (kept to 1..50); `pad` leaves a twentieth of the span beyond the data.
AxisScale axis_scale(std::optional<double> min, std::optional<double> max,
                     std::optional<double> major_unit, unsigned intervals, bool pad, double data_low,
                     double data_high);

// Quartiles, whiskers at 1.5 times the interquartile range, outliers and mean
// of the finite values; none without any. `inclusive` picks the quartile method.
std::optional<BoxStats> box_stats_by(std::vector<double> values, bool inclusive);

// The size and weight an element's own text properties give; what is
// absent falls back on the chart's base size and the element's usual weight.
struct TextLook {
  std::optional<double> size;
  std::optional<bool> bold;
  friend bool operator==(const TextLook&, const TextLook&) = default;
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
  TextLook title_text;  // absent weight: bold, as a title is by default
  std::optional<std::string> legend_position = "b";  // as written ("r", "t" ...); absent: no legend
  bool legend_overlay = false;
  std::optional<ManualBox> legend_box;  // where the file places the legend
  std::optional<double> legend_text_size;
  std::optional<double> text_size;  // axis labels and other text; the legend's too unless it has its own
  TextLook category_text;           // the category axis's names
  TextLook value_text;              // the value axes' numbers
  TextLook category_title_text;
  TextLook value_title_text;
  TextLook data_label_text;  // value labels of every series
  std::optional<ColorRef> text_color;
  std::uint32_t style = 2;
  std::string color_style = "colorful1";
  std::optional<std::string> language;
  bool show_values = false;
  bool vary_colors = false;
  // Stacked lines and areas are 100 % stacked: drawn as shares of their
  // category's sum on a 0..1 axis.
  bool percent_stack = false;
  double gap_width = 2.19;
  double overlap = -0.27;  // -1..1
  double hole_size = 0.5;  // 0..0.9
  bool up_down_bars = false;
  std::optional<Fill> plot_area_fill;
  std::optional<ManualBox> plot_inner;  // the plot's own rectangle, axis labels outside it
  std::optional<Fill> chart_area_fill;
  std::optional<style::Line> chart_area_line;  // the chart space's outline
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
  bool category_labels_hidden = false;
  // Degrees the file turns the category names counter-clockwise (its text
  // properties' rotation), 0..90; absent: turned only when they do not fit.
  std::optional<double> category_label_turn;  // the category axis is deleted or shows no tick labels
  bool category_reversed = false;
  std::optional<double> secondary_min;
  std::optional<double> secondary_max;
  std::optional<double> secondary_major_unit;
  std::optional<std::string> secondary_number_format;
  bool secondary_axis_deleted = false;
  std::optional<std::uint32_t> bin_count;  // histogram, never 0
  std::optional<double> bin_size;          // histogram, above 0
  bool quartile_inclusive = false;         // box and whisker; false is exclusive
  // The chart part's theme override: its colours and fonts replace the
  // deck theme's for the chart's own text and automatic colours.
  std::optional<ColorScheme> theme_colors;
  std::optional<FontScheme> theme_fonts;
  ChartKept kept;
  // The whole chart part as text, invalid UTF-8 replaced by U+FFFD.
  std::optional<std::string> source;

  // Scales and derived views for drawing. None of them fails: unusable data
  // give the empty or absent results.
  std::optional<AxisScale> axis_scale(bool secondary, unsigned intervals) const;
  std::optional<AxisScale> log_axis_scale(unsigned intervals) const;
  std::optional<Extent> plotted_extent(bool secondary) const;
  Extent value_range() const;
  std::vector<HistogramBin> histogram_bins() const;
  Chart histogram_view() const;
  BoxGroups box_groups() const;
  std::vector<TreeNode> category_tree() const;
  std::vector<WaterfallBar> waterfall_bars() const;
  std::string axis_label(bool secondary, double value) const;
  std::string data_label(const Series& series, double value) const;

  friend bool operator==(const Chart&, const Chart&) = default;
};

}  // namespace sheetloom_model::chart

// What the parts of chart drawing share inside one call of
// chart::draw_inner: the frame (context, resolve context, chart, transform,
// base size and text colour) and the working region left for the plot.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geom/path.h"
#include "model/chart.h"
#include "model/color.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/chart.h"

namespace sheetloom_render::chart {

inline constexpr sheetloom_model::Rgba kWhite = sheetloom_model::Rgba::opaque(255, 255, 255);
inline constexpr double kTolerance = 0.1;  // how far chart curves are flattened, points
inline constexpr double kMarkerRadius = 3.5;
// Major gridlines of axes and radar grids, and the width of every grid line.
inline constexpr sheetloom_model::Rgba kMajorGrid = sheetloom_model::Rgba::opaque(0xD9, 0xD9, 0xD9);
inline constexpr double kGridWidth = 0.75;

// The value at k when it is present and finite: any other counts as missing.
std::optional<double> finite_at(const std::vector<std::optional<double>>& values, std::size_t k);

// Appends a closed circle.
void add_disc(sheetloom_geom::Path& path, sheetloom_geom::Point centre, double radius);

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

// Fills or strokes (round joins and caps) `path` in chart points under the
// frame's transform; `opacity` multiplies the colour's alpha.
void fill_with(const Frame& frame, const sheetloom_geom::Path& path, sheetloom_model::Rgba color, double opacity = 1);
void stroke_with(const Frame& frame, const sheetloom_geom::Path& path, sheetloom_model::Rgba color, double width);

// The base font size: the chart's text size, else the 10 points a chart's
// text takes when its file gives no size.
double base_size(const sheetloom_model::chart::Chart& chart);
// The size and weight of an element's text: what its own text properties
// give, else the frame's base size and the element's usual weight.
struct TextStyle {
  double size = 0;
  bool bold = false;
};
TextStyle text_style(const Frame& frame, const sheetloom_model::chart::TextLook& look, bool bold_by_default);
// Category names (and a scatter chart's x numbers) keep the base size,
// which a sized category axis already sets when the value axis does not,
// and take their axis's weight: sized on their own they would turn below
// the plot where other programs wrap them on several lines.
TextStyle category_style(const Frame& frame);
// Value labels: the size the file gives them, else `scale` times the base
// size; not bold unless the file says so.
TextStyle value_label_style(const Frame& frame, double scale);
// A series value waiting to be written. The series drawings gather their
// values and write them once every bar, slice, polygon and hole is down, so
// that nothing drawn after a value covers it.
struct ValueLabel {
  std::string text;
  sheetloom_geom::Rect box;
  HAlign align = HAlign::centre;
  VAnchor anchor = VAnchor::middle;
};
// Writes `labels` in `color`, in the value label style at `scale` times the
// base size.
void write_value_labels(const Frame& frame, const std::vector<ValueLabel>& labels, double scale,
                        sheetloom_model::Rgba color);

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
  // Entries run in rows as wide as the legend, each row centred in it.
  bool rows = false;
  double size = 0;  // the entries' text size
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  Region plot;
};
LegendPlace place_legend(double s, double w, const std::vector<LegendEntry>& entries, std::string_view position,
                         bool overlay, const Region& region);
// The legend in the box the file gives it (chart points), its entries in
// rows; the plot gives up the side named by `position` up to the box when
// the box lies on that side and does not overlay the plot.
LegendPlace place_legend_in(double s, const std::vector<LegendEntry>& entries, const sheetloom_geom::Rect& box,
                            std::string_view position, bool overlay, const Region& region);

// The colour of a solid fill; none for any other fill or none.
std::optional<sheetloom_model::Rgba> solid_color(const sheetloom_model::resolve::Ctx& resolve,
                                                 const std::optional<sheetloom_model::Fill>& fill);

// The colour of pie or doughnut slice i (of the chart's first series): its
// data point's solid fill, else the automatic colour. Legend swatches use
// it too, so they match the slices they name.
sheetloom_model::Rgba slice_color(const Frame& frame, std::size_t i);

// The column and bar kinds, histogram, pareto and waterfall.
bool bar_kind(sheetloom_model::chart::ChartKind kind);

// A series' own kind in a combination chart (none when it has no kind
// there), else the chart's kind.
std::optional<sheetloom_model::chart::ChartKind> kind_of(const sheetloom_model::chart::Chart& chart,
                                                         const sheetloom_model::chart::Series& series);

// Whether the series' points carry value labels: its own setting, else
// the chart's.
bool shows_values(const sheetloom_model::chart::Chart& chart, const sheetloom_model::chart::Series& series);

// A value axis' scale; on a logarithmic axis min, max and major are
// exponents of `log_base`.
struct Scale {
  double min = 0;
  double max = 1;
  double major = 1;
  std::optional<double> log_base;
};

// The ticks of a scale: min + i × step for i = 0 to count (base^… on a
// logarithmic axis). The step is the major unit, or the smallest whole
// multiple of it that keeps the count within `most` (50 on an axis, 20
// rings on a radar chart), so the ticks always span the axis.
struct Ticks {
  double step = 1;
  std::size_t count = 0;
  std::vector<double> values;
};
Ticks ticks_of(const Scale& scale, std::size_t most = 50);
// The minor gridlines' values: fifths of the tick step, the ticks left out,
// at most 500 steps.
std::vector<double> minor_values(const Scale& scale, const Ticks& ticks);
// How many steps the value axis aims at over `length` points: 2..12.
unsigned tick_target(double length, double s, bool horizontal);
// A category name split into two lines at its middle white space.
std::string wrapped_name(std::string_view name);
// Category names are wrapped when one of them, estimated at 0.5 × s per
// character, is wider than its slot; they are turned 45° when one is still
// wider once wrapped.
bool wrap_mode(const std::vector<std::string>& names, double s, double slot);
bool turned_mode(const std::vector<std::string>& names, double s, double slot);
// A turned name's estimated length, and how far turned names reach below
// the plot.
double turned_width(std::string_view name, double s);
double turned_depth(const std::vector<std::string>& names, double s, double angle);
// The angle (degrees counter-clockwise) the category names of a column
// chart turn by: the file's own when it gives one (none for less than a
// degree), else 45 when wrapping is not enough; none when they stay level.
std::optional<double> name_turn(const sheetloom_model::chart::Chart& chart, double s, double slot);
// A scatter chart's x label: whole numbers within 1e-9, else the shortest
// decimal that reads back, never with an exponent.
std::string x_label(double v);

// What the axis chart sequence decides and the series drawing reads.
struct Axes {
  bool horizontal = false;  // categories along y, values along x (bar charts)
  std::optional<sheetloom_model::chart::ChartKind> layout_kind;
  Scale primary;
  std::optional<Scale> secondary;
  std::optional<Scale> x;  // scatter and bubble charts with x values
  sheetloom_geom::Rect plot;
  std::size_t n = 1;   // categories
  double forward = 0;  // trendline extensions, in categories
  double backward = 0;
  double slot = 0;
  bool reversed = false;

  // A value's place along the value axis, clamped into the plot; NaN for NaN.
  double map_value(double v) const;
  // The same on the secondary axis (normal orientation only).
  double map_secondary(double v) const;
  // The centre of category k from the start of the category axis.
  double centre(std::size_t k) const;
  // The baseline's value: base^min on a logarithmic axis, else 0 held to
  // the scale.
  double base_value() const;
};

// The error bar of one bar or point: its place across the value axis, its
// two ends along it, half the width of its caps and whether it has caps.
struct ErrorBar {
  double centre = 0;
  double low = 0;
  double high = 0;
  double cap = 0;
  bool end_caps = true;
};

// A trendline's data point (x, y) in chart points: x on the scatter x range
// x_min..x_max when `scatter_like` and the range is not empty, else a
// category number from 1 (fractions and numbers past the last category
// fall between and beyond the slots); y on the secondary axis when
// `secondary` and the chart has one. None when the result is not finite.
std::optional<sheetloom_geom::Point> map_xy(const Axes& axes, bool scatter_like, bool secondary, double x_min,
                                            double x_max, double x, double y);

// A trendline through mapped samples (none where a sample does not map),
// clipped to `plot`: pieces that meet within 0.6 points join, others start
// a new subpath. `kept` holds the ends of the first 32 visible pieces.
struct TrendPath {
  sheetloom_geom::Path path;
  std::vector<sheetloom_geom::Point> kept;
};
TrendPath trend_path(const sheetloom_geom::Rect& plot, const std::vector<std::optional<sheetloom_geom::Point>>& points);

// Where the caption of a trendline goes: the corner of the plot (moved in
// by `k` captions already placed) farthest from the kept points.
sheetloom_geom::Rect caption_box(const sheetloom_geom::Rect& plot, double s, std::string_view caption, std::size_t k,
                                 const std::vector<sheetloom_geom::Point>& kept);

// Bars across a category slot: each bar's width, the step between the
// series of a category and the margin before the first.
struct BarGeometry {
  double width = 0;
  double step = 0;
  double margin = 0;
};
BarGeometry bar_geometry(double slot, std::size_t bars, double gap_width, double overlap, bool stacked);

// A line series' width: its own when set, finite and above 0, else 2.25;
// held to 0.25..20.
double line_width(const sheetloom_model::chart::Series& series);

// The plots, by kind: charts with axes (the series, error bars and
// trendlines inside them, or the boxes of a box-and-whisker view), pies and
// doughnuts, radar charts, and the newer kinds.
void axis_plot(const Frame& frame, const Region& region, const sheetloom_model::chart::BoxGroups* boxes);
// The steps inside an axis chart's plot, in drawing order.
void draw_boxes(const Frame& frame, const Axes& axes, const sheetloom_model::chart::BoxGroups& boxes);
// Bars and lines add the error bars of their series to `errors`, in
// drawing order; they are drawn after the trendlines.
void draw_bars(const Frame& frame, const Axes& axes, std::vector<ErrorBar>& errors);
void draw_stock_marks(const Frame& frame, const Axes& axes);
void draw_lines(const Frame& frame, const Axes& axes, std::vector<ErrorBar>& errors);  // lines, areas and markers
void draw_trendlines(const Frame& frame, const Axes& axes);
void draw_error_bars(const Frame& frame, const Axes& axes, const std::vector<ErrorBar>& errors);
void pie_plot(const Frame& frame, const Region& region);
void radar_plot(const Frame& frame, const Region& region);
// The marks of stock chart category i at centre x in a slot of width w.
void stock_marks(const Frame& frame, const Axes& axes, std::size_t i, double x, double w);
void chartex_plot(const Frame& frame, const Region& region);

// A box-and-whisker chart as a column chart of its groups, with the boxes
// of every series in every group.
struct BoxView {
  sheetloom_model::chart::Chart view;
  sheetloom_model::chart::BoxGroups boxes;
};
BoxView box_view(const sheetloom_model::chart::Chart& chart, const sheetloom_model::resolve::Ctx& resolve);

}  // namespace sheetloom_render::chart

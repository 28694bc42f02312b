/*
 * Pins the numbers behind the chart enums and the values a freshly made Chart, Series and
 * ErrorBars hold. Code that fills in a chart sets just what differs from these defaults, so a
 * changed default alters charts that never mention the field. The last test covers copying: a
 * copied chart must compare equal while still using the same buffer for its kept parts.
 */
#include "model/chart.h"

#include <gtest/gtest.h>

namespace sheetloom_model::chart {
namespace {

// A compile-time check, so widening either enum stops the build before a test runs.
static_assert(sizeof(ChartKind) == 1);
static_assert(sizeof(TrendlineType) == 1);

TEST(ChartKind, numbers_the_kinds_as_readers_and_the_rasteriser_share_them) {
  const std::pair<ChartKind, int> kinds[] = {
      {ChartKind::ColumnClustered, 0},
      {ChartKind::ColumnStacked, 1},
      {ChartKind::ColumnPercentStacked, 2},
      {ChartKind::BarClustered, 3},
      {ChartKind::BarStacked, 4},
      {ChartKind::BarPercentStacked, 5},
      {ChartKind::Line, 6},
      {ChartKind::LineMarkers, 7},
      {ChartKind::LineStacked, 8},
      {ChartKind::Area, 9},
      {ChartKind::AreaStacked, 10},
      {ChartKind::Pie, 11},
      {ChartKind::Doughnut, 12},
      {ChartKind::Scatter, 13},
      {ChartKind::Bubble, 14},
      {ChartKind::Radar, 15},
      {ChartKind::RadarFilled, 16},
      {ChartKind::Stock, 17},
      {ChartKind::Surface, 18},
      {ChartKind::Histogram, 19},
      {ChartKind::Pareto, 20},
      {ChartKind::BoxWhisker, 21},
      {ChartKind::Waterfall, 22},
      {ChartKind::Funnel, 23},
      {ChartKind::Treemap, 24},
      {ChartKind::Sunburst, 25},
      {ChartKind::RegionMap, 26},
      {ChartKind::Combo, 27},
  };
  // The running counter checks the table itself: the numbers must go from 0 to 27 without a gap or
  // repeat. A kind inserted in the middle would shift the later ones and fail here.
  int expected = 0;
  for (const auto& [kind, number] : kinds) {
    EXPECT_EQ(static_cast<int>(kind), number);
    EXPECT_EQ(number, expected++);
  }
  EXPECT_EQ(static_cast<int>(TrendlineType::Power), 5);
  EXPECT_EQ(static_cast<int>(TrendlineType::Exponential), 0);
}

TEST(Chart, default_is_what_readers_start_from) {
  const Chart chart;
  EXPECT_EQ(chart.kind, ChartKind::ColumnClustered);
  EXPECT_TRUE(chart.series.empty() && chart.categories.empty() && chart.category_levels.empty() &&
              chart.subtotals.empty());
  EXPECT_EQ(chart.title, "Chart Title");
  EXPECT_EQ(chart.legend_position, "b");
  EXPECT_FALSE(chart.legend_overlay);
  EXPECT_EQ(chart.style, 2u);
  EXPECT_EQ(chart.color_style, "colorful1");
  // Compared exactly, with no tolerance, as are the overlap and the hole size.
  EXPECT_EQ(chart.gap_width, 2.19);
  EXPECT_EQ(chart.overlap, -0.27);
  EXPECT_EQ(chart.hole_size, 0.5);
  EXPECT_TRUE(chart.major_gridlines);
  EXPECT_FALSE(chart.minor_gridlines || chart.show_values || chart.vary_colors || chart.up_down_bars ||
               chart.value_axis_deleted || chart.category_reversed || chart.secondary_axis_deleted ||
               chart.quartile_inclusive);
  // These fields are tested for being set, not for their value: a value_min holding 0.0 would
  // count as set and fail.
  EXPECT_FALSE(chart.title_text.size || chart.title_text.bold || chart.text_size || chart.text_color || chart.language || chart.plot_area_fill ||
               chart.chart_area_fill || chart.chart_area_line || chart.value_min || chart.value_max ||
               chart.value_major_unit ||
               chart.value_log_base || chart.value_number_format || chart.value_title || chart.category_title ||
               chart.secondary_min || chart.secondary_max || chart.secondary_major_unit ||
               chart.secondary_number_format || chart.bin_count || chart.bin_size || chart.source);
  EXPECT_EQ(chart.kept, ChartKept{});
}

TEST(Series, default_has_no_kind_of_its_own_and_is_on_the_primary_axis) {
  const Series series;
  // The kind is optional because ColumnClustered is number 0 and could not double as "not set".
  EXPECT_FALSE(series.kind);
  EXPECT_FALSE(series.secondary_axis);
  EXPECT_FALSE(series.show_values);
  EXPECT_FALSE(series.smooth);
}

TEST(ErrorBars, default_is_a_fixed_value_of_one_both_ways_with_caps) {
  const ErrorBars bars;
  EXPECT_EQ(bars.bar_type, "both");
  EXPECT_EQ(bars.value_type, "fixedVal");
  EXPECT_EQ(bars.value, 1.0);
  EXPECT_TRUE(bars.end_caps);
  EXPECT_TRUE(bars.plus_values.empty() && bars.minus_values.empty());
}

TEST(Chart, copies_share_the_kept_parts_bytes) {
  Chart chart;
  chart.kept.parts.push_back({"ppt/embeddings/Workbook1.xlsx",
                              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                              SharedBytes::copy_of(std::string_view("PK\x03\x04")), std::nullopt});
  const Chart copy = chart;
  // Equality alone would also pass if the copy had duplicated the bytes, so this line asks whether
  // both charts use one buffer.
  EXPECT_TRUE(copy.kept.parts[0].bytes.shares_with(chart.kept.parts[0].bytes));
  EXPECT_EQ(copy, chart);
}

}  // namespace
}  // namespace sheetloom_model::chart

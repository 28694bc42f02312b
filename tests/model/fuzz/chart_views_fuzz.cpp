// Axis scales and derived views over any chart: the rasteriser asks them of
// whatever a chart part held. The input is read as a stream: a kind, flags,
// the axis settings as doubles, then series (a length byte, values as
// doubles, a kind, a trendline), categories and levels picked from a few
// labels, and subtotals. Besides not crashing, every number a view promises
// must be finite and every bound must stay in order.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/chart.h"

namespace chart_views_fuzz {

using namespace sheetloom_model::chart;

struct Stream {
  const std::uint8_t* data;
  std::size_t size;

  // The next value's bytes as they lie; zero once the input runs out.
  template <class T>
  T take() {
    T value{};
    if (size < sizeof value) return value;
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
    return value;
  }
  std::uint8_t byte() { return take<std::uint8_t>(); }
  double number() { return take<double>(); }
  // A tag byte says whether a value follows: even means absent.
  std::optional<double> maybe() {
    if (byte() % 2 == 0) return std::nullopt;
    return number();
  }
  std::vector<std::optional<double>> list() {
    std::vector<std::optional<double>> out(byte() % 24);
    for (auto& v : out) v = maybe();
    return out;
  }
  std::string label() {
    static const char* const labels[] = {"", " ", "a", "b", " a ", "Total", "\t"};
    return labels[byte() % std::size(labels)];
  }
};

void check(bool condition) {
  if (!condition) std::abort();
}

bool finite(double v) { return std::isfinite(v); }

Chart read_chart(Stream& in) {
  Chart chart;
  chart.kind = static_cast<ChartKind>(in.byte() % 28);
  const std::uint8_t flags = in.byte();
  chart.quartile_inclusive = flags & 1;
  chart.value_min = in.maybe();
  chart.value_max = in.maybe();
  chart.value_major_unit = in.maybe();
  chart.value_log_base = in.maybe();
  chart.secondary_min = in.maybe();
  chart.secondary_max = in.maybe();
  chart.secondary_major_unit = in.maybe();
  chart.bin_size = in.maybe();
  if (flags & 2) chart.bin_count = in.take<std::uint32_t>();
  if (flags & 4) chart.value_number_format = "0.0%";
  if (flags & 8) chart.secondary_number_format = "#,##0";
  for (int s = 0, count = in.byte() % 4; s < count; ++s) {
    Series series;
    series.values = in.list();
    series.x_values = in.list();
    const std::uint8_t traits = in.byte();
    series.secondary_axis = traits & 1;
    if (traits & 2) series.kind = static_cast<ChartKind>(in.byte() % 30);
    if (traits & 4) {
      Trendline line;
      line.type = static_cast<TrendlineType>(in.byte() % 6);
      line.forward = in.maybe();
      series.trendlines.push_back(line);
    }
    ErrorBars bars;
    static const char* const types[] = {"fixedVal", "percentage", "stdDev", "stdErr", "cust", "other"};
    bars.value_type = types[in.byte() % std::size(types)];
    bars.bar_type = traits & 8 ? "plus" : traits & 16 ? "minus" : "both";
    bars.value = in.number();
    bars.plus_values = in.list();
    bars.minus_values = in.list();
    series.error_bars = bars;
    chart.series.push_back(std::move(series));
  }
  for (int i = 0, n = in.byte() % 32; i < n; ++i) chart.categories.push_back(in.label());
  for (int level = 0, levels = in.byte() % 20; level < levels; ++level) {
    auto& labels = chart.category_levels.emplace_back();
    for (int i = 0, n = in.byte() % 32; i < n; ++i) labels.push_back(in.label());
  }
  for (int i = 0, n = in.byte() % 8; i < n; ++i) chart.subtotals.push_back(in.byte());
  return chart;
}

void check_views(const Chart& chart, unsigned intervals) {
  for (bool secondary : {false, true}) {
    if (const auto scale = chart.axis_scale(secondary, intervals))
      check(finite(scale->min) && finite(scale->max) && scale->max > scale->min && scale->major_unit > 0 &&
            finite(scale->major_unit));
    if (const auto extent = chart.plotted_extent(secondary))
      check(finite(extent->low) && finite(extent->high) && extent->low <= extent->high);
    chart.axis_label(secondary, 0.25);
  }
  if (const auto log = chart.log_axis_scale(intervals))
    check(finite(log->min) && finite(log->max) && log->max > log->min && log->major_unit >= 1);
  const auto range = chart.value_range();
  check(finite(range.low) && finite(range.high));

  const auto bins = chart.histogram_bins();
  check(bins.size() <= 1000);
  const auto view = chart.histogram_view();
  check(view.categories.size() == bins.size());

  for (const auto& boxes : chart.box_groups().boxes)
    for (const auto& box : boxes)
      if (box) check(finite(box->q1) && box->q1 <= box->median && box->median <= box->q3 && finite(box->q3));
  chart.category_tree();
  const auto bars = chart.waterfall_bars();
  check(chart.series.empty() || bars.size() == chart.series.front().values.size());
  for (const auto& series : chart.series) {
    chart.data_label(series, 1.5);
    for (std::size_t i = 0; i < series.values.size(); ++i)
      if (const auto extent = series.error_bars->range(series.values, i, series.values[i].value_or(0)))
        check(finite(extent->low) && finite(extent->high) && extent->low <= extent->high);
  }
}

}  // namespace chart_views_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace chart_views_fuzz;
  Stream in{data, size};
  const unsigned intervals = in.byte();
  const Chart chart = read_chart(in);
  check_views(chart, intervals);
  return 0;
}

// read_chartex_xml on any bytes: it never crashes or hangs, and a chart it
// gives is one of the newer kinds with every list within its ceiling and
// flags that follow from the kind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "pptx/read/chartex.h"

namespace {

namespace chartex = sheetloom_pptx::read::chartex;
using sheetloom_model::chart::Chart;
using sheetloom_model::chart::ChartKind;

// The reader's result is checked as a whole: first the kind and the chart's own lists and bins,
// then each series, and last the totals gathered along the way. The first broken rule prints its
// message and aborts, so later checks may rely on earlier ones having held. Input that yields no
// chart is a normal outcome.
[[noreturn]] void chartex_fault(const char* what) {
  std::fprintf(stderr, "chartex: %s\n", what);
  std::abort();
}

void check_chart(const Chart& chart) {
  const auto kind = static_cast<int>(chart.kind);
  // This range test leans on the enum's order, so moving a kind across either end changes what is
  // accepted.
  if (kind < static_cast<int>(ChartKind::Histogram) || kind > static_cast<int>(ChartKind::RegionMap))
    chartex_fault("kind outside the newer kinds");
  const bool gridlines = chart.kind == ChartKind::Histogram || chart.kind == ChartKind::Pareto ||
                         chart.kind == ChartKind::BoxWhisker || chart.kind == ChartKind::Waterfall;
  // The match is tested both ways: gridlines on any other kind fail just as missing ones do on
  // these four.
  if (chart.major_gridlines != gridlines) chartex_fault("gridlines do not follow the kind");
  if (chart.categories.size() > chartex::kMaxPoints) chartex_fault("too many categories");
  if (chart.category_levels.size() > chartex::kMaxLevels) chartex_fault("too many levels");
  if (chart.subtotals.size() > chartex::kMaxSubtotals) chartex_fault("too many subtotals");
  if (chart.series.size() > chartex::kMaxSeries) chartex_fault("too many series");
  if (chart.bin_count && *chart.bin_count == 0) chartex_fault("a bin count of 0");
  if (chart.bin_size && !(std::isfinite(*chart.bin_size) && *chart.bin_size > 0)) chartex_fault("bad bin size");
  // Sizes add up across lists: 4 categories, two levels of 4 and two series of 4 values make 4 + 8
  // + 8 = 20.
  std::size_t copied = chart.categories.size();
  for (const auto& level : chart.category_levels) copied += level.size();
  bool any_shown = false;
  for (const auto& series : chart.series) {
    if (series.kind || series.secondary_axis || series.fill || !series.x_values.empty())
      chartex_fault("a series holds what chartex never gives");
    copied += series.values.size();
    for (const auto& value : series.values)
      if (value && !std::isfinite(*value)) chartex_fault("a value that is not finite");
    // An unset flag counts as not shown, and one showing series is enough; with no series the
    // chart's flag must be false.
    any_shown = any_shown || series.show_values.value_or(false);
  }
  if (copied > chartex::kCopyBudget) chartex_fault("copies past the budget");
  if (chart.show_values != any_shown) chartex_fault("show values does not follow the series");
  if (!chart.source) chartex_fault("no source");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto chart = chartex::read_chartex_xml(bytes)) check_chart(*chart);
  return 0;
}

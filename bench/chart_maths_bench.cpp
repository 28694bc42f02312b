// The chart maths the rasteriser runs per chart, beside the same work in
// Node (bench/chart_maths_timing.sh runs both and prints the ratios).
#include "model/trendline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Named rather than anonymous: the benchmark sources share a unity build.
namespace chart_maths_bench {

// ---------------------------------------------------------------- trendlines

constexpr int kTrendPoints = 10'000;

// The same points the timing script gives regression.polynomial: x from 0
// to 10 in steps of 0.001, a sextic with a wobble on top.
void trend_points(std::vector<double>& xs, std::vector<double>& ys) {
  for (int i = 0; i < kTrendPoints; ++i) {
    const double x = i * 0.001;
    xs.push_back(x);
    ys.push_back(0.01 * std::pow(x - 5, 6) - 2 * x * x + 3 * x + 1 + std::sin(i * 0.7));
  }
}

void BM_PolynomialTrendlineOrder6(benchmark::State& state) {
  std::vector<double> xs, ys;
  trend_points(xs, ys);
  sheetloom_model::chart::Trendline line;
  line.type = sheetloom_model::chart::TrendlineType::Polynomial;
  line.order = 6;
  for (auto _ : state) {
    auto fit = line.fit(xs, ys);
    benchmark::DoNotOptimize(fit);
  }
  state.SetItemsProcessed(state.iterations() * kTrendPoints);
}
BENCHMARK(BM_PolynomialTrendlineOrder6)->Unit(benchmark::kMicrosecond);

}  // namespace chart_maths_bench

BENCHMARK_MAIN();

// The chart maths behind labels and trendlines: numfmt::format over the codes
// and values of bench/numfmt_cases.tsv (the table the tests hold against npm
// ssf), and an order-6 trendline over 10,000 points (npm regression's
// polynomial fit). bench/chart_maths_timing.sh runs the same workloads in Node.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/numfmt.h"
#include "model/trendline.h"

namespace {

struct Case {
  double value = 0;
  std::string code;
};

const std::vector<Case>& numfmt_cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> out;
    std::ifstream file(NUMFMT_CASES);
    std::string line;
    while (std::getline(file, line)) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      out.push_back({std::strtod(line.substr(0, tab).c_str(), nullptr), line.substr(tab + 1)});
    }
    return out;
  }();
  return cases;
}

// One item is one format call, so items_per_second compares per call with
// SSF.format.
void BM_numfmt_format(benchmark::State& state) {
  const auto& cases = numfmt_cases();
  if (cases.empty()) {
    state.SkipWithError("no cases in " NUMFMT_CASES);
    return;
  }
  for (auto _ : state) {
    for (const Case& c : cases) benchmark::DoNotOptimize(sheetloom_model::numfmt::format(c.code, std::nullopt, c.value));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases.size()));
}
BENCHMARK(BM_numfmt_format);

}  // namespace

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

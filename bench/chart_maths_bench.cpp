// The chart maths behind labels and trendlines: numfmt::format over the codes
// and values of bench/numfmt_cases.tsv (the table the tests hold against npm
// ssf). bench/chart_maths_timing.sh runs the same workload in Node.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/numfmt.h"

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

BENCHMARK_MAIN();

// The chart part reader beside libxml2 on the same bytes: the largest chart
// part of the corpus read into a chart model with read_chart_xml, and parsed
// into a libxml2 tree (no network, no entity substitution) and freed. Reading
// should add little to parsing.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pptx/opc.h"
#include "pptx/read/chart.h"

namespace {

namespace fs = std::filesystem;

bool is_chart_part(std::string_view key) {
  if (!key.starts_with("ppt/charts/chart") || !key.ends_with(".xml")) return false;
  std::string_view digits = key.substr(16, key.size() - 20);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The largest chart part of the corpus, or nothing when there is no corpus.
const std::string& largest_chart() {
  static const std::string part = [] {
    std::string best;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::path(PPTX_READER_CORPUS_DIR) / "pptx", ignored)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto package = sheetloom_pptx::opc::Package::open(bytes);
      if (!package.ok()) continue;
      for (std::string_view key : package.value().keys()) {
        if (!is_chart_part(key)) continue;
        auto data = package.value().get(key);
        if (data && data->size() > best.size()) best.assign(reinterpret_cast<const char*>(data->data()), data->size());
      }
    }
    return best;
  }();
  return part;
}

bool have_part(benchmark::State& state) {
  if (!largest_chart().empty()) return true;
  state.SkipWithError("no corpus chart part");
  return false;
}

void BM_ReadChartXml(benchmark::State& state) {
  if (!have_part(state)) return;
  const std::string& part = largest_chart();
  for (auto _ : state) {
    auto chart = sheetloom_pptx::read::chart::read_chart_xml(part);
    benchmark::DoNotOptimize(chart);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part.size()));
}
BENCHMARK(BM_ReadChartXml)->Unit(benchmark::kMicrosecond);

void BM_Libxml2ReadMemory(benchmark::State& state) {
  if (!have_part(state)) return;
  const std::string& part = largest_chart();
  xmlInitParser();
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(part.data(), static_cast<int>(part.size()), nullptr, nullptr, kOptions);
    benchmark::DoNotOptimize(doc);
    if (doc) xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part.size()));
}
BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

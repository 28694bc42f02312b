// Reading JSON from outside: ordinary documents and one object with many keys,
// which must stay linear in its size.
#include "core/json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string wide_object(std::int64_t keys) {
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void read_wide_object(benchmark::State& state) {
    const std::string text = wide_object(state.range(0));
    for (auto _ : state) {
        auto parsed = core::read_json(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(read_wide_object)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

void read_chart_like_document(benchmark::State& state) {
    core::Json doc = {{"chartType", "bar"}, {"canvas", {{"width", 800}, {"height", 450}}}};
    core::Json rows = core::Json::array();
    for (int i = 0; i < 500; ++i) rows.push_back({{"label", "row " + std::to_string(i)}, {"values", {i, i * 2, i * 3}}});
    doc["data"] = rows;
    const std::string text = core::to_compact_json(doc);
    for (auto _ : state) {
        auto parsed = core::read_json(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_chart_like_document);

}  // namespace

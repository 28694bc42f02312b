// The tool catalog: finding one tool's schema in the catalog built once per
// process, against what every lookup cost when the catalog was parsed or
// built afresh (nlohmann::json::parse of its serialised form, and a whole
// build). The argument check (arg_schema_bench.cpp) and get_recipe
// (recipes_bench.cpp) are linked into the same program and run with it.
#include "core/json.h"
#include "mcp/catalog.h"
#include "mcp/project_tools.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The first, the middle and the last tool of the catalog.
std::string tool_at(std::int64_t which) {
    const core::Json& tools = mcp::tools::catalog();
    const std::size_t index = which == 0 ? 0 : which == 1 ? tools.size() / 2 : tools.size() - 1;
    return tools[index]["name"].get<std::string>();
}

void schema_for(benchmark::State& state) {
    const std::string name = tool_at(state.range(0));
    state.SetLabel(name);
    for (auto _ : state) {
        const core::Json* schema = mcp::tools::schema_for(name);
        benchmark::DoNotOptimize(schema);
    }
}
BENCHMARK(schema_for)->Arg(0)->Arg(1)->Arg(2);

void parse_serialised_catalog(benchmark::State& state) {
    const std::string text = core::to_compact_json(mcp::tools::catalog());
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_serialised_catalog)->Unit(benchmark::kMicrosecond);

void build_catalog(benchmark::State& state) {
    for (auto _ : state) {
        auto tools = mcp::tools::assemble_catalog(mcp::tools::catalog_unlimited(), mcp::project_tools::generated());
        benchmark::DoNotOptimize(tools);
    }
}
BENCHMARK(build_catalog)->Unit(benchmark::kMillisecond);

}  // namespace

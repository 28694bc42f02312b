// get_recipe answers from the compiled-in catalog without asking the Hub. A
// query is read and scored against every recipe, so its cost is the one to
// watch (target: well under a millisecond); a lookup by id is a scan.
#include "core/json.h"
#include "mcp/recipes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void answer(benchmark::State& state, const core::Json& arguments) {
    // The catalog is read once per process; that stays outside the timing.
    const auto warm_up = mcp::recipes::get_recipe({{"query", "warm-up"}});
    benchmark::DoNotOptimize(warm_up);
    for (auto _ : state) {
        auto reply = mcp::recipes::get_recipe(arguments);
        benchmark::DoNotOptimize(reply);
    }
}

void get_recipe_query(benchmark::State& state) { answer(state, {{"query", "profit walk"}}); }
BENCHMARK(get_recipe_query)->Unit(benchmark::kMicrosecond);

// A question as an agent writes it, matching many recipes a little.
void get_recipe_sentence(benchmark::State& state) {
    answer(state, {{"query", "Show how customer churn and revenue per segment changed over the last twelve months, "
                             "by region, against the budget"}});
}
BENCHMARK(get_recipe_sentence)->Unit(benchmark::kMicrosecond);

// Letters outside ASCII take the Unicode path for the query's tokens.
void get_recipe_non_ascii_query(benchmark::State& state) { answer(state, {{"query", "Umsatzbrücke nach Marché"}}); }
BENCHMARK(get_recipe_non_ascii_query)->Unit(benchmark::kMicrosecond);

void get_recipe_id(benchmark::State& state) { answer(state, {{"id", "time-to-hire"}}); }
BENCHMARK(get_recipe_id)->Unit(benchmark::kMicrosecond);

}  // namespace

// The chart window stand-in's PNG export: a clustered bar chart of three
// series drawn through the slide rasteriser's chart drawing and written
// through libpng with its chart data, at 1600 × 900 and at the canvas size.
// The time per iteration is the time of one export in milliseconds;
// LibreOffice's export of the same chart is the figure to compare with.
#include <benchmark/benchmark.h>

#include "chart_stand_in/chart_picture.h"
#include "core/json.h"

namespace {

core::Json bar_chart() {
    return core::Json{{"type", "clusteredBar"},
                      {"title", "Revenue by region"},
                      {"categories", {"North", "South", "East", "West"}},
                      {"series",
                       {{{"name", "2023"}, {"values", {30, 10, 20, 18}}},
                        {{"name", "2024"}, {"values", {15, 25, 5, 22}}},
                        {{"name", "2025"}, {"values", {20, 30, 12, 26}}}}},
                      {"colors", {"#d62728", "#2ca02c", "#1f77b4"}},
                      {"canvas", {{"width", 800}, {"height", 450}}}};
}

void BM_StandInExport(benchmark::State& state) {
    const core::Json chart = bar_chart();
    const chart_stand_in::PixelSize size{static_cast<std::uint32_t>(state.range(0)),
                                         static_cast<std::uint32_t>(state.range(0) * 9 / 16)};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = chart_stand_in::chart_png(chart, size, chart_stand_in::kWhite);
        if (!png.ok()) {
            state.SkipWithError(png.error().c_str());
            return;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StandInExport)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

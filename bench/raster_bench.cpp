// The layer blur on a 4096² layer: a σ of 500 should cost about what a σ of
// 4 does (at most 1.5×), the box passes being linear in the pixel count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raster/blur.h"

namespace {

void BM_Blur4096(benchmark::State& state) {
  const int side = 4096;
  const double sigma = double(state.range(0));
  std::vector<std::uint8_t> layer(std::size_t(side) * side * 4);
  for (auto _ : state) {
    state.PauseTiming();
    // A filled square in the middle, every channel set (opaque grey).
    std::fill(layer.begin(), layer.end(), std::uint8_t(0));
    for (int y = side / 4; y < 3 * side / 4; ++y) {
      std::fill(layer.begin() + (std::ptrdiff_t(y) * side + side / 4) * 4,
                layer.begin() + (std::ptrdiff_t(y) * side + 3 * side / 4) * 4, std::uint8_t(200));
    }
    state.ResumeTiming();
    sheetloom_raster::gaussian_blur(layer.data(), side, side, std::size_t(side) * 4, sigma);
    benchmark::DoNotOptimize(layer.data());
  }
}
BENCHMARK(BM_Blur4096)->Arg(4)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

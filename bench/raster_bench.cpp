// The layer blur on a 4096² layer: a σ of 500 should cost at most twice
// what a σ of 4 does, the box passes being linear in the pixel count (boxes
// up to σ 64 sum in 32-bit lanes, larger ones in 64-bit lanes); a σ of 1 (a
// sampled kernel of seven taps, as small shadows at slide sizes have) about
// what a σ of 4 does.
// Two layers: one covered all over (every line has work) and one with a
// filled square in the middle (half the lines are empty). Then whole layers
// through the context, where a σ 500 layer without bounds carries a 1,500 px
// margin and one with bounds over the context does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/blur.h"
#include "raster/context.h"

namespace {

constexpr int kSide = 4096;

// Arguments: σ, then 1 for a layer covered all over or 0 for the middle square.
void BM_Blur4096(benchmark::State& state) {
  const double sigma = double(state.range(0));
  const bool covered = state.range(1) != 0;
  std::vector<std::uint8_t> layer(std::size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    state.PauseTiming();
    // Opaque grey with every channel set; a covered layer varies by row so
    // that the sums differ from line to line.
    std::fill(layer.begin(), layer.end(), std::uint8_t(0));
    const int from = covered ? 0 : kSide / 4, to = covered ? kSide : 3 * kSide / 4;
    for (int y = from; y < to; ++y) {
      std::fill(layer.begin() + (std::ptrdiff_t(y) * kSide + from) * 4,
                layer.begin() + (std::ptrdiff_t(y) * kSide + to) * 4, std::uint8_t(covered ? 100 + y % 150 : 200));
    }
    state.ResumeTiming();
    sheetloom_raster::gaussian_blur(layer.data(), kSide, kSide, std::size_t(kSide) * 4, sigma);
    benchmark::DoNotOptimize(layer.data());
  }
}
BENCHMARK(BM_Blur4096)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({500, 1})
    ->Args({4, 0})
    ->Args({500, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Arguments: σ, then 1 when the layer is given the context as its bounds.
void BM_BlurredLayer4096(benchmark::State& state) {
  using namespace sheetloom_raster;
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    Context ctx(kSide, kSide);
    LayerOptions layer;
    layer.blur = double(state.range(0));
    if (state.range(1) != 0) layer.bounds = Rect{0, 0, kSide, kSide};
    ctx.push_layer(layer);
    ctx.set_paint(Color{0.2f, 0.4f, 0.6f, 1});
    ctx.fill_rect({0, 0, kSide, kSide});
    ctx.pop_layer();
    ctx.render(out.data(), std::size_t(kSide) * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BlurredLayer4096)
    ->Args({4, 0})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

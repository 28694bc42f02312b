// Building preset shapes beside drawing them: each catalogue preset built at
// 200 x 100 with its default adjust values, and Cairo filling that preset's
// outline into a 200 x 100 ARGB32 surface. The slide rasteriser builds every
// shape before it fills it, so a build must cost a small part of the fill:
// the target is a median (over the presets) of fill time / build time of at
// least 10.
#include "drawing.h"

#include "geom/preset.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

using sheetloom_geom::Path;
using sheetloom_geom::preset::PRESETS;

constexpr double kBoxW = 200;
constexpr double kBoxH = 100;

sheetloom_geom::Geometry build_preset(std::string_view name) {
  // Every catalogue name builds on a finite box.
  return *sheetloom_geom::preset::build(name, {}, kBoxW, kBoxH);
}

// One surface and context for all fills, as a rasteriser keeps its canvas.
class FillTarget {
 public:
  FillTarget()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kBoxW), static_cast<int>(kBoxH)),
                 cairo_surface_destroy),
        cr_(cairo_create(surface_.get()), cairo_destroy) {
    cairo_set_source_rgb(cr_.get(), 0, 0, 0);
  }

  void fill(const Path& outline) {
    slide_editor::replay(cr_.get(), outline);
    cairo_fill(cr_.get());
  }

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr_;
};

std::vector<Path> catalogue_outlines() {
  std::vector<Path> outlines;
  outlines.reserve(PRESETS.size());
  for (const auto& row : PRESETS) outlines.push_back(build_preset(row.name).outline());
  return outlines;
}

void preset_build_catalogue(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& row : PRESETS) {
      auto g = build_preset(row.name);
      benchmark::DoNotOptimize(g);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PRESETS.size()));
}
BENCHMARK(preset_build_catalogue)->Unit(benchmark::kMicrosecond);

void preset_fill_catalogue(benchmark::State& state) {
  const std::vector<Path> outlines = catalogue_outlines();
  FillTarget target;
  for (auto _ : state) {
    for (const Path& outline : outlines) target.fill(outline);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PRESETS.size()));
}
BENCHMARK(preset_fill_catalogue)->Unit(benchmark::kMicrosecond);

double median(std::vector<double> values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// Each preset timed on its own, its builds and its fills in alternation so
// that both see the same machine; the counters give the median over the
// presets of the per-preset ratio, and the label the preset whose build
// weighs most against its fill.
void preset_fill_over_build(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRepeat = 16;  // calls per timed stretch, so the clock's own cost is lost in them
  const std::vector<Path> outlines = catalogue_outlines();
  FillTarget target;
  std::vector<double> build_ns(PRESETS.size());
  std::vector<double> fill_ns(PRESETS.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < PRESETS.size(); ++i) {
      const auto t0 = Clock::now();
      for (int r = 0; r < kRepeat; ++r) {
        auto g = build_preset(PRESETS[i].name);
        benchmark::DoNotOptimize(g);
      }
      const auto t1 = Clock::now();
      for (int r = 0; r < kRepeat; ++r) target.fill(outlines[i]);
      const auto t2 = Clock::now();
      build_ns[i] += std::chrono::duration<double, std::nano>(t1 - t0).count();
      fill_ns[i] += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
  }
  std::vector<double> ratios(PRESETS.size());
  std::size_t lowest = 0;
  for (std::size_t i = 0; i < PRESETS.size(); ++i) {
    ratios[i] = fill_ns[i] / std::max(build_ns[i], 1.0);
    if (ratios[i] < ratios[lowest]) lowest = i;
  }
  const double calls = static_cast<double>(state.iterations()) * kRepeat;
  state.counters["median_fill_over_build"] = median(ratios);
  state.counters["lowest_fill_over_build"] = ratios[lowest];
  state.counters["median_build_us"] = median(build_ns) / calls / 1000;
  state.counters["median_fill_us"] = median(fill_ns) / calls / 1000;
  state.SetLabel("lowest: " + std::string(PRESETS[lowest].name));
}
BENCHMARK(preset_fill_over_build)->Unit(benchmark::kMillisecond);

}  // namespace

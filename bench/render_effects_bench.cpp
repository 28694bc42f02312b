// A slide of 20 shapes with blurred outer shadows and glows beside the same
// 20 shapes without effects, each drawn whole at 1920 px:
//
//   render_effects_bench [benchmark flags]
//
// range(0) picks the effects: 0 outer shadows, 1 glows, 2 both. Target:
// the slide with effects costs at most 5x the plain one. Both slides are
// drawn in alternation on the calling thread and timed by its CPU clock, so
// a loaded machine does not charge one side for the other's waits; the
// counters give effects_ms, plain_ms and effects_over_plain per slide, the
// time of a slide without shapes (empty_ms) and what the effects add
// (effects_extra_ms), and the label says whether the target is met.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "thread_clock.h"

#include "model/defaults.h"
#include "model/presentation.h"
#include "render/render.h"

namespace {

namespace model = sheetloom_model;
namespace render = sheetloom_render;

using Clock = bench::ThreadClock;

constexpr const char* kPresets[] = {"rect", "ellipse", "roundRect", "triangle", "star5"};

// A 960 × 540 deck of one slide with 20 shapes in a 5 × 4 grid, each
// carrying `effects` (none when empty).
model::Presentation deck(const model::Effects& effects, std::uint32_t shapes = 20) {
  model::Presentation p = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
  model::Slide slide;
  slide.layout_id = p.masters.front()->layouts.front().id;
  for (std::uint32_t i = 0; i < shapes; ++i) {
    model::Shape s;
    s.id = i + 1;
    s.transform = model::Xfrm{{40 + 180.0 * (i % 5), 30 + 130.0 * (i / 5)}, {130, 90}};
    s.geometry = model::Geom::Preset{kPresets[i % 5], {}};
    s.fill = model::Fill::solid(model::ColorRef::rgb({std::uint8_t(40 * (i % 6)), 110, 190, 255}));
    if (!effects.empty()) s.effects = effects;
    slide.shapes.push_back(std::move(s));
  }
  p.slides.emplace_back(std::move(slide));
  return p;
}

model::Effects effects_of(int which) {
  model::Effects fx;
  if (which != 1) {
    model::style::Shadow shadow;
    shadow.color = model::ColorRef::rgb({0, 0, 0, 110});
    shadow.blur = 8;
    shadow.distance = 6;
    shadow.direction = 45;
    fx.outer_shadow = shadow;
  }
  if (which != 0) fx.glow = model::style::Glow{model::ColorRef::rgb({255, 192, 0, 150}), 10};
  return fx;
}

void BM_EffectsBesidePlain(benchmark::State& state) {
  const model::Presentation with = deck(effects_of(int(state.range(0))));
  const model::Presentation plain = deck({});
  const model::Presentation empty = deck({}, 0);
  render::RenderOptions options;
  options.scale = 2;  // 1920 × 1080
  Clock::duration ours{}, theirs{}, bare{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(render::render_slide(with, 0, options));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(render::render_slide(plain, 0, options));
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(render::render_slide(empty, 0, options));
    auto t3 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
    bare += t3 - t2;
  }
  const double n = double(state.iterations());
  const double effects_ms = std::chrono::duration<double, std::milli>(ours).count() / n;
  const double plain_ms = std::chrono::duration<double, std::milli>(theirs).count() / n;
  const double empty_ms = std::chrono::duration<double, std::milli>(bare).count() / n;
  state.counters["effects_ms"] = effects_ms;
  state.counters["plain_ms"] = plain_ms;
  state.counters["effects_over_plain"] = effects_ms / plain_ms;
  // What every slide costs (canvas, background, the finished picture): the
  // plain shapes themselves cost little beside it, so a ratio of the shapes
  // alone would divide by noise; the effects' own cost is given instead.
  state.counters["empty_ms"] = empty_ms;
  state.counters["effects_extra_ms"] = effects_ms - plain_ms;
  state.SetLabel(effects_ms <= 5 * plain_ms ? "within 5x" : "OVER 5x");
}
BENCHMARK(BM_EffectsBesidePlain)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

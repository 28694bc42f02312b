// The two costly fills and strokes of the slide rasteriser at their worst,
// each beside Cairo drawing the same path with a plain colour:
//
// - a "shape" path gradient whose computed image is as large as it gets
//   (384 x 384) and whose polygon has exactly the edge budget that leaves
//   (434 edges), so that the image costs the full 64,000,000 ray-edge
//   tests; once with a polygon that fits the budget as it is, once with one
//   of 60,000 edges that the reductions cut down first. Target: under
//   300 ms at 1920 px canvas width.
// - a dotted line ("dot") long enough that its dashes are lengthened to
//   exactly 20,000 periods, stroked through the rasteriser's line stroke,
//   beside Cairo stroking the same path with the lengthened pattern set
//   directly; as a zigzag of lines and as a spiral of curves, with flat,
//   round and square caps. Target: within 2x of Cairo.
// - a bevelled shape whose outline has 200,000 points in 2,000 subpaths,
//   beside the same shape filled without its bevel: the outline is cut down
//   to the shading image's edge budget before any pixel is shaded, so the
//   bevel costs about 64,000,000 distance tests whatever the outline. The
//   same outline extruded under an isometric camera, beside it plain.
//
//   render_paint_bench [benchmark flags]
//
// Each benchmark times both sides in alternation on one canvas, by the
// calling thread's CPU clock (both sides draw on that thread alone), so that
// a shared, loaded machine does not charge one side for the other's waits;
// the counters give ours_ms, cairo_ms and ours_over_cairo per drawing, and
// the label says whether the target is met.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "thread_clock.h"

#include "model/defaults.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/bevel.h"
#include "render/extrude.h"
#include "render/paint.h"
#include "render/pathgrad.h"
#include "render/stroke.h"

namespace {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
namespace render = sheetloom_render;

using Clock = bench::ThreadClock;
using sheetloom_geom::Affine;
using sheetloom_geom::kPi;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

// A 960 x 540 point slide drawn 1920 px wide.
constexpr int kCanvasW = 1920;
constexpr int kCanvasH = 1080;
constexpr double kScale = 2;

// A blank deck and its slide's colour resolution.
struct Deck {
  model::Presentation deck = [] {
    auto p = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
    model::Slide slide;
    slide.layout_id = p.masters.front()->layouts.front().id;
    p.slides.emplace_back(std::move(slide));
    return p;
  }();
  model::resolve::Ctx resolve = *model::resolve::Ctx::for_slide(deck, *deck.slides.front());
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times `ours` and `theirs` in alternation and reports both per drawing.
template <class Ours, class Theirs>
void beside(benchmark::State& state, double target_ratio, double target_ms, Ours&& ours, Theirs&& theirs) {
  Clock::duration our_time{};
  Clock::duration their_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    theirs();
    const auto t2 = Clock::now();
    our_time += t1 - t0;
    their_time += t2 - t1;
  }
  const double n = double(state.iterations());
  const double our_ms = ms(our_time) / n;
  const double their_ms = ms(their_time) / n;
  const double ratio = our_ms / their_ms;
  state.counters["ours_ms"] = our_ms;
  state.counters["cairo_ms"] = their_ms;
  state.counters["ours_over_cairo"] = ratio;
  const bool met = (target_ratio <= 0 || ratio <= target_ratio) && (target_ms <= 0 || our_ms <= target_ms);
  state.SetLabel(met ? "target met" : "TARGET MISSED");
}

// ---- "shape" path gradient ------------------------------------------------

// A 500 x 500 point box at 2 px per point: 1000 px a side, so the computed
// image is 384 x 384 and the edge budget 64,000,000 / 147,456 = 434.
constexpr Rect kBox{230, 20, 730, 520};

// A closed star of `edges` edges around the box's centre, its points
// alternately on two radii: with 434 edges a star of 217 spikes, every edge
// far longer than an image pixel; with tens of thousands a ring whose
// points lie a fraction of an image pixel apart and only wobble by one
// point, so that Cairo's fill stays plain and the reductions do the work
// (they leave 364 edges: 54 million tests).
Path star(std::size_t edges) {
  const Point c{(kBox.x0 + kBox.x1) / 2, (kBox.y0 + kBox.y1) / 2};
  Path p;
  for (std::size_t i = 0; i < edges; ++i) {
    const double a = 2 * kPi * double(i) / double(edges);
    const double r = i % 2 == 0 ? 250 : (edges > 1000 ? 249 : 180);
    const Point q{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    if (i == 0) {
      p.move_to(q);
    } else {
      p.line_to(q);
    }
  }
  p.close();
  return p;
}

model::Fill shape_gradient() {
  model::style::Gradient g;
  g.stops = {{model::ColorRef::rgb({255, 255, 255, 255}), 0},
             {model::ColorRef::rgb({30, 90, 200, 255}), 0.6},
             {model::ColorRef::rgb({10, 20, 60, 255}), 1}};
  g.kind = model::style::GradientKind::Path{"shape", {0.5, 0.5, 0.5, 0.5}};
  return model::Fill{model::Fill::Gradient{std::move(g)}};
}

std::size_t edge_count(const std::vector<render::pathgrad::Polygon>& polys) {
  std::size_t n = 0;
  for (const auto& p : polys) n += p.size() - 1;
  return n;
}

// range(0): the star's edges; 434 fills the budget as it is, more are
// reduced to it first.
void BM_ShapeGradientFullBudget(benchmark::State& state) {
  const Deck deck;
  const Affine transform = Affine::scale(kScale, kScale);
  const Path path = star(std::size_t(state.range(0)));
  const auto grid = render::pathgrad::grid(kBox, transform);
  const auto polys = render::pathgrad::polygons(path);
  const auto kept = render::pathgrad::reduce(polys, grid.budget, std::min((kBox.x1 - kBox.x0) / grid.nx,
                                                                           (kBox.y1 - kBox.y0) / grid.ny));
  const std::uint64_t tests = std::uint64_t(grid.nx) * std::uint64_t(grid.ny) * edge_count(kept);
  if (grid.nx != 384 || grid.ny != 384 || edge_count(kept) > grid.budget || edge_count(kept) < grid.budget * 3 / 4) {
    state.SkipWithError(("the box or the star no longer fills the path gradient's budget: " +
                         std::to_string(grid.nx) + " px, " + std::to_string(edge_count(kept)) + " edges kept").c_str());
    return;
  }
  const model::Fill fill = shape_gradient();
  raster::Context context(kCanvasW, kCanvasH);
  beside(
      state, 0, 300,
      [&] {
        render::paint::fill_path(context, deck.resolve, fill, std::nullopt, path, kBox, transform,
                                 sheetloom_geom::PathFill::norm, 1);
      },
      [&] {
        context.set_transform(transform);
        context.set_paint(raster::Color{0.1f, 0.3f, 0.8f, 1});
        context.fill_path(path);
      });
  state.counters["image_side"] = grid.nx;
  state.counters["edges_kept"] = double(edge_count(kept));
  state.counters["ray_edge_tests_M"] = double(tests) / 1e6;
  // The image's own cost: our fill less Cairo filling the same path.
  state.counters["image_ms"] = state.counters["ours_ms"] - state.counters["cairo_ms"];
}
BENCHMARK(BM_ShapeGradientFullBudget)->Arg(434)->Arg(60'000)->Unit(benchmark::kMillisecond);

// ---- dotted line of 20,000 periods -----------------------------------------

// A zigzag of horizontal runs 900 points long, 5 points apart: 100 runs,
// about 90,500 points of line, one subpath.
Path zigzag() {
  Path p;
  p.move_to({30, 20});
  for (int row = 0; row < 100; ++row) {
    const double y = 20 + 5 * row;
    const bool rightwards = row % 2 == 0;
    if (row > 0) p.line_to({rightwards ? 30.0 : 930.0, y});
    p.line_to({rightwards ? 930.0 : 30.0, y});
  }
  return p;
}

// A spiral of cubic quarter-turns around the slide's centre, from radius 4
// out to 264 points: about 86,000 points of curve, one subpath.
Path spiral() {
  const Point c{480, 270};
  constexpr int kQuarters = 4 * 104;
  constexpr double kGrowth = 260.0 / kQuarters;  // radius gained per quarter turn
  constexpr double kHandle = 0.5522847498;       // a quarter circle's control distance over its radius
  Path p;
  double r0 = 4;
  p.move_to({c.x + r0, c.y});
  for (int q = 0; q < kQuarters; ++q) {
    const double a0 = q * kPi / 2;
    const double a1 = a0 + kPi / 2;
    const double r1 = r0 + kGrowth;
    const Point d0{std::cos(a0), std::sin(a0)};
    const Point d1{std::cos(a1), std::sin(a1)};
    const Point t0{-d0.y, d0.x};
    const Point t1{-d1.y, d1.x};
    p.cubic_to(c + d0 * r0 + t0 * (kHandle * r0), c + d1 * r1 - t1 * (kHandle * r1), c + d1 * r1);
    r0 = r1;
  }
  return p;
}

// `count` open strokes in rows across the slide, together 90,000 points
// long, one subpath each: every subpath starts (and may end) with a square
// cap of its own.
Path strokes(int count) {
  const double length = 90'000.0 / count;
  const int columns = int(900 / (length * 1.1));
  const double row_gap = 500.0 / ((count + columns - 1) / columns);
  Path p;
  for (int i = 0; i < count; ++i) {
    const double x = 30 + length * 1.1 * (i % columns);
    const double y = 20 + row_gap * (i / columns);
    p.move_to({x, y});
    p.line_to({x + length, y});
  }
  return p;
}

model::Line dotted_line(model::style::LineCap cap) {
  model::Line line;
  line.width = 1;
  line.fill = model::Fill::solid(model::ColorRef::rgb({20, 20, 20, 255}));
  line.dash = model::style::Dash{model::style::Dash::Preset{"dot"}};
  line.cap = cap;
  return line;
}

// range(0): 0 the zigzag, 1 the spiral, 2 and 3 4,000 and 16,000 short
// strokes; range(1): the cap, 0 flat, 1 round,
// 2 square.
void BM_DottedLine20kPeriods(benchmark::State& state) {
  const Deck deck;
  const Affine transform = Affine::scale(kScale, kScale);
  const Path path = state.range(0) == 0 ? zigzag() : state.range(0) == 1 ? spiral()
                                                                     : strokes(state.range(0) == 2 ? 4000 : 16000);
  const auto cap = static_cast<model::style::LineCap>(state.range(1));
  const model::Line line = dotted_line(cap);
  constexpr double kWidth = 1;

  // Cairo's side: the same settings with the pattern already lengthened,
  // the line's own caps drawn on every dash.
  raster::Stroke cairo = render::stroke_settings(line, kWidth, kScale);
  const double period_before = [&] {
    double sum = 0;
    for (double d : cairo.dashes) sum += d;
    return sum;
  }();
  render::fit_dashes(cairo.dashes, path);
  double period = 0;
  for (double d : cairo.dashes) period += d;
  const double periods = render::path_length(path, 0.01) / period;
  if (!(period > period_before) || std::fabs(periods - render::kMaxDashPeriods) > 1e-6 * render::kMaxDashPeriods) {
    state.SkipWithError("the path is not long enough for its dashes to be lengthened");
    return;
  }
  if (cap == model::style::LineCap::Square) cairo.start_cap = cairo.end_cap = raster::LineCap::square;

  raster::Context context(kCanvasW, kCanvasH);
  beside(
      state, 2, 0,
      [&] {
        render::stroke(context, deck.resolve, line, std::nullopt, path, nullptr, transform, kWidth, 1);
      },
      [&] {
        context.set_transform(transform);
        context.set_paint(raster::Color{0.08f, 0.08f, 0.08f, 1});
        context.set_stroke(cairo);
        context.stroke_path(path);
      });
  state.counters["periods"] = periods;
  const char* const shapes[] = {"zigzag, ", "spiral, ", "4000 strokes, ", "16000 strokes, "};
  state.SetLabel(std::string(shapes[state.range(0)]) +
                 (state.range(1) == 0 ? "flat" : state.range(1) == 1 ? "round" : "square") + ": " +
                 std::string(state.counters["ours_over_cairo"] <= 2 ? "target met" : "TARGET MISSED"));
}
BENCHMARK(BM_DottedLine20kPeriods)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->ArgNames({"path", "cap"})
    ->Unit(benchmark::kMillisecond);

// ---- bevel over 200,000 outline points ---------------------------------------

// 2,000 circles of 100 points each, 50 across and 40 down the slide.
Path circles() {
  Path p;
  for (int row = 0; row < 40; ++row)
    for (int col = 0; col < 50; ++col) {
      const Point c{39 + col * 18.0, 29 + row * 12.5};
      for (int i = 0; i < 100; ++i) {
        const double a = 2 * kPi * i / 100;
        const Point q{c.x + 5 * std::cos(a), c.y + 5 * std::sin(a)};
        if (i == 0) {
          p.move_to(q);
        } else {
          p.line_to(q);
        }
      }
      p.close();
    }
  return p;
}

void BM_BevelManySubpaths(benchmark::State& state) {
  const Affine transform = Affine::scale(kScale, kScale);
  const Path path = circles();
  const Rect box{30, 20, 930, 520};
  const raster::Color green{0.1f, 0.7f, 0.3f, 1};
  render::bevel::Bevel bevel;
  bevel.w = bevel.h = 3;
  bevel.lighting = render::light::Lighting::from_raw("<a:lightRig rig=\"threePt\" dir=\"t\"/>");
  raster::Context context(kCanvasW, kCanvasH);
  const auto plain = [&] {
    context.set_transform(transform);
    context.set_paint(green);
    context.fill_path(path);
  };
  beside(
      state, 0, 0,
      [&] {
        plain();
        render::bevel::draw(context, bevel, model::Rgba::opaque(25, 180, 75), path, box, transform, 1);
      },
      plain);
  state.counters["bevelled_ms"] = state.counters["ours_ms"];
  state.counters["plain_ms"] = state.counters["cairo_ms"];
  state.counters["outline_points"] = 200'000;
  state.SetLabel("bevelled beside plain (cairo_ms is the plain fill)");
}
BENCHMARK(BM_BevelManySubpaths)->Unit(benchmark::kMillisecond);

// The same outline extruded 20 pt deep under an isometric camera: every
// visible edge becomes one filled and stroked side (no budget applies).
void BM_ExtrudeManySubpaths(benchmark::State& state) {
  const Path path = circles();
  const Rect box{30, 20, 930, 520};
  const double w = box.x1 - box.x0, h = box.y1 - box.y0;
  const render::camera::Camera camera{215.52, 134.75, 240.17, 0};
  const auto k = render::camera::affine(camera, w, h);
  const Path local = [&] {
    Path p = path;
    p.transform(Affine::translate(-box.x0, -box.y0));
    return p;
  }();
  const Affine transform = Affine::scale(kScale, kScale) * Affine::translate(box.x0, box.y0);
  const auto lighting = render::light::Lighting::from_raw("<a:lightRig rig=\"threePt\" dir=\"t\"/>");
  raster::Context context(kCanvasW, kCanvasH);
  const auto plain = [&] {
    context.set_transform(transform * *k);
    context.set_paint(raster::Color{0.1f, 0.7f, 0.3f, 1});
    context.fill_path(local);
  };
  beside(
      state, 0, 0,
      [&] {
        render::extrude::draw(context, local, camera, transform, *k, model::Rgba::opaque(25, 180, 75), lighting, w,
                              h, 20);
        plain();
      },
      plain);
  state.counters["extruded_ms"] = state.counters["ours_ms"];
  state.counters["plain_ms"] = state.counters["cairo_ms"];
  state.SetLabel("extruded beside plain (cairo_ms is the plain fill)");
}
BENCHMARK(BM_ExtrudeManySubpaths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

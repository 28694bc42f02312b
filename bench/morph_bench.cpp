// A frame of a shape morph (rect into star5, 200 by 100) beside Cairo
// filling that frame into a 200 by 100 ARGB32 surface: the per-frame work
// the rasteriser adds to a morphing shape should be small beside drawing it.
#include "drawing.h"
#include "geom/morph.h"
#include "geom/preset.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

namespace {

using sheetloom_geom::Geometry;
using sheetloom_geom::PathFill;
using sheetloom_geom::morph::Frame;
using sheetloom_geom::morph::GeometryMorph;

constexpr double kProgress = 0.5;

// Aborts when build gives no geometry, so callers take the result by value and need no check of
// their own. The size matches the 200 by 100 surface the frame is later filled into.
Geometry preset_geometry(const char* name) {
  std::optional<Geometry> g = sheetloom_geom::preset::build(name, {}, 200, 100);
  if (!g) {
    std::fprintf(stderr, "no preset %s\n", name);
    std::abort();
  }
  return *g;
}

// Built on the first call and kept for the whole run. Both benchmarks call this before their timed
// loop, so the cost of pairing the two shapes stays out of the figures.
const GeometryMorph& rect_to_star() {
  static const GeometryMorph morph(preset_geometry("rect"), preset_geometry("star5"));
  return morph;
}

// Relies on fades running parallel to subpaths: entry i of one belongs to entry i of the other, so
// fades must be at least as long.
void fill_frame(cairo_t* cr, const Frame& frame) {
  for (std::size_t i = 0; i < frame.geometry.subpaths.size(); ++i) {
    const auto& sub = frame.geometry.subpaths[i];
    // A subpath faded down to 0 would paint nothing, so it is passed over before its path is
    // replayed.
    if (sub.fill == PathFill::none || frame.fades[i].fill <= 0) continue;
    slide_editor::replay(cr, sub.path);
    cairo_set_fill_rule(cr, sub.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // The fade serves as the alpha of black, so a fade of 0.5 gives a half-transparent fill.
    cairo_set_source_rgba(cr, 0, 0, 0, frame.fades[i].fill);
    // cairo_fill also clears the current path, so the next subpath starts empty;
    // cairo_fill_preserve would pile each subpath onto the ones before it.
    cairo_fill(cr);
  }
}

void BM_MorphFrame_RectToStar5(benchmark::State& state) {
  const GeometryMorph& morph = rect_to_star();
  for (auto _ : state) {
    Frame frame = morph.at(kProgress, {1, 1}, {1, 1});
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_MorphFrame_RectToStar5);

void BM_CairoFillOfMorphFrame_RectToStar5(benchmark::State& state) {
  // The frame is computed once, ahead of the loop, so that only the drawing is timed.
  const Frame frame = rect_to_star().at(kProgress, {1, 1}, {1, 1});
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    fill_frame(cr, frame);
    // Makes Cairo finish any pending drawing within the timed iteration.
    cairo_surface_flush(surface);
  }
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFillOfMorphFrame_RectToStar5);

}  // namespace

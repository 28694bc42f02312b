// A frame of a shape morph (rect into star5, 200 by 100) beside Cairo
// filling that frame into a 200 by 100 ARGB32 surface: the per-frame work
// the rasteriser adds to a morphing shape should be small beside drawing it.
#include "geom/morph.h"
#include "geom/preset.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

namespace {

using sheetloom_geom::Geometry;
using sheetloom_geom::Path;
using sheetloom_geom::PathEl;
using sheetloom_geom::PathFill;
using sheetloom_geom::Verb;
using sheetloom_geom::morph::Frame;
using sheetloom_geom::morph::GeometryMorph;

constexpr double kProgress = 0.5;

Geometry preset_geometry(const char* name) {
  std::optional<Geometry> g = sheetloom_geom::preset::build(name, {}, 200, 100);
  if (!g) {
    std::fprintf(stderr, "no preset %s\n", name);
    std::abort();
  }
  return *g;
}

const GeometryMorph& rect_to_star() {
  static const GeometryMorph morph(preset_geometry("rect"), preset_geometry("star5"));
  return morph;
}

void replay(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
      case Verb::line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
      case Verb::quad: {
        double x0 = 0, y0 = 0;
        cairo_get_current_point(cr, &x0, &y0);
        const double c1x = x0 + 2.0 / 3 * (el.p[0].x - x0), c1y = y0 + 2.0 / 3 * (el.p[0].y - y0);
        const double c2x = el.p[1].x + 2.0 / 3 * (el.p[0].x - el.p[1].x);
        const double c2y = el.p[1].y + 2.0 / 3 * (el.p[0].y - el.p[1].y);
        cairo_curve_to(cr, c1x, c1y, c2x, c2y, el.p[1].x, el.p[1].y);
        break;
      }
      case Verb::cubic: cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y); break;
      case Verb::close: cairo_close_path(cr); break;
    }
  }
}

void fill_frame(cairo_t* cr, const Frame& frame) {
  for (std::size_t i = 0; i < frame.geometry.subpaths.size(); ++i) {
    const auto& sub = frame.geometry.subpaths[i];
    if (sub.fill == PathFill::none || frame.fades[i].fill <= 0) continue;
    replay(cr, sub.path);
    cairo_set_fill_rule(cr, sub.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, 0, 0, 0, frame.fades[i].fill);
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
  const Frame frame = rect_to_star().at(kProgress, {1, 1}, {1, 1});
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    fill_frame(cr, frame);
    cairo_surface_flush(surface);
  }
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFillOfMorphFrame_RectToStar5);

}  // namespace

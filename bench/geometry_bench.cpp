// Warped text: Mapper::map over every outline point of a 40-glyph line of
// DejaVu Sans at 24 pt on textArchUp, beside HarfBuzz drawing those same
// outlines (hb_font_get_glyph_shape into a sink that keeps the points). The
// rasteriser does both for every glyph it warps, so mapping should cost no
// more than the drawing, and it must allocate nothing: the allocations made
// inside the timed loop are counted and reported.
//
// HarfBuzz serves only here, never in the engine's libraries.
#include "geom/warp.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every allocation of the program goes through here, so a loop can tell
// whether it allocated.
namespace warp_bench {
std::atomic<std::size_t> allocations{0};
}  // namespace warp_bench

void* operator new(std::size_t n) {
  warp_bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Named rather than anonymous: the benchmark sources share a unity build.
namespace warp_bench {

using sheetloom_geom::Point;
using sheetloom_geom::Rect;
namespace warp = sheetloom_geom::warp;

constexpr std::string_view kText = "Sphinx of black quartz, judge my vow now";  // 40 glyphs
constexpr double kFontSize = 24;
constexpr double kBaseline = 120;

// Where the drawn points go: a buffer sized once, scaled from font units
// (y up) to points on the line (y down).
struct Sink {
  std::vector<Point> points;
  std::size_t count = 0;
  double scale = 1;
  Point origin;

  void add(float x, float y) {
    if (count < points.size()) points[count] = {origin.x + x * scale, origin.y - y * scale};
    ++count;
  }
};

void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<Sink*>(data)->add(x, y);
}
void quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  auto* sink = static_cast<Sink*>(data);
  sink->add(cx, cy);
  sink->add(x, y);
}
void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
              float y, void*) {
  auto* sink = static_cast<Sink*>(data);
  sink->add(c1x, c1y);
  sink->add(c2x, c2y);
  sink->add(x, y);
}
void close_path(hb_draw_funcs_t*, void*, hb_draw_state_t*, void*) {}

// The shaped line: its glyphs with their pen positions, the points of their
// outlines, and a warp and mapper for it.
struct ShapedLine {
  hb_font_t* font = nullptr;
  hb_draw_funcs_t* funcs = nullptr;
  std::vector<hb_codepoint_t> glyphs;
  std::vector<Point> origins;
  double scale = 1;
  std::vector<Point> outline;
  std::optional<warp::Warp> arch;
  warp::Mapper mapper;

  void draw(Sink& sink) const {
    sink.count = 0;
    sink.scale = scale;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      sink.origin = origins[i];
      hb_font_get_glyph_shape(font, glyphs[i], funcs, &sink);
    }
  }
};

const ShapedLine* shaped_line() {
  static const ShapedLine* line = []() -> const ShapedLine* {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(DEJAVU_SANS_TTF);
    if (!blob) {
      std::fprintf(stderr, "cannot read %s (fonts-dejavu-core)\n", DEJAVU_SANS_TTF);
      return nullptr;
    }
    auto* l = new ShapedLine;
    hb_face_t* face = hb_face_create(blob, 0);
    l->font = hb_font_create(face);
    l->scale = kFontSize / double(hb_face_get_upem(face));

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, kText.data(), int(kText.size()), 0, int(kText.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(l->font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    double pen = 0;
    for (unsigned i = 0; i < count; ++i) {
      l->glyphs.push_back(info[i].codepoint);
      l->origins.push_back({pen + pos[i].x_offset * l->scale, kBaseline - pos[i].y_offset * l->scale});
      pen += pos[i].x_advance * l->scale;
    }
    hb_buffer_destroy(buf);

    l->funcs = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(l->funcs, move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(l->funcs, move_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(l->funcs, quadratic_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(l->funcs, cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(l->funcs, close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(l->funcs);

    // Count the points, then keep them.
    Sink sink;
    l->draw(sink);
    sink.points.resize(sink.count);
    l->draw(sink);
    l->outline = sink.points;

    // The line centred in a text box 40 pt wider than it, as a text body
    // would lay it out, with the box of its ink.
    Rect ink{1e300, 1e300, -1e300, -1e300};
    for (Point p : l->outline) {
      ink = {std::min(ink.x0, p.x), std::min(ink.y0, p.y), std::max(ink.x1, p.x), std::max(ink.y1, p.y)};
    }
    const Rect box{-20, 0, pen + 20, 240};
    l->arch = warp::warp("textArchUp", {}, box);
    if (!l->arch) return nullptr;
    const std::vector<warp::WarpLine> lines{warp::WarpLine{ink, 0, pen, kBaseline}};
    l->mapper = l->arch->mapper(lines, box);
    return l;
  }();
  return line;
}

void label(benchmark::State& state, const ShapedLine& line) {
  state.SetLabel(std::to_string(line.glyphs.size()) + " glyphs, " + std::to_string(line.outline.size()) +
                 " outline points");
  state.SetItemsProcessed(std::int64_t(state.iterations() * line.outline.size()));
}

void harfbuzz_draws_the_line(benchmark::State& state) {
  const ShapedLine* line = shaped_line();
  if (!line) return state.SkipWithError("no font or no warp");
  Sink sink;
  sink.points.resize(line->outline.size());
  for (auto _ : state) {
    line->draw(sink);
    benchmark::DoNotOptimize(sink.points.data());
    benchmark::ClobberMemory();
  }
  label(state, *line);
}
BENCHMARK(harfbuzz_draws_the_line);

void mapper_warps_the_line(benchmark::State& state) {
  const ShapedLine* line = shaped_line();
  if (!line) return state.SkipWithError("no font or no warp");
  std::vector<Point> out(line->outline.size());
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    for (std::size_t i = 0; i < line->outline.size(); ++i) out[i] = line->mapper.map(0, line->outline[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const std::size_t allocated = allocations.load() - before;
  state.counters["allocations"] = double(allocated);
  if (allocated != 0) state.SkipWithError("Mapper::map allocated");
  label(state, *line);
}
BENCHMARK(mapper_warps_the_line);

}  // namespace warp_bench

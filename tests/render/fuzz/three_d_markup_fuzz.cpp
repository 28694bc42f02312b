// Any bytes as the 3-D markup of a shape: every reader of the markup, the
// camera's transform, and the extrusion, contour and bevel drawn for a small
// outline on a small canvas, with a solid colour and without. Besides not
// crashing, the readers' values must keep their bounds and Cairo must never
// be left in an error state.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "raster/context.h"
#include "render/bevel.h"
#include "render/camera.h"
#include "render/extrude.h"
#include "render/paint.h"

namespace three_d_markup_fuzz {

namespace render = sheetloom_render;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;

constexpr int kCanvas = 32;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "three_d_markup: %s\n", what);
  std::abort();
}

// A star-like outline with a curve, so that the polygons have both
// orientations' edges.
Path outline() {
  Path p;
  p.move_to({2, 2});
  p.line_to({18, 4});
  p.cubic_to({20, 10}, {10, 20}, {4, 18});
  p.close();
  p.move_to({12, 12});
  p.line_to({12, 16});
  p.line_to({16, 12});
  p.close();
  return p;
}

}  // namespace three_d_markup_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace three_d_markup_fuzz;
  const std::string_view markup(reinterpret_cast<const char*>(data), size);
  const double w = 20, h = 20;

  const auto extrusion = render::extrude::from_raw(markup);
  if (extrusion) check(extrusion->height > 0.01 && extrusion->height <= render::extrude::kMaxHeight, "height");
  const auto contour = render::extrude::contour_from_raw(markup);
  if (contour) check(contour->width > 0.01 && contour->width <= render::extrude::kMaxContour, "contour width");
  const auto bevel = render::bevel::from_raw(markup);
  if (bevel) check(bevel->w >= 0 && bevel->w <= render::bevel::kMaxSize && bevel->h >= 0 &&
                       bevel->h <= render::bevel::kMaxSize,
                   "bevel size");
  const auto lighting = render::light::Lighting::from_raw(markup);
  const auto camera = render::camera::from_raw(markup);
  const auto k = camera ? render::camera::affine(*camera, w, h) : std::nullopt;
  if (k) check(std::fabs(k->determinant()) > 1e-9, "camera transform nearly singular");

  const Path path = outline();
  sheetloom_raster::Context context(kCanvas, kCanvas);
  const Affine transform = Affine::translate(4, 4);
  const sheetloom_color::Rgba colour{200, 60, 30, 220};
  if (extrusion && camera && k) {
    if (const auto undo = k->inverse())
      render::extrude::draw(context, path, *camera, transform * *undo, *k, colour, lighting, w, h, extrusion->height);
  }
  if (contour) render::extrude::draw_contour(context, path, transform, colour, lighting, contour->width);
  if (bevel) {
    render::bevel::draw(context, *bevel, colour, path, {0, 0, w, h}, transform, 1);
    render::bevel::draw(context, *bevel, std::nullopt, path, {0, 0, w, h}, transform, 0.5);
  }
  std::vector<std::uint8_t> pixels(std::size_t(kCanvas) * kCanvas * 4);
  check(context.render(pixels.data(), std::size_t(kCanvas) * 4), "the canvas did not render");
  return 0;
}

// The small vector drawings over empty placeholders and media shapes: a
// table, chart or picture icon, and the play or speaker glyph.
#include <algorithm>
#include <cmath>

#include "geom/curves.h"
#include "render/paint.h"
#include "render/picture.h"
#include "render/stroke.h"

namespace sheetloom_render::paint {

namespace {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

// Circles and arcs are flattened to this many user units.
constexpr double kTolerance = 0.1;

// Joins the points in the given order; closing adds the last edge, so callers leave out a repeat
// of the first point.
Path polygon(std::initializer_list<Point> points) {
  Path path;
  bool first = true;
  for (const Point p : points) {
    if (first) path.move_to(p);
    else path.line_to(p);
    first = false;
  }
  path.close();
  return path;
}

// The points of an arc appended to `path` as a new subpath; closed when
// `closed` (a full circle).
void add_arc(Path& path, Point centre, double radius, double start, double sweep, bool closed) {
  const std::vector<Point> points = sheetloom_geom::flatten_arc(centre, radius, start, sweep, kTolerance);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) path.move_to(points[i]);
    else path.line_to(points[i]);
  }
  // An arc that yields no points leaves `path` as it was, with nothing to close.
  if (closed && !points.empty()) path.close();
}

Path circle(Point centre, double radius) {
  Path path;
  add_arc(path, centre, radius, 0, 2 * sheetloom_geom::kPi, true);
  return path;
}

// Draws with the paint and stroke that `placeholder_icon` has set. `side` must be both the width
// and the height of `box`, since the fractions use it along both axes.
void table_icon(raster::Context& context, const Rect& box, double side) {
  context.stroke_path(rect_path(box));
  Path grid;
  // Lines at one and two thirds in both directions make three by three cells.
  for (const double f : {1.0 / 3, 2.0 / 3}) {
    grid.move_to({box.x0 + side * f, box.y0});
    grid.line_to({box.x0 + side * f, box.y1});
    grid.move_to({box.x0, box.y0 + side * f});
    grid.line_to({box.x1, box.y0 + side * f});
  }
  context.stroke_path(grid);
}

void chart_icon(raster::Context& context, const Rect& box, double side) {
  struct Bar {
    double from, to, height;
  };
  // Fractions of `side`, with heights measured up from the bottom edge: at side 40 the first bar
  // spans 4 to 12 across and is 18 tall.
  for (const Bar bar : {Bar{0.1, 0.3, 0.45}, Bar{0.4, 0.6, 0.8}, Bar{0.7, 0.9, 0.6}})
    context.fill_rect({box.x0 + bar.from * side, box.y1 - bar.height * side, box.x0 + bar.to * side, box.y1});
}

void picture_icon(raster::Context& context, const Rect& box, double side) {
  context.stroke_path(rect_path(box));
  const double x0 = box.x0, y0 = box.y0;
  // Two peaks with a dip between them; y runs down, so the smaller 0.45 is the higher peak.
  // Closing the path runs along the bottom edge.
  context.fill_path(polygon({{x0, box.y1},
                             {x0 + 0.35 * side, y0 + 0.45 * side},
                             {x0 + 0.6 * side, y0 + 0.7 * side},
                             {x0 + 0.75 * side, y0 + 0.55 * side},
                             {box.x1, box.y1}}));
  context.fill_path(circle({x0 + 0.72 * side, y0 + 0.25 * side}, 0.1 * side));
}

}  // namespace

void placeholder_icon(raster::Context& context, model::PhType type, const Rect& rect) {
  // A 400 × 200 shape gives 36. Shapes under about 56 on their shorter side get 10, and those over
  // about 267 get 48.
  const double side = std::clamp(0.18 * std::min(rect.x1 - rect.x0, rect.y1 - rect.y0), 10.0, 48.0);
  // Not-a-number passes through the clamp, because its comparisons are false, and is stopped here.
  if (!std::isfinite(side)) return;
  const double cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
  // The icon's centre sits 0.3 of its side above the shape's centre: 10.8 higher for side 36.
  const double y0 = cy - 0.3 * side - side / 2;
  const Rect box{cx - side / 2, y0, cx + side / 2, y0 + side};
  context.set_paint(color(model::Rgba::opaque(140, 140, 140)));
  context.set_stroke(round_stroke(0.06 * side));
  // Types other than table and chart all get the picture icon.
  if (type == model::PhType::Tbl) table_icon(context, box, side);
  else if (type == model::PhType::Chart) chart_icon(context, box, side);
  else picture_icon(context, box, side);
}

void media_glyph(raster::Context& context, bool video, const Rect& rect) {
  const double cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
  const double m = std::min(rect.x1 - rect.x0, rect.y1 - rect.y0);
  if (video) {
    // All the lengths follow the shorter side: at 100, `u` is 18 and the disc's radius 25.2.
    const double u = 0.18 * m;
    context.set_paint(color(model::Rgba{255, 255, 255, 220}));
    context.fill_path(circle({cx, cy}, 1.4 * u));
    context.set_paint(color(model::Rgba::opaque(30, 30, 30)));
    // The triangle reaches further right than left so that its centroid falls within 0.05 `u` of
    // the disc's centre and it looks centred.
    context.fill_path(polygon({{cx - 0.45 * u, cy - 0.7 * u}, {cx + 0.75 * u, cy}, {cx - 0.45 * u, cy + 0.7 * u}}));
    return;
  }
  // The speaker is laid out on a grid of 48 units across the shorter side: at 96, `u` is 2 and the
  // body runs from 28 left of the centre to 8 right of it.
  const double u = m / 48;
  const model::Rgba blue = model::Rgba::opaque(46, 111, 216);
  context.set_paint(color(blue));
  context.fill_path(polygon({{cx - 14 * u, cy - 6 * u},
                             {cx - 6 * u, cy - 6 * u},
                             {cx + 4 * u, cy - 15 * u},
                             {cx + 4 * u, cy + 15 * u},
                             {cx - 6 * u, cy + 6 * u},
                             {cx - 14 * u, cy + 6 * u}}));
  Path waves;
  // Each arc sweeps from -0.8 to 0.8 radians, symmetric about the horizontal through the speaker's
  // wide edge. They stay open, so stroking draws two separate waves.
  for (const double radius : {9 * u, 15 * u}) add_arc(waves, {cx + 4 * u, cy}, radius, -0.8, 1.6, false);
  context.set_stroke(round_stroke(2.5 * u));
  context.stroke_path(waves);
}

}  // namespace sheetloom_render::paint

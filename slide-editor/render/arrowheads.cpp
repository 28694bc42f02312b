/*
 * Works out the outline of a line's end mark from its tip, direction and width, and paints it. The
 * outline is laid out along a unit vector on the line and its normal, and carries a flag telling
 * whether to fill or stroke it. Drawing follows that flag and sets the fill rule or stroke but no
 * paint, so arrowheads() has to set the paint on the same context first.
 */
#include "render/arrowheads.h"

#include <cmath>

#include "geom/curves.h"
#include "render/paint.h"
#include "render/stroke.h"

namespace sheetloom_render {

using sheetloom_geom::Path;
using sheetloom_geom::Point;

void arrowheads(const sheetloom_raster::Paint* gradient, sheetloom_color::Rgba colour,
                sheetloom_raster::Context& context) {
  if (gradient) {
    context.set_paint(*gradient);
    return;
  }
  // Bytes cannot exceed 255: the packed alpha is the paint's alpha as is.
  context.set_paint(color(colour));
}

namespace {

Path polygon(std::initializer_list<Point> points) {
  Path path;
  bool first = true;
  for (const Point& p : points) {
    if (first)
      path.move_to(p);
    else
      path.line_to(p);
    first = false;
  }
  path.close();
  return path;
}

}  // namespace

std::optional<Arrowhead> arrowhead(const sheetloom_model::style::LineEnd& end, Point tip, Point from, double width) {
  if (end.kind == "none" || !finite(tip) || !finite(from) || !std::isfinite(width)) return std::nullopt;
  const double d = sheetloom_geom::distance(tip, from);
  if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
  const Point u = (tip - from) * (1 / d);
  const Point n{-u.y, u.x};
  const auto [len, wide] = end_size(end, width);
  const Point base = tip - u * len;
  const Point side = n * (wide / 2);

  Arrowhead head;
  if (end.kind == "diamond") {
    // The diamond is centred on the tip, so half its length reaches past the end of the line.
    head.path = polygon({tip + u * (len / 2), tip + side, tip - u * (len / 2), tip - side});
  } else if (end.kind == "stealth") {
    head.path = polygon({tip, base + side, tip - u * (0.6 * len), base - side});
  } else if (end.kind == "oval") {
    // Flattened in the ellipse's own frame, then turned onto the line.
    const auto points = sheetloom_geom::flatten_arc({0, 0}, 1, 0, 2 * sheetloom_geom::kPi,
                                                    0.05 / std::fmax(std::fmax(len, wide) / 2, 1e-9));
    bool first = true;
    for (const Point& q : points) {
      // The unit circle is stretched here, which is why its flattening tolerance was divided by
      // the larger half axis: for len 20 and wide 10 it is 0.005, which grows back to 0.05.
      const Point p = tip + u * (q.x * len / 2) + n * (q.y * wide / 2);
      if (first)
        head.path.move_to(p);
      else
        head.path.line_to(p);
      first = false;
    }
    head.path.close();
  } else if (end.kind == "arrow") {
    const double sigma = std::sin(std::atan2(wide / 2, len));
    // A miter join reaches half the stroke width / sin(half the tip angle) beyond its corner, so
    // the whole chevron moves back by that much and its painted point lands on the tip. With len
    // 4, wide 6 and width 2.4 the sine is 0.6 and the shift 1.2 / 0.6 = 2.
    const double t = sigma > 1e-6 ? std::fmin(std::fmax(width, 0.75) / 2 / sigma, len) : 0;
    const Point back = u * t;
    head.path.move_to(base + side - back);
    head.path.line_to(tip - back);
    head.path.line_to(base - side - back);
    head.stroked = true;
    head.stroke_width = std::fmax(width, 0.75);
  } else {
    head.path = polygon({tip, base + side, base - side});
  }
  return head;
}

void draw_arrowhead(sheetloom_raster::Context& context, const Arrowhead& head) {
  if (!head.stroked) {
    context.set_fill_rule(sheetloom_raster::FillRule::nonzero);
    context.fill_path(head.path);
    return;
  }
  sheetloom_raster::Stroke stroke;
  stroke.width = head.stroke_width;
  stroke.join = sheetloom_raster::LineJoin::miter;
  // A lower limit would cut narrow chevrons off flat, short of the tip that the setback in
  // arrowhead() aims for.
  stroke.miter_limit = 100;
  stroke.start_cap = stroke.end_cap = sheetloom_raster::LineCap::round;
  context.set_stroke(std::move(stroke));
  context.stroke_path(head.path);
}

}  // namespace sheetloom_render

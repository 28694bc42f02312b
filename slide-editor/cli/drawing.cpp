/*
 * Writes a built geometry to a picture file, as SVG text or as a PNG painted with Cairo. Both
 * writers first take the extent from drawn_area, then go through the subpaths in order with the
 * same is_drawn test and the same colours, so extent and content agree. The SVG keeps box units
 * and its quadratic curves; the PNG scales to pixels and sends each subpath through replay into a
 * Cairo context. Either one returns the picture's size with the box's place in it, or a message
 * when it fails.
 */
#include "drawing.h"

#include "json_out.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

namespace slide_editor {

using sheetloom_geom::Geometry;
using sheetloom_geom::PathEl;
using sheetloom_geom::PathFill;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;
using sheetloom_geom::SubPath;
using sheetloom_geom::Verb;

// `cur` follows the pen because a quadratic element holds only its control and end point, while
// the conversion needs the starting point too. `start` keeps the point of the last move for close.
// The context's existing path is not cleared, so a caller that wants this path alone must begin
// with an empty one.
void replay(cairo_t* cr, const sheetloom_geom::Path& path) {
  Point cur{};
  Point start{};
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::move:
        cur = start = el.p[0];
        cairo_move_to(cr, cur.x, cur.y);
        break;
      case Verb::line:
        cur = el.p[0];
        cairo_line_to(cr, cur.x, cur.y);
        break;
      case Verb::quad: {
        // The cubic through the same three points: its controls lie two
        // thirds of the way from each end towards the quadratic's control.
        const Point c1 = cur + (el.p[0] - cur) * (2.0 / 3);
        // With ends (0, 0) and (6, 0) and the control at (3, 6), c1 is (2, 4) and c2 is (4, 4).
        // `cur` may move to the end point only after c1 has been taken from the old one.
        const Point c2 = el.p[1] + (el.p[0] - el.p[1]) * (2.0 / 3);
        cur = el.p[1];
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, cur.x, cur.y);
        break;
      }
      case Verb::cubic:
        cur = el.p[2];
        cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, cur.x, cur.y);
        break;
      case Verb::close:
        cairo_close_path(cr);
        // Closing takes the pen back to where the subpath began, so a quadratic that follows
        // without a move is converted from the right point.
        cur = start;
        break;
    }
  }
}

Rgb fill_colour(PathFill fill) {
  constexpr Rgb kShape{0x44 / 255.0, 0x72 / 255.0, 0xC4 / 255.0};
  // How far a variant moves from the shape's colour towards white or black.
  const auto towards = [&](double target, double amount) {
    // Each channel goes the given share of the way to the target. Red is 68 of 255: lighten gives
    // 68 + 187 * 0.4 = 142.8, and darken gives 68 - 68 * 0.4 = 40.8.
    return Rgb{kShape.r + (target - kShape.r) * amount, kShape.g + (target - kShape.g) * amount,
               kShape.b + (target - kShape.b) * amount};
  };
  switch (fill) {
    case PathFill::lighten: return towards(1, 0.4);
    case PathFill::lightenLess: return towards(1, 0.2);
    case PathFill::darken: return towards(0, 0.4);
    case PathFill::darkenLess: return towards(0, 0.2);
    case PathFill::norm:
    // The writers skip subpaths with fill none before asking for a colour; another caller passing
    // it gets the plain shape colour.
    case PathFill::none: break;
  }
  return kShape;
}

namespace {

// Used for the extent and for the drawing alike. If the two differed, a skipped subpath could
// enlarge the picture or a drawn one could be cut off.
bool is_drawn(const SubPath& sp) { return sp.fill != PathFill::none && !sp.path.empty(); }

// The box and every filled subpath, in box units. A curve that reaches past
// the box by rounding alone (an arc's end a few ulps outside) leaves the
// picture the box's size, so the box keeps its place on the pixel grid.
Rect drawn_area(const Geometry& g, double w, double h) {
  // Negative sizes count as zero, so the area's corners stay in order.
  w = std::max(w, 0.0);
  h = std::max(h, 0.0);
  // The slack grows with the box but never falls below 1e-9. For a box 400 wide it is 4e-7: a
  // curve ending at 400.0000001 leaves the width at 400, one ending at 410 widens the area to 410.
  const double slack = 1e-9 * std::max({w, h, 1.0});
  Rect area{0, 0, w, h};
  for (const SubPath& sp : g.subpaths) {
    if (!is_drawn(sp)) continue;
    if (const auto b = sp.path.bounds()) {
      if (b->x0 < -slack) area.x0 = std::min(area.x0, b->x0);
      if (b->y0 < -slack) area.y0 = std::min(area.y0, b->y0);
      if (b->x1 > w + slack) area.x1 = std::max(area.x1, b->x1);
      if (b->y1 > h + slack) area.y1 = std::max(area.y1, b->y1);
    }
  }
  return area;
}

std::string svg_colour(const Rgb& c) {
  // Clamping holds each value to two hex digits, so the text always fits the buffer: the hash, six
  // digits and the terminator. Rounding to the nearest step brings 0xC4 / 255.0 back to C4.
  const auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
  return buf;
}

// Coordinates are absolute and in box units. A move to the origin, a line to (10, 0) and a close
// give "M 0 0 L 10 0 Z".
std::string svg_path_data(const sheetloom_geom::Path& path) {
  std::string d;
  const auto pt = [&](Point p) { d += json_number(p.x) + " " + json_number(p.y); };
  for (const PathEl& el : path.elements()) {
    if (!d.empty()) d += ' ';
    switch (el.verb) {
      case Verb::move: d += "M "; pt(el.p[0]); break;
      case Verb::line: d += "L "; pt(el.p[0]); break;
      case Verb::quad: d += "Q "; pt(el.p[0]); d += ' '; pt(el.p[1]); break;
      case Verb::cubic: d += "C "; pt(el.p[0]); d += ' '; pt(el.p[1]); d += ' '; pt(el.p[2]); break;
      case Verb::close: d += 'Z'; break;
    }
  }
  return d;
}

Drawn failed(std::string message) { return Drawn{std::nullopt, std::move(message)}; }

}  // namespace

Drawn write_svg(const Geometry& g, double w, double h, const std::string& file) {
  const Rect area = drawn_area(g, w, h);
  const double width = area.x1 - area.x0;
  const double height = area.y1 - area.y0;
  // The viewBox starts at the area's corner, so path coordinates are written unshifted. If a tail
  // reaches x = -20 beside a box 100 wide, the viewBox starts at -20 and is 120 wide, and the
  // returned box runs from 20 to 120.
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    json_number(width) + "\" height=\"" + json_number(height) + "\" viewBox=\"" +
                    json_number(area.x0) + " " + json_number(area.y0) + " " + json_number(width) + " " +
                    json_number(height) + "\">\n";
  for (const SubPath& sp : g.subpaths) {
    if (!is_drawn(sp)) continue;
    svg += "  <path d=\"" + svg_path_data(sp.path) + "\" fill=\"" + svg_colour(fill_colour(sp.fill)) +
           "\" fill-rule=\"" + (sp.even_odd ? "evenodd" : "nonzero") + "\"/>\n";
  }
  svg += "</svg>\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // Opening, writing and flushing are checked in turn. Without the flush, a write error still held
  // back by buffering would surface only after success had been returned.
  if (!out || !out.write(svg.data(), static_cast<std::streamsize>(svg.size())) || !out.flush()) {
    return failed("cannot write " + file);
  }
  // 0 - x rather than -x: a box at the picture's corner reads 0, not -0.
  return Drawn{Picture{width, height, {0 - area.x0, 0 - area.y0, std::max(w, 0.0) - area.x0, std::max(h, 0.0) - area.y0}},
               {}};
}

Drawn write_png(const Geometry& g, double w, double h, double scale, const std::string& file) {
  const Rect area = drawn_area(g, w, h);
  // Whole pixels round the drawing, so the box's corner lands on a pixel
  // corner whatever lies outside the box.
  const double px0 = std::floor(area.x0 * scale);
  const double py0 = std::floor(area.y0 * scale);
  // At scale 2 an area from -3.3 to 50.2 covers -6.6 to 100.4, so px0 is -7 and the width is 101 +
  // 7 = 108 pixels. An empty area still gets one pixel, as an image needs a size.
  const double width = std::max(std::ceil(area.x1 * scale) - px0, 1.0);
  const double height = std::max(std::ceil(area.y1 * scale) - py0, 1.0);
  // Written as "not within the limit" so that a NaN size, for which every comparison is false, is
  // refused too. It must come before the casts to int below.
  if (!(width <= kMaxPngSide && height <= kMaxPngSide)) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "the picture would be %.6g by %.6g pixels; a PNG side may be at most %.0f", width,
                  height, kMaxPngSide);
    return failed(msg);
  }
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height)),
      cairo_surface_destroy);
  const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  // Cairo hands back objects in an error state rather than null, and a context made on a failed
  // surface carries that surface's error, so this one check covers both.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return failed(std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr.get())));
  }
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  // Cairo applies the later call first to the points: they are scaled to pixels, then shifted by
  // whole pixels. In the other order the shift would be scaled as well.
  cairo_translate(cr.get(), -px0, -py0);
  cairo_scale(cr.get(), scale, scale);
  for (const SubPath& sp : g.subpaths) {
    if (!is_drawn(sp)) continue;
    const Rgb c = fill_colour(sp.fill);
    cairo_set_source_rgb(cr.get(), c.r, c.g, c.b);
    cairo_set_fill_rule(cr.get(), sp.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    replay(cr.get(), sp.path);
    // Filling also clears the current path, so the next subpath starts empty under its own colour
    // and rule.
    cairo_fill(cr.get());
  }
  cairo_surface_flush(surface.get());
  if (const cairo_status_t st = cairo_surface_write_to_png(surface.get(), file.c_str()); st != CAIRO_STATUS_SUCCESS) {
    return failed("cannot write " + file + ": " + cairo_status_to_string(st));
  }
  // The box's far edges stay unrounded and may fall inside a pixel; its top-left corner is whole
  // because px0 and py0 are.
  const double bw = std::max(w, 0.0) * scale;
  const double bh = std::max(h, 0.0) * scale;
  return Drawn{Picture{width, height, {0 - px0, 0 - py0, bw - px0, bh - py0}}, {}};
}

}  // namespace slide_editor

// What every geometry operation produces: a shape's outline subpaths with
// their stroke and fill flags, its adjust handles, connection sites and text
// rectangle, all in the units of the box it was built for (origin at the
// box's top-left corner, y downwards); and the pen the preset code draws with.
#pragma once

#include "geom/path.h"

#include <cstdint>
#include <vector>

namespace sheetloom_geom {

// The DrawingML path attribute `fill`. The codes are shared with the file
// reader, which stores a custom path's `fill` with them (absent is norm).
enum class PathFill : std::uint8_t { norm = 0, none = 1, lighten = 2, lightenLess = 3, darken = 4, darkenLess = 5 };

struct SubPath {
  Path path;
  bool stroke = true;     // the outline is drawn along this path
  bool even_odd = false;  // even-odd fill rule; false is non-zero winding
  PathFill fill = PathFill::norm;

  friend bool operator==(const SubPath&, const SubPath&) = default;
};

// An interactive adjust handle: pos = base + v (dx, dy), v the adjust value
// it shows. With both dx and dy non-zero it drives two adjust values: x
// follows `index`, y follows `index` + 1.
struct Handle {
  Point pos;
  Point base;
  double dx = 0;
  double dy = 0;
  unsigned index = 0;
  double min = -1000000;
  double max = 1000000;

  friend bool operator==(const Handle&, const Handle&) = default;
};

struct Geometry {
  std::vector<SubPath> subpaths;  // in drawing order
  std::vector<Handle> handles;
  std::vector<Point> sites;  // connection sites; they carry no angle
  Rect text;                 // the text rectangle

  // True when no subpath is filled (a line, a connector), and for a
  // geometry without subpaths.
  bool is_open() const;
  // Every subpath's elements in order, moves and closes kept.
  Path outline() const;

  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The pen of the preset code: the path being built and the current point,
// which the code keeps in step itself when it pushes elements directly; the
// helpers below keep it in step for it.
struct Pb {
  Path path;
  Point cur;

  void move_to(Point p) { path.move_to(cur = p); }
  void line_to(Point p) { path.line_to(cur = p); }
  void quad_to(Point c, Point p) { path.quad_to(c, cur = p); }
  void cubic_to(Point c1, Point c2, Point p) { path.cubic_to(c1, c2, cur = p); }
  void close() { path.close(); }

  // DrawingML's arcTo with its angles in degrees, taken as parametric
  // angles of the ellipse of radii (wR, hR) that passes through `cur` at
  // stAng. Appends cubics only.
  void arc(double wR, double hR, double stAng, double swAng);
  // Move to the first point, lines to the others, close (only the close for
  // no points).
  void poly(const std::vector<Point>& points);
  // A full ellipse from its rightmost point, clockwise on screen, closed.
  void ellipse(double cx, double cy, double rx, double ry);
  // The finished path; the pen is left empty.
  Path take();
};

}  // namespace sheetloom_geom

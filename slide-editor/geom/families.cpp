/*
 * Turns a box of width w and height h plus a few adjust values into the geometry of whole families
 * of preset shapes. Typically the adjust values, mostly in 100000ths of a side, are clamped,
 * turned into lengths and then into points collected in a Pb. simple() wraps a single path into a
 * Geometry, while shapes with differently filled layers push their subpaths one by one.
 * corner_rect, star and polygon_regular stop earlier and hand back a bare path or points. y grows
 * downward, so angle 270 is the top and a positive sweep runs clockwise. The functions share no
 * state, and each result depends on the arguments.
 */
#include "geom/preset_detail.h"
#include "geom/standard/presets.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sheetloom_geom::preset {

using detail::arc_around;
using detail::clamp;
using detail::kDeg;
using detail::kFloor;

// Walks the box clockwise from the end of the top left corner, so that corner is drawn last. Sizes
// are not limited against w and h here: the caller must keep two neighbouring sizes within their
// shared side, or the edge between them runs backwards.
Path corner_rect(const std::array<Corner, 4>& corners, double w, double h) {
  double s[4];
  // A square corner counts as size 0 whatever size it carries, and a negative size becomes 0, so
  // the edges below can use s[i] without looking at the kind.
  for (int i = 0; i < 4; ++i) s[i] = corners[i].kind == CornerKind::square ? 0 : std::max(corners[i].size, 0.0);
  const auto kind = [&](int i) { return corners[i].kind; };
  // A round corner of size 0 adds nothing; a snip of size 0 still adds its
  // (zero-length) line, so every snip corner has the same elements.
  const auto round = [&](int i) { return kind(i) == CornerKind::round && s[i] > 0; };
  enum { TL, TR, BR, BL };
  Pb pb;
  pb.move_to({s[TL], 0});
  pb.line_to({w - s[TR], 0});
  if (kind(TR) == CornerKind::snip) pb.line_to({w, s[TR]});
  // The arc starts where the top edge ended, at angle 270, and sweeps 90 to the right edge. The
  // other corners do the same a quarter turn further on each time, which keeps the outline
  // connected.
  if (round(TR)) arc_around(pb, {w - s[TR], s[TR]}, s[TR], s[TR], 270, 90);
  pb.line_to({w, h - s[BR]});
  if (kind(BR) == CornerKind::snip) pb.line_to({w - s[BR], h});
  if (round(BR)) arc_around(pb, {w - s[BR], h - s[BR]}, s[BR], s[BR], 0, 90);
  pb.line_to({s[BL], h});
  if (kind(BL) == CornerKind::snip) pb.line_to({0, h - s[BL]});
  if (round(BL)) arc_around(pb, {s[BL], h - s[BL]}, s[BL], s[BL], 90, 90);
  pb.line_to({0, s[TL]});
  if (kind(TL) == CornerKind::snip) pb.line_to({s[TL], 0});
  if (round(TL)) arc_around(pb, {s[TL], s[TL]}, s[TL], s[TL], 180, 90);
  pb.close();
  return pb.take();
}

// Directions 0 to 3 point right, left, up and down, and any larger value also points down. All
// lengths are worked out once along the arrow (L) and across it (A), and the switch only places
// them. For a 200 by 100 arrow to the right with both values 50000, the shaft runs from y 25 to 75
// and the head is 50 long, starting at x 150.
Geometry arrow(std::uint8_t direction, double w, double h, double adj1, double adj2) {
  const bool along_x = direction < 2;
  const double L = along_x ? w : h;
  const double A = along_x ? h : w;
  const double ss = std::min(w, h);
  const double a1 = clamp(adj1, 0, 100000);
  // The head is measured in 100000ths of the shorter side but may take up the whole length. A 200
  // by 100 arrow to the right therefore allows up to 200000. kFloor keeps the division defined
  // when a side is 0.
  const double max_adj2 = L * 100000 / std::max(ss, kFloor);
  const double a2 = clamp(adj2, 0, max_adj2);
  const double head = std::min(ss * a2 / 100000, L);
  const double half = A / 2;
  const double dy = A * a1 / 200000;
  const double e1 = half - dy, e2 = half + dy;
  const double hb = L - head;
  // The text may reach into the head up to where the slanted edge crosses the shaft's edge line.
  // In the 200 by 100 example that is 150 + 50 * 25 / 50 = 175.
  const double tx = hb + head * e1 / std::max(half, kFloor);

  std::vector<Point> outline;
  Rect text;
  Point base1, tip, step2;
  switch (direction) {
    case 0:
      outline = {{0, e1}, {hb, e1}, {hb, 0}, {w, half}, {hb, h}, {hb, e2}, {0, e2}};
      text = {0, e1, tx, e2};
      base1 = {hb, h / 2};
      tip = {w, h / 2};
      // Movement of the second handle per unit of adj2. It points from the tip back towards the
      // base of the head, so its sign is opposite to the arrow's direction.
      step2 = {-ss / 100000, 0};
      break;
    case 1:
      outline = {{w, e1}, {w - hb, e1}, {w - hb, 0}, {0, half}, {w - hb, h}, {w - hb, e2}, {w, e2}};
      text = {w - tx, e1, w, e2};
      base1 = {w - hb, h / 2};
      tip = {0, h / 2};
      step2 = {ss / 100000, 0};
      break;
    case 2:
      outline = {{e1, h}, {e1, h - hb}, {0, h - hb}, {half, 0}, {w, h - hb}, {e2, h - hb}, {e2, h}};
      text = {e1, h - tx, e2, h};
      base1 = {w / 2, h - hb};
      tip = {w / 2, 0};
      step2 = {0, ss / 100000};
      break;
    default:
      outline = {{e1, 0}, {e1, hb}, {0, hb}, {half, h}, {w, hb}, {e2, hb}, {e2, 0}};
      text = {e1, 0, e2, tx};
      base1 = {w / 2, hb};
      tip = {w / 2, h};
      step2 = {0, -ss / 100000};
      break;
  }
  Pb pb;
  pb.poly(outline);
  Geometry g = simple(pb.take(), text, w, h);
  // Half the shaft thickness per unit of adj1, so the first handle sits on the shaft's edge where
  // the head begins. It uses the clamped a1 and so stays on the shape.
  const Point step1 = along_x ? Point{0, -A / 200000} : Point{-A / 200000, 0};
  g.handles.push_back({base1 + step1 * a1, base1, step1.x, step1.y, 0, 0, 100000});
  // The second handle shows the value as given, so it can stand outside
  // the shape when the value is past its range.
  if (head > kFloor) g.handles.push_back({tip + step2 * adj2, tip, step2.x, step2.y, 1, 0, max_adj2});
  return g;
}

// Same shaft as arrow(), with a head at both ends and no handles. The text rectangle covers just
// the shaft between the heads and does not reach into them.
Geometry double_arrow(bool vertical, double w, double h, double adj1, double adj2) {
  const double L = vertical ? h : w;
  const double A = vertical ? w : h;
  const double ss = std::min(w, h);
  // Each head gets at most half the length, so the two can meet but not overlap. At 200 by 100, an
  // adj2 of 150000 asks for 150 and gets 100, which leaves a shaft of no length.
  const double head = std::min(ss * std::max(adj2, 0.0) / 100000, L / 2);
  const double a1 = clamp(adj1, 0, 100000);
  const double dy = A * a1 / 200000;
  const double e1 = A / 2 - dy, e2 = A / 2 + dy;
  const double hc = w / 2, vc = h / 2;
  Pb pb;
  if (!vertical) {
    pb.poly({{0, vc}, {head, 0}, {head, e1}, {w - head, e1}, {w - head, 0}, {w, vc}, {w - head, h}, {w - head, e2},
             {head, e2}, {head, h}});
    return simple(pb.take(), {head, e1, w - head, e2}, w, h);
  }
  pb.poly({{hc, 0}, {0, head}, {e1, head}, {e1, h - head}, {0, h - head}, {hc, h}, {w, h - head}, {e2, h - head},
           {e2, head}, {w, head}});
  return simple(pb.take(), {e1, head, e2, h - head}, w, h);
}

namespace {

// The speech bubbles' two-axis handle: x follows adj1, y the next value.
Handle tip_handle(Point tip, double w, double h) {
  // The handle rests at the centre of the box when both values are 0 and moves by 1/100000 of the
  // width or height per unit. The wide range lets the tip be dragged up to ten box sizes away from
  // the centre.
  return {tip, {w / 2, h / 2}, w / 100000, h / 100000, 0, -1000000, 1000000};
}

}  // namespace

// A box, rounded when radius is above 0, whose outline detours to the tip on one side. The adjust
// values give the tip's offset from the centre, so 0, 0 is the centre itself. A tip strictly
// inside the box draws no wedge but still gets its handle.
Geometry wedge_rect(double w, double h, double adj1, double adj2, double radius) {
  const double hc = w / 2, vc = h / 2;
  const Point tip{hc + w * adj1 / 100000, vc + h * adj2 / 100000};
  const bool inside = tip.x > 0 && tip.x < w && tip.y > 0 && tip.y < h;
  // Limiting the radius to half of each side keeps opposite corner arcs from overlapping.
  const double r = std::min({radius, w / 2, h / 2});
  // Offsets are compared as fractions of the box, so its diagonals decide the side, and a tie goes
  // to top or bottom. With a 400 by 100 box and values -60000 and 80000 the tip is (-40, 130).
  // Then fx is -0.6 and fy 0.8, so the wedge leaves from the bottom although the tip is also left
  // of the box.
  const double fx = (tip.x - hc) / std::max(w, kFloor);
  const double fy = (tip.y - vc) / std::max(h, kFloor);
  enum Side { kNone, kTop, kRight, kBottom, kLeft } side = kNone;
  if (!inside) {
    if (std::fabs(fx) > std::fabs(fy)) {
      side = fx > 0 ? kRight : kLeft;
    } else if (fy != 0) {
      side = fy > 0 ? kBottom : kTop;
    }
  }
  // The standard's wedge bases: 2/12..5/12 left of or above the centre,
  // 5/12..9/12 otherwise (not the mirror image).
  const double bx1 = tip.x < hc ? 2 * w / 12 : 5 * w / 12, bx2 = tip.x < hc ? 5 * w / 12 : 9 * w / 12;
  const double by1 = tip.y < vc ? 2 * h / 12 : 5 * h / 12, by2 = tip.y < vc ? 5 * h / 12 : 9 * h / 12;

  Pb pb;
  pb.move_to({r, 0});
  if (side == kTop) {
    pb.line_to({bx1, 0});
    pb.line_to(tip);
    pb.line_to({bx2, 0});
  }
  pb.line_to({w - r, 0});
  if (r > 0) arc_around(pb, {w - r, r}, r, r, 270, 90);
  if (side == kRight) {
    pb.line_to({w, by1});
    pb.line_to(tip);
    pb.line_to({w, by2});
  }
  pb.line_to({w, h - r});
  if (r > 0) arc_around(pb, {w - r, h - r}, r, r, 0, 90);
  if (side == kBottom) {
    // The outline runs right to left along the bottom, so the base point further right comes
    // first. The left side likewise takes by2 before by1. Swapping them would make the wedge cross
    // itself.
    pb.line_to({bx2, h});
    pb.line_to(tip);
    pb.line_to({bx1, h});
  }
  pb.line_to({r, h});
  if (r > 0) arc_around(pb, {r, h - r}, r, r, 90, 90);
  if (side == kLeft) {
    pb.line_to({0, by2});
    pb.line_to(tip);
    pb.line_to({0, by1});
  }
  pb.line_to({0, r});
  if (r > 0) arc_around(pb, {r, r}, r, r, 180, 90);
  pb.close();
  // 0.29289 is 1 - 1/sqrt(2), the distance from the box edge to the middle of a corner arc for
  // radius 1. The corners of the text rectangle thus touch the arcs: radius 100 gives an inset of
  // about 29.3.
  const double i = 0.29289 * r;
  Geometry g = simple(pb.take(), {i, i, w - i, h - i}, w, h);
  g.handles.push_back(tip_handle(tip, w, h));
  return g;
}

// Returns 2 * n points clockwise from the top, outer tips at even indices and inner corners at odd
// ones. ratio is the inner radius as a share of the outer one. With n of 0 the list is empty.
std::vector<Point> star(unsigned n, double w, double h, double ratio) {
  // Some stars do not reach the box sides when drawn on the inscribed ellipse, so hf and vf
  // stretch them. For five tips the widest is at cos(18°) = 0.95106, and 0.95106 * 1.05146 is 1.
  // Vertically, with h of 100, centre and radius are both 55.28, so the lower tips land at 55.28 +
  // 55.28 * 0.80902 = 100.
  double hf = 1, vf = 1;
  switch (n) {
    case 5: hf = 1.05146, vf = 1.10557; break;
    case 6: hf = 1.1547; break;
    case 7: hf = 1.02572, vf = 1.0521; break;
    case 10: hf = 1.05146; break;
    default: break;
  }
  std::vector<Point> points;
  points.reserve(2 * n);
  for (unsigned i = 0; i < 2 * n; ++i) {
    const double angle = (double(i) * 180 / n - 90) * kDeg;
    const double factor = i % 2 == 0 ? 1 : ratio;
    points.push_back({w / 2 + w / 2 * hf * factor * std::cos(angle), h / 2 * vf + h / 2 * vf * factor * std::sin(angle)});
  }
  return points;
}

// Derives the rectangle from the inner corners that star() places, so the stretch factors for five
// tips must stay the same in both. Other counts than 4 and 5 give no rectangle, and the caller has
// to choose one.
std::optional<Rect> star_text_rect(unsigned n, double w, double h, double ratio) {
  const double hc = w / 2, vc = h / 2;
  if (n == 5) {
    const double svc = vc * 1.10557;
    const double ih = ratio * svc;
    // 0.95106 is cos(18°), the widest inner corner, and 0.80902 is cos(36°), the height of the
    // upper two. The lowest inner corner lies straight below the centre, hence svc + ih.
    const double sx = w / 2 * 1.05146 * ratio * 0.9510565162951535;
    return Rect{hc - sx, svc - ih * 0.8090169943749475, hc + sx, svc + ih};
  }
  if (n == 4) {
    // The inner corners of a four-point star lie at 45 degrees, so they are exactly the corners of
    // this rectangle.
    const double sx = w / 2 * ratio * 0.7071067811865476;
    const double sy = h / 2 * ratio * 0.7071067811865475;
    return Rect{hc - sx, vc - sy, hc + sx, vc + sy};
  }
  return std::nullopt;
}

// Places the points on a unit circle from angle start, measures their bounds and stretches them to
// fill the box exactly. A triangle started at -90 spans 1.732 by 1.5 and becomes (w/2, 0), (w, h),
// (0, h). The stretch means that sides are generally not equal in the result.
std::vector<Point> polygon_regular(unsigned n, double w, double h, double start) {
  std::vector<Point> points;
  points.reserve(n);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (unsigned i = 0; i < n; ++i) {
    const double a = (start + double(i) * 360 / n) * kDeg;
    const Point p{std::cos(a), std::sin(a)};
    points.push_back(p);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // A single point, or two points on a level line, has no extent in some direction beyond rounding
  // noise. Scale 0 then puts the points at 0 instead of dividing by almost nothing.
  const double sx = x1 - x0 > 1e-12 ? w / (x1 - x0) : 0;
  const double sy = y1 - y0 > 1e-12 ? h / (y1 - y0) : 0;
  for (Point& p : points) p = {(p.x - x0) * sx, (p.y - y0) * sy};
  return points;
}

namespace {

Geometry math_plus(double w, double h, double adj1, double xl, double xr) {
  const double ss = std::min(w, h), hc = w / 2, vc = h / 2;
  // 73490 is also the share of the box that the arms span. At this limit the bar is as thick as
  // the shorter arm is long, so the inner corners never pass the ends. At 100 by 100 with adj1
  // 20000, the vertical bar runs from x 40 to 60.
  const double a1 = clamp(adj1, 0, 73490);
  const double dx2 = ss * a1 / 200000, dy1 = h * 73490 / 200000;
  const double x2 = hc - dx2, x3 = hc + dx2, y1 = vc - dy1, y2 = vc - dx2, y3 = vc + dx2, y4 = vc + dy1;
  Pb pb;
  pb.poly({{xl, y2}, {x2, y2}, {x2, y1}, {x3, y1}, {x3, y2}, {xr, y2}, {xr, y3}, {x3, y3}, {x3, y4}, {x2, y4},
           {x2, y3}, {xl, y3}});
  return simple(pb.take(), {xl, y2, xr, y3}, w, h);
}

Geometry math_minus(double w, double h, double adj1, double xl, double xr) {
  const double vc = h / 2, dy = h * clamp(adj1, 0, 100000) / 200000;
  Pb pb;
  pb.poly({{xl, vc - dy}, {xr, vc - dy}, {xr, vc + dy}, {xl, vc + dy}});
  return simple(pb.take(), {xl, vc - dy, xr, vc + dy}, w, h);
}

Geometry math_equal(double w, double h, double adj1, double adj2, double xl, double xr) {
  const double vc = h / 2;
  const double a1 = clamp(adj1, 0, 36745);
  // Two bars and the gap must fit in the height, so the gap gets what the bars leave. With adj1
  // 30000 and adj2 60000 the gap is cut to 40000, and for h of 100 the bars fill 0 to 30 and 70 to
  // 100.
  const double a2 = clamp(adj2, 0, std::max(100000 - 2 * a1, 0.0));
  const double dy1 = h * a1 / 100000, dy2 = h * a2 / 200000;
  const double y2 = vc - dy2, y1 = y2 - dy1, y3 = vc + dy2, y4 = y3 + dy1;
  Pb pb;
  pb.poly({{xl, y1}, {xr, y1}, {xr, y2}, {xl, y2}});
  pb.poly({{xl, y3}, {xr, y3}, {xr, y4}, {xl, y4}});
  return simple(pb.take(), {xl, y1, xr, y4}, w, h);
}

Geometry math_divide(double w, double h, double adj1, double adj2, double adj3, double xl, double xr) {
  const double hc = w / 2, vc = h / 2;
  // The limits depend on each other, so the order matters: bar thickness first, then dot radius,
  // then gap. Together a1 + 2 * a2 + 4 * a3 stays within 73490. With a1 20000 and a3 10000, the
  // gap can be at most 13490.
  const double a1 = clamp(adj1, 1000, 36745);
  // The first limit leaves room for two dots in the height, and the second keeps a dot no wider
  // than the bar. The floor of 1000 keeps the upper bound of the next clamp from falling below its
  // lower bound in a very narrow box.
  const double max_adj3 = std::max(std::min((73490 - a1) / 4, 36745 * w / std::max(h, kFloor)), 1000.0);
  const double a3 = clamp(adj3, 1000, max_adj3);
  const double a2 = clamp(adj2, 0, std::max(73490 - 4 * a3 - a1, 0.0));
  const double dy1 = h * a1 / 200000, yg = h * a2 / 100000, rad = h * a3 / 100000;
  const double y3 = vc - dy1, y4 = vc + dy1, y1 = y3 - yg - 2 * rad;
  Pb pb;
  pb.ellipse(hc, y1 + rad, rad, rad);
  pb.ellipse(hc, h - y1 - rad, rad, rad);
  pb.poly({{xl, y3}, {xr, y3}, {xr, y4}, {xl, y4}});
  return simple(pb.take(), {xl, y3, xr, y4}, w, h);
}

Geometry math_not_equal(double w, double h, double adj1, double adj2, double adj3, double xl, double xr) {
  const double hc = w / 2, vc = h / 2;
  const double a1 = clamp(adj1, 0, 50000);
  // The slash angle is in 60000ths of a degree and limited to 70 to 110 degrees. cadj2 is the lean
  // from upright: 6600000 gives 20 degrees, with the top leaning right.
  const double cr_ang = clamp(adj2, 4200000, 6600000);
  const double a3 = clamp(adj3, 0, std::max(100000 - 2 * a1, 0.0));
  const double dy1 = h * a1 / 100000, dy2 = h * a3 / 200000;
  const double y2 = vc - dy2, y1 = y2 - dy1, y3 = vc + dy2, y4 = y3 + dy1;
  const double hd = std::max(vc, kFloor);
  const double cadj2 = cr_ang - 5400000;
  const double xadj2 = hd * std::tan(cadj2 / 60000 * kDeg);
  const double len = std::hypot(xadj2, hd);
  // dy1 is the slash's thickness measured square to it, and bhw is the wider cut that a horizontal
  // line makes through it. left_edge() gives the left end of that cut at height y, and adding bhw
  // gives the right end.
  const double bhw = dy1 * len / hd;
  const double x7 = hc + xadj2 - bhw / 2;
  const auto left_edge = [&](double y) { return x7 - y * xadj2 / hd; };
  const double s1 = left_edge(y1), s2 = left_edge(y2), s3 = left_edge(y3), s4 = left_edge(y4);
  const double dx7 = dy1 * hd / len, dy3 = dy1 * xadj2 / len;
  double rx, ry, lx, ly;
  // The slash ends are cut square, so just one corner of a leaning end touches the top edge: the
  // left one when it leans right, otherwise the right one. The other lies lower by the size of
  // dy3. The bottom end reuses both corners mirrored through the centre.
  if (cadj2 > 0) {
    rx = x7 + dx7, ry = dy3, lx = x7, ly = 0;
  } else {
    rx = x7 + bhw, ry = 0, lx = x7 + bhw - dx7, ly = -dy3;
  }
  Pb pb;
  // Bars and slash form one closed outline that turns at each crossing, so no edges are drawn
  // inside the sign where they meet.
  pb.poly({{xl, y1}, {s1, y1}, {lx, ly}, {rx, ry}, {s1 + bhw, y1}, {xr, y1}, {xr, y2}, {s2 + bhw, y2},
           {s3 + bhw, y3}, {xr, y3}, {xr, y4}, {s4 + bhw, y4}, {w - lx, h - ly}, {w - rx, h - ry}, {s4, y4}, {xl, y4},
           {xl, y3}, {s3, y3}, {s2, y2}, {xl, y2}});
  return simple(pb.take(), {xl, y1, xr, y4}, w, h);
}

Geometry math_multiply(double w, double h, double adj1) {
  const double ss = std::min(w, h), hc = w / 2, vc = h / 2;
  const double a1 = clamp(adj1, 0, 51965);
  const double th = ss * a1 / 100000;
  const double ang = std::atan2(h, w);
  // Each arm runs along a diagonal of the box and stops 0.240175 of its length before either
  // corner. The remaining 0.51965 is the same share that limits adj1.
  const double lM = std::hypot(w, h) * 0.48035;
  const double xM = std::cos(ang) * lM / 2, yM = std::sin(ang) * lM / 2;
  // Half the thickness, turned square to the diagonal, gives the two corners A and B of an arm's
  // end. At 100 by 100 with adj1 20000, A is about (16.9, 31.1) and B (31.1, 16.9).
  const double dxAM = std::sin(ang) * th / 2, dyAM = std::cos(ang) * th / 2;
  const double xA = xM - dxAM, yA = yM + dyAM, xB = xM + dxAM, yB = yM - dyAM;
  const double ta = std::max(std::tan(ang), kFloor);
  // Follows the arm's edge from B to the vertical centre line, which gives the notch between the
  // upper arms. xFE does the same from A to the horizontal centre line. In the example both
  // notches lie at about 35.9.
  const double yC = yB + ta * (hc - xB);
  const double xD = w - xB, xE = w - xA;
  const double xFE = (vc - yA) / ta;
  const double xF = xE - xFE, xL = xA + xFE;
  const double yG = h - yA, yH = h - yB, yI = h - yC;
  Pb pb;
  pb.poly({{xA, yA}, {xB, yB}, {hc, yC}, {xD, yB}, {xE, yA}, {xF, vc}, {xE, yG}, {xD, yH}, {hc, yI}, {xB, yH},
           {xA, yG}, {xL, vc}});
  return simple(pb.take(), {xA, yB, xE, yH}, w, h);
}

}  // namespace

Geometry math(std::string_view name, double w, double h, double adj1, double adj2, double adj3) {
  // The signs built on xl and xr span 73.49% of the width, centred: 13.255 to 86.745 for w of 100.
  // The multiply sign takes its extent from the diagonals instead. It is also what a name without
  // a match draws.
  const double dx1 = w * 73490 / 200000;
  const double xl = w / 2 - dx1, xr = w / 2 + dx1;
  if (name == "mathPlus") return math_plus(w, h, adj1, xl, xr);
  if (name == "mathMinus") return math_minus(w, h, adj1, xl, xr);
  if (name == "mathEqual") return math_equal(w, h, adj1, adj2, xl, xr);
  if (name == "mathDivide") return math_divide(w, h, adj1, adj2, adj3, xl, xr);
  if (name == "mathNotEqual") return math_not_equal(w, h, adj1, adj2, adj3, xl, xr);
  return math_multiply(w, h, adj1);
}

Geometry cloud(std::string_view name, double w, double h, double adj1, double adj2) {
  // The standard's cloud is drawn in a 43200 frame, its arcs converted
  // there, and scaled onto the box afterwards.
  StdShape s = standard::cloud(AdjLookup({}, {}), w, h);
  const Affine to_box = Affine::scale(w / 43200, h / 43200);
  // The scaling has to come before the paths are moved into the geometry below.
  for (StdPath& p : s.paths) p.path.transform(to_box);
  Geometry g;
  g.subpaths.push_back(detail::sub(std::move(s.paths[0]), true, PathFill::norm));
  g.sites = mid_sites(w, h);
  g.text = s.text;
  // The plain cloud gets the second path as unfilled lines on top. A callout leaves it out and
  // gets bubbles and a handle instead.
  if (name != "cloudCallout") {
    g.subpaths.push_back(detail::sub(std::move(s.paths[1]), true, PathFill::none));
    return g;
  }
  const Point centre{w / 2, h / 2};
  const Point tip{centre.x + w * adj1 / 100000, centre.y + h * adj2 / 100000};
  const Point d = tip - centre;
  const auto strictly_inside = [&](Point c) { return c.x > 0.1 * w && c.x < 0.9 * w && c.y > 0.1 * h && c.y < 0.9 * h; };
  Pb pb;
  // Bubbles sit at 55%, 75% and 95% of the way from the centre to the tip and shrink towards it.
  // The first two are skipped while their centre lies in the middle 80% of the box, and the last
  // is always drawn. In a 100 by 100 box with the tip at (50, 110), the centres are at y 83, 95
  // and 107, so the first is skipped.
  for (auto [k, r] : {std::pair{0.55, 0.06}, std::pair{0.75, 0.045}}) {
    const Point c = centre + d * k;
    if (!strictly_inside(c)) pb.ellipse(c.x, c.y, r * w, r * h);
  }
  const Point last = centre + d * 0.95;
  pb.ellipse(last.x, last.y, 0.03 * w, 0.03 * h);
  g.subpaths.push_back(detail::sub(pb.take()));
  g.handles.push_back(tip_handle(tip, w, h));
  return g;
}

// The lowest bit of kind picks the variant: even puts the band below the ends' top edge, odd
// mirrors everything top to bottom. dy is how far band and ends are shifted against each other.
Geometry ribbon(std::uint8_t kind, double w, double h, double adj1, double adj2) {
  const double a1 = clamp(adj1, 0, 33333), a2 = clamp(adj2, 25000, 75000);
  const double dy = h * a1 / 100000;
  // The band is centred and its ends tuck e / 2 behind it on each side. With w of 800 and a2
  // 50000, the band runs from 200 to 600 and the left end reaches 250. At the limit of 75000 the
  // band's edge falls at w / 8, exactly on the tip of the notch.
  const double x2 = (w - w * a2 / 100000) / 2, x9 = w - x2;
  const double e = w / 8, xe = x2 + e / 2, xf = x9 - e / 2;
  Pb ends, folds, band;
  Rect text;
  if ((kind & 1) == 0) {
    ends.poly({{0, 0}, {xe, 0}, {xe, h - dy}, {0, h - dy}, {e, (h - dy) / 2}});
    ends.poly({{w, 0}, {xf, 0}, {xf, h - dy}, {w, h - dy}, {w - e, (h - dy) / 2}});
    folds.poly({{x2, dy}, {xe, dy}, {xe, 0}});
    folds.poly({{x9, dy}, {xf, dy}, {xf, 0}});
    band.poly({{x2, dy}, {x9, dy}, {x9, h}, {x2, h}});
    text = {x2, dy, x9, h};
  } else {
    ends.poly({{0, dy}, {xe, dy}, {xe, h}, {0, h}, {e, (h + dy) / 2}});
    ends.poly({{w, dy}, {xf, dy}, {xf, h}, {w, h}, {w - e, (h + dy) / 2}});
    folds.poly({{x2, h - dy}, {xe, h - dy}, {xe, h}});
    folds.poly({{x9, h - dy}, {xf, h - dy}, {xf, h}});
    band.poly({{x2, 0}, {x9, 0}, {x9, h - dy}, {x2, h - dy}});
    text = {x2, 0, x9, h - dy};
  }
  Geometry g;
  // Ends, folds and band are separate subpaths because the folds take a darker fill. The band
  // comes last since it overlaps the ends between x2 and xe and has to cover them.
  g.subpaths.push_back(detail::sub(ends.take()));
  g.subpaths.push_back(detail::sub(folds.take(), true, PathFill::darkenLess));
  g.subpaths.push_back(detail::sub(band.take()));
  g.sites = mid_sites(w, h);
  g.text = text;
  return g;
}

// Odd kinds lay the roll along the top, even kinds along the left side. The second branch is the
// first with x and y exchanged, so a change to one needs the same change in the other. The roll is
// at most a quarter of the shorter side thick.
Geometry scroll(std::uint8_t kind, double w, double h, double adj) {
  const double ss = std::min(w, h), hc = w / 2, vc = h / 2;
  const double ch = ss * clamp(adj, 0, 25000) / 100000, ch2 = ch / 2, ch4 = ch / 4;
  Pb body, curls;
  Rect text;
  if (kind & 1) {
    body.poly({{ch2, ch}, {w - ch2, ch}, {w - ch2, h - ch2}, {ch2, h - ch2}});
    body.ellipse(hc, ch2, hc, ch2);
    curls.ellipse(ch2, h - ch2, ch2, ch2);
    curls.ellipse(w - ch, ch2, ch4, ch4);
    // Starts at the full roll thickness ch, so the text stays clear of the roll.
    text = {ch2, ch, w - ch2, h - ch2};
  } else {
    body.poly({{ch, ch2}, {w - ch2, ch2}, {w - ch2, h - ch2}, {ch, h - ch2}});
    body.ellipse(ch2, vc, ch2, vc);
    curls.ellipse(w - ch2, ch2, ch2, ch2);
    curls.ellipse(ch2, h - ch, ch4, ch4);
    text = {ch, ch2, w - ch2, h - ch2};
  }
  Geometry g;
  g.subpaths.push_back(detail::sub(body.take()));
  g.subpaths.push_back(detail::sub(curls.take(), true, PathFill::darkenLess));
  g.sites = mid_sites(w, h);
  g.text = text;
  return g;
}

}  // namespace sheetloom_geom::preset

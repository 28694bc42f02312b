/*
 * Draws the callout arrows, curved and circular arrows, the swoosh and the curved ribbons, and
 * supplies the ring and ribbon geometry they rest on. Builders first turn adjust values into
 * lengths, where later limits depend on earlier results, so the order of those steps matters.
 * Shapes with several directions are worked out in one frame and then swapped, mirrored or turned
 * into place. Circular arrows get their heads from Ring::head and join them with arcs whose sweeps
 * are measured from the pen's position. In layered shapes the subpath order is the paint order, so
 * front parts are pushed last.
 */
#include "geom/preset_detail.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sheetloom_geom::preset::extra {

namespace arrows_and_ribbons {

using detail::arc_around;
using detail::clamp;
using detail::kDeg;
using detail::kFloor;
using detail::sub;

// leftRightArrowCallout and upDownArrowCallout, drawn along x and swapped
// onto y for the vertical one.
Geometry two_way_arrow_callout(std::string_view name, const AdjLookup& adj, double w, double h) {
  const bool vertical = name == "upDownArrowCallout";
  const double L = vertical ? h : w, A = vertical ? w : h, ss = std::min(w, h);
  // The limits chain: the half head width fits the cross size, the shaft fits the head, the head
  // length fits half the length, and the box takes at most what the heads leave. For 200 by 100
  // with values 25000, 25000, 25000 and 50000: dx2 is 25, sh 12.5, ah 25 and box 100, so the box
  // runs from x = 50 to 150.
  const double dx2 = std::min(ss * std::max(adj(1), 0.0) / 100000, A / 2);
  const double sh = std::min(ss * std::max(adj(0), 0.0) / 100000, 2 * dx2) / 2;
  const double ah = std::min(ss * std::max(adj(2), 0.0) / 100000, L / 2);
  const double box = std::min(L * std::max(adj(3), 0.0) / 100000, L - 2 * ah);
  const double x2 = (L - box) / 2, x3 = (L + box) / 2, c = A / 2;
  const auto place = [&](Point p) { return vertical ? Point{p.y, p.x} : p; };
  std::vector<Point> points;
  for (Point p : {Point{0, c}, {ah, c - dx2}, {ah, c - sh}, {x2, c - sh}, {x2, 0}, {x3, 0}, {x3, c - sh},
                  {L - ah, c - sh}, {L - ah, c - dx2}, {L, c}, {L - ah, c + dx2}, {L - ah, c + sh}, {x3, c + sh},
                  {x3, A}, {x2, A}, {x2, c + sh}, {ah, c + sh}, {ah, c + dx2}}) {
    points.push_back(place(p));
  }
  const Point a = place({x2, 0}), b = place({x3, A});
  Pb pb;
  pb.poly(points);
  return simple(pb.take(), {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}, w, h);
}

Geometry quad_arrow_callout(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), hc = w / 2, vc = h / 2;
  const double dx2 = std::min(ss * std::max(adj(1), 0.0) / 100000, ss / 2);
  const double shaft = std::min(ss * std::max(adj(0), 0.0) / 100000, 2 * dx2), sh = shaft / 2;
  const double ah = std::min(ss * std::max(adj(2), 0.0) / 100000, ss / 2);
  const double a4 = clamp(adj(3), 0, 100000);
  // The box is never narrower than the shaft that leaves it.
  const double bw = std::max(std::min(w * a4 / 100000, w - 2 * ah), shaft);
  // The shaft limit is applied last, so it wins even when the fourth value is 0; the box edges
  // then fall in line with the shafts. In a 100 by 100 box with three values of 20000 and a fourth
  // of 50000, the box is 50 wide and the shaft 20.
  const double bh = std::max(std::min(h * a4 / 100000, h - 2 * ah), shaft);
  const double xl = hc - bw / 2, xr = hc + bw / 2, yt = vc - bh / 2, yb = vc + bh / 2;
  Pb pb;
  // The outline starts at the left tip and goes clockwise through the top, right and bottom
  // arrows.
  pb.poly({{0, vc},           {ah, vc - dx2},     {ah, vc - sh},      {xl, vc - sh},      {xl, yt},
           {hc - sh, yt},     {hc - sh, ah},      {hc - dx2, ah},     {hc, 0},            {hc + dx2, ah},
           {hc + sh, ah},     {hc + sh, yt},      {xr, yt},           {xr, vc - sh},      {w - ah, vc - sh},
           {w - ah, vc - dx2}, {w, vc},           {w - ah, vc + dx2}, {w - ah, vc + sh},  {xr, vc + sh},
           {xr, yb},          {hc + sh, yb},      {hc + sh, h - ah},  {hc + dx2, h - ah}, {hc, h},
           {hc - dx2, h - ah}, {hc - sh, h - ah}, {hc - sh, yb},      {xl, yb},           {xl, vc + sh},
           {ah, vc + sh},     {ah, vc + dx2}});
  return simple(pb.take(), {xl, yt, xr, yb}, w, h);
}

// Two bands along a quarter ellipse, drawn for the right-pointing arrow in
// a frame L along by T across, then turned into place.
Geometry curved_arrow(std::string_view name, const AdjLookup& adj, double w, double h) {
  const bool along_x = name == "curvedRightArrow" || name == "curvedLeftArrow";
  const double L = along_x ? w : h, T = along_x ? h : w, ss = std::min(w, h);
  const double ah = std::min(ss * std::max(adj(2), 0.0) / 100000, L);
  // The angle at which the ellipse, centred on x = L, reaches x = L - ah, the base of the head. It
  // runs from 90 degrees for no head to 180 for a head as long as the frame; a frame with no
  // length falls back to 90.
  const double A = L > 0 ? std::acos(clamp(-ah / L, -1, 1)) / kDeg : 90;
  const double dh = std::min(ss * std::max(adj(1), 0.0) / 100000, T / 2);
  const double th = std::min(ss * std::max(adj(0), 0.0) / 100000, dh);
  // Chosen so that 2 rad + th / 2 + dh / 2 equals T, which keeps the head inside the frame. With L
  // = 100, T = 200, th = 25 and dh = 50, rad is 81.25, the tip lies at 175 and the lower head
  // corner at about 197.4.
  const double rad = std::max((T - dh / 2 - th / 2) / 2, 0.0);
  const double yS = rad + rad * std::sin(A * kDeg);

  Pb back;
  back.move_to({L, 0});
  // The back band covers the upper quarter, from the far edge round to x = 0. It meets the front
  // band there along the edge from rad to rad + th.
  arc_around(back, {L, rad}, L, rad, 270, -90);
  back.line_to({0, rad + th});
  arc_around(back, {L, rad + th}, L, rad, 180, 90);
  back.close();

  Pb front;
  front.move_to({0, rad});
  // Sweeps backwards from 180 degrees to A, ending at (L - ah, yS), where the head begins. The
  // lower edge later returns from A to 180 on the same ellipse shifted down by th.
  arc_around(front, {L, rad}, L, rad, 180, A - 180);
  front.line_to({L - ah, yS + th / 2 - dh / 2});
  front.line_to({L, 2 * rad + th / 2});
  front.line_to({L - ah, yS + th / 2 + dh / 2});
  front.line_to({L - ah, yS + th});
  arc_around(front, {L, rad + th}, L, rad, A, 180 - A);
  front.close();

  // The frame's arrow points towards +x. Left mirrors it across the width, down swaps the axes,
  // and the final case, reached by curvedUpArrow, swaps them and flips the result vertically.
  const Affine place = name == "curvedRightArrow" ? Affine{}
                       : name == "curvedLeftArrow" ? Affine{-1, 0, 0, 1, w, 0}
                       : name == "curvedDownArrow" ? Affine{0, 1, 1, 0, 0, 0}
                                                   : Affine{0, -1, 1, 0, 0, h};
  Path back_path = back.take(), front_path = front.take();
  back_path.transform(place);
  front_path.transform(place);
  Geometry g;
  g.subpaths.push_back(sub(std::move(back_path), true, PathFill::darkenLess));
  g.subpaths.push_back(sub(std::move(front_path)));
  g.sites = mid_sites(w, h);
  g.text = {0, 0, w, h};
  return g;
}

double norm360(double x) {
  // fmod keeps the sign of its input, so negative remainders need a full turn added: -90 becomes
  // 270, and 450 becomes 90.
  const double m = std::fmod(x, 360);
  return m < 0 ? m + 360 : m;
}

// The circular arrows' ring and the helpers they draw it with.
struct RingPen {
  Ring ring;
  Point outer;  // radii of the outer edge
  Point inner;  // radii of the inner edge

  // Gives the ellipse's parameter angle, which is what the pen's arc takes, not the direction seen
  // from the centre. With radii 100 and 50, the point at 45 degrees is seen at about 26.6 degrees.
  // kFloor avoids dividing by a zero radius.
  double ang(Point p, Point r) const {
    return std::atan2((p.y - ring.centre.y) / std::max(r.y, kFloor), (p.x - ring.centre.x) / std::max(r.x, kFloor)) /
           kDeg;
  }
  // The point of the ellipse of radii r in the visual direction `visual`.
  Point at_visual(double visual, Point r) const {
    const double v = visual * kDeg;
    // The inverse step: swapping the radii in the ratio gives the parameter whose point is seen in
    // direction v.
    const double t = std::atan2(std::sin(v) * r.x, std::cos(v) * r.y);
    return {ring.centre.x + r.x * std::cos(t), ring.centre.y + r.y * std::sin(t)};
  }
  // The start angle is read from the pen's current point, so the pen must already stand on the
  // ellipse of radii r.
  void arc(Pb& pb, Point r, double sweep) const { pb.arc(r.x, r.y, ang(pb.cur, r), sweep); }
};

Geometry circular_arrow(std::string_view name, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), hc = w / 2, vc = h / 2;
  if (!(ss > 0)) return simple(corner_rect({}, w, h), {0, 0, w, h}, w, h);
  const double a5 = clamp(adj(4), 0, 25000);
  const double hw = ss * a5 / 100000;
  // A thickness of at most twice the head's half width keeps the band no wider than its head.
  const double th = ss * clamp(adj(0), 0, 2 * a5) / 100000;
  RingPen r;
  // The middle line is pulled in by hw to leave room for the head. For 100 by 100 with first and
  // fifth values of 12500, hw and th are 12.5, the ring radius is 37.5, and the edges lie at 43.75
  // and 31.25.
  r.ring = {{hc, vc}, std::max(hc - hw, th / 2), std::max(vc - hw, th / 2), th, hw};
  r.outer = {std::max(r.ring.rx + th / 2, 0.0), std::max(r.ring.ry + th / 2, 0.0)};
  r.inner = {std::max(r.ring.rx - th / 2, 0.0), std::max(r.ring.ry - th / 2, 0.0)};
  // Angles arrive in 60000ths of a degree, so 5400000 means 90. The sign survives, so a head may
  // point either way.
  const double head = std::fmod(adj(1) / 60000, 360);
  const double end = std::fmod(adj(2) / 60000, 360);
  const double start = std::fmod(adj(3) / 60000, 360);

  Pb pb;
  if (name == "leftRightCircularArrow") {
    const auto h1 = r.ring.head(start, -head);  // the head at the start, pointing back
    const auto h2 = r.ring.head(end, head);
    pb.move_to(h1[0]);
    // Runs clockwise along the outer edge to the second head, round that head, back along the
    // inner edge, and round the first head in reverse index order. Closing joins h1[1] to h1[0].
    r.arc(pb, r.outer, norm360(r.ang(h2[0], r.outer) - r.ang(h1[0], r.outer)));
    for (int i = 1; i < 5; ++i) pb.line_to(h2[i]);
    r.arc(pb, r.inner, -norm360(r.ang(h2[4], r.inner) - r.ang(h1[4], r.inner)));
    for (int i = 3; i >= 1; --i) pb.line_to(h1[i]);
  } else {
    const bool clockwise = name == "circularArrow";
    const auto hd = r.ring.head(end, head);
    const Point s_out = r.at_visual(start, r.outer), s_in = r.at_visual(start, r.inner);
    pb.move_to(s_out);
    r.arc(pb, r.outer,
          clockwise ? norm360(r.ang(hd[0], r.outer) - r.ang(s_out, r.outer))
                    : -norm360(r.ang(s_out, r.outer) - r.ang(hd[0], r.outer)));
    for (int i = 1; i < 5; ++i) pb.line_to(hd[i]);
    r.arc(pb, r.inner,
          clockwise ? -norm360(r.ang(hd[4], r.inner) - r.ang(s_in, r.inner))
                    : norm360(r.ang(s_in, r.inner) - r.ang(hd[4], r.inner)));
  }
  pb.close();
  return simple(pb.take(), {0, 0, w, h}, w, h);
}

Geometry swoosh_arrow(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), q = ss / 8;
  const double th = std::min(h * std::max(adj(0), 0.0) / 100000, std::max(h - 2 * q, 0.0));
  // The upper limit is applied last, so the head's upper corner at xB - 0.1126 * q never falls
  // left of the box. When that limit cuts the head short, the min calls below keep the lower
  // corners within the width.
  const double hl = std::min(std::max(ss * std::max(adj(1), 0.0) / 100000, 0.1126 * (q + th)), w - 0.1126 * q);
  const double xB = w - hl;
  Pb pb;
  pb.move_to({0, h});
  pb.quad_to({w / 6, h / 3}, {xB, q});
  pb.line_to({xB - 0.1126 * q, 0});
  // The clamp holds the tip between the heights of the head's two corners. For 200 by 100 with
  // both values 25000, q is 12.5, th is 25 and the tip sits at 19.9.
  pb.line_to({w, clamp(q + th / 2 - 0.051 * h, 0, 2 * q + th)});
  pb.line_to({std::min(xB + 0.1126 * (q + th), w), 2 * q + th});
  pb.line_to({std::min(xB + 0.1126 * th, w), q + th});
  pb.quad_to({w / 4, std::min(q + h / 12 + th, h)}, {0, h});
  pb.close();
  return simple(pb.take(), {0, 0, w, h}, w, h);
}

// ellipseRibbon and ellipseRibbon2: the standard's parabola through the
// ribbon's edges, drawn as ends, folds and band.
Geometry ellipse_ribbon(std::string_view name, const AdjLookup& adj, double w, double h) {
  const double a1 = clamp(adj(0), 0, 100000);
  const double q1 = h * a1 / 100000, rh = h - q1;
  // dy1 is the depth of the arch. It cannot exceed q1, so d below is never negative, and it is at
  // least q1 - rh / 2.
  const double dy1 = clamp(std::max(h * std::max(adj(2), 0.0) / 100000, q1 - rh / 2), 0, q1);
  const double a2 = clamp(adj(1), 25000, 75000);
  // With a2 held to 25000..75000, x2 lies between w / 8 and 3 w / 8, so x3 and x8 can meet at the
  // centre but not cross.
  const double x2 = (w - w * a2 / 100000) / 2, x9 = w - x2, e = w / 8, x3 = x2 + e, x8 = w - x3;
  const double c = std::max(w / 2, kFloor), d = q1 - dy1;
  // Zero at both sides of the box and dy1 in the middle. With w = 800 and dy1 = 12.5, f(200) is
  // 9.375.
  const auto f = [&](double x) { return dy1 * (1 - ((x - c) / c) * ((x - c) / c)); };
  const auto slope = [&](double x) { return -2 * dy1 * (x - c) / (c * c); };
  // A quadratic from p to q along the parabola shifted by `lift`: its
  // control point is where the tangents at both ends meet.
  const auto along = [&](Pb& pb, double x_to, double lift) {
    const Point p = pb.cur;
    // A quadratic reproduces the parabola exactly, but only if the pen already stands on the curve
    // shifted by the same lift.
    pb.quad_to({(p.x + x_to) / 2, p.y + (x_to - p.x) / 2 * slope(p.x)}, {x_to, f(x_to) + lift});
  };

  Pb ends, folds, band;
  ends.move_to({0, 0});
  along(ends, x3, 0);
  ends.line_to({x3, f(x3) + d});
  ends.line_to({x2, f(x2) + d});
  ends.line_to({x2, rh + f(x2)});
  along(ends, 0, rh);
  // This inward point cuts the notch in the ribbon's end; the right end repeats it in mirror
  // image.
  ends.line_to({e, rh / 2 + f(e)});
  ends.close();
  ends.move_to({w, 0});
  ends.line_to({w - e, rh / 2 + f(w - e)});
  ends.line_to({w, rh});
  along(ends, x9, rh);
  ends.line_to({x9, f(x9) + d});
  ends.line_to({x8, f(x8) + d});
  ends.line_to({x8, f(x8)});
  along(ends, w, 0);
  ends.close();

  folds.poly({{x2, f(x2) + d}, {x3, f(x3)}, {x3, f(x3) + d}});
  folds.poly({{x9, f(x9) + d}, {x8, f(x8)}, {x8, f(x8) + d}});

  band.move_to({x2, f(x2) + d});
  along(band, x9, d);
  // Lifting by h - dy1 puts the lowest point of the band's lower edge exactly on the bottom of the
  // box, at mid width.
  band.line_to({x9, h - dy1 + f(x9)});
  along(band, x2, h - dy1);
  band.close();

  // The band's upper edge is lowest at mid width, where f + d equals q1, and its lower edge is
  // highest at the sides, so this rectangle fits between them.
  Rect text{x2, q1, x9, h - dy1 + f(x2)};
  Path parts[] = {ends.take(), folds.take(), band.take()};
  if (name == "ellipseRibbon2") {
    const Affine flip{1, 0, 0, -1, 0, h};
    for (Path& p : parts) p.transform(flip);
    // Flipping exchanges top and bottom, so the two y values trade places to keep y0 the smaller.
    text = {text.x0, h - text.y1, text.x1, h - text.y0};
  }
  Geometry g;
  g.subpaths.push_back(sub(std::move(parts[0])));
  g.subpaths.push_back(sub(std::move(parts[1]), true, PathFill::darkenLess));
  g.subpaths.push_back(sub(std::move(parts[2])));
  g.sites = mid_sites(w, h);
  g.text = text;
  return g;
}

Geometry left_right_ribbon_shape(std::string_view, const AdjLookup& adj, double w, double h) {
  return left_right_ribbon(w, h, adj(0), adj(1), adj(2));
}

// Several builders treat a name they do not test for as their last variant, such as the
// counterclockwise arrow in circular_arrow, so a new name here may need its own branch.
const NamedBuilder kArrowAndRibbonBuilders[] = {
    {"leftRightArrowCallout", two_way_arrow_callout},
    {"upDownArrowCallout", two_way_arrow_callout},
    {"quadArrowCallout", quad_arrow_callout},
    {"curvedRightArrow", curved_arrow},
    {"curvedLeftArrow", curved_arrow},
    {"curvedUpArrow", curved_arrow},
    {"curvedDownArrow", curved_arrow},
    {"circularArrow", circular_arrow},
    {"leftCircularArrow", circular_arrow},
    {"leftRightCircularArrow", circular_arrow},
    {"swooshArrow", swoosh_arrow},
    {"ellipseRibbon", ellipse_ribbon},
    {"ellipseRibbon2", ellipse_ribbon},
    {"leftRightRibbon", left_right_ribbon_shape},
};

}  // namespace arrows_and_ribbons

std::span<const NamedBuilder> arrow_and_ribbon_builders() { return arrows_and_ribbons::kArrowAndRibbonBuilders; }

namespace {

// Where the line from b along d meets the ellipse of radii (rx, ry) about c:
// the nearer crossing ahead for the outer edge, behind for the inner one.
Point attach(Point b, Point d, Point c, double rx, double ry, bool outer) {
  // E, H and C are the coefficients of E s² + H s + C = 0, which comes from putting b + s d into
  // the ellipse equation.
  const double E = (d.x / rx) * (d.x / rx) + (d.y / ry) * (d.y / ry);
  const double H = 2 * ((d.x / rx) * ((b.x - c.x) / rx) + (d.y / ry) * ((b.y - c.y) / ry));
  const double C = ((b.x - c.x) / rx) * ((b.x - c.x) / rx) + ((b.y - c.y) / ry) * ((b.y - c.y) / ry) - 1;
  const double D = H * H - 4 * E * C;
  // With no usable direction or no crossing, the head's edge point falls back to the base point
  // itself.
  if (E < 1e-18 || D < 0) return b;
  const double root = std::sqrt(D);
  double s;
  if (outer) {
    // For b at 35 on the x axis and d pointing along +x, an outer radius of 40 gives roots -75 and
    // 5, and 5 is taken; an inner radius of 30 gives -65 and -5, and -5 is taken.
    s = (-H - root) / (2 * E);
    if (s < 0) s = (root - H) / (2 * E);
  } else {
    s = (root - H) / (2 * E);
    if (s > 0) s = (-H - root) / (2 * E);
  }
  return b + d * s;
}

}  // namespace

std::array<Point, 5> Ring::head(double a, double b) const {
  const double g = std::max(rx, 0.0), k = std::max(ry, 0.0);
  const auto on_middle = [&](double visual) {
    const double v = visual * detail::kDeg;
    const double t = std::atan2(std::sin(v) * g, std::cos(v) * k);
    return Point{centre.x + g * std::cos(t), centre.y + k * std::sin(t)};
  };
  const Point base = on_middle(a), tip = on_middle(a + b);
  const Point radial = tip - centre;
  const double len = length(radial);
  // The base edge runs parallel to the line from the centre to the tip, not to the radius at the
  // base. A tip on the centre has no direction, so +x stands in.
  const Point d = len > 1e-12 ? radial * (1 / len) : Point{1, 0};
  const Point outer = attach(base, d, centre, std::max(rx + th / 2, detail::kFloor), std::max(ry + th / 2, detail::kFloor), true);
  const Point inner = attach(base, d, centre, std::max(rx - th / 2, detail::kFloor), std::max(ry - th / 2, detail::kFloor), false);
  // Callers rely on this order: entries 0 and 4 join the ring's edges, 1 and 3 are the head's wide
  // corners, and 2 is the tip.
  return {outer, base + d * hw, tip, base - d * hw, inner};
}

Geometry left_right_ribbon(double w, double h, double adj1, double adj2, double adj3) {
  const double ss = std::min(w, h), hc = w / 2;
  const double ly = h * detail::clamp(adj3, 0, 33333) / 100000;  // how far the right piece sits below the left
  const double bh = std::min(h * std::max(adj1, 0.0) / 100000, h - ly) / 2;
  const double wd32 = w / 32;
  const double e = std::min(ss * std::max(adj2, 0.0) / 100000, hc - wd32);
  const double t = (h - ly) / 2, tr = t + ly;
  const double yl1 = t - bh, yl2 = t + bh, yr1 = tr - bh, yr2 = tr + bh;
  // Four curl radii never exceed ly, so N stays at or above yr1. For w = 480, h = 300 and ly = 50,
  // B is 12.5; with bh = 75, yl1 is 50 and both N and yr1 are 100.
  const double B = std::min(ly / 4, w / 24);  // the curls' vertical radius
  const double N = yl1 + 4 * B;

  Pb left;
  left.move_to({0, t});
  left.line_to({e, 0});
  left.line_to({e, yl1});
  left.line_to({hc, yl1});
  // The two half turns form an S: the first bulges right and ends 2 B lower, the second bulges
  // left and ends at N.
  detail::arc_around(left, {hc, yl1 + B}, wd32, B, 270, 180);
  detail::arc_around(left, {hc, yl1 + 3 * B}, wd32, B, 270, -180);
  left.line_to({hc, std::max(yl2, N)});
  left.line_to({e, yl2});
  left.line_to({e, h - ly});
  left.close();

  Pb outline;
  // An open stroke for the left piece, whose fill has no line of its own. It stops halfway through
  // the second curl, where the fold and the right piece take over.
  outline.move_to({hc - wd32, yl2});
  outline.line_to({e, yl2});
  outline.line_to({e, h - ly});
  outline.line_to({0, t});
  outline.line_to({e, 0});
  outline.line_to({e, yl1});
  outline.line_to({hc, yl1});
  detail::arc_around(outline, {hc, yl1 + B}, wd32, B, 270, 180);
  detail::arc_around(outline, {hc, yl1 + 3 * B}, wd32, B, 270, -90);

  Pb fold;
  fold.move_to({hc + wd32, yl1 + B});
  fold.line_to({hc + wd32, yr1});
  fold.line_to({hc, N});
  // Retraces the left piece's curl from bottom to top, so the fold's edge matches it without a
  // gap.
  detail::arc_around(fold, {hc, N - B}, wd32, B, 90, 180);
  detail::arc_around(fold, {hc, N - 3 * B}, wd32, B, 90, -90);
  fold.close();

  Pb right;
  right.move_to({w, tr});
  right.line_to({w - e, h});
  right.line_to({w - e, yr2});
  right.line_to({hc, yr2});
  detail::arc_around(right, {hc, yr2 - B}, wd32, B, 90, 90);
  right.line_to({hc - wd32, yr1 - B});
  detail::arc_around(right, {hc, yr1 - B}, wd32, B, 180, -90);
  right.line_to({w - e, yr1});
  right.line_to({w - e, ly});
  right.close();

  Geometry g;
  g.subpaths.push_back(detail::sub(left.take(), false, PathFill::norm));
  g.subpaths.push_back(detail::sub(outline.take(), true, PathFill::none));
  g.subpaths.push_back(detail::sub(fold.take(), true, PathFill::darkenLess));
  g.subpaths.push_back(detail::sub(right.take()));
  g.sites = {{0, t}, {hc, yr1}, {w, tr}, {hc, yl2}};
  // The text takes the heights shared by both shafts. Thin shafts can leave none, with yl2 above
  // yr1, and the max then makes the height zero instead of negative.
  g.text = {e, yr1, std::max(w - e, hc + wd32), std::max(yl2, yr1)};
  return g;
}

}  // namespace sheetloom_geom::preset::extra

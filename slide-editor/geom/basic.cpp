/*
 * Builds the basic shapes, from ellipses and polygons to solids, rings, faces, brackets and
 * braces, and offers them by name through basic_builders(). A typical builder clamps its adjust
 * values, turns them into lengths in the w by h box, draws the outline and returns it with
 * connection sites, a text rectangle and drag handles. Simple outlines are drawn here, while
 * others come from the standard drawings and get a text rectangle or handle added. A handle has to
 * repeat the scale and limits of the outline it controls, so the two must be changed together.
 */
#include "geom/preset_detail.h"
#include "geom/standard/presets.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sheetloom_geom::preset {

namespace basic_shapes {

using detail::arc_around;
using detail::clamp;
using detail::ellipse_inset;
using detail::ellipse_sites;
using detail::from_standard;
using detail::inset;
using detail::kFloor;
using detail::sub;
using detail::with_text;

// A handle that moves right from the box's left edge with a value in units
// of ss/100000, the common case of the basic shapes.
Handle inset_handle(double x, double ss, double max) { return {{x, 0}, {0, 0}, ss / 100000, 0, 0, 0, max}; }

// A preset whose standard drawing is a fill-only and a line-only path of one
// figure (the arc, brackets and braces).
Geometry fill_and_line(StdShape&& s, double w, double h) {
  // Needs at least two paths in s: the first becomes a fill without a line, the second a line
  // without a fill. Both are moved out, so s must not be drawn again afterwards.
  Geometry g;
  g.subpaths.push_back(sub(std::move(s.paths[0]), false, PathFill::norm));
  g.subpaths.push_back(sub(std::move(s.paths[1]), true, PathFill::none));
  g.sites = mid_sites(w, h);
  g.text = s.text;
  return g;
}

Geometry ellipse(std::string_view, const AdjLookup&, double w, double h) {
  Pb pb;
  pb.ellipse(w / 2, h / 2, w / 2, h / 2);
  Geometry g = simple(pb.take(), ellipse_inset(w, h), w, h);
  // Replaces the sites set by simple() with points that suit the ellipse.
  g.sites = ellipse_sites(w, h);
  return g;
}

Geometry triangle(std::string_view, const AdjLookup& adj, double w, double h) {
  const double a = clamp(adj(0), 0, 100000);
  // x1 is half of apex, the middle of the left side. With w = 100 and a = 50000 the apex is at 50,
  // x1 at 25, and the middle of the right side at 25 + 50 = 75.
  const double apex = w * a / 100000, x1 = w * a / 200000;
  Geometry g = from_standard(standard::triangle(adj, w, h), w, h);
  // The sites follow the sloping sides as the apex moves: apex, left middle, bottom left, bottom
  // middle, bottom right, right middle.
  g.sites = {{apex, 0}, {x1, h / 2}, {0, h}, {w / 2, h}, {w, h}, {x1 + w / 2, h / 2}};
  // The apex travels over the whole width, so its step is a fraction of w and not of the shorter
  // side as in inset_handle.
  g.handles.push_back({{apex, 0}, {0, 0}, w / 100000, 0, 0, 0, 100000});
  return g;
}

Geometry rt_triangle(std::string_view, const AdjLookup& adj, double w, double h) {
  // The text's top right corner, (7w/12, 7h/12), lies on the diagonal from top left to bottom
  // right, which is the triangle's long side.
  return with_text(from_standard(standard::rtTriangle(adj, w, h), w, h), {w / 12, 7 * h / 12, 7 * w / 12, 11 * h / 12});
}

Geometry parallelogram(std::string_view, const AdjLookup& adj, double w, double h) {
  // The limit lets the slant use the full width: a 200 by 100 box gives max = 200000, where x2 =
  // 200. The floor keeps the division defined for an empty box.
  const double ss = std::min(w, h), max = 100000 * w / std::max(ss, kFloor);
  const double x2 = ss * clamp(adj(0), 0, max) / 100000;
  Pb pb;
  pb.poly({{0, h}, {x2, 0}, {w, 0}, {w - x2, h}});
  Geometry g = simple(pb.take(), {0.7 * x2, 0.08 * h, w - 0.7 * x2, 0.92 * h}, w, h);
  g.handles.push_back(inset_handle(x2, ss, max));
  return g;
}

Geometry trapezoid(std::string_view, const AdjLookup& adj, double w, double h) {
  // Both sides lean inwards, so each may take half the width at most. At that limit the top edge
  // shrinks to a point and the shape is a triangle.
  const double ss = std::min(w, h), max = 50000 * w / std::max(ss, kFloor);
  const double x2 = ss * clamp(adj(0), 0, max) / 100000;
  Pb pb;
  pb.poly({{0, h}, {x2, 0}, {w - x2, 0}, {w, h}});
  Geometry g = simple(pb.take(), {0.66 * x2, 0.2 * h, w - 0.66 * x2, h}, w, h);
  g.handles.push_back(inset_handle(x2, ss, max));
  return g;
}

Geometry diamond(std::string_view, const AdjLookup& adj, double w, double h) {
  // The quarter points lie exactly on the diamond's edges, so this rectangle touches all four
  // sides.
  return with_text(from_standard(standard::diamond(adj, w, h), w, h), {w / 4, h / 4, 3 * w / 4, 3 * h / 4});
}

Geometry regular_polygon(std::string_view name, const AdjLookup&, double w, double h) {
  struct Kind {
    std::string_view name;
    unsigned corners;
    // The angle in degrees handed to polygon_regular as its start.
    double start;
    Rect text;  // fractions of the box
  };
  static constexpr Kind kKinds[] = {
      {"pentagon", 5, -90, {0.2, 0.27, 0.8, 0.9}},
      {"heptagon", 7, -90, {0.16, 0.2, 0.84, 0.86}},
      {"decagon", 10, 0, {0.1, 0.17, 0.9, 0.83}},
      {"dodecagon", 12, 15, {0.13, 0.13, 0.87, 0.87}},
  };
  // The result is dereferenced directly, so each name the table below maps to this builder must
  // have a row in kKinds.
  const Kind& k = *std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return k.name == name; });
  Pb pb;
  pb.poly(polygon_regular(k.corners, w, h, k.start));
  return simple(pb.take(), {k.text.x0 * w, k.text.y0 * h, k.text.x1 * w, k.text.y1 * h}, w, h);
}

Geometry hexagon(std::string_view, const AdjLookup& adj, double w, double h) {
  // As with the trapezoid, each side may take half the width: in a 200 by 100 box max is 100000,
  // x1 reaches 100 and the hexagon becomes a diamond.
  const double ss = std::min(w, h), max = 50000 * w / std::max(ss, kFloor);
  const double x1 = ss * clamp(adj(0), 0, max) / 100000;
  Pb pb;
  pb.poly({{0, h / 2}, {x1, 0}, {w - x1, 0}, {w, h / 2}, {w - x1, h}, {x1, h}});
  Geometry g = simple(pb.take(), {0.6 * x1, 0.14 * h, w - 0.6 * x1, 0.86 * h}, w, h);
  g.handles.push_back(inset_handle(x1, ss, max));
  return g;
}

Geometry octagon(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), x1 = ss * clamp(adj(0), 0, 50000) / 100000;
  // A corner cut of x1 on both sides passes through (x1 / 2, x1 / 2), so this inset puts the
  // text's corners right on the cuts.
  Geometry g = with_text(from_standard(standard::octagon(adj, w, h), w, h), inset(w, h, x1 / 2));
  g.handles.push_back(inset_handle(x1, ss, 50000));
  return g;
}

Geometry pie(std::string_view, const AdjLookup& adj, double w, double h) {
  // The text rectangle is that of the full ellipse, whatever part of it the adjust values leave;
  // chord and teardrop do the same.
  return with_text(from_standard(standard::pie(adj, w, h), w, h), ellipse_inset(w, h));
}

Geometry chord(std::string_view, const AdjLookup& adj, double w, double h) {
  return with_text(from_standard(standard::chord(adj, w, h), w, h), ellipse_inset(w, h));
}

Geometry teardrop(std::string_view, const AdjLookup& adj, double w, double h) {
  return with_text(from_standard(standard::teardrop(adj, w, h), w, h), ellipse_inset(w, h));
}

Geometry frame(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), x1 = ss * clamp(adj(0), 0, 50000) / 100000;
  Pb pb;
  pb.poly({{0, 0}, {w, 0}, {w, h}, {0, h}});
  pb.poly({{x1, x1}, {w - x1, x1}, {w - x1, h - x1}, {x1, h - x1}});
  Geometry g = simple(pb.take(), inset(w, h, x1), w, h);
  // Both rectangles run in the same direction, so a nonzero fill would cover the opening as well.
  // With even-odd the inner one stays empty.
  g.subpaths[0].even_odd = true;
  g.handles.push_back(inset_handle(x1, ss, 50000));
  return g;
}

Geometry half_frame(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h);
  const double y1 = ss * clamp(adj(0), 0, 50000) / 100000;  // the top bar
  const double x1 = ss * clamp(adj(1), 0, 50000) / 100000;  // the left bar
  // The bars' inner ends are cut parallel to the box's diagonal, as the
  // standard cuts them, so a half frame looks the same in every program that
  // opens the deck; a 45-degree cut differs visibly on any box that is not
  // square.
  const double x2 = w - detail::muldiv(y1, w, h);
  // The same slope at the lower end: with x1 = 30 in that box, y2 = 100 - 15 = 85.
  const double y2 = h - detail::muldiv(x1, h, w);
  Pb pb;
  pb.poly({{0, 0}, {w, 0}, {x2, y1}, {x1, y1}, {x1, y2}, {0, h}});
  return simple(pb.take(), {0, 0, w, h}, w, h);
}

Geometry corner(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h);
  // Either bar may grow to the full shorter side, so on a square box the largest value fills the
  // box.
  const double dy1 = ss * clamp(adj(0), 0, 100000) / 100000;  // the bottom bar's height
  const double x1 = ss * clamp(adj(1), 0, 100000) / 100000;   // the left bar's width
  Pb pb;
  pb.poly({{0, 0}, {x1, 0}, {x1, h - dy1}, {w, h - dy1}, {w, h}, {0, h}});
  // The text takes the bottom bar over the full width, and so has no height when the first value
  // is 0.
  return simple(pb.take(), {0, h - dy1, w, h}, w, h);
}

Geometry diag_stripe(std::string_view, const AdjLookup& adj, double w, double h) {
  return with_text(from_standard(standard::diagStripe(adj, w, h), w, h), {0, 0, w / 2, h / 2});
}

Geometry plus(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), x1 = ss * clamp(adj(0), 0, 50000) / 100000;
  // The text uses the horizontal bar, which spans the full width between the upper and lower
  // cut-outs.
  Geometry g = with_text(from_standard(standard::plus(adj, w, h), w, h), {0, x1, w, h - x1});
  g.handles.push_back(inset_handle(x1, ss, 50000));
  return g;
}

Geometry plaque(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), x1 = ss * clamp(adj(0), 0, 50000) / 100000;
  // A scooped corner of radius x1 reaches about 0.707 * x1 along both axes at 45 degrees; 0.7 puts
  // the text's corner close to that point.
  Geometry g = with_text(from_standard(standard::plaque(adj, w, h), w, h), inset(w, h, 0.7 * x1));
  g.handles.push_back(inset_handle(x1, ss, 50000));
  return g;
}

Geometry can(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), max = 50000 * h / std::max(ss, kFloor);
  // Half the lid's height, hence 200000 as the divisor. At max it is h / 4, so the lid never takes
  // more than half of the can.
  const double y1 = ss * clamp(adj(0), 0, max) / 200000;
  const double hc = w / 2, wd2 = w / 2;
  Pb body;
  body.move_to({0, y1});
  body.line_to({0, h - y1});
  // The negative sweeps matter: from 180 degrees the arc passes through the bottom to the right
  // side, and the second one returns over the top to where the path began.
  body.arc(wd2, y1, 180, -180);  // the lower half of the bottom ellipse
  body.line_to({w, y1});
  body.arc(wd2, y1, 0, -180);  // the upper half of the top ellipse
  body.close();
  Pb top;
  // The lid is a full ellipse of its own over the body, which already covers that area, so that it
  // can take a lighter fill.
  top.ellipse(hc, y1, wd2, y1);
  Geometry g = simple(body.take(), {0, 2 * y1, w, h - y1}, w, h);
  g.subpaths.push_back(sub(top.take(), true, PathFill::lighten));
  // The handle sits at the lid's lower edge, 2 * y1, so it moves by ss / 100000 per unit, twice
  // the step of y1.
  g.handles.push_back({{hc, 2 * y1}, {hc, 0}, 0, ss / 100000, 0, 0, max});
  return g;
}

Geometry cube(std::string_view, const AdjLookup& adj, double w, double h) {
  // One length serves as the depth both to the right and upwards, so the receding edges run at 45
  // degrees whatever the box's proportions.
  const double ss = std::min(w, h), y1 = ss * clamp(adj(0), 0, 100000) / 100000;
  Pb front, top, side;
  // The three faces meet along shared edges without overlapping. The front goes first and also
  // holds the text.
  front.poly({{0, y1}, {w - y1, y1}, {w - y1, h}, {0, h}});
  top.poly({{0, y1}, {y1, 0}, {w, 0}, {w - y1, y1}});
  side.poly({{w - y1, y1}, {w, 0}, {w, h - y1}, {w - y1, h}});
  Geometry g = simple(front.take(), {0, y1, w - y1, h}, w, h);
  g.subpaths.push_back(sub(top.take(), true, PathFill::lightenLess));
  g.subpaths.push_back(sub(side.take(), true, PathFill::darkenLess));
  g.handles.push_back({{0, y1}, {0, 0}, 0, ss / 100000, 0, 0, 100000});
  return g;
}

Geometry bevel(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), x1 = ss * clamp(adj(0), 0, 50000) / 100000;
  const Point tl{0, 0}, tr{w, 0}, br{w, h}, bl{0, h};
  const Point itl{x1, x1}, itr{w - x1, x1}, ibr{w - x1, h - x1}, ibl{x1, h - x1};
  // The inner rectangle and four slanted borders tile the box. Neighbouring faces use the same
  // corner points, so a moved corner must be changed through the named points to leave no gap.
  const std::pair<std::vector<Point>, PathFill> faces[] = {
      {{itl, itr, ibr, ibl}, PathFill::norm},  {{tl, tr, itr, itl}, PathFill::lightenLess},
      {{tl, itl, ibl, bl}, PathFill::lighten}, {{tr, br, ibr, itr}, PathFill::darkenLess},
      {{bl, ibl, ibr, br}, PathFill::darken},
  };
  Geometry g;
  for (const auto& [points, fill] : faces) {
    Pb pb;
    pb.poly(points);
    // Each face needs a subpath of its own because a fill belongs to a whole subpath.
    g.subpaths.push_back(sub(pb.take(), true, fill));
  }
  // This geometry is not made by simple(), so its sites and text are set by hand.
  g.sites = mid_sites(w, h);
  g.text = inset(w, h, x1);
  g.handles.push_back(inset_handle(x1, ss, 50000));
  return g;
}

// The ring of donut and noSmoking: the box's ellipse and the inner one,
// both from their rightmost points in the same direction, even-odd.
SubPath ring(double w, double h, double dr) {
  Pb pb;
  pb.ellipse(w / 2, h / 2, w / 2, h / 2);
  // Callers limit dr to half the shorter side, which keeps the inner radii from going negative: a
  // 200 by 100 box with dr = 50 leaves radii of 50 and 0.
  pb.ellipse(w / 2, h / 2, w / 2 - dr, h / 2 - dr);
  return sub(pb.take(), true, PathFill::norm, true);
}

Geometry ringed(SubPath ring_path, double w, double h, double dr, double ss) {
  Geometry g;
  g.subpaths.push_back(std::move(ring_path));
  g.sites = ellipse_sites(w, h);
  g.text = ellipse_inset(w, h);
  // The handle marks the ring's inner edge at the left. Its limit of 50000 matches the clamp in
  // donut and no_smoking.
  g.handles.push_back({{dr, h / 2}, {0, h / 2}, ss / 100000, 0, 0, 0, 50000});
  return g;
}

Geometry donut(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), dr = ss * clamp(adj(0), 0, 50000) / 100000;
  return ringed(ring(w, h, dr), w, h, dr, ss);
}

Geometry no_smoking(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), dr = ss * clamp(adj(0), 0, 50000) / 100000;
  const double hc = w / 2, vc = h / 2;
  // A straight bar of thickness dr from top left to bottom right, ending on
  // the inner ellipse.
  const double phi = std::atan2(h, w), c = std::cos(phi), s = std::sin(phi);
  const double iw = w / 2 - dr, ih = h / 2 - dr;
  // The distance from the centre to the inner ellipse along that direction. A 100 by 100 box with
  // dr = 10 has iw = ih = 40 and r = 40. If the ring is so thick that an inner radius is 0, r is 0
  // too, which also avoids dividing zero by zero.
  const double r = iw > 0 && ih > 0 ? iw * ih / std::sqrt((ih * c) * (ih * c) + (iw * s) * (iw * s)) : 0;
  const double t = dr / 2;
  Pb bar;
  // (s, -c) is perpendicular to the bar, so the first two corners lie t to one side of the
  // diagonal and the last two t to the other.
  bar.poly({{hc - r * c + t * s, vc - r * s - t * c},
            {hc + r * c + t * s, vc + r * s - t * c},
            {hc + r * c - t * s, vc + r * s + t * c},
            {hc - r * c - t * s, vc - r * s + t * c}});
  Geometry g = ringed(ring(w, h, dr), w, h, dr, ss);
  // The bar stays out of the ring's even-odd path: its flat ends can reach over the ring, and
  // there the overlap would be cut out as a hole.
  g.subpaths.push_back(sub(bar.take()));
  return g;
}

Geometry block_arc(std::string_view, const AdjLookup& adj, double w, double h) {
  return with_text(from_standard(standard::blockArc(adj, w, h), w, h), {0, 0, w, h});
}

Geometry folded_corner(std::string_view, const AdjLookup& adj, double w, double h) {
  return from_standard(standard::foldedCorner(adj, w, h), w, h);
}

Geometry smiley_face(std::string_view, const AdjLookup& adj, double w, double h) {
  // A negative value turns the smile into a frown, since both the ends and the control point of
  // the mouth use the sign of d.
  const double d = h * clamp(adj(0), -4653, 4653) / 100000;
  Pb face, eyes, mouth;
  face.ellipse(w / 2, h / 2, w / 2, h / 2);
  eyes.ellipse(0.35 * w, 0.37 * h, 0.05 * w, 0.05 * h);
  eyes.ellipse(0.65 * w, 0.37 * h, 0.05 * w, 0.05 * h);
  mouth.move_to({0.22 * w, 0.72 * h - d});
  // A quadratic curve passes halfway between its control point and the middle of its ends, here at
  // 0.72 * h + d. The ends therefore lie d above the 0.72 line and the middle d below it.
  mouth.quad_to({0.5 * w, 0.72 * h + 3 * d}, {0.78 * w, 0.72 * h - d});
  Geometry g = simple(face.take(), ellipse_inset(w, h), w, h);
  g.subpaths.push_back(sub(eyes.take(), true, PathFill::darkenLess));
  g.subpaths.push_back(sub(mouth.take(), true, PathFill::none));
  // Replaces the sites from simple(), as the face's outline is the ellipse.
  g.sites = ellipse_sites(w, h);
  return g;
}

Geometry heart(std::string_view, const AdjLookup& adj, double w, double h) {
  return with_text(from_standard(standard::heart(adj, w, h), w, h), {0.2 * w, 0.25 * h, 0.8 * w, 0.7 * h});
}

Geometry lightning_bolt(std::string_view, const AdjLookup& adj, double w, double h) {
  // The text rectangle is given on a 21600 by 21600 grid and stretched with the box.
  const double fw = w / 21600, fh = h / 21600;
  return with_text(from_standard(standard::lightningBolt(adj, w, h), w, h),
                   {8757 * fw, 7637 * fh, 13917 * fw, 12963 * fh});
}

Geometry sun(std::string_view, const AdjLookup& adj, double w, double h) {
  const double a = clamp(adj(0), 12500, 46875);
  // The sun's disc has 1 - a / 50000 of the box's half sides as radii, and 0.70711, the cosine of
  // 45 degrees, gives the rectangle inscribed in it. With a = 25000, k is about 0.354.
  const double k = 0.70711 * (1 - a / 50000);
  const double hc = w / 2, vc = h / 2;
  Geometry g = with_text(from_standard(standard::sun(adj, w, h), w, h),
                         {hc - k * w / 2, vc - k * h / 2, hc + k * w / 2, vc + k * h / 2});
  // The lower limit is 12500 here, as in the clamp above, so the handle cannot leave the range
  // that is drawn.
  g.handles.push_back({{w * a / 100000, vc}, {0, vc}, w / 100000, 0, 0, 12500, 46875});
  return g;
}

Geometry moon(std::string_view, const AdjLookup& adj, double w, double h) {
  const double g_right = w * clamp(adj(0), 0, 87500) / 100000;
  const double l = 9598 * g_right / 32768;
  // The outer arc's half height at x = l.
  const double q = detail::root(1 - std::pow(1 - l / std::max(w, kFloor), 2));
  const double vc = h / 2, hd2 = h / 2;
  return with_text(from_standard(standard::moon(adj, w, h), w, h), {l, vc - hd2 * q, g_right, vc + hd2 * q});
}

Geometry cloud_shape(std::string_view name, const AdjLookup& adj, double w, double h) {
  // cloudCallout calls cloud() with the same arguments, so the name is what tells the two shapes
  // apart.
  return cloud(name, w, h, adj(0), adj(1));
}

Geometry arc(std::string_view, const AdjLookup& adj, double w, double h) {
  return with_text(fill_and_line(standard::arc(adj, w, h), w, h), ellipse_inset(w, h));
}

// The rounded rectangle a bracket or brace pair is filled with.
SubPath rounded_fill(double w, double h, double r) {
  // All four corners share the one radius, and the fill has no line, because the outline is drawn
  // by the separate bracket or brace path.
  const Corner c{CornerKind::round, r};
  return sub(corner_rect({c, c, c, c}, w, h), false, PathFill::norm);
}

Geometry bracket_pair(std::string_view, const AdjLookup& adj, double w, double h) {
  const double r = std::min(w, h) * clamp(adj(0), 0, 50000) / 100000;
  Pb pb;
  // The left bracket is drawn from the bottom up and the right one from the top down, both
  // clockwise, so each arc begins where the pen already stands.
  pb.move_to({r, h});
  // At r = 0 the arcs are left out, and the line that follows runs the full height on its own.
  if (r > 0) arc_around(pb, {r, h - r}, r, r, 90, 90);
  pb.line_to({0, r});
  if (r > 0) arc_around(pb, {r, r}, r, r, 180, 90);
  // A new figure starts here, and neither figure is closed; otherwise lines would join the two
  // brackets.
  pb.move_to({w - r, 0});
  if (r > 0) arc_around(pb, {w - r, r}, r, r, 270, 90);
  pb.line_to({w, h - r});
  if (r > 0) arc_around(pb, {w - r, h - r}, r, r, 0, 90);
  Geometry g;
  g.subpaths.push_back(rounded_fill(w, h, r));
  g.subpaths.push_back(sub(pb.take(), true, PathFill::none));
  g.sites = mid_sites(w, h);
  // 0.29289 is 1 - 0.70711: at 45 degrees a rounded corner lies that share of r from both sides,
  // so r = 10 insets the text by about 2.93 and its corners touch the curve.
  g.text = inset(w, h, 0.29289 * r);
  return g;
}

Geometry brace_pair(std::string_view, const AdjLookup& adj, double w, double h) {
  const double x1 = std::min(w, h) * clamp(adj(0), 0, 25000) / 100000;
  StdShape s = standard::bracePair(adj, w, h);
  Geometry g;
  g.subpaths.push_back(rounded_fill(w, h, x1));
  // The line is taken from the standard drawing's second path, while the fill is the rounded
  // rectangle above.
  g.subpaths.push_back(sub(std::move(s.paths[1]), true, PathFill::none));
  g.sites = mid_sites(w, h);
  // At the largest value x1 is a quarter of the shorter side, so the inset is 0.3 of it and 0.4 is
  // left for text.
  g.text = inset(w, h, 1.2 * x1);
  return g;
}

Geometry bracket_or_brace(std::string_view name, const AdjLookup& adj, double w, double h) {
  StdShape s = name == "leftBracket"    ? standard::leftBracket(adj, w, h)
               : name == "rightBracket" ? standard::rightBracket(adj, w, h)
               : name == "leftBrace"    ? standard::leftBrace(adj, w, h)
                                        : standard::rightBrace(adj, w, h);
  // The whole box replaces the text rectangle that fill_and_line took from the standard drawing.
  return with_text(fill_and_line(std::move(s), w, h), {0, 0, w, h});
}

const NamedBuilder kBasicBuilders[] = {
    {"ellipse", ellipse},
    {"triangle", triangle},
    {"rtTriangle", rt_triangle},
    {"parallelogram", parallelogram},
    {"trapezoid", trapezoid},
    {"diamond", diamond},
    {"pentagon", regular_polygon},
    {"hexagon", hexagon},
    {"heptagon", regular_polygon},
    {"octagon", octagon},
    {"decagon", regular_polygon},
    {"dodecagon", regular_polygon},
    {"pie", pie},
    {"chord", chord},
    {"teardrop", teardrop},
    {"frame", frame},
    {"halfFrame", half_frame},
    {"corner", corner},
    {"diagStripe", diag_stripe},
    {"plus", plus},
    {"plaque", plaque},
    {"can", can},
    {"cube", cube},
    {"bevel", bevel},
    {"donut", donut},
    {"noSmoking", no_smoking},
    {"blockArc", block_arc},
    {"foldedCorner", folded_corner},
    {"smileyFace", smiley_face},
    {"heart", heart},
    {"lightningBolt", lightning_bolt},
    {"sun", sun},
    {"moon", moon},
    {"cloud", cloud_shape},
    {"arc", arc},
    {"bracketPair", bracket_pair},
    {"bracePair", brace_pair},
    {"leftBracket", bracket_or_brace},
    {"rightBracket", bracket_or_brace},
    {"leftBrace", bracket_or_brace},
    {"rightBrace", bracket_or_brace},
};

}  // namespace basic_shapes

// The array has static storage, so the span stays valid after the call.
std::span<const NamedBuilder> basic_builders() { return basic_shapes::kBasicBuilders; }

}  // namespace sheetloom_geom::preset

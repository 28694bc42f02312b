/*
 * Builds seals, stars, ribbons, scrolls, waves, callouts and action buttons for a box of w by h.
 * banner_builders() exposes the table that maps each preset name to its builder, and shared
 * builders read the variant, or a star's number of points, back out of the name. Ribbons, scrolls,
 * clouds and rectangular callouts are handed on to common helpers, while the elliptical callout,
 * the border callout and the button icons are worked out here. Callout lines and button icons are
 * added as a second subpath after the box, so that they can have a fill of their own.
 */
#include "geom/preset_detail.h"
#include "geom/standard/presets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace sheetloom_geom::preset {

namespace banners {

using detail::clamp;
using detail::ellipse_inset;
using detail::from_standard;
using detail::sub;
using detail::with_text;

Geometry irregular_seal(std::string_view name, const AdjLookup& adj, double w, double h) {
  // The text corners below are given on a grid of 21600 by 21600, scaled separately per axis: with
  // w = 216, fw is 0.01 and the first seal's text starts at x = 46.27.
  const double fw = w / 21600, fh = h / 21600;
  if (name == "irregularSeal1") {
    return with_text(from_standard(standard::irregularSeal1(adj, w, h), w, h),
                     {4627 * fw, 6320 * fh, 16702 * fw, 13937 * fh});
  }
  return with_text(from_standard(standard::irregularSeal2(adj, w, h), w, h),
                   {5372 * fw, 6382 * fh, 14640 * fw, 15935 * fh});
}

Geometry star_shape(std::string_view name, const AdjLookup& adj, double w, double h) {
  unsigned n = 0;
  // Parses the digits after the four letters of "star", so "star12" gives 12. Names registered for
  // this builder must have that form; without digits n would stay 0.
  std::from_chars(name.data() + 4, name.data() + name.size(), n);
  const double a = clamp(adj(0), 0, 50000);
  const double ratio = a / 50000;
  Pb pb;
  pb.poly(star(n, w, h, ratio));
  const double ss = std::min(w, h);
  // When star_text_rect has no rectangle for this star, the text is inset evenly. The inset
  // shrinks as the value grows: with ss = 100 it is 25 at 0, 12.5 at 25000 and 0 at 50000.
  const Rect text = star_text_rect(n, w, h, ratio).value_or(detail::inset(w, h, ss * (50000 - a) / 200000));
  Geometry g = simple(pb.take(), text, w, h);
  // The handle climbs from the centre by h / 100000 per unit, so the largest value, 50000, brings
  // it to the top edge.
  g.handles.push_back({{w / 2, h / 2 - h / 2 * a / 50000}, {w / 2, h / 2}, 0, -h / 100000, 0, 0, 50000});
  return g;
}

Geometry ribbon_shape(std::string_view name, const AdjLookup& adj, double w, double h) {
  return ribbon(name == "ribbon2" ? 1 : 0, w, h, adj(0), adj(1));
}

Geometry scroll_shape(std::string_view name, const AdjLookup& adj, double w, double h) {
  return scroll(name == "verticalScroll" ? 1 : 0, w, h, adj(0));
}

Geometry wave_shape(std::string_view name, const AdjLookup& adj, double w, double h) {
  const bool single = name == "wave";
  // The limits leave room for text, which is inset by 2 * y1 at top and bottom: at the extremes a
  // fifth of the height remains for the single wave and half for the double one.
  const double y1 = h * clamp(adj(0), 0, single ? 20000 : 12500) / 100000;
  // The value's sign gives the side of the shift, but the text narrows equally either way, so the
  // size alone counts.
  const double dx = std::fabs(w * clamp(adj(1), -10000, 10000) / 100000);
  StdShape s = single ? standard::wave(adj, w, h) : standard::doubleWave(adj, w, h);
  return with_text(from_standard(std::move(s), w, h), {2 * dx, 2 * y1, w - 2 * dx, h - 2 * y1});
}

Geometry wedge_rect_callout(std::string_view name, const AdjLookup& adj, double w, double h) {
  // The third adjust value is read for the rounded variant alone; the plain one passes radius 0.
  const double radius = name == "wedgeRectCallout" ? 0 : std::min(w, h) * clamp(adj(2), 0, 50000) / 100000;
  return wedge_rect(w, h, adj(0), adj(1), radius);
}

Geometry wedge_ellipse_callout(std::string_view, const AdjLookup& adj, double w, double h) {
  const double hc = w / 2, vc = h / 2, wd2 = w / 2, hd2 = h / 2;
  // The tip is an offset from the centre and not from a corner: in a 100 by 100 box, values 0 and
  // 75000 put it at (50, 125).
  const Point tip{hc + w * adj(0) / 100000, vc + h * adj(1) / 100000};
  // The wedge leaves the ellipse 10 degrees either side of the tip's
  // direction, whether the tip is outside the ellipse or not.
  const double pang = std::atan2(tip.y - vc, tip.x - hc) / detail::kDeg;
  // On an ellipse that is not a circle, a direction seen from the centre differs from the
  // parameter used with cos and sin below, so both wedge angles are converted first.
  const double start = detail::parametric(pang + 10, wd2, hd2);
  const double end = detail::parametric(pang - 10, wd2, hd2);
  double sweep = end - start;
  // The arc must go the long way round, leaving the gap that faces the tip. On a circle with the
  // tip straight to the right it runs from 10 to -10 degrees: -20 becomes 340.
  if (sweep <= 0) sweep += 360;
  Pb pb;
  pb.move_to({hc + wd2 * std::cos(start * detail::kDeg), vc + hd2 * std::sin(start * detail::kDeg)});
  pb.arc(wd2, hd2, start, sweep);
  // The arc ends on one side of the gap, so this line and the closing one form the wedge's two
  // edges.
  pb.line_to(tip);
  pb.close();
  Geometry g = simple(pb.take(), ellipse_inset(w, h), w, h);
  g.handles.push_back({tip, {hc, vc}, w / 100000, h / 100000, 0, -1000000, 1000000});
  return g;
}

Geometry cloud_callout(std::string_view name, const AdjLookup& adj, double w, double h) {
  return cloud(name, w, h, adj(0), adj(1));
}

// The callout line runs from (adj2, adj1) to (adj4, adj3) in hundred
// thousandths of the box, unclamped: it may reach far outside.
Geometry border_callout1(std::string_view, const AdjLookup& adj, double w, double h) {
  Pb pb;
  // The adjust values come as y before x and are counted from 0 here, so adj(1) is the adj2 named
  // above.
  pb.move_to({w * adj(1) / 100000, h * adj(0) / 100000});
  pb.line_to({w * adj(3) / 100000, h * adj(2) / 100000});
  Geometry g = simple(corner_rect({}, w, h), {0, 0, w, h}, w, h);
  g.subpaths.push_back(sub(pb.take(), true, PathFill::none));
  return g;
}

// Action-button icons in units of d = 0.3 ss about the box centre.
struct Icon {
  std::string_view name;
  // Each inner list is one closed figure. As y grows downwards, -1 is the upper edge of the icon.
  std::vector<std::vector<Point>> polygons;
};

const std::vector<Icon>& icons() {
  // Built on the first call and kept from then on, so the returned reference stays valid. Icons
  // that need curves are drawn in action_button instead.
  static const std::vector<Icon> kIcons = {
      {"actionButtonBackPrevious", {{{1, -1}, {1, 1}, {-1, 0}}}},
      {"actionButtonForwardNext", {{{-1, -1}, {-1, 1}, {1, 0}}}},
      {"actionButtonBeginning", {{{1, -1}, {1, 1}, {-0.6, 0}}, {{-1, -1}, {-0.7, -1}, {-0.7, 1}, {-1, 1}}}},
      {"actionButtonEnd", {{{-1, -1}, {-1, 1}, {0.6, 0}}, {{0.7, -1}, {1, -1}, {1, 1}, {0.7, 1}}}},
      {"actionButtonHome", {{{0, -1}, {1, 0}, {0.7, 0}, {0.7, 1}, {-0.7, 1}, {-0.7, 0}, {-1, 0}}}},
      {"actionButtonMovie",
       {{{-1, -0.6}, {0.4, -0.6}, {0.4, 0.6}, {-1, 0.6}}, {{0.4, 0}, {1, -0.5}, {1, 0.5}}}},
      {"actionButtonDocument", {{{-0.7, -1}, {0.3, -1}, {0.7, -0.6}, {0.7, 1}, {-0.7, 1}}}},
      {"actionButtonSound", {{{-1, -0.35}, {-0.5, -0.35}, {0, -1}, {0, 1}, {-0.5, 0.35}, {-1, 0.35}}}},
      {"actionButtonBlank", {}},
  };
  return kIcons;
}

Geometry action_button(std::string_view name, const AdjLookup&, double w, double h) {
  // In a 200 by 100 box d is 30, so the icon point (1, -1) lands at (130, 20).
  const double d = 0.3 * std::min(w, h), hc = w / 2, vc = h / 2;
  const auto at = [&](Point p) { return Point{hc + p.x * d, vc + p.y * d}; };
  Pb pb;
  if (name == "actionButtonInformation" || name == "actionButtonHelp") {
    pb.ellipse(hc, vc, d, d);
  } else if (name == "actionButtonReturn") {
    pb.move_to(at({1, -0.6}));
    pb.line_to(at({1, 0.2}));
    pb.quad_to(at({1, 0.8}), at({0.4, 0.8}));
    // The arrowhead reaches down to 1.4 units, which is 0.42 of the shorter side and so still
    // inside the box.
    for (Point p : {Point{-0.5, 0.8}, Point{-0.5, 0.4}, Point{-1, 0.9}, Point{-0.5, 1.4}, Point{-0.5, 1}, Point{0.6, 1},
                    Point{0.6, -0.6}}) {
      pb.line_to(at(p));
    }
    pb.close();
  } else {
    for (const Icon& icon : icons()) {
      // A name without polygons, such as actionButtonBlank, leaves the path empty; the second
      // subpath is added all the same.
      if (icon.name != name) continue;
      for (const auto& polygon : icon.polygons) {
        std::vector<Point> placed;
        for (Point p : polygon) placed.push_back(at(p));
        pb.poly(placed);
      }
    }
  }
  Geometry g = simple(corner_rect({}, w, h), {0, 0, w, h}, w, h);
  g.subpaths.push_back(sub(pb.take(), true, PathFill::darkenLess));
  return g;
}

const NamedBuilder kBannerBuilders[] = {
    {"irregularSeal1", irregular_seal},
    {"irregularSeal2", irregular_seal},
    {"star4", star_shape},
    {"star5", star_shape},
    {"star6", star_shape},
    {"star7", star_shape},
    {"star8", star_shape},
    {"star10", star_shape},
    {"star12", star_shape},
    {"star16", star_shape},
    {"star24", star_shape},
    {"star32", star_shape},
    {"ribbon", ribbon_shape},
    {"ribbon2", ribbon_shape},
    {"verticalScroll", scroll_shape},
    {"horizontalScroll", scroll_shape},
    {"wave", wave_shape},
    {"doubleWave", wave_shape},
    {"wedgeRectCallout", wedge_rect_callout},
    {"wedgeRoundRectCallout", wedge_rect_callout},
    {"wedgeEllipseCallout", wedge_ellipse_callout},
    {"cloudCallout", cloud_callout},
    {"borderCallout1", border_callout1},
    {"actionButtonBackPrevious", action_button},
    {"actionButtonForwardNext", action_button},
    {"actionButtonBeginning", action_button},
    {"actionButtonEnd", action_button},
    {"actionButtonHome", action_button},
    {"actionButtonInformation", action_button},
    {"actionButtonReturn", action_button},
    {"actionButtonMovie", action_button},
    {"actionButtonDocument", action_button},
    {"actionButtonSound", action_button},
    {"actionButtonHelp", action_button},
    {"actionButtonBlank", action_button},
};

}  // namespace banners

// The span refers to a namespace-level array, so callers may keep it.
std::span<const NamedBuilder> banner_builders() { return banners::kBannerBuilders; }

}  // namespace sheetloom_geom::preset

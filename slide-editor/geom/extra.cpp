/*
 * Serves as the fallback for preset names the main table lacks, and draws one of the two groups it
 * searches: an inverse line, tabs, chart markers, a funnel, gears, line callouts and a few others.
 * The lookup scans the groups in turn and hands the unchanged name, values and size to the first
 * match. Builders shared by several names read the name again to pick a variant, so a name and the
 * branches that test it have to change together. Fills and open strokes go into separate subpaths
 * wherever a shape needs both.
 */
#include "geom/preset_detail.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sheetloom_geom::preset::extra {

std::optional<Geometry> build(std::string_view name, const AdjLookup& adj, double w, double h) {
  // Every name extra::build knows is 5 to 23 bytes long.
  if (name.size() < 5 || name.size() > 23) return std::nullopt;
  // The scan is linear and the first match wins, so the tables need no sorting. Comparing lengths
  // first skips most text comparisons.
  for (auto part : {further_builders(), arrow_and_ribbon_builders()}) {
    for (const NamedBuilder& entry : part) {
      if (entry.name.size() == name.size() && entry.name == name) return entry.build(name, adj, w, h);
    }
  }
  return std::nullopt;
}

namespace further {

using detail::arc_around;
using detail::clamp;
using detail::kFloor;
using detail::sub;

Geometry line_inv(std::string_view, const AdjLookup&, double w, double h) {
  Pb pb;
  pb.move_to({0, h});
  pb.line_to({w, 0});
  Geometry g;
  g.subpaths.push_back(sub(pb.take(), true, PathFill::none));
  g.sites = {{0, h}, {w, 0}};
  g.text = {0, 0, w, h};
  return g;
}

Geometry non_isosceles_trapezoid(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h);
  // This limit keeps each slant within half the width, so the top corners can meet but never
  // cross. For a 200 by 100 box it is 100000, which allows x2 up to 100. kFloor keeps the division
  // defined when a side is zero.
  const double max = w * 50000 / std::max(ss, kFloor);
  const double x2 = ss * clamp(adj(0), 0, max) / 100000;
  const double x3 = w - ss * clamp(adj(1), 0, max) / 100000;
  Pb pb;
  pb.poly({{0, h}, {x2, 0}, {x3, 0}, {w, h}});
  Geometry g = simple(pb.take(), {0.66 * x2, 0.2 * h, w - 0.66 * (w - x3), h}, w, h);
  g.handles.push_back({{x2, 0}, {0, 0}, ss / 100000, 0, 0, 0, max});
  // The second handle drives adjust value 1, and its scale is negative because a larger value
  // moves x3 left from the right edge.
  g.handles.push_back({{x3, 0}, {w, 0}, -ss / 100000, 0, 1, 0, max});
  return g;
}

Geometry pie_wedge(std::string_view, const AdjLookup&, double w, double h) {
  Pb pb;
  pb.move_to({0, h});
  // Angles grow clockwise on screen because y points down: the arc runs from 180 degrees at (0, h)
  // to 270 degrees at (w, 0), around the bottom right corner.
  arc_around(pb, {w, h}, w, h, 180, 90);
  pb.line_to({w, h});
  pb.close();
  return simple(pb.take(), {0.29289 * w, 0.29289 * h, w, h}, w, h);
}

Geometry offline_storage(std::string_view, const AdjLookup&, double w, double h) {
  Pb triangle, line;
  triangle.poly({{0, 0}, {w, 0}, {w / 2, h}});
  // At 0.8 h the triangle's slanted sides are at 0.4 w and 0.6 w, so the line ends exactly on
  // them.
  line.move_to({0.4 * w, 0.8 * h});
  line.line_to({0.6 * w, 0.8 * h});
  Geometry g = simple(triangle.take(), {w / 4, 0, 3 * w / 4, 0.8 * h}, w, h);
  g.subpaths.push_back(sub(line.take(), true, PathFill::none));
  // Replaces the sites set by simple: at half height the slanted sides are at w / 4 and 3 w / 4,
  // not on the box edges.
  g.sites = {{w / 2, 0}, {w / 4, h / 2}, {w / 2, h}, {3 * w / 4, h / 2}};
  return g;
}

// Four corner figures, top-left first, of size md: the standard's length
// held to half the box so that opposite tabs never cross.
Geometry tabs(std::string_view name, const AdjLookup&, double w, double h) {
  // A 300 by 400 box has a diagonal of 500 and gets tabs of 25; a 1000 by 40 box would get about
  // 50 but is held to 20.
  const double md = std::min({std::hypot(w, h) / 20, w / 2, h / 2});
  Pb pb;
  if (name == "cornerTabs") {
    pb.poly({{0, 0}, {md, 0}, {0, md}});
    pb.poly({{w - md, 0}, {w, 0}, {w, md}});
    pb.poly({{w, h - md}, {w, h}, {w - md, h}});
    pb.poly({{0, h - md}, {md, h}, {0, h}});
  } else if (name == "squareTabs") {
    pb.poly({{0, 0}, {md, 0}, {md, md}, {0, md}});
    pb.poly({{w - md, 0}, {w, 0}, {w, md}, {w - md, md}});
    pb.poly({{w - md, h - md}, {w, h - md}, {w, h}, {w - md, h}});
    pb.poly({{0, h - md}, {md, h - md}, {md, h}, {0, h}});
  } else if (md > 0) {
    // Each pair holds a corner and the point where its quarter circle begins. The begin angles are
    // 0, 90, 180 and 270 in this order, which is why start can simply grow by 90; reordering the
    // pairs would break the arcs.
    const std::pair<Point, Point> quarters[] = {
        {{0, 0}, {md, 0}}, {{w, 0}, {w, md}}, {{w, h}, {w - md, h}}, {{0, h}, {0, h - md}}};
    double start = 0;
    for (const auto& [corner, edge] : quarters) {
      pb.move_to(corner);
      pb.line_to(edge);
      pb.arc(md, md, start, 90);
      pb.close();
      start += 90;
    }
  } else {
    // A box with a zero side gives md = 0, so a single closed point stands in for arcs of no
    // radius.
    pb.move_to({0, 0});
    pb.close();
  }
  return simple(pb.take(), {md, md, w - md, h - md}, w, h);
}

Geometry chart_marker(std::string_view name, const AdjLookup&, double w, double h) {
  Pb pb;
  const auto line = [&](Point a, Point b) {
    pb.move_to(a);
    pb.line_to(b);
  };
  // chartX gets the two diagonals, chartStar the diagonals and the vertical, and chartPlus the
  // vertical and the horizontal.
  if (name != "chartPlus") {
    line({0, 0}, {w, h});
    line({0, h}, {w, 0});
  }
  if (name != "chartX") line({w / 2, 0}, {w / 2, h});
  if (name == "chartPlus") line({0, h / 2}, {w, h / 2});
  Geometry g;
  g.subpaths.push_back(sub(corner_rect({}, w, h), false, PathFill::norm));
  g.subpaths.push_back(sub(pb.take(), true, PathFill::none));
  g.sites = mid_sites(w, h);
  g.text = {0, 0, w, h};
  return g;
}

Geometry funnel(std::string_view, const AdjLookup&, double w, double h) {
  const double hc = w / 2, q = h / 4, ss = std::min(w, h);
  Pb pb;
  // The rim's far side from 173 degrees round the back to the spout.
  pb.move_to({hc + hc * -0.992546151641322, q + q * 0.12186934340514755});
  pb.arc(hc, q, 173, 194);
  // The factors are the cosine and sine of 16.6 degrees, the angle where the next arc starts. That
  // arc ends at 163.4 degrees, the mirror image, so the closing line matches this one. Factors and
  // angles must change together.
  pb.line_to({hc + w / 8 * 0.9583225744651332, (h - h / 15) + h / 15 * 0.28568836740497344});
  pb.arc(w / 8, h / 15, 16.599999999999994, 146.8);
  pb.close();
  // The opening, cut out of the body by the even-odd rule.
  pb.ellipse(hc, q, std::max(hc - ss / 20, 0.0), q - ss / 20);
  Geometry g = simple(pb.take(), {w / 4, h / 2, 3 * w / 4, h - h / 15}, w, h);
  g.subpaths[0].even_odd = true;
  return g;
}

Geometry gear(std::string_view name, const AdjLookup& adj, double w, double h) {
  const unsigned n = name == "gear6" ? 6 : 9;
  const double ss = std::min(w, h), hc = w / 2, vc = h / 2;
  const double a1 = clamp(adj(0), 0, 20000);
  const double th = ss * a1 / 100000;
  // The tip's narrowing may not exceed the tooth height, nor a fixed limit that is lower for nine
  // teeth than for six.
  const double a2 = clamp(adj(1), 0, std::min(a1, n == 6 ? 5380.0 : 2730.0));
  const double lfd = ss * a2 / 100000;
  const double rx = std::max(hc - th, 0.0), ry = std::max(vc - th, 0.0);
  const double r = std::max(ss / 2 - th, kFloor);
  // Half the angle a tooth's base covers. With a shorter side of 100 and values 15000 and 3000, th
  // is 15, lfd is 3 and r is 35, so alpha is atan(9 / 35), about 14.4 degrees.
  const double alpha = std::atan((th + lfd) / 2 / r) / detail::kDeg;
  const double step = 360.0 / n;
  const auto on_ellipse = [&](double deg) {
    return Point{hc + rx * std::cos(deg * detail::kDeg), vc + ry * std::sin(deg * detail::kDeg)};
  };
  Pb pb;
  pb.move_to(on_ellipse(-90 - alpha));
  for (unsigned k = 0; k < n; ++k) {
    const double tk = k * step - 90;
    const double rad = tk * detail::kDeg;
    // The ellipse's outward normal, which differs from the radius direction unless rx equals ry.
    // If both radii vanish its length is zero, so the plain direction is used instead.
    Point normal{ry * std::cos(rad), rx * std::sin(rad)};
    const double len = length(normal);
    normal = len > 1e-12 ? normal * (1 / len) : Point{std::cos(rad), std::sin(rad)};
    const Point left = on_ellipse(tk - alpha), right = on_ellipse(tk + alpha);
    // Both tip corners rise th along the normal and then move lfd towards each other, so the tooth
    // tapers.
    pb.line_to(left + normal * th + Point{-normal.y, normal.x} * lfd);
    pb.line_to(right + normal * th + Point{normal.y, -normal.x} * lfd);
    pb.line_to(right);
    // Ends at the left base of the next tooth; after the last tooth it arrives back at the
    // starting point.
    arc_around(pb, {hc, vc}, rx, ry, tk + alpha, step - 2 * alpha);
  }
  pb.close();
  const double k = 0.7071067811865476;
  return simple(pb.take(), {hc - k * rx, vc - k * ry, hc + k * rx, vc + k * ry}, w, h);
}

// callout1..3, accentCallout1..3, borderCallout2..3, accentBorderCallout1..3.
Geometry line_callout(std::string_view name, const AdjLookup& adj, double w, double h) {
  const unsigned count = name.back() == '3' ? 4 : name.back() == '2' ? 3 : 2;
  // Leaving out the first letter matches both "border" and "Border".
  const bool border = name.find("order") != std::string_view::npos;
  const bool accent = name.starts_with("accent");
  // Leader coordinates are held to 100 box sizes either way.
  constexpr double kLeaderLimit = 10000000;
  std::vector<Point> leader;
  for (unsigned k = 1; k <= count; ++k) {
    // Values come in pairs with y before x. On a 200 by 100 box, 25000 and -8333 put the first
    // point at about (-16.7, 25), left of the box.
    leader.push_back({w * clamp(adj(2 * k - 1), -kLeaderLimit, kLeaderLimit) / 100000,
                      h * clamp(adj(2 * k - 2), -kLeaderLimit, kLeaderLimit) / 100000});
  }
  Geometry g;
  g.subpaths.push_back(sub(corner_rect({}, w, h), border, PathFill::norm));
  if (accent) {
    Pb bar;
    // The accent bar spans the full height at the x of the leader's first point, so it moves with
    // the callout's line.
    bar.move_to({leader[0].x, 0});
    bar.line_to({leader[0].x, h});
    g.subpaths.push_back(sub(bar.take(), true, PathFill::none));
  }
  Pb line;
  line.move_to(leader[0]);
  for (std::size_t k = 1; k < leader.size(); ++k) line.line_to(leader[k]);
  g.subpaths.push_back(sub(line.take(), true, PathFill::none));
  g.sites = mid_sites(w, h);
  g.text = {0, 0, w, h};
  return g;
}

const NamedBuilder kFurtherBuilders[] = {
    {"lineInv", line_inv},
    {"nonIsoscelesTrapezoid", non_isosceles_trapezoid},
    {"pieWedge", pie_wedge},
    {"flowChartOfflineStorage", offline_storage},
    {"cornerTabs", tabs},
    {"squareTabs", tabs},
    {"plaqueTabs", tabs},
    {"chartX", chart_marker},
    {"chartStar", chart_marker},
    {"chartPlus", chart_marker},
    {"funnel", funnel},
    {"gear6", gear},
    {"gear9", gear},
    {"callout1", line_callout},
    {"callout2", line_callout},
    {"callout3", line_callout},
    {"accentCallout1", line_callout},
    {"accentCallout2", line_callout},
    {"accentCallout3", line_callout},
    {"borderCallout2", line_callout},
    {"borderCallout3", line_callout},
    {"accentBorderCallout1", line_callout},
    {"accentBorderCallout2", line_callout},
    {"accentBorderCallout3", line_callout},
};

}  // namespace further

std::span<const NamedBuilder> further_builders() { return further::kFurtherBuilders; }

}  // namespace sheetloom_geom::preset::extra

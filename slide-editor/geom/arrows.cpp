/*
 * Builds the geometry of block arrows, arrow callouts and equation shapes from a preset name, its
 * adjust values and a box of w by h. The table at the end pairs names with builders, and
 * arrow_builders() hands it out as a span. Where several names share a builder, the builder tests
 * the name again to choose a direction or variant. Outlines come from three sources: points
 * computed here, the plain right arrow with its path rewritten, or a standard drawing passed
 * through from_standard.
 */
#include "geom/preset_detail.h"
#include "geom/standard/presets.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_geom::preset {

// Block arrows and the equation shapes.
namespace block_arrows {

using detail::clamp;
using detail::from_standard;
using detail::kFloor;
using detail::with_text;

Geometry straight_arrow(std::string_view name, const AdjLookup& adj, double w, double h) {
  // The last case takes whatever name is left, which through the table can be downArrow alone.
  const std::uint8_t direction = name == "rightArrow" ? 0 : name == "leftArrow" ? 1 : name == "upArrow" ? 2 : 3;
  return arrow(direction, w, h, adj(0), adj(1));
}

// The right arrow's outline points: (0, e1), (hb, e1), (hb, 0), tip,
// (hb, h), (hb, e2), (0, e2).
std::vector<Point> right_arrow_points(const Geometry& g) {
  std::vector<Point> points;
  for (const PathEl& el : g.subpaths[0].path.elements()) {
    // A close verb adds no corner. The callers pick corners by index (0, 1 and 6), so the list
    // must keep exactly the order given above.
    if (el.verb != Verb::close) points.push_back(el.end());
  }
  return points;
}

// Swaps the path of the first subpath and leaves the rest of what arrow() produced, such as
// handles, as it was. All figures end up in that one path.
void replace_outline(Geometry& g, const std::vector<std::vector<Point>>& figures) {
  Pb pb;
  for (const auto& figure : figures) pb.poly(figure);
  g.subpaths[0].path = pb.take();
}

// The right arrow with a triangular notch cut into its tail, as deep as the
// head is long in proportion to the shaft.
Geometry notched_right_arrow(std::string_view, const AdjLookup& adj, double w, double h) {
  Geometry g = arrow(0, w, h, adj(0), adj(1));
  std::vector<Point> p = right_arrow_points(g);
  const double half = h / 2, e1 = p[0].y, hb = p[1].x;
  // This depth makes the notch edges parallel to the head's edges. In a 200 by 100 box with e1 =
  // 25 and hb = 150 it is 25 * 50 / 50 = 25. The floor keeps the divisor above zero for a box
  // without height.
  const double notch = (half - e1) * (w - hb) / std::max(half, kFloor);
  // Appended last, the notch point sits between the lower tail corner (0, e2) and the upper one
  // (0, e1), where the outline closes.
  p.push_back({notch, half});
  replace_outline(g, {p});
  g.text.x0 = notch;
  return g;
}

// The right arrow whose shaft starts after two stripes at the tail.
Geometry striped_right_arrow(std::string_view, const AdjLookup& adj, double w, double h) {
  Geometry g = arrow(0, w, h, adj(0), adj(1));
  std::vector<Point> p = right_arrow_points(g);
  const double ss = std::min(w, h), e1 = p[0].y, e2 = p[6].y, hb = p[1].x;
  // With ss = 100 the stripes cover 0 to 3.125 and 6.25 to 12.5, and the shaft starts at 15.625.
  // Limiting x4 to hb keeps the tail from passing the base of the head when the shaft is short.
  const double x4 = std::min(5 * ss / 32, hb);
  const auto stripe = [&](double x0, double x1) {
    // A stripe that would lie beyond x4 shrinks to zero width instead of overlapping the head.
    x0 = std::min(x0, x4), x1 = std::min(x1, x4);
    return std::vector<Point>{{x0, e1}, {x1, e1}, {x1, e2}, {x0, e2}};
  };
  // Points 0 and 6 are the two tail corners; they move together so that the tail edge stays
  // vertical.
  p[0].x = p[6].x = x4;
  replace_outline(g, {stripe(0, ss / 32), stripe(ss / 16, ss / 8), p});
  g.text.x0 = x4;
  return g;
}

Geometry double_headed(std::string_view name, const AdjLookup& adj, double w, double h) {
  return double_arrow(name == "upDownArrow", w, h, adj(0), adj(1));
}

Geometry quad_arrow(std::string_view, const AdjLookup& adj, double w, double h) {
  // Half the shaft's thickness, hence 200000 as the divisor: a 100 by 100 box with a value of
  // 20000 gives 10, and the text gets the 20 by 20 square where the shafts cross.
  const double dx3 = std::min(w, h) * clamp(adj(0), 0, 50000) / 200000;
  const double hc = w / 2, vc = h / 2;
  return with_text(from_standard(standard::quadArrow(adj, w, h), w, h), {hc - dx3, vc - dx3, hc + dx3, vc + dx3});
}

Geometry left_right_up_arrow(std::string_view, const AdjLookup& adj, double w, double h) {
  return from_standard(standard::leftRightUpArrow(adj, w, h), w, h);
}

Geometry bent_arrow(std::string_view name, const AdjLookup& adj, double w, double h) {
  StdShape s = name == "bentArrow"     ? standard::bentArrow(adj, w, h)
               : name == "uturnArrow"  ? standard::uturnArrow(adj, w, h)
               : name == "leftUpArrow" ? standard::leftUpArrow(adj, w, h)
                                       : standard::bentUpArrow(adj, w, h);
  return with_text(from_standard(std::move(s), w, h), {0, 0, w, h});
}

// homePlate and chevron share their point: x1 from the right for the
// pentagon, from the left for the chevron.
Geometry home_plate(std::string_view, const AdjLookup& adj, double w, double h) {
  // The largest value puts the point's base at the opposite edge: in a 200 by 100 box max is
  // 200000, and x1 becomes 0.
  const double ss = std::min(w, h), max = 100000 * w / std::max(ss, kFloor);
  const double x1 = w - ss * clamp(adj(0), 0, max) / 100000;
  Pb pb;
  pb.poly({{0, 0}, {x1, 0}, {w, h / 2}, {x1, h}, {0, h}});
  Geometry g = simple(pb.take(), {0, 0, (x1 + w) / 2, h}, w, h);
  // The handle starts from the right edge and its step is negative, because x1 moves left as the
  // value grows.
  g.handles.push_back({{x1, 0}, {w, 0}, -ss / 100000, 0, 0, 0, max});
  return g;
}

Geometry chevron(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), max = 100000 * w / std::max(ss, kFloor);
  const double x1 = ss * clamp(adj(0), 0, max) / 100000, x2 = w - x1;
  Pb pb;
  pb.poly({{0, 0}, {x2, 0}, {w, h / 2}, {x2, h}, {0, h}, {x1, h / 2}});
  // From half the width on, x2 no longer lies right of x1 and the strip between them is empty, so
  // the text falls back to the whole box.
  Geometry g = simple(pb.take(), x2 > x1 ? Rect{x1, 0, x2, h} : Rect{0, 0, w, h}, w, h);
  g.handles.push_back({{x2, 0}, {w, 0}, -ss / 100000, 0, 0, 0, max});
  return g;
}

Geometry arrow_callout(std::string_view name, const AdjLookup& adj, double w, double h) {
  StdShape s = name == "rightArrowCallout"  ? standard::rightArrowCallout(adj, w, h)
               : name == "leftArrowCallout" ? standard::leftArrowCallout(adj, w, h)
               : name == "upArrowCallout"   ? standard::upArrowCallout(adj, w, h)
                                            : standard::downArrowCallout(adj, w, h);
  return from_standard(std::move(s), w, h);
}

Geometry equation(std::string_view name, const AdjLookup& adj, double w, double h) {
  return math(name, w, h, adj(0), adj(1), adj(2));
}

// A name added for a shared builder also needs a branch there, otherwise it is drawn as that
// builder's last case.
const NamedBuilder kArrowBuilders[] = {
    {"rightArrow", straight_arrow},
    {"leftArrow", straight_arrow},
    {"upArrow", straight_arrow},
    {"downArrow", straight_arrow},
    {"stripedRightArrow", striped_right_arrow},
    {"notchedRightArrow", notched_right_arrow},
    {"leftRightArrow", double_headed},
    {"upDownArrow", double_headed},
    {"quadArrow", quad_arrow},
    {"leftRightUpArrow", left_right_up_arrow},
    {"bentArrow", bent_arrow},
    {"uturnArrow", bent_arrow},
    {"leftUpArrow", bent_arrow},
    {"bentUpArrow", bent_arrow},
    {"homePlate", home_plate},
    {"chevron", chevron},
    {"rightArrowCallout", arrow_callout},
    {"leftArrowCallout", arrow_callout},
    {"upArrowCallout", arrow_callout},
    {"downArrowCallout", arrow_callout},
    {"mathPlus", equation},
    {"mathMinus", equation},
    {"mathMultiply", equation},
    {"mathDivide", equation},
    {"mathEqual", equation},
    {"mathNotEqual", equation},
};

}  // namespace block_arrows

std::span<const NamedBuilder> arrow_builders() { return block_arrows::kArrowBuilders; }

}  // namespace sheetloom_geom::preset

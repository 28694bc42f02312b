/*
 * Builds the flowchart preset shapes and publishes them as a table from shape name to builder
 * function. The builders share one signature, so a caller can find a name in the table and call
 * its entry without knowing the shape. Simple outlines are drawn here from fractions of the box,
 * while others take their paths from the standard:: functions and then get a text rectangle chosen
 * here. crossed_circle and standard_outline serve several names and look at the name again to tell
 * them apart. Nothing is kept between calls apart from constant tables.
 */
#include "geom/preset_detail.h"
#include "geom/standard/presets.h"

#include <cmath>
#include <utility>

namespace sheetloom_geom::preset {

namespace flowchart {

using detail::ellipse_inset;
using detail::ellipse_sites;
using detail::from_standard;
using detail::sub;
using detail::with_text;

// The box with unfilled lines on top (predefined process, internal
// storage).
Geometry box_with_lines(double w, double h, const std::vector<std::pair<Point, Point>>& lines, Rect text) {
  // The lines go into a subpath of their own with PathFill::none, so they are stroked over the box
  // without taking part in its fill.
  Pb pb;
  for (const auto& [from, to] : lines) {
    pb.move_to(from);
    pb.line_to(to);
  }
  Geometry g = simple(corner_rect({}, w, h), text, w, h);
  g.subpaths.push_back(sub(pb.take(), true, PathFill::none));
  return g;
}

// A fraction of the box.
Rect part(double w, double h, double x0, double y0, double x1, double y1) { return {x0 * w, y0 * h, x1 * w, y1 * h}; }

Geometry polygon(const std::vector<Point>& points, Rect text, double w, double h) {
  Pb pb;
  pb.poly(points);
  return simple(pb.take(), text, w, h);
}

// Takes the outline from the standard diamond but replaces its text rectangle with the middle half
// of the box. The corners of that rectangle lie exactly on the diamond's edges.
Geometry decision(std::string_view, const AdjLookup& adj, double w, double h) {
  return with_text(from_standard(standard::diamond(adj, w, h), w, h), part(w, h, 0.25, 0.25, 0.75, 0.75));
}

// The slant is fixed at a fifth of the width, and adjust values are ignored. For 100 by 100 the
// corners are (0, 100), (20, 0), (100, 0) and (80, 100).
Geometry input_output(std::string_view, const AdjLookup&, double w, double h) {
  return polygon({{0, h}, {w / 5, 0}, {w, 0}, {4 * w / 5, h}}, part(w, h, 0.14, 0.08, 0.86, 0.92), w, h);
}

Geometry predefined_process(std::string_view, const AdjLookup&, double w, double h) {
  // The text rectangle uses the same eighths as the lines, so text stays between them. Move both
  // together.
  return box_with_lines(w, h, {{{w / 8, 0}, {w / 8, h}}, {{7 * w / 8, 0}, {7 * w / 8, h}}}, {w / 8, 0, 7 * w / 8, h});
}

Geometry internal_storage(std::string_view, const AdjLookup&, double w, double h) {
  // One line down and one across, each an eighth in. The text gets the area to the right of one
  // and below the other.
  return box_with_lines(w, h, {{{w / 8, 0}, {w / 8, h}}, {{0, h / 8}, {w, h / 8}}}, {w / 8, h / 8, w, h});
}

Geometry multidocument(std::string_view, const AdjLookup& adj, double w, double h) {
  // Expects at least two paths from the standard shape: the first supplies the fill, the second
  // the unfilled lines over it. Each is moved out, so neither may be read again from s.
  StdShape s = standard::flowChartMultidocument(adj, w, h);
  Geometry g;
  g.subpaths.push_back(sub(std::move(s.paths[0]), false, PathFill::norm));
  g.subpaths.push_back(sub(std::move(s.paths[1]), true, PathFill::none));
  g.sites = mid_sites(w, h);
  // These numbers are positions in a 21600 by 21600 frame, scaled to the box. At 216 by 216 the
  // text spans about x 0 to 186 and y 36.8 to 173.2.
  g.text = {0, 3675 * h / 21600, 18595 * w / 21600, 17322 * h / 21600};
  return g;
}

Geometry terminator(std::string_view, const AdjLookup&, double w, double h) {
  // The rounded ends are half ellipses, 0.16 * w wide and half the height tall, so they are
  // circular just for one proportion of the box.
  const double r = 0.16 * w;
  Pb pb;
  pb.move_to({r, 0});
  pb.line_to({w - r, 0});
  // This arc call takes no centre: it continues from the current point, which must already be
  // where the start angle lies on the ellipse. From (w - r, 0) at angle 270, a sweep of 180 ends
  // at (w - r, h), where the bottom edge begins.
  pb.arc(r, h / 2, 270, 180);
  pb.line_to({r, h});
  pb.arc(r, h / 2, 90, 180);
  pb.close();
  // The inset 0.048 is 0.3 * 0.16. At that corner the ellipse equation gives 0.7² + 0.7² = 0.98,
  // so the text corner lies just inside the rounded end.
  return simple(pb.take(), part(w, h, 0.048, 0.15, 0.952, 0.85), w, h);
}

Geometry connector(std::string_view, const AdjLookup&, double w, double h) {
  Pb pb;
  pb.ellipse(w / 2, h / 2, w / 2, h / 2);
  Geometry g = simple(pb.take(), ellipse_inset(w, h), w, h);
  // Replaces the connection sites set up for the box with those of the ellipse.
  g.sites = ellipse_sites(w, h);
  return g;
}

// flowChartSummingJunction crosses its circle with the diagonals of the
// inscribed square, flowChartOr with the diameters.
Geometry crossed_circle(std::string_view name, const AdjLookup& adj, double w, double h) {
  // Starting from connector() gives both shapes the same circle, text rectangle and sites, so only
  // the cross is added here.
  Geometry g = connector(name, adj, w, h);
  const double k = detail::kEllipseInset;
  Pb pb;
  if (name == "flowChartSummingJunction") {
    // k is the share of the box cut off on each side by the inscribed rectangle, so the diagonals
    // end on the circle instead of in the box corners.
    pb.move_to({k * w, k * h});
    pb.line_to({(1 - k) * w, (1 - k) * h});
    pb.move_to({(1 - k) * w, k * h});
    pb.line_to({k * w, (1 - k) * h});
  } else {
    pb.move_to({w / 2, 0});
    pb.line_to({w / 2, h});
    pb.move_to({0, h / 2});
    pb.line_to({w, h / 2});
  }
  g.subpaths.push_back(sub(pb.take(), true, PathFill::none));
  return g;
}

Geometry collate(std::string_view, const AdjLookup&, double w, double h) {
  // The order of the points makes the outline cross itself: the edges (w, 0) to (0, h) and (w, h)
  // to (0, 0) meet in the centre and form two triangles. Going round the corners in turn would
  // give a plain rectangle.
  return polygon({{0, 0}, {w, 0}, {0, h}, {w, h}}, part(w, h, 0.25, 0.25, 0.75, 0.75), w, h);
}

Geometry sort(std::string_view, const AdjLookup&, double w, double h) {
  // The line through the middle is added as an unfilled subpath, so the diamond stays a single
  // filled area.
  Geometry g = polygon({{0, h / 2}, {w / 2, 0}, {w, h / 2}, {w / 2, h}}, part(w, h, 0.25, 0.25, 0.75, 0.75), w, h);
  Pb pb;
  pb.move_to({0, h / 2});
  pb.line_to({w, h / 2});
  g.subpaths.push_back(sub(pb.take(), true, PathFill::none));
  return g;
}

Geometry extract(std::string_view, const AdjLookup&, double w, double h) {
  Geometry g = polygon({{0, h}, {w / 2, 0}, {w, h}}, part(w, h, 0.25, 0.5, 0.75, 1), w, h);
  // The sites are the three corners and the middles of the three sides, counter-clockwise from the
  // top. Their order matters to anything that refers to a site by its index.
  g.sites = {{w / 2, 0}, {w / 4, h / 2}, {0, h}, {w / 2, h}, {w, h}, {3 * w / 4, h / 2}};
  return g;
}

Geometry merge(std::string_view, const AdjLookup&, double w, double h) {
  // The triangle of extract() turned upside down, with the text in the wide upper half. At mid
  // height the triangle spans w / 4 to 3 * w / 4, so the lower text corners touch its sides. The
  // sites from simple() are kept.
  return polygon({{0, 0}, {w, 0}, {w / 2, h}}, part(w, h, 0.25, 0, 0.75, 0.5), w, h);
}

Geometry magnetic_disk(std::string_view, const AdjLookup& adj, double w, double h) {
  StdShape s = standard::flowChartMagneticDisk(adj, w, h);
  Pb top;
  // The lid is an ellipse of its own, a third of the height tall, pushed after the body so that it
  // lies on top. With h of 120 it covers y 0 to 40, and the text runs from 40 to 100, below the
  // lid.
  top.ellipse(w / 2, h / 6, w / 2, h / 6);
  Geometry g = simple(std::move(s.paths[0].path), {0, h / 3, w, 5 * h / 6}, w, h);
  g.subpaths.push_back(sub(top.take()));
  return g;
}

Geometry magnetic_drum(std::string_view, const AdjLookup& adj, double w, double h) {
  StdShape s = standard::flowChartMagneticDrum(adj, w, h);
  // The text rectangle is the one from magnetic_disk() laid on its side: it ends at two thirds of
  // the width and so leaves the last third free.
  Geometry g = simple(std::move(s.paths[0].path), {w / 6, 0, 2 * w / 3, h}, w, h);
  g.subpaths.push_back(sub(std::move(s.paths[1]), true, PathFill::none));
  return g;
}

// The flowchart shapes drawn as the standard draws them, with the text
// rectangle of their entry (fractions of the box).
Geometry standard_outline(std::string_view name, const AdjLookup& adj, double w, double h) {
  struct Kind {
    std::string_view name;
    StdShape (*draw)(const AdjLookup&, double, double);
    std::optional<Rect> text;  // none: the ellipse inset
  };
  static const Kind kKinds[] = {
      {"flowChartDocument", standard::flowChartDocument, Rect{0, 0, 1, 17322.0 / 21600}},
      {"flowChartPreparation", standard::flowChartPreparation, Rect{0.12, 0.14, 0.88, 0.86}},
      {"flowChartManualInput", standard::flowChartManualInput, Rect{0, 0.2, 1, 1}},
      {"flowChartManualOperation", standard::flowChartManualOperation, Rect{0.2, 0, 0.8, 1}},
      {"flowChartOffpageConnector", standard::flowChartOffpageConnector, Rect{0, 0, 1, 0.8}},
      {"flowChartPunchedCard", standard::flowChartPunchedCard, Rect{0, 0.2, 1, 1}},
      {"flowChartPunchedTape", standard::flowChartPunchedTape, Rect{0, 0.2, 1, 0.8}},
      {"flowChartOnlineStorage", standard::flowChartOnlineStorage, Rect{1.0 / 6, 0, 5.0 / 6, 1}},
      {"flowChartDisplay", standard::flowChartDisplay, Rect{1.0 / 6, 0, 5.0 / 6, 1}},
      {"flowChartDelay", standard::flowChartDelay, Rect{0, 0.15, 0.85, 0.85}},
      {"flowChartMagneticTape", standard::flowChartMagneticTape, std::nullopt},
  };
  // Finds the name by a linear search and draws through the function pointer. Stored rectangles
  // are fractions, so part() scales them to the box: the document's bottom of 17322 / 21600
  // becomes about 80.2 for h of 100. An entry without a rectangle uses ellipse_inset().
  for (const Kind& k : kKinds) {
    if (k.name != name) continue;
    const Rect text = k.text ? part(w, h, k.text->x0, k.text->y0, k.text->x1, k.text->y1) : ellipse_inset(w, h);
    return with_text(from_standard(k.draw(adj, w, h), w, h), text);
  }
  return simple({}, {0, 0, w, h}, w, h);  // not reached: the table names every caller
}

// Names must match exactly. A name routed to standard_outline also needs an entry in kKinds,
// otherwise it falls through to an empty outline with the whole box as text rectangle.
const NamedBuilder kFlowchartBuilders[] = {
    {"flowChartDecision", decision},
    {"flowChartInputOutput", input_output},
    {"flowChartPredefinedProcess", predefined_process},
    {"flowChartInternalStorage", internal_storage},
    {"flowChartDocument", standard_outline},
    {"flowChartMultidocument", multidocument},
    {"flowChartTerminator", terminator},
    {"flowChartPreparation", standard_outline},
    {"flowChartManualInput", standard_outline},
    {"flowChartManualOperation", standard_outline},
    {"flowChartConnector", connector},
    {"flowChartOffpageConnector", standard_outline},
    {"flowChartPunchedCard", standard_outline},
    {"flowChartPunchedTape", standard_outline},
    {"flowChartSummingJunction", crossed_circle},
    {"flowChartOr", crossed_circle},
    {"flowChartCollate", collate},
    {"flowChartSort", sort},
    {"flowChartExtract", extract},
    {"flowChartMerge", merge},
    {"flowChartOnlineStorage", standard_outline},
    {"flowChartDelay", standard_outline},
    {"flowChartMagneticTape", standard_outline},
    {"flowChartMagneticDisk", magnetic_disk},
    {"flowChartMagneticDrum", magnetic_drum},
    {"flowChartDisplay", standard_outline},
};

}  // namespace flowchart

// The span points into a constant array that lives as long as the program, so callers may keep it
// and need not free anything.
std::span<const NamedBuilder> flowchart_builders() { return flowchart::kFlowchartBuilders; }

}  // namespace sheetloom_geom::preset

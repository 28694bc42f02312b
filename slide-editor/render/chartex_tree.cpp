// Treemaps and sunbursts, flat (one tile or segment per point) and
// hierarchical (nested tiles or rings over the chart's category tree), and
// the squarified layout of the tiles.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "render/chart.h"
#include "render/chart_parts.h"
#include "render/chartex.h"
#include "render/paint.h"

namespace sheetloom_render::chartex {

namespace {

namespace model = sheetloom_model;
using chart::Frame;
using chart::HAlign;
using chart::Region;
using chart::VAnchor;
using model::Rgba;
using model::chart::Chart;
using model::chart::Series;
using model::chart::TreeNode;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

constexpr double kStart = -sheetloom_geom::kPi / 2;  // 12 o'clock, clockwise on the page

// The worst aspect ratio of a row of areas along a side of length w.
double worst_of(double w, double sum, double largest, double smallest) {
  // A row of total area `sum` along w is sum / w thick, so a tile of area a is a × w / sum long
  // and its aspect ratio is w² × a / sum² or the inverse. Only the largest and smallest tiles can
  // be the worst. With w = 4 and areas 6 and 6, the two terms are 0.67 and 1.5, so the result is
  // 1.5.
  const double w2 = w * w;
  return std::max(w2 * largest / (sum * sum), sum * sum / (w2 * smallest));
}

// False for inverted rectangles and for NaN as well as for empty ones, which is how tiles that got
// no space are skipped.
bool has_area(const Rect& r) { return r.x1 - r.x0 > 0 && r.y1 - r.y0 > 0; }

// The label text with the value label added when value labels are shown.
std::string tile_text(const Chart& chart, const std::string& name, const Series* value_labels, double value) {
  return value_labels ? name + "\n" + chart.data_label(*value_labels, value) : name;
}

// The colour of a node among its siblings: the automatic colours on the top
// level, one fixed colour below.
struct NodeColor {
  std::optional<Rgba> fixed;
  Rgba of(const Frame& f, std::size_t position) const {
    return fixed.value_or(chart::series_color(f.resolve, f.chart, position));
  }
};

// Lays out one level of siblings and calls itself for the children inside each tile. The children
// share out their parent's inner rectangle by their own values, so those need not add up to the
// parent's value.
void place_tiles(const Frame& f, std::span<const TreeNode> nodes, const Rect& rect, const NodeColor& color,
                 const Series* value_labels, std::size_t depth) {
  const double s = f.s;
  std::vector<double> values;
  values.reserve(nodes.size());
  for (const auto& node : nodes) values.push_back(node.value);
  // The tiles come back in node order, so index i serves both lists. A node whose value is not
  // above 0 has an empty tile and is skipped together with its children.
  const std::vector<Rect> tiles = squarify(values, rect);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const TreeNode& node = nodes[i];
    const Rect& tile = tiles[i];
    if (!has_area(tile)) continue;
    const Rgba c = color.of(f, i);
    const Path outline = rect_path(tile);
    // The parent is filled before its children are placed over it; what stays visible is the label
    // band and the thin edge.
    chart::fill_with(f, outline, c);
    if (!node.children.empty()) {
      // The band on top of a parent is 1.5 s high, but at most 30% of the tile. With s = 10, a
      // tile 60 high gives 15, while one 20 high gives 6: too low for the label, yet still kept
      // free of children.
      const double band = std::min(1.5 * s, 0.3 * (tile.y1 - tile.y0));
      if (tile.x1 - tile.x0 > 2 * s && band > 0.8 * s) {
        put_label(f, node.label, {tile.x0 + 0.3 * s, tile.y0, tile.x1 - 0.3 * s, tile.y0 + band}, HAlign::left,
                  VAnchor::middle, s, chart::kWhite, true);
      }
      // All children of a node share one colour, lighter than the parent's. The fraction is 0.12
      // below the top level, 0.24 one deeper, up to 0.8, and since it applies to a colour already
      // lightened, the effect builds up.
      const NodeColor inner{lighten(c, std::min(0.12 * double(depth + 1), 0.8))};
      // The inset of 1 can invert the rectangle of a tiny tile. squarify then returns only empty
      // tiles, and the recursion ends there.
      place_tiles(f, node.children, {tile.x0 + 1, tile.y0 + band, tile.x1 - 1, tile.y1 - 1}, inner, value_labels,
                  depth + 1);
      // Stroked after the children so that their fills cannot cover the border, and twice as wide
      // as a leaf's to set the groups apart.
      chart::stroke_with(f, outline, chart::kWhite, 2);
      continue;
    }
    chart::stroke_with(f, outline, chart::kWhite, 1);
    const Rect text{tile.x0 + 0.3 * s, tile.y0 + 0.3 * s, tile.x1 - 0.3 * s, tile.y1 - 0.3 * s};
    if (text.x1 - text.x0 > s && text.y1 - text.y0 > s) {
      put_label(f, tile_text(f.chart, node.label, value_labels, node.value), text, HAlign::left, VAnchor::top, 0.9 * s,
                chart::kWhite);
    }
  }
}

// A ring segment between two radii from angle a over `sweep`.
Path segment(Point centre, double inner, double outer, double a, double sweep) {
  // The outline goes out along the starting angle, round the outer arc, in along the end angle and
  // back round the inner arc. The negative sweep of the second arc is what keeps the outline from
  // crossing itself.
  Path path;
  path.move_to({centre.x + inner * std::cos(a), centre.y + inner * std::sin(a)});
  path.line_to({centre.x + outer * std::cos(a), centre.y + outer * std::sin(a)});
  sheetloom_geom::append_arc(path, centre, {outer, outer}, a, sweep, chart::kTolerance);
  const double b = a + sweep;
  path.line_to({centre.x + inner * std::cos(b), centre.y + inner * std::sin(b)});
  sheetloom_geom::append_arc(path, centre, {inner, inner}, b, -sweep, chart::kTolerance);
  path.close();
  return path;
}

// The geometry shared by all levels: level n covers the radii from hole + n × width to hole + (n +
// 1) × width.
struct Rings {
  Point centre;
  double hole = 0;
  double width = 0;
};

// Divides `sweep` among the siblings by their positive values, then hands each node's own arc to
// its children one ring further out. Children therefore always lie within their parent's angles
// and together fill them, whatever their values add up to.
void ring_of(const Frame& f, std::span<const TreeNode> nodes, std::size_t level, const Rings& rings,
             const NodeColor& color, double start, double sweep) {
  const double s = f.s;
  std::vector<double> values;
  values.reserve(nodes.size());
  for (const auto& node : nodes) values.push_back(node.value);
  const std::vector<double> part = shares(values);
  const double total = std::accumulate(part.begin(), part.end(), 0.0);
  // With no positive value there is nothing to divide by; the ring stays empty over this arc.
  if (!(total > 0)) return;
  const double inner = rings.hole + double(level) * rings.width, outer = inner + rings.width;
  const double middle = (inner + outer) / 2;
  double a = start;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Values 3 and 1 over a full circle take 270° and 90°. A node without a share is skipped
    // without moving the angle, so it leaves no gap, but it still uses up its position in the
    // colour order.
    const double own = sweep * part[i] / total;
    if (!(own > 0)) continue;
    const TreeNode& node = nodes[i];
    const Rgba c = color.of(f, i);
    const Path path = segment(rings.centre, inner, outer, a, own);
    chart::fill_with(f, path, c);
    chart::stroke_with(f, path, chart::kWhite, 1.5);
    // middle × own is the arc length halfway through the ring. At a middle radius of 80 with s =
    // 10, the label needs more than 25 of arc, about 18°.
    if (!node.label.empty() && middle * own > 2.5 * s) {
      const double mid = a + own / 2;
      const Point at{rings.centre.x + middle * std::cos(mid), rings.centre.y + middle * std::sin(mid)};
      const double half = std::max(0.48 * rings.width, s);
      put_label(f, node.label, {at.x - half, at.y - s, at.x + half, at.y + s}, HAlign::centre, VAnchor::middle, 0.9 * s,
                chart::kWhite);
    }
    if (!node.children.empty()) {
      // The lightened colour is passed on and lightened again at the next level, so each ring is
      // paler than the one inside it. The children start at `a`, which must not advance until
      // after this call.
      ring_of(f, node.children, level + 1, rings, NodeColor{lighten(c, 0.15)}, a, own);
    }
    a += own;
  }
}

}  // namespace

// Only the ratios between the results mean anything, because the values may have been divided by
// the largest; callers add them up again for their own total.
std::vector<double> shares(std::span<const double> values) {
  std::vector<double> out(values.size(), 0.0);
  double largest = 0, sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!(std::isfinite(values[i]) && values[i] > 0)) continue;
    out[i] = values[i];
    largest = std::max(largest, values[i]);
    sum += values[i];
  }
  // Two values of 1e308 overflow the sum, so both become 1. The division is valid because an
  // infinite sum implies a largest value above 0.
  if (!std::isfinite(sum)) {
    for (double& v : out) v /= largest;
  }
  return out;
}

// Scales the values to areas of the rectangle, sorts them, then cuts one row after another off the
// free rectangle until values or space run out. The result starts as all empty rectangles, so
// every early exit leaves the remaining values without a tile.
std::vector<Rect> squarify(std::span<const double> values, const Rect& rect) {
  std::vector<Rect> out(values.size());
  std::vector<double> sizes = shares(values);
  const double total = std::accumulate(sizes.begin(), sizes.end(), 0.0);
  const double area = (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
  // Both sides are checked as well as the area, since two negative sides would multiply to a
  // positive one; a product that overflows is also turned away.
  if (!(total > 0) || !has_area(rect) || !(area > 0) || !std::isfinite(area)) return out;
  const auto usable = [](double v) { return std::isfinite(v) && v > 0; };
  double scale = area / total;
  if (!usable(scale)) {
    // Values tiny or huge beside the rectangle's area: measure them against
    // the largest instead.
    const double largest = *std::max_element(sizes.begin(), sizes.end());
    for (double& v : sizes) v /= largest;
    scale = area / std::accumulate(sizes.begin(), sizes.end(), 0.0);
    if (!usable(scale)) return out;
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Zero sizes must stay out of the rows, since worst_of divides by the smallest area.
    if (sizes[i] > 0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });

  Rect free = rect;
  std::size_t next = 0;
  // With areas 12, 6 and 6 in a 6 × 4 rectangle, 12 alone has a ratio of 1.33 and adding a 6 would
  // make it 3.38, so the first row is a 3 × 4 tile at the left. In the 3 × 4 left over, the next 6
  // takes 3 × 2 across the top and the last one the 3 × 2 below.
  while (next < order.size()) {
    const double w = std::min(free.x1 - free.x0, free.y1 - free.y0);
    // Rounding can use the free rectangle up before the last row: what is
    // left keeps the empty rectangle.
    if (!(w > 0)) break;
    const auto area_of = [&](std::size_t k) { return sizes[order[k]] * scale; };
    std::size_t end = next + 1;
    double sum = area_of(next), largest = sum, smallest = sum;
    while (end < order.size()) {
      const double a = area_of(end);
      const double with = worst_of(w, sum + a, std::max(largest, a), std::min(smallest, a));
      // Equal ratios do not end the row; it closes only when the next area would make the worst
      // tile worse.
      if (with > worst_of(w, sum, largest, smallest)) break;
      sum += a;
      largest = std::max(largest, a);
      smallest = std::min(smallest, a);
      ++end;
    }
    const double thickness = sum / w;
    // Areas too small for the doubles beside the side they lie along: what
    // is left keeps the empty rectangle.
    if (!usable(thickness)) break;
    // In a tall free rectangle the row runs along its top edge; in a wide or square one it is a
    // column down the left edge. Either way it spans the shorter side.
    const bool across_top = free.x1 - free.x0 < free.y1 - free.y0;
    double along = across_top ? free.x0 : free.y0;
    // Held to the free rectangle: rounding in a sliver of it must not push
    // a tile past the edge.
    const auto held = [&free](Rect t) {
      return Rect{std::min(t.x0, free.x1), std::min(t.y0, free.y1), std::min(t.x1, free.x1), std::min(t.y1, free.y1)};
    };
    for (std::size_t k = next; k < end; ++k) {
      const double length = area_of(k) / thickness;
      // `order` leads back from the sorted position to the value's own index, so callers can match
      // tiles to their inputs.
      out[order[k]] = held(across_top ? Rect{along, free.y0, along + length, free.y0 + thickness}
                                      : Rect{free.x0, along, free.x0 + thickness, along + length});
      along += length;
    }
    (across_top ? free.y0 : free.x0) += thickness;
    next = end;
  }
  return out;
}

std::size_t tree_depth(std::span<const TreeNode> nodes) {
  if (nodes.empty()) return 0;
  std::size_t deepest = 0;
  for (const auto& node : nodes) deepest = std::max(deepest, tree_depth(node.children));
  return 1 + deepest;
}

// Each tile takes the automatic colour of its point's index, so a skipped zero value does not
// shift the colours of the points after it.
void draw_treemap(const Frame& f, const Region& r, std::span<const double> values, const Series* value_labels) {
  const Chart& chart = f.chart;
  const double s = f.s;
  const std::vector<Rect> tiles = squarify(values, {r.left, r.top, r.right, r.bottom});
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const Rect& tile = tiles[i];
    if (!has_area(tile)) continue;
    const Path path = rect_path(tile);
    chart::fill_with(f, path, chart::series_color(f.resolve, chart, i));
    chart::stroke_with(f, path, chart::kWhite, 1.5);
    const Rect text{tile.x0 + 0.3 * s, tile.y0 + 0.3 * s, tile.x1 - 0.3 * s, tile.y1 - 0.3 * s};
    if (text.x1 - text.x0 > s && text.y1 - text.y0 > s) {
      // There can be more points than categories; the extra ones get an empty name.
      const std::string name = i < chart.categories.size() ? chart.categories[i] : std::string();
      put_label(f, tile_text(chart, name, value_labels, values[i]), text, HAlign::left, VAnchor::top, s, chart::kWhite);
    }
  }
}

void draw_tree_treemap(const Frame& f, const Region& r, const Series* value_labels) {
  const std::vector<TreeNode> roots = f.chart.category_tree();
  // The empty NodeColor gives the top level the automatic colours; place_tiles fixes a single
  // colour for every group below.
  place_tiles(f, roots, {r.left, r.top, r.right, r.bottom}, NodeColor{}, value_labels, 0);
}

void draw_sunburst(const Frame& f, const Region& r, std::span<const double> values) {
  const Chart& chart = f.chart;
  const double s = f.s;
  const std::vector<double> part = shares(values);
  const double total = std::accumulate(part.begin(), part.end(), 0.0);
  // The radius is 95% of half the shorter side, leaving a small margin round the circle.
  const double outer = std::min(r.right - r.left, r.bottom - r.top) * 0.5 * 0.95;
  if (!(total > 0) || !(outer > 0)) return;
  const double inner = 0.35 * outer;
  const Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  double a = kStart;
  for (std::size_t i = 0; i < part.size(); ++i) {
    // Dividing by the total first keeps the factor within 0..1, so the sweeps add up to one full
    // turn.
    const double sweep = part[i] / total * 2 * sheetloom_geom::kPi;
    if (!(sweep > 0)) continue;
    const Path path = segment(centre, inner, outer, a, sweep);
    chart::fill_with(f, path, chart::series_color(f.resolve, chart, i));
    chart::stroke_with(f, path, chart::kWhite, 1.5);
    // Segments of 0.25 radians (about 14°) or less are too narrow for a name. The label box is a
    // fixed 100 wide, centred halfway between the two radii.
    if (i < chart.categories.size() && sweep > 0.25) {
      const double mid = a + sweep / 2, radius = (outer + inner) / 2;
      const Point at{centre.x + radius * std::cos(mid), centre.y + radius * std::sin(mid)};
      put_label(f, chart.categories[i], {at.x - 50, at.y - s, at.x + 50, at.y + s}, HAlign::centre, VAnchor::middle, s,
                chart::kWhite);
    }
    a += sweep;
  }
}

void draw_tree_sunburst(const Frame& f, const Region& r) {
  const std::vector<TreeNode> roots = f.chart.category_tree();
  const double outer = std::min(r.right - r.left, r.bottom - r.top) * 0.5 * 0.95;
  if (roots.empty() || !(outer > 0)) return;
  Rings rings;
  rings.centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  rings.hole = 0.2 * outer;
  // The rings share the space outside the hole equally, so the deepest level ends at the outer
  // edge: for a radius of 100 and three levels, the hole is 20 and each ring about 26.7. A branch
  // that ends earlier leaves the space outside it empty.
  rings.width = (outer - rings.hole) / double(std::max<std::size_t>(tree_depth(roots), 1));
  ring_of(f, roots, 0, rings, NodeColor{}, kStart, 2 * sheetloom_geom::kPi);
}

}  // namespace sheetloom_render::chartex

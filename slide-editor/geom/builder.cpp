/*
 * Turns a preset name, its adjust values and a box size into a Geometry, and draws the line,
 * connector and rectangle presets itself. The entry point settles the size, pairs the caller's
 * values with the preset's defaults and searches one sorted table merged from five groups of
 * builders; a name not found there goes on to extra::build. The builders here trace a path with a
 * Pb pen or through corner_rect, then attach sites, a text rectangle and sometimes handles. The
 * table is filled on the first lookup and only read afterwards.
 */
#include "geom/preset_detail.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sheetloom_geom::preset {

namespace {

// Every name preset::build draws itself, sorted for the lookup. Built once;
// it holds functions, never results.
const std::vector<NamedBuilder>& builder_table() {
  static const std::vector<NamedBuilder> table = [] {
    std::vector<NamedBuilder> all;
    for (auto part : {line_and_rect_builders(), basic_builders(), arrow_builders(), flowchart_builders(),
                      banner_builders()}) {
      all.insert(all.end(), part.begin(), part.end());
    }
    // The binary search in find_builder depends on this order. std::sort is not stable, so if two
    // groups listed the same name, either entry could win; names must stay unique across the
    // groups.
    std::sort(all.begin(), all.end(), [](const NamedBuilder& a, const NamedBuilder& b) { return a.name < b.name; });
    return all;
  }();
  return table;
}

BuildFn find_builder(std::string_view name) {
  const auto& table = builder_table();
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const NamedBuilder& e, std::string_view n) { return e.name < n; });
  // lower_bound stops at the first entry not less than the name, which may be a different name or
  // the end, so both are ruled out before the entry is used.
  return it != table.end() && it->name == name ? it->build : nullptr;
}

}  // namespace

std::optional<Geometry> build(std::string_view name, std::span<const double> adjust, double w, double h) {
  // This has to run before the clamps below: NaN > 0 is false, so a NaN size would quietly become
  // 0, while infinity would pass straight through.
  if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  w = w > 0 ? w : 0;
  h = h > 0 ? h : 0;
  const std::optional<PresetInfo> row = info(name);
  const AdjLookup adj(adjust, row ? row->adjust_defaults : std::span<const double>{});
  // Names outside these lengths skip the table, so a longer or shorter name added to a group is
  // not found until the bounds are widened too.
  if (name.size() >= 3 && name.size() <= 26) {
    if (BuildFn draw = find_builder(name)) return draw(name, adj, w, h);
  }
  return extra::build(name, adj, w, h);
}

namespace lines_and_rects {

using detail::clamp;

Geometry open_line(Pb& pb, double w, double h) {
  Geometry g;
  g.subpaths.push_back(detail::sub(pb.take(), true, PathFill::none));
  g.sites = {{0, 0}, {w, h}};
  g.text = {0, 0, w, h};
  return g;
}

Geometry straight(std::string_view, const AdjLookup&, double w, double h) {
  Pb pb;
  pb.move_to({0, 0});
  pb.line_to({w, h});
  return open_line(pb, w, h);
}

Geometry bent_once(std::string_view, const AdjLookup&, double w, double h) {
  Pb pb;
  pb.move_to({0, 0});
  pb.line_to({w, 0});
  pb.line_to({w, h});
  return open_line(pb, w, h);
}

// bentConnector3, 4 and 5 all bend once, at their first value, which is not
// clamped: a connector may bend outside its box.
Geometry bent(std::string_view, const AdjLookup& adj, double w, double h) {
  // With w = 200 and a value of 75000 the bend sits at x = 150; a value of -10000 puts it at -20,
  // left of the box.
  const double x1 = w * adj(0) / 100000;
  Pb pb;
  pb.move_to({0, 0});
  pb.line_to({x1, 0});
  pb.line_to({x1, h});
  pb.line_to({w, h});
  Geometry g = open_line(pb, w, h);
  // The handle sits at its origin plus value times scale, matching x1 above. Its range stops at
  // ten box widths either way, although the drawing itself accepts values beyond that.
  g.handles.push_back({{x1, h / 2}, {0, h / 2}, w / 100000, 0, 0, -1000000, 1000000});
  return g;
}

Geometry curved(std::string_view name, const AdjLookup& adj, double w, double h) {
  // curvedConnector2 ignores its adjust values: 100000 makes x2 equal w, so the curve reaches the
  // right edge at half height and then runs straight down it.
  const double a = name == "curvedConnector2" ? 100000 : adj(0);
  const double x2 = w * a / 100000;
  Pb pb;
  pb.move_to({0, 0});
  // The two cubics meet at (x2, h / 2), with the controls on both sides of that point at x2, so
  // the tangent there is vertical and the join is smooth.
  pb.cubic_to({x2 / 2, 0}, {x2, h / 4}, {x2, h / 2});
  pb.cubic_to({x2, 3 * h / 4}, {(w + x2) / 2, h}, {w, h});
  return open_line(pb, w, h);
}

Geometry square_rect(std::string_view, const AdjLookup&, double w, double h) {
  return simple(corner_rect({}, w, h), {0, 0, w, h}, w, h);
}

// A corner size from an adjust value: every rectangle value is held to
// 0..50000 of the shorter side.
double corner_size(const AdjLookup& adj, std::size_t i, double ss) { return ss * clamp(adj(i), 0, 50000) / 100000; }

Geometry corners(std::array<Corner, 4> c, double w, double h, Rect text) { return simple(corner_rect(c, w, h), text, w, h); }

constexpr CornerKind kSquare = CornerKind::square, kRound = CornerKind::round, kSnip = CornerKind::snip;
// This is 1 - cos(45°): the middle of a rounded corner of radius d lies 0.29289 d in from both
// sides, so text inset by that much just touches the arc. A radius of 20 gives an inset of about
// 5.86.
constexpr double kRoundInset = 0.29289;

Geometry round_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), d = corner_size(adj, 0, ss);
  Geometry g = corners({{{kRound, d}, {kRound, d}, {kRound, d}, {kRound, d}}}, w, h, detail::inset(w, h, kRoundInset * d));
  g.handles.push_back({{d, 0}, {0, 0}, ss / 100000, 0, 0, 0, 50000});
  return g;
}

Geometry round1_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double d = corner_size(adj, 0, std::min(w, h));
  return corners({{{kSquare, 0}, {kRound, d}, {kSquare, 0}, {kSquare, 0}}}, w, h, detail::inset(w, h, kRoundInset * d));
}

Geometry round2_same_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), d1 = corner_size(adj, 0, ss), d2 = corner_size(adj, 1, ss);
  return corners({{{kRound, d1}, {kRound, d1}, {kRound, d2}, {kRound, d2}}}, w, h,
                 detail::inset(w, h, kRoundInset * std::max(d1, d2)));
}

Geometry round2_diag_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), d1 = corner_size(adj, 0, ss), d2 = corner_size(adj, 1, ss);
  return corners({{{kRound, d1}, {kRound, d2}, {kRound, d1}, {kRound, d2}}}, w, h,
                 detail::inset(w, h, kRoundInset * std::max(d1, d2)));
}

Geometry snip1_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), d = corner_size(adj, 0, ss);
  // Entry 1 of the corner array is the top right one. Its cut runs from (w - d, 0) to (w, d), and
  // the text's top right corner is placed on the midpoint of that cut.
  Geometry g = corners({{{kSquare, 0}, {kSnip, d}, {kSquare, 0}, {kSquare, 0}}}, w, h, {0, d / 2, w - d / 2, h});
  // The scale is negative because a larger value moves the handle left from its origin at the
  // right edge.
  g.handles.push_back({{w - d, 0}, {w, 0}, -ss / 100000, 0, 0, 0, 50000});
  return g;
}

Geometry snip2_same_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), d1 = corner_size(adj, 0, ss), d2 = corner_size(adj, 1, ss);
  return corners({{{kSnip, d1}, {kSnip, d1}, {kSnip, d2}, {kSnip, d2}}}, w, h, detail::inset(w, h, std::max(d1, d2) / 2));
}

Geometry snip2_diag_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), d1 = corner_size(adj, 0, ss), d2 = corner_size(adj, 1, ss);
  return corners({{{kSnip, d1}, {kSnip, d2}, {kSnip, d1}, {kSnip, d2}}}, w, h, detail::inset(w, h, std::max(d1, d2) / 2));
}

Geometry snip_round_rect(std::string_view, const AdjLookup& adj, double w, double h) {
  const double ss = std::min(w, h), d1 = corner_size(adj, 0, ss), d2 = corner_size(adj, 1, ss);
  // Half the larger size covers both shapes: a snip needs d / 2, and a rounded corner needs only
  // 0.29289 d.
  return corners({{{kRound, d1}, {kSnip, d2}, {kSquare, 0}, {kSquare, 0}}}, w, h,
                 detail::inset(w, h, std::max(d1, d2) / 2));
}

Geometry alternate_process(std::string_view, const AdjLookup&, double w, double h) {
  const double d = std::min(w, h) / 6;
  return corners({{{kRound, d}, {kRound, d}, {kRound, d}, {kRound, d}}}, w, h, detail::inset(w, h, kRoundInset * d));
}

// Order is free here because builder_table sorts the merged list. An entry also hides any entry of
// the same name in the extra builders, which are searched last.
const NamedBuilder kLineAndRectBuilders[] = {
    {"line", straight},
    {"straightConnector1", straight},
    {"bentConnector2", bent_once},
    {"bentConnector3", bent},
    {"bentConnector4", bent},
    {"bentConnector5", bent},
    {"curvedConnector2", curved},
    {"curvedConnector3", curved},
    {"curvedConnector4", curved},
    {"curvedConnector5", curved},
    {"rect", square_rect},
    {"textBox", square_rect},
    {"flowChartProcess", square_rect},
    {"roundRect", round_rect},
    {"round1Rect", round1_rect},
    {"round2SameRect", round2_same_rect},
    {"round2DiagRect", round2_diag_rect},
    {"snip1Rect", snip1_rect},
    {"snip2SameRect", snip2_same_rect},
    {"snip2DiagRect", snip2_diag_rect},
    {"snipRoundRect", snip_round_rect},
    {"flowChartAlternateProcess", alternate_process},
};

}  // namespace lines_and_rects

std::span<const NamedBuilder> line_and_rect_builders() { return lines_and_rects::kLineAndRectBuilders; }

}  // namespace sheetloom_geom::preset

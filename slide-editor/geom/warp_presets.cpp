/*
 * Turns a preset name and its adjust values into guides drawn in the unit square, where y grows
 * downward from 0 at the top edge to 1 at the bottom. A caller builds an Adj from the given values
 * and from adjust_defaults, then passes it to spec, which finds the name in one constant table and
 * runs that row's builder. Builders read their values through frac or angle, which bring them into
 * range, and return bands in the order in which text lines are dealt out to them. Nothing here
 * changes shared state, and scaling to the real box happens later, in warp.
 */
#include "geom/warp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace sheetloom_geom::warp {

// Named rather than anonymous: the library is built as one unity source.
namespace preset_parts {

// In A, angles are in degrees: 180 is the leftmost point, and with y downward a positive sweep
// passes over the top from there.
GuideSeg M(double x, double y) { return Move{{x, y}}; }
GuideSeg L(double x, double y) { return Line{{x, y}}; }
GuideSeg Q(Point c, Point p) { return Quad{c, p}; }
GuideSeg C(Point c1, Point c2, Point p) { return Cubic{c1, c2, p}; }
GuideSeg A(Point centre, Point radii, double start, double sweep) { return Arc{centre, radii, start, sweep}; }

using Bands = std::vector<Spec>;

// The mapper places a point at the same fraction of both lengths and blends from top to bottom by
// its height in the text, so the two guides must run in the same direction and keep this order.
Spec pair(Segs top, Segs bottom) { return Spec{Spec::Pair{std::move(top), std::move(bottom)}}; }
Spec single(Segs path, Anchor anchor) { return Spec{Spec::Single{std::move(path), anchor}}; }
Bands one_pair(Segs top, Segs bottom) { return {pair(std::move(top), std::move(bottom))}; }

// The remainder in [0, 360) of an angle in degrees.
double turn(double degrees) {
  // fmod keeps the sign of its dividend, so -90 stays -90 and needs the shift to become 270.
  const double r = std::fmod(degrees, 360);
  return r < 0 ? r + 360 : r;
}

// How far the upward arches, the circles and the downward arches sweep for
// the angle theta. A remainder of 0 means the whole way round, not nothing.
double arch_sweep(double theta) {
  // The top of the ellipse is at 270, so twice the distance to it ends the arc at the mirror image
  // of its start: 180 gives 180, the upper half, and 200 gives 140, ending at 340. The small
  // threshold also catches remainders that rounding has left just above 0.
  const double w = turn((270 - theta) * 2);
  return w < 1e-9 ? 360 : w;
}
double circle_sweep(double theta) {
  // Mirrors the start across the horizontal axis instead: 270 gives 180, from the top round to the
  // bottom, while 180 gives a remainder of 0 and so the full circle.
  const double w = turn((360 - theta) * 2);
  return w < 1e-9 ? 360 : w;
}
double arch_down_sweep(double theta) {
  // The arc starts at 180 - theta and ends at theta, passing under the bottom, hence the negative
  // sign. Theta 0 gives -180, the lower half from left to right.
  const double r = turn(180 - 2 * theta);
  return r < 1e-9 ? -360 : -r;
}

constexpr Point kCentre{0.5, 0.5};

Bands text_plain(const Adj& adj) {
  // s runs from -0.4 to 0.4 and slides the guides apart sideways at equal length. At 0.7 the top
  // spans 0 to 0.6 and the bottom 0.4 to 1; at the default 0.5 they fill the square.
  const double s = 2 * (adj.frac(0, 0.3, 0.7) - 0.5);
  if (s < 0) return one_pair({M(-s, 0), L(1, 0)}, {M(0, 1), L(1 + s, 1)});
  return one_pair({M(0, 0), L(1 - s, 0)}, {M(s, 1), L(1, 1)});
}

Bands text_stop(const Adj& adj) {
  // The cap of 0.5 is where the outer ends of both guides meet; beyond it they would cross.
  const double a = adj.frac(0, 0.14286, 0.5);
  return one_pair({M(0, a), L(1.0 / 3, 0), L(2.0 / 3, 0), L(1, a)},
                  {M(0, 1 - a), L(1.0 / 3, 1), L(2.0 / 3, 1), L(1, 1 - a)});
}

Bands text_triangle(const Adj& adj) {
  const double a = adj.frac(0, 0, 1);
  return one_pair({M(0, a), L(0.5, 0), L(1, a)}, {M(0, 1), L(1, 1)});
}

Bands text_triangle_inverted(const Adj& adj) {
  const double a = adj.frac(0, 0, 1);
  return one_pair({M(0, 0), L(1, 0)}, {M(0, a), L(0.5, 1), L(1, a)});
}

Bands text_chevron(const Adj& adj) {
  // The gap is 1 - a at the ends and in the middle alike, so the text bends without changing
  // height: 0.75 for the default 0.25.
  const double a = adj.frac(0, 0, 0.5);
  return one_pair({M(0, a), L(0.5, 0), L(1, a)}, {M(0, 1), L(0.5, 1 - a), L(1, 1)});
}

Bands text_chevron_inverted(const Adj& adj) {
  const double a = adj.frac(0, 0.5, 1);
  return one_pair({M(0, 0), L(0.5, 1 - a), L(1, 0)}, {M(0, a), L(0.5, 1), L(1, a)});
}

// Just under a half, so that guides closing in from both sides by this much keep a sliver between
// them, 0.00002 of the square, instead of meeting.
constexpr double kFadeMax = 0.49999;

Bands text_fade_right(const Adj& adj) {
  const double a = adj.frac(0, 0, kFadeMax);
  return one_pair({M(0, 0), L(1, a)}, {M(0, 1), L(1, 1 - a)});
}

Bands text_fade_left(const Adj& adj) {
  const double a = adj.frac(0, 0, kFadeMax);
  return one_pair({M(0, a), L(1, 0)}, {M(0, 1 - a), L(1, 1)});
}

Bands text_fade_up(const Adj& adj) {
  const double a = adj.frac(0, 0, kFadeMax);
  return one_pair({M(a, 0), L(1 - a, 0)}, {M(0, 1), L(1, 1)});
}

Bands text_fade_down(const Adj& adj) {
  const double a = adj.frac(0, 0, kFadeMax);
  return one_pair({M(0, 0), L(1, 0)}, {M(a, 1), L(1 - a, 1)});
}

Bands text_slant_up(const Adj& adj) {
  // The guides are parallel with a gap of 1 - a, so a larger value gives a steeper slope and
  // flatter text.
  const double a = adj.frac(0, 0.44444, 1);
  return one_pair({M(0, a), L(1, 0)}, {M(0, 1), L(1, 1 - a)});
}

Bands text_slant_down(const Adj& adj) {
  const double a = adj.frac(0, 0, 0.55556);
  return one_pair({M(0, 0), L(1, 1 - a)}, {M(0, a), L(1, 1)});
}

Bands text_cascade_up(const Adj& adj) {
  // At 1 the guides form the full square; at 0 they meet at the right edge, while the left end
  // still has a gap of 0.75.
  const double a = adj.frac(0, 0, 1);
  return one_pair({M(0, (1 - a) / 4), L(1, 0)}, {M(0, 1), L(1, a)});
}

Bands text_cascade_down(const Adj& adj) {
  const double a = adj.frac(0, 0, 1);
  return one_pair({M(0, 0), L(1, (1 - a) / 4)}, {M(0, a), L(1, 1)});
}

Bands text_inflate(const Adj& adj) {
  // Control points lie as far outside the square as the ends lie inside, so the middle of each
  // curve just touches the edge: (a - a) / 2 is 0.
  const double a = adj.frac(0, 0, 0.2);
  return one_pair(quad(a, -a), quad(1 - a, 1 + a));
}

Bands text_deflate(const Adj& adj) {
  // Doubling a for the control point makes the curve itself bow in by a. The cap of 0.375
  // therefore leaves a quarter of the height in the middle.
  const double a = adj.frac(0, 0, 0.375);
  return one_pair(quad(0, 2 * a), quad(1, 1 - 2 * a));
}

Bands text_inflate_top(const Adj& adj) {
  const double a = adj.frac(0, 0, 0.5);
  return one_pair({M(0, a), Q({0.5, 0}, {1, a})}, {M(0, 1), L(1, 1)});
}

Bands text_deflate_top(const Adj& adj) {
  const double a = adj.frac(0, 0, 0.9375);
  return one_pair(quad(0, 2 * a), {M(0, 1), L(1, 1)});
}

Bands text_inflate_bottom(const Adj& adj) {
  const double a = adj.frac(0, 0.6, 1);
  return one_pair({M(0, 0), L(1, 0)}, {M(0, a), Q({0.5, 1}, {1, a})});
}

Bands text_deflate_bottom(const Adj& adj) {
  // The control 2 * a - 1 puts the middle of the curve at y = a, here halfway between it and the
  // ends at 1.
  const double a = adj.frac(0, 0.0625, 1);
  return one_pair({M(0, 0), L(1, 0)}, quad(1, 2 * a - 1));
}

constexpr double kCurveMax = 0.56818;

Segs curve_bottom(double a) {
  // The offsets cancel at the middle of the curve, (2 * -3a/8 + 6 * a/8) / 8 = 0, so it touches
  // the bottom edge for every a.
  return {M(0, 1 - 3 * a / 8), C({1.0 / 3, 1 + a / 8}, {2.0 / 3, 1 + a / 8}, {1, 1 - 3 * a / 8})};
}

Bands text_curve_up(const Adj& adj) {
  const double a = adj.frac(0, 0, kCurveMax);
  return one_pair({M(0, a), C({1.0 / 3, 1.25 * a}, {2.0 / 3, 0.75 * a}, {1, 0})}, curve_bottom(a));
}

Bands text_curve_down(const Adj& adj) {
  const double a = adj.frac(0, 0, kCurveMax);
  return one_pair({M(0, 0), C({1.0 / 3, 0.75 * a}, {2.0 / 3, 1.25 * a}, {1, a})}, curve_bottom(a));
}

Bands text_can_up(const Adj& adj) {
  // c is the depth of the bend. For the default 0.85 it is 0.15: the top arc rises from y 0.15 to
  // 0 and the bottom one from 1 to 0.85, so the gap stays 1 - c across the width.
  const double c = 1 - adj.frac(0, 0.5, 1);
  return one_pair({A({0.5, c}, {0.5, c}, 180, 180)}, {A({0.5, 1}, {0.5, c}, 180, 180)});
}

Bands text_can_down(const Adj& adj) {
  const double a = adj.frac(0, 0, 0.5);
  return one_pair({A({0.5, 0}, {0.5, a}, 180, -180)}, {A({0.5, 1 - a}, {0.5, a}, 180, -180)});
}

// Two circles of radius r, one touching the top and one the bottom; inside
// runs clockwise, outside counter-clockwise.
Bands ring(const Adj& adj, double sweep) {
  // r is only the vertical radius; the horizontal one is 0.5. The default 0.6 gives r = 0.3 with
  // centres at 0.3 and 0.7, a constant gap of 0.4. Stopping at 0.99 keeps the two ellipses from
  // coinciding.
  const double r = adj.frac(0, 0.5, 0.99) / 2;
  return one_pair({A({0.5, r}, {0.5, r}, 180, sweep)}, {A({0.5, 1 - r}, {0.5, r}, 180, sweep)});
}

Bands text_arch_up(const Adj& adj) {
  const double theta = adj.angle();
  // Anchoring the last line puts its base on the ellipse, and earlier lines ride offset copies
  // further out.
  return {single(ellipse(1, theta, arch_sweep(theta)), Anchor::Last)};
}

Bands text_arch_down(const Adj& adj) {
  // The start 180 - theta is left as it is, not brought into [0, 360).
  const double theta = adj.angle();
  // The direction is reversed, so the first line sits on the ellipse and later ones ride outside
  // it, below.
  return {single({A(kCentre, {0.5, 0.5}, 180 - theta, arch_down_sweep(theta))}, Anchor::First)};
}

Bands text_circle(const Adj& adj) {
  const double theta = adj.angle();
  return {single(ellipse(1, theta, circle_sweep(theta)), Anchor::Last)};
}

Bands text_button(const Adj& adj) {
  const double theta = adj.angle();
  const double w = arch_sweep(theta);
  // Half the width between the ends of the arches, so the middle line ends straight above or below
  // them. At 180 it spans the whole square.
  const double h = std::fabs(std::cos(theta * kPi / 180)) / 2;
  return {single(ellipse(1, theta, w), Anchor::Last), single({M(0.5 - h, 0.5), L(0.5 + h, 0.5)}, Anchor::Middle),
          single(ellipse(1, 360 - theta, -w), Anchor::First)};
}

// Size of the inner ellipse as a fraction of the outer. Below 1 the two stay apart; at 0 the inner
// one shrinks to the centre point.
double pour(const Adj& adj) { return adj.frac(1, 0, 0.99); }

Bands text_arch_up_pour(const Adj& adj) {
  const double theta = adj.angle();
  const double w = arch_sweep(theta);
  // The same start and sweep on both ellipses keep equal fractions of their lengths on one ray
  // from the centre, so letters stand upright on the arc.
  return one_pair(ellipse(1, theta, w), ellipse(pour(adj), theta, w));
}

Bands text_arch_down_pour(const Adj& adj) {
  // Here the inner arc is the top guide: the text hangs below it.
  const double theta = adj.angle();
  const double v = arch_down_sweep(theta);
  const double r = pour(adj) / 2;
  return one_pair({A(kCentre, {r, r}, 180 - theta, v)}, {A(kCentre, {0.5, 0.5}, 180 - theta, v)});
}

Bands text_circle_pour(const Adj& adj) {
  const double theta = adj.angle();
  const double w = circle_sweep(theta);
  const double r = pour(adj) / 2;
  return one_pair(ellipse(1, theta, w), {A(kCentre, {r, r}, theta, w)});
}

Bands text_button_pour(const Adj& adj) {
  const double theta = adj.angle();
  const double w = arch_sweep(theta);
  const double b = pour(adj);
  const double q = b / 4;
  // The factor is the square root of 3, which puts the corners of the middle band on the inner
  // ellipse: q * q + g * g is (b / 2) squared. For b = 0.5 they lie 0.125 above and below the
  // centre and about 0.217 to either side.
  const double g = q * 1.7320508075688772;
  return {pair(ellipse(1, theta, w), ellipse(b, theta, w)),
          pair({M(0.5 - g, 0.5 - q), L(0.5 + g, 0.5 - q)}, {M(0.5 - g, 0.5 + q), L(0.5 + g, 0.5 + q)}),
          pair(ellipse(b, 360 - theta, -w), ellipse(1, 360 - theta, -w))};
}

double wave_shift(const Adj& adj) { return adj.frac(1, -0.1, 0.1); }

Bands text_deflate_inflate(const Adj& adj) {
  // Chosen so that the curves pass the middle at 0.05 above and below the adjust value. The
  // default 0.35 gives 0.3 and 0.4, a gap of 0.1 like the one at the ends.
  const double s = 2 * adj.frac(0, 0.05, 0.95) - 0.5;
  return {pair({M(0, 0), L(1, 0)}, {M(0, 0.45), Q({0.5, s - 0.05}, {1, 0.45})}),
          pair({M(0, 0.55), Q({0.5, s + 0.05}, {1, 0.55})}, {M(0, 1), L(1, 1)})};
}

Bands text_deflate_inflate_deflate(const Adj& adj) {
  const double a = adj.frac(0, 0.01, 1.0 / 3);
  // u and v centre the two gaps on a and 1 - a at the middle, each 1/15 high. For a = 0.25 the
  // first runs from about 0.217 to 0.283.
  const double u = 2 * a - 1.0 / 3;
  const double v = 2 * (1 - a) - 2.0 / 3;
  const double d = 1.0 / 30;
  return {pair({M(0, 0), L(1, 0)}, {M(0, 0.3), Q({0.5, u - d}, {1, 0.3})}),
          pair({M(0, 11.0 / 30), Q({0.5, u + d}, {1, 11.0 / 30})}, {M(0, 19.0 / 30), Q({0.5, v - d}, {1, 19.0 / 30})}),
          pair({M(0, 0.7), Q({0.5, v + d}, {1, 0.7})}, {M(0, 1), L(1, 1)})};
}

using Build = Bands (*)(const Adj&);

// Defaults use the units of the given values: hundred-thousandths where the builder reads frac,
// sixty-thousandths of a degree where it reads angle, so 10800000 is 180 degrees. A new row also
// needs the array size of kRows raised, and a builder that reads a second value needs a count of
// 2.
struct Row {
  std::string_view name;
  std::array<double, 2> defaults;
  std::size_t count;  // how many of `defaults` the preset has
  Build build;        // none: no guides
};

// Every name the system knows, with its defaults and its guides.
constexpr std::array<Row, 41> kRows{{
    {"textNoShape", {}, 0, nullptr},
    {"textPlain", {50000}, 1, text_plain},
    {"textStop", {25000}, 1, text_stop},
    {"textTriangle", {50000}, 1, text_triangle},
    {"textTriangleInverted", {50000}, 1, text_triangle_inverted},
    {"textChevron", {25000}, 1, text_chevron},
    {"textChevronInverted", {75000}, 1, text_chevron_inverted},
    {"textRingInside", {60000}, 1, [](const Adj& adj) { return ring(adj, 360); }},
    {"textRingOutside", {60000}, 1, [](const Adj& adj) { return ring(adj, -360); }},
    {"textArchUp", {10800000}, 1, text_arch_up},
    {"textArchDown", {0}, 1, text_arch_down},
    {"textCircle", {10800000}, 1, text_circle},
    {"textButton", {10800000}, 1, text_button},
    {"textArchUpPour", {10800000, 50000}, 2, text_arch_up_pour},
    {"textArchDownPour", {0, 25000}, 2, text_arch_down_pour},
    {"textCirclePour", {10800000, 50000}, 2, text_circle_pour},
    {"textButtonPour", {10800000, 50000}, 2, text_button_pour},
    {"textCurveUp", {45977}, 1, text_curve_up},
    {"textCurveDown", {45977}, 1, text_curve_down},
    {"textCanUp", {85000}, 1, text_can_up},
    {"textCanDown", {14286}, 1, text_can_down},
    {"textWave1", {12500, 0}, 2,
     [](const Adj& adj) { return Bands{waves(1, WaveStart::rising, adj.frac(0, 0, 0.2), wave_shift(adj))}; }},
    {"textWave2", {12500, 0}, 2,
     [](const Adj& adj) { return Bands{waves(1, WaveStart::falling, adj.frac(0, 0, 0.2), wave_shift(adj))}; }},
    {"textDoubleWave1", {6250, 0}, 2,
     [](const Adj& adj) { return Bands{waves(2, WaveStart::rising, adj.frac(0, 0, 0.125), wave_shift(adj))}; }},
    {"textWave4", {6250, 0}, 2,
     [](const Adj& adj) { return Bands{waves(2, WaveStart::falling, adj.frac(0, 0, 0.125), wave_shift(adj))}; }},
    {"textInflate", {18750}, 1, text_inflate},
    {"textDeflate", {18750}, 1, text_deflate},
    {"textInflateBottom", {60000}, 1, text_inflate_bottom},
    {"textDeflateBottom", {50000}, 1, text_deflate_bottom},
    {"textInflateTop", {40000}, 1, text_inflate_top},
    {"textDeflateTop", {50000}, 1, text_deflate_top},
    {"textDeflateInflate", {35000}, 1, text_deflate_inflate},
    {"textDeflateInflateDeflate", {25000}, 1, text_deflate_inflate_deflate},
    {"textFadeRight", {33333}, 1, text_fade_right},
    {"textFadeLeft", {33333}, 1, text_fade_left},
    {"textFadeUp", {33333}, 1, text_fade_up},
    {"textFadeDown", {33333}, 1, text_fade_down},
    {"textSlantUp", {55556}, 1, text_slant_up},
    {"textSlantDown", {44444}, 1, text_slant_down},
    {"textCascadeUp", {44444}, 1, text_cascade_up},
    {"textCascadeDown", {44444}, 1, text_cascade_down},
}};

// The match is exact, including case. The pointer leads into the constant table, so it stays valid
// for the whole run.
const Row* find_row(std::string_view name) {
  const auto it = std::find_if(kRows.begin(), kRows.end(), [&](const Row& r) { return r.name == name; });
  return it == kRows.end() ? nullptr : &*it;
}

}  // namespace preset_parts

std::span<const double> adjust_defaults(std::string_view name) {
  const preset_parts::Row* row = preset_parts::find_row(name);
  if (!row) return {};
  // Cut to count, so that the zero filling an unused slot is not offered as a default. The span
  // views the table and needs no owner.
  return std::span<const double>(row->defaults.data(), row->count);
}

// Each value falls back separately: {NaN, 30000} for textArchUpPour reads as 10800000 and 30000.
// An index with neither a given value nor a default reads as 0.
double Adj::raw(std::size_t i) const {
  if (i < given.size() && std::isfinite(given[i])) return given[i];
  if (i < defaults.size()) return defaults[i];
  return 0;
}

// Out-of-range values are clamped, not refused: 80000 for textStop becomes 0.5.
double Adj::frac(std::size_t i, double lo, double hi) const { return std::min(std::max(raw(i) / 100000, lo), hi); }

double Adj::angle() const {
  // Angles wrap where fractions clamp: -5400000 is -90 degrees and becomes 270.
  const double a = preset_parts::turn(raw(0) / 60000);
  // A tiny negative remainder plus 360 rounds to 360 itself.
  return a >= 360 ? 0 : a;
}

std::optional<std::vector<Spec>> spec(std::string_view name, const Adj& adj) {
  const preset_parts::Row* row = preset_parts::find_row(name);
  // An unknown name and the known textNoShape give the same empty result, and warp then returns
  // none either.
  if (!row || !row->build) return std::nullopt;
  return row->build(adj);
}

// The curve passes its middle halfway between y_end and y_control, so a control point must be
// moved twice as far as the bow wanted.
Segs quad(double y_end, double y_control) { return {preset_parts::M(0, y_end), preset_parts::Q({0.5, y_control}, {1, y_end})}; }

Segs ellipse(double f, double start, double sweep) {
  return {preset_parts::A(preset_parts::kCentre, {f / 2, f / 2}, start, sweep)};
}

Spec waves(int periods, WaveStart direction, double amplitude, double shift) {
  // At least one period, since with none each guide would be a lone point.
  const int n = std::max(periods, 1);
  // Controls at 10/3 of the amplitude put each crest 0.962 amplitude from
  // the rest line.
  const double e = (direction == WaveStart::rising ? 1 : -1) * amplitude * 10 / 3;
  // Sliding by 2 * shift shortens both guides alike: a shift of 0.1 gives the top 0 to 0.8 and the
  // bottom 0.2 to 1. The rest lines lie one amplitude inside the edges, so the crests stay within
  // the square.
  const double c = 2 * shift;
  auto wave = [&](double x0, double x1, double y) {
    Segs segs{preset_parts::M(x0, y)};
    for (int i = 0; i < n; ++i) {
      // Multiplying by the double first keeps i / n from being an integer division, which would be
      // 0.
      const double h = x0 + (x1 - x0) * i / n;
      const double l = x0 + (x1 - x0) * (i + 1) / n;
      // The second control mirrors the first about the rest line, so one period leaves in the
      // direction in which the next begins and the joins have no kink.
      segs.push_back(preset_parts::C({h + (l - h) / 3, y - e}, {h + 2 * (l - h) / 3, y + e}, {l, y}));
    }
    return segs;
  };
  // A negative c would start the bottom guide left of the square, so the roles swap: -0.2 gives
  // the top 0.2 to 1 and the bottom 0 to 0.8.
  if (c >= 0) return preset_parts::pair(wave(0, 1 - c, amplitude), wave(c, 1, 1 - amplitude));
  return preset_parts::pair(wave(-c, 1, amplitude), wave(0, 1 + c, 1 - amplitude));
}

}  // namespace sheetloom_geom::warp

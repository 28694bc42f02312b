/*
 * Checks the preset text-warp guides end to end: the default adjust values found by name, how raw
 * values become fractions and angles, and the top and bottom guides or single path built from
 * them. Expected guides are written with short builders, and both expected and actual bands are
 * flattened to lists of doubles, so one tolerance covers coordinates and a marker shows a wrong
 * shape. The list of preset names drives the broad checks, while the parameterised table pins
 * exact geometry for chosen presets and adjust values. The last tests call the wave, quad and
 * ellipse helpers directly. Coordinates are fractions of a unit box with y growing downward, so
 * the top edge lies at y = 0.
 */
#include "geom/warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// A named namespace of its own keeps these helpers apart from the other
// suites in a unity build.
namespace sheetloom_geom::warp::preset_tests {
namespace {

// As a given adjust value this must be passed over in favour of the default, and in a flattened
// guide it can never compare as equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

GuideSeg M(double x, double y) { return Move{{x, y}}; }
GuideSeg L(double x, double y) { return Line{{x, y}}; }
GuideSeg Q(Point c, Point p) { return Quad{c, p}; }
GuideSeg C(Point c1, Point c2, Point p) { return Cubic{c1, c2, p}; }
// Angles are in degrees, and since y grows downward a positive sweep runs clockwise on the page.
// Start 180 with sweep 180 goes from the left over the top to the right, while sweep -180 goes
// from the left through the bottom.
GuideSeg A(Point centre, Point radii, double start, double sweep) { return Arc{centre, radii, start, sweep}; }
Spec pair(Segs top, Segs bottom) { return Spec{Spec::Pair{std::move(top), std::move(bottom)}}; }
Spec single(Segs path, Anchor anchor) { return Spec{Spec::Single{std::move(path), anchor}}; }

// A guide written out as its tags and numbers, so that two can be compared
// within rounding and a difference reads plainly.
void write(std::vector<double>& out, const Segs& segs) {
  // The segment count goes in first, so guides of different length differ at the first number: two
  // segments give -1002, three give -1003.
  out.push_back(-1000 - double(segs.size()));
  for (const GuideSeg& seg : segs) {
    // The variant index tells kinds apart even when their coordinates agree. A Move and a Line to
    // the same point would otherwise flatten to the same numbers. Expected and actual values use
    // the same variant, so the order of its alternatives does not matter.
    out.push_back(-100 - double(seg.index()));
    // A variant holds one alternative at a time, so at most one of these tests adds numbers for a
    // segment. A new segment kind needs its own branch here, or two of that kind would compare
    // equal whatever their numbers.
    if (const auto* m = std::get_if<Move>(&seg)) out.insert(out.end(), {m->p.x, m->p.y});
    if (const auto* l = std::get_if<Line>(&seg)) out.insert(out.end(), {l->p.x, l->p.y});
    if (const auto* q = std::get_if<Quad>(&seg)) out.insert(out.end(), {q->c.x, q->c.y, q->p.x, q->p.y});
    if (const auto* c = std::get_if<Cubic>(&seg)) {
      out.insert(out.end(), {c->c1.x, c->c1.y, c->c2.x, c->c2.y, c->p.x, c->p.y});
    }
    if (const auto* a = std::get_if<Arc>(&seg)) {
      out.insert(out.end(), {a->centre.x, a->centre.y, a->radii.x, a->radii.y, a->start, a->sweep});
    }
  }
}

// Flattens the bands in order, so a test also fails when the right bands come in the wrong order.
std::vector<double> numbers(const std::vector<Spec>& bands) {
  std::vector<double> out;
  for (const Spec& s : bands) {
    if (const Spec::Pair* p = s.pair()) {
      out.push_back(-10);
      write(out, p->top);
      write(out, p->bottom);
    } else if (const Spec::Single* one = s.single()) {
      // The anchor is folded into the marker, so two single paths with equal geometry but
      // different anchors do not match.
      out.push_back(-20 - double(one->anchor));
      write(out, one->path);
    }
  }
  return out;
}

std::string show(const std::vector<double>& v) {
  std::ostringstream s;
  for (double d : v) s << d << ' ';
  return s.str();
}

::testing::AssertionResult same_bands(const std::vector<Spec>& got, const std::vector<Spec>& want) {
  // Both sides go through the same flattening, so a mismatch can be read off by position in the
  // two printed lists.
  const std::vector<double> g = numbers(got), w = numbers(want);
  bool same = g.size() == w.size();
  // The size test comes first and keeps w[i] in range. The loop stops at the first difference. A
  // NaN on either side makes the comparison false, so it counts as a difference rather than
  // slipping through.
  for (std::size_t i = 0; same && i < g.size(); ++i) same = std::fabs(g[i] - w[i]) <= 1e-9;
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n got  " << show(g) << "\n want " << show(w);
}

// Two loops run over these names: one wants non-empty defaults, the other feeds wild adjust values
// to the guides. A new preset added here gets both checks. textNoShape stays out because it has no
// defaults and yields no warp.
const std::vector<std::string> kPresets{
    "textPlain",          "textStop",          "textTriangle",      "textTriangleInverted",
    "textChevron",        "textChevronInverted", "textRingInside",  "textRingOutside",
    "textArchUp",         "textArchDown",      "textCircle",        "textButton",
    "textArchUpPour",     "textArchDownPour",  "textCirclePour",    "textButtonPour",
    "textCurveUp",        "textCurveDown",     "textCanUp",         "textCanDown",
    "textWave1",          "textWave2",         "textDoubleWave1",   "textWave4",
    "textInflate",        "textDeflate",       "textInflateBottom", "textDeflateBottom",
    "textInflateTop",     "textDeflateTop",    "textDeflateInflate", "textDeflateInflateDeflate",
    "textFadeRight",      "textFadeLeft",      "textFadeUp",        "textFadeDown",
    "textSlantUp",        "textSlantDown",     "textCascadeUp",     "textCascadeDown"};

TEST(WarpDefaults, give_each_preset_its_values_and_nothing_else_any) {
  struct Case {
    std::string name;
    std::vector<double> want;
  };
  // Fractions are in units of 1/100000 and angles in 1/60000 of a degree, so 50000 is a half and
  // 10800000 is 180 degrees. The rows with an empty list show that lookup is exact: wrong case or
  // a trailing space finds nothing.
  const std::vector<Case> cases{
      {"textPlain", {50000}},
      {"textStop", {25000}},
      {"textTriangleInverted", {50000}},
      {"textChevronInverted", {75000}},
      {"textRingOutside", {60000}},
      {"textButton", {10800000}},
      {"textArchDown", {0}},
      {"textArchUpPour", {10800000, 50000}},
      {"textArchDownPour", {0, 25000}},
      {"textCurveDown", {45977}},
      {"textCanUp", {85000}},
      {"textCanDown", {14286}},
      {"textWave2", {12500, 0}},
      {"textWave4", {6250, 0}},
      {"textInflateBottom", {60000}},
      {"textDeflateBottom", {50000}},
      {"textInflateTop", {40000}},
      {"textDeflateInflate", {35000}},
      {"textDeflateInflateDeflate", {25000}},
      {"textFadeUp", {33333}},
      {"textSlantUp", {55556}},
      {"textCascadeDown", {44444}},
      {"textNoShape", {}},
      {"", {}},
      {"textplain", {}},
      {"TextPlain", {}},
      {"textPlain ", {}},
  };
  for (const Case& c : cases) {
    const auto got = adjust_defaults(c.name);
    EXPECT_EQ(std::vector<double>(got.begin(), got.end()), c.want) << c.name;
  }
  // The table above samples the presets; this loop covers the whole list, but asks just that some
  // default exists.
  for (const std::string& name : kPresets) EXPECT_FALSE(adjust_defaults(name).empty()) << name;
}

TEST(WarpAdj, takes_given_values_then_defaults_then_zero) {
  // The choice is made index by index: an unusable value at one place does not discard the good
  // value before it, and the default taken is the one at the same index.
  const std::vector<double> given{20000, kNaN, std::numeric_limits<double>::infinity()};
  const std::vector<double> defaults{1, 2, 3, 4};
  const Adj adj{given, defaults};
  EXPECT_EQ(adj.raw(0), 20000);
  EXPECT_EQ(adj.raw(1), 2);  // not finite: the default
  EXPECT_EQ(adj.raw(2), 3);
  EXPECT_EQ(adj.raw(3), 4);  // beyond the given values
  EXPECT_EQ(adj.raw(4), 0);  // beyond both
}

TEST(WarpAdj, holds_fractions_to_their_range) {
  struct Case {
    double raw;
    double lo, hi;
    double want;
  };
  // The raw value is scaled by 1/100000 and held between lo and hi. So 25000 gives 0.25, 90000
  // gives 0.9 and is held to 0.5, and -30000 gives -0.3, inside its range. The huge values must
  // end on the nearer bound.
  const std::vector<Case> cases{{25000, 0, 1, 0.25},     {0, 0.14286, 0.5, 0.14286}, {90000, 0.14286, 0.5, 0.5},
                                {-1e308, -0.1, 0.1, -0.1}, {1e308, 0, 0.2, 0.2},      {-30000, -1, 1, -0.3}};
  for (const Case& c : cases) {
    const std::vector<double> given{c.raw};
    // The outer parentheses are needed because the preprocessor does not treat braces as grouping,
    // and the comma in the initialiser would split the macro argument.
    EXPECT_DOUBLE_EQ((Adj{given, {}}.frac(0, c.lo, c.hi)), c.want) << c.raw;
  }
}

TEST(WarpAdj, reads_angles_as_degrees_within_one_turn) {
  struct Case {
    double raw;
    double want;
  };
  // 27000000 is 450 degrees and wraps to 90; -5400000 is -90 and wraps to 270. The tiny negative
  // value guards the upper end: adding 360 to it rounds to exactly 360, which lies outside the
  // range and must come out as 0.
  const std::vector<Case> cases{{10800000, 180}, {16200000, 270}, {21600000, 0},  {-5400000, 270},
                                {-21600000, 0},  {27000000, 90},  {60000, 1},     {-1e-20, 0}};
  for (const Case& c : cases) {
    const std::vector<double> given{c.raw};
    EXPECT_NEAR((Adj{given, {}}.angle()), c.want, 1e-9) << c.raw;
  }
  // At this size the remainder has no meaningful exact value, so the test asks just that the
  // result lies in the half-open range from 0 to 360.
  const std::vector<double> huge{1e308};
  const double a = Adj{huge, {}}.angle();
  EXPECT_GE(a, 0);
  EXPECT_LT(a, 360);
}

struct SpecCase {
  // Becomes part of the test's name, so labels must be unique within the table and hold only
  // letters, digits and underscores.
  std::string label;
  std::string name;
  // Raw adjust values in file units; an empty list makes the case run on the preset's defaults.
  std::vector<double> given;
  // The bands in the order they must be returned, for example upper arc, middle line and lower arc
  // for textButton.
  std::vector<Spec> want;
};

class WarpSpec : public ::testing::TestWithParam<SpecCase> {};

TEST_P(WarpSpec, draws_the_preset_guides) {
  const SpecCase& c = GetParam();
  const auto got = spec(c.name, Adj{c.given, adjust_defaults(c.name)});
  // Stops the case here, since the next line dereferences the result and an absent one holds no
  // bands.
  ASSERT_TRUE(got) << c.name;
  EXPECT_TRUE(same_bands(*got, c.want));
}

// The undistorted edges, both running left to right, shared by cases where one side of a band
// stays flat.
const Segs kTopEdge{M(0, 0), L(1, 0)};
const Segs kBottomEdge{M(0, 1), L(1, 1)};
// Centre of the unit box, where radii of 0.5 touch all four sides. In the textButtonPour case the
// middle band's ends lie on the inner circle of radius 0.25: at 0.125 above or below the centre
// the half chord is sqrt(0.25² - 0.125²), which is 0.125 times the root of 3.
constexpr Point kMid{0.5, 0.5};

// Two periods of a falling wave from x0 to x1 at height y, amplitude m.
Segs falling_double_wave(double x0, double x1, double y, double m) {
  // The curve's control points sit at thirds of a period and 10/3 of the amplitude off the line.
  // Here e is negative, so y - e is the larger y and the wave dips first. From 0.2 to 1, h is 0.4
  // and the periods meet at 0.6.
  const double e = -m * 10 / 3, h = (x1 - x0) / 2;
  return {M(x0, y), C({x0 + h / 3, y - e}, {x0 + 2 * h / 3, y + e}, {x0 + h, y}),
          C({x0 + h + h / 3, y - e}, {x0 + h + 2 * h / 3, y + e}, {x1, y})};
}

// Expected numbers follow from the scaled and held adjust values. For textPlain, 30000 is 0.3, and
// 2 * (0.5 - 0.3) = 0.4 is cut from the top left and bottom right; 95000 is held to 0.7 and cuts
// 0.4 from the opposite corners. In textWave1 the second value, 10000, is 0.1 and moves the edges
// apart by twice that, so the top spans 0 to 0.8 and the bottom 0.2 to 1. For textArchDown the
// start is 180 minus the angle, so 300 degrees gives -120, left unwrapped.
INSTANTIATE_TEST_SUITE_P(
    Presets, WarpSpec,
    ::testing::Values(
        SpecCase{"plain_default_is_flat", "textPlain", {}, {pair(kTopEdge, kBottomEdge)}},
        SpecCase{"plain_30000_narrows_top_left_and_bottom_right", "textPlain", {30000},
                 {pair({M(0.4, 0), L(1, 0)}, {M(0, 1), L(0.6, 1)})}},
        SpecCase{"plain_is_held_to_70000", "textPlain", {95000}, {pair({M(0, 0), L(0.6, 0)}, {M(0.4, 1), L(1, 1)})}},
        SpecCase{"stop_0_is_held_to_its_floor", "textStop", {0},
                 {pair({M(0, 0.14286), L(1.0 / 3, 0), L(2.0 / 3, 0), L(1, 0.14286)},
                       {M(0, 1 - 0.14286), L(1.0 / 3, 1), L(2.0 / 3, 1), L(1, 1 - 0.14286)})}},
        SpecCase{"stop_90000_is_held_to_a_half", "textStop", {90000},
                 {pair({M(0, 0.5), L(1.0 / 3, 0), L(2.0 / 3, 0), L(1, 0.5)},
                       {M(0, 0.5), L(1.0 / 3, 1), L(2.0 / 3, 1), L(1, 0.5)})}},
        SpecCase{"triangle", "textTriangle", {}, {pair({M(0, 0.5), L(0.5, 0), L(1, 0.5)}, kBottomEdge)}},
        SpecCase{"chevron_inverted", "textChevronInverted", {},
                 {pair({M(0, 0), L(0.5, 0.25), L(1, 0)}, {M(0, 0.75), L(0.5, 1), L(1, 0.75)})}},
        SpecCase{"fade_right_stops_short_of_a_point", "textFadeRight", {60000},
                 {pair({M(0, 0), L(1, 0.49999)}, {M(0, 1), L(1, 0.50001)})}},
        SpecCase{"fade_up", "textFadeUp", {}, {pair({M(0.33333, 0), L(0.66667, 0)}, kBottomEdge)}},
        SpecCase{"slant_up_is_held_to_its_floor", "textSlantUp", {0},
                 {pair({M(0, 0.44444), L(1, 0)}, {M(0, 1), L(1, 0.55556)})}},
        SpecCase{"cascade_up", "textCascadeUp", {}, {pair({M(0, (1 - 0.44444) / 4), L(1, 0)}, {M(0, 1), L(1, 0.44444)})}},
        SpecCase{"inflate_with_nan_takes_the_default", "textInflate", {kNaN},
                 {pair({M(0, 0.1875), Q({0.5, -0.1875}, {1, 0.1875})}, {M(0, 0.8125), Q({0.5, 1.1875}, {1, 0.8125})})}},
        SpecCase{"deflate_bottom", "textDeflateBottom", {}, {pair(kTopEdge, {M(0, 1), Q({0.5, 0}, {1, 1})})}},
        SpecCase{"inflate_top", "textInflateTop", {}, {pair({M(0, 0.4), Q({0.5, 0}, {1, 0.4})}, kBottomEdge)}},
        SpecCase{"curve_up", "textCurveUp", {40000},
                 {pair({M(0, 0.4), C({1.0 / 3, 0.5}, {2.0 / 3, 0.3}, {1, 0})},
                       {M(0, 0.85), C({1.0 / 3, 1.05}, {2.0 / 3, 1.05}, {1, 0.85})})}},
        SpecCase{"can_up", "textCanUp", {}, {pair({A({0.5, 0.15}, {0.5, 0.15}, 180, 180)}, {A({0.5, 1}, {0.5, 0.15}, 180, 180)})}},
        SpecCase{"can_down", "textCanDown", {40000},
                 {pair({A({0.5, 0}, {0.5, 0.4}, 180, -180)}, {A({0.5, 0.6}, {0.5, 0.4}, 180, -180)})}},
        SpecCase{"ring_outside_runs_counter_clockwise", "textRingOutside", {},
                 {pair({A({0.5, 0.3}, {0.5, 0.3}, 180, -360)}, {A({0.5, 0.7}, {0.5, 0.3}, 180, -360)})}},
        SpecCase{"ring_inside_is_held_below_a_full_box", "textRingInside", {100000},
                 {pair({A({0.5, 0.495}, {0.5, 0.495}, 180, 360)}, {A({0.5, 0.505}, {0.5, 0.495}, 180, 360)})}},
        SpecCase{"arch_up_default_sweeps_over_the_top", "textArchUp", {},
                 {single({A(kMid, {0.5, 0.5}, 180, 180)}, Anchor::Last)}},
        SpecCase{"arch_up_at_270_is_a_full_circle_from_the_top", "textArchUp", {16200000},
                 {single({A(kMid, {0.5, 0.5}, 270, 360)}, Anchor::Last)}},
        SpecCase{"arch_down_0_sweeps_back_through_the_bottom", "textArchDown", {0},
                 {single({A(kMid, {0.5, 0.5}, 180, -180)}, Anchor::First)}},
        SpecCase{"arch_down_at_90_is_a_full_circle", "textArchDown", {5400000},
                 {single({A(kMid, {0.5, 0.5}, 90, -360)}, Anchor::First)}},
        SpecCase{"arch_down_keeps_a_negative_start", "textArchDown", {18000000},
                 {single({A(kMid, {0.5, 0.5}, -120, -300)}, Anchor::First)}},
        SpecCase{"circle_default_is_a_full_circle_from_the_left", "textCircle", {},
                 {single({A(kMid, {0.5, 0.5}, 180, 360)}, Anchor::Last)}},
        SpecCase{"button_default_has_a_full_width_middle_line", "textButton", {},
                 {single({A(kMid, {0.5, 0.5}, 180, 180)}, Anchor::Last), single({M(0, 0.5), L(1, 0.5)}, Anchor::Middle),
                  single({A(kMid, {0.5, 0.5}, 180, -180)}, Anchor::First)}},
        SpecCase{"arch_up_pour", "textArchUpPour", {},
                 {pair({A(kMid, {0.5, 0.5}, 180, 180)}, {A(kMid, {0.25, 0.25}, 180, 180)})}},
        SpecCase{"arch_down_pour_puts_the_inner_arc_on_top", "textArchDownPour", {},
                 {pair({A(kMid, {0.125, 0.125}, 180, -180)}, {A(kMid, {0.5, 0.5}, 180, -180)})}},
        SpecCase{"circle_pour", "textCirclePour", {},
                 {pair({A(kMid, {0.5, 0.5}, 180, 360)}, {A(kMid, {0.25, 0.25}, 180, 360)})}},
        SpecCase{"button_pour", "textButtonPour", {},
                 {pair({A(kMid, {0.5, 0.5}, 180, 180)}, {A(kMid, {0.25, 0.25}, 180, 180)}),
                  pair({M(0.5 - 0.125 * std::sqrt(3.0), 0.375), L(0.5 + 0.125 * std::sqrt(3.0), 0.375)},
                       {M(0.5 - 0.125 * std::sqrt(3.0), 0.625), L(0.5 + 0.125 * std::sqrt(3.0), 0.625)}),
                  pair({A(kMid, {0.25, 0.25}, 180, -180)}, {A(kMid, {0.5, 0.5}, 180, -180)})}},
        SpecCase{"wave_shifted_right_sets_the_bottom_apart", "textWave1", {12500, 10000},
                 {pair({M(0, 0.125), C({0.8 / 3, 0.125 - 0.125 * 10 / 3}, {1.6 / 3, 0.125 + 0.125 * 10 / 3}, {0.8, 0.125})},
                       {M(0.2, 0.875),
                        C({0.2 + 0.8 / 3, 0.875 - 0.125 * 10 / 3}, {0.2 + 1.6 / 3, 0.875 + 0.125 * 10 / 3}, {1, 0.875})})}},
        SpecCase{"double_wave_falling_shifted_left", "textWave4", {6250, -10000},
                 {pair(falling_double_wave(0.2, 1, 0.0625, 0.0625), falling_double_wave(0, 0.8, 0.9375, 0.0625))}},
        SpecCase{"deflate_inflate", "textDeflateInflate", {},
                 {pair(kTopEdge, {M(0, 0.45), Q({0.5, 0.15}, {1, 0.45})}),
                  pair({M(0, 0.55), Q({0.5, 0.25}, {1, 0.55})}, kBottomEdge)}},
        SpecCase{"deflate_inflate_deflate", "textDeflateInflateDeflate", {},
                 {pair(kTopEdge, {M(0, 0.3), Q({0.5, 1.0 / 6 - 1.0 / 30}, {1, 0.3})}),
                  pair({M(0, 11.0 / 30), Q({0.5, 1.0 / 6 + 1.0 / 30}, {1, 11.0 / 30})},
                       {M(0, 19.0 / 30), Q({0.5, 5.0 / 6 - 1.0 / 30}, {1, 19.0 / 30})}),
                  pair({M(0, 0.7), Q({0.5, 5.0 / 6 + 1.0 / 30}, {1, 0.7})}, kBottomEdge)}}),
    [](const ::testing::TestParamInfo<SpecCase>& info) { return info.param.label; });

// An unknown name must give no result at all, which differs from textPlain, whose defaults give a
// real but flat band. The near misses differ from a preset by case or by one added character.
TEST(WarpSpec, gives_no_warp_for_no_shape_and_for_names_it_does_not_know) {
  for (const char* name : {"textNoShape", "", "textarchup", "TextArchUp", "rect", "textArchUp2"}) {
    EXPECT_FALSE(spec(name, Adj{{}, adjust_defaults(name)})) << name;
  }
}

// No adjust value, however wild, takes a guide out of its shape: every
// preset keeps its band count, and every number stays finite and near the
// unit square.
TEST(WarpSpec, keeps_every_preset_in_shape_whatever_the_adjust_values) {
  const double inf = std::numeric_limits<double>::infinity();
  // The sets cover no values, zeros, numbers far past both ends of the ranges, non-finite values
  // that fall back to the defaults, and an angle one unit short of a full turn beside a fraction
  // just below 1.
  const std::vector<std::vector<double>> adjusts{
      {}, {0, 0}, {1e12, 1e12}, {-1e12, -1e12}, {kNaN, kNaN}, {1e308, 1e308}, {-1e308, -1e308}, {inf, -inf},
      {-1, 1}, {21599999, 99999}};
  for (const std::string& name : kPresets) {
    // The guides at the default values serve as the baseline for band count and kind, which adjust
    // values must not change.
    const auto plain = spec(name, Adj{{}, adjust_defaults(name)});
    ASSERT_TRUE(plain) << name;
    ASSERT_GE(plain->size(), 1u);
    ASSERT_LE(plain->size(), 3u);
    for (const std::vector<double>& given : adjusts) {
      const auto bands = spec(name, Adj{given, adjust_defaults(name)});
      ASSERT_TRUE(bands) << name;
      EXPECT_EQ(bands->size(), plain->size()) << name;
      EXPECT_EQ(bands->front().kind.index(), plain->front().kind.index()) << name;
      // Runs over the flattened numbers, so control points and arc angles are checked as well as
      // end points.
      for (double v : numbers(*bands)) ASSERT_TRUE(std::isfinite(v)) << name;
      for (const Spec& s : *bands) {
        // A pair supplies two guides, a single path supplies one and a null that the loop skips.
        for (const Segs* segs : {s.pair() ? &s.pair()->top : &s.single()->path, s.pair() ? &s.pair()->bottom : nullptr}) {
          if (!segs) continue;
          for (const GuideSeg& seg : *segs) {
            if (const auto* a = std::get_if<Arc>(&seg)) {
              EXPECT_GE(a->radii.x, 0) << name;
              EXPECT_LE(a->radii.x, 0.5) << name;
              EXPECT_LE(std::fabs(a->sweep), 360) << name;
              // A sweep of zero would leave text no length to run along, so a full circle must
              // come out as 360 in size and not wrap to 0.
              EXPECT_GT(std::fabs(a->sweep), 0) << name;
            }
            // Move, Line, Quad and Cubic have an end point p; Arc has none, so its centre stands
            // in. Control points are left out of the bounds below, which allow one box width of
            // room on each side.
            const Point end = std::visit([](const auto& e) {
              if constexpr (requires { e.p; }) return e.p;
              else return e.centre;
            }, seg);
            EXPECT_GE(end.x, -1) << name;
            EXPECT_LE(end.x, 2) << name;
            EXPECT_GE(end.y, -1) << name;
            EXPECT_LE(end.y, 2) << name;
          }
        }
      }
    }
  }
}

// The value of a guide's cubic period at parameter t on its y axis.
double period_y(const Cubic& c, double y0, double t) {
  // The cubic in Bernstein form. The start height y0 is passed in because a Cubic stores two
  // control points and its end, while its start belongs to the segment before it.
  const double u = 1 - t;
  return y0 * u * u * u + 3 * c.c1.y * u * u * t + 3 * c.c2.y * u * t * t + c.p.y * t * t * t;
}

// With control points 10/3 of the amplitude m off the line, the offset at t is 10 * m * t * (1 -
// t) * (1 - 2t). Its largest size is about 0.962 * m, near t = 0.211, so the curve stays a little
// inside the amplitude.
TEST(WarpWaves, crest_at_0962_of_the_amplitude_first_up_when_rising) {
  for (const WaveStart dir : {WaveStart::rising, WaveStart::falling}) {
    const Spec s = waves(1, dir, 0.15, 0);
    const Segs& top = s.pair()->top;
    ASSERT_EQ(top.size(), 2u);
    const Cubic& c = std::get<Cubic>(top[1]);
    // Starting values beyond the curve's reach, which is about 0.006 to 0.294 here, so the first
    // sample replaces both.
    double lowest = 1, highest = -1;
    for (int i = 0; i <= 10000; ++i) {
      const double y = period_y(c, 0.15, i / 10000.0);
      lowest = std::min(lowest, y);
      highest = std::max(highest, y);
    }
    EXPECT_NEAR(0.15 - lowest, 0.962 * 0.15, 1e-3);
    EXPECT_NEAR(highest - 0.15, 0.962 * 0.15, 1e-3);
    // t = 0.2 is close to the first crest. The offset is 10 * 0.15 * 0.096 = 0.144, giving y of
    // about 0.006 for a rising wave and 0.294 for a falling one.
    const double early = period_y(c, 0.15, 0.2);  // a rising wave goes up (smaller y) first
    EXPECT_EQ(early < 0.15, dir == WaveStart::rising);
  }
}

// A guide is one Move plus one Cubic per period, so two segments mean one period and four mean
// three. Counts of zero or below are raised to one, so neither edge is left without a curve.
TEST(WarpWaves, draw_at_least_one_period) {
  for (int periods : {0, -3, 1}) {
    const Spec s = waves(periods, WaveStart::rising, 0.1, 0);
    EXPECT_EQ(s.pair()->top.size(), 2u) << periods;
    EXPECT_EQ(s.pair()->bottom.size(), 2u) << periods;
  }
  EXPECT_EQ(waves(3, WaveStart::rising, 0.1, 0).pair()->top.size(), 4u);
}

TEST(WarpHelpers, quad_and_ellipse_build_their_guides) {
  // quad takes the height of both ends, then the height of the control point at mid-width.
  EXPECT_EQ(quad(0.25, -0.5), (Segs{M(0, 0.25), Q({0.5, -0.5}, {1, 0.25})}));
  // The first argument is the full width as a share of the box, so 0.6 gives radii of 0.3; the
  // start and sweep pass through unchanged, sign included.
  EXPECT_EQ(ellipse(0.6, 45, -90), (Segs{A({0.5, 0.5}, {0.3, 0.3}, 45, -90)}));
}

}  // namespace
}  // namespace sheetloom_geom::warp::preset_tests

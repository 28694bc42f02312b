/*
 * Checks chart trendlines in layers: first the text of numbers and equations, then the linear
 * solver and the least-squares helpers, then whole fits, the points to draw and the y values a
 * series reports for its axis range. A Trendline holds the settings, its fit() gives an optional
 * TrendFit, and the TrendFit carries the model that equation(), span() and samples() work from.
 * Data that cannot be fitted gives an empty result, so tests assert on the optional before they
 * read it. The closing tests write noisy samples to a text file, have Node and Python fit the same
 * numbers, and compare the results within a tolerance.
 */
#include "model/trendline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "peer_process.h"
#include "support/peers.h"

namespace sheetloom_model::trendline {
namespace {

using chart::Series;
using chart::Trendline;
using sheetloom_model_test::run_peer;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Fields other than the type keep their defaults, so a test that sets nothing more also checks
// what an unset order, period or intercept leads to.
Trendline line_of(TrendlineType type) {
  Trendline t;
  t.type = type;
  return t;
}

// Works for linear and polynomial fits, which share the Polynomial model; the pointer is not
// checked, so another model must not be passed. The entry at index i belongs to x to the power i.
// The reference points into the fit, which has to outlive it.
const std::vector<double>& coefficients(const TrendFit& fit) {
  return fit.model.get_if<Model::Polynomial>()->coefficients;
}

// ---------------------------------------------------------------- texts

TEST(TrendlineNum, writes_coefficients_as_equations_show_them) {
  // The rows mark where the notation changes. From 0.001 up to below a million numbers are plain:
  // small ones keep four significant digits (12.3456 gives 12.35), while 1234.56 keeps one
  // decimal. Trailing zeros go, so 99.999 rounds to 100. At 1,000,000 and at 0.0005 the scientific
  // form takes over, with two decimals and no plus sign or padding in the exponent. Values that
  // are not finite read as 0.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},           {nan, "0"},           {inf, "0"},          {-inf, "0"},
      {2.5, "2.5"},       {3, "3"},             {1234.56, "1234.6"}, {-2.5, "-2.5"},
      {0.001, "0.001"},   {100, "100"},         {12.3456, "12.35"},  {1.23456, "1.235"},
      {99.999, "100"},    {999999.4, "999999.4"}, {1'000'000, "1.00e6"}, {2'500'000, "2.50e6"},
      {0.0005, "5.00e-4"}, {-0.0005, "-5.00e-4"}, {1e-300, "1.00e-300"}, {-1.234e15, "-1.23e15"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(num(value), text);
  }
}

TEST(TrendlineXPow, names_squares_and_cubes_and_writes_other_powers) {
  // An exponent that came out of a fit is rarely a whole number, so one within a small distance
  // counts as whole: 1.0000005 is off by 5e-7 and gives a bare x. 1.00001 is off by 1e-5 and keeps
  // its power, which then rounds to 1 in the text, hence x^1.
  const std::pair<double, const char*> cases[] = {
      {1, "x"},       {1.0000005, "x"}, {2, "x²"},         {1.9999995, "x²"}, {3, "x³"},
      {4, "x^4"},     {1.5, "x^1.5"},   {-1, "x^-1"},      {0.5, "x^0.5"},    {1.00001, "x^1"},
  };
  for (const auto& [exponent, text] : cases) {
    SCOPED_TRACE(exponent);
    EXPECT_EQ(x_pow(exponent), text);
  }
}

TEST(TrendlinePolyEquation, writes_terms_from_the_highest_power_down) {
  // Coefficients are listed from the constant upwards, the reverse of the written order. A factor
  // of 1 or -1 is left out before x but kept as a constant. With a largest coefficient of 1e4,
  // 5e-5 (a ratio of 5e-9) is dropped and 2e-4 (a ratio of 2e-8) stays. If no term is left the
  // text is still a full equation, y = 0.
  const std::pair<std::vector<double>, const char*> cases[] = {
      {{1, 2}, "y = 2x + 1"},
      {{1, -2, 3}, "y = 3x² - 2x + 1"},
      {{-1, 1}, "y = x - 1"},
      {{0, -1}, "y = -x"},
      {{-3}, "y = -3"},
      {{0, 0}, "y = 0"},
      {{}, "y = 0"},
      {{0, 0, 0, 0, 2}, "y = 2x^4"},
      // Tiny against the largest coefficient (or against 1): left out.
      {{1e-9, 1}, "y = x"},
      {{5e-5, 0, 1e4}, "y = 10000x²"},
      {{2e-4, 0, 1e4}, "y = 10000x² + 2.00e-4"},
      {{1.5, -1.0000000001}, "y = -x + 1.5"},
  };
  for (const auto& [c, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(poly_equation(c), text);
  }
}

TEST(TrendFitEquation, writes_each_model_in_its_own_form) {
  // Logarithmic takes the constant first and the factor of ln(x) second, whereas Exponential and
  // Power take the factor first. A zero slope leaves just the constant. A moving average has no
  // formula, so its equation is nullopt rather than an empty text.
  const std::pair<Model, std::optional<std::string>> cases[] = {
      {Model::Polynomial{{1, 2}}, "y = 2x + 1"},
      {Model::Exponential{1.5, 0.2}, "y = 1.5e^(0.2x)"},
      {Model::Exponential{2, -0.0005}, "y = 2e^(-5.00e-4x)"},
      {Model::Logarithmic{1, 2}, "y = 2ln(x) + 1"},
      {Model::Logarithmic{-1, -1}, "y = -ln(x) - 1"},
      {Model::Logarithmic{3, 0}, "y = 3"},
      {Model::Power{1, 2}, "y = x²"},
      {Model::Power{-1, 3}, "y = -x³"},
      {Model::Power{-2.5, 0.5}, "y = -2.5x^0.5"},
      {Model::MovingAverage{{{1, 2}, {2, 3}}}, std::nullopt},
  };
  for (const auto& [model, text] : cases) {
    SCOPED_TRACE(text.value_or("none"));
    TrendFit fit;
    fit.model = model;
    EXPECT_EQ(fit.equation(), text);
  }
}

TEST(TrendlineCaption, joins_the_equation_and_r_squared_as_the_flags_ask) {
  struct Case {
    TrendlineType type;
    bool equation, r2;
    double r_squared;
    const char* caption;
  };
  // R² has three decimals, except that a value rounding to 1.000 is written as 1: 0.9996 does,
  // 0.9994 does not. A tiny negative value such as -0.0001 must not show up as -0.000, while -0.25
  // keeps its sign. A moving average gets an empty caption even with both flags set.
  const Case cases[] = {
      {TrendlineType::Linear, true, true, 1, "y = 2x + 1\nR² = 1"},
      {TrendlineType::Linear, true, false, 0.5, "y = 2x + 1"},
      {TrendlineType::Linear, false, true, 0.9996, "R² = 1"},
      {TrendlineType::Linear, false, true, 0.9994, "R² = 0.999"},
      {TrendlineType::Linear, false, true, 0.12345, "R² = 0.123"},
      {TrendlineType::Linear, false, true, nan, "R² = 0.000"},
      {TrendlineType::Linear, false, true, -0.0001, "R² = 0.000"},
      {TrendlineType::Linear, false, true, -0.25, "R² = -0.250"},
      {TrendlineType::Linear, false, false, 1, ""},
      {TrendlineType::MovingAverage, true, true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Trendline line = line_of(c.type);
    line.display_equation = c.equation;
    line.display_r_squared = c.r2;
    TrendFit fit;
    fit.type = c.type;
    fit.r_squared = c.r_squared;
    if (c.type == TrendlineType::MovingAverage) {
      fit.model = Model::MovingAverage{{{1, 1}, {2, 2}}};
    } else {
      fit.model = Model::Polynomial{{1, 2}};
    }
    EXPECT_EQ(line.caption(fit), c.caption);
  }
}

TEST(TrendlineCaption, of_a_line_through_two_points) {
  Trendline line = line_of(TrendlineType::Linear);
  line.display_equation = line.display_r_squared = true;
  // The slope is (3 - 1) / (2 - 1) = 2 and the intercept 1 - 2 = -1. Two points leave no residual,
  // so R² is 1.
  const double xs[] = {1, 2}, ys[] = {1, 3};
  const auto fit = line.fit(xs, ys);
  ASSERT_TRUE(fit);
  EXPECT_EQ(line.caption(*fit), "y = 2x - 1\nR² = 1");
}

// ---------------------------------------------------------------- solver

TEST(TrendlineSolve, solves_square_systems_up_to_eight_and_refuses_the_rest) {
  using Matrix = std::vector<std::vector<double>>;
  struct Case {
    const char* what;
    Matrix a;
    std::vector<double> r;
    std::optional<std::vector<double>> solution;
  };
  // Eight is the largest size accepted. Row i holds i + 1 on its diagonal and the right side
  // counts 1 to 8, so each unknown is 1 and a mixed-up row would show.
  Matrix eight(8, std::vector<double>(8, 0.0));
  for (int i = 0; i < 8; ++i) eight[i][i] = i + 1;
  // The refused rows cover shape (empty, nine, short right side, ragged) as well as numbers. In
  // the overflowing row the pivot 1e-10 is large enough to pass, but 1e300 / 1e-10 is 1e310,
  // beyond the range of a double, so the solution has to be checked after the division too.
  const Case cases[] = {
      {"one", {{4}}, {2}, std::vector<double>{0.5}},
      {"two", {{2, 1}, {1, 3}}, {3, 5}, std::vector<double>{0.8, 1.4}},
      {"zero on the diagonal needs a swap", {{0, 1}, {1, 0}}, {2, 3}, std::vector<double>{3, 2}},
      {"eight", eight, {1, 2, 3, 4, 5, 6, 7, 8}, std::vector<double>(8, 1.0)},
      {"singular", {{1, 2}, {2, 4}}, {1, 2}, std::nullopt},
      {"pivot below 1e-12", {{1e-13}}, {1}, std::nullopt},
      {"empty", {}, {}, std::nullopt},
      {"nine", Matrix(9, std::vector<double>(9, 1.0)), std::vector<double>(9, 1.0), std::nullopt},
      {"rhs too short", {{1, 0}, {0, 1}}, {1}, std::nullopt},
      {"ragged", {{1, 0}, {0}}, {1, 1}, std::nullopt},
      {"not a number", {{nan}}, {1}, std::nullopt},
      {"overflowing solution", {{1e-10}}, {1e300}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = solve(c.a, c.r);
    // Comparing presence first lets the loop skip the refused rows and read both optionals safely
    // below.
    ASSERT_EQ(s.has_value(), c.solution.has_value());
    if (!s) continue;
    ASSERT_EQ(s->size(), c.solution->size());
    for (std::size_t i = 0; i < s->size(); ++i) EXPECT_NEAR((*s)[i], (*c.solution)[i], 1e-12);
  }
}

TEST(TrendlinePivot, takes_the_largest_entry_so_a_tiny_leading_entry_stays_exact) {
  // Without pivoting, dividing by 1e-11 loses the 1 in the second equation.
  const auto s = solve({{1e-11, 1}, {1, 1}}, {1, 2});
  // The leading 1e-11 is above the 1e-12 limit for a pivot, so a solver that swapped rows just for
  // unusable pivots would accept it. The exact solution differs from (1, 1) by about 1e-11, well
  // inside the tolerance.
  ASSERT_TRUE(s);
  EXPECT_NEAR((*s)[0], 1, 1e-9);
  EXPECT_NEAR((*s)[1], 1, 1e-9);
}

// ---------------------------------------------------------------- least squares

TEST(TrendlineLinreg, refuses_what_has_no_single_line) {
  const double two[] = {1, 2}, one[] = {1}, same[] = {3, 3}, zeros[] = {0, 0};
  EXPECT_FALSE(linreg(one, one, false, 0));
  // Lists of different length are an error at this level; Trendline::fit is the one that pairs
  // them up to the shorter.
  EXPECT_FALSE(linreg(two, one, false, 0));
  EXPECT_FALSE(linreg(same, two, false, 0));  // every x equal
  EXPECT_FALSE(linreg(zeros, two, true, 1));  // through a fixed intercept, Σx² = 0
  // An infinite fixed intercept is refused here, while Trendline::fit treats a non-finite
  // intercept as not set.
  EXPECT_FALSE(linreg(two, two, true, inf));
  // The pair holds the intercept first and the slope second: y = x gives 0 and 1.
  const auto free = linreg(two, two, false, 0);
  ASSERT_TRUE(free);
  EXPECT_NEAR(free->first, 0, 1e-12);
  EXPECT_NEAR(free->second, 1, 1e-12);
}

TEST(TrendlinePolyfit, recovers_a_quadratic_on_date_serials) {
  // Forty days of serials around 45000: uncentred, Σx⁴ is about 1.6e20 and
  // the normal equations lose every digit of the curvature.
  std::vector<double> xs, ys;
  // Relative to 45010 the curve is 0.5u² - 3u + 7, with u running from -10 to 29.
  for (int i = 0; i < 40; ++i) {
    const double x = 45000 + i;
    xs.push_back(x);
    ys.push_back(0.5 * (x - 45010) * (x - 45010) - 3 * (x - 45010) + 7);
  }
  const auto c = polyfit(xs, ys, 2, false, 0);
  ASSERT_TRUE(c);
  const Model model = Model::Polynomial{*c};
  // The coefficients belong to powers of x itself, not of x - 45010, so the constant is about 1e9
  // and terms of that size cancel down to y values between 2.5 and 340.5. The tolerance of 0.04
  // allows for the digits lost in that cancellation.
  for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(model.at(xs[i]), ys[i], 1e-4 * 400) << xs[i];
  EXPECT_NEAR((*c)[2], 0.5, 1e-6);
}

TEST(TrendlinePolyfit, keeps_a_fixed_intercept_and_refuses_bad_orders) {
  const double xs[] = {1, 2, 3, 4}, ys[] = {6, 15, 28, 45};  // 2x² + 3x + 1
  const auto fixed = polyfit(xs, ys, 2, true, 1);
  ASSERT_TRUE(fixed);
  ASSERT_EQ(fixed->size(), 3u);
  // Compared exactly, because a fixed intercept is handed through to the result and not solved
  // for.
  EXPECT_EQ((*fixed)[0], 1);
  EXPECT_NEAR((*fixed)[1], 3, 1e-9);
  EXPECT_NEAR((*fixed)[2], 2, 1e-9);
  const auto free = polyfit(xs, ys, 2, false, 0);
  ASSERT_TRUE(free);
  EXPECT_NEAR((*free)[0], 1, 1e-9);
  // Orders run from 1 to 6; 0 and 7 lie just outside.
  EXPECT_FALSE(polyfit(xs, ys, 0, false, 0));
  EXPECT_FALSE(polyfit(xs, ys, 7, false, 0));
  EXPECT_FALSE(polyfit(xs, ys, 4, false, 0));  // needs more points than the order
  EXPECT_FALSE(polyfit(xs, std::span(ys).first(3), 2, false, 0));
}

// ---------------------------------------------------------------- fitting

TEST(TrendlineFit, edge_cases_by_type) {
  struct Case {
    const char* what;
    Trendline line;
    std::vector<double> xs, ys;
    std::optional<std::string> equation;  // none: no fit
    double r_squared;
  };
  // Builds a line from the defaults and lets the lambda change one field, so each row names just
  // the setting it is about.
  auto with = [](TrendlineType type, auto change) {
    Trendline t = line_of(type);
    change(t);
    return t;
  };
  // In the flat row missed by its intercept, the slope through 0 is Σxy / Σx² = 24 / 14 = 1.714.
  // The y values have no spread to explain, so R² is 1 for an exact fit and 0 otherwise, avoiding
  // a division by zero. In the last row b is ln(1e310) = 713.8. At x = 1, e^713.8 is beyond a
  // double although a times it is 1e60, so the prediction cannot be formed as that plain product.
  const Case cases[] = {
      {"a fixed intercept of 0 is left out of the equation",
       with(TrendlineType::Linear, [](Trendline& t) { t.intercept = 0; }), {1, 2}, {2, 4}, "y = 2x", 1},
      {"exponential fits the positive points only", line_of(TrendlineType::Exponential),
       {0, 1, 2, 3}, {1, -5, 0, std::exp(3.0)}, "y = 1e^(1x)", 1},
      {"exponential with one positive point", line_of(TrendlineType::Exponential), {1, 2, 3}, {1, 0, -1},
       std::nullopt, 0},
      {"exponential keeps a positive fixed intercept as its factor",
       with(TrendlineType::Exponential, [](Trendline& t) { t.intercept = 2; }), {1, 2}, {2 * std::exp(1.0), 2 * std::exp(2.0)},
       "y = 2e^(1x)", 1},
      {"logarithmic leaves out x ≤ 0", line_of(TrendlineType::Logarithmic), {-1, 0, 1, std::exp(1.0)}, {9, 9, 1, 3},
       "y = 2ln(x) + 1", 1},
      {"power", line_of(TrendlineType::Power), {1, 2, 4, -1}, {3, 12, 48, 5}, "y = 3x²", 1},
      {"power with one usable point", line_of(TrendlineType::Power), {1, 2}, {3, -12}, std::nullopt, 0},
      {"polynomial of order 3 on three points",
       with(TrendlineType::Polynomial, [](Trendline& t) { t.order = 3; }), {1, 2, 3}, {1, 8, 27}, std::nullopt, 0},
      {"polynomial without an order is quadratic", line_of(TrendlineType::Polynomial), {0, 1, 2, 3}, {1, 2, 5, 10},
       "y = x² + 1", 1},
      {"a flat series fitted exactly", line_of(TrendlineType::Linear), {1, 2, 3}, {4, 4, 4}, "y = 4", 1},
      {"a flat series missed by a fixed intercept",
       with(TrendlineType::Linear, [](Trendline& t) { t.intercept = 0; }), {1, 2, 3}, {4, 4, 4}, "y = 1.714x", 0},
      {"one finite pair", line_of(TrendlineType::Linear), {1, nan, 3}, {1, 2, inf}, std::nullopt, 0},
      {"every x equal", line_of(TrendlineType::Linear), {2, 2, 2}, {1, 2, 3}, std::nullopt, 0},
      {"unequal lists pair up to the shorter", line_of(TrendlineType::Linear), {1, 2, 3}, {3, 5}, "y = 2x + 1", 1},
      {"a non-finite intercept is free", with(TrendlineType::Linear, [](Trendline& t) { t.intercept = nan; }),
       {1, 2}, {3, 5}, "y = 2x + 1", 1},
      {"exponential whose e^(bx) alone overflows", line_of(TrendlineType::Exponential), {0, 1}, {1e-250, 1e60},
       "y = 1.00e-250e^(713.8x)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fit = c.line.fit(c.xs, c.ys);
    // A row without an equation expects no fit at all, which differs from a fit that has no
    // equation, as a moving average has.
    ASSERT_EQ(fit.has_value(), c.equation.has_value());
    if (!fit) continue;
    EXPECT_EQ(fit->type, c.line.type);
    EXPECT_EQ(fit->equation(), c.equation);
    EXPECT_NEAR(fit->r_squared, c.r_squared, 1e-9);
  }
}

TEST(TrendlineFit, clamps_the_order_and_covers_the_sorted_data) {
  Trendline line = line_of(TrendlineType::Polynomial);
  // Order 9 is lowered to 6, which gives the seven coefficients expected below. The twelve points
  // are enough for that order, and the sine values just need to be fittable.
  line.order = 9;
  std::vector<double> xs, ys;
  // The x values run down from 6 to 0.5, so low_x and high_x match only if they are the smallest
  // and largest x and not the first and last.
  for (int i = 12; i > 0; --i) {
    xs.push_back(i * 0.5);
    ys.push_back(std::sin(i));
  }
  const auto fit = line.fit(xs, ys);
  ASSERT_TRUE(fit);
  EXPECT_EQ(coefficients(*fit).size(), 7u);
  EXPECT_EQ(fit->low_x, 0.5);
  EXPECT_EQ(fit->high_x, 6);
}

TEST(TrendlineFit, uses_the_first_ten_thousand_finite_pairs) {
  std::vector<double> xs, ys;
  // This pair must be dropped before the limit is counted. If it used up a place, the pair at x =
  // 9999 would be left out and high_x would be 9998.
  xs.push_back(nan);
  ys.push_back(1e9);
  for (int i = 0; i < 10'000; ++i) {
    xs.push_back(i);
    ys.push_back(2 * i + 1);
  }
  xs.push_back(1e6);  // the 10,001st finite pair: not used
  ys.push_back(-1e9);
  const auto fit = line_of(TrendlineType::Linear).fit(xs, ys);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->high_x, 9999);
  // The extra pair at (1e6, -1e9) lies so far off y = 2x + 1 that including it would ruin both the
  // slope and R².
  EXPECT_NEAR(coefficients(*fit)[1], 2, 1e-9);
  EXPECT_NEAR(fit->r_squared, 1, 1e-12);
}

TEST(TrendlineFit, moving_average_uses_period_two_at_least_and_spans_its_own_points) {
  Trendline line = line_of(TrendlineType::MovingAverage);
  // A period of 1 is raised to 2. The data is sorted by x first, giving y = 2, 4, 6, 8 at x = 1 to
  // 4; each mean then sits at the last x of its window, so the first is (2 + 4) / 2 = 3 at x = 2.
  line.period = 1;
  line.forward = 5;
  line.backward = 5;
  line.display_equation = line.display_r_squared = true;
  const double xs[] = {4, 1, 2, 3}, ys[] = {8, 2, 4, 6};
  const auto fit = line.fit(xs, ys);
  ASSERT_TRUE(fit);
  const std::vector<Point> means = {{2, 3}, {3, 5}, {4, 7}};
  EXPECT_EQ(fit->model.get_if<Model::MovingAverage>()->points, means);
  // Forward and backward are 5 here, yet the span stays on the averaged points, since there is no
  // formula to extend them with. For the same reason samples() returns those points whatever range
  // it is given.
  EXPECT_EQ(fit->span(line.forward, line.backward), std::pair(2.0, 4.0));
  EXPECT_EQ(fit->samples(-100, 100), means);
  EXPECT_EQ(line.caption(*fit), "");

  line.period = 3;  // needs more pairs than the period: 4 > 3, two means
  EXPECT_TRUE(line.fit(xs, ys));
  // Four pairs would fill one window of four, but the number of pairs has to exceed the period.
  line.period = 4;
  EXPECT_FALSE(line.fit(xs, ys));
}

// ---------------------------------------------------------------- drawing

TEST(TrendFitSpan, extends_by_the_files_forward_and_backward_values) {
  TrendFit fit;
  fit.model = Model::Polynomial{{0, 1}};
  fit.low_x = 45000;
  fit.high_x = 45060;
  struct Case {
    std::optional<double> forward, backward;
    std::pair<double, double> span;
  };
  // Negative and non-finite extensions count as none, so a span cannot shrink below the data.
  // Larger ones stop at 1e12 on either side, which keeps 1e300 from producing an axis nobody could
  // draw.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {45000, 45060}},
      {100, std::nullopt, {45000, 45160}},
      {30, 2.5, {44997.5, 45090}},  // a 30-day forecast on a date axis
      {-5, 0, {45000, 45060}},
      {nan, inf, {45000, 45060}},
      {1e12, 1e12, {45000 - 1e12, 45060 + 1e12}},
      {1e300, std::nullopt, {45000, 45060 + 1e12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span.second);
    EXPECT_EQ(fit.span(c.forward, c.backward), c.span);
  }
}

TEST(TrendFitSamples, draws_lines_from_two_points_and_curves_from_forty_nine) {
  TrendFit line;
  line.model = Model::Polynomial{{1, 2}};
  // The ends are given in reverse and come back in ascending x. A straight line needs no points in
  // between: 2·(-1) + 1 = -1 and 2·3 + 1 = 7.
  EXPECT_EQ(line.samples(3, -1), (std::vector<Point>{{-1, -1}, {3, 7}}));
  EXPECT_TRUE(line.samples(nan, 1).empty());
  EXPECT_TRUE(line.samples(0, inf).empty());

  TrendFit curve;
  curve.type = TrendlineType::Polynomial;
  curve.model = Model::Polynomial{{0, 0, 1}};
  // A curve is cut into 48 equal steps. Over 0 to 48 the step is exactly 1, so the points can be
  // compared without a tolerance.
  const auto points = curve.samples(0, 48);
  ASSERT_EQ(points.size(), 49u);
  for (int i = 0; i <= 48; ++i) EXPECT_EQ(points[i], (Point{double(i), double(i * i)}));

  TrendFit log;
  log.type = TrendlineType::Logarithmic;
  log.model = Model::Logarithmic{0, 1};
  const auto logs = log.samples(-48, 48);  // x = -48, -46 … 48: 24 of them positive
  EXPECT_EQ(logs.size(), 24u);
  for (const Point& p : logs) EXPECT_GT(p.x, 0);

  TrendFit power;
  power.type = TrendlineType::Power;
  power.model = Model::Power{1, 2};  // defined for x > 0 only, though x² is not
  // The range ends at 0, and x = 0 is outside the model as well, so nothing is left to draw.
  EXPECT_EQ(power.samples(-48, 0).size(), 0u);

  TrendFit wild;
  wild.type = TrendlineType::Polynomial;
  wild.model = Model::Polynomial{{0, 0, 0, 0, 0, 0, 1e305}};
  // At x = 3 the value is 729e305 = 7.29e307, still finite; at x = 4 it would be 4.096e308, above
  // the largest double. Points that overflow are left out one by one and the rest of the curve
  // stays.
  EXPECT_EQ(wild.samples(0, 48).size(), 4u);  // x⁶ overflows from x = 4 on
}

TEST(TrendlineModel, a_partial_sum_that_overflows_leaves_the_polynomial_undefined) {
  // The terms are added from the lowest power up. Evaluating from the highest power down would
  // reach a finite 1e308 at x = 1, so a change to that scheme alters where a curve has gaps and
  // fails this test.
  const Model model = Model::Polynomial{{1e308, 1e308, -1e308}};
  EXPECT_EQ(model.at(0), 1e308);
  EXPECT_TRUE(std::isnan(model.at(1)));  // 1e308 + 1e308 overflows before -1e308 comes
}

// ---------------------------------------------------------------- axis ranges

std::vector<std::optional<double>> optional_values(std::initializer_list<double> values) {
  std::vector<std::optional<double>> out;
  // NaN marks a missing entry in the calls below, because a list of plain doubles has no other way
  // to leave one out.
  for (double v : values) out.push_back(std::isnan(v) ? std::nullopt : std::optional(v));
  return out;
}

TEST(SeriesTrendlineYs, gives_the_drawn_ys_inside_the_band) {
  Series series;
  series.values = optional_values({1, 2, nan, 4});  // (1, 1), (2, 2), (4, 4): y = x
  // Without x values the points sit at positions 1, 2, 3 and so on, and a missing value keeps its
  // place: the 4 stays at x = 4. The band is 2.5 ± 12, so from -9.5 to 14.5.
  Trendline line = line_of(TrendlineType::Linear);
  line.forward = 6;  // to x = 10, y = 10: within 4 × 3 of the middle 2.5
  line.backward = 100;  // to x = -99: far outside the band
  series.trendlines = {line};
  const auto ys = series.trendline_ys(false);
  ASSERT_EQ(ys.size(), 1u);
  EXPECT_NEAR(ys[0], 10, 1e-9);

  // The left end moves to x = 0.5 and y = 0.5, inside the band, so both ends are now reported.
  series.trendlines[0].backward = 0.5;
  EXPECT_EQ(series.trendline_ys(false).size(), 2u);
}

TEST(SeriesTrendlineYs, reads_x_values_for_xy_series_and_extends_date_axes_fully) {
  Series series;
  series.values = optional_values({10, 20, 12, 13});
  series.x_values = optional_values({45000, 45010, nan});  // the last two points have no x
  Trendline line = line_of(TrendlineType::Linear);
  line.forward = 30;
  series.trendlines = {line};
  // The two complete pairs give a slope of 10 / 10 = 1. Thirty days past 45010 is x = 45040, so y
  // = 50. The band uses the values 10 to 20, 15 ± 40, and still admits that end.
  const auto ys = series.trendline_ys(true);
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_NEAR(ys[0], 10, 1e-6);
  EXPECT_NEAR(ys[1], 50, 1e-6);  // 30 days on, not 24
}

TEST(SeriesTrendlineYs, looks_at_the_first_eight_trendlines_only) {
  Series series;
  series.values = optional_values({1, 2, 3});
  // Seven that cannot fit (an order-3 polynomial on three points) still count.
  Trendline cannot = line_of(TrendlineType::Polynomial);
  cannot.order = 3;
  series.trendlines.assign(7, cannot);
  series.trendlines.push_back(line_of(TrendlineType::Linear));
  series.trendlines.push_back(line_of(TrendlineType::Linear));
  // Nine lines are set. The eighth is the one that fits within the limit and gives its two ends;
  // four values would mean that the ninth was read or that the failed ones were not counted.
  EXPECT_EQ(series.trendline_ys(false).size(), 2u);

  Series empty;
  empty.trendlines = {line_of(TrendlineType::Linear)};
  EXPECT_TRUE(empty.trendline_ys(false).empty());
  // 1e308 - (-1e308) overflows to infinity, so there is no usable band.
  empty.values = optional_values({-1e308, 1e308});  // a range beyond the finite numbers
  EXPECT_TRUE(empty.trendline_ys(false).empty());
}

// ---------------------------------------------------------------- peers

// Deterministic noise in [-1, 1).
struct Noise {
  std::uint64_t state;
  double next() {
    // Unsigned arithmetic wraps modulo 2^64, which makes the sequence the same on any platform for
    // a given seed.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 53 bits, as many as a double holds exactly. Dividing by 2^52 gives [0, 2),
    // and subtracting 1 moves that to [-1, 1).
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 52) - 1;
  }
};

// One data set to be fitted by both sides. An order of 0 means that the type has none.
struct PeerCase {
  std::string method;  // regression's name for the fit
  TrendlineType type;
  std::uint32_t order;
  std::vector<double> xs, ys;
};

std::vector<PeerCase> peer_cases() {
  std::vector<PeerCase> cases;
  Noise noise{42};
  auto sample = [&](std::string method, TrendlineType type, std::uint32_t order, double lo, double hi, auto f) {
    PeerCase c{std::move(method), type, order, {}, {}};
    for (int i = 0; i < 40; ++i) {
      // The 40 points are spread evenly with a shift of up to 0.3 of a step, so neighbours stay at
      // least 0.4 of a step apart and in ascending order. The first x may fall below lo: for the
      // logarithmic range that is 0.2 - 0.3 × 0.508, about 0.05, still positive as ln x requires.
      const double x = lo + (hi - lo) * (i + 0.3 * noise.next()) / 39;
      c.xs.push_back(x);
      c.ys.push_back(f(x) + noise.next());
    }
    cases.push_back(std::move(c));
  };
  for (int round = 0; round < 3; ++round) {
    const double k = 1 + round;
    sample("linear", TrendlineType::Linear, 0, 0.5, 10, [&](double x) { return 3 - 1.7 * k * x; });
    sample("logarithmic", TrendlineType::Logarithmic, 0, 0.2, 20, [&](double x) { return 2 + 3 * k * std::log(x); });
    // The constant 5 keeps y at 4 or more after the noise. A power fit leaves out points with y ≤
    // 0, and the comparison needs both sides to use the same points.
    sample("power", TrendlineType::Power, 0, 0.5, 8, [&](double x) { return 5 + 2 * std::pow(x, 1.3 * k); });
    for (std::uint32_t order = 2; order <= 6; ++order) {
      sample("polynomial", TrendlineType::Polynomial, order, -2, 3, [&](double x) {
        double y = 0;
        for (std::uint32_t p = 0; p <= order; ++p) y += (p % 2 ? -k : 1.5) * std::pow(x, p);
        return y;
      });
    }
  }
  return cases;
}

// Writes one case per line: method, order, then x and y in turn. Both peer scripts rely on this
// layout, and the order of lines is what later matches answers to cases. The stream closes on
// return, so the file is complete before a peer opens it.
std::string write_cases(const std::vector<PeerCase>& cases, const char* name) {
  const std::string path = testing::TempDir() + name;
  std::ofstream out(path);
  // Seventeen significant digits bring a double back unchanged, so the peers fit exactly the same
  // data.
  out.precision(17);
  for (const PeerCase& c : cases) {
    out << c.method << ' ' << c.order;
    for (std::size_t i = 0; i < c.xs.size(); ++i) out << ' ' << c.xs[i] << ' ' << c.ys[i];
    out << '\n';
  }
  return path;
}

// npm's regression fits the same data (its coefficients and predictions
// rounded to 12 decimals); the exponential is left out because regression
// weights that fit by y.
TEST(TrendlineFit, agrees_with_npm_regression) {
  HUB_NEED("node", "regression");
  const auto cases = peer_cases();
  const std::string path = write_cases(cases, "trendline_regression_cases.txt");
  // The script runs in the directory where Node can resolve the package. It prints one line per
  // case, R² first and then the predicted y of each point in input order, and the loop below reads
  // it in that order.
  const auto out = run_peer("cd '" NODE_TESTS_DIR "' && TREND_CASES='" + path +
                            "' node --input-type=module -e \""
                            "import regression from 'regression';"
                            "import { readFileSync } from 'node:fs';"
                            "for (const line of readFileSync(process.env.TREND_CASES, 'utf8').trim().split('\\n')) {"
                            "  const [method, order, ...flat] = line.split(' ');"
                            "  const data = [];"
                            "  for (let i = 0; i < flat.length; i += 2) data.push([Number(flat[i]), Number(flat[i + 1])]);"
                            "  const fit = regression[method](data, { order: Number(order), precision: 12 });"
                            "  console.log(fit.r2, ...fit.points.map((p) => p[1]));"
                            "}\"");
  ASSERT_TRUE(out) << "regression is missing: run scripts/install-deps.sh";
  std::istringstream lines(*out);
  std::size_t compared = 0;
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.order));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    double peer_r2 = 0;
    fields >> peer_r2;
    Trendline trendline = line_of(c.type);
    // A type without an order keeps the default instead of being given 0.
    if (c.order) trendline.order = c.order;
    const auto fit = trendline.fit(c.xs, c.ys);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->r_squared, peer_r2, 1e-9);
    const auto [lo, hi] = std::minmax_element(c.ys.begin(), c.ys.end());
    // The allowance scales with the spread of y, since the curves differ greatly in size: the
    // first one of order 6 is about 957 at x = 3, which makes the tolerance roughly 1e-3.
    const double tolerance = 1e-6 * (*hi - *lo);
    for (double x : c.xs) {
      double peer_y = 0;
      ASSERT_TRUE(fields >> peer_y);
      EXPECT_NEAR(fit->model.at(x), peer_y, tolerance) << "at x = " << x;
    }
    ++compared;
  }
  EXPECT_EQ(compared, cases.size());
}

// Python's statistics.linear_regression of ln y on x is the unweighted fit
// the exponential trendline makes.
TEST(TrendlineFit, exponential_equals_pythons_regression_of_ln_y) {
  HUB_NEED("/usr/bin/python3");
  std::vector<PeerCase> cases;
  Noise noise{7};
  for (double rate : {-0.8, 0.05, 0.3, 1.1}) {
    PeerCase c{"exponential", TrendlineType::Exponential, 0, {}, {}};
    for (int i = 0; i < 30; ++i) {
      const double x = i * 0.25 + 0.1 * noise.next();
      c.xs.push_back(x);
      // The noise multiplies y by a factor from 0.8 to 1.2, so y stays positive. Added noise could
      // push a decaying curve below zero, where ln y does not exist and the fit would drop the
      // point.
      c.ys.push_back(4 * std::exp(rate * x) * (1 + 0.2 * noise.next()));
    }
    cases.push_back(std::move(c));
  }
  const std::string path = write_cases(cases, "trendline_exponential_cases.txt");
  // The slice from 2 skips the method and the order, then even places are x and odd ones y. Python
  // returns the slope before the intercept, but the script prints the intercept first, as the loop
  // below reads them. repr keeps all the digits of each number.
  const auto out = run_peer("/usr/bin/python3 -c \"import math, statistics\n"
                            "for line in open('" + path + "'):\n"
                            "    v = [float(f) for f in line.split()[2:]]\n"
                            "    s, i = statistics.linear_regression(v[0::2], [math.log(y) for y in v[1::2]])\n"
                            "    print(repr(i), repr(s))\"");
  ASSERT_TRUE(out);
  std::istringstream lines(*out);
  for (const PeerCase& c : cases) {
    double intercept = 0, slope = 0;
    ASSERT_TRUE(lines >> intercept >> slope);
    const auto fit = line_of(TrendlineType::Exponential).fit(c.xs, c.ys);
    ASSERT_TRUE(fit);
    const auto* model = fit->model.get_if<Model::Exponential>();
    ASSERT_TRUE(model);
    // The peer's intercept is ln a, so the factor is compared on the log scale.
    EXPECT_NEAR(std::log(model->a), intercept, 1e-9);
    EXPECT_NEAR(model->b, slope, 1e-9);
  }
}

}  // namespace
}  // namespace sheetloom_model::trendline

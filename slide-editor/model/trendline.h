// Trendlines fitted to a chart series: the fitted curve, its samples for
// drawing, its equation and caption, and the small least-squares toolkit the
// fits share. Everything here is a pure function; a failed fit is an absent
// result, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/chart.h"
#include "model/one_of.h"

namespace sheetloom_model::trendline {

using chart::TrendlineType;

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

namespace model_kinds {
// y = c0 + c1·x + c2·x² …; a line is a polynomial of two coefficients.
struct Polynomial {
  std::vector<double> coefficients;  // ascending powers
  friend bool operator==(const Polynomial&, const Polynomial&) = default;
};
// y = a·e^(b·x)
struct Exponential {
  double a = 0, b = 0;
  friend bool operator==(const Exponential&, const Exponential&) = default;
};
// y = a + b·ln x, for x > 0
struct Logarithmic {
  double a = 0, b = 0;
  friend bool operator==(const Logarithmic&, const Logarithmic&) = default;
};
// y = a·x^b, for x > 0
struct Power {
  double a = 0, b = 0;
  friend bool operator==(const Power&, const Power&) = default;
};
struct MovingAverage {
  std::vector<Point> points;  // (x of the last pair averaged, mean)
  friend bool operator==(const MovingAverage&, const MovingAverage&) = default;
};
}  // namespace model_kinds

// The fitted curve.
struct Model : OneOf<model_kinds::Polynomial, model_kinds::Exponential, model_kinds::Logarithmic, model_kinds::Power,
                     model_kinds::MovingAverage> {
  using Polynomial = model_kinds::Polynomial;
  using Exponential = model_kinds::Exponential;
  using Logarithmic = model_kinds::Logarithmic;
  using Power = model_kinds::Power;
  using MovingAverage = model_kinds::MovingAverage;
  using OneOf::OneOf;

  // The curve at x; not finite outside its domain (x ≤ 0 for the
  // logarithm and the power) or where the sum overflows. A moving average
  // has no value between its points and gives NaN.
  double at(double x) const;
};

// The result of `chart::Trendline::fit`.
struct TrendFit {
  Model model;
  double r_squared = 0;
  double low_x = 0;  // the x extent of the data the fit covers
  double high_x = 0;
  TrendlineType type = TrendlineType::Linear;

  // The x range to draw: a moving average its own points, any other fit
  // its data widened by the extensions that are present, positive and
  // finite (in x units, as the file gives them).
  std::pair<double, double> span(std::optional<double> forward, std::optional<double> backward) const;
  // Points to draw between the two x (in either order): a line's two ends,
  // 49 evenly spaced points of a curve, a moving average's own points.
  // Points where the curve is not finite are left out.
  std::vector<Point> samples(double from_x, double to_x) const;
  // "y = 2x + 1", "y = 1.5e^(0.2x)" …; none for a moving average.
  std::optional<std::string> equation() const;

  friend bool operator==(const TrendFit&, const TrendFit&) = default;
};

// The least-squares line through the points, or through (0, intercept)
// when `intercept_fixed`: (intercept, slope).
std::optional<std::pair<double, double>> linreg(std::span<const double> xs, std::span<const double> ys,
                                                bool intercept_fixed, double intercept);
// The least-squares polynomial of the given order (1..6): coefficients in
// ascending powers. With a free intercept the fit runs on x centred on its
// mean, which keeps the normal equations well conditioned.
std::optional<std::vector<double>> polyfit(std::span<const double> xs, std::span<const double> ys,
                                           std::uint32_t order, bool intercept_fixed, double intercept);
// Solves matrix · s = rhs for a square system of size 1..8.
std::optional<std::vector<double>> solve(std::vector<std::vector<double>> matrix, std::vector<double> rhs);

// "y = 3x² - 2x + 1" from ascending coefficients.
std::string poly_equation(std::span<const double> coefficients);
// A coefficient as equations show it: 2.5, 1234.6, 5.00e-4.
std::string num(double value);
// "x", "x²", "x³" or "x^1.5".
std::string x_pow(double exponent);

}  // namespace sheetloom_model::trendline

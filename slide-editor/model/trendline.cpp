/*
 * Fits curves to chart data by least squares or moving averages, then samples them and writes
 * their equations and captions. Trendline::fit drops non-finite pairs, sorts the rest by x, and
 * either averages windows or calls fit_model, which takes logarithms where the curve calls for
 * them and passes the numbers to linreg or polyfit. The fitted Model is then evaluated at the
 * original x values to score it with R². Series::trendline_ys runs the chain of fit, span and
 * samples for a series and collects the y values reached. A failed step returns an empty optional,
 * which fit passes up to its caller.
 */
#include "model/trendline.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <type_traits>

namespace sheetloom_model::trendline {

namespace fitting {

constexpr std::size_t max_pairs = 10'000;
constexpr std::size_t max_trendlines_in_ranges = 8;
constexpr std::size_t max_solver_size = 8;
constexpr std::uint32_t max_poly_order = 6;
constexpr std::uint32_t max_period = 255;
constexpr int curve_steps = 48;  // 49 samples
// The file's extensions are at most this large; anything beyond came from
// elsewhere and would only push the drawn x range out of the finite numbers.
constexpr double max_extension = 1e12;

struct Pairs {
  std::vector<double> xs;
  std::vector<double> ys;
};

// Both finite, paired index by index, sorted by x keeping the file order of
// equal x.
std::vector<Point> finite_pairs(std::span<const double> xs, std::span<const double> ys) {
  std::vector<Point> pairs;
  const std::size_t n = std::min(xs.size(), ys.size());
  // The cap counts pairs kept, not indices read, so non-finite entries do not use it up. When the
  // spans differ in length, the extra values of the longer one are ignored.
  for (std::size_t i = 0; i < n && pairs.size() < max_pairs; ++i) {
    if (std::isfinite(xs[i]) && std::isfinite(ys[i])) pairs.push_back({xs[i], ys[i]});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
  return pairs;
}

// The pairs a fit may use, with x and y each transformed by `fx` and `fy`
// (the logarithm for the exponential, logarithmic and power fits).
template <class Keep, class Fx, class Fy>
Pairs transformed(const std::vector<Point>& pairs, Keep keep, Fx fx, Fy fy) {
  Pairs out;
  for (const Point& p : pairs) {
    // The test must run before fx and fy: it is what stops the logarithm from seeing zero or
    // negative values.
    if (!keep(p)) continue;
    out.xs.push_back(fx(p.x));
    out.ys.push_back(fy(p.y));
  }
  return out;
}

double identity(double v) { return v; }
double natural_log(double v) { return std::log(v); }

// 1 - SS_res/SS_tot about the mean of ys; a flat series scores 1 when the
// fit meets it and 0 when it misses.
double r_squared(std::span<const double> ys, std::span<const double> predictions) {
  if (ys.size() != predictions.size() || ys.empty()) return 0;
  double mean = 0;
  for (double y : ys) mean += y;
  mean /= static_cast<double>(ys.size());
  double ss_res = 0, ss_tot = 0;
  for (std::size_t i = 0; i < ys.size(); ++i) {
    // For ys 1, 2, 3 and predictions 1, 2, 4, ss_res is 1 and ss_tot is 2, which gives 0.5. A fit
    // worse than the plain mean gives a negative result.
    ss_res += (ys[i] - predictions[i]) * (ys[i] - predictions[i]);
    ss_tot += (ys[i] - mean) * (ys[i] - mean);
  }
  if (ss_tot < 1e-18) return ss_res < 1e-12 ? 1 : 0;
  const double r2 = 1 - ss_res / ss_tot;
  return std::isfinite(r2) ? r2 : 0;
}

// The model's values at xs, or none when one is not finite.
std::optional<std::vector<double>> predictions(const Model& model, std::span<const double> xs) {
  std::vector<double> out;
  out.reserve(xs.size());
  for (double x : xs) {
    const double y = model.at(x);
    if (!std::isfinite(y)) return std::nullopt;
    out.push_back(y);
  }
  return out;
}

// e^(intercept) and the slope of a fit in the logarithm of y; none when the
// factor vanishes or overflows.
std::optional<std::pair<double, double>> exp_factor(std::optional<std::pair<double, double>> line) {
  if (!line) return std::nullopt;
  // The line was fitted to ln y, whose intercept is ln a, so exp recovers a while the slope is
  // already the b of the curve.
  const double a = std::exp(line->first);
  if (a == 0 || !std::isfinite(a)) return std::nullopt;
  return std::pair{a, line->second};
}

std::optional<TrendFit> moving_average(const std::vector<Point>& pairs, std::optional<std::uint32_t> period_setting) {
  const std::size_t period = std::clamp<std::uint32_t>(period_setting.value_or(2), 2, max_period);
  // Requiring more pairs than the period guarantees at least two windows: period 3 needs 4 pairs
  // and gives means ending at the third and fourth.
  if (pairs.size() <= period) return std::nullopt;
  Model::MovingAverage average;
  std::vector<double> used_ys;
  std::vector<double> means;
  for (std::size_t i = period - 1; i < pairs.size(); ++i) {
    double sum = 0;
    for (std::size_t j = i + 1 - period; j <= i; ++j) sum += pairs[j].y;
    const double mean = sum / static_cast<double>(period);
    used_ys.push_back(pairs[i].y);
    if (!std::isfinite(mean)) continue;
    average.points.push_back({pairs[i].x, mean});
    means.push_back(mean);
  }
  if (average.points.size() < 2) return std::nullopt;
  TrendFit fit;
  fit.type = TrendlineType::MovingAverage;
  fit.low_x = average.points.front().x;
  fit.high_x = average.points.back().x;
  fit.r_squared = r_squared(used_ys, means);
  fit.model = std::move(average);
  return fit;
}

// The fitted model and the untransformed pairs it was fitted to.
struct Fitted {
  Model model;
  Pairs used;
};

std::optional<Fitted> fit_model(const chart::Trendline& line, const std::vector<Point>& pairs) {
  const bool fixed = line.intercept && std::isfinite(*line.intercept);
  const double intercept = fixed ? *line.intercept : 0;
  // The exponential and power fits work on ln y, where a fixed intercept has to be fixed as its
  // logarithm. Zero and negative values have none, so with them these two fits run with a free
  // intercept.
  const bool log_fixed = fixed && intercept > 0;
  const double log_intercept = log_fixed ? std::log(intercept) : 0;
  auto all = [](const Point&) { return true; };
  auto positive_x = [](const Point& p) { return p.x > 0; };
  auto positive_y = [](const Point& p) { return p.y > 0; };
  auto positive_xy = [](const Point& p) { return p.x > 0 && p.y > 0; };
  switch (line.type) {
    case TrendlineType::Linear: {
      Pairs used = transformed(pairs, all, identity, identity);
      const auto l = linreg(used.xs, used.ys, fixed, intercept);
      if (!l) return std::nullopt;
      return Fitted{Model::Polynomial{{l->first, l->second}}, std::move(used)};
    }
    case TrendlineType::Exponential: {
      const Pairs logs = transformed(pairs, positive_y, identity, natural_log);
      if (logs.xs.size() < 2) return std::nullopt;
      const auto ab = exp_factor(linreg(logs.xs, logs.ys, log_fixed, log_intercept));
      if (!ab) return std::nullopt;
      // Filtering again with the same test brings back the original units, so R² is measured on y
      // itself and not on ln y.
      return Fitted{Model::Exponential{ab->first, ab->second}, transformed(pairs, positive_y, identity, identity)};
    }
    case TrendlineType::Logarithmic: {
      const Pairs logs = transformed(pairs, positive_x, natural_log, identity);
      if (logs.xs.size() < 2) return std::nullopt;
      // The intercept here is the value where ln x is 0, so a fixed one pins the curve at x = 1
      // rather than at x = 0.
      const auto l = linreg(logs.xs, logs.ys, fixed, intercept);
      if (!l) return std::nullopt;
      return Fitted{Model::Logarithmic{l->first, l->second}, transformed(pairs, positive_x, identity, identity)};
    }
    case TrendlineType::Power: {
      const Pairs logs = transformed(pairs, positive_xy, natural_log, natural_log);
      if (logs.xs.size() < 2) return std::nullopt;
      const auto ab = exp_factor(linreg(logs.xs, logs.ys, log_fixed, log_intercept));
      if (!ab) return std::nullopt;
      return Fitted{Model::Power{ab->first, ab->second}, transformed(pairs, positive_xy, identity, identity)};
    }
    case TrendlineType::Polynomial: {
      // A missing order or one below 2 becomes 2, and one above 6 becomes 6. The fit then needs
      // more pairs than the order, so a cubic takes at least 4.
      const std::uint32_t order = std::clamp<std::uint32_t>(line.order.value_or(2), 2, max_poly_order);
      if (pairs.size() <= order) return std::nullopt;
      Pairs used = transformed(pairs, all, identity, identity);
      auto coefficients = polyfit(used.xs, used.ys, order, fixed, intercept);
      if (!coefficients) return std::nullopt;
      return Fitted{Model::Polynomial{std::move(*coefficients)}, std::move(used)};
    }
    case TrendlineType::MovingAverage:
      break;
  }
  return std::nullopt;
}

// Fixed or scientific text with the given decimals, with '.' whatever the
// process's locale says.
std::string decimal_text(double value, std::chars_format form, int decimals) {
  // In fixed form the largest double has 309 digits before the point, which fits here with the up
  // to three decimals asked for. to_chars writes no terminating null, so the returned end pointer
  // sets the length.
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, form, decimals).ptr;
  return std::string(buffer, end);
}

}  // namespace fitting

// ---------------------------------------------------------------- Model

double Model::at(double x) const {
  return std::visit(
      [x](const auto& m) -> double {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Polynomial>) {
          // Summed term by term so an overflow anywhere shows as NaN rather
          // than as a huge term cancelling another.
          double sum = 0, power = 1;
          for (std::size_t k = 0; k < m.coefficients.size(); ++k) {
            if (k > 0) power *= x;
            sum += m.coefficients[k] * power;
            if (!std::isfinite(sum)) return NAN;
          }
          return sum;
        } else if constexpr (std::is_same_v<M, Exponential>) {
          // One exponential of the sum: a tiny a with a large b·x stays
          // finite where e^(b·x) alone would overflow.
          if (m.a == 0) return 0;
          return std::copysign(std::exp(std::log(std::abs(m.a)) + m.b * x), m.a);
        } else if constexpr (std::is_same_v<M, Logarithmic>) {
          return x > 0 ? m.a + m.b * std::log(x) : NAN;
        } else if constexpr (std::is_same_v<M, Power>) {
          return x > 0 ? m.a * std::pow(x, m.b) : NAN;
        } else {
          return NAN;
        }
      },
      value);
}

// ---------------------------------------------------------------- TrendFit

std::pair<double, double> TrendFit::span(std::optional<double> forward, std::optional<double> backward) const {
  if (model.is<Model::MovingAverage>()) return {low_x, high_x};
  auto extension = [](std::optional<double> e) {
    // A NaN, infinite, zero or negative extension counts as 0. With data from 1 to 5, forward 2
    // and backward -1 give the range 1 to 7.
    return e && std::isfinite(*e) && *e > 0 ? std::min(*e, fitting::max_extension) : 0.0;
  };
  return {low_x - extension(backward), high_x + extension(forward)};
}

std::vector<Point> TrendFit::samples(double from_x, double to_x) const {
  std::vector<Point> points;
  if (const auto* average = model.get_if<Model::MovingAverage>()) {
    for (const Point& p : average->points) {
      if (points.size() == fitting::max_pairs) break;
      if (std::isfinite(p.x) && std::isfinite(p.y)) points.push_back(p);
    }
    return points;
  }
  if (!std::isfinite(from_x) || !std::isfinite(to_x)) return points;
  if (from_x > to_x) std::swap(from_x, to_x);
  auto add = [&](double x) {
    const double y = model.at(x);
    // Dropping single points lets a logarithmic or power curve that is extended back past 0 begin
    // at its first positive sample.
    if (std::isfinite(x) && std::isfinite(y)) points.push_back({x, y});
  };
  if (type == TrendlineType::Linear) {
    add(from_x);
    add(to_x);
    return points;
  }
  for (int i = 0; i <= fitting::curve_steps; ++i) add(from_x + (to_x - from_x) * i / fitting::curve_steps);
  return points;
}

std::optional<std::string> TrendFit::equation() const {
  return std::visit(
      [](const auto& m) -> std::optional<std::string> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Model::Polynomial>) {
          return poly_equation(m.coefficients);
        } else if constexpr (std::is_same_v<M, Model::Exponential>) {
          return "y = " + num(m.a) + "e^(" + num(m.b) + "x)";
        } else if constexpr (std::is_same_v<M, Model::Logarithmic>) {
          const double coefficients[] = {m.a, m.b};
          std::string text = poly_equation(coefficients);
          // The first x is the variable, since num writes no x: "y = 2x + 1" becomes "y = 2ln(x) +
          // 1". A slope too small to be printed leaves no x to replace.
          if (const auto x = text.find('x'); x != std::string::npos) text.replace(x, 1, "ln(x)");
          return text;
        } else if constexpr (std::is_same_v<M, Model::Power>) {
          std::string text = "y = ";
          if (m.a < 0) text += '-';
          // A factor within 1e-6 of 1 is left out, so a = 1 with b = 2 reads "y = x²", and a = -1
          // keeps just the minus sign.
          if (std::abs(std::abs(m.a) - 1) > 1e-6) text += num(std::abs(m.a));
          return text + x_pow(m.b);
        } else {
          return std::nullopt;
        }
      },
      model.value);
}

// ---------------------------------------------------------------- maths

std::optional<std::pair<double, double>> linreg(std::span<const double> xs, std::span<const double> ys,
                                                bool intercept_fixed, double intercept) {
  if (xs.size() < 2 || xs.size() != ys.size()) return std::nullopt;
  const double n = static_cast<double>(xs.size());
  if (intercept_fixed) {
    // With the intercept c fixed, the slope with the least squared error is Σx(y - c) / Σx². The
    // divisor vanishes when the x values are all about 0, and then no slope can be found.
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      sxx += xs[i] * xs[i];
      sxy += xs[i] * (ys[i] - intercept);
    }
    if (std::abs(sxx) < 1e-18) return std::nullopt;
    const double slope = sxy / sxx;
    if (!std::isfinite(slope) || !std::isfinite(intercept)) return std::nullopt;
    return std::pair{intercept, slope};
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i];
    sy += ys[i];
    sxx += xs[i] * xs[i];
    sxy += xs[i] * ys[i];
  }
  // Points (1, 3) and (2, 5) give sx 3, sy 8, sxx 5 and sxy 13, so d is 1, the slope 2 and the
  // intercept 1. Equal x values make d 0 in exact arithmetic, and a d that close to 0 gives no
  // line.
  const double d = n * sxx - sx * sx;
  if (std::abs(d) < 1e-18) return std::nullopt;
  const double slope = (n * sxy - sx * sy) / d;
  if (!std::isfinite(slope)) return std::nullopt;
  const double free_intercept = (sy - slope * sx) / n;
  if (!std::isfinite(free_intercept)) return std::nullopt;
  return std::pair{free_intercept, slope};
}

namespace fitting {

// The normal equations of a least-squares polynomial in t: A[i][j] =
// Σ t^(i+j+shift), r[i] = Σ t^(i+shift/2)·y. Only the distinct power sums
// are accumulated; the matrix is filled from them.
void normal_equations(std::span<const double> ts, std::span<const double> ys, std::size_t size, std::size_t shift,
                      std::vector<std::vector<double>>& a, std::vector<double>& r) {
  // The highest exponent needed is 2·(size - 1) + shift. With size 3 and shift 0 the sums run from
  // t⁰ to t⁴, five in all.
  std::vector<double> power_sums(2 * size - 1 + shift, 0.0);
  r.assign(size, 0.0);
  for (std::size_t p = 0; p < ts.size(); ++p) {
    double power = 1;
    for (std::size_t e = 0; e < power_sums.size(); ++e) {
      power_sums[e] += power;
      // For e below shift / 2 this unsigned subtraction wraps to a huge value, so the next line
      // tests e as well before using row.
      const std::size_t row = e - shift / 2;
      if (e >= shift / 2 && row < size) r[row] += power * ys[p];
      power *= ts[p];
    }
  }
  a.assign(size, std::vector<double>(size, 0.0));
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = i; j < size; ++j) a[i][j] = a[j][i] = power_sums[i + j + shift];
  }
}

double binomial(std::size_t n, std::size_t k) {
  double c = 1;
  // After step i, c is the binomial of n - k + i over i, so the divisions come out whole: for n 4
  // and k 2, c goes 1, 3, 6. k must not exceed n, as the subtraction is unsigned.
  for (std::size_t i = 1; i <= k; ++i) c = c * static_cast<double>(n - k + i) / static_cast<double>(i);
  return c;
}

}  // namespace fitting

std::optional<std::vector<double>> polyfit(std::span<const double> xs, std::span<const double> ys,
                                           std::uint32_t order, bool intercept_fixed, double intercept) {
  if (xs.size() != ys.size() || order < 1 || order > fitting::max_poly_order || xs.size() <= order) {
    return std::nullopt;
  }
  const std::size_t k = order;
  std::vector<std::vector<double>> a;
  std::vector<double> r;
  std::vector<double> coefficients;
  if (intercept_fixed) {
    // Through (0, c): fit c1…ck to y - c in the powers x¹…xᵏ.
    std::vector<double> shifted(ys.begin(), ys.end());
    // x is not centred in this branch: the fixed point lies at x = 0, and moving the origin would
    // spread that condition over several coefficients. The shift of 2 below accounts for the
    // absent constant term, since the powers start at x¹ in both rows and columns.
    for (double& y : shifted) y -= intercept;
    fitting::normal_equations(xs, shifted, k, 2, a, r);
    auto solution = solve(std::move(a), std::move(r));
    if (!solution) return std::nullopt;
    coefficients.push_back(intercept);
    coefficients.insert(coefficients.end(), solution->begin(), solution->end());
  } else {
    double mean = 0;
    for (double x : xs) mean += x;
    mean /= static_cast<double>(xs.size());
    std::vector<double> ts(xs.begin(), xs.end());
    for (double& t : ts) t -= mean;
    fitting::normal_equations(ts, ys, k + 1, 0, a, r);
    const auto d = solve(std::move(a), std::move(r));
    if (!d) return std::nullopt;
    // Back from powers of (x - m) to powers of x.
    coefficients.assign(k + 1, 0.0);
    for (std::size_t j = 0; j <= k; ++j) {
      // Expands d[i]·(x - mean)^i by the binomial theorem. For mean 3 and d = (0, 0, 1), (x - 3)²
      // gives the coefficients 9, -6, 1.
      for (std::size_t i = j; i <= k; ++i) {
        coefficients[j] += (*d)[i] * fitting::binomial(i, j) * std::pow(-mean, static_cast<double>(i - j));
      }
    }
  }
  for (double c : coefficients) {
    if (!std::isfinite(c)) return std::nullopt;
  }
  return coefficients;
}

std::optional<std::vector<double>> solve(std::vector<std::vector<double>> matrix, std::vector<double> rhs) {
  const std::size_t n = matrix.size();
  if (n < 1 || n > fitting::max_solver_size || rhs.size() != n) return std::nullopt;
  for (const auto& row : matrix) {
    if (row.size() != n) return std::nullopt;
  }
  // Gauss-Jordan elimination: each pass turns one column into that of the identity matrix, so rhs
  // ends up holding the solution with no back substitution. Taking the largest remaining entry as
  // pivot limits rounding error.
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::abs(matrix[row][col]) > std::abs(matrix[pivot][col])) pivot = row;
    }
    // Also refuses NaN: no comparison with it holds.
    if (!(std::abs(matrix[pivot][col]) >= 1e-12)) return std::nullopt;
    std::swap(matrix[pivot], matrix[col]);
    std::swap(rhs[pivot], rhs[col]);
    const double p = matrix[col][col];
    for (double& v : matrix[col]) v /= p;
    rhs[col] /= p;
    for (std::size_t row = 0; row < n; ++row) {
      // Copied before the inner loop sets matrix[row][col] to 0, since the rhs update still needs
      // it.
      const double factor = matrix[row][col];
      if (row == col || factor == 0) continue;
      for (std::size_t j = 0; j < n; ++j) matrix[row][j] -= factor * matrix[col][j];
      rhs[row] -= factor * rhs[col];
    }
  }
  for (double v : rhs) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return rhs;
}

// ---------------------------------------------------------------- texts

std::string num(double value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  const double magnitude = std::abs(value);
  if (magnitude >= 0.001 && magnitude < 1'000'000) {
    // Larger numbers get fewer decimals, but at least one, so the text has a point and stripping
    // zeros cannot eat into the whole part: 100 goes from "100.0" to "100." to "100".
    const int decimals = magnitude < 10 ? 3 : magnitude < 100 ? 2 : 1;
    std::string text = fitting::decimal_text(value, std::chars_format::fixed, decimals);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
  }
  // Scientific form writes "5.00e-04"; the equations want "5.00e-4" and "2.50e6".
  std::string text = fitting::decimal_text(value, std::chars_format::scientific, 2);
  const auto e = text.find('e');
  const bool negative = text[e + 1] == '-';
  // Starting two characters past the 'e' skips the sign, and atoi drops leading zeros: "2.50e+06"
  // reads as 6, and the plus sign is not written back.
  const int exponent = std::atoi(text.c_str() + e + 2);
  return text.substr(0, e + 1) + (negative ? "-" : "") + std::to_string(exponent);
}

std::string x_pow(double exponent) {
  if (std::abs(exponent - 1) <= 1e-6) return "x";
  if (std::abs(exponent - 2) <= 1e-6) return "x²";
  if (std::abs(exponent - 3) <= 1e-6) return "x³";
  return "x^" + num(exponent);
}

std::string poly_equation(std::span<const double> coefficients) {
  double largest = 0;
  for (double c : coefficients) largest = std::max(largest, std::abs(c));
  // Terms smaller than this are left out of the text; with a largest coefficient of 500 the limit
  // is 5e-6. The floor of 1.0 keeps the limit from dropping under 1e-8.
  const double tolerance = std::max(largest, 1.0) * 1e-8;
  std::string body;
  for (std::size_t power = coefficients.size(); power-- > 0;) {
    const double c = coefficients[power];
    if (!(std::abs(c) >= tolerance)) continue;
    // The first printed term carries its sign directly, later ones as a spaced operator:
    // coefficients 1, -2, 3 give "3x²", then " - 2x", then " + 1".
    if (body.empty()) {
      if (c < 0) body += '-';
    } else {
      body += c < 0 ? " - " : " + ";
    }
    const double magnitude = std::abs(c);
    if (power == 0) {
      body += num(magnitude);
      continue;
    }
    if (std::abs(magnitude - 1) > tolerance) body += num(magnitude);
    body += power == 1 ? std::string("x") : x_pow(static_cast<double>(power));
  }
  return "y = " + (body.empty() ? std::string("0") : body);
}

}  // namespace sheetloom_model::trendline

namespace sheetloom_model::chart {

std::optional<trendline::TrendFit> Trendline::fit(std::span<const double> xs, std::span<const double> ys) const {
  using namespace trendline;
  const std::vector<Point> pairs = fitting::finite_pairs(xs, ys);
  if (pairs.size() < 2) return std::nullopt;
  // Moving averages leave here because fit_model returns none for them and Model::at gives NaN.
  if (type == TrendlineType::MovingAverage) return fitting::moving_average(pairs, period);
  auto fitted = fitting::fit_model(*this, pairs);
  if (!fitted) return std::nullopt;
  const auto predicted = fitting::predictions(fitted->model, fitted->used.xs);
  if (!predicted) return std::nullopt;
  TrendFit result;
  result.type = type;
  // The pairs are sorted, so their ends are the x extent. They include pairs a logarithmic or
  // power fit had to skip, so low_x may be 0 or less; samples leaves out points where the curve
  // has no value.
  result.low_x = pairs.front().x;
  result.high_x = pairs.back().x;
  result.r_squared = fitting::r_squared(fitted->used.ys, *predicted);
  result.model = std::move(fitted->model);
  return result;
}

std::string Trendline::caption(const trendline::TrendFit& fit) const {
  std::string text;
  if (display_equation) {
    if (auto equation = fit.equation()) text = std::move(*equation);
  }
  if (display_r_squared && type != TrendlineType::MovingAverage) {
    const double r2 = std::isfinite(fit.r_squared) ? fit.r_squared : 0;
    std::string line = "R² = ";
    // Values within 5e-4 of 1 print as a bare 1: 0.9996 gives "1", while 0.99 gives "0.990".
    if (std::abs(r2 - 1) <= 5e-4) {
      line += '1';
    } else {
      std::string digits = trendline::fitting::decimal_text(r2, std::chars_format::fixed, 3);
      // A slightly negative R² rounds to zero, which has no sign.
      if (digits == "-0.000") digits.erase(0, 1);
      line += digits;
    }
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

std::vector<double> Series::trendline_ys(bool xy) const {
  using namespace trendline;
  std::vector<double> xs, ys;
  const std::size_t n = std::min(values.size(), fitting::max_pairs);
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i] || !std::isfinite(*values[i])) continue;
    // Without x values a point's x is its position counted from 1. A gap does not shift later
    // points: a missing second value leaves x at 1 and 3.
    double x = static_cast<double>(i + 1);
    if (xy) {
      if (i >= x_values.size() || !x_values[i] || !std::isfinite(*x_values[i])) continue;
      x = *x_values[i];
    }
    xs.push_back(x);
    ys.push_back(*values[i]);
  }
  std::vector<double> out;
  if (ys.empty()) return out;
  const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
  const double range = *hi - *lo;
  // Halving before adding avoids the overflow that adding two huge values of the same sign could
  // cause.
  const double middle = *lo / 2 + *hi / 2;
  if (!std::isfinite(range) || !std::isfinite(middle)) return out;
  // Keeps a wild extrapolation from stretching the axis: the band is eight
  // times the data's own height, centred on it.
  const double half_band = 4 * std::max(range, 1.0);
  const std::size_t count = std::min(trendlines.size(), fitting::max_trendlines_in_ranges);
  for (std::size_t t = 0; t < count; ++t) {
    const Trendline& line = trendlines[t];
    const auto fit = line.fit(xs, ys);
    if (!fit) continue;
    const auto [from, to] = fit->span(line.forward, line.backward);
    for (const Point& p : fit->samples(from, to)) {
      if (std::isfinite(p.y) && std::abs(p.y - middle) <= half_band) out.push_back(p.y);
    }
  }
  return out;
}

}  // namespace sheetloom_model::chart

// Helpers the geometry suites share: reading the points out of built
// paths and comparing them within a tolerance.
#pragma once

#include "geom/preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

namespace sheetloom_geom::testing {

// The on-curve points in order: moves, line ends and curve ends.
inline std::vector<Point> vertices(const Path& path) {
  std::vector<Point> out;
  for (const PathEl& el : path.elements()) {
    // A close carries no point, so a closed path shows its start twice only when a line was drawn
    // back to it.
    if (el.verb != Verb::close) out.push_back(el.end());
  }
  return out;
}

inline std::vector<Verb> verbs(const Path& path) {
  std::vector<Verb> out;
  for (const PathEl& el : path.elements()) out.push_back(el.verb);
  return out;
}

inline std::string show(Point p) {
  std::ostringstream s;
  s << "(" << p.x << ", " << p.y << ")";
  return s.str();
}

inline ::testing::AssertionResult near(Point got, Point want, double tol) {
  // The bound is inclusive, so a tolerance of 0 asks for equality. A NaN fails at any tolerance
  // because the comparison is then false.
  if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << show(got) << " is not " << show(want);
}

inline ::testing::AssertionResult near(const std::vector<Point>& got, const std::vector<Point>& want, double tol) {
  // Sizes come first so that the loop can index both lists safely and a missing point is reported
  // as a count.
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " points where " << want.size() << " were expected";
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (auto r = near(got[i], want[i], tol); !r) return r << " at point " << i;
  }
  return ::testing::AssertionSuccess();
}

// The first points of `got` are `want`.
inline ::testing::AssertionResult starts_with(const std::vector<Point>& got, const std::vector<Point>& want,
                                              double tol) {
  // The slice below needs at least as many points as `want` holds.
  if (got.size() < want.size()) return ::testing::AssertionFailure() << "only " << got.size() << " points";
  return near(std::vector<Point>(got.begin(), got.begin() + long(want.size())), want, tol);
}

inline ::testing::AssertionResult near(Rect got, Rect want, double tol) {
  // Corners are compared as stored, so a rectangle with swapped edges does not match its ordered
  // twin.
  if (auto r = near(Point{got.x0, got.y0}, Point{want.x0, want.y0}, tol); !r) return r << " (top-left)";
  if (auto r = near(Point{got.x1, got.y1}, Point{want.x1, want.y1}, tol); !r) return r << " (bottom-right)";
  return ::testing::AssertionSuccess();
}

// An unknown name is recorded as a failure but does not stop the test: the caller goes on with an
// empty Geometry. An empty `adjust` leaves the preset its default values, 19098 for star5 for
// instance.
inline Geometry built(std::string_view name, std::vector<double> adjust, double w, double h) {
  std::optional<Geometry> g = preset::build(name, adjust, w, h);
  EXPECT_TRUE(g) << name;
  return g ? *g : Geometry{};
}

}  // namespace sheetloom_geom::testing

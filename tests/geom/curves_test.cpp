// Measuring, cutting and offsetting cubics, flattened circles, transformed boxes.
#include <gtest/gtest.h>

#include <cmath>

#include "geom/curves.h"

namespace sheetloom_geom {
namespace {

// The usual quarter circle of radius 1: k = 4/3 (√2 − 1).
constexpr double kK = 0.5522847498307936;
const Cubic kQuarter{{1, 0}, {1, kK}, {kK, 1}, {0, 1}};

TEST(Curves, ArcLengthOfAQuarterCircleCubic) {
  // The cubic strays at most 2.7e-4 from the circle; its length is a hair
  // above π/2 (1.5707963): 1.5711.
  const double l = arc_length(kQuarter, 1e-10);
  EXPECT_NEAR(l, kPi / 2, 5e-4);
  // A straight cubic with evenly spaced controls is its chord.
  EXPECT_NEAR(arc_length({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1e-12), 3, 1e-9);
  // Scaling scales the length.
  const Cubic big{{100, 0}, {100, 100 * kK}, {100 * kK, 100}, {0, 100}};
  EXPECT_NEAR(arc_length(big, 1e-8), 100 * l, 1e-6);
}

TEST(Curves, InverseArcLengthRoundTrips) {
  const double total = arc_length(kQuarter, 1e-12);
  for (double f : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0}) {
    const double t = param_at_length(kQuarter, f * total, 1e-9);
    EXPECT_NEAR(arc_length(kQuarter, 1e-12, t), f * total, 1e-8) << f;
  }
  EXPECT_EQ(param_at_length(kQuarter, -1, 1e-6), 0);
  EXPECT_EQ(param_at_length(kQuarter, 10, 1e-6), 1);
}

TEST(Curves, SubsegmentsMatchTheCurveAndJoin) {
  const Cubic c{{0, 0}, {10, 30}, {40, -20}, {50, 10}};
  const Cubic a = subsegment(c, 0, 0.3), b = subsegment(c, 0.3, 0.7), d = subsegment(c, 0.7, 1);
  EXPECT_NEAR(distance(a.p3, b.p0), 0, 1e-12);
  EXPECT_NEAR(distance(b.p3, d.p0), 0, 1e-12);
  for (double u : {0.0, 0.25, 0.5, 0.9, 1.0}) {
    EXPECT_NEAR(distance(b.at(u), c.at(0.3 + 0.4 * u)), 0, 1e-9) << u;
  }
  // Tangent continuity at the cut: the derivatives scale by the piece length.
  const Point da = a.derivative(1) * (1 / 0.3), db = b.derivative(0) * (1 / 0.4);
  EXPECT_NEAR(distance(da, db), 0, 1e-9);
}

TEST(Curves, OffsetStaysWithinTolerance) {
  // Offsets narrower than the curves' radii of curvature (no cusps).
  const Cubic curves[] = {{{10, 0}, {10, 10 * kK}, {10 * kK, 10}, {0, 10}},
                          {{0, 0}, {20, 15}, {40, -15}, {60, 0}},
                          {{0, 0}, {30, 0}, {30, 30}, {0, 30}}};
  for (const Cubic& c : curves) {
    for (double dist : {-3.0, 0.5, 2.0}) {
      const double tol = 0.01;
      Path out;
      offset_cubic(out, c, dist, tol);
      // Every sample of the offset lies |dist| from the curve (within the
      // tolerance plus the sampling's own error).
      Point cur = out.elements().front().p[0];
      for (const PathEl& el : out.elements()) {
        if (el.verb != Verb::cubic) continue;
        const Cubic piece{cur, el.p[0], el.p[1], el.p[2]};
        for (int i = 0; i <= 16; ++i) {
          const Point q = piece.at(i / 16.0);
          double best = INFINITY;
          for (int j = 0; j <= 4000; ++j) best = std::min(best, distance(q, c.at(j / 4000.0)));
          EXPECT_NEAR(best, std::fabs(dist), tol + 0.01) << dist;
        }
        cur = el.p[2];
      }
    }
  }
  // The side: the left normal turns a +x tangent towards +y, so a straight
  // cubic along +x offset by 2 runs along y = 2, and by -2 along y = -2.
  for (double dist : {2.0, -2.0}) {
    Path line;
    offset_cubic(line, {{0, 0}, {20, 0}, {40, 0}, {60, 0}}, dist, 0.01);
    ASSERT_GE(line.size(), 2u);
    for (const PathEl& el : line.elements()) EXPECT_NEAR(el.end().y, dist, 1e-9);
  }
}

TEST(Curves, FlattenedCircleWithinTolerance) {
  for (double tol : {0.1, 0.01, 0.001}) {
    const auto pts = flatten_arc({5, 5}, 20, 0, 2 * kPi, tol);
    ASSERT_GE(pts.size(), 4u);
    EXPECT_NEAR(distance(pts.front(), pts.back()), 0, 1e-9);
    for (std::size_t i = 1; i < pts.size(); ++i) {
      EXPECT_NEAR(distance(pts[i], {5, 5}), 20, 1e-9);
      // The chord's midpoint is its farthest point from the arc.
      const Point mid = (pts[i - 1] + pts[i]) * 0.5;
      EXPECT_LE(20 - distance(mid, {5, 5}), tol + 1e-12);
    }
  }
  EXPECT_TRUE(flatten_arc({0, 0}, NAN, 0, 1, 0.1).empty());
  // A tolerance that is not a positive number takes the finest one.
  const auto finest = flatten_arc({0, 0}, 20, 0, 1, 0);
  EXPECT_GT(finest.size(), 1000u);
  const auto nan_tolerance = flatten_arc({0, 0}, 20, 0, 1, NAN);
  EXPECT_EQ(nan_tolerance.size(), finest.size());
  EXPECT_TRUE(nan_tolerance == finest);
}

TEST(Curves, BoundsOfATransformedRectangle) {
  const Rect r = transformed_bounds({0, 0, 2, 1}, Affine::rotate(kPi / 2));
  EXPECT_NEAR(r.x0, -1, 1e-12);
  EXPECT_NEAR(r.x1, 0, 1e-12);
  EXPECT_NEAR(r.y0, 0, 1e-12);
  EXPECT_NEAR(r.y1, 2, 1e-12);
  EXPECT_EQ(transformed_bounds({1, 2, 3, 4}, Affine::translate(1, 1)), (Rect{2, 3, 4, 5}));
}

}  // namespace
}  // namespace sheetloom_geom

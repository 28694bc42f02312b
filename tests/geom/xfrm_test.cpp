/*
 * Checks how a box given by offset, extent, turn and flips becomes an affine map, and how a
 * group's child frame is stretched onto such a box. Many cases share one box at (10, 20), 100 by
 * 50, centred on (60, 45), and push known local points through the resulting map. The group cases
 * build on this: a child frame is first fitted to the box's own axes, then placed by the same
 * flips and turn. The last ones chain maps level by level and check the outcome.
 */
#include "geom/xfrm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sheetloom_geom {
namespace {

void expect_point(Point got, Point want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
}

Xfrm box(double rot = 0, bool flipH = false, bool flipV = false) { return {{10, 20}, {100, 50}, rot, flipH, flipV}; }

TEST(XfrmAffine, without_rotation_or_flips_is_the_offset) {
  EXPECT_EQ(box().affine(), (Affine{1, 0, 0, 1, 10, 20}));
}

// Flips and the turn act about the box centre (60, 45). For rot 90 the corner (0, 0) lies (-50,
// -25) from the centre; a quarter turn takes (x, y) to (-y, x), giving (25, -50), and adding the
// centre gives (85, -5). With flipH the distance first becomes (50, -25), then (25, 50), hence
// (85, 95).
TEST(XfrmAffine, places_box_corners_for_rotations_and_flips) {
  struct Case {
    const char* name;
    Xfrm x;
    Point local;
    Point placed;
  };
  const Case cases[] = {
      {"rot 90 top-left", box(90), {0, 0}, {85, -5}},
      {"rot 90 far corner", box(90), {100, 50}, {35, 95}},
      {"flipH top-left", box(0, true), {0, 0}, {110, 20}},
      {"flipH top-right", box(0, true), {100, 0}, {10, 20}},
      {"flipV top-left", box(0, false, true), {0, 0}, {10, 70}},
      // The mirror acts in the box's own axes before the turn.
      {"rot 90 flipH top-left", box(90, true), {0, 0}, {85, 95}},
      {"rot -90 top-left", box(-90), {0, 0}, {35, 95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_point(c.x.affine().apply(c.local), c.placed);
  }
}

// Two mirrors about the centre send (x, y) to (-x, -y), which is also what 180 degrees does.
TEST(XfrmAffine, both_flips_equal_a_half_turn) {
  const Affine flipped = box(0, true, true).affine();
  const Affine turned = box(180).affine();
  for (Point p : {Point{0, 0}, Point{100, 0}, Point{37, 12}}) expect_point(flipped.apply(p), turned.apply(p));
}

TEST(XfrmAffine, mirroring_first_differs_from_turning_first) {
  // Mirroring after the turn would send the top-left corner elsewhere.
  const Affine mirror_then_turn = box(90, true).affine();
  // Products apply from right to left: centre to the origin, turn, mirror, then out to (60, 45).
  // The corner (0, 0) ends at (35, -5) here, against (85, 95) for the box's own map, about 112
  // apart.
  const Affine turn_then_mirror = Affine::translate(60, 45) * Affine::scale(-1, 1) * Affine::rotate(kPi / 2) *
                                  Affine::translate(-50, -25);
  EXPECT_GT(distance(mirror_then_turn.apply({0, 0}), turn_then_mirror.apply({0, 0})), 1);
}

TEST(XfrmAffine, zero_extent_translates_by_the_offset_and_stays_invertible) {
  // With no extent the centre is the offset itself, so neither the 33 degree turn nor the flip can
  // move the translation.
  const Xfrm x{{7, -3}, {0, 0}, 33, true, false};
  const Affine m = x.affine();
  EXPECT_DOUBLE_EQ(m.e, 7);
  EXPECT_DOUBLE_EQ(m.f, -3);
  for (double rot : {0.0, 17.0, 90.0, 271.5}) {
    for (bool fh : {false, true}) {
      // Exactly one flip is set in each pass, so the determinant is -1 and its size is what gets
      // compared with 1.
      const Affine n = Xfrm{{1, 2}, {30, 40}, rot, fh, !fh}.affine();
      EXPECT_NEAR(std::fabs(n.determinant()), 1, 1e-12);
      EXPECT_TRUE(n.inverse());
    }
  }
}

TEST(XfrmIsFinite, fails_for_any_non_finite_number_and_ignores_flips) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(box(0, true, true).is_finite());
  // Each entry has its one bad number in a different field, so a check that forgot a field would
  // let that entry through.
  const Xfrm bad[] = {
      {{nan, 0}, {1, 1}, 0, true, true}, {{0, inf}, {1, 1}, 0, false, false}, {{0, 0}, {-inf, 1}, 0, true, false},
      {{0, 0}, {1, nan}, 0, false, true}, {{0, 0}, {1, 1}, inf, false, false},
  };
  for (const Xfrm& x : bad) EXPECT_FALSE(x.is_finite());
}

TEST(GroupChildAffine, stretches_the_child_frame_onto_the_group_box) {
  const Xfrm group{{10, 20}, {100, 50}, 0, false, false};
  const Affine m = group_child_affine(group, {0, 0, 200, 100});
  expect_point(m.apply({0, 0}), {10, 20});
  expect_point(m.apply({200, 100}), {110, 70});
  expect_point(m.apply({100, 50}), {60, 45});
}

TEST(GroupChildAffine, offset_child_frames_land_at_the_box_corner_before_the_turn) {
  const Xfrm group{{10, 20}, {100, 50}, 90, false, false};
  // The frame is given by its edges, so it is 200 by 100, and its corner (500, 300) becomes local
  // (0, 0) before the box is turned.
  const Affine m = group_child_affine(group, {500, 300, 700, 400});
  expect_point(m.apply({500, 300}), {85, -5});
  expect_point(m.apply({700, 400}), {35, 95});
}

TEST(GroupChildAffine, a_flat_child_axis_is_shifted_but_not_scaled) {
  const Xfrm group{{10, 20}, {100, 50}, 0, false, false};
  // Left equals right, so a width ratio would divide by zero. The x axis keeps scale 1 and 35
  // lands at 10 + (35 - 30) = 15, while y still halves: 20 + 100 * 0.5 = 70.
  const Affine m = group_child_affine(group, {30, 0, 30, 100});
  expect_point(m.apply({35, 100}), {15, 70});
  expect_point(m.apply({30, 50}), {10, 45});
}

// A child frame a millionth of a point wide stretched onto a page-sized box,
// nested level after level: every mapping stays finite and within 1e15.
TEST(GroupChildAffine, nested_blow_ups_are_held_within_1e15) {
  const Xfrm group{{0, 0}, {78.74, 78.74}, 0, false, false};
  const Rect tiny{0, 0, 1e-6, 1e-6};
  struct Case {
    const char* what;
    Xfrm group;
    Rect child_frame;
    int levels;
  };
  const Case cases[] = {
      {"one level of 1e8", group, tiny, 1},
      {"thirty levels of 1e8", group, tiny, 30},
      {"a far child frame", group, {-1e14, -1e14, -1e14 + 1e-6, -1e14 + 1e-6}, 2},
      {"turned and flipped", {{5, 5}, {78.74, 78.74}, 45, true, false}, tiny, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Affine m;
    // Each pass feeds the map so far back in as the parent, starting from the identity. One level
    // of the tiny frame scales by 78.74 / 1e-6, about 7.9e7, so a plain product would pass 1e15 at
    // the second level.
    for (int i = 0; i < c.levels; ++i) m = group_child_affine(m, c.group, c.child_frame);
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_LE(std::fabs(v), kMaxMapping);
    }
    // A point of the deepest child frame lands somewhere finite.
    const Point p = m.apply({1e-7, 1e-7});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
}

TEST(GroupChildAffine, ordinary_nesting_is_unchanged_by_the_hold) {
  const Xfrm outer{{10, 20}, {100, 50}, 30, false, true};
  const Xfrm inner{{5, 5}, {40, 20}, 0, true, false};
  const Rect outer_frame{0, 0, 200, 100};
  const Rect inner_frame{0, 0, 80, 40};
  const Affine held = group_child_affine(group_child_affine(Affine{}, outer, outer_frame), inner, inner_frame);
  // Both levels halve, so the product scales by 0.25, far below the limit; there the
  // three-argument form must equal parent times child, in that order.
  const Affine plain = group_child_affine(outer, outer_frame) * group_child_affine(inner, inner_frame);
  for (const Point p : {Point{0, 0}, Point{80, 40}, Point{13, 7}}) expect_point(held.apply(p), plain.apply(p));
}

}  // namespace
}  // namespace sheetloom_geom

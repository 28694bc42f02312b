/*
 * Turns a box's offset, extent, rotation and flips into one affine, and chains such affines
 * through nested groups, clamping the coefficients at each group so that they stay bounded at any
 * depth.
 */
#include "geom/xfrm.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_geom {

Affine Xfrm::affine() const {
  const double sx = flipH ? -1 : 1;
  const double sy = flipV ? -1 : 1;
  const double theta = rot * 0.017453292519943295;
  const double cos_t = std::cos(theta), sin_t = std::sin(theta);
  const double a = sx * cos_t, b = sx * sin_t, c = -sy * sin_t, d = sy * cos_t;
  const double hx = ext.cx / 2, hy = ext.cy / 2;
  const double centre_x = off.x + hx, centre_y = off.y + hy;
  // The translation is solved so that the box centre lands on off + ext/2: a 40 x 20 box at (10,
  // 20) with rot 90 sends its corner (0, 0) to (40, 10).
  return {a, b, c, d, centre_x - (a * hx + c * hy), centre_y - (b * hx + d * hy)};
}

bool Xfrm::is_finite() const {
  return std::isfinite(off.x) && std::isfinite(off.y) && std::isfinite(ext.cx) && std::isfinite(ext.cy) &&
         std::isfinite(rot);
}

namespace {

// Not a number counts as 0: a coefficient that lost its meaning moves
// nothing rather than everything.
double held(double v) {
  // Comparisons with NaN are all false, so std::clamp could not bring it into range; infinities do
  // clamp.
  if (std::isnan(v)) return 0;
  return std::clamp(v, -kMaxMapping, kMaxMapping);
}

}  // namespace

Affine held_mapping(const Affine& m) { return {held(m.a), held(m.b), held(m.c), held(m.d), held(m.e), held(m.f)}; }

Affine group_child_affine(const Xfrm& group, const Rect& child_frame) {
  const double w = child_frame.x1 - child_frame.x0;
  const double h = child_frame.y1 - child_frame.y0;
  const double kx = std::fabs(w) > 1e-9 ? group.ext.cx / w : 1;
  const double ky = std::fabs(h) > 1e-9 ? group.ext.cy / h : 1;
  // The rightmost factor acts first: child origin to zero, then the stretch, then the group's
  // placement.
  return held_mapping(group.affine() * Affine::scale(kx, ky) * Affine::translate(-child_frame.x0, -child_frame.y0));
}

Affine group_child_affine(const Affine& parent, const Xfrm& group, const Rect& child_frame) {
  return held_mapping(parent * group_child_affine(group, child_frame));
}

}  // namespace sheetloom_geom

/*
 * Builds the affines and blur deviation used in drawing. In each product the rightmost factor acts
 * first, so what is appended to a shape transform works in the shape's own coordinates. A
 * non-finite angle, scale or box centre drops its step or gives the identity, and a NaN blur gives
 * 0.
 */
#include "render/transform.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_render {

Affine rotate_degrees(double degrees) { return Affine::rotate(degrees * sheetloom_geom::kPi / 180.0); }

Affine text_transform(const Affine& shape, const Rect& box, double rotation_degrees) {
  const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  const bool centre_finite = std::isfinite(cx) && std::isfinite(cy);
  Affine result = shape;
  // True for a negative determinant, that is a mirroring shape. The appended matrix maps x to 2 *
  // cx - x, cancelling the mirroring while the centre stays put.
  if (centre_finite && shape.c * shape.b > shape.a * shape.d) {
    result = result * Affine{-1, 0, 0, 1, 2 * cx, 0};
  }
  if (std::isfinite(rotation_degrees) && rotation_degrees != 0 && centre_finite) {
    result = result * Affine::translate(cx, cy) * rotate_degrees(rotation_degrees) * Affine::translate(-cx, -cy);
  }
  return result;
}

namespace {

// Fractions of the box for an alignment text.
std::pair<double, double> anchor(std::string_view alignment) {
  if (alignment == "t") return {0.5, 0};
  if (alignment == "b") return {0.5, 1};
  if (alignment == "l") return {0, 0.5};
  if (alignment == "r") return {1, 0.5};
  if (alignment == "tl") return {0, 0};
  if (alignment == "tr") return {1, 0};
  if (alignment == "bl") return {0, 1};
  if (alignment == "br") return {1, 1};
  return {0.5, 0.5};
}

}  // namespace

Affine shadow_local(const sheetloom_model::style::Shadow& shadow, double w, double h) {
  const auto [ax, ay] = anchor(shadow.alignment);
  const double to_radians = sheetloom_geom::kPi / 180.0;
  const double sx = shadow.scale_x, sy = shadow.scale_y;
  const double kx = std::tan(shadow.skew_x * to_radians) * sx;
  const double ky = std::tan(shadow.skew_y * to_radians) * sy;
  if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(kx) || !std::isfinite(ky)) return {};
  const double px = ax * w, py = ay * h;
  // The anchor stays fixed: with alignment "b", h = 50, scale_y = 0.5 and no skew, the bottom
  // stays at 50 and the top moves from 0 to 25.
  return Affine::translate(px, py) * Affine{sx, ky, kx, sy, 0, 0} * Affine::translate(-px, -py);
}

float blur(double sigma) {
  if (std::isnan(sigma)) return 0;
  return static_cast<float>(std::clamp(sigma, 0.0, kMaxBlur));
}

}  // namespace sheetloom_render

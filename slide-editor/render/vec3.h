// A direction or point in the 3-D space of a shape's scene: x to the right,
// y downward, z toward the viewer.
#pragma once

#include <cmath>

namespace sheetloom_render {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(Vec3 v) { return std::sqrt(dot(v, v)); }

}  // namespace sheetloom_render

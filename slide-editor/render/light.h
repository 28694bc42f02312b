// The light rig and material of a 3-D scene, read from its markup, and the
// shading of a colour by them for a surface normal.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/color.h"
#include "render/vec3.h"

namespace sheetloom_render::light {

struct Light {
  Vec3 direction;  // unit, toward the light
  double intensity = 0;
};

class Lighting {
 public:
  // A constant added to every shaded channel, so that a black face is
  // never fully black.
  static constexpr double kLift = 14.7;

  std::vector<Light> lights;
  double ambient = 0;
  double diffuse = 0;
  double red = 1, green = 1, blue = 1;
  double specular_strength = 0;
  double specular_power = 1;
  bool flat = false;

  // The rig ("rig", default "threePt"), its direction ("dir", default "t")
  // and the material ("prstMaterial", default "warmMatte") of the markup.
  static Lighting from_raw(std::string_view markup);

  // The colour lit from the rig on a surface facing `normal` (a unit
  // vector); alpha is kept. Flat lighting leaves the colour unchanged.
  sheetloom_color::Rgba shade(sheetloom_color::Rgba color, Vec3 normal) const;
  // Ambient plus the diffuse light a surface facing `normal` receives; 1
  // for flat lighting.
  double level(Vec3 normal) const;
};

// The text after the first `key` (an attribute name with its `="`) in the
// whole markup, up to the next double quote; none when absent or
// unterminated.
std::optional<std::string_view> value_after(std::string_view markup, std::string_view key);

}  // namespace sheetloom_render::light

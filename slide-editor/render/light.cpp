/*
 * Turns scene markup into a set of lights and shades colours with it. Lighting::from_raw looks up
 * the named rig and material in fixed tables, turns the rig's lights by the direction and folds
 * both into one Lighting. After that, shade and level work from those numbers alone: level gives
 * the ambient and diffuse factor for a normal, and shade adds the highlight, the constant lift and
 * the rig's tint to it.
 */
#include "render/light.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sheetloom_render::light {
namespace {

// Angles are in degrees, and the azimuth is the one for direction "t"; from_raw adds the offset of
// any other direction.
struct Source {
  double azimuth;
  double elevation;
  double intensity;
};

struct Rig {
  std::string_view name;
  double ambient;
  std::vector<Source> lights;
  double red, green, blue;
};

const std::vector<Rig>& rigs() {
  static const std::vector<Rig> table{
      {"soft", 0.58, {{270, 60, 0.6}}, 1, 1, 1},
      {"glow", 0.68, {{270, 85, 0.55}}, 1, 1, 1},
      {"harsh", 0.3, {{225, 30, 1.15}}, 1, 1, 1},
      {"flood", 0.5, {{270, 70, 0.8}, {240, 40, 0.35}}, 1, 1, 1},
      {"twoPt", 0.42, {{225, 45, 0.8}, {315, 45, 0.45}}, 1, 1, 1},
      {"sunset", 0.42, {{340, 20, 0.95}}, 1, 0.82, 0.7},
      {"chilly", 0.45, {{240, 45, 0.85}}, 0.88, 0.94, 1},
      {"morning", 0.45, {{240, 35, 0.9}}, 1, 0.95, 0.85},
      {"sunrise", 0.42, {{200, 20, 0.95}}, 1, 0.88, 0.75},
      {"balanced", 0.47, {{240, 40, 0.75}, {300, 40, 0.35}, {90, 30, 0.25}}, 1, 1, 1},
      {"freezing", 0.45, {{240, 45, 0.85}}, 0.8, 0.9, 1},
      {"brightRoom", 0.75, {{270, 60, 0.45}}, 1, 1, 1},
      {"contrasting", 0.33, {{210, 30, 1.05}, {30, 20, 0.3}}, 1, 1, 1},
  };
  return table;
}

// threePt, flat and every rig not in the table.
const Rig kOtherRig{"", 0.453, {{240, 45, 1.0}}, 1, 1, 1};

// The ambient factor scales the rig's own ambient, while diffuse scales the summed light. A
// strength of 0 means no highlight, and the power is then not used.
struct Material {
  std::string_view name;
  double strength, power, ambient_factor, diffuse;
};

constexpr std::array<Material, 8> kMaterials{{
    {"metal", 0.7, 40, 0.9, 0.5848},
    {"clear", 0.6, 50, 1.0, 0.6579},
    {"powder", 0, 1, 1.12, 0.62135},
    {"dkEdge", 0.1, 8, 0.8, 0.81872},
    {"plastic", 0.45, 24, 1.0, 0.731},
    {"softEdge", 0.05, 6, 1.08, 0.6579},
    {"softmetal", 0.35, 12, 0.95, 0.6579},
    {"translucentPowder", 0, 1, 1.12, 0.62135},
}};
// warmMatte, matte, flat and every material not in the table.
constexpr Material kOtherMaterial{"", 0, 1, 1.0, 0.731};

double direction_offset(std::string_view dir) {
  constexpr std::array<std::pair<std::string_view, double>, 8> kDirs{{
      {"t", 0}, {"r", 90}, {"b", 180}, {"l", 270}, {"tr", 45}, {"br", 135}, {"bl", 225}, {"tl", 315}}};
  for (const auto& [name, degrees] : kDirs)
    if (name == dir) return degrees;
  // An unknown direction acts like "t".
  return 0;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

std::uint8_t channel(double v) {
  // Clamping lets a NaN through, and converting one to an integer is undefined, so it becomes 0
  // first.
  if (std::isnan(v)) return 0;
  return std::uint8_t(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

std::optional<std::string_view> value_after(std::string_view markup, std::string_view key) {
  const std::size_t at = markup.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + key.size();
  const std::size_t end = markup.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return markup.substr(start, end - start);
}

Lighting Lighting::from_raw(std::string_view markup) {
  const std::string_view rig_name = value_after(markup, "rig=\"").value_or("threePt");
  // The leading space keeps the key from matching the tail of a longer attribute name that ends in
  // "dir".
  const std::string_view dir = value_after(markup, " dir=\"").value_or("t");
  const std::string_view material_name = value_after(markup, "prstMaterial=\"").value_or("warmMatte");

  const Rig* rig = &kOtherRig;
  for (const Rig& r : rigs())
    if (r.name == rig_name) rig = &r;
  const Material* material = &kOtherMaterial;
  for (const Material& m : kMaterials)
    if (m.name == material_name) material = &m;

  Lighting out;
  const double offset = direction_offset(dir);
  for (const Source& s : rig->lights) {
    // The azimuth turns in the x-y plane and the elevation lifts toward +z: 270 and 60 with no
    // offset give about (0, -0.5, 0.87), already of unit length.
    const double a = radians(s.azimuth + offset), e = radians(s.elevation);
    out.lights.push_back({{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)}, s.intensity});
  }
  out.ambient = rig->ambient * material->ambient_factor;
  out.diffuse = material->diffuse;
  out.red = rig->red;
  out.green = rig->green;
  out.blue = rig->blue;
  out.specular_strength = material->strength;
  out.specular_power = material->power;
  // "flat" is in neither table, so the fallback numbers are filled in as well, but level and shade
  // return before reading them.
  out.flat = rig_name == "flat" || material_name == "flat";
  return out;
}

double Lighting::level(Vec3 normal) const {
  if (flat) return 1;
  double sum = 0;
  // A light behind the surface has a negative dot product and counts as 0, so it cannot darken
  // what other lights give. With the fallback rig and material, a normal of +z gets 0.453 + 0.731
  // * 0.707, about 0.97.
  for (const Light& l : lights) sum += l.intensity * std::max(dot(l.direction, normal), 0.0);
  return ambient + diffuse * sum;
}

sheetloom_color::Rgba Lighting::shade(sheetloom_color::Rgba color, Vec3 normal) const {
  if (flat) return color;
  double specular = 0;
  if (specular_strength > 0) {
    double sum = 0;
    for (const Light& l : lights) {
      // Halfway between the light and the viewer, who sits on +z.
      const Vec3 half{l.direction.x, l.direction.y, l.direction.z + 1};
      // Dividing by the length makes the halfway vector a unit one; the floor avoids dividing by
      // zero for a light pointing straight along -z.
      const double facing = dot(half, normal) / std::max(length(half), 1e-9);
      sum += l.intensity * std::pow(std::max(facing, 0.0), specular_power);
    }
    specular = 255 * specular_strength * sum;
  }
  const double lit = level(normal);
  // The tint scales only the lit colour, so highlight and lift stay neutral. At a level of 0.97
  // with no highlight or tint, 200 becomes 14.7 + 194, stored as 209.
  color.r = channel(specular + kLift + color.r * lit * red);
  color.g = channel(specular + kLift + color.g * lit * green);
  color.b = channel(specular + kLift + color.b * lit * blue);
  return color;
}

}  // namespace sheetloom_render::light

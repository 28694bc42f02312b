// The light rig and material read from 3-D markup, and the shading of a
// colour by them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "render/light.h"

namespace {

namespace light = sheetloom_render::light;
using light::Lighting;
using sheetloom_color::Rgba;
using sheetloom_render::Vec3;

std::string markup(const std::string& rig, const std::string& dir, const std::string& material) {
  return "<a:scene3d><a:camera prst=\"orthographicFront\"/><a:lightRig rig=\"" + rig + "\" dir=\"" + dir +
         "\"/></a:scene3d><a:sp3d prstMaterial=\"" + material + "\"/>";
}

TEST(ThreeDLight, RigDirectionAndMaterial) {
  const double r45 = std::cos(std::numbers::pi / 4);
  const struct {
    std::string markup;
    double ambient, diffuse, strength, power;
    std::size_t lights;
    Vec3 first;  // the first light's direction
    bool flat;
  } cases[] = {
      // Nothing said: threePt from the top, warm matte.
      {"<a:sp3d/>", 0.453, 0.731, 0, 1, 1, {r45 * -0.5, r45 * -std::sqrt(3.0) / 2, r45}, false},
      // twoPt turned right by 90°: the first light's azimuth is 315°.
      {markup("twoPt", "r", "metal"), 0.42 * 0.9, 0.5848, 0.7, 40, 2, {r45 * r45, -r45 * r45, r45}, false},
      {markup("balanced", "bl", "powder"), 0.47 * 1.12, 0.62135, 0, 1, 3, {}, false},
      {markup("legacyFlat3", "t", "dkEdge"), 0.453 * 0.8, 0.81872, 0.1, 8, 1, {}, false},
      {markup("flat", "t", "plastic"), 0.453, 0.731, 0.45, 24, 1, {}, true},
      {markup("soft", "t", "flat"), 0.58, 0.731, 0, 1, 1, {}, true},
  };
  for (const auto& c : cases) {
    const Lighting l = Lighting::from_raw(c.markup);
    EXPECT_NEAR(l.ambient, c.ambient, 1e-12) << c.markup;
    EXPECT_NEAR(l.diffuse, c.diffuse, 1e-12) << c.markup;
    EXPECT_EQ(l.specular_strength, c.strength) << c.markup;
    EXPECT_EQ(l.specular_power, c.power) << c.markup;
    EXPECT_EQ(l.flat, c.flat) << c.markup;
    ASSERT_EQ(l.lights.size(), c.lights) << c.markup;
    if (c.first.z != 0) {
      EXPECT_NEAR(l.lights[0].direction.x, c.first.x, 1e-12) << c.markup;
      EXPECT_NEAR(l.lights[0].direction.y, c.first.y, 1e-12) << c.markup;
      EXPECT_NEAR(l.lights[0].direction.z, c.first.z, 1e-12) << c.markup;
    }
  }
  // `dir` needs a blank before it: "xdir" is not the direction.
  const Lighting off = Lighting::from_raw("<a:lightRig xdir=\"r\" rig=\"soft\"/>");
  const Lighting top = Lighting::from_raw("<a:lightRig rig=\"soft\"/>");
  EXPECT_NEAR(off.lights[0].direction.x, top.lights[0].direction.x, 1e-12);
  EXPECT_NEAR(off.lights[0].direction.y, top.lights[0].direction.y, 1e-12);
  // An unterminated value is no value: the default rig.
  EXPECT_EQ(light::value_after("rig=\"soft", "rig=\""), std::nullopt);
  EXPECT_EQ(Lighting::from_raw("<a:lightRig rig=\"soft").ambient, 0.453);
}

// Expected channels worked out by hand from the rig and material tables.
TEST(ThreeDLight, ShadeByTheTables) {
  const Rgba colour{200, 100, 0, 180};
  const struct {
    std::string markup;
    Rgba expected;
  } cases[] = {
      {"<a:sp3d/>", {209, 112, 15, 180}},                       // 14.7 + c × (0.453 + 0.731 sin 45°)
      {markup("twoPt", "r", "metal"), {203, 114, 24, 180}},      // with a specular highlight of 9.4
      {markup("sunset", "t", "warmMatte"), {146, 69, 15, 180}},  // green × 0.82, blue × 0.7
  };
  for (const auto& c : cases) {
    const Rgba got = Lighting::from_raw(c.markup).shade(colour, {0, 0, 1});
    EXPECT_EQ(got, c.expected) << c.markup;
  }
  // A face turned away from every light keeps the ambient part only.
  const Lighting three = Lighting::from_raw("");
  EXPECT_EQ(three.shade(colour, {0.5, 0.5, -std::sqrt(0.5)}), (Rgba{105, 60, 15, 180}));
}

TEST(ThreeDLight, FlatLeavesColoursAndTheLiftKeepsBlackAbove15) {
  const Vec3 normals[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0.6, 0, 0.8}};
  const Rgba colours[] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {12, 200, 90, 40}};
  for (const char* flat : {"<a:lightRig rig=\"flat\"/>", "<a:sp3d prstMaterial=\"flat\"/>"}) {
    const Lighting l = Lighting::from_raw(flat);
    for (const Rgba& c : colours)
      for (const Vec3& n : normals) EXPECT_EQ(l.shade(c, n), c) << flat;
  }
  const char* rigs[] = {"soft", "glow",     "harsh",    "flood",      "twoPt",       "sunset",  "chilly",
                        "morning", "sunrise", "balanced", "freezing", "brightRoom", "contrasting", "threePt"};
  const char* materials[] = {"metal", "clear", "powder", "warmMatte"};
  for (const char* rig : rigs)
    for (const char* material : materials) {
      const Lighting l = Lighting::from_raw(markup(rig, "t", material));
      for (const Vec3& n : normals) {
        const Rgba c = l.shade({0, 0, 0, 255}, n);
        EXPECT_GE(c.r, 15) << rig << " " << material;
        EXPECT_GE(c.g, 15) << rig << " " << material;
        EXPECT_GE(c.b, 15) << rig << " " << material;
        EXPECT_EQ(c.a, 255);
      }
    }
}

}  // namespace

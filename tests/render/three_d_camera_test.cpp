// The camera of 3-D markup: the tag and attribute readers, the presets and
// explicit rotations, and the affine transform fitted to its projection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "render/camera.h"

namespace {

namespace camera = sheetloom_render::camera;
using camera::Camera;
using sheetloom_geom::Affine;
using sheetloom_geom::Point;

std::string with_camera(const std::string& camera_element) {
  return "<a:scene3d>" + camera_element + "<a:lightRig rig=\"threePt\" dir=\"t\"/></a:scene3d><a:sp3d/>";
}

TEST(ThreeDCamera, TagAttributeAndNumberReaders) {
  EXPECT_EQ(camera::tag("<a:sp3d extrusionH=\"5\"/>", "sp3d "), "sp3d extrusionH=\"5\"/>");
  EXPECT_EQ(camera::tag("<a:sp3d extrusionH=\"5\"", "sp3d "), std::nullopt);  // no ">"
  EXPECT_EQ(camera::tag("<a:sp3d/>", "sp3d "), std::nullopt);                 // the blank is part of the start

  const struct {
    const char* tag;
    const char* name;
    std::optional<std::string> value;
  } attrs[] = {
      {"camera prst=\"a\">", "prst", "a"},
      {"camera xprst=\"a\" prst=\"b\">", "prst", "b"},  // a blank must come before the name
      {"camera prst=\"\"/>", "prst", ""},
      {"camera prst=\"a>", "prst", std::nullopt},  // unterminated
      {"camera prst='a'>", "prst", std::nullopt},
      {"camera fov=\"1\">", "prst", std::nullopt},
  };
  for (const auto& c : attrs) {
    const auto v = camera::attr(c.tag, c.name);
    EXPECT_EQ(v ? std::optional<std::string>(*v) : std::nullopt, c.value) << c.tag;
  }

  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    std::optional<double> value;
  } numbers[] = {
      {"635", 635}, {"+12.5", 12.5}, {"-3e2", -300}, {"1e999", inf}, {"-1e999", -inf}, {"1e-999", 0},
      {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"12pt", std::nullopt}, {" 1", std::nullopt},
  };
  for (const auto& c : numbers) EXPECT_EQ(camera::number(c.text), c.value) << c.text;
}

TEST(ThreeDCamera, PresetsAndRotations) {
  const struct {
    std::string markup;
    std::optional<Camera> expected;
  } cases[] = {
      {with_camera("<a:camera prst=\"isometricTopUp\"/>"), Camera{215.52, 134.75, 240.17, 0}},
      {with_camera("<a:camera prst=\"perspectiveLeft\"/>"), Camera{359.91, 341.75, 0.02, 12.14}},
      {with_camera("<a:camera prst=\"orthographicFront\"/>"), std::nullopt},  // a frontal view
      {with_camera("<a:camera/>"), std::nullopt},                              // no "camera " tag at all
      {"<a:scene3d><a:lightRig rig=\"flat\"/></a:scene3d>", std::nullopt},
      // An explicit rotation: (lat, lon, rev) becomes (−lat, −lon, rev).
      {with_camera("<a:camera prst=\"orthographicFront\"><a:rot lat=\"1200000\" lon=\"0\" rev=\"0\"/></a:camera>"),
       Camera{-20, 0, 0, 0}},
      {with_camera("<a:camera prst=\"orthographicFront\"><a:rot lat=\"0\" lon=\"2400000\" rev=\"600000\"/></a:camera>"),
       Camera{0, -40, 10, 0}},
      // Missing or unparsable angles count 0.
      {with_camera("<a:camera prst=\"orthographicFront\"><a:rot lat=\"x\" lon=\"1200000\"/></a:camera>"),
       Camera{0, -20, 0, 0}},
      // A known perspective preset keeps its distance under a rotation...
      {with_camera("<a:camera prst=\"perspectiveLeft\"><a:rot lat=\"1200000\" lon=\"0\" rev=\"0\"/></a:camera>"),
       Camera{-20, 0, 0, 12.14}},
      // ...an unknown "perspective…" name gets 11 with a rotation, none without.
      {with_camera("<a:camera prst=\"perspectiveSideways\"><a:rot lat=\"1200000\" lon=\"0\" rev=\"0\"/></a:camera>"),
       Camera{-20, 0, 0, 11}},
      {with_camera("<a:camera prst=\"perspective\"><a:rot lat=\"1200000\"/></a:camera>"), Camera{-20, 0, 0, 11}},
      {with_camera("<a:camera prst=\"perspectiveSideways\"/>"), std::nullopt},
      {with_camera("<a:camera prst=\"noSuchView\"><a:rot lat=\"1200000\"/></a:camera>"), Camera{-20, 0, 0, 0}},
      // Whole turns are a frontal view.
      {with_camera("<a:camera prst=\"isometricTopUp\"><a:rot lat=\"21600000\" lon=\"-43200000\" rev=\"0\"/></a:camera>"),
       std::nullopt},
      // The element's content must be closed, and not before the tag's end.
      {"<a:scene3d><a:camera prst=\"orthographicFront\"><a:rot lat=\"1200000\"/>", std::nullopt},
      {"<a:scene3d><a:camera prst=\"orthographicFront\" a:camera><a:rot lat=\"1200000\"/></a:camera>", std::nullopt},
      // A rotation after the camera element is not the camera's.
      {with_camera("<a:camera prst=\"isometricTopUp\"></a:camera><a:rot lat=\"1200000\"/>"),
       Camera{215.52, 134.75, 240.17, 0}},
  };
  for (const auto& c : cases) {
    const auto got = camera::from_raw(c.markup);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.markup;
    if (!got) continue;
    EXPECT_NEAR(got->ax, c.expected->ax, 1e-9) << c.markup;
    EXPECT_NEAR(got->ay, c.expected->ay, 1e-9) << c.markup;
    EXPECT_NEAR(got->az, c.expected->az, 1e-9) << c.markup;
    EXPECT_NEAR(got->p, c.expected->p, 1e-9) << c.markup;
  }
}

// The expected matrices below come from composing the three rotation
// matrices by hand (about z by −az, about x, about y) for a 200 × 100 box.
TEST(ThreeDCamera, ParallelPresetsMapTheBoxExactly) {
  const struct {
    const char* preset;
    Affine expected;
  } cases[] = {
      // A square becomes the isometric diamond: both sides turn ±30° and
      // shrink to about 0.816 of their length.
      {"isometricTopUp", {0.708137, -0.405493, 0.706073, 0.404863, -6.117358, 70.306163}},
      {"isometricLeftDown", {0.710077, 0.405892, -0.000713, 0.817547, 29.027958, -31.466556}},
      {"isometricOffAxis1Right", {0.900015, -0.136134, 0, 0.949972, 9.998530, 16.114813}},
  };
  for (const auto& c : cases) {
    const auto cam = camera::from_raw(with_camera(std::string("<a:camera prst=\"") + c.preset + "\"/>"));
    ASSERT_TRUE(cam) << c.preset;
    const auto m = camera::affine(*cam, 200, 100);
    ASSERT_TRUE(m) << c.preset;
    EXPECT_NEAR(m->a, c.expected.a, 1e-5) << c.preset;
    EXPECT_NEAR(m->b, c.expected.b, 1e-5) << c.preset;
    EXPECT_NEAR(m->c, c.expected.c, 1e-5) << c.preset;
    EXPECT_NEAR(m->d, c.expected.d, 1e-5) << c.preset;
    EXPECT_NEAR(m->e, c.expected.e, 1e-4) << c.preset;
    EXPECT_NEAR(m->f, c.expected.f, 1e-4) << c.preset;
    // The box centre stays where it is.
    const Point centre = m->apply({100, 50});
    EXPECT_NEAR(centre.x, 100, 1e-9);
    EXPECT_NEAR(centre.y, 50, 1e-9);
  }
  // The diamond: both edges of the square come out of nearly equal length,
  // about √(2/3) of the original (the preset's angles are rounded).
  const auto top_up = camera::affine(*camera::from_raw(with_camera("<a:camera prst=\"isometricTopUp\"/>")), 100, 100);
  ASSERT_TRUE(top_up);
  EXPECT_NEAR(std::hypot(top_up->a, top_up->b), std::sqrt(2.0 / 3.0), 3e-3);
  EXPECT_NEAR(std::hypot(top_up->c, top_up->d), std::sqrt(2.0 / 3.0), 3e-3);
}

TEST(ThreeDCamera, PerspectiveAndDegenerateBoxes) {
  // Turned 60° about y, a parallel camera halves the width.
  const auto turned = camera::affine(Camera{0, 60, 0, 0}, 100, 100);
  ASSERT_TRUE(turned);
  EXPECT_NEAR(turned->a, 0.5, 1e-12);
  EXPECT_NEAR(turned->d, 1, 1e-12);
  EXPECT_NEAR(turned->b, 0, 1e-12);
  EXPECT_NEAR(turned->c, 0, 1e-12);

  // In perspective the near side (+x, turned toward the viewer) grows and
  // the far side shrinks; the fit is their average, and the mean of the
  // projections moves the centre toward the near side.
  const Camera near{0, -30, 0, 2};
  const Point right = camera::project(near, {50, -50, 0}, 100);
  const Point left = camera::project(near, {-50, -50, 0}, 100);
  EXPECT_GT(std::fabs(right.y), 50);
  EXPECT_LT(std::fabs(left.y), 50);
  const auto fitted = camera::affine(near, 100, 100);
  ASSERT_TRUE(fitted);
  EXPECT_NEAR(fitted->d, (std::fabs(right.y) + std::fabs(left.y)) / 100, 1e-9);
  EXPECT_NEAR(fitted->apply({50, 50}).x, 50 + (right.x + left.x) / 2, 1e-9);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Camera camera;
    double w, h;
  } none[] = {
      {{0, 60, 0, 0}, 0, 100},    {{0, 60, 0, 0}, 100, -1}, {{0, 60, 0, 0}, nan, 100},
      {{0, 90, 0, 0}, 100, 100},  // edge-on: the box has no area left
      {{nan, 0, 0, 0}, 100, 100},
  };
  for (const auto& c : none) EXPECT_FALSE(camera::affine(c.camera, c.w, c.h)) << c.camera.ay << " " << c.w;

  EXPECT_TRUE(camera::shape_affine(with_camera("<a:camera prst=\"isometricTopUp\"/>"), 10, 10));
  EXPECT_FALSE(camera::shape_affine(with_camera("<a:camera prst=\"orthographicFront\"/>"), 10, 10));
}

}  // namespace

// Shapes with 3-D markup drawn on a slide: the camera turns the flat face,
// the extrusion and contour lie under it, the bevel's front colour over it.
#include <gtest/gtest.h>

#include <string>

#include "decks.h"
#include "render/light.h"

namespace {

namespace render = sheetloom_render;
namespace model = sheetloom_model;
using render_test::at_scale;
using render_test::deck;
using render_test::kRed;
using render_test::kWhite;
using render_test::pixel;
using render_test::rect;
using render_test::rgba;
using render_test::slide;
using model::Rgba;

// A 200 × 100 red rectangle at (100, 100) with the given 3-D markup, drawn
// at one pixel per point.
render::Image drawn(const std::string& markup, std::optional<model::Fill> fill = std::nullopt) {
  auto p = deck();
  model::Shape shape = rect(1, 100, 100, 200, 100, kRed);
  if (fill) shape.fill = *fill;
  if (!markup.empty()) {
    model::Effects effects;
    effects.scene_3d = markup;
    shape.effects = effects;
  }
  slide(p).shapes.push_back(shape);
  return render::render_slide(p, 0, at_scale(1));
}

std::string shape_scene(const std::string& camera, const std::string& rig = "flat") {
  return "<a:scene3d><a:camera prst=\"orthographicFront\">" + camera + "</a:camera><a:lightRig rig=\"" + rig +
         "\" dir=\"t\"/></a:scene3d>";
}

TEST(ThreeDShape, CameraTurnsTheFace) {
  // Turned 60° about y the face keeps half its width, about its centre.
  const auto turned = drawn(shape_scene("<a:rot lat=\"0\" lon=\"3600000\" rev=\"0\"/>"));
  EXPECT_EQ(pixel(turned, 120, 150), rgba(kWhite));
  EXPECT_EQ(pixel(turned, 155, 150), rgba(kRed));
  EXPECT_EQ(pixel(turned, 245, 150), rgba(kRed));
  EXPECT_EQ(pixel(turned, 280, 150), rgba(kWhite));
  const auto flat = drawn(shape_scene(""));
  EXPECT_EQ(pixel(flat, 120, 150), rgba(kRed));
}

TEST(ThreeDShape, ExtrusionAndContourUnderTheFace) {
  const std::string tilted = shape_scene("<a:rot lat=\"1200000\" lon=\"0\" rev=\"0\"/>");
  // Tilted 20° the face spans y 103.0 to 197.0; the 30-pt extrusion shows
  // 10.3 pt above it.
  const struct {
    std::string shape;
    std::array<std::uint8_t, 4> side;
  } cases[] = {
      {"<a:sp3d extrusionH=\"381000\"/>", rgba(kRed)},  // the fill's colour
      {"<a:sp3d extrusionH=\"381000\"><a:extrusionClr><a:srgbClr val=\"00FF00\"/></a:extrusionClr></a:sp3d>",
       rgba(Rgba::opaque(0, 255, 0))},
      {"<a:sp3d extrusionH=\"3810\"/>", rgba(kWhite)},  // 0.3 pt: hidden by the face
      {"<a:sp3d/>", rgba(kWhite)},
  };
  for (const auto& c : cases) {
    const auto image = drawn(tilted + c.shape);
    EXPECT_EQ(pixel(image, 200, 97), c.side) << c.shape;
    EXPECT_EQ(pixel(image, 200, 150), rgba(kRed)) << c.shape;
    EXPECT_EQ(pixel(image, 200, 201), rgba(kWhite)) << c.shape;  // the hidden bottom side
  }
  // Seen straight on there are no sides at all.
  EXPECT_EQ(pixel(drawn(shape_scene("") + "<a:sp3d extrusionH=\"381000\"/>"), 200, 97), rgba(kWhite));

  // A 6-pt contour: 6 pt of blue outside the face.
  const auto contoured = drawn(
      shape_scene("") + "<a:sp3d contourW=\"76200\"><a:contourClr><a:srgbClr val=\"0000FF\"/></a:contourClr></a:sp3d>");
  EXPECT_EQ(pixel(contoured, 96, 150), rgba(Rgba::opaque(0, 0, 255)));
  EXPECT_EQ(pixel(contoured, 92, 150), rgba(kWhite));
  EXPECT_EQ(pixel(contoured, 104, 150), rgba(kRed));
}

TEST(ThreeDShape, FrontFaceIsLitForSolidFillsOnly) {
  const std::string lit = shape_scene("", "threePt") + "<a:sp3d/>";
  const Rgba front = render::light::Lighting::from_raw(lit).shade(kRed, {0, 0, 1});
  EXPECT_NE(front, kRed);
  EXPECT_EQ(pixel(drawn(lit), 200, 150), rgba(front));

  model::style::Gradient g;
  g.stops = {{model::ColorRef::rgb(kRed), 0}, {model::ColorRef::rgb(Rgba::opaque(0, 0, 255)), 1}};
  g.kind = model::style::GradientKind::Linear{0, false};
  const model::Fill gradient = model::Fill{g};
  const auto plain = drawn("", gradient);
  const auto with = drawn(lit, gradient);
  EXPECT_EQ(plain.pixels, with.pixels);
  // A shape without fill gets no bevel.
  EXPECT_EQ(pixel(drawn(lit, model::Fill{model::Fill::NoFill{}}), 200, 150), rgba(kWhite));
}

}  // namespace

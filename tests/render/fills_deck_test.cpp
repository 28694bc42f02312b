// Fills read from decks the test writes and drawn whole: fill overlays on
// half-transparent fills, picture saturation, fill rectangles on
// backgrounds and shapes, and the theme's dark radial background.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "xml_deck.h"

namespace {

namespace render = sheetloom_render;
using Px = std::array<std::uint8_t, 4>;


Px at(const render::Image& image, std::uint32_t x, std::uint32_t y) {
  if (x >= image.width || y >= image.height) return {0, 0, 0, 0};
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

::testing::AssertionResult near(const Px& got, const Px& want, int tolerance) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int(got[i]) - int(want[i])) > tolerance) {
      return ::testing::AssertionFailure() << "got (" << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2])
                                           << ", " << int(got[3]) << "), want (" << int(want[0]) << ", "
                                           << int(want[1]) << ", " << int(want[2]) << ", " << int(want[3]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::uint8_t> plain_png(Px color) {
  return xml_deck::png(8, 8, [&](std::uint32_t, std::uint32_t) { return color; });
}

std::string solid(const std::string& hex) { return "<a:solidFill><a:srgbClr val=\"" + hex + "\"/></a:solidFill>"; }

// ---- Fill overlay ----------------------------------------------------------------------

// A band with a tiled picture fill and a fill overlay over a red
// background: the overlay is blended with the band's own fill only and the
// band keeps that fill's transparency, so a half-transparent band lets half
// the background through.
TEST(FillsDeck, FillOverlayBlendsWithTheFillAndKeepsItsAlpha) {
  struct Case {
    const char* name;
    Px picture;
    const char* alpha;  // alphaModFix amount, empty for none
    const char* blend;
    const char* overlay;
    Px want;
  };
  const std::string teal = "<a:schemeClr val=\"accent1\"/>";  // #00A0A0
  const std::string teal_gradient = "<a:gradFill><a:gsLst><a:gs pos=\"0\">" + teal + "</a:gs><a:gs pos=\"100000\">" +
                                    teal + "</a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill>";
  const std::string teal_solid = "<a:solidFill>" + teal + "</a:solidFill>";
  const Case cases[] = {
      {"opaque band, multiply", {255, 255, 255, 255}, "", "mult", "solid", {0, 160, 160, 255}},
      {"half band, multiply", {255, 255, 255, 255}, "50000", "mult", "gradient", {128, 80, 80, 255}},
      {"half grey band, screen", {128, 128, 128, 255}, "50000", "screen", "solid", {192, 104, 104, 255}},
      {"half band, normal", {255, 255, 255, 255}, "50000", "over", "solid", {128, 80, 80, 255}},
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    deck.picture = plain_png(c.picture);
    deck.slide_bg = "<p:bg><p:bgPr>" + solid("FF0000") + "<a:effectLst/></p:bgPr></p:bg>";
    const std::string alpha = *c.alpha ? std::string("<a:alphaModFix amt=\"") + c.alpha + "\"/>" : "";
    const std::string overlay = std::string(c.overlay) == "solid" ? teal_solid : teal_gradient;
    deck.layout_shapes = xml_deck::shape(
        2, 0, 400, 960, 100,
        xml_deck::blip_fill(alpha, "<a:tile tx=\"0\" ty=\"0\" sx=\"50000\" sy=\"50000\" flip=\"none\" algn=\"t\"/>") +
            "<a:ln><a:noFill/></a:ln><a:effectLst><a:fillOverlay blend=\"" + c.blend + "\">" + overlay +
            "</a:fillOverlay></a:effectLst>");
    const render::Image image = xml_deck::draw(deck);
    ASSERT_EQ(image.width, 960u) << c.name;
    EXPECT_TRUE(near(at(image, 480, 450), c.want, 3)) << c.name;
    EXPECT_TRUE(near(at(image, 480, 200), {255, 0, 0, 255}, 0)) << c.name << ": the background outside the band";
  }
}

TEST(FillsDeck, FillOverlayWithoutAFillDrawsNothing) {
  xml_deck::Deck deck;
  deck.slide_bg = "<p:bg><p:bgPr>" + solid("FF0000") + "<a:effectLst/></p:bgPr></p:bg>";
  deck.slide_shapes = xml_deck::shape(2, 100, 100, 200, 100,
                                      "<a:noFill/><a:ln><a:noFill/></a:ln><a:effectLst><a:fillOverlay blend=\"mult\">" +
                                          solid("00A0A0") + "</a:fillOverlay></a:effectLst>");
  EXPECT_TRUE(near(at(xml_deck::draw(deck), 200, 150), {255, 0, 0, 255}, 0));
}

// ---- Picture saturation ----------------------------------------------------------------

TEST(FillsDeck, PictureSaturationFromTheImageEffect) {
  struct Case {
    const char* sat;
    Px want;
  };
  // (200, 100, 50) has luma 117.65; each channel moves from it by the factor.
  const Case cases[] = {
      {"0", {118, 118, 118, 255}},
      {"50000", {159, 109, 84, 255}},
      {"100000", {200, 100, 50, 255}},
      {"200000", {255, 82, 0, 255}},
      {"400000", {255, 47, 0, 255}},
      {"900000", {255, 47, 0, 255}},  // held at 4
  };
  for (const Case& c : cases) {
    xml_deck::Deck deck;
    deck.picture = plain_png({200, 100, 50, 255});
    const std::string effect = std::string("<a:extLst><a:ext uri=\"{BEBA8EAE-BF5A-486C-A8C5-ECC9F3942E4B}\">"
                                           "<a14:imgProps><a14:imgLayer r:embed=\"rId9\"><a14:imgEffect>"
                                           "<a14:saturation sat=\"") +
                               c.sat + "\"/></a14:imgEffect></a14:imgLayer></a14:imgProps></a:ext></a:extLst>";
    deck.slide_shapes = xml_deck::shape(2, 100, 100, 200, 100, xml_deck::blip_fill(effect, "<a:stretch/>"));
    EXPECT_TRUE(near(at(xml_deck::draw(deck), 200, 150), c.want, 1)) << "sat " << c.sat;
  }
}

// ---- Fill rectangles -------------------------------------------------------------------

// A 16:9 picture in three stripes (blue to x = 50 %, green to 90 %, red
// beyond) stretched with its right edge 17 % past the box: the box shows
// the picture's left 1/1.17 only, so the red stripe falls off, on a
// background and on a shape alike.
TEST(FillsDeck, FillRectangleWidensThePictureOnBackgroundsAndShapes) {
  const auto stripes = xml_deck::png(160, 90, [](std::uint32_t x, std::uint32_t) -> Px {
    if (x < 80) return {0, 0, 255, 255};
    if (x < 144) return {0, 255, 0, 255};
    return {255, 0, 0, 255};
  });
  const std::string fill = xml_deck::blip_fill("", "<a:stretch><a:fillRect r=\"-17000\"/></a:stretch>");
  const Px blue{0, 0, 255, 255}, green{0, 255, 0, 255};

  xml_deck::Deck background;
  background.width = 720;
  background.picture = stripes;
  background.slide_bg = "<p:bg><p:bgPr>" + fill + "<a:effectLst/></p:bgPr></p:bg>";
  const render::Image bg = xml_deck::draw(background);
  ASSERT_EQ(bg.width, 720u);
  // x = 400 is 0.475 of the widened picture (0.556 without the rectangle);
  // x = 715 is 0.849 (0.993).
  EXPECT_TRUE(near(at(bg, 400, 270), blue, 0));
  EXPECT_TRUE(near(at(bg, 715, 20), green, 0));

  xml_deck::Deck shape;
  shape.width = 720;
  shape.picture = stripes;
  shape.slide_shapes = xml_deck::shape(2, 0, 0, 720, 540, fill + "<a:ln><a:noFill/></a:ln>");
  const render::Image sh = xml_deck::draw(shape);
  EXPECT_TRUE(near(at(sh, 400, 270), blue, 0));
  EXPECT_TRUE(near(at(sh, 715, 20), green, 0));
}

// ---- Dark radial background ------------------------------------------------------------

// The theme's second background style on a black bg1: a "circle" gradient
// focused near the top right corner (fillToRect l 65 %, b 98 %), tints of
// 55 % and 65 % and a shade of 65 %. Tints mix in linear light (55 % of
// black is 179, 65 % is 160). The end circle is centred on the slide and
// runs through its corners, the focus at the centre of the focus
// rectangle: so the focus is 179, both far and near corners reach the
// last stop (black), and the slide's centre lies at 409 / (409 + 550.7)
// = 0.426 of the way, just past the 40 % stop.
TEST(FillsDeck, DarkRadialBackgroundFollowsTheCircleGeometry) {
  xml_deck::Deck deck;
  deck.clr_map = "bg1=\"dk1\" tx1=\"lt1\" bg2=\"dk2\" tx2=\"lt2\"";
  const std::string grad =
      "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
      "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint val=\"55000\"/><a:satMod val=\"300000\"/>"
      "</a:schemeClr></a:gs>"
      "<a:gs pos=\"40000\"><a:schemeClr val=\"phClr\"><a:tint val=\"65000\"/><a:satMod val=\"300000\"/></a:schemeClr>"
      "</a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:shade val=\"65000\"/><a:satMod val=\"300000\"/>"
      "</a:schemeClr></a:gs></a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"65000\" b=\"98000\"/></a:path>"
      "</a:gradFill>";
  deck.bg_fill_styles = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>" + grad +
                        "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  deck.master_bg = "<p:bg><p:bgRef idx=\"1002\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>";
  const render::Image image = xml_deck::draw(deck);
  ASSERT_EQ(image.width, 960u);
  EXPECT_TRUE(near(at(image, 792, 5), {179, 179, 179, 255}, 2)) << "the focus";
  EXPECT_TRUE(near(at(image, 480, 270), {153, 153, 153, 255}, 3)) << "the centre";
  EXPECT_TRUE(near(at(image, 0, 539), {0, 0, 0, 255}, 4)) << "the far corner";
  EXPECT_TRUE(near(at(image, 959, 0), {0, 0, 0, 255}, 12)) << "the near corner";
}

}  // namespace

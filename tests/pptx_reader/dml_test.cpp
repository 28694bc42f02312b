/*
 * Checks how DrawingML elements for colours, fills, gradients, pictures, lines, effects and
 * transforms become model values. A typical test parses a small XML fragment with parse_el, passes
 * the element to one reader function, and compares the result with a hand-built value, often row
 * by row from a table whose XML is printed on failure. Readers that can meet pictures also take an
 * Imp, which collects media, and the relationships that resolve ids. Expected media ids must come
 * from that same Imp, since the tests compare ids and not picture contents.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/dml.h"
#include "pptx/xml.h"
#include "ctx_zip.h"

namespace sheetloom_pptx::read::dml {
namespace {

namespace style = sheetloom_model::style;
using sheetloom_color::ColorTransform;
using sheetloom_color::Rgba;
using sheetloom_color::SchemeSlot;
using sheetloom_color::TransformKind;

// Black is the expected fallback wherever a colour is missing or unreadable, except for system
// colours, which have their own.
constexpr Rgba kBlack = Rgba::opaque(0, 0, 0);
constexpr Rgba kWhite = Rgba::opaque(255, 255, 255);

// Malformed text fails the test but still returns an empty element, so the remaining table rows
// run. EXPECT is needed here because the ASSERT macros only work in functions that return void.
// The fragments use prefixes such as a: and r: without declaring them, so the parser has to accept
// undeclared prefixes.
xml::El parse_el(std::string_view text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  if (!doc.ok()) return {};
  return std::move(doc).value().root;
}

ColorRef rgb(Rgba c) { return ColorRef::rgb(c); }

// Relationships of a slide whose pictures live nowhere but on the web, and
// one that points at a part the package lacks.
opc::Rels picture_rels() {
  opc::Rels rels;
  // The last field separates web targets (true) from package parts (false). For a part, the field
  // before it holds the full path inside the package, as opposed to the relative target.
  rels.items.push_back({"rWeb", "image", "http://t/image", "http://x.test/a.png", "http://x.test/a.png", true});
  rels.items.push_back({"rWeb2", "image", "http://t/image", "http://x.test/b.png", "http://x.test/b.png", true});
  rels.items.push_back({"rGone", "image", "http://t/image", "../media/gone.png", "ppt/media/gone.png", false});
  return rels;
}

// GoogleTest builds a new fixture for each test, so media registered by one test cannot leak into
// another. The package stays default-constructed, which is why rGone cannot be found. It must be
// declared before imp, because members are initialised in declaration order and imp is built from
// it.
struct PictureReading : ::testing::Test {
  opc::Package package;
  Imp imp{package};
  opc::Rels rels = picture_rels();

  // Goes through the same Imp as the reader under test. The comparison works because asking twice
  // for one address gives the same id, whether the reader or the test asks first.
  sheetloom_model::MediaId link_of(std::string_view address) { return imp.media_link(address); }
};

TEST(ColorElements, ReadEveryBaseWithItsFallbacks) {
  struct Case {
    const char* xml;
    // No value means that the element is not a colour at all, which differs from a colour with bad
    // attributes. The name is matched without its prefix but with its case, so x:srgbClr is read
    // and a:SRGBCLR is not.
    std::optional<ColorRef> want;
  } cases[] = {
      {R"(<a:srgbClr val="FF8000"/>)", rgb(Rgba::opaque(255, 128, 0))},
      {R"(<a:srgbClr val="12345"/>)", rgb(kBlack)},
      {R"(<a:srgbClr/>)", rgb(kBlack)},
      {R"(<a:schemeClr val="accent2"/>)", ColorRef::scheme(SchemeSlot::Accent2)},
      {R"(<a:schemeClr val="accent9"/>)", ColorRef::scheme(SchemeSlot::Tx1)},
      {R"(<a:schemeClr/>)", ColorRef::scheme(SchemeSlot::Tx1)},
      {R"(<a:prstClr val="orange"/>)", ColorRef::preset("orange")},
      {R"(<a:prstClr/>)", ColorRef::preset("black")},
      {R"(<a:sysClr val="window"/>)", ColorRef{style::ColorBase::System{"window", kWhite}, {}}},
      {R"(<a:sysClr val="windowText"/>)", ColorRef{style::ColorBase::System{"windowText", kBlack}, {}}},
      {R"(<a:sysClr/>)", ColorRef{style::ColorBase::System{"windowText", kBlack}, {}}},
      {R"(<a:sysClr val="window" lastClr="123456"/>)",
       ColorRef{style::ColorBase::System{"window", Rgba::opaque(0x12, 0x34, 0x56)}, {}}},
      {R"(<a:sysClr val="window" lastClr="zz"/>)", ColorRef{style::ColorBase::System{"window", kWhite}, {}}},
      {R"(<a:hslClr hue="0" sat="100000" lum="50000"/>)", rgb(Rgba::opaque(255, 0, 0))},
      {R"(<a:hslClr/>)", rgb(kBlack)},
      {R"(<a:scrgbClr r="100000" g="50000" b="-5"/>)", rgb(Rgba::opaque(255, 188, 0))},
      {R"(<a:scrgbClr r="400000" g="nope"/>)", rgb(Rgba::opaque(255, 0, 0))},
      {R"(<x:srgbClr val="00FF00"/>)", rgb(Rgba::opaque(0, 255, 0))},
      {R"(<a:solidFill/>)", std::nullopt},
      {R"(<a:SRGBCLR val="00FF00"/>)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(color_el(parse_el(c.xml)), c.want) << c.xml;
}

// The limit of 32 applies to children of every kind, so unknown elements use up places even though
// they add no transform.
TEST(ColorElements, KeepRecognisedTransformsInOrderAmongTheFirst32Children) {
  auto lum = [](std::int32_t v) { return ColorTransform{TransformKind::LumMod, v}; };
  std::string crowded = "<a:srgbClr val=\"FFFFFF\">";
  // These fill all 32 places, so none of the eight lumMod elements that follow is read.
  for (int i = 0; i < 32; ++i) crowded += "<a:unknown val=\"1\"/>";
  for (int i = 0; i < 8; ++i) crowded += "<a:lumMod val=\"50000\"/>";
  crowded += "</a:srgbClr>";
  std::string at_edge = "<a:srgbClr val=\"FFFFFF\">";
  // With 31 places taken, the lumMod of 1 is the 32nd child and is kept, while the lumMod of 2 is
  // the 33rd and is dropped.
  for (int i = 0; i < 31; ++i) at_edge += "<a:unknown/>";
  at_edge += "<a:lumMod val=\"1\"/><a:lumMod val=\"2\"/></a:srgbClr>";

  struct Case {
    std::string xml;
    // Order matters because transforms apply one after another. Values too large for 32 bits stop
    // at the type's limits, a fraction is cut off (12.9 becomes 12), and a missing val reads as 0.
    std::vector<ColorTransform> want;
  } cases[] = {
      {R"(<a:schemeClr val="accent1"><a:lumMod val="75000"/><a:bogus/><a:lumOff val="25000"/></a:schemeClr>)",
       {lum(75000), {TransformKind::LumOff, 25000}}},
      {R"(<a:srgbClr val="000000"><a:alpha val="99999999999"/><a:shade val="-99999999999"/></a:srgbClr>)",
       {{TransformKind::Alpha, std::numeric_limits<std::int32_t>::max()},
        {TransformKind::Shade, std::numeric_limits<std::int32_t>::min()}}},
      {R"(<a:srgbClr val="000000"><a:tint val="12.9"/><a:inv/></a:srgbClr>)",
       {{TransformKind::Tint, 12}, {TransformKind::Inv, 0}}},
      // How decks converted from the binary format write a shade.
      {R"(<a:schemeClr val="bg1"><a:gamma/><a:shade val="46275"/><a:invGamma/></a:schemeClr>)",
       {{TransformKind::Gamma, 0}, {TransformKind::Shade, 46275}, {TransformKind::InvGamma, 0}}},
      {crowded, {}},
      {at_edge, {lum(1)}},
  };
  for (const auto& c : cases) {
    auto got = color_el(parse_el(c.xml));
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(got) << c.xml;
    EXPECT_EQ(got->transforms, c.want) << c.xml;
  }
}

// Children that are not colours are skipped and document order decides, so the preset red wins
// over the later srgbClr. A container without a colour gives no value, leaving the choice of
// default to the caller.
TEST(ColorElements, ContainerTakesTheFirstChildThatIsAColour) {
  EXPECT_EQ(color(parse_el(R"(<a:fgClr><a:ext/><a:prstClr val="red"/><a:srgbClr val="00FF00"/></a:fgClr>)")),
            ColorRef::preset("red"));
  EXPECT_EQ(color(parse_el(R"(<a:fgClr><a:ext/></a:fgClr>)")), std::nullopt);
}

TEST_F(PictureReading, FillElementsGiveTheirKindAndDefaults) {
  // The expected result for an empty pattFill is the default-constructed type, so a change to
  // those defaults changes what this test accepts.
  Fill::Pattern default_pattern;
  // The foreground comes first here, although the XML below lists bgClr first: children are told
  // apart by name and not by position.
  Fill::Pattern coloured{"dkDnDiag", ColorRef::scheme(SchemeSlot::Accent1), rgb(Rgba::opaque(1, 2, 3))};
  struct Case {
    const char* xml;
    // An element that is no fill gives no value, whereas a picture fill whose image cannot be
    // resolved becomes an explicit NoFill. A solidFill without a readable colour is still a fill
    // and turns black.
    std::optional<Fill> want;
  } cases[] = {
      {"<a:noFill/>", Fill{Fill::NoFill{}}},
      {"<a:grpFill/>", Fill{Fill::Group{}}},
      {R"(<a:solidFill><a:unknown/></a:solidFill>)", Fill::solid(rgb(kBlack))},
      {R"(<a:solidFill><a:schemeClr val="bg2"/></a:solidFill>)", Fill::solid(ColorRef::scheme(SchemeSlot::Bg2))},
      {"<a:pattFill/>", Fill{default_pattern}},
      {R"(<a:pattFill prst="dkDnDiag"><a:bgClr><a:srgbClr val="010203"/></a:bgClr>)"
       R"(<a:fgClr><a:schemeClr val="accent1"/></a:fgClr></a:pattFill>)",
       Fill{coloured}},
      {R"(<a:pattFill><a:fgClr/><a:bgClr><a:ext/></a:bgClr></a:pattFill>)", Fill{default_pattern}},
      {R"(<a:blipFill><a:blip r:embed="rGone"/></a:blipFill>)", Fill{Fill::NoFill{}}},
      {R"(<a:blipFill/>)", Fill{Fill::NoFill{}}},
      {"<a:effectFill/>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_el(imp, rels, parse_el(c.xml)), c.want) << c.xml;
}

TEST_F(PictureReading, FillOfTakesTheFirstOfTheSixFillElements) {
  // The transform and the line come first and must be passed over. After them grpFill wins over
  // noFill only because it stands earlier.
  auto sp_pr = parse_el(R"(<p:spPr><a:xfrm/><a:ln/><a:grpFill/><a:noFill/></p:spPr>)");
  EXPECT_EQ(fill_of(imp, rels, sp_pr), Fill{Fill::Group{}});
  // No fill element gives no value, so callers can tell an unstated fill from an explicit noFill.
  EXPECT_EQ(fill_of(imp, rels, parse_el(R"(<p:spPr><a:xfrm/><a:effectLst/></p:spPr>)")), std::nullopt);
}

TEST(Gradients, ReadStopsKindTileAndRotation) {
  auto stop = [](double pos, ColorRef c) { return style::GradientStop{std::move(c), pos}; };
  auto red = rgb(Rgba::opaque(255, 0, 0));
  auto blue = rgb(Rgba::opaque(0, 0, 255));

  // The stops are deliberately out of order. Position 150000 is clamped to 1, the unreadable abc
  // becomes 0 with black for its unknown colour, and a:other is ignored.
  auto sorted = gradient(parse_el(
      R"(<a:gradFill rotWithShape="0"><a:gsLst>)"
      R"(<a:gs pos="150000"><a:srgbClr val="FF0000"/></a:gs>)"
      R"(<a:gs pos="50000"><a:ext/><a:srgbClr val="0000FF"/></a:gs>)"
      R"(<a:gs pos="abc"><a:unknown/></a:gs>)"
      R"(<a:other/>)"
      R"(<a:gs pos="50000"><a:srgbClr val="FF0000"/></a:gs>)"
      R"(</a:gsLst><a:path path="rect"/><a:tileRect l="-2000000" r="2000000" t="50000"/></a:gradFill>)"));
  // Sorting must be stable: both stops at 0.5 keep their document order, blue before red. Swapping
  // them would reverse the hard colour edge at that point.
  EXPECT_EQ(sorted.stops, (std::vector{stop(0, rgb(kBlack)), stop(0.5, blue), stop(0.5, red), stop(1, red)}));
  EXPECT_EQ(sorted.kind, (style::GradientKind{style::GradientKind::Path{"rect", {}}}));
  // The order is left, top, right, bottom. The left value of -2000000 is -20 as a fraction and is
  // clamped to -10; the right value is likewise held at 10, and the missing bottom is 0.
  EXPECT_EQ(sorted.tile, (style::RelativeRect{-10, 0.5, 10, 0}));
  EXPECT_FALSE(sorted.rotate_with_shape);

  struct Case {
    const char* xml;
    // Angles are in 60000ths of a degree, so 5400000 is 90. A lin without ang gives 0 degrees, but
    // a gradient with neither lin nor path gives 90. In the first row the lin that follows a path
    // decides the kind, and in the second the word yes does not count as true.
    style::GradientKind want;
  } kinds[] = {
      {R"(<a:gradFill><a:path/><a:lin ang="5400000" scaled="1"/></a:gradFill>)",
       style::GradientKind::Linear{90, true}},
      {R"(<a:gradFill><a:lin scaled="yes"/></a:gradFill>)", style::GradientKind::Linear{0, false}},
      {R"(<a:gradFill/>)", style::GradientKind::Linear{90, false}},
      {R"(<a:gradFill><a:path><a:fillToRect l="50000" t="-20000" r="150000"/></a:path></a:gradFill>)",
       style::GradientKind::Path{"circle", {0.5, -0.2, 1.5, 0}}},
  };
  for (const auto& c : kinds) {
    auto g = gradient(parse_el(c.xml));
    EXPECT_EQ(g.kind, c.want) << c.xml;
    EXPECT_TRUE(g.stops.empty());
    EXPECT_TRUE(g.rotate_with_shape);
  }
}

TEST(Gradients, ReadAtMost256StopsNotCountingOtherChildren) {
  std::string xml = "<a:gradFill><a:gsLst>";
  // An a:ext precedes each stop to show what the limit counts. If other children counted too, only
  // 128 stops would fit into the first 256.
  for (int i = 0; i < 300; ++i) xml += "<a:ext/><a:gs pos=\"" + std::to_string(i) + "\"/>";
  xml += "</a:gsLst></a:gradFill>";
  auto g = gradient(parse_el(xml));
  ASSERT_EQ(g.stops.size(), 256u);
  // The stops carry positions 0 to 299, so the 256th kept one has position 255, or 0.00255 as a
  // fraction. This shows that the first stops are kept, not the last.
  EXPECT_DOUBLE_EQ(g.stops.back().position, 255 / 100000.0);
}

// With neither stretch nor tile given, the same element is stretched when read by blip_fill
// directly and tiled when read through fill_el. Changing either default affects pictures and shape
// fills differently.
TEST_F(PictureReading, PictureModeDependsOnWhetherItIsAShapeFill) {
  auto only_blip = parse_el(R"(<p:blipFill><a:blip r:embed="rWeb"/></p:blipFill>)");
  auto as_picture = blip_fill(imp, rels, only_blip);
  ASSERT_TRUE(as_picture);
  EXPECT_EQ(as_picture->media, link_of("http://x.test/a.png"));
  EXPECT_EQ(as_picture->mode, (style::PictureMode{style::PictureMode::Stretch{}}));

  auto as_fill = fill_el(imp, rels, only_blip);
  ASSERT_TRUE(as_fill && as_fill->is<Fill::Picture>());
  EXPECT_EQ(as_fill->get_if<Fill::Picture>()->mode, (style::PictureMode{style::PictureMode::Tile{}}));

  auto stretched = fill_el(imp, rels, parse_el(R"(<a:blipFill><a:blip r:embed="rWeb"/>)"
                                               R"(<a:stretch><a:fillRect l="-2000000" b="300000"/></a:stretch>)"
                                               R"(</a:blipFill>)"));
  ASSERT_TRUE(stretched && stretched->is<Fill::Picture>());
  // Fill rectangle edges are held between -10 and 1: -20 becomes -10 and 3 becomes 1. The gradient
  // tile rectangle above allows values up to 10.
  EXPECT_EQ(stretched->get_if<Fill::Picture>()->mode,
            (style::PictureMode{style::PictureMode::Stretch{{-10, 0, 0, 1}}}));

  auto tiled = blip_fill(imp, rels,
                         parse_el(R"(<a:blipFill><a:blip r:embed="rWeb"/><a:stretch/>)"
                                  R"(<a:tile tx="12700" ty="-25400" sx="250000" flip="xy" algn="ctr"/></a:blipFill>)"));
  ASSERT_TRUE(tiled);
  // The tile element that follows stretch decides the mode. Offsets are EMU at 12700 to the point,
  // giving 1 and -2, and sx of 250000 is a factor of 2.5. The missing sy stays at 1.
  EXPECT_EQ(tiled->mode, (style::PictureMode{style::PictureMode::Tile{1, -2, 2.5, 1, "xy", "ctr"}}));
}

// The link is consulted only when embed yields no media, for example because its id is unknown or
// its part is absent from the package. A link that leads to an absent part yields nothing either.
TEST_F(PictureReading, MediaReferenceTriesEmbedThenLink) {
  struct Case {
    const char* xml;
    std::optional<std::string_view> link;  // the address whose item is expected; none: no media
  } cases[] = {
      {R"(<a:blip r:embed="rWeb"/>)", "http://x.test/a.png"},
      {R"(<a:blip r:embed="rGone" r:link="rWeb2"/>)", "http://x.test/b.png"},
      {R"(<a:blip r:embed="" r:link="rWeb2"/>)", "http://x.test/b.png"},
      {R"(<a:blip r:embed="rMissing" r:link="rWeb2"/>)", "http://x.test/b.png"},
      {R"(<a:blip r:embed="rWeb" r:link="rWeb2"/>)", "http://x.test/a.png"},
      {R"(<a:blip r:embed="rGone"/>)", std::nullopt},
      {R"(<a:blip r:link="rGone"/>)", std::nullopt},
      {R"(<a:blip/>)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = media_ref(imp, rels, parse_el(c.xml));
    if (c.link)
      EXPECT_EQ(got, link_of(*c.link)) << c.xml;
    else
      EXPECT_EQ(got, std::nullopt) << c.xml;
  }
}

TEST(MediaReferences, InternalPicturesComeFromThePackage) {
  // This test needs a package that really holds a picture, so it builds its own Imp and does not
  // use the fixture.
  auto bytes = ctx_zip::zip({{"ppt/media/image1.png", "png bytes"}});
  auto package = opc::Package::open(bytes);
  ASSERT_TRUE(package.ok());
  Imp imp{package.value()};
  opc::Rels rels = picture_rels();
  // Added to the shared relationships so that one list offers a present part, an absent part and
  // web pictures.
  rels.items.push_back({"rPic", "image", "http://t/image", "../media/image1.png", "ppt/media/image1.png", false});

  struct Case {
    const char* xml;
    bool internal;  // else the web picture "b.png"
  } cases[] = {
      {R"(<a:blip r:embed="rPic" r:link="rWeb"/>)", true},
      {R"(<a:blip r:embed="rGone" r:link="rPic"/>)", true},
      {R"(<a:blip r:embed="rGone" r:link="rWeb2"/>)", false},
  };
  for (const auto& c : cases) {
    // The expected id is requested before the reader runs, which itself registers the item. The
    // reader must then arrive at the same id without adding a second entry, as the count at the
    // end confirms.
    auto want = c.internal ? imp.media_for("ppt/media/image1.png") : imp.media_link("http://x.test/b.png");
    EXPECT_EQ(media_ref(imp, rels, parse_el(c.xml)), want) << c.xml;
  }
  // The first case never registered its link (a.png): only image1 and b.png.
  EXPECT_EQ(imp.media.size(), 2u);
}

TEST_F(PictureReading, PictureAdjustmentsCropAndImageLayer) {
  // Several adjustments appear twice, or with values out of range, to show which one counts and
  // where the values are limited.
  auto picture = blip_fill(
      imp, rels,
      parse_el(R"(<a:blipFill rotWithShape="0"><a:blip r:embed="rWeb">)"
               R"(<a:alphaModFix amt="150000"/><a:lum bright="-200000" contrast="40000"/><a:grayscl/>)"
               R"(<a:biLevel/><a:duotone><a:schemeClr val="bg1"/><a:srgbClr val="FFFFFF"/></a:duotone>)"
               R"(<a:duotone><a:srgbClr val="000000"/></a:duotone>)"
               R"(<a:clrChange><a:clrFrom><a:srgbClr val="FF00FF"><a:alpha val="0"/></a:srgbClr></a:clrFrom></a:clrChange>)"
               R"(<a:clrChange><a:clrFrom><a:schemeClr val="bg1"/></a:clrFrom></a:clrChange>)"
               R"(<a:alphaInv/>)"
               R"(<a:extLst><a:ext><a14:imgProps><a14:imgLayer r:embed="rWeb2"><a14:imgEffect>)"
               R"(<a14:saturation/><a14:artisticPencilSketch/></a14:imgEffect></a14:imgLayer>)"
               R"(</a14:imgProps></a:ext></a:extLst>)"
               R"(</a:blip><a:srcRect l="-1000001" t="25000" r="200000"/></a:blipFill>)"));
  ASSERT_TRUE(picture);
  // The flag is the inverse of the attribute: rotWithShape of 0 means fixed orientation, and
  // without the attribute it is false, as the plain picture below shows.
  EXPECT_TRUE(picture->fixed_orientation);
  // The amount 150000 is 1.5 and is clamped to fully opaque.
  EXPECT_EQ(picture->alpha, 1.0);
  style::PictureAdjust want;
  // The biLevel element has no threshold, so the default of one half applies.
  want.bilevel_threshold = 0.5;
  // A duotone needs two colours. The second one has a single colour and is ignored, so it does not
  // wipe out the first.
  want.duotone = std::pair{ColorRef::scheme(SchemeSlot::Bg1), rgb(kWhite)};
  // Brightness of -200000 is -2 and is clamped to -1, while contrast of 40000 stays in range as
  // 0.4.
  want.brightness = -1;
  want.contrast = 0.4;
  want.grayscale = true;
  // The colour to replace is stored as plain RGB: the alpha child has no effect on it, and the
  // later clrChange with a scheme colour does not replace it.
  want.color_change = Rgba::opaque(255, 0, 255);
  want.alpha_invert = true;
  EXPECT_EQ(picture->adjust, want);
  // Left is just beyond -10 and is clamped to it, and right comes to 2 and is clamped to 1.
  EXPECT_EQ(picture->crop, (style::RelativeRect{-10, 0.25, 1, 0}));
  // The saturation effect is passed over and the artistic one is named. The layer's own embed id
  // is resolved through the same relationships, so it registers a second media item.
  EXPECT_EQ(picture->image_layer, (style::ImageLayer{"artisticPencilSketch", link_of("http://x.test/b.png")}));

  auto plain = blip_fill(imp, rels,
                         parse_el(R"(<a:blipFill><a:blip r:embed="rWeb"><a:extLst><a:ext><a14:imgLayer r:embed="rWeb2">)"
                                  R"(<a14:imgEffect><a14:sharpenSoften/></a14:imgEffect></a14:imgLayer>)"
                                  R"(</a:ext></a:extLst></a:blip></a:blipFill>)"));
  ASSERT_TRUE(plain);
  // A layer whose sole effect is sharpenSoften, here without imgProps around it, yields no image
  // layer.
  EXPECT_EQ(plain->image_layer, std::nullopt);
  // A missing alpha stays unset, which keeps it distinct from a stated alpha of 1.
  EXPECT_EQ(plain->alpha, std::nullopt);
  EXPECT_FALSE(plain->fixed_orientation);
  EXPECT_EQ(plain->adjust, style::PictureAdjust{});
}

TEST_F(PictureReading, LinesReadWidthCapCompoundFillJoinEndsAndDashes) {
  auto dash_pair = [](double d, double s) { return style::Dash::DashSpace{d, s}; };
  struct Case {
    const char* xml;
    // Fields not named in a row must stay unset, so each row also checks that nothing extra was
    // read. Widths are EMU divided by 12700 and limited to 0 to 2000 points: 40000000 would be
    // about 3150. An unreadable width stays unset, but an unknown compound name becomes Single.
    // The first fill wins, whereas the last join and the last dash win. A line end fills its gaps
    // with none and med.
    Line want;
  } cases[] = {
      {R"(<a:ln w="-5"/>)", {.width = 0.0}},
      {R"(<a:ln w="40000000"/>)", {.width = 2000.0}},
      {R"(<a:ln w="12700.9" cap="rnd" cmpd="thickThin"/>)",
       {.width = 1.0, .cap = style::LineCap::Round, .compound = style::CompoundLine::ThickThin}},
      {R"(<a:ln w="wide" cap="sq" cmpd="tri"/>)", {.cap = style::LineCap::Square, .compound = style::CompoundLine::Triple}},
      {R"(<a:ln cap="flat" cmpd="quad"/>)", {.cap = style::LineCap::Flat, .compound = style::CompoundLine::Single}},
      {R"(<a:ln><a:round/><a:noFill/><a:miter lim="800000"/><a:solidFill/></a:ln>)",
       {.fill = Fill{Fill::NoFill{}}, .join = style::LineJoin::Miter}},
      {R"(<a:ln><a:bevel/><a:headEnd type="triangle"/><a:tailEnd w="sm" len="lg"/></a:ln>)",
       {.join = style::LineJoin::Bevel,
        .head_end = style::LineEnd{"triangle", "med", "med"},
        .tail_end = style::LineEnd{"none", "sm", "lg"}}},
      {R"(<a:ln><a:prstDash val="dash"/><a:custDash><a:ds d="300000" sp="100000"/><a:x/><a:ds/></a:custDash></a:ln>)",
       {.dash = style::Dash{style::Dash::Custom{{dash_pair(3, 1), dash_pair(1, 1)}}}}},
      {R"(<a:ln><a:custDash><a:ds/></a:custDash><a:prstDash/></a:ln>)", {.dash = style::Dash{style::Dash::Preset{}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(line(imp, rels, parse_el(c.xml)), c.want) << c.xml;

  std::string long_dash = "<a:ln><a:custDash>";
  // Custom dashes are capped at 64 pairs, so the last six of these are dropped.
  for (int i = 0; i < 70; ++i) long_dash += "<a:ds d=\"100000\" sp=\"100000\"/>";
  long_dash += "</a:custDash></a:ln>";
  auto dashed = line(imp, rels, parse_el(long_dash));
  ASSERT_TRUE(dashed.dash && dashed.dash->is<style::Dash::Custom>());
  EXPECT_EQ(dashed.dash->get_if<style::Dash::Custom>()->pairs.size(), 64u);
}

TEST(Effects, LaterElementsOfAKindWinAndDefaultsFillTheRest) {
  // The first outer shadow has a colour and a blur that the second lacks or gives as negative,
  // which shows whether a later element replaces an earlier one completely or merges with it.
  auto e = effects(parse_el(
      R"(<a:effectLst>)"
      R"(<a:outerShdw blurRad="12700"><a:srgbClr val="FF0000"/></a:outerShdw>)"
      R"(<a:outerShdw blurRad="-5" dist="25400" dir="2700000" sx="50000" kx="600000" rotWithShape="0"/>)"
      R"(<a:innerShdw><a:schemeClr val="accent1"/></a:innerShdw>)"
      R"(<a:glow rad="-1"/><a:softEdge rad="63500"/><a:blur rad="100"/>)"
      R"(<a:reflection blurRad="6350" stA="52000" endPos="35000"/>)"
      R"(<a:fillOverlay blend="mult"><a:blipFill/><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:fillOverlay>)"
      R"(</a:effectLst>)"));
  // Starts from the defaults and sets only what the second shadow states, so red or a blur of 1
  // left over from the first would fail. The distance 25400 is 2 points, the direction 2700000 is
  // 45 degrees and the skew 600000 is 10 degrees.
  Shadow outer;
  outer.distance = 2;
  outer.direction = 45;
  outer.scale_x = 0.5;
  outer.skew_x = 10;
  outer.rotate_with_shape = false;
  EXPECT_EQ(e.outer_shadow, outer);
  Shadow inner;
  inner.color = ColorRef::scheme(SchemeSlot::Accent1);
  inner.alignment = "";
  inner.inner = true;
  EXPECT_EQ(e.inner_shadow, inner);
  // A glow without a colour is black, and its negative radius is raised to 0.
  EXPECT_EQ(e.glow, (style::Glow{rgb(kBlack), 0}));
  EXPECT_EQ(e.soft_edge, 5.0);
  EXPECT_EQ(e.reflection, (style::Reflection{0.5, 0.52, 0, 0.35, 0}));
  // The blipFill inside the overlay is passed over and the solidFill after it is used.
  EXPECT_EQ(e.fill_overlay, (style::FillOverlay{Fill::solid(rgb(Rgba::opaque(0, 255, 0))), "mult"}));
  EXPECT_EQ(e.bevel_preset, std::nullopt);
  EXPECT_EQ(e.scene_3d, std::nullopt);

  // A later overlay with noFill clears the one before it, so the result has no overlay at all and
  // not one holding a NoFill.
  auto cleared = effects(parse_el(R"(<a:effectLst><a:fillOverlay><a:gradFill/></a:fillOverlay>)"
                                  R"(<a:fillOverlay><a:noFill/></a:fillOverlay></a:effectLst>)"));
  EXPECT_EQ(cleared.fill_overlay, std::nullopt);
  // A blur by itself leaves the effects empty.
  EXPECT_TRUE(effects(parse_el("<a:effectLst><a:blur/></a:effectLst>")).empty());
}

// An outer shadow without algn is aligned to b and otherwise keeps the stated value. A prstShdw
// also lands in outer_shadow, but its algn is ignored and b stays.
TEST(Effects, ShadowAlignmentDependsOnItsKind) {
  struct Case {
    const char* xml;
    std::string want;
  } cases[] = {
      {R"(<a:effectLst><a:outerShdw/></a:effectLst>)", "b"},
      {R"(<a:effectLst><a:outerShdw algn="tl"/></a:effectLst>)", "tl"},
      {R"(<a:effectLst><a:prstShdw prst="shdw3" algn="tl"/></a:effectLst>)", "b"},
  };
  for (const auto& c : cases) {
    auto e = effects(parse_el(c.xml));
    ASSERT_TRUE(e.outer_shadow) << c.xml;
    EXPECT_EQ(e.outer_shadow->alignment, c.want) << c.xml;
  }
  EXPECT_EQ(shadow(parse_el("<a:innerShdw/>"), true).alignment, "");
  // The second argument marks the shadow as inner, and a stated alignment is kept for that kind.
  EXPECT_EQ(shadow(parse_el("<a:innerShdw algn=\"ctr\"/>"), true).alignment, "ctr");
}

TEST(Transforms, ReadOffsetExtentRotationFlipsAndChildFrame) {
  using sheetloom_geom::Xfrm;
  struct Case {
    const char* xml;
    Xfrm want;
    // The child frame exists only when both chOff and chExt are present, in either order; the
    // second row has chOff alone and gets none. Lengths are EMU turned into points, so a cx of
    // 127000 is 10, and a negative extent becomes 0. An unreadable rotation is 0, and the flips
    // accept 1 or true but not yes.
    std::optional<Xfrm> child;
  } cases[] = {
      {R"(<a:xfrm rot="5400000" flipH="1" flipV="yes"><a:off x="12700" y="-25400"/><a:ext cx="127000" cy="-5"/></a:xfrm>)",
       {{1, -2}, {10, 0}, 90, true, false},
       std::nullopt},
      {R"(<a:xfrm rot="bad"><a:chOff x="1"/><a:off/></a:xfrm>)", {}, std::nullopt},
      {R"(<a:xfrm flipV="true"><a:chExt cx="254000" cy="12700"/><a:chOff x="12700" y="12700"/></a:xfrm>)",
       {{0, 0}, {0, 0}, 0, false, true},
       Xfrm{{1, 1}, {20, 1}}},
  };
  for (const auto& c : cases) {
    auto got = xfrm(parse_el(c.xml));
    EXPECT_EQ(got.xfrm, c.want) << c.xml;
    EXPECT_EQ(got.child, c.child) << c.xml;
  }
}

}  // namespace
}  // namespace sheetloom_pptx::read::dml

/*
 * Checks read_theme on small handwritten themes and on the theme parts of a corpus of real decks.
 * For the small ones, wrap builds the document and ThemeReading::read parses it and passes the
 * root's attributes on through the part. Expected values mostly start from the default theme and
 * change only what the markup sets, so a comparison also proves that the rest fell back. The
 * corpus test instead takes its themes and expected colours from a Python script, one
 * tab-separated row per theme, and reads them with fresh import state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/theme.h"
#include "pptx/xml.h"
#include "support/peers.h"

namespace sheetloom_pptx::read::theme {
namespace {

namespace model = sheetloom_model;
using sheetloom_color::Rgba;
using sheetloom_color::SchemeSlot;

// On malformed markup this records a failure and returns an empty element, so the calling test
// carries on instead of stopping here.
xml::El parse_root(std::string_view text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  if (!doc.ok()) return {};
  return std::move(doc).value().root;
}

// Text in `after` lands beside themeElements, not inside it, which is where objectDefaults and
// extraClrSchemeLst belong. The root declares both the a and r prefixes, and kept markup is later
// checked for which of them it repeats.
std::string wrap(std::string_view elements, std::string_view after = "") {
  return std::string(R"(<a:theme xmlns:a="urn:a" xmlns:r="urn:r" name="Fixture"><a:themeElements>)") +
         std::string(elements) + "</a:themeElements>" + std::string(after) + "</a:theme>";
}

struct ThemeReading : ::testing::Test {
  opc::Package package;
  // Refers to package in its construction, so package must stay declared above it.
  Imp imp{package};
  Part part;

  model::Theme read(std::string_view text) {
    xml::El root = parse_root(text);
    // Without the root's attributes, markup kept from inside the theme could not repeat the
    // namespace declarations it relies on.
    part.root_attrs = root.attrs;
    return read_theme(imp, part, root);
  }
};

TEST_F(ThemeReading, BareRootGivesTheBuiltInThemeUnderItsDefaultName) {
  model::Theme want = model::theme::default_theme();
  // A root without a name is called "Theme"; the other fields come from the built-in theme
  // unchanged.
  want.name = "Theme";
  EXPECT_EQ(read(R"(<a:theme xmlns:a="urn:a"/>)"), want);
  // Without themeElements nothing else is looked at, kept children included.
  want.name = "Named";
  EXPECT_EQ(read(R"(<a:theme name="Named"><a:extraClrSchemeLst/></a:theme>)"), want);
}

TEST_F(ThemeReading, SchemeSlotsTakeUsableColoursAndKeepDefaultsOtherwise) {
  auto theme = read(wrap(R"(<a:clrScheme name="Mixed">)"
                         R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
                         R"(<a:lt1><a:sysClr val="window"/></a:lt1>)"
                         R"(<a:dk2/>)"
                         R"(<a:lt2><a:ext/><a:prstClr val="orange"/></a:lt2>)"
                         R"(<a:accent1><a:schemeClr val="accent2"/></a:accent1>)"
                         R"(<a:accent2><a:srgbClr val="102030"><a:lumMod val="50000"/></a:srgbClr></a:accent2>)"
                         R"(<a:accent3><a:prstClr val="notAColour"/></a:accent3>)"
                         R"(<a:accent4><a:hslClr hue="0" sat="100000" lum="50000"/></a:accent4>)"
                         R"(<a:accent4><a:srgbClr val="FFFFFF"/></a:accent4>)"
                         R"(<a:hlink><a:unknown/></a:hlink>)"
                         R"(</a:clrScheme>)"));
  model::Theme base = model::theme::default_theme();
  auto want = base.colors;
  want.name = "Mixed";
  want.set(SchemeSlot::Dk1, Rgba::opaque(0, 0, 0));
  // A sysClr without lastClr is resolved by its name, here window to white.
  want.set(SchemeSlot::Lt1, Rgba::opaque(255, 255, 255));
  // The unknown ext child is skipped and the colour after it is used.
  want.set(SchemeSlot::Lt2, Rgba::opaque(0xFF, 0xA5, 0x00));
  // The lumMod child is not applied: the slot gets the plain 102030.
  want.set(SchemeSlot::Accent2, Rgba::opaque(0x10, 0x20, 0x30));
  // An unknown preset name gives black rather than the slot's default, unlike an empty slot or one
  // holding only unknown elements.
  want.set(SchemeSlot::Accent3, Rgba::opaque(0, 0, 0));
  // Hue 0, saturation 100% and luminance 50% make pure red. The white accent4 that follows is
  // ignored, as the first of two equal slots wins.
  want.set(SchemeSlot::Accent4, Rgba::opaque(255, 0, 0));
  EXPECT_EQ(theme.colors, want);
  // A schemeClr cannot define a slot, so accent1 keeps its default. The literal values here and
  // for Dk2 also catch a change in the defaults, which the comparison with base would follow
  // unnoticed.
  EXPECT_EQ(theme.colors.get(SchemeSlot::Accent1), Rgba::opaque(0x2E, 0x6F, 0xD8));
  EXPECT_EQ(theme.colors.get(SchemeSlot::Dk2), Rgba::opaque(0x1E, 0x2B, 0x3C));
  EXPECT_EQ(theme.name, "Fixture");
  EXPECT_EQ(theme.fonts, base.fonts);
  EXPECT_EQ(theme.format, base.format);
  EXPECT_EQ(theme.kept_xml, std::nullopt);
}

TEST_F(ThemeReading, FontSchemeReadsBothSetsAndEmptiesAMissingOne) {
  auto theme = read(wrap(R"(<a:fontScheme><a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/>)"
                         R"(<a:cs/><a:font script="Jpan" typeface="Yu Gothic"/><a:font typeface="Orphan"/>)"
                         R"(<a:font script="Arab"/><a:latin typeface="Second"/></a:majorFont></a:fontScheme>)"));
  // A script entry without a script is dropped, one without a typeface stays with an empty name,
  // and the second latin loses to the first.
  model::FontSet major{"Calibri Light", "", "", {{"Jpan", "Yu Gothic"}, {"Arab", ""}}};
  // Once a fontScheme is present, its missing minorFont becomes an empty set and not the default
  // one, so "+mn-lt" resolves to nothing below.
  EXPECT_EQ(theme.fonts, (model::FontScheme{"", major, {}}));
  EXPECT_EQ(theme.font("+mn-lt"), "");
  EXPECT_EQ(theme.font("+mj-lt"), "Calibri Light");
  EXPECT_EQ(font_set(nullptr), model::FontSet{});

  std::string many = "<a:minorFont>";
  for (int i = 0; i < 300; ++i) many += "<a:font script=\"S" + std::to_string(i) + "\" typeface=\"T\"/>";
  many += "</a:minorFont>";
  const xml::El minor_el = parse_root(many);
  auto minor = font_set(&minor_el);
  // Of the 300 script entries, reading stops at 256.
  EXPECT_EQ(minor.scripts.size(), 256u);
}

TEST_F(ThemeReading, FormatListsAreCappedAndPaddedToThree) {
  model::FormatScheme defaults = model::theme::default_format();
  auto few = read(wrap(R"(<a:fmtScheme name="Few"><a:fillStyleLst><a:gradFill/></a:fillStyleLst>)"
                       R"(<a:lnStyleLst><a:ln w="12700"/><a:effectLst/></a:lnStyleLst>)"
                       R"(<a:effectStyleLst><a:effectStyle><a:effectLst><a:softEdge rad="12700"/></a:effectLst>)"
                       R"(</a:effectStyle></a:effectStyleLst></a:fmtScheme>)"));
  const model::FormatScheme& f = few.format;
  EXPECT_EQ(f.name, "Few");
  ASSERT_EQ(f.fills.size(), 3u);
  EXPECT_TRUE(f.fills[0].is<model::Fill::Gradient>());
  // Padding copies the default at the same index, so the second and third fills are the defaults'
  // second and third.
  EXPECT_EQ(f.fills[1], defaults.fills[1]);
  EXPECT_EQ(f.fills[2], defaults.fills[2]);
  ASSERT_EQ(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[0].width, 1.0);
  // The effectLst between the lines takes no place in the list, so index 1 is already padding.
  EXPECT_EQ(f.lines[1], defaults.lines[1]);
  EXPECT_EQ(f.background_fills, defaults.background_fills);
  model::Effects soft;
  soft.soft_edge = 1.0;
  // Effects are padded with empty entries rather than with defaults.
  EXPECT_EQ(f.effects, (std::vector<model::Effects>{soft, {}, {}}));

  std::string crowded = "<a:fmtScheme><a:fillStyleLst>";
  for (int i = 0; i < 5; ++i) crowded += "<a:noFill/>";
  crowded += "</a:fillStyleLst><a:bgFillStyleLst>";
  // Rejected elements still use up the sixteen offers.
  for (int i = 0; i < 15; ++i) crowded += "<a:ext/>";
  // Fifteen ext elements and the noFill make sixteen, so grpFill is never offered. One fill is
  // accepted and two defaults pad the list.
  crowded += "<a:noFill/><a:grpFill/></a:bgFillStyleLst><a:lnStyleLst>";
  for (int i = 0; i < 20; ++i) crowded += "<a:ln w=\"" + std::to_string(12700 * i) + "\"/><a:ext/>";
  crowded += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 20; ++i) crowded += "<a:effectStyle/>";
  crowded += "</a:effectStyleLst></a:fmtScheme>";
  auto many = read(wrap(crowded)).format;
  // Three is a minimum only: five fills are all kept.
  EXPECT_EQ(many.fills, std::vector<model::Fill>(5, model::Fill{model::Fill::NoFill{}}));
  ASSERT_EQ(many.background_fills.size(), 3u);
  EXPECT_EQ(many.background_fills[0], model::Fill{model::Fill::NoFill{}});
  EXPECT_EQ(many.background_fills[1], defaults.background_fills[1]);
  ASSERT_EQ(many.lines.size(), 16u);
  // The sixteenth line has i = 15, so its width is 12700 * 15 EMU, or 15 points. The ext elements
  // between the lines do not count here, unlike in the fill list above.
  EXPECT_EQ(many.lines.back().width, 15.0);
  EXPECT_EQ(many.effects.size(), 16u);
}

TEST_F(ThemeReading, EffectStylesCarryBevelAndThreeDMarkup) {
  auto theme = read(wrap(R"(<a:fmtScheme><a:effectStyleLst><a:effectStyle>)"
                         R"(<a:scene3d><a:camera prst="orthographicFront"/></a:scene3d>)"
                         R"(<a:sp3d><a:bevelT w="63500"/></a:sp3d></a:effectStyle>)"
                         R"(<a:effectStyle><a:sp3d><a:bevelB prst="angle"/></a:sp3d></a:effectStyle>)"
                         R"(</a:effectStyleLst></a:fmtScheme>)"));
  const auto& effects = theme.format.effects;
  ASSERT_EQ(effects.size(), 3u);
  // The bevelT names no preset and reads as "circle".
  EXPECT_EQ(effects[0].bevel_preset, "circle");
  // Both elements are joined into one string, and each repeats xmlns:a because it was cut from
  // under the root that declared it.
  EXPECT_EQ(effects[0].scene_3d,
            R"(<a:scene3d xmlns:a="urn:a"><a:camera prst="orthographicFront"/></a:scene3d>)"
            R"(<a:sp3d xmlns:a="urn:a"><a:bevelT w="63500"/></a:sp3d>)");
  // Only a top bevel sets the preset; a bevelB still survives in the kept markup.
  EXPECT_EQ(effects[1].bevel_preset, std::nullopt);
  EXPECT_TRUE(effects[1].scene_3d.has_value());
  EXPECT_TRUE(effects[2].empty());
}

TEST_F(ThemeReading, KeepsObjectDefaultsAndExtraSchemesWithoutReferences) {
  auto theme = read(wrap("", R"(<a:objectDefaults><a:spDef><a:spPr><a:blipFill><a:blip r:embed="rId1"/>)"
                             R"(</a:blipFill></a:spPr></a:spDef></a:objectDefaults>)"
                             R"(<a:extraClrSchemeLst><a:extraClrScheme/></a:extraClrSchemeLst>)"
                             R"(<a:objectDefaults><a:lnDef/></a:objectDefaults>)"));
  // The first objectDefaults is dropped whole because its blip points to a relationship by
  // r:embed. The second has no such reference and is kept, in document order after the extra
  // schemes.
  EXPECT_EQ(theme.kept_xml, R"(<a:extraClrSchemeLst xmlns:a="urn:a"><a:extraClrScheme/></a:extraClrSchemeLst>)"
                            R"(<a:objectDefaults xmlns:a="urn:a"><a:lnDef/></a:objectDefaults>)");
}

// Every theme part of the corpus reads, and its scheme colours written
// explicitly agree with Python's own XML reader.
TEST(ThemeCorpus, SchemeColoursMatchAnIndependentReading) {
  const std::filesystem::path decks = std::filesystem::path(PPTX_READER_CORPUS_DIR) / "pptx";
  HUB_NEED("corpus/pptx");
  std::string command = "python3 '" PPTX_READER_TEST_DIR "/tools/theme_colors.py' '" + decks.string() + "'";
  // With pclose as the deleter, the pipe is closed even when an ASSERT leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string listing;
  char buffer[65536];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) listing.append(buffer, n);

  // Decodes Base64, six bits per character, and skips characters outside the alphabet, "=" padding
  // included. For "TW" the values 19 and 22 make 12 bits, 1238; shifted right by 4 that gives 77,
  // "M", and four bits wait for the next character.
  auto decode64 = [](std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
      int v = c >= 'A' && c <= 'Z'   ? c - 'A'
              : c >= 'a' && c <= 'z' ? c - 'a' + 26
              : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+'             ? 62
              : c == '/'             ? 63
                                     : -1;
      if (v < 0) continue;
      bits = (bits << 6) | static_cast<unsigned>(v);
      if ((count += 6) >= 8) {
        count -= 8;
        out.push_back(static_cast<char>((bits >> count) & 0xFF));
      }
    }
    return out;
  };

  int parts = 0;
  int colours = 0;
  std::istringstream lines(listing);
  for (std::string row; std::getline(lines, row);) {
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    // getline yields no last cell when a row ends in a tab, so a theme without explicit colours
    // arrives with three fields and needs its empty fourth one.
    if (fields.size() == 3) fields.emplace_back();
    // The row carries a whole encoded theme, so the message shows only its start.
    ASSERT_EQ(fields.size(), 4u) << row.substr(0, 200);
    const std::string where = fields[0] + ":" + fields[1];
    auto doc = xml::parse(decode64(fields[2]));
    ASSERT_TRUE(doc.ok()) << where;
    opc::Package package;
    Imp imp{package};
    Part part;
    // Here part has no root attributes, which is enough because only colours are compared.
    model::Theme theme = read_theme(imp, part, doc->root);
    ++parts;
    std::istringstream pairs(fields[3]);
    for (std::string pair; std::getline(pairs, pair, ',');) {
      auto eq = pair.find('=');
      auto slot = sheetloom_color::SchemeSlot::from_xml(pair.substr(0, eq));
      ASSERT_TRUE(slot) << where << " " << pair;
      auto want = Rgba::from_hex(pair.substr(eq + 1));
      ASSERT_TRUE(want) << where << " " << pair;
      EXPECT_EQ(theme.colors.get(*slot), *want) << where << " " << pair;
      ++colours;
    }
  }
  // Without these lower bounds an empty listing from the script would pass, since the loop would
  // have nothing to compare.
  EXPECT_GT(parts, 100) << "the corpus should hold far more theme parts";
  EXPECT_GT(colours, 12 * 100);
}

}  // namespace
}  // namespace sheetloom_pptx::read::theme

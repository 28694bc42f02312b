/*
 * Checks colours from text to final bytes: parsing hex and names, packing into 32 bits, converting
 * from HSL, mixing, and running lists of transforms. Expected values come from hand-written tables
 * and from two outside references, Python's colorsys and npm's color-name, which run as child
 * processes and print lines that the tests read back. Tests that loop over such output or over the
 * name file also check how many entries they compared, because an empty input would otherwise pass
 * unnoticed.
 */
#include "model/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "peer_process.h"
#include "support/peers.h"

namespace sheetloom_color {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of Rgba
// and outside the unnamed one below. The int{} conversions make the channels print as numbers
// instead of characters.
void PrintTo(Rgba c, std::ostream* os) {
  *os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

namespace {

using sheetloom_model_test::run_peer;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// For literals known to be valid: value() throws on a typing error, so a bad literal fails the
// test instead of comparing as some colour.
Rgba hex(std::string_view text) { return Rgba::from_hex(text).value(); }

// Percentages are in thousandths, so 100000 is 100%, and angles are in 60000ths of a degree, so
// 7200000 is 120 degrees.
ColorTransform t(TransformKind kind, std::int32_t value = 0) { return {kind, value}; }

TEST(Rgba, keeps_red_in_the_lowest_byte) {
  const Rgba red = Rgba::opaque(255, 0, 0);
  EXPECT_EQ(red.to_u32(), 0xFF0000FFu);
  unsigned char bytes[4];
  // Looks at the bytes in memory, apart from what to_u32 computes: red comes first and alpha last.
  std::memcpy(bytes, &red, sizeof bytes);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[3], 255);
  // Unequal channels show a swapped order at once: the lowest byte 0x10 is red and the highest,
  // 0x80, is alpha.
  EXPECT_EQ(Rgba::from_u32(0x80402010u), (Rgba{0x10, 0x20, 0x40, 0x80}));
}

TEST(ColorTransforms, run_in_order_with_an_eight_bit_result_after_each) {
  using K = TransformKind;
  const Rgba red = Rgba::opaque(255, 0, 0);
  const Rgba blue = hex("2E6FD8");
  const Rgba grey = hex("808080");
  struct Case {
    const char* name;
    Rgba in;
    std::vector<ColorTransform> transforms;
    Rgba out;
  };
  // Some rows traced: half a tint on red mixes linear 0 with 1 to 0.5, which encodes to 188, where
  // mixing the 8-bit values would give 128. CC3333 without saturation keeps its lightness (204 +
  // 51) / 510 = 0.5, hence 808080. Alpha 40000 is 0.4 * 255 = 102, and halving alpha 201 gives
  // 100.5, rounded up to 101. Gray uses weighted channels: 0.299 * 46 + 0.587 * 111 + 0.114 * 216
  // is 103.5, so 104 or 0x68.
  const Case cases[] = {
      {"nothing to do", blue, {}, blue},
      {"inv twice", blue, {t(K::Inv), t(K::Inv)}, blue},
      {"inv keeps alpha", Rgba{10, 20, 30, 40}, {t(K::Inv)}, Rgba{245, 235, 225, 40}},
      // Tint and shade mix in linear light, not on the 8-bit values.
      {"tint half", red, {t(K::Tint, 50000)}, Rgba{255, 188, 188, 255}},
      {"shade half", red, {t(K::Shade, 50000)}, Rgba{188, 0, 0, 255}},
      {"tint full", blue, {t(K::Tint, 100000)}, blue},
      {"shade full", blue, {t(K::Shade, 100000)}, blue},
      {"tint none", blue, {t(K::Tint, 0)}, Rgba::opaque(255, 255, 255)},
      {"shade none", blue, {t(K::Shade, 0)}, Rgba::opaque(0, 0, 0)},
      {"tint over 100% clamps", blue, {t(K::Tint, 250000)}, blue},
      {"lumMod", blue, {t(K::LumMod, 75000)}, hex("1F52A6")},
      // Two roundings: through 8 bits between the two transforms.
      {"lumMod then lumOff", blue, {t(K::LumMod, 60000), t(K::LumOff, 40000)}, hex("82A9E7")},
      {"lumMod past white clamps", hex("FFFFFF"), {t(K::LumMod, 250000)}, hex("FFFFFF")},
      {"hueOff 120 degrees", red, {t(K::HueOff, 7200000)}, Rgba::opaque(0, 255, 0)},
      {"hueOff wraps below 0", red, {t(K::HueOff, -7200000)}, Rgba::opaque(0, 0, 255)},
      {"comp", red, {t(K::Comp)}, Rgba::opaque(0, 255, 255)},
      {"comp on grey", grey, {t(K::Comp)}, grey},
      {"satMod on grey", grey, {t(K::SatMod, 300000)}, grey},
      {"hueMod on grey", grey, {t(K::HueMod, 50000)}, grey},
      {"hueOff on grey", grey, {t(K::HueOff, 5400000)}, grey},
      {"satMod 0 greys", hex("CC3333"), {t(K::SatMod, 0)}, hex("808080")},
      {"alpha", Rgba::opaque(0, 0, 0), {t(K::Alpha, 40000)}, Rgba{0, 0, 0, 102}},
      {"alpha over 100%", Rgba{1, 2, 3, 0}, {t(K::Alpha, 150000)}, Rgba{1, 2, 3, 255}},
      {"alphaOff to nothing", blue, {t(K::AlphaOff, -100000)}, Rgba{0x2E, 0x6F, 0xD8, 0}},
      {"alphaMod clamps", Rgba{9, 9, 9, 200}, {t(K::AlphaMod, 200000)}, Rgba{9, 9, 9, 255}},
      {"alphaMod halves", Rgba{9, 9, 9, 201}, {t(K::AlphaMod, 50000)}, Rgba{9, 9, 9, 101}},
      {"gray is luma", blue, {t(K::Gray)}, hex("686868")},
      {"redMod", Rgba{100, 100, 100, 7}, {t(K::RedMod, 150000)}, Rgba{150, 100, 100, 7}},
      {"greenMod clamps", Rgba{100, 100, 100, 7}, {t(K::GreenMod, 300000)}, Rgba{100, 255, 100, 7}},
      {"blueMod negative clamps", Rgba{100, 100, 100, 7}, {t(K::BlueMod, -50000)}, Rgba{100, 100, 0, 7}},
      {"HSL keeps alpha", Rgba{255, 0, 0, 77}, {t(K::Comp)}, Rgba{0, 255, 255, 77}},
      {"gamma encodes", Rgba{0, 102, 204, 9}, {t(K::Gamma)}, Rgba{0, 170, 231, 9}},
      {"invGamma decodes", Rgba{10, 128, 255, 9}, {t(K::InvGamma)}, Rgba{1, 55, 255, 9}},
      // A converted deck's shade: wrapped in the pair, it scales the encoded
      // values (0.46 of 102 and 204), where alone it scales linear light.
      {"shade inside gamma and invGamma", hex("0066CC"), {t(K::Gamma), t(K::Shade, 46275), t(K::InvGamma)},
       hex("002F5F")},
      {"shade alone", hex("0066CC"), {t(K::Shade, 46275)}, hex("004690")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The qualified name switches off argument-dependent lookup; the std::vector argument would
    // otherwise bring std::apply in as a candidate.
    EXPECT_EQ(sheetloom_color::apply(c.in, c.transforms), c.out);
  }
}

TEST(ColorTransforms, satOff_gives_a_grey_the_hue_of_red) {
  // A grey has no hue of its own and counts as hue 0, so added saturation turns it red: about 191
  // against 64. The margin of 100 leaves room for rounding, while green and blue must match
  // exactly.
  const Rgba tinted = sheetloom_color::apply(hex("808080"), std::vector{t(TransformKind::SatOff, 50000)});
  EXPECT_GT(tinted.r, tinted.g + 100);
  EXPECT_EQ(tinted.g, tinted.b);
}

TEST(ColorTransforms, are_named_by_their_exact_element_names) {
  EXPECT_EQ(ColorTransform::from_xml("lumMod", 75000), t(TransformKind::LumMod, 75000));
  EXPECT_EQ(ColorTransform::from_xml("hueOff", -60000), t(TransformKind::HueOff, -60000));
  // An element without a value reads as 0, so it equals a transform built with the default value.
  EXPECT_EQ(ColorTransform::from_xml("comp", std::nullopt), t(TransformKind::Comp, 0));
  EXPECT_EQ(ColorTransform::from_xml("blueMod", 1), t(TransformKind::BlueMod, 1));
  EXPECT_EQ(ColorTransform::from_xml("gamma", std::nullopt), t(TransformKind::Gamma, 0));
  EXPECT_EQ(ColorTransform::from_xml("invGamma", std::nullopt), t(TransformKind::InvGamma, 0));
  // Modifiers this model does not run are skipped by the caller.
  for (const char* name : {"LumMod", "lum", "hue", "sat", "red", "redOff", "Gamma", "invgamma", "", "alphaModFix"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ColorTransform::from_xml(name, 5));
  }
}

TEST(SchemeSlot, reads_the_seventeen_names_exactly) {
  EXPECT_EQ(SchemeSlot::from_xml("dk1"), SchemeSlot::Dk1);
  EXPECT_EQ(SchemeSlot::from_xml("accent1"), SchemeSlot::Accent1);
  EXPECT_EQ(SchemeSlot::from_xml("folHlink"), SchemeSlot::FolHlink);
  EXPECT_EQ(SchemeSlot::from_xml("tx2"), SchemeSlot::Tx2);
  EXPECT_EQ(SchemeSlot::from_xml("phClr"), SchemeSlot::PhClr);
  // Nothing is trimmed or case-folded here, unlike in Rgba::from_hex: "dk1 " with its trailing
  // space is refused.
  for (const char* name : {"Accent1", "accent7", "bg3", "", "phclr", "dk1 "}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SchemeSlot::from_xml(name));
  }
  // The round trip relies on PhClr being the last value and on the numbers having no gaps. A slot
  // added after it would go untested.
  for (int i = 0; i <= static_cast<int>(SchemeSlot::PhClr); ++i) {
    const SchemeSlot slot{static_cast<SchemeSlotValue>(i)};
    EXPECT_EQ(SchemeSlot::from_xml(slot.xml_name()), slot);
  }
}

TEST(ColorScheme, stores_only_the_twelve_theme_colours) {
  ColorScheme scheme;
  const ColorScheme before = scheme;
  // These five of the seventeen names have no colour of their own in the scheme, and setting one
  // must leave the scheme as it was.
  for (SchemeSlot alias : {SchemeSlot::Bg1, SchemeSlot::Tx1, SchemeSlot::Bg2, SchemeSlot::Tx2, SchemeSlot::PhClr}) {
    scheme.set(alias, hex("123456"));
  }
  EXPECT_EQ(scheme, before);
  scheme.set(SchemeSlot::FolHlink, hex("123456"));
  // FolHlink is the last stored slot, so its index 11 also pins the array order that get() relies
  // on.
  EXPECT_EQ(scheme.colors[11], hex("123456"));
  EXPECT_EQ(scheme.get(SchemeSlot::FolHlink), hex("123456"));
}

TEST(RgbaFromHex, reads_three_six_and_eight_digits) {
  struct Case {
    const char* text;
    std::optional<Rgba> want;
  };
  // Three digits are doubled, so "08f" is 00 88 FF, and eight digits end in alpha, so 80 is 128.
  // White space is trimmed before the # signs are dropped, which is why "# FFF" fails. Several
  // refused texts have an allowed length and must fail on their characters: "0x0FFF" and "+FF"
  // would suit a lenient number parser, and the letter U+00C4 takes two UTF-8 bytes, making that
  // text six bytes long.
  const Case cases[] = {
      {"#FFF", Rgba::opaque(255, 255, 255)},
      {"  ##ff8000 ", Rgba::opaque(255, 128, 0)},
      {"FF000080", Rgba{255, 0, 0, 128}},
      {"a1B2c3", Rgba::opaque(0xA1, 0xB2, 0xC3)},
      {"08f", Rgba::opaque(0, 0x88, 0xFF)},
      // Unicode white space is trimmed too: NBSP before, ideographic space after.
      {"\u00A0#abc\u3000", Rgba::opaque(0xAA, 0xBB, 0xCC)},
      {"12345", std::nullopt},
      {"GG0000", std::nullopt},
      {"# FFF", std::nullopt},
      {"FF\u00C400", std::nullopt},
      {"", std::nullopt},
      {"###", std::nullopt},
      {"FFFFFFF", std::nullopt},
      {"FFFFFFFFF", std::nullopt},
      {"0x0FFF", std::nullopt},
      {"+FF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Rgba::from_hex(c.text), c.want);
  }
}

TEST(RgbaFromF64, rounds_halves_up_and_clamps) {
  EXPECT_EQ(Rgba::from_f64(0.5, 0.5, 0.5, 1.0), (Rgba{128, 128, 128, 255}));
  // Out-of-range numbers clamp, but non-finite ones become 0, so an infinite alpha gives 0 and not
  // 255.
  EXPECT_EQ(Rgba::from_f64(kNaN, 1.7, -0.2, kInf), (Rgba{0, 255, 0, 0}));
  // Values on both sides of a half: 0.0019 * 255 is 0.48 and goes to 0, while 0.002 * 255 is 0.51
  // and goes to 1.
  EXPECT_EQ(Rgba::from_f64(1 / 255.0, 254.5 / 255, 0.0019, 0.002), (Rgba{1, 255, 0, 1}));
}

TEST(RgbaFromHsl, wraps_the_hue_and_passes_alpha) {
  EXPECT_EQ(Rgba::from_hsl(210, 0.5, 0.5, 255), (Rgba{64, 127, 191, 255}));
  // Green falls exactly on a half here; wrapped in turns as colorsys wraps
  // them, -150 and 570 round it up where 210 rounds it down.
  EXPECT_EQ(Rgba::from_hsl(-150, 0.5, 0.5, 255), (Rgba{64, 128, 191, 255}));
  EXPECT_EQ(Rgba::from_hsl(570, 0.5, 0.5, 255), (Rgba{64, 128, 191, 255}));
  EXPECT_EQ(Rgba::from_hsl(-240, 1, 0.5, 255), Rgba::opaque(0, 255, 0));
  EXPECT_EQ(Rgba::from_hsl(480, 1, 0.5, 255), Rgba::opaque(0, 255, 0));
  EXPECT_EQ(Rgba::from_hsl(0, 1, 0.5, 9), (Rgba{255, 0, 0, 9}));
  EXPECT_EQ(Rgba::from_hsl(123, 0, 0.5, 1), (Rgba{128, 128, 128, 1}));
  // Saturation and lightness clamp to 1, and full lightness is white whatever the hue.
  EXPECT_EQ(Rgba::from_hsl(0, 7, 3, 255), Rgba::opaque(255, 255, 255));
  EXPECT_EQ(Rgba::from_hsl(kNaN, kNaN, kNaN, 4), (Rgba{0, 0, 0, 4}));
  // An infinite hue cannot be wrapped and is taken as 0, which is red.
  EXPECT_EQ(Rgba::from_hsl(kInf, 1, 0.5, 255), Rgba::opaque(255, 0, 0));
}

// Python's colorsys (Debian's python3) is the reference: hls_to_rgb(h/360,
// l, s), each channel times 255 rounded half away from zero.
TEST(RgbaFromHsl, equals_python_colorsys_over_a_grid) {
  HUB_NEED("/usr/bin/python3");
  // repr prints enough digits for each double to read back unchanged, so the text between the
  // processes adds no error. Note that hls_to_rgb takes lightness before saturation, while the
  // printed line and from_hsl have saturation first.
  const auto out = run_peer(
      "/usr/bin/python3 -c \"import colorsys\n"
      "for h in (-150, 0, 15, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 359.5, 360, 570):\n"
      "  for s in (0, 0.1, 0.25, 0.5, 0.75, 0.9, 1):\n"
      "    for l in (0, 0.05, 0.25, 0.4, 0.5, 0.6, 0.75, 0.95, 1):\n"
      "      print(repr(h), repr(s), repr(l), *map(repr, colorsys.hls_to_rgb(h / 360, l, s)))\"");
  ASSERT_TRUE(out) << "python3 failed";
  std::istringstream lines(*out);
  double h, s, l, r, g, b;
  int count = 0;
  auto channel = [](double v) { return static_cast<int>(std::round(std::clamp(v, 0.0, 1.0) * 255)); };
  while (lines >> h >> s >> l >> r >> g >> b) {
    SCOPED_TRACE(testing::Message() << "h " << h << " s " << s << " l " << l);
    const Rgba got = Rgba::from_hsl(h, s, l, 255);
    EXPECT_EQ(got.r, channel(r));
    EXPECT_EQ(got.g, channel(g));
    EXPECT_EQ(got.b, channel(b));
    ++count;
  }
  // The read loop also ends at the first line it cannot parse. The full count of 1071 proves that
  // the whole grid was compared.
  EXPECT_EQ(count, 17 * 7 * 9);
}

TEST(RgbaLerp, mixes_every_channel_and_clamps_t) {
  const Rgba black = Rgba::opaque(0, 0, 0);
  const Rgba clear_white{255, 255, 255, 0};
  EXPECT_EQ(Rgba::lerp(black, clear_white, 0.5), (Rgba{128, 128, 128, 128}));
  EXPECT_EQ(Rgba::lerp(black, clear_white, 0.25), (Rgba{64, 64, 64, 191}));
  EXPECT_EQ(Rgba::lerp(black, clear_white, kNaN), black);
  // An infinite t gives the first colour, as NaN does, although a merely large t such as 2 clamps
  // to the second.
  EXPECT_EQ(Rgba::lerp(black, clear_white, kInf), black);
  EXPECT_EQ(Rgba::lerp(black, clear_white, -kInf), black);
  EXPECT_EQ(Rgba::lerp(black, clear_white, 2), clear_white);
  EXPECT_EQ(Rgba::lerp(black, clear_white, -1), black);
}

// One name per line, blank lines skipped. A file that cannot be opened gives an empty list, which
// the callers' count checks turn into a failure.
std::vector<std::string> standard_preset_names() {
  std::ifstream file(MODEL_TEST_DATA "/preset_color_names.txt");
  std::vector<std::string> names;
  for (std::string name; std::getline(file, name);) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(PresetColors, know_every_name_of_the_standard) {
  const auto names = standard_preset_names();
  ASSERT_EQ(names.size(), 190u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto color = preset(name);
    // Has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(color);
    EXPECT_EQ(color->a, 255);
  }
}

TEST(PresetColors, short_forms_equal_their_long_forms) {
  const std::pair<std::string_view, std::string_view> prefixes[] = {{"dk", "dark"}, {"lt", "light"}, {"med", "medium"}};
  int short_forms = 0;
  for (const std::string& name : standard_preset_names()) {
    for (const auto& [abbreviated, spelt] : prefixes) {
      // "darkBlue" starts with "d", not "dk"; "lime" and "medium…" are not short.
      if (!name.starts_with(abbreviated) || !std::isupper(static_cast<unsigned char>(name[abbreviated.size()])))
        continue;
      SCOPED_TRACE(name);
      // For example, "dkBlue" becomes "dark" + "Blue".
      const std::string long_form = std::string(spelt) + name.substr(abbreviated.size());
      EXPECT_EQ(preset(name), preset(long_form));
      ++short_forms;
    }
  }
  // The sums are the dk, lt and med names, 43 in all. Without this check, a prefix test that
  // matched nothing would pass.
  EXPECT_EQ(short_forms, 19 + 15 + 9);
}

TEST(PresetColors, refuse_other_spellings) {
  // Near misses: wrong case, a prefix put on a colour that has no such form, a scheme slot name,
  // and a trailing space.
  for (const char* name : {"Red", "RED", "aliceblue", "rebeccaPurple", "dkBlack", "ltBlack", "medRed", "darkgray", "",
                           "bg1", "windowText", "black "}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(preset(name));
  }
}

// npm's color-name is the reference for every long form: its keys are the
// CSS names, which are the standard's names in lower case.
TEST(PresetColors, equal_the_css_colours_of_npm_color_name) {
  HUB_NEED("node", "color-name");
  // Node resolves the bare import from the working directory, so the cd decides which node_modules
  // is used.
  const auto out = run_peer("cd '" NODE_TESTS_DIR
                            "' && node --input-type=module -e \""
                            "import names from 'color-name';"
                            "for (const [name, rgb] of Object.entries(names)) console.log(name, ...rgb);\"");
  ASSERT_TRUE(out) << "color-name is missing: run scripts/install-deps.sh";
  std::map<std::string, Rgba> css;
  std::istringstream lines(*out);
  std::string name;
  // Read as int because >> into an 8-bit type would take a single character instead of a number.
  int r, g, b;
  while (lines >> name >> r >> g >> b) {
    css[name] = Rgba::opaque(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
  }
  ASSERT_GT(css.size(), 140u);
  int compared = 0;
  for (const std::string& standard : standard_preset_names()) {
    const auto it = css.find(lower(standard));
    // The short forms have no CSS counterpart and are skipped here; the test of short forms ties
    // them to their long ones.
    if (it == css.end()) continue;
    SCOPED_TRACE(standard);
    EXPECT_EQ(preset(standard), it->second);
    ++compared;
  }
  // 190 names less the 43 short forms. The exact count keeps the skip above from hiding a long
  // name that stopped matching.
  EXPECT_EQ(compared, 147);
}

}  // namespace
}  // namespace sheetloom_color

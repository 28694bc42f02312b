// Paragraph shaping: run styles, the text a paragraph is made of, the face
// each grapheme gets, shaped glyphs against HarfBuzz itself, ligature
// shares, spacing, upright cells and bullets.
#include <gtest/gtest.h>

#include <hb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fonts/fallback.h"
#include "layout_fixture.h"
#include "text/bidi.h"
#include "text/para.h"

namespace sheetloom_text::para_test {

namespace model = sheetloom_model;
namespace mtext = sheetloom_model::text;
using model::Rgba;
using model::style::ColorRef;
using model::style::Fill;
using testing::LayoutDeck;
using testing::para;
using testing::run;
using testing::sans;

constexpr Rgba kRed = Rgba::opaque(255, 0, 0);
constexpr Rgba kBlue = Rgba::opaque(0, 0, 255);
constexpr Rgba kGreen = Rgba::opaque(0, 128, 0);

// One deck for the whole file: the context borrows it.
LayoutDeck& deck() {
  // Built on the first call and kept until the process ends, so what borrows its context stays
  // valid across tests. Tests that change the theme build a LayoutDeck of their own, because an
  // edit made here would carry over into the tests that run later.
  static LayoutDeck d;
  return d;
}

Style style_of(const mtext::RunProps& props, double scale = 1, std::optional<Rgba> override = std::nullopt) {
  return make_style(deck().ctx(), props, override, scale);
}

ParaShaped shaped(const std::vector<mtext::Paragraph>& paragraphs, std::size_t index = 0,
                  std::uint8_t upright = 0, const Fields* fields = &testing::no_fields(), double scale = 1,
                  bool numbered = false, std::uint32_t number = 0) {
  LayoutOptions options = testing::options({0, 0, 400, 300}, fields);
  return shape_para(deck().ctx(), deck().shape(), paragraphs, index, options, numbered, number, upright, scale);
}

// The vector built here is gone once the call returns, while tests go on reading the result.
// ParaShaped therefore has to own, or share ownership of, whatever it keeps from the paragraph.
ParaShaped shaped(const mtext::Paragraph& paragraph, std::uint8_t upright = 0) {
  return shaped(std::vector<mtext::Paragraph>{paragraph}, 0, upright);
}

// Takes one code point from each cell. A combining mark or a joiner has a cell of its own, so the
// result can be compared directly with the UTF-32 form of the paragraph text.
std::u32string chars_of(const ParaShaped& p) {
  std::u32string out;
  for (const Cell& c : p.cells) out.push_back(c.ch);
  return out;
}

// A cell holds an index into the paragraph's face list, not a face. Neither index is checked here,
// so tests assert the cell count before they ask for a cell's face. The reference is good only
// while the paragraph, or another owner, keeps the face alive.
const sheetloom_fonts::FontFace& face_of(const ParaShaped& p, std::size_t cell) { return *p.faces[p.cells[cell].face]; }

// Raw HarfBuzz over the same face: glyph ids and advances in font units.
std::vector<std::pair<std::uint32_t, std::int32_t>> hb_glyphs(const sheetloom_fonts::FontFace& face,
                                                              std::string_view text, std::string_view features) {
  hb_buffer_t* buffer = hb_buffer_create();
  // The length is passed explicitly because a string_view need not end in a zero byte.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  // Fills in direction, script and language from the text; hb_shape needs the direction set. For
  // right-to-left text HarfBuzz returns glyphs in visual order, so the comparisons here, which
  // walk both lists in step, use left-to-right strings.
  hb_buffer_guess_segment_properties(buffer);
  std::vector<hb_feature_t> list;
  std::size_t pos = 0;
  // Splits the list at commas: "-kern,-liga,-clig" becomes three features, each switched off over
  // the whole text. An empty list skips the loop, leaving HarfBuzz's default features on. An entry
  // HarfBuzz cannot parse is dropped without an error, so a misspelt feature would show up only as
  // differing glyphs.
  while (pos < features.size()) {
    std::size_t end = features.find(',', pos);
    if (end == std::string_view::npos) end = features.size();
    hb_feature_t f;
    if (hb_feature_from_string(features.data() + pos, static_cast<int>(end - pos), &f)) list.push_back(f);
    pos = end + 1;
  }
  hb_shape(face.shaper_ref(), buffer, list.data(), static_cast<unsigned>(list.size()));
  unsigned count = 0;
  // After shaping, the codepoint field holds a glyph id, no longer a character. Both arrays belong
  // to the buffer, so their values are copied out before the buffer is destroyed.
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, nullptr);
  std::vector<std::pair<std::uint32_t, std::int32_t>> out;
  for (unsigned i = 0; i < count; ++i) out.emplace_back(info[i].codepoint, position[i].x_advance);
  hb_buffer_destroy(buffer);
  return out;
}

// The glyphs of a paragraph laid end to end in logical order: (id, x).
std::vector<std::pair<std::uint32_t, double>> pen_positions(const ParaShaped& p) {
  std::vector<std::pair<std::uint32_t, double>> out;
  double pen = 0;
  // A glyph's x counts from the start of its own cell, and the pen moves by the cell's advance.
  // With cell advances 10 and 5 and both glyphs at x 0, the result is 0 and 10. Cells without
  // glyphs still move the pen, which keeps the later positions right after a ligature whose
  // advance is spread over several cells.
  for (std::size_t c = 0; c < p.cells.size(); ++c) {
    for (const PlacedGlyph& g : p.glyphs(c)) out.emplace_back(g.id, pen + g.x);
    pen += p.cells[c].advance;
  }
  return out;
}

// ------------------------------------------------------------ make_style

TEST(ParaStyle, size_is_scaled_then_clamped) {
  // The expected size is the run's size times the scale, held between 0.5 and 4000. So 2 pt at 0.1
  // would be 0.2 and is raised to 0.5. An unset, NaN or infinite size is first replaced by 18,
  // which is why infinity at scale 0.5 gives 9 and not the upper limit.
  struct Case {
    const char* what;
    std::optional<double> size;
    double scale;
    double want;
  } cases[] = {
      {"unset at half scale", std::nullopt, 0.5, 9},
      {"2 pt at a tenth", 2.0, 0.1, 0.5},
      {"40 pt unscaled", 40.0, 1, 40},
      {"too large", 9000.0, 1, 4000},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 1, 18},
      {"infinite", std::numeric_limits<double>::infinity(), 0.5, 9},
  };
  for (const Case& c : cases) {
    mtext::RunProps props = sans(0);
    props.size = c.size;
    EXPECT_DOUBLE_EQ(style_of(props, c.scale).size, c.want) << c.what;
  }
}

TEST(ParaStyle, synthetic_bold_and_italic_only_where_the_family_lacks_the_face) {
  struct Case {
    const char* family;
    bool bold;
    bool italic;
    bool want_bold;
    bool want_italic;
  } cases[] = {
      {"Liberation Sans", true, true, false, false},  // real Bold Italic
      {"Liberation Sans", true, false, false, false},
      {"Liberation Mono", true, false, true, false},  // only a Regular face in the folder
      {"Liberation Serif", false, true, false, true},  // no italic face in the folder
      {"Liberation Serif", true, false, false, false},
  };
  for (const Case& c : cases) {
    mtext::RunProps props = testing::font(c.family, 12);
    props.bold = c.bold;
    props.italic = c.italic;
    const Style s = style_of(props);
    EXPECT_EQ(s.synthetic_bold, c.want_bold) << c.family << " bold=" << c.bold;
    EXPECT_EQ(s.synthetic_italic, c.want_italic) << c.family << " italic=" << c.italic;
    // The style name records what the run asks for, not which face was found: bold Liberation Mono
    // is still named "Bold" although it is drawn from the Regular face with synthetic bold.
    EXPECT_EQ(s.style_name, c.bold && c.italic ? "Bold Italic" : c.bold ? "Bold" : c.italic ? "Italic" : "Regular");
    ASSERT_TRUE(s.face);
  }
}

TEST(ParaStyle, fill_gives_colour_fill_factor_and_gradient) {
  model::style::Gradient gradient;
  gradient.stops = {{ColorRef::rgb(kBlue), 0}, {ColorRef::rgb(kGreen), 1}};
  model::style::Gradient empty_gradient;
  // The colour and the fill factor are separate results. No fill sets the factor to 0, and an
  // override replaces the colour but leaves that 0, so hidden text stays hidden. A gradient also
  // yields a flat colour, its first stop, or opaque black when it has no stops.
  struct Case {
    const char* what;
    std::optional<Fill> fill;
    std::optional<Rgba> override;
    Rgba want_color;
    double want_factor;
    bool want_gradient;
  } cases[] = {
      {"no fill", Fill{Fill::NoFill{}}, std::nullopt, Rgba{}, 0, false},
      {"solid", Fill::solid(ColorRef::rgb(kRed)), std::nullopt, kRed, 1, false},
      {"gradient", Fill{gradient}, std::nullopt, kBlue, 1, true},
      {"gradient without stops", Fill{empty_gradient}, std::nullopt, Rgba::opaque(0, 0, 0), 1, true},
      {"override wins over solid", Fill::solid(ColorRef::rgb(kRed)), Rgba::opaque(0x59, 0x59, 0x59),
       Rgba::opaque(0x59, 0x59, 0x59), 1, false},
      {"override keeps no fill undrawn", Fill{Fill::NoFill{}}, kGreen, kGreen, 0, false},
  };
  for (const Case& c : cases) {
    mtext::RunProps props = sans(12);
    props.fill = c.fill;
    const Style s = style_of(props, 1, c.override);
    EXPECT_EQ(s.color, c.want_color) << c.what;
    EXPECT_EQ(s.fill_factor, c.want_factor) << c.what;
    EXPECT_EQ(s.paint.gradient.has_value(), c.want_gradient) << c.what;
    // With no underline colour of its own, the run's underline takes the resolved text colour,
    // including one that came from an override.
    EXPECT_EQ(s.underline_color, c.want_color) << c.what;
  }
  mtext::RunProps props = sans(12);
  props.fill = Fill{gradient};
  const Style s = style_of(props);
  ASSERT_TRUE(s.paint.gradient);
  // Stops are resolved to plain colours in their given order, which the comparison of whole
  // vectors checks together with their number.
  EXPECT_EQ(s.paint.gradient->stop_colors, (std::vector<Rgba>{kBlue, kGreen}));
}

TEST(ParaStyle, unset_fill_reads_the_text_colour_of_the_slide) {
  const Style s = style_of(sans(12));
  EXPECT_EQ(s.color, model::resolve::text_color(deck().ctx(), sans(12)));
  EXPECT_EQ(s.fill_factor, 1);
  // Guards the first comparison: two fully transparent colours would also be equal, so the
  // inherited colour has to be visible as well.
  EXPECT_NE(s.color.a, 0);
}

TEST(ParaStyle, underline_colour_of_its_own_survives_an_override) {
  mtext::RunProps props = sans(12);
  props.underline = "sng";
  props.underline_color = ColorRef::rgb(kBlue);
  // The override stands in for the text colour alone. The underline colour was set explicitly, so
  // it is not replaced, unlike the underline in the fill test, which follows the text.
  const Style s = style_of(props, 1, kGreen);
  EXPECT_EQ(s.color, kGreen);
  EXPECT_EQ(s.underline_color, kBlue);
}

TEST(ParaStyle, outline_needs_a_solid_line_and_keeps_its_width_unscaled) {
  struct Case {
    const char* what;
    std::optional<double> width;
    std::optional<Fill> fill;
    bool want_present;
    double want_width;
  } cases[] = {
      {"solid, no width", std::nullopt, Fill::solid(ColorRef::rgb(kRed)), true, 0.75},
      {"solid, 2 pt", 2.0, Fill::solid(ColorRef::rgb(kRed)), true, 2},
      {"no fill", 2.0, Fill{Fill::NoFill{}}, false, 0},
      {"line without fill", 2.0, std::nullopt, false, 0},
      {"width not a number", std::numeric_limits<double>::quiet_NaN(), Fill::solid(ColorRef::rgb(kRed)), true, 0.75},
  };
  for (const Case& c : cases) {
    mtext::RunProps props = sans(12);
    model::style::Line line;
    line.width = c.width;
    line.fill = c.fill;
    props.outline = line;
    // Every case is styled at scale 0.5, yet a 2 pt outline is expected to stay 2 pt. A missing or
    // NaN width becomes 0.75, also without scaling.
    const Style s = style_of(props, 0.5);
    // This has to be a fatal assertion, because the lines below read through the optional.
    ASSERT_EQ(s.paint.outline.has_value(), c.want_present) << c.what;
    if (c.want_present) {
      EXPECT_DOUBLE_EQ(s.paint.outline->width, c.want_width) << c.what;
      EXPECT_EQ(s.paint.outline->color, kRed) << c.what;
    }
  }
}

TEST(ParaStyle, shadow_and_glow_are_scaled) {
  model::style::Shadow shadow;
  shadow.color = ColorRef::rgb(kBlue);
  shadow.blur = 4;
  shadow.distance = 10;
  shadow.direction = 90;
  mtext::RunProps props = sans(12);
  props.outer_shadow = shadow;
  // At scale 0.5 the blur goes from 4 to 2 and the distance from 10 to 5. Direction 90 points
  // down: dx is 5 times cos 90, which floating point leaves a hair off zero, hence the tolerance,
  // and dy is 5.
  const Style s = style_of(props, 0.5);
  const auto* got = std::get_if<TextShadow>(&s.paint.effect);
  ASSERT_NE(got, nullptr);
  EXPECT_DOUBLE_EQ(got->blur, 2);
  EXPECT_NEAR(got->dx, 0, 1e-9);
  EXPECT_DOUBLE_EQ(got->dy, 5);
  EXPECT_EQ(got->color, kBlue);

  // A negative blur counts as none; direction 180 points left.
  props.outer_shadow->blur = -3;
  props.outer_shadow->direction = 180;
  const Style left = style_of(props, 1);
  const auto* l = std::get_if<TextShadow>(&left.paint.effect);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->blur, 0);
  EXPECT_NEAR(l->dx, -10, 1e-9);

  // An inner shadow is ignored; the glow shows instead.
  props.outer_shadow->inner = true;
  // The effect is a variant and holds one kind at a time. With the shadow now marked inner, the
  // glow takes the place, its radius scaled from 6 to 3.
  props.glow = model::style::Glow{ColorRef::rgb(kRed), 6};
  const Style glow = style_of(props, 0.5);
  const auto* g = std::get_if<TextGlow>(&glow.paint.effect);
  ASSERT_NE(g, nullptr);
  EXPECT_DOUBLE_EQ(g->radius, 3);
  EXPECT_EQ(g->color, kRed);

  // The inner shadow is still set here, so a glow of radius zero leaves nothing to draw and the
  // variant falls back to its empty state rather than to the shadow.
  props.glow->radius = 0;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(style_of(props).paint.effect));
}

TEST(ParaStyle, kerning_starts_at_the_scaled_threshold) {
  // The threshold is inclusive: 12 pt text kerns at a threshold of 12 and 11 pt text does not. A
  // threshold of zero means no kerning at all, not kerning at every size, so even 40 pt text stays
  // unkerned, just as with an unset threshold.
  struct Case {
    double size;
    std::optional<double> threshold;
    double scale;
    bool want;
  } cases[] = {
      {11, 12.0, 1, false}, {12, 12.0, 1, true},  {24, 12.0, 0.5, true},
      {10, 12.0, 0.5, false}, {40, 0.0, 1, false}, {40, std::nullopt, 1, false},
  };
  for (const Case& c : cases) {
    mtext::RunProps props = sans(c.size);
    props.kerning = c.threshold;
    EXPECT_EQ(style_of(props, c.scale).kerning, c.want) << c.size << " pt at scale " << c.scale;
  }
}

TEST(ParaStyle, spacing_baseline_language_link_and_caps) {
  // Spacing is a length and follows the scale, 4 becoming 2 at scale 0.5. The baseline shift stays
  // 0.3, unscaled. An empty language string reads as no language.
  mtext::RunProps props = sans(12);
  props.spacing = 4;
  props.baseline = 0.3;
  props.language = "";
  props.caps = mtext::Caps::Small;
  props.strike = mtext::Strike::Double;
  props.highlight = ColorRef::rgb(kGreen);
  const Style s = style_of(props, 0.5);
  EXPECT_DOUBLE_EQ(s.spacing, 2);
  EXPECT_DOUBLE_EQ(s.baseline, 0.3);
  EXPECT_FALSE(s.language);
  EXPECT_FALSE(s.link);
  EXPECT_EQ(s.caps, mtext::Caps::Small);
  EXPECT_EQ(s.strike, mtext::Strike::Double);
  EXPECT_EQ(s.highlight, kGreen);

  props.language = "he-IL";
  // A default-made hyperlink is enough: the style records that a click target is present, whatever
  // it holds. The infinite spacing set next must come out as 0, so that it cannot reach the
  // advances.
  props.click = mtext::Hyperlink{};
  props.spacing = std::numeric_limits<double>::infinity();
  const Style t = style_of(props);
  EXPECT_EQ(t.language, "he-IL");
  EXPECT_TRUE(t.link);
  EXPECT_EQ(t.spacing, 0);
}

TEST(ParaStyle, typefaces_come_through_the_theme) {
  // A deck of its own, because the shared one must keep its theme for the other tests. The edits
  // are all made before refresh() and the context is used after it; keep that order when adding
  // entries.
  LayoutDeck local;
  local.theme().fonts.minor.east_asian = "IPAGothic";
  local.theme().fonts.major.east_asian = "IPAPGothic";
  local.theme().fonts.minor.complex_script = "  ";
  local.theme().fonts.major.complex_script = "Noto Naskh Arabic";
  local.refresh();
  // The latin typeface decides between the minor and the major fonts for the slots the run leaves
  // unset: "+mj-lt" switches both the East Asian and the complex-script default to major. A
  // "+mj-ea" in the East Asian slot resolves to the major typeface but does not make the style
  // major. The minor complex-script entry is only blanks and counts as none.
  struct Case {
    const char* what;
    std::optional<std::string> latin;
    std::optional<std::string> ea;
    std::optional<std::string> sym;
    std::optional<std::string> want_ea;
    std::optional<std::string> want_cs;
    std::optional<std::string> want_sym;
    bool want_major;
  } cases[] = {
      {"minor defaults", std::nullopt, std::nullopt, std::nullopt, "IPAGothic", std::nullopt, std::nullopt, false},
      {"major defaults", "+mj-lt", std::nullopt, std::nullopt, "IPAPGothic", "Noto Naskh Arabic", std::nullopt, true},
      {"own typefaces", "Carlito", "Liberation Serif", "Wingdings", "Liberation Serif", std::nullopt, "Wingdings",
       false},
      {"theme reference as symbol", std::nullopt, "+mj-ea", "+mn-ea", "IPAPGothic", std::nullopt, "IPAGothic", false},
  };
  for (const Case& c : cases) {
    mtext::RunProps props;
    props.latin = c.latin;
    props.east_asian = c.ea;
    props.symbol = c.sym;
    const Style s = make_style(local.ctx(), props, std::nullopt, 1);
    EXPECT_EQ(s.east_asian, c.want_ea) << c.what;
    EXPECT_EQ(s.complex_script, c.want_cs) << c.what;
    EXPECT_EQ(s.symbol, c.want_sym) << c.what;
    EXPECT_EQ(s.major, c.want_major) << c.what;
  }
}

TEST(ParaStyle, underline_values_map_to_kind_and_pattern) {
  // Heavy variants change the kind and keep the pattern: "dash" and "dashHeavy" both have pattern
  // 1. The pattern tells dashed lines apart, from 0 for dotted to 4 for dot-dot-dash, and is 0 for
  // the other kinds. A value without a mapping of its own, such as "squiggle", is drawn as a
  // single underline rather than dropped.
  struct Case {
    std::optional<std::string> u;
    UnderlineKind kind;
    std::uint8_t pattern;
  } cases[] = {
      {std::nullopt, UnderlineKind::None, 0},
      {"none", UnderlineKind::None, 0},
      {"sng", UnderlineKind::Single, 0},
      {"words", UnderlineKind::Single, 0},
      {"squiggle", UnderlineKind::Single, 0},
      {"wavyDblHeavy", UnderlineKind::Single, 0},
      {"dbl", UnderlineKind::Double, 0},
      {"wavyDbl", UnderlineKind::Double, 0},
      {"heavy", UnderlineKind::Heavy, 0},
      {"dotted", UnderlineKind::Dashed, 0},
      {"dottedHeavy", UnderlineKind::DashedHeavy, 0},
      {"dash", UnderlineKind::Dashed, 1},
      {"dashHeavy", UnderlineKind::DashedHeavy, 1},
      {"dashLong", UnderlineKind::Dashed, 2},
      {"dashLongHeavy", UnderlineKind::DashedHeavy, 2},
      {"dotDash", UnderlineKind::Dashed, 3},
      {"dotDashHeavy", UnderlineKind::DashedHeavy, 3},
      {"dotDotDash", UnderlineKind::Dashed, 4},
      {"dotDotDashHeavy", UnderlineKind::DashedHeavy, 4},
      {"wavy", UnderlineKind::Wave, 0},
      {"wavyHeavy", UnderlineKind::WaveHeavy, 0},
  };
  for (const Case& c : cases) {
    const UnderlineStyle got = underline_of(c.u);
    EXPECT_EQ(got.kind, c.kind) << c.u.value_or("(unset)");
    EXPECT_EQ(got.pattern, c.pattern) << c.u.value_or("(unset)");
  }
}

// ------------------------------------------------------------ text

class AskingFields final : public Fields {
 public:
  // Knows the footer alone. For a date it has no answer, and the paragraph then keeps the text
  // stored in the field.
  std::optional<std::string> field(std::string_view type) const override {
    if (type == "footer") return "Foot";
    return std::nullopt;
  }
  // Answers a date only when the run has a language, naming it so the test can see that it
  // arrived. Without one the call goes on to field(), which returns nothing for a date; that is
  // how the case without a language ends up with the stored "x".
  std::optional<std::string> field_in(std::string_view type,
                                      std::optional<std::string_view> language) const override {
    if (type == "datetime1" && language) return "date in " + std::string(*language);
    return field(type);
  }
};

TEST(ParaText, runs_fields_and_breaks_make_the_paragraph_text) {
  const AskingFields asking;
  mtext::RunProps german = sans(18);
  german.language = "de-DE";
  // Without a slide a number field reads "1" and ignores its stored "7", while a date field keeps
  // its stored text. A null provider must behave like the one that has no fields. A line break
  // becomes a vertical tab in the text and takes a cell like any other character.
  struct Case {
    const char* what;
    mtext::Paragraph paragraph;
    const Fields* fields;
    std::string want;
  } cases[] = {
      {"slide number without a slide", para({testing::field("slidenum", "7")}), &testing::no_fields(), "1"},
      {"date without a slide", para({testing::field("datetime1", "1/2/2024")}), &testing::no_fields(), "1/2/2024"},
      {"date with its language", para({testing::field("datetime1", "x", german)}), &asking, "date in de-DE"},
      {"date without language falls back", para({testing::field("datetime1", "x")}), &asking, "x"},
      {"null provider reads as none", para({testing::field("slidenum", "7")}), nullptr, "1"},
      {"one line break", para({testing::line_break()}), &testing::no_fields(), "\v"},
      {"runs joined", para({run("ab"), testing::line_break(), run("c\xC3\xA9")}), &testing::no_fields(),
       "ab\vc\xC3\xA9"},
      {"bad bytes read as replacement", para({run("a\xFF")}), &testing::no_fields(), "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const ParaShaped p = shaped({c.paragraph}, 0, 0, c.fields);
    EXPECT_EQ(p.text, c.want) << c.what;
    EXPECT_EQ(chars_of(p), testing::utf32(c.want)) << c.what;
    // There is one offset more than there are cells, and the last equals the byte length of the
    // text. For "ab", a break and "cé" that means five cells, six offsets and a last offset of 6,
    // since the é takes two bytes.
    ASSERT_EQ(p.offsets.size(), p.cells.size() + 1) << c.what;
    EXPECT_EQ(p.offsets.back(), p.text.size()) << c.what;
  }
}

TEST(ParaText, cells_remember_their_run_and_the_end_style_is_the_first_runs) {
  // The runs differ in both size and typeface, so taking the end style from the last run would
  // show up as 30 and Carlito instead of 10 and Liberation Sans.
  const ParaShaped p = shaped(para({run("ab", sans(10)), run("c", testing::font("Carlito", 30))}));
  ASSERT_EQ(p.cells.size(), 3u);
  EXPECT_EQ(p.cells[0].style, 0u);
  EXPECT_EQ(p.cells[1].style, 0u);
  EXPECT_EQ(p.cells[2].style, 1u);
  ASSERT_EQ(p.styles.size(), 2u);
  EXPECT_EQ(p.end_size, 10);
  EXPECT_EQ(p.end_face->family, "Liberation Sans");
  EXPECT_EQ(face_of(p, 2).family, "Carlito");

  // With no runs, the end run supplies size and face. The offsets still hold a single 0, which
  // keeps the rule of one more offset than cells.
  mtext::Paragraph empty;
  empty.end_run = testing::font("Carlito", 28);
  const ParaShaped e = shaped(empty);
  EXPECT_TRUE(e.cells.empty());
  EXPECT_EQ(e.end_size, 28);
  EXPECT_EQ(e.end_face->family, "Carlito");
  EXPECT_EQ(e.offsets, std::vector<std::uint32_t>{0});
}

TEST(ParaText, an_index_past_the_end_gives_an_empty_paragraph) {
  // There is one paragraph and index 3 is asked for. The call has to return without reading past
  // the vector, and it still supplies an end face, as it does for a paragraph without runs.
  const ParaShaped p = shaped(std::vector<mtext::Paragraph>{para("abc")}, 3);
  EXPECT_TRUE(p.cells.empty());
  EXPECT_TRUE(p.end_face);
}

// ------------------------------------------------------------ faces

TEST(ParaFaces, neutral_graphemes_keep_the_face_before_them_within_one_run) {
  // Liberation Sans has no Arabic: the letters fall back, the space and
  // digit after them stay with that face, the Latin letter goes back.
  const ParaShaped p = shaped(para("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 1 a"));
  // Four Arabic letters, a space, the digit 1, another space and the Latin a. Cells 4 to 6 are the
  // neutral ones expected to stay with the Arabic face, and cell 7 is the letter that returns to
  // the run's own face.
  ASSERT_EQ(p.cells.size(), 8u);
  const std::string arabic = face_of(p, 0).family;
  EXPECT_NE(arabic, "Liberation Sans");
  EXPECT_TRUE(face_of(p, 0).covers(0x0633));
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(face_of(p, i).family, arabic) << i;
  EXPECT_EQ(face_of(p, 7).family, "Liberation Sans");

  // The same space in a run of its own gets its own look-up.
  const ParaShaped split = shaped(para({run("\xD8\xB3\xD9\x84"), run(" ")}));
  // The space is cell 2. It opens a new run, so the fallback face of the letters before it is not
  // carried over. The face list then holds exactly two entries, the fallback and Liberation Sans.
  ASSERT_EQ(split.cells.size(), 3u);
  EXPECT_EQ(face_of(split, 0).family, arabic);
  EXPECT_EQ(face_of(split, 2).family, "Liberation Sans");
  EXPECT_EQ(split.faces.size(), 2u);
}

TEST(ParaFaces, east_asian_slot_uses_the_east_asian_typeface) {
  mtext::RunProps props = sans(18);
  props.east_asian = "IPAPGothic";
  const ParaShaped p = shaped(para({run("a\xE6\x97\xA5\xE6\x9C\xAC", props)}));
  ASSERT_EQ(p.cells.size(), 3u);
  EXPECT_EQ(face_of(p, 0).family, "Liberation Sans");
  EXPECT_EQ(face_of(p, 1).family, "IPAPGothic");
  EXPECT_EQ(face_of(p, 2).family, "IPAPGothic");

  // The same ideograph with the other typeface. If the run's choice were ignored and some fixed
  // fallback used, that face could not match both names, so one of the two checks would fail.
  props.east_asian = "IPAGothic";
  const ParaShaped q = shaped(para({run("a\xE6\x97\xA5", props)}));
  EXPECT_EQ(face_of(q, 1).family, "IPAGothic");
}

TEST(ParaFaces, complex_script_and_theme_script_typefaces_come_before_the_runs_own_face) {
  // Liberation Sans draws Hebrew itself; the typefaces asked for come first.
  LayoutDeck local;
  local.theme().fonts.minor.scripts = {{"Hebr", "DejaVu Sans"}};
  local.refresh();
  LayoutOptions options = testing::options({0, 0, 400, 300});
  // Shapes two Hebrew letters, a space and a Latin a, and returns the families of cells 0 and 3.
  // The second family shows that a typeface chosen for Hebrew does not spill over to the Latin
  // letter.
  auto family_of_first = [&](mtext::RunProps props) {
    const std::vector<mtext::Paragraph> ps{para({run("\xD7\xA9\xD7\x9C a", std::move(props))})};
    const ParaShaped p = shape_para(local.ctx(), local.shape(), ps, 0, options, false, 0, 0, 1);
    return std::pair(p.faces[p.cells[0].face]->family, p.faces[p.cells[3].face]->family);
  };
  mtext::RunProps own = sans(18);
  EXPECT_EQ(family_of_first(own), std::pair(std::string("DejaVu Sans"), std::string("Liberation Sans")));
  // The run's own complex-script typeface is tried ahead of the theme's entry for Hebrew, and both
  // come ahead of the run's latin face. With an unavailable name in first place, the theme's
  // DejaVu Sans is used again.
  own.complex_script = "Noto Sans Hebrew";
  EXPECT_EQ(family_of_first(own), std::pair(std::string("Noto Sans Hebrew"), std::string("Liberation Sans")));
  // A typeface the machine lacks is skipped.
  own.complex_script = "No Such Hebrew";
  EXPECT_EQ(family_of_first(own).first, "DejaVu Sans");

  // The control case on the shared deck: with no Hebrew typeface asked for, Liberation Sans draws
  // the letters, so the other families above did not come from a fallback for missing glyphs.
  const ParaShaped plain = shaped(para({run("\xD7\xA9\xD7\x9C", sans(18))}));
  EXPECT_EQ(face_of(plain, 0).family, "Liberation Sans");
}

// The font's bytes with one more table (tag `tag`, a few bytes of
// content) in its directory, which stays sorted by tag.
std::vector<std::uint8_t> with_table(std::vector<std::uint8_t> font, const char (&tag)[5]) {
  // Font files store numbers with the high byte first, whatever the machine, so values are put
  // together byte by byte. The shift binds more tightly than the bitwise or.
  auto be16 = [&](std::size_t at) { return std::uint32_t{font[at]} << 8 | font[at + 1]; };
  auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
  auto put32 = [&](std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  const std::uint32_t count = be16(4);
  const std::uint32_t new_tag = std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
                                std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint8_t(tag[3]);
  // The file starts with a 12-byte header, whose bytes 4 and 5 hold the table count, followed by
  // one 16-byte record per table: tag, checksum, offset and length. The header is copied and its
  // count raised by one before the records are rewritten.
  std::vector<std::uint8_t> out(font.begin(), font.begin() + 12);
  out[4] = static_cast<std::uint8_t>((count + 1) >> 8);
  out[5] = static_cast<std::uint8_t>(count + 1);
  // The directory grows by one 16-byte record, and the new table goes after all the old data at
  // the next multiple of four. A font of 1001 bytes ends at 1017 after the shift, so the new table
  // starts at 1020.
  std::size_t data_end = font.size() + 16;
  data_end = (data_end + 3) & ~std::size_t{3};
  bool placed = false;
  auto add_record = [&](std::uint32_t t, std::uint32_t offset, std::uint32_t length) {
    const std::size_t at = out.size();
    out.resize(at + 16);
    put32(out, at, t);
    put32(out, at + 4, 0);
    put32(out, at + 8, offset);
    put32(out, at + 12, length);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * i;
    const std::uint32_t t = be32(record);
    // Comparing tags as unsigned numbers gives the same order as comparing their four bytes. The
    // new record goes in before the first larger tag, and the flag keeps it from being added again
    // at later records.
    if (!placed && new_tag < t) {
      add_record(new_tag, static_cast<std::uint32_t>(data_end), 4);
      placed = true;
    }
    // Offsets count from the start of the file, so each old table moves back by the 16 bytes the
    // directory gained. Its length stays as it was.
    add_record(t, be32(record + 8) + 16, be32(record + 12));
  }
  // Reached without a placement when the new tag sorts after all the old ones, or when the font
  // has no tables.
  if (!placed) add_record(new_tag, static_cast<std::uint32_t>(data_end), 4);
  // Copies everything behind the old directory unchanged. The resize that follows fills the
  // alignment gap and the four bytes of the new table with zeros. For the 1001-byte font the
  // result goes from 1017 to 1024 bytes: three of padding and four of content.
  out.insert(out.end(), font.begin() + 12 + 16 * count, font.end());
  out.resize(data_end + 4, 0);
  return out;
}

// What a test run in a child process reports a failed expectation with.
using Check = std::function<void(bool ok, const char* what)>;

// Runs `body` in a child process of its own, for tests that add faces to the
// process-wide font database, and expects every check it makes to hold; a
// failed check is named on the child's standard error.
void expect_in_child(const std::function<void(const Check&)>& body) {
  // In this style GoogleTest starts the test program afresh and runs just the one test in it,
  // instead of forking the current state. The child therefore does not inherit faces that earlier
  // tests added to the font database.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An ordinary expectation failing in the child would not count as a failure in the parent. The
  // body reports through the check callback instead, and the number of failures becomes the exit
  // code the parent tests for.
  EXPECT_EXIT(
      {
        int failures = 0;
        const Check check = [&](bool ok, const char* what) {
          if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
          }
        };
        body(check);
        std::exit(failures == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A colour face drawing an emoji keeps the space after it from following
// it. Runs in a child process: the other tests have no colour face.
TEST(ParaFaces, a_colour_face_is_not_kept_for_the_neutral_grapheme_after_it) {
  expect_in_child([](const Check& check) {
        std::ifstream file(std::string(LAYOUT_FONT_DIR) + "/DejaVuSans.ttf", std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::vector<std::uint8_t>> buffers;
        // The copy keeps the glyphs and names of DejaVu Sans and gains a small COLR table. That is
        // enough for the face to count as a colour face, as the check on cell 0 below expects.
        buffers.push_back(with_table(std::move(bytes), "COLR"));
        check(testing::fonts().add_fonts(std::move(buffers)) == 1, "the colour copy loads");
        // U+263A with the emoji selector, then a space and a letter.
        const ParaShaped p = shaped(para({run("\xE2\x98\xBA\xEF\xB8\x8F a", sans(18))}));
        check(p.cells.size() == 4, "four cells");
        // A failed check does not stop the body, so the count is tested again before cells are
        // indexed; otherwise a short paragraph would be read out of range.
        if (p.cells.size() == 4) {
          check(face_of(p, 0).is_color(), "the emoji is drawn by the colour face");
          // Without this the test would prove little: the space could have left the colour face
          // merely because that face cannot draw it. Since it can, the new look-up must come from
          // the rule about colour faces.
          check(face_of(p, 0).covers(U' '), "the colour face has a space");
          check(face_of(p, 2).family == "Liberation Sans", "the space looks its face up again");
          check(!face_of(p, 2).is_color(), "the space's face is no colour face");
        }
  });
}

// ------------------------------------------------------------ shaping

TEST(ParaShaping, glyphs_match_harfbuzz_advances_with_kerning_and_ligatures_off) {
  struct Case {
    const char* family;
    const char* text;
    double size;
  } cases[] = {
      {"Liberation Sans", "AVA Wave, office", 18},
      {"Carlito", "office affine", 24},
      {"Carlito", "Tj AV", 12},
  };
  for (const Case& c : cases) {
    mtext::RunProps props = testing::font(c.family, c.size);
    props.kerning = 0;  // the theme's default text kerns from 12 pt
    const ParaShaped p = shaped(para({run(c.text, props)}));
    const sheetloom_fonts::FontFace& face = face_of(p, 0);
    ASSERT_EQ(face.family, c.family);
    // Paragraph shaping turns ligatures off for plain Latin text, and the threshold of zero above
    // turns kerning off. HarfBuzz has to be given the same features, or its glyph count and
    // positions would differ.
    const auto want = hb_glyphs(face, c.text, "-kern,-liga,-clig");
    const auto got = pen_positions(p);
    ASSERT_EQ(got.size(), want.size()) << c.text;
    // The pen adds up whole font units and is scaled only for the comparison. In a face of 2048
    // units per em, a pen of 1024 at 18 pt is 9 pt.
    double pen = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first) << c.text << " glyph " << i;
      EXPECT_NEAR(got[i].second, pen * c.size / face.units_per_em, 1e-9) << c.text << " glyph " << i;
      pen += want[i].second;
    }
  }
}

TEST(ParaShaping, ligatures_stay_off_in_latin_unless_an_emoji_sequence_shares_the_range) {
  const ParaShaped plain = shaped(para({run("office", testing::font("Carlito", 24))}));
  EXPECT_EQ(plain.glyph_store.size(), 6u);
  // Each letter starts its own cluster, so six glyphs here are six separate letters and not a
  // ligature plus something else.
  for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(plain.cells[c].cluster_start, c);

  // A zero-width joiner keeps ligatures: "ffi" becomes one cluster of three
  // graphemes.
  const ParaShaped joined = shaped(para({run("office\xE2\x80\x8D", testing::font("Carlito", 24))}));
  // Only kerning is switched off for the reference this time, so HarfBuzz applies its default
  // ligatures. The text is seven characters long, and fewer than seven glyphs shows that some were
  // joined.
  const auto want = hb_glyphs(face_of(joined, 0), "office\xE2\x80\x8D", "-kern");
  EXPECT_EQ(joined.glyph_store.size(), want.size());
  EXPECT_LT(joined.glyph_store.size(), 7u);
  // Cells 1 to 3 are f, f and i. The later two point back to cell 1, which alone carries the
  // ligature's glyph; the others have a glyph count of zero. Code that walks glyphs cell by cell
  // relies on this to avoid drawing the ligature three times.
  EXPECT_EQ(joined.cells[2].cluster_start, 1u);
  EXPECT_EQ(joined.cells[3].cluster_start, 1u);
  EXPECT_EQ(joined.cells[1].glyph_count, 1u);
  EXPECT_EQ(joined.cells[2].glyph_count, 0u);
}

TEST(ParaShaping, kerning_follows_the_threshold) {
  // Returns the width of "AV" divided by the font size, so that results at 11 and 12 pt can be
  // compared. Below the threshold the width equals the unkerned one; at 12 pt the pair must be
  // narrower by more than a twentieth of an em.
  auto width_of = [](double size, double threshold) {
    mtext::RunProps props = sans(size);
    props.kerning = threshold;
    const ParaShaped p = shaped(para({run("AV", props)}));
    return (p.cells[0].advance + p.cells[1].advance) / size;
  };
  EXPECT_DOUBLE_EQ(width_of(11, 12), width_of(11, 0));
  EXPECT_LT(width_of(12, 12), width_of(11, 12) - 0.05);
}

TEST(ParaShaping, small_caps_lower_case_letters_are_capitals_at_four_fifths) {
  mtext::RunProps props = sans(20);
  props.caps = mtext::Caps::Small;
  const ParaShaped p = shaped(para({run("Hello", props)}));
  const sheetloom_fonts::FontFace& face = face_of(p, 0);
  // The factor from font units to points at the full 20 pt. The literal is an integer, so the
  // division depends on units_per_em being a floating-point value.
  const double k = 20 / face.units_per_em;
  ASSERT_EQ(p.cells.size(), 5u);
  EXPECT_EQ(p.glyphs(0)[0].id, face.glyph_for('H'));
  EXPECT_NEAR(p.cells[0].advance, face.advance(face.glyph_for('H')) * k, 1e-9);
  // The typed capital H keeps the full 20 pt, while "ello" is drawn with the glyphs of E, L, L and
  // O at 0.8 of that, 16 pt. The cells remain those of the typed letters, one for each.
  const char32_t upper[] = {'E', 'L', 'L', 'O'};
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(p.glyphs(i)[0].id, face.glyph_for(upper[i - 1])) << i;
    EXPECT_NEAR(p.cells[i].advance, face.advance(face.glyph_for(upper[i - 1])) * k * 0.8, 1e-9) << i;
  }

  // All caps keeps the full size; a baseline shift shrinks glyphs to 0.66.
  props.caps = mtext::Caps::All;
  props.baseline = 0.3;
  const ParaShaped q = shaped(para({run("e", props)}));
  EXPECT_EQ(q.glyphs(0)[0].id, face.glyph_for('E'));
  // The 0.66 of a shifted baseline applies to the advance too: E is set as if at 13.2 pt. All caps
  // adds no reduction of its own, otherwise the factor would be smaller.
  EXPECT_NEAR(q.cells[0].advance, face.advance(face.glyph_for('E')) * k * 0.66, 1e-9);
}

TEST(ParaShaping, combining_marks_join_their_base_cluster) {
  const ParaShaped p = shaped(para("e\xCC\x81x"));
  // The text is e, a combining acute accent and x. The accent has a cell with no advance that
  // belongs to cluster 0, whether or not the font draws the pair as one glyph, so x starts its
  // cluster at cell 2.
  ASSERT_EQ(p.cells.size(), 3u);
  EXPECT_TRUE(p.cells[0].grapheme_start);
  EXPECT_FALSE(p.cells[1].grapheme_start);
  EXPECT_EQ(p.cells[1].cluster_start, 0u);
  EXPECT_EQ(p.cells[1].advance, 0);
  EXPECT_GT(p.cells[0].advance, 0);
  EXPECT_EQ(p.cells[2].cluster_start, 2u);

  // Plain ASCII: every character starts a grapheme but LF after CR.
  const ParaShaped crlf = shaped(para("a\r\nb\n\r"));
  // The cells are a, CR, LF, b, LF, CR. Only the LF at index 2 continues a grapheme; in the
  // reversed pair at the end, both characters start one.
  const bool want[] = {true, true, false, true, true, true};
  ASSERT_EQ(crlf.cells.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(crlf.cells[i].grapheme_start, want[i]) << i;
}

TEST(ParaShaping, right_to_left_text_gets_odd_levels) {
  mtext::RunProps hebrew = sans(18);
  hebrew.language = "he-IL";
  mtext::ParaProps rtl;
  rtl.rtl = true;
  const ParaShaped p = shaped(para({run("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12", hebrew)}, rtl));
  ASSERT_EQ(p.cells.size(), 7u);
  EXPECT_TRUE(p.rtl);
  // Only the four Hebrew letters are checked for an odd level. Digits inside right-to-left text
  // take an even level, because they are still read from left to right.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p.cells[i].level & 1, 1) << i;
  // Advances stay positive in right-to-left text too: direction is carried by the level and not by
  // the sign of the advance.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_GT(p.cells[i].advance, 0) << i;
  const ParaShaped ltr = shaped(para("abc"));
  for (const Cell& c : ltr.cells) EXPECT_EQ(c.level, 0);
}

TEST(ParaShaping, levels_of_left_to_right_text_agree_with_the_bidi_module) {
  // Most strings hold only characters that stay at level 0 in a left-to-right paragraph: digits,
  // separators, brackets, accented letters. The last two add a Hebrew letter followed by a digit
  // and an Arabic-Indic digit, which raise the level. The bidi module supplies the expected level
  // for each code point.
  const char* texts[] = {"abc 123", "1.5% -2", "(a) [b] {c}", "\xC3\xA9 \xC3\xBC \xC3\x9F", "\t+-*/ 42,0",
                         "a \xD7\xA9 1", "12 \xD9\xA3"};
  for (const char* text : texts) {
    const ParaShaped p = shaped(para(text));
    const std::u32string chars = testing::utf32(text);
    const std::vector<std::uint8_t> want = bidi::levels_lang(chars, false, std::vector<bool>(chars.size()));
    std::vector<std::uint8_t> got;
    for (const Cell& c : p.cells) got.push_back(c.level);
    EXPECT_EQ(got, want) << text;
  }
}

TEST(ParaShaping, ligature_advance_is_shared_among_its_graphemes) {
  const ParaShaped p = shaped(para({run("office\xE2\x80\x8D", testing::font("Carlito", 24))}));
  ASSERT_EQ(p.cells[1].glyph_count, 1u);
  const sheetloom_fonts::FontFace& face = face_of(p, 1);
  const auto want = hb_glyphs(face, "office\xE2\x80\x8D", "-kern");
  ASSERT_GE(want.size(), 2u);
  // Glyph 0 is the o, so glyph 1 is the ligature, and this is its whole advance in points.
  const double w = want[1].second * 24 / face.units_per_em;
  const double shares[] = {p.cells[1].advance, p.cells[2].advance, p.cells[3].advance};
  EXPECT_NEAR(shares[0] + shares[1] + shares[2], w, 1e-9);
  const std::vector<std::int32_t> carets = sheetloom_fonts::fallback::ligature_carets(face, p.glyphs(1)[0].id);
  // How the advance is divided depends on the font. With carets at 300 and 650 units the first two
  // graphemes would get 300 and 350 and the third the rest. With fewer than two carets, three
  // graphemes cannot be separated that way, and each gets a third. In both branches the shares
  // must add up to the full advance.
  if (carets.size() >= 2) {
    const double k = 24 / face.units_per_em;
    EXPECT_NEAR(shares[0], carets[0] * k, 1e-9);
    EXPECT_NEAR(shares[1], (carets[1] - carets[0]) * k, 1e-9);
  } else {
    for (double s : shares) EXPECT_NEAR(s, w / 3, 1e-9);
  }
}

// Adds one of the font library's fixture fonts to the process's database;
// the number of faces added.
std::size_t load_fixture(const char* name) {
  // A file that cannot be opened leaves the buffer empty and raises no error here. Callers notice
  // by checking the returned count, or by asserting the family of the face they get.
  std::ifstream file(std::string(FONT_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::uint8_t>> buffers;
  buffers.push_back(std::move(bytes));
  return testing::fonts().add_fonts(std::move(buffers));
}

// The fixture whose ligatures carry GDEF carets (a family no other test
// asks for).
void load_caret_fixture() {
  // The static makes the load happen once per process, however often the function is called. The
  // count is not looked at; the caret test asserts the family instead, which fails if the fixture
  // did not load.
  static const std::size_t loaded = load_fixture("carets.ttf");
  (void)loaded;
}

TEST(ParaShaping, ligature_shares_follow_the_gdef_carets) {
  load_caret_fixture();
  // The carets, in font units: f_i at 300; f_l at 300 (and a contour-point
  // caret without a coordinate); f_f_i at -20, 300 and 600. A caret before
  // the glyph gives its grapheme nothing rather than a negative share.
  struct Case {
    const char* text;
    // 300 units are 3.0 at 10 pt, so the em is 1000 units. For "ffi" the caret at -20 gives the
    // first f nothing, the second f runs from 0 to 300, and the i takes the rest of the 850 units,
    // 5.5. Three graphemes need two carets, so the one at 600 is not used. The last 0 in each row
    // is the joiner that keeps ligatures on.
    std::vector<double> want;  // advances of the cells, points at 10 pt
  } cases[] = {
      {"fi\xE2\x80\x8D", {3.0, 2.5, 0}},
      {"fl\xE2\x80\x8D", {3.0, 2.5, 0}},
      {"ffi\xE2\x80\x8D", {0, 3.0, 5.5, 0}},
  };
  for (const Case& c : cases) {
    mtext::RunProps props = testing::font("Fixture Carets", 10);
    props.kerning = 0;
    const ParaShaped p = shaped(para({run(c.text, props)}));
    ASSERT_EQ(face_of(p, 0).family, "Fixture Carets") << c.text;
    ASSERT_EQ(p.cells.size(), c.want.size()) << c.text;
    ASSERT_GT(p.cells[0].glyph_count, 0u) << c.text;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_NEAR(p.cells[i].advance, c.want[i], 1e-9) << c.text << " cell " << i;
      EXPECT_EQ(p.cells[i].cluster_start, 0u) << c.text << " cell " << i;
    }
  }
}

TEST(ParaShaping, character_spacing_goes_to_every_drawn_grapheme_and_space) {
  mtext::RunProps props = sans(20);
  props.spacing = 3;
  const ParaShaped base = shaped(para({run("a\xCC\x81 b", sans(20))}));
  const ParaShaped spaced = shaped({para({run("a\xCC\x81 b", props)})}, 0, 0, &testing::no_fields(), 0.5);
  // The same text at the same scale without spacing, so that the differences are the spacing
  // alone: 3 scaled to 1.5 for the accented letter, the space and the b. The accent's own cell
  // gets none, otherwise one visible letter would be spaced twice.
  const ParaShaped half = shaped({para({run("a\xCC\x81 b", sans(20))})}, 0, 0, &testing::no_fields(), 0.5);
  ASSERT_EQ(spaced.cells.size(), 4u);
  const double want_extra[] = {1.5, 0, 1.5, 1.5};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(spaced.cells[i].advance - half.cells[i].advance, want_extra[i], 1e-9) << i;
  }
  EXPECT_NEAR(half.cells[0].advance * 2, base.cells[0].advance, 1e-9);
}

TEST(ParaShaping, script_resolution_agrees_with_the_font_library) {
  // The samples cover an empty text, text of neutral characters alone, neutrals before and between
  // scripts, marks shared by several scripts, an emoji with a joiner, and Hangul, Thai, Devanagari
  // and a full-width letter. The font library's resolver gives the expected answer, so the two
  // must be changed together.
  const char* texts[] = {
      "", "123 ,.", "abc def", "1. \xE6\x97\xA5\xE6\x9C\xAC", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 12 abc",
      "\xE3\x80\x81 x", "\xD7\xA9\xD7\x9C abc \xCE\xB1\xCE\xB2 \xD0\xB6", "\xD9\x80\xD9\x8B a",
      "\xF0\x9F\x98\x80 a\xE2\x80\x8D", "\xEA\xB0\x80 \xE0\xB8\x81 \xE0\xA4\x95 \xEF\xBC\xA1",
  };
  for (const char* text : texts) {
    const std::u32string chars = testing::utf32(text);
    EXPECT_EQ(resolve_scripts(chars), sheetloom_fonts::script::resolve(chars)) << text;
  }
}

// ------------------------------------------------------------ upright text

TEST(ParaUpright, mode_one_marks_east_asian_graphemes_only) {
  const ParaShaped p = shaped(para("a\xE6\x97\xA5\xE3\x80\x82 \xEA\xB0\x80"), 1);
  // The cells are a, an ideograph, the ideographic full stop, a space and a Hangul syllable. The
  // full stop counts as East Asian and stands upright; the Latin letter and the space do not.
  ASSERT_EQ(p.cells.size(), 5u);
  const bool want[] = {false, true, true, false, true};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(p.cells[i].upright, want[i]) << i;
  const ParaShaped none = shaped(para("a\xE6\x97\xA5"), 0);
  for (const Cell& c : none.cells) EXPECT_FALSE(c.upright);
}

TEST(ParaUpright, mode_two_centres_every_visible_cluster_in_one_em) {
  const ParaShaped natural = shaped(para("iW b"), 0);
  const ParaShaped p = shaped(para("iW b"), 2);
  ASSERT_EQ(p.cells.size(), 4u);
  const bool want[] = {true, true, false, true};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p.cells[i].upright, want[i]) << i;
    if (want[i]) {
      // One em is the 18 pt size of the text. The glyph is shifted by half of what its natural
      // width leaves over, so one 4 pt wide would start at 7. The space is not upright and keeps
      // its natural advance.
      EXPECT_DOUBLE_EQ(p.cells[i].advance, 18) << i;
      EXPECT_NEAR(p.glyphs(i)[0].x, (18 - natural.cells[i].advance) / 2, 1e-9) << i;
    } else {
      EXPECT_DOUBLE_EQ(p.cells[i].advance, natural.cells[i].advance) << i;
    }
  }
}

// ------------------------------------------------------------ bullets

mtext::ParaProps numbered(std::string scheme, std::uint32_t start) {
  mtext::ParaProps props;
  props.bullet = mtext::Bullet{mtext::Bullet::AutoNum{std::move(scheme), start}};
  return props;
}

TEST(ParaBullets, auto_numbers_count_from_the_start_value) {
  // A counted number is start plus position minus one: 5 and 3 give 7. When not counted, the start
  // value is shown and the position, 9 here, is ignored. Start 0 is raised to 1, so position 2
  // gives b. In the last row the sum exceeds 32 bits and stays at the largest value, where
  // wrapping round would print 32765.
  struct Case {
    const char* what;
    std::string scheme;
    std::uint32_t start;
    bool counted;
    std::uint32_t number;
    std::string want;
  } cases[] = {
      {"third from five", "arabicPeriod", 5, true, 3, "7."},
      {"not counted", "arabicPeriod", 5, false, 9, "5."},
      {"start zero reads one", "alphaLcParenR", 0, true, 2, "b)"},
      {"roman", "romanUcPeriod", 1, true, 4, "IV."},
      {"overflow", "arabicPlain", 32767, true, 4294967295u, "4294967295"},
  };
  for (const Case& c : cases) {
    const ParaShaped p =
        shaped({para("item", 18, numbered(c.scheme, c.start))}, 0, 0, &testing::no_fields(), 1, c.counted, c.number);
    ASSERT_TRUE(p.bullet) << c.what;
    EXPECT_EQ(p.bullet->text, c.want) << c.what;
    ASSERT_TRUE(p.bullet->style.face) << c.what;
    EXPECT_EQ(p.bullet->style.face->family, "Liberation Sans") << c.what;
  }
}

TEST(ParaBullets, character_bullets_take_font_colour_and_size_overrides) {
  mtext::ParaProps props;
  props.bullet = mtext::Bullet::character("\xE2\x80\x93");
  props.bullet_font = "Carlito";
  props.bullet_color = ColorRef::rgb(kRed);
  props.bullet_size = 0.5;
  const ParaShaped p = shaped({para({run("x", sans(20))}, props)}, 0, 0, &testing::no_fields(), 0.5);
  ASSERT_TRUE(p.bullet);
  EXPECT_EQ(p.bullet->text, "\xE2\x80\x93");
  EXPECT_EQ(p.bullet->style.face->family, "Carlito");
  EXPECT_EQ(p.bullet->style.color, kRed);
  // Two factors of one half apply: the 20 pt run becomes 10 pt at the layout scale, and the bullet
  // is half of that. The bullet size is a share of the text size and not a size in points.
  EXPECT_DOUBLE_EQ(p.bullet->style.size, 5);

  // Without overrides the bullet looks like the first run.
  mtext::ParaProps plain;
  plain.bullet = mtext::Bullet::character("\xE2\x80\xA2");
  const ParaShaped q = shaped(para({run("x", testing::font("Carlito", 30))}, plain));
  ASSERT_TRUE(q.bullet);
  EXPECT_EQ(q.bullet->text, "\xE2\x80\xA2");
  EXPECT_EQ(q.bullet->style.face->family, "Carlito");
  EXPECT_DOUBLE_EQ(q.bullet->style.size, 30);
}

TEST(ParaBullets, symbol_font_bullets_become_standard_characters_where_the_font_is_missing) {
  mtext::ParaProps props;
  props.bullet = mtext::Bullet::character("\xC2\xA7");  // Wingdings' small square
  props.bullet_font = "Wingdings";
  const ParaShaped p = shaped(para({run("x", sans(20))}, props));
  ASSERT_TRUE(p.bullet);
  // Text and face change together. The byte code means a small square only in Wingdings, so
  // without that font the bullet becomes U+25AA and needs a face that really has that character.
  EXPECT_EQ(p.bullet->text, "\xE2\x96\xAA");
  EXPECT_TRUE(p.bullet->style.face->covers(0x25AA));
}

// With a Wingdings face in the database. It runs in a child process of its
// own: the other tests expect Wingdings to be missing.
TEST(ParaBullets, installed_symbol_fonts_draw_their_own_characters) {
  expect_in_child([](const Check& check) {
        check(load_fixture("wingdings.ttf") == 1, "the fixture loads");
        mtext::ParaProps props;
        props.bullet = mtext::Bullet::character("\xC2\xA7");  // the small square's byte code
        props.bullet_font = "Wingdings";
        mtext::RunProps symbols = sans(20);
        symbols.symbol = "Wingdings";
        // The run holds U+F0A7, a private-use character, followed by x. The symbol typeface must
        // take the first and leave the letter to the run's own face. The bullet starts from the
        // byte code 0xA7 and is expected to turn into the same U+F0A7.
        const ParaShaped p = shaped(para({run("\xEF\x82\xA7x", symbols)}, props));
        check(p.bullet.has_value(), "a bullet");
        if (p.bullet) {
          check(p.bullet->text == "\xEF\x82\xA7", "the bullet is the font's own private-use character");
          check(p.bullet->style.face->family == "Wingdings", "the bullet is drawn by Wingdings");
        }
        check(p.cells.size() == 2, "two cells");
        if (p.cells.size() == 2) {
          check(face_of(p, 0).family == "Wingdings", "the symbol code is drawn by the symbol typeface");
          check(face_of(p, 1).family == "Liberation Sans", "the letter keeps the run's face");
          check(p.glyphs(0).size() == 1 && p.glyphs(0)[0].id == face_of(p, 0).glyph_for(0xF0A7),
                "the symbol's own glyph");
        }
  });
}

// Faces are remembered between paragraphs; a family added to the database
// afterwards must still be found. In a child process of its own: the
// fixture family stays unloaded for the tests that run before the caret test.
TEST(ParaShaping, faces_added_to_the_database_are_found_by_the_next_paragraph) {
  expect_in_child([](const Check& check) {
        const mtext::RunProps props = testing::font("Fixture Carets", 10);
        // Twice: the first look-up may itself fill the font catalogue.
        shaped(para({run("fi", props)}));
        const ParaShaped before = shaped(para({run("fi", props)}));
        check(!before.cells.empty() && face_of(before, 0).family != "Fixture Carets", "a substitute before");
        check(load_fixture("carets.ttf") == 1, "the fixture loads");
        const ParaShaped after = shaped(para({run("fi", props)}));
        check(!after.cells.empty() && face_of(after, 0).family == "Fixture Carets", "the new family after");
        // The style's face is checked apart from the cell's face above. Both have to notice the
        // enlarged database, and a stale style face would not show in the cells alone.
        check(!after.styles.empty() && after.styles[0].face && after.styles[0].face->family == "Fixture Carets",
              "the run's own face is the new family");
  });
}

TEST(ParaBullets, no_bullet_picture_or_unset_give_none) {
  mtext::ParaProps none;
  none.bullet = mtext::Bullet{mtext::Bullet::NoBullet{}};
  mtext::ParaProps picture;
  picture.bullet = mtext::Bullet{mtext::Bullet::Picture{}};
  // A picture bullet gives no text bullet, so here it looks the same as an explicit "no bullet"
  // and as a paragraph that sets nothing.
  for (const mtext::ParaProps& props : {none, picture, mtext::ParaProps{}}) {
    EXPECT_FALSE(shaped(para("x", 18, props)).bullet);
  }
}

TEST(ParaBullets, an_empty_paragraph_still_gets_its_bullet_from_the_end_run) {
  mtext::Paragraph empty;
  empty.props = numbered("arabicPeriod", 1);
  empty.end_run = testing::font("Carlito", 28);
  // Start 1 at position 4 gives 4. There is no first run to copy from, so the bullet takes its 28
  // pt from the end run.
  const ParaShaped p = shaped({empty}, 0, 0, &testing::no_fields(), 1, true, 4);
  ASSERT_TRUE(p.bullet);
  EXPECT_EQ(p.bullet->text, "4.");
  EXPECT_DOUBLE_EQ(p.bullet->style.size, 28);
}

TEST(ParaBullets, hostile_sizes_stay_finite) {
  mtext::ParaProps props;
  props.bullet = mtext::Bullet::character("\xE2\x80\xA2");
  props.bullet_size = std::numeric_limits<double>::quiet_NaN();
  // Four bad values at once: an infinite size and baseline, a NaN spacing and a NaN bullet size.
  // One that got through would spread, because positions are running sums and a NaN advance makes
  // all later ones NaN. Hence each cell and each glyph is checked.
  mtext::RunProps bad = sans(0);
  bad.size = std::numeric_limits<double>::infinity();
  bad.spacing = std::numeric_limits<double>::quiet_NaN();
  bad.baseline = std::numeric_limits<double>::infinity();
  const ParaShaped p = shaped(para({run("ab", bad)}, props));
  ASSERT_TRUE(p.bullet);
  EXPECT_TRUE(std::isfinite(p.bullet->style.size));
  for (const Cell& c : p.cells) EXPECT_TRUE(std::isfinite(c.advance));
  for (const PlacedGlyph& g : p.glyph_store) {
    EXPECT_TRUE(std::isfinite(g.x));
    EXPECT_TRUE(std::isfinite(g.y));
  }
}

// ------------------------------------------------------------ measure_str

TEST(ParaMeasure, width_is_the_sum_of_advances_at_the_size) {
  const auto face = testing::face("Liberation Sans");
  ASSERT_EQ(face->family, "Liberation Sans");
  struct Case {
    const char* text;
    double size;
  } cases[] = {{"12.", 18}, {"iv)", 10}, {"\xE2\x80\xA2", 24}, {"", 12}};
  for (const Case& c : cases) {
    const Measured m = measure_str(*face, c.text, c.size);
    // No features are switched off in the reference, so measure_str is held to HarfBuzz's
    // defaults, unlike paragraph text with its ligatures off.
    const auto want = hb_glyphs(*face, c.text, "");
    ASSERT_EQ(m.glyphs.size(), want.size()) << c.text;
    double pen = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(m.glyphs[i].first, want[i].first) << c.text;
      // The second value of a glyph is where it starts, not its advance, so the first is at 0 and
      // the total shows up only in the width. Empty text has no glyphs and a width of 0.
      EXPECT_NEAR(m.glyphs[i].second, pen * c.size / face->units_per_em, 1e-9) << c.text;
      pen += want[i].second;
    }
    EXPECT_NEAR(m.width, pen * c.size / face->units_per_em, 1e-9) << c.text;
  }
  // A NaN size must give a width of zero, not a NaN that would pass into whatever is placed after
  // the measured text.
  EXPECT_EQ(measure_str(*face, "ab", std::numeric_limits<double>::quiet_NaN()).width, 0);
}

}  // namespace sheetloom_text::para_test

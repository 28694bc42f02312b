/*
 * Checks the built-in themes and the lookups a theme offers for colours and fonts. The tests tie
 * the default theme, the list of built-in themes and the shared format scheme to one another, so a
 * change to one that misses the others shows up. Later tests look into single format entries and
 * resolve font names, first through theme references and then by script.
 */
#include "model/theme.h"

#include <gtest/gtest.h>

namespace sheetloom_model {
namespace {

using sheetloom_color::TransformKind;

TEST(Theme, default_is_the_first_builtin_theme) {
  const std::vector<Theme> themes = theme::builtin_themes();
  ASSERT_EQ(themes.size(), 8u);
  const Theme standard = theme::default_theme();
  // Compares the whole theme by value, so the first place in the list is reserved for the default
  // and reordering the list would fail here.
  EXPECT_EQ(standard, themes.front());
  EXPECT_EQ(standard.name, "Slide editor");
  EXPECT_EQ(standard.colors.name, "Slide editor");
  EXPECT_EQ(standard.fonts.name, "Slide editor");
  EXPECT_EQ(standard.colors.get(SchemeSlot::Accent1), Rgba::opaque(0x2E, 0x6F, 0xD8));
  EXPECT_EQ(standard.fonts.major.latin, "Inter");
  EXPECT_EQ(standard.fonts.minor.latin, "Inter");
  EXPECT_FALSE(standard.kept_xml);
}

TEST(Theme, builtin_themes_share_the_default_format) {
  const FormatScheme format = theme::default_format();
  EXPECT_EQ(format.name, "Slide editor");
  EXPECT_EQ(format.fills.size(), 3u);
  EXPECT_EQ(format.lines.size(), 3u);
  EXPECT_EQ(format.effects.size(), 3u);
  EXPECT_EQ(format.background_fills.size(), 3u);
  for (const Theme& theme : theme::builtin_themes()) {
    // Built-in themes differ in colours and fonts but share one format, so editing the default
    // format changes the look of all of them.
    EXPECT_EQ(theme.format, format) << theme.name;
    EXPECT_TRUE(theme.fonts.major.east_asian.empty());
    EXPECT_TRUE(theme.fonts.minor.scripts.empty());
  }
  // Nocturne is dark: its "dark" slot holds white.
  EXPECT_EQ(theme::builtin_themes()[4].colors.get(SchemeSlot::Dk1), Rgba::opaque(255, 255, 255));
  EXPECT_EQ(theme::builtin_themes()[7].colors.get(SchemeSlot::FolHlink), Rgba::opaque(0x8B, 0x5C, 0xF6));
}

TEST(Theme, default_format_entries) {
  const FormatScheme format = theme::default_format();
  const auto* gradient = format.fills[2].get_if<Fill::Gradient>();
  // An ASSERT is needed because get_if gives null when the fill is of another kind, and the lines
  // below dereference the pointer.
  ASSERT_NE(gradient, nullptr);
  ASSERT_EQ(gradient->stops.size(), 2u);
  EXPECT_EQ(gradient->kind, style::GradientKind(style::GradientKind::Linear{90, false}));
  // The comparison covers order as well as values. Colour transforms are applied in sequence, so
  // swapping two of them can give a different colour.
  const std::vector<ColorTransform> first{{TransformKind::LumMod, 105000}, {TransformKind::SatMod, 103000}};
  EXPECT_EQ(gradient->stops[0].color.transforms, first);
  EXPECT_EQ(gradient->stops[1].position, 1.0);
  EXPECT_EQ(format.lines[1].width, 1.0);
  EXPECT_FALSE(format.lines[1].dash);
  EXPECT_TRUE(format.effects[0].empty());
  ASSERT_TRUE(format.effects[2].outer_shadow);
  EXPECT_EQ(format.effects[2].outer_shadow->alignment, "t");
  EXPECT_FALSE(format.effects[2].outer_shadow->rotate_with_shape);
  const auto* tinted = format.background_fills[1].get_if<Fill::Solid>();
  ASSERT_NE(tinted, nullptr);
  EXPECT_EQ(tinted->color.transforms.front(), (ColorTransform{TransformKind::Tint, 95000}));
}

TEST(Theme, font_references_give_the_scheme_typefaces_exactly) {
  const Theme paper = theme::builtin_themes()[5];
  struct Case {
    std::string_view name;
    std::string_view typeface;
  };
  // "+mj" refers to the major font and "+mn" to the minor one. A valid reference to an unset
  // typeface, such as "+mj-ea", gives an empty string and not the reference itself. Anything else
  // comes back unchanged: ordinary font names, an unknown suffix, and also "+MJ-LT", since
  // references are case-sensitive.
  for (const Case& c : std::initializer_list<Case>{{"+mj-lt", "Playfair Display"},
                                                   {"+mn-lt", "Lato"},
                                                   {"+mj-ea", ""},
                                                   {"+mn-cs", ""},
                                                   {"+MJ-LT", "+MJ-LT"},
                                                   {"+mj-xx", "+mj-xx"},
                                                   {"Georgia", "Georgia"},
                                                   {"", ""}}) {
    EXPECT_EQ(paper.font(c.name), c.typeface) << c.name;
  }
}

TEST(Theme, script_fonts_ignore_case_and_skip_empty_typefaces) {
  FontSet set;
  // Three entries match "jpan" when case is ignored. The first is skipped because its typeface is
  // empty, the "JPAN" entry wins, and the last is not reached. If an empty typeface were accepted,
  // it would hide the usable font behind it.
  set.scripts = {{"Jpan", ""}, {"Hang", "Malgun"}, {"JPAN", "Meiryo"}, {"jpan", "MS Gothic"}};
  EXPECT_EQ(set.script("jpan"), "Meiryo");
  EXPECT_EQ(set.script("hang"), "Malgun");
  EXPECT_FALSE(set.script("Arab"));
  // The built-in minor font has no script entries, so the lookup gives no value and the caller has
  // to choose a fallback itself.
  EXPECT_FALSE(theme::default_theme().fonts.minor.script("Jpan"));
}

}  // namespace
}  // namespace sheetloom_model

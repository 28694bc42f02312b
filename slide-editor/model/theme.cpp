/*
 * Builds the built-in themes from a constant table of names, typefaces and hex colours, and
 * resolves font references and script tags to typeface names. One table row goes through build,
 * which fills a Theme and attaches the styles from default_format, so built-in themes differ in
 * name, colours and typefaces but not in styles. Those styles mostly use a placeholder colour plus
 * transforms, which lets one set of fills and lines serve different colours.
 */
#include "model/theme.h"

#include <array>
#include <utility>

namespace sheetloom_model {

namespace {

// Comparing the sizes first keeps b[i] in range. Bytes outside A to Z are compared unchanged, so
// "JPAN" equals "jpan" while accented letters must match byte for byte.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

ColorRef placeholder_colour(std::initializer_list<ColorTransform> transforms) {
  ColorRef colour = ColorRef::scheme(SchemeSlot::PhClr);
  colour.transforms.assign(transforms);
  return colour;
}

constexpr ColorTransform lum_mod(std::int32_t v) { return {sheetloom_color::TransformKind::LumMod, v}; }
constexpr ColorTransform sat_mod(std::int32_t v) { return {sheetloom_color::TransformKind::SatMod, v}; }

Fill linear_gradient(ColorRef from, ColorRef to) {
  style::Gradient gradient;
  gradient.kind = style::GradientKind::Linear{90, false};
  gradient.rotate_with_shape = true;
  gradient.stops.push_back({std::move(from), 0});
  gradient.stops.push_back({std::move(to), 1});
  return gradient;
}

struct BuiltinRow {
  std::string_view name;
  std::string_view major;
  std::string_view minor;
  // build copies these by index into the theme's colour array, so their order must be that array's
  // slot order.
  std::array<std::string_view, 12> colors;
};

// The first row is also what default_theme builds, so reordering the rows changes the default. The
// array size must follow the row count, or missing rows would be filled with empty text.
constexpr std::array<BuiltinRow, 8> kBuiltins{{
    {"Slide editor",
     "Inter",
     "Inter",
     {"000000", "FFFFFF", "1E2B3C", "EDEBE7", "2E6FD8", "F26B1D", "2EA36F", "8A5CD8", "D83F6B", "E3B21C", "2E6FD8",
      "7A5BA6"}},
    {"Harbor",
     "Merriweather",
     "Open Sans",
     {"0B1F2A", "FFFFFF", "12384D", "E4EEF2", "1B7FA6", "36B3A8", "F2C14E", "F78154", "5D576B", "8AA29E", "1B7FA6",
      "5D576B"}},
    {"Ember",
     "Montserrat",
     "Lato",
     {"1A1A1A", "FFFCF7", "3D2B1F", "F6EDE3", "D9480F", "F59F00", "A61E4D", "5C940D", "1971C2", "862E9C", "D9480F",
      "862E9C"}},
    {"Meadow",
     "Merriweather",
     "Open Sans",
     {"14281D", "FFFFFF", "2D4A37", "EEF5EE", "4C9A2A", "A4C639", "2F6F4E", "E9B44C", "9B2915", "50A2A7", "2F6F4E",
      "9B2915"}},
    // Dark: the "dark" slots hold the light colours, so the default colour
    // map gives dark backgrounds and light text.
    {"Nocturne",
     "Inter",
     "Inter",
     {"FFFFFF", "121826", "F2F4F8", "1E2638", "7C5CFF", "00C2A8", "FF6B9A", "FFC53D", "4DA3FF", "B2F35F", "7C5CFF",
      "FF6B9A"}},
    {"Paper",
     "Playfair Display",
     "Lato",
     {"262626", "FFFFFF", "404040", "F2F2F2", "595959", "8C8C8C", "C0504D", "4F81BD", "9BBB59", "F79646", "4F81BD",
      "8064A2"}},
    {"Coral Reef",
     "Poppins",
     "Nunito Sans",
     {"0F2A33", "FFFFFF", "0E4D64", "FDF1EC", "FF6F59", "254441", "43AA8B", "B2B09B", "EF3054", "3F88C5", "3F88C5",
      "EF3054"}},
    {"Slate",
     "Roboto",
     "Roboto",
     {"111827", "FFFFFF", "374151", "F3F4F6", "6366F1", "0EA5E9", "10B981", "F59E0B", "EF4444", "8B5CF6", "6366F1",
      "8B5CF6"}},
}};

Theme build(const BuiltinRow& row) {
  Theme theme;
  theme.name = row.name;
  theme.colors.name = row.name;
  for (std::size_t i = 0; i < row.colors.size(); ++i) {
    // Text that from_hex does not accept becomes opaque black, so a mistyped table colour raises
    // no error.
    theme.colors.colors[i] = Rgba::from_hex(row.colors[i]).value_or(Rgba::opaque(0, 0, 0));
  }
  theme.fonts.name = row.name;
  // The East Asian and complex-script typefaces stay empty, so font("+mj-ea") on a built-in theme
  // returns empty text.
  theme.fonts.major.latin = row.major;
  theme.fonts.minor.latin = row.minor;
  theme.format = theme::default_format();
  return theme;
}

}  // namespace

std::optional<std::string> FontSet::script(std::string_view tag) const {
  for (const ScriptFont& font : scripts) {
    // An entry with an empty typeface does not end the search: with {"Jpan", ""} before {"jpan",
    // "X"}, the tag "Jpan" gives "X".
    if (!font.typeface.empty() && equal_ignoring_ascii_case(font.script, tag)) return font.typeface;
  }
  return std::nullopt;
}

std::string Theme::font(std::string_view name) const {
  // The length test comes first so that the fixed positions exist. For "+mn-ea", positions 1 and 2
  // give "mn", the body set, and the text from position 4 gives "ea". A reference such as "+mj-xx"
  // matches no case and is returned as it came.
  if (name.size() == 6 && name[0] == '+' && name[3] == '-') {
    const FontSet* set = name.substr(1, 2) == "mj" ? &fonts.major : name.substr(1, 2) == "mn" ? &fonts.minor : nullptr;
    const std::string_view script = name.substr(4);
    if (set && script == "lt") return set->latin;
    if (set && script == "ea") return set->east_asian;
    if (set && script == "cs") return set->complex_script;
  }
  return std::string(name);
}

namespace theme {

FormatScheme default_format() {
  FormatScheme format;
  format.name = "Slide editor";
  // Style references count into these lists from 1, so the order of the pushes matters: this solid
  // fill is number 1 and the gradients are 2 and 3.
  format.fills.push_back(Fill::solid(placeholder_colour({})));
  format.fills.push_back(
      linear_gradient(placeholder_colour({lum_mod(110000), sat_mod(103000)}), placeholder_colour({lum_mod(92000)})));
  format.fills.push_back(
      linear_gradient(placeholder_colour({lum_mod(105000), sat_mod(103000)}), placeholder_colour({lum_mod(80000)})));
  for (double width : {0.75, 1.0, 1.5}) {
    Line line;
    line.width = width;
    line.fill = Fill::solid(placeholder_colour({}));
    format.lines.push_back(std::move(line));
  }
  // Two default-constructed entries come first, which puts the shadowed entry pushed below at
  // position 3.
  format.effects.resize(2);
  style::Shadow shadow;
  // Fixed black rather than the placeholder, so the shadow does not take on the colour of the
  // reference that uses it.
  shadow.color = ColorRef::rgb(Rgba::opaque(0, 0, 0)).with({sheetloom_color::TransformKind::Alpha, 40000});
  shadow.blur = 6;
  shadow.distance = 3;
  shadow.direction = 90;
  shadow.alignment = "t";
  shadow.rotate_with_shape = false;
  Effects shadowed;
  shadowed.outer_shadow = std::move(shadow);
  format.effects.push_back(std::move(shadowed));
  format.background_fills.push_back(Fill::solid(placeholder_colour({})));
  format.background_fills.push_back(
      Fill::solid(placeholder_colour({{sheetloom_color::TransformKind::Tint, 95000}, sat_mod(170000)})));
  format.background_fills.push_back(
      linear_gradient(placeholder_colour({lum_mod(102000), sat_mod(103000)}), placeholder_colour({lum_mod(85000)})));
  return format;
}

std::vector<Theme> builtin_themes() {
  std::vector<Theme> themes;
  themes.reserve(kBuiltins.size());
  for (const BuiltinRow& row : kBuiltins) themes.push_back(build(row));
  return themes;
}

Theme default_theme() { return build(kBuiltins.front()); }

}  // namespace theme

}  // namespace sheetloom_model

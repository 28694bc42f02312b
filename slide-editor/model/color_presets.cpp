// DrawingML's preset colours: every name of the standard's list. The long
// forms are the CSS named colours in camel case; the short forms dk…, lt…
// and med… name the same colours as their dark…, light… and medium… forms.
#include <algorithm>

#include "model/color.h"

namespace sheetloom_color {
namespace preset_colors {

// One row of the long-form table. The name views a string literal, so a row owns nothing and the
// whole table can be built and checked at compile time.
struct NamedColor {
  std::string_view name;
  std::uint32_t rgb;  // 0xRRGGBB
};

// Sorted by bytes for the binary search.
constexpr NamedColor kLongForms[] = {
    {"aliceBlue", 0xF0F8FF},
    {"antiqueWhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedAlmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueViolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlyWood", 0xDEB887},
    {"cadetBlue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerBlue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkBlue", 0x00008B},
    {"darkCyan", 0x008B8B},
    {"darkGoldenrod", 0xB8860B},
    {"darkGray", 0xA9A9A9},
    {"darkGreen", 0x006400},
    {"darkGrey", 0xA9A9A9},
    {"darkKhaki", 0xBDB76B},
    {"darkMagenta", 0x8B008B},
    {"darkOliveGreen", 0x556B2F},
    {"darkOrange", 0xFF8C00},
    {"darkOrchid", 0x9932CC},
    {"darkRed", 0x8B0000},
    {"darkSalmon", 0xE9967A},
    {"darkSeaGreen", 0x8FBC8F},
    {"darkSlateBlue", 0x483D8B},
    {"darkSlateGray", 0x2F4F4F},
    {"darkSlateGrey", 0x2F4F4F},
    {"darkTurquoise", 0x00CED1},
    {"darkViolet", 0x9400D3},
    {"deepPink", 0xFF1493},
    {"deepSkyBlue", 0x00BFFF},
    {"dimGray", 0x696969},
    {"dimGrey", 0x696969},
    {"dodgerBlue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralWhite", 0xFFFAF0},
    {"forestGreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostWhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenYellow", 0xADFF2F},
    {"grey", 0x808080},
    {"honeydew", 0xF0FFF0},
    {"hotPink", 0xFF69B4},
    {"indianRed", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderBlush", 0xFFF0F5},
    {"lawnGreen", 0x7CFC00},
    {"lemonChiffon", 0xFFFACD},
    {"lightBlue", 0xADD8E6},
    {"lightCoral", 0xF08080},
    {"lightCyan", 0xE0FFFF},
    {"lightGoldenrodYellow", 0xFAFAD2},
    {"lightGray", 0xD3D3D3},
    {"lightGreen", 0x90EE90},
    {"lightGrey", 0xD3D3D3},
    {"lightPink", 0xFFB6C1},
    {"lightSalmon", 0xFFA07A},
    {"lightSeaGreen", 0x20B2AA},
    {"lightSkyBlue", 0x87CEFA},
    {"lightSlateGray", 0x778899},
    {"lightSlateGrey", 0x778899},
    {"lightSteelBlue", 0xB0C4DE},
    {"lightYellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limeGreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumAquamarine", 0x66CDAA},
    {"mediumBlue", 0x0000CD},
    {"mediumOrchid", 0xBA55D3},
    {"mediumPurple", 0x9370DB},
    {"mediumSeaGreen", 0x3CB371},
    {"mediumSlateBlue", 0x7B68EE},
    {"mediumSpringGreen", 0x00FA9A},
    {"mediumTurquoise", 0x48D1CC},
    {"mediumVioletRed", 0xC71585},
    {"midnightBlue", 0x191970},
    {"mintCream", 0xF5FFFA},
    {"mistyRose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajoWhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldLace", 0xFDF5E6},
    {"olive", 0x808000},
    {"oliveDrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangeRed", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"paleGoldenrod", 0xEEE8AA},
    {"paleGreen", 0x98FB98},
    {"paleTurquoise", 0xAFEEEE},
    {"paleVioletRed", 0xDB7093},
    {"papayaWhip", 0xFFEFD5},
    {"peachPuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderBlue", 0xB0E0E6},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"rosyBrown", 0xBC8F8F},
    {"royalBlue", 0x4169E1},
    {"saddleBrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandyBrown", 0xF4A460},
    {"seaGreen", 0x2E8B57},
    {"seaShell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyBlue", 0x87CEEB},
    {"slateBlue", 0x6A5ACD},
    {"slateGray", 0x708090},
    {"slateGrey", 0x708090},
    {"snow", 0xFFFAFA},
    {"springGreen", 0x00FF7F},
    {"steelBlue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whiteSmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowGreen", 0x9ACD32},
};

// Holds only the accepted short spellings, not their colours. The value comes from the matching
// long form, so dkGray and darkGray cannot drift apart. A name added here needs its expanded form
// in kLongForms, or the lookup yields nothing. It must also go in at its sorted place, because
// short_form searches this list by halving.
constexpr std::string_view kShortForms[] = {
    "dkBlue",       "dkCyan",      "dkGoldenrod",  "dkGray",       "dkGreen",           "dkGrey",
    "dkKhaki",      "dkMagenta",   "dkOliveGreen", "dkOrange",     "dkOrchid",          "dkRed",
    "dkSalmon",     "dkSeaGreen",  "dkSlateBlue",  "dkSlateGray",  "dkSlateGrey",       "dkTurquoise",
    "dkViolet",     "ltBlue",      "ltCoral",      "ltCyan",       "ltGoldenrodYellow", "ltGray",
    "ltGreen",      "ltGrey",      "ltPink",       "ltSalmon",     "ltSeaGreen",        "ltSkyBlue",
    "ltSlateGray",  "ltSlateGrey", "ltSteelBlue",  "ltYellow",     "medAquamarine",     "medBlue",
    "medOrchid",    "medPurple",   "medSeaGreen",  "medSlateBlue", "medSpringGreen",    "medTurquoise",
    "medVioletRed",
};

// Orders rows by name alone for the compile-time check. It has to agree with the order long_form
// searches in, which is plain string_view comparison by byte and therefore case-sensitive.
constexpr bool by_name(const NamedColor& a, const NamedColor& b) { return a.name < b.name; }
// A row inserted out of order would make the binary search miss names that are present, so the
// build stops here instead. Equal neighbours still pass: the check proves order, not uniqueness.
static_assert(std::ranges::is_sorted(kLongForms, by_name));
static_assert(std::ranges::is_sorted(kShortForms));

// Finds the first row whose name is not less than the one asked for, then confirms that it is an
// exact match. Case counts: "Red" sorts before "aliceBlue", lands on the first row and is
// rejected, and so is an empty name.
std::optional<Rgba> long_form(std::string_view name) {
  const auto* it = std::ranges::lower_bound(kLongForms, name, {}, &NamedColor::name);
  // lower_bound gives an insertion point, not a match. "blu" stops at "blue" and fails the name
  // comparison, while a name sorting after "yellowGreen" gives the end, which must be tested
  // before the row is read.
  if (it == std::end(kLongForms) || it->name != name) return std::nullopt;
  // Each cast keeps the low eight bits of the shifted value. For coral, 0xFF7F50, the shift by 16
  // gives 0xFF, the shift by 8 gives 0xFF7F and is cut to 0x7F, and the last cast leaves 0x50.
  return Rgba::opaque(static_cast<std::uint8_t>(it->rgb >> 16), static_cast<std::uint8_t>(it->rgb >> 8),
                      static_cast<std::uint8_t>(it->rgb));
}

// "dkSeaGreen" to "darkSeaGreen" and so on; only for names on the list, so
// that "dkBlack" stays unknown.
std::optional<Rgba> short_form(std::string_view name) {
  // Membership is tested before any expansion. Without this, swapping prefixes alone would accept
  // any dk, lt or med name whose long form exists, whether or not the short form is listed.
  if (!std::ranges::binary_search(kShortForms, name)) return std::nullopt;
  // The three abbreviations start with different letters, so at most one matches a given name and
  // their order here does not matter.
  constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"dk", "dark"}, {"lt", "light"}, {"med", "medium"}};
  for (const auto& [abbreviated, spelt] : kPrefixes) {
    if (!name.starts_with(abbreviated)) continue;
    // The expanded name is put together on the stack, avoiding an allocation per lookup. The
    // longest result from the present list is "lightGoldenrodYellow" with 20 characters, so 32
    // leaves room.
    char expanded[32];
    const std::string_view rest = name.substr(abbreviated.size());
    // Keeps the two copies below inside the buffer if a much longer name is ever listed. Such a
    // name is then reported as unknown rather than cut short.
    if (spelt.size() + rest.size() > sizeof expanded) return std::nullopt;
    std::ranges::copy(spelt, expanded);
    std::ranges::copy(rest, expanded + spelt.size());
    // The view covers just the characters written, since the buffer has no terminator. It points
    // into this frame, which is fine because long_form uses it only during the call and returns a
    // colour by value. For "medBlue" the parts are 6 and 4 characters, so the view is the 10 of
    // "mediumBlue".
    return long_form({expanded, spelt.size() + rest.size()});
  }
  // Reached only if a listed name starts with none of the three prefixes, which no present entry
  // does.
  return std::nullopt;
}

}  // namespace preset_colors

// Resolves a preset name to an opaque colour, or to nothing when neither table knows it. No name
// stands in both tables, so trying the long forms first affects only the cost: a long name is
// settled with one search, a short one needs three.
std::optional<Rgba> preset(std::string_view name) {
  if (auto color = preset_colors::long_form(name)) return color;
  return preset_colors::short_form(name);
}

}  // namespace sheetloom_color

// EMF+ strings: the DrawString record's layout (lines split at line feeds,
// word wrapping by estimated character widths, alignment in the layout
// rectangle, the rectangle as clip) and the DrawDriverString record's glyph
// runs (glyph indexes of a few well-known fonts turned back into characters,
// advances from the glyph positions). Nothing here measures real glyphs; the
// slide rasteriser shapes the text with its own fonts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "metafile/plus.h"
#include "metafile/plus_draw.h"
#include "metafile/text.h"

namespace sheetloom_metafile::plus {

namespace strings {

constexpr double kSpaceEm = 0.3;

}  // namespace strings

double char_em(char16_t unit) {
  // Each half of a surrogate pair is as wide as the letter x.
  if (unit >= 0xD800 && unit <= 0xDFFF) unit = u'x';
  switch (unit) {
    case u' ': case u'!': case u'\'': case u',': case u'.': case u':': case u';': case u'I': case u'f': case u'i':
    case u'j': case u'l': case u'r': case u't': case u'|':
      return strings::kSpaceEm;
    case u'M': case u'W': case u'm': case u'w':
      return 0.85;
    default: break;
  }
  if ((unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')) return 0.62;
  if (unit >= 0x2E80) return 1.0;
  return 0.52;
}

namespace strings {

// The line being filled by `wrap_line`: its width up to its last non-space
// (g) and the width of its trailing spaces (h).
struct OpenLine {
  std::u16string text;
  double g = 0;
  double h = 0;
};

std::u16string without_trailing_spaces(std::u16string s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
  return s;
}

// Places a word that did not fit whole, unit by unit, breaking the line
// wherever the next unit would pass `width`.
void place_units(std::u16string_view word, double width, double em, OpenLine& line,
                 std::vector<std::u16string>& lines) {
  for (char16_t unit : word) {
    const bool space = unit == u' ';
    const double tested = space ? line.g : line.g + line.h + em * char_em(unit);
    if (tested > width && !line.text.empty()) {
      lines.push_back(std::move(line.text));
      line.text.assign(1, unit);
      line.g = space ? 0 : em * char_em(unit);
      line.h = space ? em * kSpaceEm : 0;
      continue;
    }
    line.text.push_back(unit);
    if (space) {
      line.h += em * kSpaceEm;
    } else {
      line.g = tested;
      line.h = 0;
    }
  }
}

}  // namespace strings

std::vector<std::u16string> wrap_line(std::u16string_view text, double width, double em) {
  if (!(em > 0) || !std::isfinite(width)) return {std::u16string(text)};
  std::vector<std::u16string> lines;
  strings::OpenLine line;
  std::size_t start = 0;
  while (start < text.size()) {
    // A word runs to just after the next space.
    const std::size_t space = text.find(u' ', start);
    const std::size_t end = space == std::u16string_view::npos ? text.size() : space + 1;
    const std::u16string_view word = text.substr(start, end - start);
    start = end;
    const bool trailing = word.back() == u' ';
    const bool space_only = word.size() == 1 && trailing;
    double l = 0;
    for (char16_t unit : word.substr(0, word.size() - (trailing ? 1 : 0))) l += em * char_em(unit);
    const double u = trailing ? em * strings::kSpaceEm : 0;
    const double v = space_only ? line.g : line.g + line.h + l;
    if (v <= width || (line.text.empty() && l <= width)) {
      line.text.append(word);
      line.h = space_only ? line.h + u : u;
      line.g = v;
      continue;
    }
    if (!line.text.empty()) {
      lines.push_back(strings::without_trailing_spaces(std::move(line.text)));
      line = strings::OpenLine{};
    }
    strings::place_units(word, width, em, line, lines);
  }
  lines.push_back(strings::without_trailing_spaces(std::move(line.text)));
  return lines;
}

std::optional<std::u16string> glyphs_to_chars(std::string_view family, std::span<const std::uint16_t> glyphs) {
  static constexpr std::array<std::string_view, 10> known = {
      "arial",   "arial black", "comic sans ms", "courier new",  "georgia",
      "impact",  "tahoma",      "times new roman", "trebuchet ms", "verdana",
  };
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const std::size_t first = family.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  family = family.substr(first, family.find_last_not_of(blanks) - first + 1);
  std::string name(family);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (std::find(known.begin(), known.end(), name) == known.end()) return std::nullopt;
  std::u16string out;
  out.reserve(glyphs.size());
  for (std::uint16_t g : glyphs) {
    // Glyph 3 is the space of these fonts, and the printable ASCII
    // characters follow in order.
    if (g < 3 || g > 97) return std::nullopt;
    out.push_back(static_cast<char16_t>(g + 29));
  }
  return out;
}

}  // namespace sheetloom_metafile::plus


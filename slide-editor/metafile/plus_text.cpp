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

namespace sheetloom_metafile {

namespace plus_strings {

constexpr std::uint32_t kMaxStringUnits = 32'768;
constexpr std::uint32_t kNoWrap = 0x1000;
constexpr std::uint32_t kNoClip = 0x4000;
constexpr std::uint32_t kCmapLookup = 0x0001;
constexpr std::uint32_t kRealizedAdvance = 0x0004;
constexpr std::uint32_t kAlignLeft = 0;
constexpr std::uint32_t kAlignRight = 2;
constexpr std::uint32_t kAlignCentre = 6;
constexpr std::uint32_t kAlignBottom = 8;
constexpr std::uint32_t kAlignBaseline = 24;
constexpr double kLineHeightEm = 1.2;

// `count` UTF-16 code units from `offset`, or nothing when they do not fit.
std::optional<std::vector<std::uint16_t>> units(Bytes data, std::uint64_t offset, std::uint32_t count) {
  if (!data.has(offset, std::uint64_t{count} * 2)) return std::nullopt;
  std::vector<std::uint16_t> out(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = data.u16(offset + std::uint64_t{i} * 2);
  return out;
}

// The lines of a string: split at line feeds, carriage returns dropped,
// each piece wrapped when `wrap` is set. An empty piece is an empty line.
std::vector<std::u16string> string_lines(const std::vector<std::uint16_t>& text, bool wrap, double width, double em) {
  std::vector<std::u16string> lines;
  std::u16string piece;
  auto flush = [&] {
    if (wrap) {
      for (std::u16string& l : plus::wrap_line(piece, width, em)) lines.push_back(std::move(l));
    } else {
      lines.push_back(piece);
    }
    piece.clear();
  };
  for (std::uint16_t unit : text) {
    if (unit == u'\n') {
      flush();
    } else if (unit != u'\r') {
      piece.push_back(static_cast<char16_t>(unit));
    }
  }
  flush();
  return lines;
}

// The font (slot in the low byte of the flags) and the brush (u32 at 0) of
// a string record, when the data has `min_size` bytes and both resolve.
struct Source {
  const plus::FontObj* font = nullptr;
  plus::Fill fill;
};

std::optional<Source> source(const Plus& plus, std::uint16_t flags, Bytes data, std::uint64_t min_size) {
  const std::uint32_t font_id = flags & 0xFFu;
  if (font_id >= Plus::slots || !plus.objects[font_id] || data.size() < min_size) return std::nullopt;
  const auto* font = std::get_if<plus::FontObj>(&*plus.objects[font_id]);
  if (!font) return std::nullopt;
  std::optional<plus::Fill> fill = plus.brush_of(flags, data.u32(0));
  if (!fill) return std::nullopt;
  return Source{font, std::move(*fill)};
}

}  // namespace plus_strings

void Plus::draw_string(Canvas& canvas, std::uint16_t flags, Bytes data) {
  const std::optional<plus_strings::Source> source = plus_strings::source(*this, flags, data, 4);
  if (!source) return;
  const plus::FontObj* font = source->font;
  const plus::Fill* fill = &source->fill;

  plus::StringFormatObj format;
  if (data.size() >= 8) {
    const std::uint32_t format_id = data.u32(4);
    if (format_id < slots && objects[format_id]) {
      if (const auto* f = std::get_if<plus::StringFormatObj>(&*objects[format_id])) format = *f;
    }
  }

  if (data.size() < 28) return;
  const std::uint32_t length = std::min(data.u32(8), plus_strings::kMaxStringUnits);
  const double x = data.f32(12);
  const double y = data.f32(16);
  const double width = data.f32(20);
  const double height = data.f32(24);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return;
  const std::optional<std::vector<std::uint16_t>> text = plus_strings::units(data, 28, length);
  if (!text) return;

  plus::TextStyle style;
  style.font = plus::log_font(*font, dpi, page_scale);
  style.colour = plus::brush_colour(*fill);
  const double em = -static_cast<double>(style.font.height);
  const bool wrap = width > 0 && !(format.flags & plus_strings::kNoWrap);
  const std::vector<std::u16string> lines = plus_strings::string_lines(*text, wrap, width, em);

  const double line_height = plus_strings::kLineHeightEm * em;
  const double n = static_cast<double>(lines.size());
  double anchor = x;
  std::uint32_t align = plus_strings::kAlignLeft;
  if (format.align == 1) {
    anchor = x + width / 2;
    align = plus_strings::kAlignCentre;
  } else if (format.align == 2) {
    anchor = x + width;
    align = plus_strings::kAlignRight;
  }
  double top = y;
  if (format.line_align == 1) top = y + (height - n * line_height) / 2;
  if (format.line_align == 2) top = y + height - n * line_height;
  // A single line aligned far sits on the bottom edge itself.
  const bool bottom = format.line_align == 2 && lines.size() == 1;
  if (bottom) {
    top = y + height;
    align |= plus_strings::kAlignBottom;
  }
  if (width > 0 && height > 0 && !(format.flags & plus_strings::kNoClip)) style.clip = Rect{x, y, x + width, y + height};
  style.align = align;

  const plus::Painter painter = this->painter();
  for (std::size_t k = 0; k < lines.size() && !canvas.full; ++k) {
    if (lines[k].empty()) continue;
    const std::vector<std::uint16_t> line(lines[k].begin(), lines[k].end());
    text::Decoded decoded = text::decode_utf16(line, {});
    painter.text(canvas, std::move(decoded.text), {}, style, plus::Matrix{},
                 Pt{anchor, top + static_cast<double>(k) * line_height});
  }
}

void Plus::draw_driver_string(Canvas& canvas, std::uint16_t flags, Bytes data) {
  const std::optional<plus_strings::Source> source = plus_strings::source(*this, flags, data, 16);
  if (!source) return;
  const plus::FontObj* font = source->font;
  const plus::Fill* fill = &source->fill;
  const std::uint32_t options = data.u32(4);
  const std::uint32_t matrix_present = data.u32(8);
  const std::uint32_t count = std::min(data.u32(12), plus_strings::kMaxStringUnits);
  std::optional<std::vector<std::uint16_t>> values = plus_strings::units(data, 16, count);
  if (!values) return;
  if (!(options & plus_strings::kCmapLookup)) {
    const std::optional<std::u16string> chars = plus::glyphs_to_chars(font->family, *values);
    if (!chars) return;
    values->assign(chars->begin(), chars->end());
  }

  const std::uint64_t positions_at = 16 + std::uint64_t{count} * 2;
  const std::optional<std::vector<Pt>> positions = plus::points(data, positions_at, count, false);
  if (!positions) return;
  plus::Matrix extra;
  if (matrix_present != 0) {
    const std::optional<plus::Matrix> m = plus::matrix(data, positions_at + std::uint64_t{count} * 8);
    if (!m) return;
    extra = *m;
  }

  plus::TextStyle style;
  style.font = plus::log_font(*font, dpi, page_scale);
  style.colour = plus::brush_colour(*fill);
  style.align = plus_strings::kAlignBaseline;
  if (positions->empty()) return;
  const double em = -static_cast<double>(style.font.height);

  std::vector<float> advances;
  if (!(options & plus_strings::kRealizedAdvance)) {
    const std::vector<Pt>& p = *positions;
    advances.reserve(p.size());
    float a = 0;
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
      if (!bytes_detail::to_float(p[k + 1].x - p[k].x, a)) return;
      advances.push_back(a);
    }
    advances.push_back(p.size() == 1 ? static_cast<float>(em / 2) : advances.back());
  }
  text::Decoded decoded = text::decode_utf16(*values, advances);
  painter().text(canvas, std::move(decoded.text), std::move(decoded.advances), style, extra, positions->front());
}

}  // namespace sheetloom_metafile

/*
 * Turns a shape's geometry into subpaths sized for a box, and reads the text form that custom
 * paths are stored in. shape_geometry picks the source: custom paths go through parse_path and are
 * then scaled to the box, while presets are built directly at the box's size. parse_path first
 * splits its text into tokens, then walks them with one index, and each command moves that index
 * past its operands whether or not they could be read. Bad input therefore costs single commands
 * and is not reported to the caller.
 */
#include "render/outline.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "geom/preset.h"

namespace sheetloom_render {
namespace {

using sheetloom_geom::Affine;
using sheetloom_geom::Geometry;
using sheetloom_geom::Path;
using sheetloom_geom::Point;

// The length in bytes of the white-space character (Unicode's White_Space
// property) or comma at text[i], or 0 when there is none there.
std::size_t separator_at(std::string_view text, std::size_t i) {
  // Reading past the end gives 0, which matches no separator byte, so a multi-byte character cut
  // off at the end of the text counts as ordinary content.
  const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const unsigned b0 = byte(0);
  if (b0 == ',' || b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;     // U+1680
  if (b0 == 0xE2 && byte(1) == 0x80) {
    const unsigned b2 = byte(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The tokens are views into `text`, so they are valid only as long as its storage is. A run of
// separators yields no empty tokens: "1, 2" gives "1" and "2".
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const std::size_t n = separator_at(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) out.push_back(text.substr(start, i - start));
    i += n;
    start = i;
  }
  if (i > start) out.push_back(text.substr(start, i - start));
  return out;
}

// A whole token as a finite decimal number ("12", "-3.5", "+.5", "1e3").
std::optional<double> number(std::string_view token) {
  // std::from_chars rejects a leading plus, so one is removed here. "+-3" keeps its plus and so
  // fails as a number.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  // The end check refuses partly numeric tokens such as "12px"; the finite check is needed because
  // from_chars also accepts "inf" and "nan".
  if (ec != std::errc{} || end != token.data() + token.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The N numbers after the command at `at`, when all are there and finite.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(const std::vector<std::string_view>& toks, std::size_t at) {
  std::array<double, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    if (at + 1 + k >= toks.size()) return std::nullopt;
    const auto v = number(toks[at + 1 + k]);
    if (!v) return std::nullopt;
    out[k] = *v;
  }
  return out;
}

// Scales each path by box size over path size: a path 200 wide in a box 100 wide gets a factor of
// 0.5 on x. The 1e-9 floor keeps the division defined for a box of zero width or height, where the
// factor becomes 0.
Geometry custom_geometry(const sheetloom_model::Geom::Custom& custom, double w, double h) {
  Geometry geometry;
  geometry.text = {0, 0, w, h};
  for (const auto& custom_path : custom.paths) {
    // A path without its own size leaves that axis unscaled.
    const double pw = custom_path.width > 0 ? custom_path.width : std::fmax(w, 1e-9);
    const double ph = custom_path.height > 0 ? custom_path.height : std::fmax(h, 1e-9);
    Path path = parse_path(custom_path.data);
    path.transform(Affine::scale(w / pw, h / ph));
    geometry.subpaths.push_back({std::move(path), custom_path.stroke, true, custom_path.fill});
  }
  return geometry;
}

}  // namespace

Path parse_path(std::string_view text) {
  const std::vector<std::string_view> toks = tokens(text);
  Path path;
  // Set by M and L and never cleared, so after a Z an L still draws a line instead of moving.
  bool current = false;
  std::size_t i = 0;
  while (i < toks.size()) {
    const std::string_view t = toks[i];
    // Commands are one character long, so a letter needs a separator after it: "M10 20" is two
    // longer tokens, and both are skipped.
    if (t.size() != 1) {
      ++i;
      continue;
    }
    switch (t[0]) {
      case 'M':
        if (const auto v = numbers<2>(toks, i)) {
          path.move_to({(*v)[0], (*v)[1]});
          current = true;
        }
        // The index moves on by the operand count even when reading failed. In "M 1 L 5 5" the L
        // stands where the second number belongs, so it is consumed as an operand and the two 5s
        // are then passed over.
        i += 3;
        break;
      case 'L':
        if (const auto v = numbers<2>(toks, i)) {
          const Point p{(*v)[0], (*v)[1]};
          current ? path.line_to(p) : path.move_to(p);
          current = true;
        }
        i += 3;
        break;
      case 'C':
        if (const auto v = numbers<6>(toks, i); v && current) {
          path.cubic_to({(*v)[0], (*v)[1]}, {(*v)[2], (*v)[3]}, {(*v)[4], (*v)[5]});
        }
        i += 7;
        break;
      case 'Q':
        if (const auto v = numbers<4>(toks, i); v && current) path.quad_to({(*v)[0], (*v)[1]}, {(*v)[2], (*v)[3]});
        i += 5;
        break;
      case 'Z':
      case 'z':
        if (current) path.close();
        i += 1;
        break;
      default:
        i += 1;
        break;
    }
  }
  return path;
}

Geometry shape_geometry(const sheetloom_model::Shape& shape, double w, double h) {
  if (const auto* custom = shape.geometry.get_if<sheetloom_model::Geom::Custom>()) {
    return custom_geometry(*custom, w, h);
  }
  // Null when the geometry is neither custom nor preset; such a shape gets the same rectangle as a
  // preset that could not be built.
  const auto* preset = shape.geometry.get_if<sheetloom_model::Geom::Preset>();
  if (preset) {
    if (auto built = sheetloom_geom::preset::build(preset->name, preset->adjust, w, h)) return std::move(*built);
  }
  if (auto rect = sheetloom_geom::preset::build("rect", {}, w, h)) return std::move(*rect);
  return {};
}

}  // namespace sheetloom_render

#include "model/color.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_color {
namespace colormath {

// A fraction to an 8-bit channel: clamped, scaled, halves rounded away from
// zero (0.5 gives 128).
std::uint8_t channel(double fraction) {
  if (!std::isfinite(fraction)) return 0;
  const double scaled = std::round(std::clamp(fraction, 0.0, 1.0) * 255.0);
  return static_cast<std::uint8_t>(std::min(scaled, 255.0));
}

// A 0..255 value computed directly, rounded the same way.
std::uint8_t round_byte(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

double to_linear(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint8_t from_linear(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return channel(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

// The floored remainder by 1 (the sign of the divisor), as Python's `%`.
double wrap_unit(double t) {
  double r = std::fmod(t, 1.0);
  if (r != 0 && r < 0) r += 1.0;
  return r;
}

// One channel of an HSL colour from its position t on the hue circle (in
// turns), computed as Python's colorsys does: the hue is wrapped in turns,
// not in degrees, so a hue of -150 lands where colorsys puts it, a rounding
// step away from 210 when a channel falls exactly on a half.
double hue_channel(double p, double q, double t) {
  t = wrap_unit(t);
  if (t < 1.0 / 6) return p + (q - p) * t * 6;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

struct Hsl {
  double h = 0;  // degrees
  double s = 0;
  double l = 0;
  bool achromatic = true;
};

Hsl to_hsl(Rgba c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double d = max - min;
  Hsl out;
  out.l = (max + min) / 2;
  if (std::abs(d) < 1e-12) return out;
  out.achromatic = false;
  out.s = out.l > 0.5 ? d / (2 - max - min) : d / (max + min);
  double sector = 0;
  if (std::abs(max - r) < 1e-12) {
    sector = (g - b) / d + (g < b ? 6 : 0);
  } else if (std::abs(max - g) < 1e-12) {
    sector = (b - r) / d + 2;
  } else {
    sector = (r - g) / d + 4;
  }
  out.h = 60 * sector;
  return out;
}

// The HSL transforms change one component of the decomposed colour and
// rebuild it, letting from_hsl wrap the hue and clamp the rest.
Rgba apply_hsl(Rgba c, TransformKind kind, double f, std::int32_t value) {
  Hsl hsl = to_hsl(c);
  switch (kind) {
    case TransformKind::LumMod: hsl.l *= f; break;
    case TransformKind::LumOff: hsl.l += f; break;
    case TransformKind::SatMod: hsl.s *= f; break;
    case TransformKind::SatOff: hsl.s += f; break;
    case TransformKind::HueMod: hsl.h *= f; break;
    case TransformKind::HueOff: hsl.h += value / 60000.0; break;
    case TransformKind::Comp:
      // A grey has no hue to turn; it stays the same grey.
      if (hsl.achromatic) {
        hsl.h = 180, hsl.s = 0;
      } else {
        hsl.h += 180;
      }
      break;
    default: break;
  }
  return Rgba::from_hsl(hsl.h, hsl.s, hsl.l, c.a);
}

// The colour with `f` applied to red, green and blue, alpha kept.
template <class F>
Rgba each_channel(Rgba c, F f) {
  return {f(c.r), f(c.g), f(c.b), c.a};
}

Rgba apply_one(Rgba c, ColorTransform t) {
  const double f = t.value / 100000.0;
  const double fc = std::clamp(f, 0.0, 1.0);
  switch (t.kind) {
    case TransformKind::Tint:
    case TransformKind::Shade: {
      // Mixing toward white or black happens in linear light, so half a tint
      // of red is (255, 188, 188), not (255, 128, 128).
      const bool tint = t.kind == TransformKind::Tint;
      return each_channel(c, [&](std::uint8_t ch) {
        const double lin = to_linear(ch);
        return from_linear(tint ? fc * lin + (1 - fc) : fc * lin);
      });
    }
    case TransformKind::LumMod:
    case TransformKind::LumOff:
    case TransformKind::SatMod:
    case TransformKind::SatOff:
    case TransformKind::HueMod:
    case TransformKind::HueOff:
    case TransformKind::Comp: return apply_hsl(c, t.kind, f, t.value);
    case TransformKind::Alpha: c.a = channel(fc); return c;
    case TransformKind::AlphaMod: c.a = round_byte(f * c.a); return c;
    case TransformKind::AlphaOff: c.a = round_byte(c.a + f * 255); return c;
    case TransformKind::Inv:
      return each_channel(c, [](std::uint8_t ch) { return static_cast<std::uint8_t>(255 - ch); });
    case TransformKind::Gray: {
      const std::uint8_t y = round_byte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
      return {y, y, y, c.a};
    }
    case TransformKind::RedMod: c.r = round_byte(f * c.r); return c;
    case TransformKind::GreenMod: c.g = round_byte(f * c.g); return c;
    case TransformKind::BlueMod: c.b = round_byte(f * c.b); return c;
    case TransformKind::Gamma:
      return each_channel(c, [](std::uint8_t ch) { return from_linear(ch / 255.0); });
    case TransformKind::InvGamma:
      return each_channel(c, [](std::uint8_t ch) { return channel(to_linear(ch)); });
  }
  return c;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unicode White_Space: the ASCII ones, NEL, NBSP, and the separators and
// spaces of the U+1680, U+2000 and U+3000 blocks.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that begins at `at` and its length in bytes; 0 and 1 for a
// byte that does not begin a well-formed sequence.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || s.size() - at < length) return {0, 1};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[at + k]);
    if ((next & 0xC0) != 0x80) return {0, 1};
    code = (code << 6) | (next & 0x3F);
  }
  // An overlong form is no character (C0 A0 is not a space).
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length]) return {0, 1};
  return {code, length};
}

std::string_view trim_white(std::string_view s) {
  while (!s.empty()) {
    const auto [code, length] = decode_at(s, 0);
    if (!is_white(code)) break;
    s.remove_prefix(length);
  }
  // Walk back to the start of the last code point (at most three
  // continuation bytes) before testing it.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto [code, length] = decode_at(s, start);
    if (start + length != s.size() || !is_white(code)) break;
    s.remove_suffix(length);
  }
  return s;
}

}  // namespace colormath

std::optional<Rgba> Rgba::from_hex(std::string_view text) {
  text = colormath::trim_white(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  std::array<int, 8> digits{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = colormath::hex_digit(text[i]);
    if (digits[i] < 0) return std::nullopt;
  }
  if (text.size() == 3) {
    return Rgba::opaque(static_cast<std::uint8_t>(digits[0] * 17), static_cast<std::uint8_t>(digits[1] * 17),
                        static_cast<std::uint8_t>(digits[2] * 17));
  }
  auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]); };
  return Rgba{pair(0), pair(1), pair(2), text.size() == 8 ? pair(3) : std::uint8_t{255}};
}

Rgba Rgba::from_f64(double r, double g, double b, double a) {
  return {colormath::channel(r), colormath::channel(g), colormath::channel(b), colormath::channel(a)};
}

Rgba Rgba::from_hsl(double hue, double saturation, double luminance, std::uint8_t alpha) {
  const double k = std::isfinite(hue) ? hue / 360 : 0;
  const double s = std::isnan(saturation) ? 0 : std::clamp(saturation, 0.0, 1.0);
  const double l = std::isnan(luminance) ? 0 : std::clamp(luminance, 0.0, 1.0);
  if (s == 0) {
    const std::uint8_t grey = colormath::channel(l);
    return {grey, grey, grey, alpha};
  }
  const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  return {colormath::channel(colormath::hue_channel(p, q, k + 1.0 / 3)),
          colormath::channel(colormath::hue_channel(p, q, k)),
          colormath::channel(colormath::hue_channel(p, q, k - 1.0 / 3)), alpha};
}

Rgba Rgba::lerp(Rgba a, Rgba b, double t) {
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
  auto mix = [t](std::uint8_t x, std::uint8_t y) { return colormath::round_byte(x + (y - x) * t); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

namespace colormath {
constexpr std::array<std::string_view, 17> kSlotNames = {
    "dk1",     "lt1",   "dk2",      "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
    "accent6", "hlink", "folHlink", "bg1", "tx1",     "bg2",     "tx2",     "phClr"};

constexpr std::array<std::string_view, 19> kTransformNames = {
    "tint",     "shade", "lumMod", "lumOff", "satMod", "satOff",   "hueMod",  "hueOff", "alpha",    "alphaMod",
    "alphaOff", "comp",  "inv",    "gray",   "redMod", "greenMod", "blueMod", "gamma",  "invGamma"};
}  // namespace colormath

std::optional<SchemeSlot> SchemeSlot::from_xml(std::string_view name) {
  for (std::size_t i = 0; i < colormath::kSlotNames.size(); ++i) {
    if (colormath::kSlotNames[i] == name) return SchemeSlot(static_cast<SchemeSlotValue>(i));
  }
  return std::nullopt;
}

std::string_view SchemeSlot::xml_name() const { return colormath::kSlotNames[static_cast<std::size_t>(value)]; }

Rgba ColorScheme::get(SchemeSlot slot) const {
  return slot.in_scheme() ? colors[static_cast<std::size_t>(slot.value)] : Rgba::opaque(0, 0, 0);
}

void ColorScheme::set(SchemeSlot slot, Rgba color) {
  if (slot.in_scheme()) colors[static_cast<std::size_t>(slot.value)] = color;
}

std::optional<ColorTransform> ColorTransform::from_xml(std::string_view local_name, std::optional<std::int32_t> value) {
  for (std::size_t i = 0; i < colormath::kTransformNames.size(); ++i) {
    if (colormath::kTransformNames[i] == local_name)
      return ColorTransform{static_cast<TransformKind>(i), value.value_or(0)};
  }
  return std::nullopt;
}

Rgba apply(Rgba color, std::span<const ColorTransform> transforms) {
  for (const ColorTransform& t : transforms) color = colormath::apply_one(color, t);
  return color;
}

}  // namespace sheetloom_color

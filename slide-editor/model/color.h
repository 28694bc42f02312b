// The engine's colour value and DrawingML's colour arithmetic: packed RGBA,
// the theme's colour slots and scheme, the colour transforms, the preset
// colour names and the constructors the reader needs for hexadecimal, scRGB
// and HSL colours. Pure functions over values; nothing here allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sheetloom_color {

// Four 8-bit channels in memory order red, green, blue, alpha; not
// premultiplied. Read as a little-endian 32-bit integer red is the lowest
// byte, so opaque red is 0xFF0000FF.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Rgba from_u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
  }
  constexpr std::uint32_t to_u32() const {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
  }
  static constexpr Rgba opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

  // "#FFF", "ff8000", "FF000080" (alpha last): white space trimmed, any
  // number of leading '#'; 3, 6 or 8 hexadecimal digits or nothing.
  static std::optional<Rgba> from_hex(std::string_view text);
  // Channels as fractions 0..1; not finite gives 0.
  static Rgba from_f64(double r, double g, double b, double a);
  // Hue in degrees (any value, wrapped), saturation and luminance 0..1
  // (clamped); alpha passes through.
  static Rgba from_hsl(double hue, double saturation, double luminance, std::uint8_t alpha);
  // Every channel, alpha included, from a (t = 0) to b (t = 1); t is
  // clamped and counts as 0 when not finite.
  static Rgba lerp(Rgba a, Rgba b, double t);

  friend constexpr bool operator==(Rgba, Rgba) = default;
};
static_assert(sizeof(Rgba) == 4);

// The 17 colour slots of a theme. Slots up to FolHlink index a scheme; the
// aliases and PhClr are decided by the resolver.
enum class SchemeSlotValue : std::uint8_t {
  Dk1,
  Lt1,
  Dk2,
  Lt2,
  Accent1,
  Accent2,
  Accent3,
  Accent4,
  Accent5,
  Accent6,
  Hlink,
  FolHlink,
  Bg1,
  Tx1,
  Bg2,
  Tx2,
  PhClr,
};

struct SchemeSlot {
  using enum SchemeSlotValue;
  SchemeSlotValue value = Dk1;

  constexpr SchemeSlot() = default;
  constexpr SchemeSlot(SchemeSlotValue v) : value(v) {}
  constexpr operator SchemeSlotValue() const { return value; }

  // The slot whose XML name ("dk1", "accent3", "phClr" ...) equals the text
  // exactly.
  static std::optional<SchemeSlot> from_xml(std::string_view name);
  std::string_view xml_name() const;
  // Slots 0 to 11 index a ColorScheme; the aliases and phClr do not.
  constexpr bool in_scheme() const { return value <= FolHlink; }
};

// A theme's twelve colours, in slot order dk1 ... folHlink.
struct ColorScheme {
  std::string name;
  std::array<Rgba, 12> colors{};

  Rgba get(SchemeSlot slot) const;  // opaque black for a slot outside the scheme
  // Stores the colour of slots 0 to 11; the aliases and phClr are ignored.
  void set(SchemeSlot slot, Rgba color);

  friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

// One DrawingML colour modifier, kinds in XML element order.
enum class TransformKind : std::uint8_t {
  Tint,
  Shade,
  LumMod,
  LumOff,
  SatMod,
  SatOff,
  HueMod,
  HueOff,
  Alpha,
  AlphaMod,
  AlphaOff,
  Comp,
  Inv,
  Gray,
  RedMod,
  GreenMod,
  BlueMod,
  // The sRGB encoding of the channels read as linear light, and its inverse.
  // Decks converted from the older binary format wrap every shade and tint
  // in the pair, so that it darkens or lightens the encoded values.
  Gamma,
  InvGamma,
};

struct ColorTransform {
  TransformKind kind = TransformKind::Tint;
  // Thousandths of a percent (100000 is 1.0); 60000ths of a degree for
  // hueOff; ignored by comp, inv, gray, gamma and invGamma.
  std::int32_t value = 0;

  // The transform of that element name (exact), with its value or 0; the
  // absolute and channel-offset modifiers are not recognised.
  static std::optional<ColorTransform> from_xml(std::string_view local_name, std::optional<std::int32_t> value);

  friend constexpr bool operator==(ColorTransform, ColorTransform) = default;
};

// Runs the transforms first to last; each starts from the 8-bit result of
// the one before it. Call it qualified: with a std::vector argument an
// unqualified call also finds std::apply.
Rgba apply(Rgba color, std::span<const ColorTransform> transforms);

// The DrawingML preset colour of that name (exact, case-sensitive), opaque:
// every name of the standard's list, the short forms dk…, lt… and med…
// included.
std::optional<Rgba> preset(std::string_view name);

}  // namespace sheetloom_color

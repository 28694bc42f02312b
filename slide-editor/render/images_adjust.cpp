/*
 * Recolours pictures in place and hashes the settings that decide the result. Each pixel passes
 * through fixed stages: colour change, saturation with contrast and brightness, duotone,
 * threshold, rounding, then alpha inversion. Values stay in floating point until the rounding, so
 * the stages between do not lose precision. Both public functions read duotone colours through
 * `plain`; a setting added to `apply_adjust` must also enter `adjust_key`, or different results
 * would share a key.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/images.h"

namespace sheetloom_render::images {

namespace {

namespace model = sheetloom_model;

struct Channels {
  double r, g, b;
};

// The weights add up to 1, so a grey keeps its value.
double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// A duotone colour as drawn: only a plain colour counts, anything else is
// `otherwise`.
std::optional<model::Rgba> plain(const model::style::ColorRef& ref) {
  // A colour with transforms counts as not plain, because they are not evaluated here.
  const auto* rgb = ref.base.get_if<model::style::ColorBase::Rgb>();
  if (!rgb || !ref.transforms.empty()) return std::nullopt;
  return rgb->color;
}

Channels channels_of(std::optional<model::Rgba> c, double otherwise) {
  return c ? Channels{double(c->r), double(c->g), double(c->b)} : Channels{otherwise, otherwise, otherwise};
}

std::uint8_t to_byte(double v) {
  // Half away from zero, then into 0..255 (not a number counts 0).
  const double rounded = std::round(v);
  return static_cast<std::uint8_t>(std::isnan(rounded) ? 0 : std::clamp(rounded, 0.0, 255.0));
}

// Compared as ints so the difference can go negative; 200 matches 193 to 207.
bool close(std::uint8_t a, std::uint8_t b) { return std::abs(int(a) - int(b)) <= 7; }

// Runs the FNV-1a hash over the bytes of one value.
template <class T>
void mix(std::uint64_t& hash, T value) {
  // Hashes the value's bytes as they lie in memory, so a type with padding would give unstable
  // hashes.
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
}

// Equal doubles give equal bits: -0 becomes +0.
double canonical(double v) { return v + 0.0; }

}  // namespace

void apply_adjust(RgbaImage& image, const model::style::PictureAdjust& adjust) {
  const double saturation =
      adjust.saturation && std::isfinite(*adjust.saturation) ? std::clamp(*adjust.saturation, 0.0, 4.0) : 1.0;
  const bool idle = adjust.brightness == 0 && adjust.contrast == 0 && saturation == 1 && !adjust.grayscale &&
                    !adjust.color_change && !adjust.duotone && !adjust.bilevel_threshold && !adjust.alpha_invert;
  if (idle) return;
  const double b = std::isnan(adjust.brightness) ? 0 : std::clamp(adjust.brightness, -1.0, 1.0);
  const double c = std::isnan(adjust.contrast) ? 0 : std::clamp(adjust.contrast, -1.0, 1.0);
  // The slope around mid grey: 1 at c = 0, and 0 at c = -1, which flattens everything to 127.5.
  // The 0.99 keeps c = 1 from dividing by zero and gives 100.
  const double k = c >= 0 ? 1 / (1 - 0.99 * c) : 1 + c;
  // Scaled with the slope so that b = 1 lifts even black to 255 and b = -1 lowers white to 0,
  // whatever `k` is.
  const double offset = b * 255 * (k + 1) * 0.5;
  const double f = adjust.grayscale ? 0 : saturation;
  std::optional<std::pair<Channels, Channels>> duotone;
  if (adjust.duotone)
    duotone = {channels_of(plain(adjust.duotone->first), 0), channels_of(plain(adjust.duotone->second), 255)};

  const std::size_t count = std::size_t{image.width} * image.height;
  std::uint8_t* px = image.rgba.data();
  // The smaller count holds the loop inside the buffer when it is shorter than the sides imply.
  for (std::size_t i = 0; i < std::min(count, image.rgba.size() / 4); ++i, px += 4) {
    if (const auto& from = adjust.color_change;
        from && close(px[0], from->r) && close(px[1], from->g) && close(px[2], from->b)) {
      // Skips the later stages; alpha inversion would otherwise make the removed pixel opaque
      // again.
      px[3] = 0;
      continue;
    }
    const double y = luma(px[0], px[1], px[2]);
    double v[3];
    // f = 0 leaves the luma in all three channels. With k = 2, no offset and f = 1, a channel of
    // 200 becomes 272.5, which is cut to 255 only in `to_byte`.
    for (int ch = 0; ch < 3; ++ch) v[ch] = offset + (y + (px[ch] - y) * f - 127.5) * k + 127.5;
    if (duotone) {
      // Clamped because the channels may be out of range by now; black maps to the first colour
      // and white to the second.
      const double t = std::clamp(luma(v[0], v[1], v[2]) / 255, 0.0, 1.0);
      const auto& [c1, c2] = *duotone;
      v[0] = c1.r + (c2.r - c1.r) * t;
      v[1] = c1.g + (c2.g - c1.g) * t;
      v[2] = c1.b + (c2.b - c1.b) * t;
    }
    if (adjust.bilevel_threshold) {
      // Judges the colours after the duotone: at a threshold of 0.5, a luma of 127.5 or more turns
      // white.
      const double level = luma(v[0], v[1], v[2]) >= 255 * *adjust.bilevel_threshold ? 255 : 0;
      v[0] = v[1] = v[2] = level;
    }
    for (int ch = 0; ch < 3; ++ch) px[ch] = to_byte(v[ch]);
    if (adjust.alpha_invert) px[3] = static_cast<std::uint8_t>(255 - px[3]);
  }
}

std::uint64_t adjust_key(const model::style::PictureAdjust& adjust) {
  // A marker that no 32-bit colour value can equal.
  constexpr std::uint64_t kNotPlain = std::uint64_t{1} << 40;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  mix(hash, canonical(adjust.brightness));
  mix(hash, canonical(adjust.contrast));
  // A missing saturation hashes as 1, the value `apply_adjust` uses for it.
  mix(hash, canonical(adjust.saturation.value_or(1.0)));
  mix(hash, adjust.grayscale);
  mix(hash, canonical(adjust.bilevel_threshold.value_or(-1)));
  mix(hash, adjust.alpha_invert);
  mix(hash, adjust.color_change.has_value());
  // Alpha is zeroed because the colour match ignores it, so colours differing there alone share a
  // key.
  if (adjust.color_change) mix(hash, model::Rgba{adjust.color_change->r, adjust.color_change->g,
                                                 adjust.color_change->b, 0}.to_u32());
  mix(hash, adjust.duotone.has_value());
  if (adjust.duotone) {
    for (const model::style::ColorRef* ref : {&adjust.duotone->first, &adjust.duotone->second}) {
      const auto c = plain(*ref);
      // Both cases are mixed as 64 bits, so the marker stays distinct from any colour.
      mix(hash, c ? std::uint64_t{c->to_u32()} : kNotPlain);
    }
  }
  return hash;
}

}  // namespace sheetloom_render::images

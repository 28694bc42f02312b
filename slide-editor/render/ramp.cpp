/*
 * Replaces a plain two-colour gradient with closely spaced stops, each mixing the end colours by
 * an eased weight in linear light before converting back to sRGB bytes.
 */
#include "render/ramp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace sheetloom_render::ramp {
namespace {

// Weights of the sixteenths 0/16..16/16: an ease-in-out curve.
constexpr std::array<double, 17> kEasing{0,      0.0205, 0.0469, 0.0878, 0.1431, 0.2143, 0.2989, 0.3972, 0.5,
                                         0.6028, 0.7011, 0.7857, 0.8569, 0.9122, 0.9531, 0.9795, 1};

std::uint8_t byte(double v) { return std::uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }

// One colour channel mixed in linear light and brought back to a byte.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, double w) {
  const double la = to_linear(a / 255.0);
  const double lb = to_linear(b / 255.0);
  const double l = std::clamp(la + (lb - la) * w, 0.0, 1.0);
  return byte(from_linear(l) * 255.0);
}

}  // namespace

double to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double from_linear(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

std::vector<Stop> expand(std::vector<Stop> stops) {
  if (stops.size() != 2) return stops;
  const Stop first = stops[0];
  const Stop last = stops[1];
  // The negated comparisons also turn away positions that are not numbers, which fail both tests.
  if (!(first.position <= 1e-6) || !(last.position >= 0.999999) || first.color == last.color) return stops;
  std::vector<Stop> out;
  out.reserve(kEasing.size());
  out.push_back(first);
  // Only the inner stops are computed; the ends are copied as given, so they keep their exact
  // colours and positions.
  for (std::size_t k = 1; k + 1 < kEasing.size(); ++k) {
    const double w = kEasing[k];
    const auto& a = first.color;
    const auto& b = last.color;
    const double position = first.position + (last.position - first.position) * double(k) / 16.0;
    // Alpha is mixed directly, without the transfer curve. From black to white, k = 4 has weight
    // 0.1431 and gives 106 at a quarter of the way.
    out.push_back({position, {mix(a.r, b.r, w), mix(a.g, b.g, w), mix(a.b, b.b, w), byte(a.a + (b.a - a.a) * w)}});
  }
  out.push_back(last);
  return out;
}

}  // namespace sheetloom_render::ramp

// Two-colour gradients eased in linear light: a plain two-stop ramp is
// replaced by seventeen stops that the rasteriser then joins in sRGB, so the
// drawn ramp follows the eased linear-light mix rather than a straight sRGB
// blend (black to white passes 188, not 128, half way).
#pragma once

#include <vector>

#include "model/color.h"

namespace sheetloom_render::ramp {

// A gradient stop with its colour resolved: position (nominally 0..1) and
// a packed, not premultiplied colour.
struct Stop {
  double position = 0;
  sheetloom_color::Rgba color;
  friend bool operator==(const Stop&, const Stop&) = default;
};

// The stops to draw. Exactly two stops spanning 0..1 (first at most 1e-6,
// second at least 0.999999) of colours that differ become 17 stops at
// sixteenths; every other list comes back unchanged.
std::vector<Stop> expand(std::vector<Stop> stops);

// sRGB transfer of a channel fraction to linear light and back.
double to_linear(double v);
double from_linear(double v);

}  // namespace sheetloom_render::ramp

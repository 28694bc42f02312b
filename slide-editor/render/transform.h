// Transforms and effect rules the drawing steps share: the text transform,
// the distortion of a shape's shadow, and the one rule every blur goes by.
#pragma once

#include "geom/path.h"
#include "model/style.h"

namespace sheetloom_render {

using sheetloom_geom::Affine;
using sheetloom_geom::Rect;

// The largest blur standard deviation, in pixels.
inline constexpr double kMaxBlur = 500;

// A rotation by `degrees`, clockwise on the y-down page.
Affine rotate_degrees(double degrees);

// The transform to draw a shape's text with: the shape transform `shape`,
// unmirrored about the text box's centre when it mirrors (text never reads
// backwards; a vertical flip thus shows it upside down), then turned by the
// text's own rotation about that centre.
Affine text_transform(const Affine& shape, const Rect& box, double rotation_degrees);

// The shadow's scale and skew about its alignment anchor in a w × h box,
// in shape space; the identity when its values are not finite.
Affine shadow_local(const sheetloom_model::style::Shadow& shadow, double w, double h);

// The standard deviation of a Gaussian blur layer for `sigma` pixels:
// clamped to 0..500, 0 when not a number.
float blur(double sigma);

}  // namespace sheetloom_render

// EMF+ drawing: the path commands of the EMF+ shapes (polygons, ellipses,
// arcs and pies, cardinal splines), the Painter that hands shapes, bitmaps
// and text to the Canvas under the EMF+ clip and transforms, and the string
// layout of the string records (estimated widths, never real glyphs).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metafile/canvas.h"
#include "metafile/plus_objects.h"

namespace sheetloom_metafile::plus {

inline constexpr double ellipse_kappa = 0.55228475;

// What one text call hands the Canvas.
struct TextStyle {
  Font font;
  Rgba colour = rgba(0, 0, 0);
  std::uint32_t align = 0;  // EMF text alignment: 0 left/top, 2 right, 6 centre, 8 bottom, 24 baseline
  std::optional<Rect> clip;  // x0, y0, x1, y1
};

// The EMF+ clip and transform one drawing record draws under. Every
// operation saves the Canvas state first and restores it after, emptying the
// Canvas's convex clip.
struct Painter {
  Area clip;
  Matrix transform;

  // Saves the Canvas state, sets its world transform to `extra` then
  // `transform` then its previous world transform, and puts `clip` into the
  // Canvas's convex clip.
  void begin(Canvas& canvas, const Matrix& extra) const;
  // Restores what `begin` saved and empties the convex clip.
  void end(Canvas& canvas) const;

  void fill(Canvas& canvas, std::vector<Op> ops, const Fill& fill) const;
  void stroke(Canvas& canvas, std::vector<Op> ops, Rgba colour, double width) const;
  void text(Canvas& canvas, std::string utf8, std::vector<float> advances, const TextStyle& style,
            const Matrix& extra, Pt at) const;
};

// ---- Shapes. Rectangles come as corners (left = x0, top = y0, right = x1,
// bottom = y1), possibly reversed. ----

std::vector<Op> poly_ops(std::span<const Pt> points, bool closed);
std::vector<Op> ellipse_ops(const Rect& corners);
// Angles in degrees from the x axis towards the y axis.
std::vector<Op> arc_ops(const Rect& corners, bool pie, double start, double sweep);
std::vector<Op> curve_ops(std::span<const Pt> points, bool closed, std::uint32_t offset, std::uint32_t segments,
                          double tension);

// ---- Strings. ----

// Width of a UTF-16 code unit in em, by the fixed estimates.
double char_em(char16_t unit);
// `text` cut into lines no wider than `width` at `em`; at least one line.
std::vector<std::u16string> wrap_line(std::u16string_view text, double width, double em);
// The characters of glyph indexes of a few well-known families, or nothing.
std::optional<std::u16string> glyphs_to_chars(std::string_view family, std::span<const std::uint16_t> glyphs);

// The Canvas font record of an EMF+ font at a dpi and page scale.
Font log_font(const FontObj& font, double dpi, double page_scale);

}  // namespace sheetloom_metafile::plus

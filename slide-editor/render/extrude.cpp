/*
 * Reads a shape's extrusion and contour out of its markup text and paints them. The readers return
 * nothing when the length is missing, unreadable or too small, while an unreadable colour just
 * leaves the colour unset. For the sides, each outline edge becomes a quad between itself and its
 * shifted copy. Quads that face the viewer are lit, collected and sorted by depth before any is
 * painted, since later quads cover earlier ones.
 */
#include "render/extrude.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "render/paint.h"
#include "render/pathgrad.h"
#include "render/stroke.h"

namespace sheetloom_render::extrude {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;

namespace {

using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;

// A length attribute of the `sp3d` tag in points: above 0.01 and finite,
// capped at `cap`.
std::optional<double> length_of(std::string_view markup, std::string_view name, double cap) {
  const auto head = camera::tag(markup, "sp3d ");
  if (!head) return std::nullopt;
  const auto text = attr(*head, name);
  const auto v = text ? camera::number(*text) : std::nullopt;
  if (!v) return std::nullopt;
  const double points = *v / camera::kEmuPerPoint;
  if (!std::isfinite(points) || !(points > 0.01)) return std::nullopt;
  return std::min(points, cap);
}

// Hexadecimal digits, an optional leading "+", the value within 32 bits.
std::optional<std::uint32_t> hex(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + std::uint64_t(digit);
    // Tested after each digit, so v cannot overflow its 64 bits however long the text is.
    if (v > 0xFFFF'FFFFu) return std::nullopt;
  }
  return std::uint32_t(v);
}

// Floating-point values in their total order (negative NaN first, positive
// NaN last), so that any depth keys sort the same way every time.
std::int64_t total_order(double v) {
  auto bits = std::bit_cast<std::int64_t>(v);
  // For a negative value the shifts give a mask of all bits but the sign, which flips the
  // magnitude so that -2 sorts below -1; for a positive value the mask is zero.
  bits ^= std::int64_t(std::uint64_t(bits >> 63) >> 1);
  return bits;
}

struct Side {
  Path quad;
  sheetloom_color::Rgba color;
  std::int64_t depth;
};

}  // namespace

std::optional<model::ColorRef> color_in(std::string_view markup, std::string_view name) {
  const std::string open = std::string(name) + ">";
  const std::size_t at = markup.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + open.size();
  // The content ends at the closing tag with the "a:" prefix, else at one without it, else at the
  // end of the markup, so an unclosed element is still read.
  std::size_t end = markup.find("/a:" + std::string(name), start);
  if (end == std::string_view::npos) end = markup.find("/" + std::string(name), start);
  if (end == std::string_view::npos) end = markup.size();
  const std::string_view content = markup.substr(start, end - start);

  if (content.find("srgbClr ") != std::string_view::npos) {
    const auto head = camera::tag(content, "srgbClr ");
    const auto val = head ? attr(*head, "val") : std::nullopt;
    const auto v = val ? hex(*val) : std::nullopt;
    if (!v) return std::nullopt;
    return model::ColorRef::rgb(model::Rgba{std::uint8_t(*v >> 16), std::uint8_t(*v >> 8), std::uint8_t(*v), 255});
  }
  const auto head = camera::tag(content, "schemeClr ");
  const auto val = head ? attr(*head, "val") : std::nullopt;
  const auto slot = val ? sheetloom_color::SchemeSlot::from_xml(*val) : std::nullopt;
  if (!slot) return std::nullopt;
  return model::ColorRef::scheme(*slot);
}

std::optional<Extrusion> from_raw(std::string_view markup) {
  if (markup.find("scene3d") == std::string_view::npos) return std::nullopt;
  const auto height = length_of(markup, "extrusionH", kMaxHeight);
  if (!height) return std::nullopt;
  return Extrusion{color_in(markup, "extrusionClr"), *height};
}

std::optional<Contour> contour_from_raw(std::string_view markup) {
  const auto width = length_of(markup, "contourW", kMaxContour);
  if (!width) return std::nullopt;
  return Contour{color_in(markup, "contourClr"), *width};
}

void draw(raster::Context& context, const Path& outline, const camera::Camera& camera, const Affine& drawing,
          const Affine& camera_affine, sheetloom_color::Rgba base, const light::Lighting& lighting, double w, double h,
          double height) {
  const double longer = std::max(w, h);
  // One shift for the whole outline: the depth direction seen at the centre.
  const Point o = camera::project(camera, {0, 0, -height}, longer);
  // The length of the shift on the canvas, from the linear part of the transform only, since a
  // shift has no position. Below a quarter of a unit no sides are drawn.
  const double shown = std::hypot(drawing.a * o.x + drawing.c * o.y, drawing.b * o.x + drawing.d * o.y);
  if (!std::isfinite(shown) || shown < 0.25) return;

  const Point centre{w / 2, h / 2};
  std::vector<Side> sides;
  for (const pathgrad::Polygon& poly : pathgrad::polygons(outline)) {
    if (poly.size() < 2 || poly.size() > kMaxSidePoints) continue;
    const double outward = pathgrad::area(poly) > 0 ? 1 : -1;
    // Only stored points are joined, so a closing edge exists only if the polygon repeats its
    // first point at the end.
    for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
      const Point p = poly[i], q = poly[i + 1];
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double len = std::hypot(dx, dy);
      if (!(len >= 1e-9)) continue;
      // The edge's unit normal, turned by the camera. With outward at 1, an edge from (0, 0) to
      // (10, 0) gives (0, -1); the sign of the area flips it for outlines that run the other way
      // round.
      const Vec3 normal = camera::rotate(camera, {outward * dy / len, -outward * dx / len, 0});
      // Sides turned away from the viewer are dropped. The small negative limit keeps those seen
      // edge-on, and the negated test also drops a NaN.
      if (!(normal.z >= -0.02)) continue;
      const Point mid{(p.x + q.x) / 2 - centre.x, (p.y + q.y) / 2 - centre.y};
      // Measured at the edge's midpoint, halfway down the extrusion and relative to the box
      // centre.
      const double depth = camera::rotate(camera, {mid.x, mid.y, -height / 2}).z;
      const Point ap = camera_affine.apply(p), aq = camera_affine.apply(q);
      Side side{{}, lighting.shade(base, normal), total_order(depth)};
      side.quad.move_to(ap);
      side.quad.line_to(aq);
      side.quad.line_to({aq.x + o.x, aq.y + o.y});
      side.quad.line_to({ap.x + o.x, ap.y + o.y});
      side.quad.close();
      sides.push_back(std::move(side));
    }
  }
  std::stable_sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) { return a.depth < b.depth; });

  context.set_transform(drawing);
  // A thin stroke in each side's own colour covers the seams between neighbouring quads. Dividing
  // by the transform's scale keeps it about 0.6 canvas units wide: at scale 2 the width is 0.3.
  context.set_stroke(round_stroke(0.6 / std::max(std::sqrt(std::fabs(drawing.determinant())), 1e-6)));
  for (const Side& side : sides) {
    context.set_paint(color(side.color));
    context.fill_path(side.quad);
    context.stroke_path(side.quad);
  }
}

void draw_contour(raster::Context& context, const Path& outline, const Affine& transform, sheetloom_color::Rgba base,
                  const light::Lighting& lighting, double width) {
  context.set_transform(transform);
  context.set_paint(color(lighting.shade(base, {0, 0, 1})));
  context.set_stroke(round_stroke(2 * width));
  context.stroke_path(outline);
}

}  // namespace sheetloom_render::extrude

// EMF+ drawing: the Painter that hands shapes and text to the Canvas under
// the EMF+ clip and transforms, the fills of the EMF+ brushes (solid, hatch,
// gradients and textures sampled through the inverse brush transform), the
// path commands of the EMF+ shapes and the Canvas font of an EMF+ font.
#include "metafile/plus_draw.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>

#include "metafile/cliprect.h"
#include "metafile/geom.h"
#include "metafile/picture.h"
#include "metafile/plus.h"
#include "metafile/plus_area.h"
#include "metafile/plus_scope.h"

namespace sheetloom_metafile::plus {

namespace drawing {

constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kNullPen = 5;
constexpr std::uint32_t kWrapTileFlipX = 1;
constexpr std::uint32_t kWrapTileFlipXY = 3;
constexpr std::uint32_t kWrapClamp = 4;

std::uint8_t channel(Rgba c, int shift) { return static_cast<std::uint8_t>(c >> shift); }

// Each channel, alpha included, half way from `a` to `b`, rounded half away
// from zero.
Rgba mean(Rgba a, Rgba b) {
  Rgba out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double fa = channel(a, shift);
    const double fb = channel(b, shift);
    // Channels of 10 and 13 average to 11.5 and store 12. The result stays within 0 to 255, so it
    // cannot spill into the next channel.
    out |= static_cast<Rgba>(std::lround(fa + (fb - fa) * 0.5)) << shift;
  }
  return out;
}

// The position along a linear gradient of brush-space x, by wrap mode.
double gradient_position(const LinearGradient& g, double x) {
  // Measured in rectangle widths from the left edge. A zero width divides to infinity or NaN here,
  // which the next line turns into 0.
  double h = (x - g.rect.x) / g.rect.width;
  if (g.rect.width == 0 || !std::isfinite(h)) h = 0;
  switch (g.wrap) {
    case kWrapTileFlipX:
    case kWrapTileFlipXY: {
      // The pattern repeats every two widths and runs backwards in the second: 1.25 gives 0.75,
      // and -0.25 becomes 1.75 and then 0.25.
      h = std::fmod(h, 2.0);
      if (h < 0) h += 2;
      return h > 1 ? 2 - h : h;
    }
    case kWrapClamp: return std::clamp(h, 0.0, 1.0);
    default: {
      // Plain repeat: both 1.75 and -0.25 give 0.75.
      h -= std::floor(h);
      return h;
    }
  }
}

Rgba texture_colour(const TextureFill& t, Pt p) {
  if (!t.bitmap) return 0;
  const dib::Image& img = *t.bitmap;
  const double w = img.width;
  const double h = img.height;
  // Checks that the buffer holds `height` rows of four-byte pixels. Dividing avoids a product that
  // could overflow, and the zero tests come first to keep the division valid.
  if (img.width == 0 || img.height == 0 || img.pixels.size() / 4 / img.width < img.height) return 0;
  if (!finite(p)) return 0;
  if (t.wrap == kWrapClamp && (p.x < 0 || p.x >= w || p.y < 0 || p.y >= h)) return 0;
  double x = std::fmod(p.x, w);
  double y = std::fmod(p.y, h);
  // fmod keeps the sign of its first operand: with a width of 4, x = -1 stays -1 and becomes
  // column 3 here.
  if (x < 0) x += w;
  if (y < 0) y += h;
  // A tiny negative x plus w can round to w itself, one past the last column, hence the cap.
  const auto col = std::min<std::uint64_t>(static_cast<std::uint64_t>(x), img.width - 1);
  const auto row = std::min<std::uint64_t>(static_cast<std::uint64_t>(y), img.height - 1);
  const std::uint8_t* px = &img.pixels[(row * img.width + col) * 4];
  return rgba(px[0], px[1], px[2], px[3]);
}

// The colour function of a gradient or texture fill in brush space.
std::function<Rgba(Pt)> brush_space_colour(const Fill& fill) {
  // The returned functions hold pointers or references into `fill`, so they must not outlive it.
  if (const auto* g = std::get_if<LinearGradient>(&fill)) {
    return [g](Pt p) { return ramp(g->stops, gradient_position(*g, p.x)); };
  }
  if (const auto* g = std::get_if<PathGradient>(&fill)) {
    return [g](Pt p) {
      // An elliptical distance, 0 at the centre and 1 on the rim: with rx = 10, a point 5 to the
      // right gives 0.5. The floor of 1e-9 prevents division by a zero radius.
      const double t = std::hypot((p.x - g->centre.x) / std::max(g->rx, 1e-9), (p.y - g->centre.y) / std::max(g->ry, 1e-9));
      // Points beyond the rim, and NaN, take the colour at position 1.
      return ramp(g->stops, std::isnan(t) ? 1.0 : std::min(1.0, t));
    };
  }
  const auto& t = std::get<TextureFill>(fill);
  return [&t](Pt p) { return texture_colour(t, p); };
}

const Matrix& brush_transform(const Fill& fill) {
  if (const auto* g = std::get_if<LinearGradient>(&fill)) return g->transform;
  if (const auto* g = std::get_if<PathGradient>(&fill)) return g->transform;
  // std::get throws for a solid or hatch fill, so Painter::fill deals with both before it calls
  // this or brush_space_colour.
  return std::get<TextureFill>(fill).transform;
}

void fill_solid(Canvas& canvas, std::vector<Op> ops, Rgba colour) {
  Brush b;
  b.style = BS_SOLID;
  b.colour = colour;
  canvas.set_brush(std::move(b));
  canvas.shape(std::move(ops), true, false);
}

}  // namespace drawing

void Painter::begin(Canvas& canvas, const Matrix& extra) const {
  const std::size_t depth = canvas.stack.size();
  canvas.save_dc();
  // When save_dc added no entry, the transform and clip are left alone, since there would be no
  // saved state of this call to restore.
  if (canvas.stack.size() != depth + 1) return;
  // The product already contains the previous world transform, so it is set rather than multiplied
  // in again.
  canvas.modify_world(canvas::mul(canvas::mul(extra, transform), canvas.mapping.world), canvas::Set);
  // The clip is in device coordinates, so it goes in without passing through the transform.
  canvas.convex_clip = clip;
}

void Painter::end(Canvas& canvas) const {
  canvas.restore_dc(-1);
  // Comes after the restore, so the clip ends empty whatever the restored state held.
  canvas.convex_clip.reset();
}

// Solid and hatch fills go to the Canvas as a brush or a tile and return early. Gradients and
// textures fall through to a colour function evaluated per device point.
void Painter::fill(Canvas& canvas, std::vector<Op> ops, const Fill& fill) const {
  const drawing::Scope scope(*this, canvas, Matrix{});
  if (!scope) return;
  canvas.pen = Pen{0, drawing::kNullPen, canvas.pen.colour};
  if (const auto* solid = std::get_if<SolidColor>(&fill)) {
    drawing::fill_solid(canvas, std::move(ops), solid->colour);
    return;
  }
  if (const auto* hatch = std::get_if<HatchFill>(&fill)) {
    std::optional<RawTile> tile = canvas::hatch_tile(hatch->style, hatch->fore, hatch->back);
    if (!tile) {
      // A hatch style without a tile is painted in the average of its two colours instead.
      drawing::fill_solid(canvas, std::move(ops), drawing::mean(hatch->fore, hatch->back));
      return;
    }
    // The scale has to be set before the tile moves into the shared object, which is const.
    tile->scale = canvas.tile_scale;
    canvas.tile_shape(std::move(ops), std::make_shared<const RawTile>(std::move(*tile)));
    return;
  }
  // Device points are taken back into brush space by one inverse matrix.
  const std::optional<Matrix> to_brush = invert(canvas::mul(drawing::brush_transform(fill), canvas.device_affine()));
  // A transform that flattens the plane has no inverse, so device points cannot be traced back to
  // the brush and nothing is drawn.
  if (!to_brush) return;
  const std::function<Rgba(Pt)> colour = drawing::brush_space_colour(fill);
  // The callback refers to the locals `to_brush` and `colour`, so it is valid only until this
  // method returns.
  canvas.shade_shape(std::move(ops), [&](Pt device) { return colour(to_brush->apply(device)); });
}

void Painter::stroke(Canvas& canvas, std::vector<Op> ops, Rgba colour, double width) const {
  const drawing::Scope scope(*this, canvas, Matrix{});
  if (!scope) return;
  canvas.pen = Pen{width, 0, colour};
  // Replaces the current brush so that the shape is outlined without being filled.
  Brush hollow;
  hollow.style = BS_NULL;
  canvas.set_brush(std::move(hollow));
  canvas.shape(std::move(ops), false, true);
}

void Painter::text(Canvas& canvas, std::string utf8, std::vector<float> advances, const TextStyle& style,
                   const Matrix& extra, Pt at) const {
  const drawing::Scope scope(*this, canvas, extra);
  if (!scope) return;
  canvas.set_text_style(style.colour, style.font, style.align);
  canvas.text(std::move(utf8), std::move(advances), style.clip ? ETO_CLIPPED : 0, style.clip, at);
}

// ---- Shapes. ----

std::vector<Op> poly_ops(std::span<const Pt> points, bool closed) {
  std::vector<Op> ops;
  // An empty list gives no commands, not even a close; points[0] is read below.
  if (points.empty()) return ops;
  ops.reserve(points.size() + 1);
  ops.push_back(Op::move(points[0]));
  for (std::size_t i = 1; i < points.size(); ++i) ops.push_back(Op::line(points[i]));
  if (closed) ops.push_back(Op::close());
  return ops;
}

// Four cubics, one per quarter, starting at centre + rx: corners (0, 0) and (20, 10) start at (20,
// 5). Reversed corners make a radius negative, which traces the same ellipse from the opposite
// side.
std::vector<Op> ellipse_ops(const Rect& c) {
  const double cx = (c.left + c.right) / 2;
  const double cy = (c.top + c.bottom) / 2;
  const double rx = (c.right - c.left) / 2;
  const double ry = (c.bottom - c.top) / 2;
  const double kx = ellipse_kappa * rx;
  const double ky = ellipse_kappa * ry;
  return {
      Op::move({cx + rx, cy}),
      Op::cubic({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry}),
      Op::cubic({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy}),
      Op::cubic({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry}),
      Op::cubic({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy}),
      Op::close(),
  };
}

std::vector<Op> arc_ops(const Rect& c, bool pie, double start, double sweep) {
  if (!std::isfinite(start) || !std::isfinite(sweep)) return {};
  const double cx = (c.left + c.right) / 2;
  const double cy = (c.top + c.bottom) / 2;
  const double rx = (c.right - c.left) / 2;
  const double ry = (c.bottom - c.top) / 2;
  // The ellipse parameter where the ray at `degrees` meets the ellipse.
  auto parameter = [&](double degrees) {
    const double a = degrees * drawing::kPi / 180;
    // On an ellipse the parameter differs from the ray's angle. With rx = 20 and ry = 10, 45
    // degrees gives atan2(2, 1), about 63.4 degrees, whose point lies about 8.94 from the centre
    // on both axes and so on the ray.
    return std::atan2(std::sin(a) * rx, std::cos(a) * ry);
  };
  const double s = std::clamp(sweep, -360.0, 360.0);
  const double theta0 = parameter(start);
  double span = 0;
  // Start and end of a full turn coincide, so their difference could not tell it from no sweep at
  // all.
  if (std::abs(s) == 360) {
    span = std::copysign(2 * drawing::kPi, s);
  } else {
    // atan2 wraps at half a turn, so the difference can have the wrong sign. On a circle, start
    // 170 and sweep 20 give -170 - 170 = -340 degrees, and the loop adds a turn to reach 20.
    span = parameter(start + s) - theta0;
    if (s > 0) {
      while (span < 0) span += 2 * drawing::kPi;
    } else if (s < 0) {
      while (span > 0) span -= 2 * drawing::kPi;
    }
  }
  const Pt first{cx + rx * std::cos(theta0), cy + ry * std::sin(theta0)};
  std::vector<Op> ops;
  // Room for the longest case: move, line, four arc pieces and close.
  ops.reserve(7);
  if (pie) {
    ops.push_back(Op::move({cx, cy}));
    ops.push_back(Op::line(first));
  } else {
    ops.push_back(Op::move(first));
  }
  // At most four quarter-turn pieces, since the span is within one turn.
  for (const Op& op : geom::arc(cx, cy, rx, ry, theta0, span)) ops.push_back(op);
  if (pie) ops.push_back(Op::close());
  return ops;
}

std::vector<Op> curve_ops(std::span<const Pt> points, bool closed, std::uint32_t offset, std::uint32_t segments,
                          double tension) {
  const std::size_t n = points.size();
  if (n < 2 || std::isnan(tension)) return {};
  // At tension 0 the control points fall on the segment's ends and the curve is straight lines. At
  // 0.5 the factor is 1/6: neighbours at x = 0 and 12 put the control point of x = 6 at 8.
  const double t = std::clamp(tension, 0.0, 10.0) / 3;
  std::vector<Op> ops;
  auto segment = [&](const Pt& p0, const Pt& p1, const Pt& p2, const Pt& p3) {
    ops.push_back(Op::cubic({p1.x + (p2.x - p0.x) * t, p1.y + (p2.y - p0.y) * t},
                            {p2.x - (p3.x - p1.x) * t, p2.y - (p3.y - p1.y) * t}, p2));
  };
  if (closed) {
    ops.reserve(n + 2);
    ops.push_back(Op::move(points[0]));
    // Indexes wrap round, so the last segment joins back to the start: with three points, i = 2
    // uses points 1, 2, 0 and 1.
    for (std::size_t i = 0; i < n; ++i) segment(points[(i + n - 1) % n], points[i], points[(i + 1) % n], points[(i + 2) % n]);
    ops.push_back(Op::close());
    return ops;
  }
  const std::size_t last = n - 1;
  const std::size_t first = std::min<std::size_t>(offset, last);
  // Keeps points[i + 1] in range: five points with offset 3 and 10 segments give first = 3 and
  // count = 1. An offset at or past the last point leaves only the move.
  const std::size_t count = std::min<std::size_t>(segments, last - first);
  ops.reserve(count + 1);
  ops.push_back(Op::move(points[first]));
  for (std::size_t i = first; i < first + count; ++i) {
    // The ends of the list stand in for their missing neighbours. A partial curve still uses
    // points outside its range, so it matches that stretch of the whole curve.
    segment(points[i == 0 ? 0 : i - 1], points[i], points[i + 1], points[std::min(i + 2, last)]);
  }
  return ops;
}

// ---- Fonts. ----

Font log_font(const FontObj& font, double dpi, double page_scale) {
  double size = font.em_size;
  switch (font.unit) {
    case 0: break;  // World
    // Dividing by the page scale cancels the scale applied when drawing: 12 points at 96 dpi are
    // 16 pixels, stored as 8 at a page scale of 2.
    case 3: size = size * dpi / 72 / page_scale; break;
    case 4: size = size * dpi / page_scale; break;
    case 5: size = size * dpi / 300 / page_scale; break;
    case 6: size = size * dpi / 25.4 / page_scale; break;
    default: size /= page_scale; break;
  }
  // Zero divided by a zero page scale gives NaN, which the clamp below would let through; infinity
  // is caught by its upper limit.
  if (std::isnan(size)) size = 0;
  Font f;
  f.face = font.family;
  // In a Windows logical font a negative height means the em height rather than the cell height.
  f.height = static_cast<float>(-std::clamp(size, 0.0, 1'000'000.0));
  f.weight = (font.style & 0x1) ? 700 : 400;
  f.italic = (font.style & 0x2) ? 1 : 0;
  f.underline = (font.style & 0x4) ? 1 : 0;
  f.strike_out = (font.style & 0x8) ? 1 : 0;
  return f;
}

}  // namespace sheetloom_metafile::plus

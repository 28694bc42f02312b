/*
 * Reads a bevel and its lighting from markup and shades a shape as if its rim sloped away. With a
 * bevel width, an image covering the box is computed pixel by pixel: the nearest outline segment
 * gives a surface normal, and the lighting turns that into a colour or, without a solid fill, into
 * a white or black overlay. The image is then filled through the outline, so the outline trims it.
 * With no width, a solid fill is just repainted in its lit colour.
 */
#include "render/bevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/camera.h"
#include "render/paint.h"
#include "render/pathgrad.h"

namespace sheetloom_render::bevel {

namespace raster = sheetloom_raster;
using sheetloom_color::Rgba;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

namespace {

double size_of(std::string_view head, std::string_view name) {
  const auto text = camera::attr(head, name);
  const auto v = text ? camera::number(*text) : std::nullopt;
  // A missing or unreadable size counts as 6 points; an explicit 0 stays 0.
  if (!v || std::isnan(*v)) return 6;
  return std::clamp(*v / camera::kEmuPerPoint, 0.0, kMaxSize);
}

// NaN is caught and the range clamped before the cast, which would be undefined for values a byte
// cannot hold.
std::uint8_t byte(double v) { return std::isnan(v) ? 0 : std::uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }

int image_side(double points) {
  const double n = std::ceil(points);
  // Written as a negation so that NaN also gives a side of 1.
  if (!(n >= 1)) return 1;
  return int(std::min(n, double(kMaxImageExtent)));
}

// One outline segment with its outward unit normal.
struct Edge {
  Point p;
  Point d;        // q - p
  double inv2;    // 1 / |d|²
  Point outward;  // unit
};

std::vector<Edge> edges(const std::vector<pathgrad::Polygon>& polys) {
  std::vector<Edge> out;
  for (const pathgrad::Polygon& poly : polys) {
    // The sign of the area tells the winding, so the normals point out of the polygon whichever
    // way its points run.
    const double sign = pathgrad::area(poly) > 0 ? 1 : -1;
    for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
      const Point d{poly[i + 1].x - poly[i].x, poly[i + 1].y - poly[i].y};
      const double len = std::hypot(d.x, d.y);
      // Dividing by the length of a nearly zero segment would give a useless normal.
      if (!(len >= 1e-6)) continue;
      out.push_back({poly[i], d, 1 / (len * len), {sign * d.y / len, -sign * d.x / len}});
    }
  }
  return out;
}

// The surface normal at `p`: tilted outward within the bevel's width, by
// the slope of the profile there; straight up on the flat top.
Vec3 normal_at(const Bevel& bevel, const std::vector<Edge>& segments, Point p) {
  double best = INFINITY;
  const Edge* nearest = nullptr;
  for (const Edge& e : segments) {
    // Projects p onto the segment; the clamp keeps the nearest point between its two ends.
    const double t = std::clamp(((p.x - e.p.x) * e.d.x + (p.y - e.p.y) * e.d.y) * e.inv2, 0.0, 1.0);
    const double dx = p.x - (e.p.x + t * e.d.x), dy = p.y - (e.p.y + t * e.d.y);
    const double d2 = dx * dx + dy * dy;
    if (d2 < best) {
      best = d2;
      nearest = &e;
    }
  }
  const double d = std::sqrt(best);
  // Without any segment the distance stays infinite and the surface is flat.
  if (!nearest || !(d < bevel.w)) return {0, 0, 1};
  const double t = std::clamp(d / bevel.w, 0.001, 1.0);
  double slope = bevel.h / bevel.w;
  if (bevel.preset != "angle") {
    const double u = 1 - t;  // a quarter round: steep at the edge, flat where it meets the top
    // For equal w and h, halfway across the band u is 0.5 and the slope 0.5 / sqrt(0.75), about
    // 0.58; at the inner rim it is 0. The lower bound of 0.001 on t keeps the outer edge from
    // becoming vertical.
    slope *= u / std::sqrt(std::max(1 - u * u, 1e-6));
  }
  const Vec3 n{nearest->outward.x * slope, nearest->outward.y * slope, 1};
  const double len = length(n);
  return {n.x / len, n.y / len, n.z / len};
}

}  // namespace

std::optional<Bevel> from_raw(std::string_view markup) {
  if (markup.find("scene3d") == std::string_view::npos || markup.find("sp3d") == std::string_view::npos)
    return std::nullopt;
  Bevel bevel;
  bevel.lighting = light::Lighting::from_raw(markup);
  if (markup.find("bevelT") == std::string_view::npos) {
    // Zero sizes make draw() only relight the front, whereas a bevelT with a width of 0 yields no
    // bevel at all.
    bevel.w = bevel.h = 0;
    return bevel;
  }
  const auto head = camera::tag(markup, "bevelT");
  if (!head) return std::nullopt;
  bevel.w = size_of(*head, "w");
  bevel.h = size_of(*head, "h");
  bevel.preset = std::string(camera::attr(*head, "prst").value_or("circle"));
  if (bevel.w == 0) return std::nullopt;
  return bevel;
}

void draw(raster::Context& context, const Bevel& bevel, std::optional<Rgba> solid, const sheetloom_geom::Path& outline,
          const Rect& box, const sheetloom_geom::Affine& transform, double opacity) {
  const double bw = box.x1 - box.x0, bh = box.y1 - box.y0;
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1) ||
      !(bw > 0) || !(bh > 0))
    return;
  const double alpha_factor = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
  const light::Lighting& lighting = bevel.lighting;

  if (!(bevel.w > 0)) {
    // No bevel band: a solid fill is painted again in its lit front colour.
    if (!solid) return;
    Rgba front = lighting.shade(*solid, {0, 0, 1});
    front.a = byte(alpha_factor * front.a);
    context.set_transform(transform);
    context.set_paint(color(front));
    context.fill_path(outline);
    return;
  }

  double s = std::sqrt(std::fabs(transform.determinant()));
  if (!std::isfinite(s) || s == 0) s = 1;
  // Shrinks both sides by the same factor when the longer one would pass the limit, and never
  // enlarges: a 200 × 100 box at scale 2 asks for 400 × 200 pixels.
  const double k = std::min(kMaxImageSide / (std::max(bw, bh) * s), 1.0);
  const int nx = image_side(bw * s * k), ny = image_side(bh * s * k);

  // Every pixel looks for its nearest segment, so the segments are cut down
  // to the image's edge budget as the path gradient does.
  const std::vector<Edge> segments = edges(pathgrad::budgeted(outline, box, nx, ny));
  const double front = lighting.level({0, 0, 1});
  const double a = solid ? alpha_factor * solid->a / 255 : 0;

  std::vector<std::uint8_t> pixels(std::size_t(nx) * std::size_t(ny) * 4);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      // Samples at pixel centres: 50 pixels over a box 100 wide put the first sample 1 unit in
      // from the left edge.
      const Point p{box.x0 + bw * (i + 0.5) / nx, box.y0 + bh * (j + 0.5) / ny};
      const Vec3 n = normal_at(bevel, segments, p);
      std::uint8_t* px = pixels.data() + (std::size_t(j) * nx + i) * 4;
      if (solid) {
        const Rgba c = lighting.shade(*solid, n);
        // Colours are premultiplied, as the image paint expects: a red of 200 at alpha 0.5 is
        // stored as 100.
        px[0] = byte(c.r * a);
        px[1] = byte(c.g * a);
        px[2] = byte(c.b * a);
        px[3] = byte(a * 255);
      } else {
        // White where the slope catches more light than the front, black
        // where less; flat areas stay clear.
        const double delta = std::clamp((lighting.level(n) - front) * 1.5, -1.0, 1.0);
        // A level of 0.9 against a front of 0.5 gives 0.4 * 1.5 = 0.6 and so white at alpha 153; a
        // level of 0.1 gives black at the same alpha.
        const std::uint8_t v = byte(alpha_factor * std::fabs(delta) * 255);
        const std::uint8_t white = delta > 0 ? v : 0;
        px[0] = px[1] = px[2] = white;
        px[3] = v;
      }
    }

  raster::ImagePaint image;
  // The paint only points at these pixels, so the vector has to outlive the fill below.
  image.pixels = pixels.data();
  image.width = nx;
  image.height = ny;
  image.stride = std::size_t(nx) * 4;
  image.quality = raster::Quality::bilinear;
  context.set_transform(transform);
  context.set_paint(image);
  // Stretches the image from pixel units onto the box, undoing any reduction of its size.
  context.set_paint_transform({bw / nx, 0, 0, bh / ny, box.x0, box.y0});
  context.fill_path(outline);
  // Back to the default, or later paints on this context would be stretched onto this box too.
  context.set_paint_transform({});
}

}  // namespace sheetloom_render::bevel

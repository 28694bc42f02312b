#include "raster/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sheetloom_raster::detail {
namespace {

constexpr std::uint64_t kMaxImageBytes = std::uint64_t(1) << 30;

double unit(float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; }

using detail::to_cairo;  // the matrix overload of paint.h, beside the ones here
cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::pad: return CAIRO_EXTEND_PAD;
    case Extend::repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::reflect: return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_PAD;
}

// Stops with offsets and colours clamped to 0..1, in offset order.
std::vector<Stop> clean(const std::vector<Stop>& stops) {
  std::vector<Stop> out;
  out.reserve(stops.size());
  for (const Stop& s : stops) {
    out.push_back({float(unit(s.offset)),
                   {float(unit(s.color.r)), float(unit(s.color.g)), float(unit(s.color.b)), float(unit(s.color.a))}});
  }
  std::stable_sort(out.begin(), out.end(), [](const Stop& x, const Stop& y) { return x.offset < y.offset; });
  return out;
}

// Sets the pattern's matrix (device to paint space) and stops; false when
// the matrix cannot be inverted.
PatternPtr finish_gradient(cairo_pattern_t* raw, const std::vector<Stop>& stops, Extend extend, const Affine& to_device) {
  PatternPtr p(raw);
  const auto inv = to_device.inverse();
  if (!inv || cairo_pattern_status(raw) != CAIRO_STATUS_SUCCESS) return nullptr;
  for (const Stop& s : stops) cairo_pattern_add_color_stop_rgba(raw, s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
  cairo_pattern_set_extend(raw, to_cairo(extend));
  const cairo_matrix_t m = to_cairo(*inv);
  cairo_pattern_set_matrix(raw, &m);
  return p;
}

std::uint32_t pack(const std::array<double, 4>& c) {
  auto q = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return q(c[3]) << 24 | q(c[0]) << 16 | q(c[1]) << 8 | q(c[2]);
}

// Cairo 1.16 has no sweep gradient: it is computed per device pixel into an
// image of the drawable extent.
PatternPtr sweep_source(const SweepGradient& g, const Affine& to_device, const Rect& extent) {
  const auto stops = clean(g.stops);
  const auto inv = to_device.inverse();
  const double span = g.end_angle - g.start_angle;
  if (stops.empty() || !inv || !finite(g.centre) || !std::isfinite(g.start_angle) || !std::isfinite(span) ||
      span == 0) {
    return nullptr;
  }
  const int x0 = int(extent.x0), y0 = int(extent.y0);
  const int w = int(extent.x1 - extent.x0), h = int(extent.y1 - extent.y0);
  SurfacePtr s = make_image(w, h);
  if (!s) return nullptr;
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  const double turn = 2 * sheetloom_geom::kPi;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      const Point p = inv->apply({x0 + x + 0.5, y0 + y + 0.5});
      double angle = std::atan2(p.y - g.centre.y, p.x - g.centre.x);
      // The angle as a turn measured from the start in the sweep's direction.
      double from = span > 0 ? angle - g.start_angle : g.start_angle - angle;
      from -= turn * std::floor(from / turn);
      row[x] = pack(stop_color(stops, extend_offset(from / std::fabs(span), g.extend)));
    }
  }
  cairo_surface_mark_dirty(s.get());
  cairo_surface_set_device_offset(s.get(), -x0, -y0);
  PatternPtr p(cairo_pattern_create_for_surface(s.get()));
  cairo_pattern_set_filter(p.get(), CAIRO_FILTER_NEAREST);
  return p;
}

// Source row/column of tile index k for an extension (repeat or reflect).
int tile_index(int i, int k, int n, Extend e) { return e == Extend::reflect && (k & 1) ? n - 1 - i : i; }

// Copies the picture into `data` as Cairo's premultiplied ARGB, tx × ty
// tiles shifted by (ox, oy) tiles, reflected tiles mirrored, at `alpha`.
void copy_tiles(const ImagePaint& img, double alpha, int tx, int ty, int ox, int oy, unsigned char* data,
                int stride) {
  const int w = img.width, h = img.height;
  const Extend ex = img.extend_x, ey = img.extend_y;
  for (int y = 0; y < h * ty; ++y) {
    const int ky = y / h + oy;
    const std::uint8_t* src = img.pixels + std::size_t(tile_index(y % h, ky, h, ey)) * img.stride;
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < w * tx; ++x) {
      const int kx = x / w + ox;
      const std::uint8_t* px = src + std::size_t(tile_index(x % w, kx, w, ex)) * 4;
      auto q = [&](int c) { return std::uint32_t(std::lround(std::min(px[c], px[3]) * alpha)); };
      row[x] = q(3) << 24 | q(0) << 16 | q(1) << 8 | q(2);
    }
  }
}

PatternPtr image_source(const ImagePaint& img, const Affine& to_device, const Rect& extent) {
  if (!readable(img)) return nullptr;
  const auto inv = to_device.inverse();
  if (!inv) return nullptr;
  const double alpha = unit(img.opacity);
  if (alpha == 0) return nullptr;
  const int w = img.width, h = img.height;
  Extend ex = img.extend_x, ey = img.extend_y;
  // Tiles of the one Cairo extension: the pixels repeated tx × ty times,
  // reflected ones mirrored; the pattern is then shifted by (ox, oy) tiles.
  int tx = 1, ty = 1, ox = 0, oy = 0;
  Extend use = ex;
  if (ex != ey) {
    if (ex != Extend::pad && ey != Extend::pad) {
      // Repeat one axis, reflect the other: a tile mirrored along the reflected axis, repeated.
      (ex == Extend::reflect ? tx : ty) = 2;
      use = Extend::repeat;
    } else {
      // Pad one axis: the other's tiles are laid out over the drawable extent, then padded.
      const bool along_x = ex != Extend::pad;
      double lo = INFINITY, hi = -INFINITY;
      for (Point c : {Point{extent.x0, extent.y0}, Point{extent.x1, extent.y0}, Point{extent.x0, extent.y1},
                      Point{extent.x1, extent.y1}}) {
        const Point q = inv->apply(c);
        const double v = along_x ? q.x / w : q.y / h;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      const int side = along_x ? w : h;
      const double max_tiles = std::floor(double(kMaxImageSide) / side);
      if (!std::isfinite(lo) || !std::isfinite(hi)) return nullptr;
      lo = std::clamp(std::floor(lo), -1e9, 1e9);
      hi = std::clamp(std::floor(hi), -1e9, 1e9);
      if (hi - lo + 1 > max_tiles) hi = lo + max_tiles - 1;  // beyond the cap the last tile pads
      (along_x ? tx : ty) = int(hi - lo + 1);
      (along_x ? ox : oy) = int(lo);
      use = Extend::pad;
    }
  }
  const std::uint64_t bytes = std::uint64_t(w) * tx * std::uint64_t(h) * ty * 4;
  if (bytes > kMaxImageBytes) return nullptr;
  SurfacePtr s = make_unset_image(w * tx, h * ty);
  if (!s) return nullptr;
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  if (tx == 1 && ty == 1 && ox == 0 && oy == 0 && alpha == 1) {
    // The common case, one untouched tile at full opacity: the same pixels
    // as the general loop, without its per-pixel rounding and tile lookups.
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* px = img.pixels + std::size_t(y) * img.stride;
      auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
      for (int x = 0; x < w; ++x, px += 4) {
        const std::uint32_t a = px[3];
        row[x] = a << 24 | std::min<std::uint32_t>(px[0], a) << 16 | std::min<std::uint32_t>(px[1], a) << 8 |
                 std::min<std::uint32_t>(px[2], a);
      }
    }
  } else {
    copy_tiles(img, alpha, tx, ty, ox, oy, data, stride);
  }
  cairo_surface_mark_dirty(s.get());
  PatternPtr p(cairo_pattern_create_for_surface(s.get()));
  cairo_pattern_set_extend(p.get(), to_cairo(use));
  // Cairo's "good" filter is a box as wide as the shrink below 3/4 scale and
  // bilinear above. Its "best" (a Catmull-Rom kernel through Pixman's
  // general convolution path) costs over 100 ms for one enlarged 1920-px
  // background and looks the same at slide scales.
  cairo_pattern_set_filter(p.get(), img.quality == Quality::nearest    ? CAIRO_FILTER_NEAREST
                                    : img.quality == Quality::bilinear ? CAIRO_FILTER_BILINEAR
                                                                       : CAIRO_FILTER_GOOD);
  const cairo_matrix_t m = to_cairo(Affine::translate(-double(ox) * w, -double(oy) * h) * *inv);
  cairo_pattern_set_matrix(p.get(), &m);
  return p;
}

}  // namespace

bool readable(const ImagePaint& img) {
  return img.pixels != nullptr && img.width > 0 && img.height > 0 && img.width <= kMaxImageSide &&
         img.height <= kMaxImageSide && img.stride / 4 >= std::size_t(img.width);
}

namespace {

// Gradient geometry reaching further than this many device pixels is more
// than the backend's gradient code can hold (it fails the whole canvas):
// such a gradient is drawn as the one colour it shows at the middle of the
// drawn area.
constexpr double kMaxGradientReach = 33'554'432;  // 2^25

bool within_reach(Point p) { return std::fabs(p.x) <= kMaxGradientReach && std::fabs(p.y) <= kMaxGradientReach; }

PatternPtr flat_source(const std::vector<Stop>& stops, double t, Extend extend) {
  const auto c = stop_color(stops, extend_offset(std::isfinite(t) ? t : 0, extend));
  const double a = c[3];
  if (!(a > 0)) return PatternPtr(cairo_pattern_create_rgba(0, 0, 0, 0));
  return PatternPtr(cairo_pattern_create_rgba(c[0] / a, c[1] / a, c[2] / a, a));
}

Point middle(const Rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

}  // namespace

PatternPtr make_source(const Paint& paint, const Affine& to_device, const Rect& extent) {
  if (!usable(to_device)) return nullptr;
  if (const auto* c = std::get_if<Color>(&paint)) {
    return PatternPtr(cairo_pattern_create_rgba(unit(c->r), unit(c->g), unit(c->b), unit(c->a)));
  }
  if (const auto* g = std::get_if<LinearGradient>(&paint)) {
    const auto stops = clean(g->stops);
    if (stops.empty() || !finite(g->start) || !finite(g->end)) return nullptr;
    const Point a = to_device.apply(g->start), b = to_device.apply(g->end);
    if (!within_reach(a) || !within_reach(b)) {
      const Point axis = b - a, q = middle(extent) - a;
      return flat_source(stops, (q.x * axis.x + q.y * axis.y) / (axis.x * axis.x + axis.y * axis.y), g->extend);
    }
    return finish_gradient(cairo_pattern_create_linear(g->start.x, g->start.y, g->end.x, g->end.y), stops, g->extend,
                           to_device);
  }
  if (const auto* g = std::get_if<RadialGradient>(&paint)) {
    const auto stops = clean(g->stops);
    if (stops.empty() || !finite(g->start) || !finite(g->end) || !(g->start_radius >= 0) ||
        !(g->end_radius >= 0) || !std::isfinite(g->start_radius) || !std::isfinite(g->end_radius)) {
      return nullptr;
    }
    const double scale = std::sqrt(std::fabs(to_device.determinant()));
    const Point c0 = to_device.apply(g->start), c1 = to_device.apply(g->end);
    const double r0 = g->start_radius * scale, r1 = g->end_radius * scale;
    if (!within_reach(c0) || !within_reach(c1) || !(r0 <= kMaxGradientReach) || !(r1 <= kMaxGradientReach)) {
      // Taken as circles about the end centre: enough for a gradient far
      // larger than the canvas.
      return flat_source(stops, sheetloom_geom::distance(middle(extent), c1) / r1, g->extend);
    }
    return finish_gradient(
        cairo_pattern_create_radial(g->start.x, g->start.y, g->start_radius, g->end.x, g->end.y, g->end_radius),
        stops, g->extend, to_device);
  }
  if (const auto* g = std::get_if<SweepGradient>(&paint)) return sweep_source(*g, to_device, extent);
  return image_source(std::get<ImagePaint>(paint), to_device, extent);
}

}  // namespace sheetloom_raster::detail

namespace sheetloom_raster {

std::array<double, 4> stop_color(const std::vector<Stop>& stops, double t) {
  auto pm = [](const Color& c) { return std::array<double, 4>{c.r * c.a, c.g * c.a, c.b * c.a, double(c.a)}; };
  if (t <= stops.front().offset) return pm(stops.front().color);
  if (t >= stops.back().offset) return pm(stops.back().color);
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].offset) {
      const double span = stops[i].offset - stops[i - 1].offset;
      const double k = span > 0 ? (t - stops[i - 1].offset) / span : 1;
      const auto a = pm(stops[i - 1].color), b = pm(stops[i].color);
      return {a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k, a[3] + (b[3] - a[3]) * k};
    }
  }
  return pm(stops.back().color);
}

double extend_offset(double t, Extend e) {
  switch (e) {
    case Extend::pad: return std::clamp(t, 0.0, 1.0);
    case Extend::repeat: return t - std::floor(t);
    case Extend::reflect: {
      const double m = std::fmod(std::fabs(t), 2.0);
      return m > 1 ? 2 - m : m;
    }
  }
  return t;
}

}  // namespace sheetloom_raster

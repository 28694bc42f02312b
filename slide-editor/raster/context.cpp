#include "raster/context.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

#include "geom/curves.h"
#include "raster/blur.h"
#include "raster/paint.h"

namespace sheetloom_raster {
namespace {

using detail::finite;
using detail::PatternPtr;
using detail::SurfacePtr;
using detail::usable;

struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

struct CairoPathDeleter {
  void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};
using CairoPathPtr = std::unique_ptr<cairo_path_t, CairoPathDeleter>;

cairo_operator_t to_cairo(BlendMode m) {
  static constexpr cairo_operator_t kOps[] = {
      CAIRO_OPERATOR_CLEAR,      CAIRO_OPERATOR_SOURCE,      CAIRO_OPERATOR_DEST,        CAIRO_OPERATOR_OVER,
      CAIRO_OPERATOR_DEST_OVER,  CAIRO_OPERATOR_IN,          CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_OUT,
      CAIRO_OPERATOR_DEST_OUT,   CAIRO_OPERATOR_ATOP,        CAIRO_OPERATOR_DEST_ATOP,   CAIRO_OPERATOR_XOR,
      CAIRO_OPERATOR_ADD,        CAIRO_OPERATOR_MULTIPLY,    CAIRO_OPERATOR_SCREEN,      CAIRO_OPERATOR_OVERLAY,
      CAIRO_OPERATOR_DARKEN,     CAIRO_OPERATOR_LIGHTEN,     CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,
      CAIRO_OPERATOR_HARD_LIGHT, CAIRO_OPERATOR_SOFT_LIGHT,  CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
      CAIRO_OPERATOR_HSL_HUE,    CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR, CAIRO_OPERATOR_HSL_LUMINOSITY};
  return kOps[std::size_t(m)];
}

// Device point of user point p under m, clamped to the fixed-point range,
// then taken back to user space so that Cairo strokes with the transform.
std::optional<Point> safe_point(const Affine& m, const Affine& inv, Point p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  Point d = m.apply(p);
  if (std::fabs(d.x) <= kMaxCoordinate && std::fabs(d.y) <= kMaxCoordinate) return p;
  d = {std::clamp(d.x, -kMaxCoordinate, kMaxCoordinate), std::clamp(d.y, -kMaxCoordinate, kMaxCoordinate)};
  if (!std::isfinite(d.x) || !std::isfinite(d.y)) return std::nullopt;
  return inv.apply(d);
}

// The outward direction of the side of `beyond` that all of `device` lie
// past, if there is one.
std::optional<Point> side_passed(const std::array<Point, 4>& device, const Rect& beyond) {
  const auto all = [&device](auto test) { return std::all_of(device.begin(), device.end(), test); };
  if (all([&](Point q) { return q.x < beyond.x0; })) return Point{-1, 0};
  if (all([&](Point q) { return q.x > beyond.x1; })) return Point{1, 0};
  if (all([&](Point q) { return q.y < beyond.y0; })) return Point{0, -1};
  if (all([&](Point q) { return q.y > beyond.y1; })) return Point{0, 1};
  return std::nullopt;
}

// A curve reaching this far (device pixels) across is halved, where it
// comes near the canvas, until its pieces do not: no page is drawn that
// large, and only such a curve costs Cairo more than its place on the page.
constexpr double kLargePiece = 65536;
constexpr int kMostHalvings = 40;

// The apex of two lines from `c`'s start to its end, as long as the curve
// and bulging towards `away` (a device direction) under `m`; `inv` is m's
// inverse. None when it cannot be found in finite numbers.
std::optional<Point> detour_apex(const sheetloom_geom::Cubic& c, const Affine& m, const Affine& inv, Point away) {
  const double polygon = sheetloom_geom::distance(c.p0, c.p1) + sheetloom_geom::distance(c.p1, c.p2) +
                         sheetloom_geom::distance(c.p2, c.p3);
  // Relative to the curve's size: the dashes after it are placed to a
  // millionth of its length.
  const double length = sheetloom_geom::arc_length(c, 1e-6 * polygon);
  const Point chord = c.p3 - c.p0;
  const double span = sheetloom_geom::length(chord);
  // Which way is away from the canvas, in user space.
  const Point out{inv.a * away.x + inv.c * away.y, inv.b * away.x + inv.d * away.y};
  Point normal = span > 0 ? Point{-chord.y / span, chord.x / span} : out * (1 / sheetloom_geom::length(out));
  const Point normal_device{m.a * normal.x + m.c * normal.y, m.b * normal.x + m.d * normal.y};
  if (normal_device.x * away.x + normal_device.y * away.y < 0) normal = normal * -1;
  const double rise = std::sqrt(std::fmax(0, length * length - span * span)) / 2;
  const Point apex = c.p0 + chord * 0.5 + normal * rise;
  if (!std::isfinite(length) || !std::isfinite(apex.x) || !std::isfinite(apex.y)) return std::nullopt;
  return apex;
}

// A curve whose control points all lie past one side of `beyond` (device
// pixels) can put no ink inside it: the curve, and any path near it, stays
// within their hull. Cairo would still cut it into line segments, which for
// a curve far larger than the canvas (a hostile file's radius of 1e15) is
// most of the drawing's time. It is replaced by two lines of the curve's own
// length that leave the same way, past the same side, so that fills, joins
// and the phase of dashes after it come out as they would. A curve far
// larger than any canvas that does come near this one is halved (the same
// curve), and each half is judged again.
void append_curve_or_detour(cairo_t* cr, const Affine& m, const Affine& inv, const Rect* beyond,
                            const sheetloom_geom::Cubic& c, int halvings = 0) {
  // Without a current point Cairo starts the curve's subpath at its first
  // control point: such a curve is left to it.
  if (beyond && cairo_has_current_point(cr)) {
    const std::array<Point, 4> device{m.apply(c.p0), m.apply(c.p1), m.apply(c.p2), m.apply(c.p3)};
    if (const auto away = side_passed(device, *beyond)) {
      if (const auto apex = detour_apex(c, m, inv, *away)) {
        cairo_line_to(cr, apex->x, apex->y);
        cairo_line_to(cr, c.p3.x, c.p3.y);
        return;
      }
    }
    const auto [left, right] = std::minmax({device[0].x, device[1].x, device[2].x, device[3].x});
    const auto [top, bottom] = std::minmax({device[0].y, device[1].y, device[2].y, device[3].y});
    if (halvings < kMostHalvings && (right - left > kLargePiece || bottom - top > kLargePiece)) {
      append_curve_or_detour(cr, m, inv, beyond, sheetloom_geom::subsegment(c, 0, 0.5), halvings + 1);
      append_curve_or_detour(cr, m, inv, beyond, sheetloom_geom::subsegment(c, 0.5, 1), halvings + 1);
      return;
    }
  }
  cairo_curve_to(cr, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
}

// Replays `path` into cr in user space; false when a point is not finite.
// `length`, when given, receives the length of the control polygon of what
// was appended (at least the drawn length: clamping can lengthen a path in
// user space under a skewed transform). Curves wholly past a side of
// `beyond` (device pixels), when given, are appended as their detours.
bool append_path(cairo_t* cr, const Path& path, const Affine& m, const Affine& inv, double* length = nullptr,
                 const Rect* beyond = nullptr) {
  cairo_new_path(cr);
  Point cur{};
  Point start{};  // where the subpath began: the pen returns there on a close
  for (const auto& el : path.elements()) {
    std::array<Point, 3> p{};
    const int n = sheetloom_geom::point_count(el.verb);
    for (int i = 0; i < n; ++i) {
      const auto q = safe_point(m, inv, el.p[std::size_t(i)]);
      if (!q) return false;
      p[std::size_t(i)] = *q;
    }
    if (length && el.verb != sheetloom_geom::Verb::move) {
      Point pen = cur;
      for (int i = 0; i < n; ++i) {
        *length += sheetloom_geom::distance(pen, p[std::size_t(i)]);
        pen = p[std::size_t(i)];
      }
      if (el.verb == sheetloom_geom::Verb::close) *length += sheetloom_geom::distance(cur, start);
    }
    switch (el.verb) {
      case sheetloom_geom::Verb::move: cairo_move_to(cr, p[0].x, p[0].y); cur = start = p[0]; break;
      case sheetloom_geom::Verb::line: cairo_line_to(cr, p[0].x, p[0].y); cur = p[0]; break;
      case sheetloom_geom::Verb::quad: {
        if (!cairo_has_current_point(cr)) cairo_move_to(cr, cur.x, cur.y);
        const Point c1 = cur + (p[0] - cur) * (2.0 / 3), c2 = p[1] + (p[0] - p[1]) * (2.0 / 3);
        append_curve_or_detour(cr, m, inv, beyond, {cur, c1, c2, p[1]});
        cur = p[1];
        break;
      }
      case sheetloom_geom::Verb::cubic:
        append_curve_or_detour(cr, m, inv, beyond, {cur, p[0], p[1], p[2]});
        cur = p[2];
        break;
      case sheetloom_geom::Verb::close: cairo_close_path(cr); cur = start; break;
    }
  }
  return true;
}

cairo_line_cap_t to_cairo(LineCap c) {
  return c == LineCap::round ? CAIRO_LINE_CAP_ROUND : c == LineCap::square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT;
}

}  // namespace

struct Layer {
  SurfacePtr surface;
  CairoPtr cr;
  SurfacePtr mask_surface;
  CairoPtr mask_cr;  // set by start_mask: drawing goes to the mask from then on
  Rect extent;  // device pixels
  LayerOptions options;
  CairoPathPtr clip;  // device-space clip path
  double sigma = 0;
};

struct Context::Impl {
  std::vector<Layer> layers;  // [0] is the base
  double blurred_pixels = 0;  // the surface pixels of every blurred layer so far
  bool blurs_dropped = false;
  double dashes_stroked = 0;  // the dashes of every dashed stroke so far
  bool dashes_dropped = false;
  std::vector<std::uint8_t> image_pixels;
  Paint paint = Color{0, 0, 0, 1};

  cairo_t* target() {
    Layer& l = layers.back();
    return l.mask_cr ? l.mask_cr.get() : l.cr.get();
  }
};

namespace {
// An image surface covering the device rectangle `r` (integer pixels).
SurfacePtr image_over(const Rect& r) {
  SurfacePtr s = detail::make_image(int(r.x1 - r.x0), int(r.y1 - r.y0));
  if (s) cairo_surface_set_device_offset(s.get(), -r.x0, -r.y0);
  return s;
}

// A layer surface over the device rectangle `r` (integer pixels); a layer
// whose rectangle is empty or too large gets a 1×1 surface that is never
// composited into view.
bool make_layer(Layer& l, Rect r) {
  r = {std::floor(r.x0), std::floor(r.y0), std::ceil(r.x1), std::ceil(r.y1)};
  if (!(r.x1 > r.x0) || !(r.y1 > r.y0) || r.x1 - r.x0 > kMaxImageSide || r.y1 - r.y0 > kMaxImageSide) r = {0, 0, 1, 1};
  l.extent = r;
  l.surface = image_over(r);
  if (!l.surface) return false;
  l.cr.reset(cairo_create(l.surface.get()));
  return cairo_status(l.cr.get()) == CAIRO_STATUS_SUCCESS;
}
}  // namespace

Context::Context(int width, int height, int /*threads: renders draw on the calling thread*/)
    : impl_(std::make_unique<Impl>()),
      width_(std::clamp(width, 0, kMaxImageSide)),
      height_(std::clamp(height, 0, kMaxImageSide)) {
  Layer base;
  make_layer(base, {0, 0, double(std::max(width_, 1)), double(std::max(height_, 1))});
  impl_->layers.push_back(std::move(base));
}

Context::~Context() = default;

void Context::set_paint(Paint paint) {
  if (auto* img = std::get_if<ImagePaint>(&paint)) {
    // Copied so that the caller's pixels need not outlive the call.
    impl_->image_pixels.clear();
    if (detail::readable(*img)) {
      const std::size_t row = std::size_t(img->width) * 4;
      impl_->image_pixels.resize(row * std::size_t(img->height));
      for (int y = 0; y < img->height; ++y) {
        std::memcpy(impl_->image_pixels.data() + row * std::size_t(y), img->pixels + img->stride * std::size_t(y), row);
      }
      img->pixels = impl_->image_pixels.data();
      img->stride = row;
    } else {
      img->pixels = nullptr;
    }
  }
  impl_->paint = std::move(paint);
}

std::size_t Context::open_layers() const { return impl_->layers.size() - 1; }

Rect Context::layer_extent() const { return impl_->layers.back().extent; }

namespace {
// Pixman holds a source's matrix (device to paint space) in 16.16 fixed
// point, and Cairo fails the whole canvas (as out of memory) when it does
// not fit. Only a hostile transform makes such a matrix: one device pixel
// spanning more than this many paint units, or a translation that stays as
// large however Cairo splits it.
constexpr double kMaxPatternSpan = 32767;

Rect meet(const Rect& a, const Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Whether the translation Cairo leaves in Pixman's matrix fits. Cairo moves
// part of it into an integer offset, the split that leaves the smallest
// translation, and gives up on what is left past 16.16 fixed point; a matrix
// that keeps lengths and axes (a move, a flip, a quarter turn) it takes as it
// is.
bool translation_fits(const cairo_matrix_t& pm) {
  constexpr double kNear = 1.0 / 256;  // one step of Cairo's 24.8 fixed point
  const double det = pm.xx * pm.yy - pm.xy * pm.yx;
  if (std::fabs(det * det - 1) < kNear &&
      ((std::fabs(pm.xy) < kNear && std::fabs(pm.yx) < kNear) || (std::fabs(pm.xx) < kNear && std::fabs(pm.yy) < kNear))) {
    return true;
  }
  double tx = pm.x0, ty = pm.y0;
  double norm = std::max(std::fabs(tx), std::fabs(ty));
  for (const double i : {-1.0, 1.0}) {
    for (const double j : {-1.0, 1.0}) {
      const double den = (pm.xx + i) * (pm.yy + j) - pm.xy * pm.yx;
      if (std::fabs(den) < std::numeric_limits<double>::epsilon()) continue;
      const double x = (pm.y0 * pm.xy - pm.x0 * (pm.yy + j)) / den;
      const double y = (pm.x0 * pm.yx - pm.y0 * (pm.xx + i)) / den;
      if (const double n = std::max(std::fabs(x), std::fabs(y)); norm > n) norm = n, tx = x, ty = y;
    }
  }
  tx = std::floor(tx), ty = std::floor(ty);
  const double x0 = pm.x0 + pm.xx * tx + pm.xy * ty, y0 = pm.y0 + pm.yx * tx + pm.yy * ty;
  return std::fabs(x0) <= kMaxPatternSpan && std::fabs(y0) <= kMaxPatternSpan;
}

// Whether Pixman can hold the source's matrix. A plain colour has none.
bool pixman_holds(cairo_pattern_t* source) {
  if (cairo_pattern_get_type(source) == CAIRO_PATTERN_TYPE_SOLID) return true;
  cairo_matrix_t pm;
  cairo_pattern_get_matrix(source, &pm);
  for (const double v : {pm.xx, pm.yx, pm.xy, pm.yy}) {
    if (!(std::fabs(v) <= kMaxPatternSpan)) return false;
  }
  return translation_fits(pm);
}

// Prepares cr for a drawing step: source in device space, then the user
// transform. False when the step must be skipped.
bool prepare(cairo_t* cr, const Paint& paint, const Affine& m, const Affine& pt, const Rect& extent) {
  if (!usable(m) || !usable(pt)) return false;
  double x0, y0, x1, y1;
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  Rect r{std::max(extent.x0, std::floor(x0)), std::max(extent.y0, std::floor(y0)), std::min(extent.x1, std::ceil(x1)),
         std::min(extent.y1, std::ceil(y1))};
  if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) return false;
  PatternPtr src = detail::make_source(paint, m * pt, r);
  if (!src || cairo_pattern_status(src.get()) != CAIRO_STATUS_SUCCESS) return false;
  if (!pixman_holds(src.get())) return false;
  cairo_set_source(cr, src.get());
  const cairo_matrix_t cm = detail::to_cairo(m);
  cairo_set_matrix(cr, &cm);
  return true;
}

// The device box of the path's points under `m`, which holds its curves
// too; nothing for a path without points or with a point that is not
// finite.
std::optional<Rect> device_hull(const Path& path, const Affine& m) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto& el : path.elements()) {
    const int n = sheetloom_geom::point_count(el.verb);
    for (int i = 0; i < n; ++i) {
      const Point d = m.apply(el.p[std::size_t(i)]);
      if (!std::isfinite(d.x) || !std::isfinite(d.y)) return std::nullopt;
      x0 = std::min(x0, d.x);
      y0 = std::min(y0, d.y);
      x1 = std::max(x1, d.x);
      y1 = std::max(y1, d.y);
    }
  }
  if (!(x0 <= x1)) return std::nullopt;
  return Rect{x0, y0, x1, y1};
}

// An upper bound of how far the transform stretches a unit length: the
// Frobenius norm of its linear part.
double stretch_bound(const Affine& m) { return std::sqrt(m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d); }

Rect grown(const Rect& r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// Whether nothing of `path` under `m`, reaching `reach` device pixels past
// its control points, can fall on `extent`: such a path is not handed to
// Cairo. Text running far past the canvas would otherwise be built and
// scanned glyph by glyph. Drawing is over the surface alone (the operator
// is always "over"), so leaving out a path that misses it changes nothing.
// A point that is not finite keeps the path, for append_path to judge.
bool misses(const std::optional<Rect>& hull, double reach, const Rect& extent) {
  if (!(reach >= 0) || !std::isfinite(reach) || !hull) return false;
  return hull->x1 + reach < extent.x0 || hull->x0 - reach > extent.x1 || hull->y1 + reach < extent.y0 ||
         hull->y0 - reach > extent.y1;
}

// Where the pieces of a path under the hull `hull` are to be judged one by
// one (append_path): none when the whole path lies within `beyond`, as a
// glyph or a shape on the page does, so that they cost nothing extra.
const Rect* pieces_judged_past(const std::optional<Rect>& hull, const Rect& beyond) {
  const bool within = hull && hull->x0 >= beyond.x0 && hull->x1 <= beyond.x1 && hull->y0 >= beyond.y0 &&
                      hull->y1 <= beyond.y1 && beyond.x1 - beyond.x0 <= kLargePiece &&
                      beyond.y1 - beyond.y0 <= kLargePiece;
  return within ? nullptr : &beyond;
}
}  // namespace

void Context::fill_path(const Path& path) {
  const Rect& extent = impl_->layers.back().extent;
  const std::optional<Rect> hull = device_hull(path, transform_);
  if (misses(hull, 1, extent)) return;
  cairo_t* cr = impl_->target();
  cairo_save(cr);
  const auto inv = transform_.inverse();
  const Rect beyond = grown(extent, 1);
  if (inv && prepare(cr, impl_->paint, transform_, paint_transform_, extent) &&
      append_path(cr, path, transform_, *inv, nullptr, pieces_judged_past(hull, beyond))) {
    cairo_set_fill_rule(cr, fill_rule_ == FillRule::even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

void Context::fill_rect(const Rect& rect) { fill_path(sheetloom_geom::rect_path(rect)); }

double dash_stretch(double length, double period, std::size_t entries) {
  if (!(period > 0) || !std::isfinite(period) || !(length > 0)) return 1;
  // A path too long to measure gets the longest dashes that stay finite.
  const double periods = std::isfinite(length) ? length / period : std::numeric_limits<double>::max();
  const double most = std::fmin(kMaxDashPeriods, kMaxDashes / dashes_a_period(entries));
  return periods > most ? periods / most : 1;
}

void Context::stroke_path(const Path& path) {
  cairo_t* cr = impl_->target();
  const Stroke& s = stroke_;
  if (!(s.width > 0) || !std::isfinite(s.width)) return;
  const double width = std::min(s.width, kMaxCoordinate);
  // Cairo builds the pen in device space: one stretched past the fixed-point
  // range (only a hostile transform, a skew of 1e29 say, makes one) comes
  // out as edges that take its scan converter minutes, and no stroke that
  // wide can be drawn true. It is left out.
  if (!(width * stretch_bound(transform_) <= kMaxCoordinate)) return;
  // Half the pen past the path, a square cap's corner or a mitre's tip
  // further.
  const double miter_limit = std::isfinite(s.miter_limit) ? std::clamp(s.miter_limit, 1.0, 1e6) : 4.0;
  const double reach_a_width = s.join == LineJoin::miter ? std::fmax(miter_limit, 1.5) : 1.5;
  const Rect& extent = impl_->layers.back().extent;
  const double reach = width / 2 * reach_a_width * stretch_bound(transform_) + 1;
  const std::optional<Rect> hull = device_hull(path, transform_);
  if (misses(hull, reach, extent)) return;
  cairo_save(cr);
  const auto inv = transform_.inverse();
  double length = 0;
  // Only where the reach is a number: otherwise Cairo gets every piece whole.
  const Rect beyond = grown(extent, reach);
  const bool judged = reach >= 0 && std::isfinite(reach);
  if (inv && prepare(cr, impl_->paint, transform_, paint_transform_, extent) &&
      append_path(cr, path, transform_, *inv, &length, judged ? pieces_judged_past(hull, beyond) : nullptr)) {
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, s.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : s.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, miter_limit);
    // Cairo draws one cap at both ends of every subpath and dash. With
    // differing caps the larger one is drawn (square over round over butt),
    // so that the stroke never comes out shorter than either end asks.
    cairo_set_line_cap(cr, to_cairo(std::max(s.start_cap, s.end_cap)));
    // Dashes: all finite and non-negative with a positive sum, else solid.
    double sum = 0;
    bool ok = s.dashes.size() <= 1024;
    for (double d : s.dashes) {
      ok = ok && std::isfinite(d) && d >= 0;
      sum += ok ? d : 0;
    }
    const double stretch = dash_stretch(length, sum, s.dashes.size());
    if (ok && sum > 0 && std::isfinite(s.dash_offset) && std::isfinite(sum * stretch)) {
      // Past the budget the line is drawn solid: a small drawing of
      // thousands of finely dashed lines would otherwise take minutes.
      const double dashes_drawn =
          std::fmin(std::ceil(length / (sum * stretch) * dashes_a_period(s.dashes.size())), kMaxDashes);
      if (!(impl_->dashes_stroked + dashes_drawn <= kDashBudget)) {
        impl_->dashes_dropped = true;
      } else {
        impl_->dashes_stroked += dashes_drawn;
        std::vector<double> dashes = s.dashes;
        for (double& d : dashes) d *= stretch;
        cairo_set_dash(cr, dashes.data(), int(dashes.size()), std::fmod(s.dash_offset * stretch, sum * stretch));
      }
    }
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

namespace {
// The device rectangle a layer's surface needs. Only the parent's extent
// `seen` can show what the layer composites, so the surface holds the
// content that can reach it (the content's bounds within `seen` grown by the
// blur's reach) and the part of `seen` the blurred content can reach (the
// content's bounds grown by the reach, within `seen`). Without bounds the
// content may be anywhere that can reach `seen`.
Rect layer_rect(const Rect& seen, const std::optional<Rect>& bounds, double reach) {
  const Rect reachable = grown(seen, reach);
  if (!bounds || !std::isfinite(bounds->x0) || !std::isfinite(bounds->y0) || !std::isfinite(bounds->x1) ||
      !std::isfinite(bounds->y1)) {
    return reachable;
  }
  const Rect content = meet(*bounds, reachable);
  if (!(content.x1 > content.x0) || !(content.y1 > content.y0)) return content;
  const Rect landing = meet(seen, grown(*bounds, reach));
  if (!(landing.x1 > landing.x0) || !(landing.y1 > landing.y0)) return content;
  return {std::min(content.x0, landing.x0), std::min(content.y0, landing.y0), std::max(content.x1, landing.x1),
          std::max(content.y1, landing.y1)};
}
}  // namespace

void Context::push_layer(const LayerOptions& options) {
  Layer l;
  l.options = options;
  const Affine& m = transform_;
  if (finite(m) && options.blur > 0 && std::isfinite(options.blur)) {
    // Mean singular value: (s1 + s2)² = |M|²_F + 2|det M|.
    const double frob = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    l.sigma = std::clamp(options.blur * std::sqrt(frob + 2 * std::fabs(m.determinant())) / 2, 0.0, kMaxBlurSigma);
  }
  if (!std::isfinite(l.sigma)) l.sigma = 0;
  // What a clipped layer holds outside its clip is dropped at the pop, so
  // the clip's device box (a pixel more for its soft edge) bounds the layer
  // too: a slide of small pictures, each drawn in a layer clipped to its
  // outline, would otherwise clear and composite a canvas a picture. A
  // blurred layer keeps what it holds past the clip, which the blur draws
  // in.
  std::optional<Rect> bounds = options.bounds;
  if (options.clip && !(l.sigma > 0) && usable(m)) {
    if (const std::optional<Rect> hull = device_hull(*options.clip, m)) {
      const Rect clip_box = grown(*hull, 1);
      bounds = bounds ? meet(*bounds, clip_box) : clip_box;
    }
  }
  Rect r = layer_rect(impl_->layers.back().extent, bounds, std::ceil(3 * l.sigma));
  if (l.sigma > 0) {
    // Past the budget a layer is drawn as it is, unblurred: a small drawing
    // of thousands of wide shadows would otherwise take minutes.
    const double pixels = std::fmax(r.x1 - r.x0, 0) * std::fmax(r.y1 - r.y0, 0);
    if (impl_->blurred_pixels + pixels > blur_budget_pixels(width_, height_)) {
      l.sigma = 0;
      impl_->blurs_dropped = true;
      r = layer_rect(impl_->layers.back().extent, bounds, 0);
    } else {
      impl_->blurred_pixels += pixels;
    }
  }
  // A surface side never passes Cairo's image limit: a layer wider than that
  // (a huge context grown by a large blur) loses its far margin.
  r.x1 = std::min(r.x1, r.x0 + kMaxImageSide);
  r.y1 = std::min(r.y1, r.y0 + kMaxImageSide);
  make_layer(l, r);
  if (options.clip) {
    // The clip in device space, kept as a Cairo path for the pop.
    // An unusable clip is an empty path: it clips everything away.
    cairo_t* cr = l.cr.get();
    const auto inv = m.inverse();
    const cairo_matrix_t cm = detail::to_cairo(m);
    if (usable(m)) cairo_set_matrix(cr, &cm);
    if (!usable(m) || !inv || !append_path(cr, *options.clip, m, *inv)) cairo_new_path(cr);
    cairo_identity_matrix(cr);
    l.clip.reset(cairo_copy_path(cr));
    cairo_new_path(cr);
  }
  impl_->layers.push_back(std::move(l));
}

bool Context::blurs_dropped() const { return impl_->blurs_dropped; }

bool Context::dashes_dropped() const { return impl_->dashes_dropped; }

void Context::start_mask() {
  if (impl_->layers.size() < 2) return;
  Layer& l = impl_->layers.back();
  if (l.options.mask == MaskType::none || l.mask_surface) return;
  l.mask_surface = image_over(l.extent);
  if (!l.mask_surface) return;
  l.mask_cr.reset(cairo_create(l.mask_surface.get()));
}

namespace {
// The mask as alpha only, scaled by the opacity: luminance masks take the
// luminance of the premultiplied colour (luminance × alpha).
SurfacePtr alpha_mask(cairo_surface_t* mask, MaskType type, double opacity, const Rect& extent) {
  const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(mask);
  const unsigned char* src = cairo_image_surface_get_data(mask);
  unsigned char* dst = cairo_image_surface_get_data(out.get());
  const int ss = cairo_image_surface_get_stride(mask), ds = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + std::ptrdiff_t(y) * ss);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      double v = p >> 24;
      if (type == MaskType::luminance) {
        v = 0.2125 * ((p >> 16) & 255) + 0.7154 * ((p >> 8) & 255) + 0.0721 * (p & 255);
      }
      dst[std::ptrdiff_t(y) * ds + x] = std::uint8_t(std::clamp(std::lround(v * opacity), 0L, 255L));
    }
  }
  cairo_surface_mark_dirty(out.get());
  cairo_surface_set_device_offset(out.get(), -extent.x0, -extent.y0);
  return out;
}
}  // namespace

void Context::pop_layer() {
  if (impl_->layers.size() < 2) {
    assert(!"pop_layer without a pushed layer");
    return;
  }
  Layer l = std::move(impl_->layers.back());
  impl_->layers.pop_back();
  cairo_t* parent = impl_->target();
  cairo_surface_flush(l.surface.get());
  if (l.sigma > 0) {
    // The blur is wanted only where the parent can show it.
    const Rect& e = l.extent;
    const Rect seen = meet(e, impl_->layers.back().extent);
    const PixelRect wanted{int(seen.x0 - e.x0), int(seen.y0 - e.y0), int(seen.x1 - e.x0), int(seen.y1 - e.y0)};
    gaussian_blur(cairo_image_surface_get_data(l.surface.get()), cairo_image_surface_get_width(l.surface.get()),
                  cairo_image_surface_get_height(l.surface.get()),
                  std::size_t(cairo_image_surface_get_stride(l.surface.get())), l.sigma, wanted);
    cairo_surface_mark_dirty(l.surface.get());
  }
  const double opacity = std::isfinite(l.options.opacity) ? std::clamp(double(l.options.opacity), 0.0, 1.0) : 0.0;
  cairo_save(parent);
  cairo_identity_matrix(parent);
  if (l.clip) {
    cairo_new_path(parent);
    cairo_append_path(parent, l.clip.get());
    cairo_set_fill_rule(parent,
                        l.options.clip_rule == FillRule::even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(parent);
  }
  cairo_set_operator(parent, to_cairo(l.options.blend));
  cairo_set_source_surface(parent, l.surface.get(), 0, 0);
  if (l.options.mask != MaskType::none) {
    // Without a drawn mask nothing is kept.
    SurfacePtr mask = l.mask_surface ? alpha_mask(l.mask_surface.get(), l.options.mask, opacity, l.extent) : nullptr;
    if (mask) cairo_mask_surface(parent, mask.get(), 0, 0);
  } else if (opacity >= 1) {
    cairo_paint(parent);
  } else {
    cairo_paint_with_alpha(parent, opacity);
  }
  cairo_restore(parent);
}

bool Context::render(std::uint8_t* rgba, std::size_t stride) {
  assert(open_layers() == 0 && "some layers haven't been popped yet");
  while (open_layers() > 0) pop_layer();
  if (width_ == 0 || height_ == 0) return true;
  if (rgba == nullptr || stride / 4 < std::size_t(width_)) return false;
  // A base surface Cairo could not make (out of memory) or a drawing that
  // left Cairo in an error state is a failed render, never a blank one.
  const Layer& base = impl_->layers.front();
  cairo_surface_t* s = base.surface.get();
  if (s == nullptr || !base.cr || cairo_status(base.cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int ss = cairo_image_surface_get_stride(s);
  if (data == nullptr || ss / 4 < width_) return false;
  for (int y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * ss);
    std::uint8_t* out = rgba + stride * std::size_t(y);
    // Cairo's native-endian ARGB words to the bytes R, G, B, A: on a
    // little-endian machine, red and blue swapped within the word.
    if constexpr (std::endian::native == std::endian::little) {
      for (int x = 0; x < width_; ++x) {
        const std::uint32_t p = row[x];
        const std::uint32_t q = (p & 0xff00ff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
        std::memcpy(out + 4 * std::size_t(x), &q, 4);
      }
    } else {
      for (int x = 0; x < width_; ++x) {
        const std::uint32_t p = row[x];
        out[4 * x] = std::uint8_t(p >> 16);
        out[4 * x + 1] = std::uint8_t(p >> 8);
        out[4 * x + 2] = std::uint8_t(p);
        out[4 * x + 3] = std::uint8_t(p >> 24);
      }
    }
  }
  return true;
}

}  // namespace sheetloom_raster

/*
 * Draws the "rect" and "shape" path gradients by computing a small image and painting it through
 * the path. fill sizes the image with grid, turns the stops into a 256-entry colour table, and
 * asks Field for each pixel's position between focus and edge. For "shape" the outline is first
 * flattened to closed polygons, and each pixel is tested against each polygon edge. Point caps and
 * an edge budget tied to the pixel count bound that work, and reduce simplifies the polygons step
 * by step until they fit.
 */
#include "render/pathgrad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sheetloom_render::pathgrad {
namespace {

using sheetloom_geom::Point;
using sheetloom_geom::Rect;

constexpr double kFlatness = 0.25;
// The limit on pixels times edges for one gradient, from which edge_budget derives the number of
// edges allowed.
constexpr std::uint64_t kWork = 64'000'000;

double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

// A fraction clamped to 0..1, not a number counting 0.
double unit(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// Polygons repeat their first point at the end, so n points make n − 1 edges. An empty polygon
// would wrap the unsigned subtraction and must not be passed in.
std::size_t edges(const std::vector<Polygon>& polys) {
  std::size_t n = 0;
  for (const Polygon& p : polys) n += p.size() - 1;
  return n;
}

// Builds the polygons point by point; a polygon that grows past the cap is
// given up at once and nothing more of it is kept. Past the total cap no
// point of any polygon is kept: the one being built is given up and no
// later one is started.
class Collector {
 public:
  void start() {
    finish();
    open_ = true;
  }
  void add(Point p) {
    if (!open_) start();
    if (overflow_) return;
    // total_ is not lowered when a polygon is given up, so abandoned points still count and the
    // overall work stays bounded.
    if (current_.size() > kMaxPolygonPoints || total_ >= kMaxTotalPoints) {
      overflow_ = true;
      current_ = {};
      return;
    }
    current_.push_back(p);
    ++total_;
  }
  // Whether a further point of the current polygon would be kept.
  bool taking() const { return !overflow_ && total_ < kMaxTotalPoints; }
  bool exhausted() const { return total_ >= kMaxTotalPoints; }
  Point first() const { return current_.empty() ? Point{} : current_.front(); }
  bool empty() const { return current_.empty(); }
  // Moves the result out, so it is meant to be called once, after the last point.
  std::vector<Polygon> done() {
    finish();
    return std::move(out_);
  }

 private:
  void finish() {
    if (!overflow_ && total_ < kMaxTotalPoints && current_.size() > 1) {
      // Closes the polygon unless its last point already lies on the first. The added point can
      // push the size past the cap, which the next line then rejects. Two distinct points become
      // A, B, A and are kept.
      if (sheetloom_geom::distance(current_.back(), current_.front()) > 1e-9) current_.push_back(current_.front());
      if (current_.size() >= 3 && current_.size() <= kMaxPolygonPoints) out_.push_back(std::move(current_));
    }
    current_ = {};
    overflow_ = false;
  }

  std::vector<Polygon> out_;
  Polygon current_;
  std::size_t total_ = 0;
  bool open_ = false;
  bool overflow_ = false;
};

// Points at least `m` apart, the ends kept; polygons left with fewer than
// three points dropped.
std::vector<Polygon> spaced(std::vector<Polygon> polys, double m) {
  std::vector<Polygon> out;
  for (Polygon& poly : polys) {
    Polygon kept{poly.front()};
    for (std::size_t i = 1; i < poly.size(); ++i)
      if (sheetloom_geom::distance(poly[i], kept.back()) >= m) kept.push_back(poly[i]);
    // The end point is kept even when it is closer than `m`, because dropping it would leave the
    // polygon open.
    if (!(kept.back() == poly.back())) kept.push_back(poly.back());
    if (kept.size() >= 3) out.push_back(std::move(kept));
  }
  return out;
}

// Every g-th point of each polygon of ten points or more, its end kept.
void thin(std::vector<Polygon>& polys, std::size_t q) {
  for (Polygon& poly : polys) {
    if (poly.size() < 10) continue;
    // The step is limited so that at least eight edges remain. With 101 points and q = 3, 100 / 8
    // = 12 leaves g at 3: indices 0 to 99 are kept in threes and point 100 is added below. Ten
    // points or more make the quotient at least 1, so with a nonzero q the loop always advances.
    const std::size_t g = std::min(q, (poly.size() - 1) / 8);
    Polygon kept;
    for (std::size_t i = 0; i < poly.size(); i += g) kept.push_back(poly[i]);
    if ((poly.size() - 1) % g != 0) kept.push_back(poly.back());
    poly = std::move(kept);
  }
}

// The largest polygons that fit the budget together; the rest dropped.
void cull(std::vector<Polygon>& polys, std::size_t budget) {
  std::stable_sort(polys.begin(), polys.end(), [](const Polygon& a, const Polygon& b) { return a.size() > b.size(); });
  std::size_t sum = 0;
  std::size_t keep = 0;
  for (; keep < polys.size(); ++keep) {
    sum += polys[keep].size() - 1;
    // Stops at the first polygon that does not fit, without trying smaller ones: with a budget of
    // 10 and edge counts 6, 5 and 3, only the first is kept.
    if (sum > budget) break;
  }
  polys.resize(keep);
}

}  // namespace

std::vector<Polygon> polygons(const sheetloom_geom::Path& path) {
  Collector collect;
  Point cur{};
  for (const auto& el : path.elements()) {
    if (collect.exhausted()) break;
    switch (el.verb) {
      case sheetloom_geom::Verb::move:
        collect.start();
        collect.add(el.p[0]);
        break;
      case sheetloom_geom::Verb::close:
        // The first point again, even where the pen already stands.
        if (!collect.empty()) collect.add(collect.first());
        break;
      case sheetloom_geom::Verb::line:
        collect.add(el.p[0]);
        break;
      default: {
        // One curve flattened from the pen; its own starting point is the
        // pen's and is already in the polygon.
        // A polygon already given up is not flattened further, and the
        // walk stops as soon as a point would not be kept, so a huge curve
        // costs no more than the points the caps allow.
        if (!collect.taking()) break;
        sheetloom_geom::Path segment;
        segment.move_to(cur);
        segment.push(el);
        sheetloom_geom::flatten(segment, kFlatness, [&](Point p, bool starts) {
          if (!starts) collect.add(p);
          return collect.taking();
        });
        break;
      }
    }
    // Tracked separately from the collector, because the next curve starts from the pen even when
    // the current polygon has been given up. After a close the pen returns to the polygon's first
    // point.
    cur = el.verb == sheetloom_geom::Verb::close ? (collect.empty() ? cur : collect.first()) : el.end();
  }
  return collect.done();
}

// The sum is not halved, so the result is twice the enclosed area, with a sign for direction:
// (0,0), (1,0), (1,1), (0,1), (0,0) gives 2.
double area(const Polygon& polygon) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < polygon.size(); ++i) sum += cross(polygon[i], polygon[i + 1]);
  return sum;
}

Grid grid(const Rect& box, const sheetloom_geom::Affine& transform) {
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;
  double s = std::sqrt(std::fabs(transform.determinant()));
  if (!std::isfinite(s) || s == 0) s = 1;
  // One cell per canvas pixel, reduced evenly when the longer side would pass kMaxSide. A 200 ×
  // 100 box at scale 4 would need 800 × 400, so k becomes 4 × 0.48 = 1.92 and the grid 384 × 192.
  const double k = s * std::min(kMaxSide / (std::max(w, h) * s), 1.0);
  const auto side = [](double v) {
    const double n = std::ceil(v);
    // Values that are not finite are handled before the cast, since converting them to int is
    // undefined: infinity gives 4096 and NaN gives 1.
    return std::isfinite(n) ? int(std::clamp(n, 1.0, 4096.0)) : (n > 0 ? 4096 : 1);
  };
  Grid g;
  g.nx = side(w * k);
  g.ny = side(h * k);
  g.budget = edge_budget(g.nx, g.ny);
  return g;
}

std::size_t edge_budget(int nx, int ny) {
  const std::uint64_t pixels = std::uint64_t(std::max(nx, 1)) * std::uint64_t(std::max(ny, 1));
  // A 200 × 100 grid has 20,000 pixels and so allows 3,200 edges. At least 8 are allowed however
  // large the grid is.
  return std::size_t(std::max<std::uint64_t>(kWork / pixels, 8));
}

// Tries the gentlest step first and returns as soon as the budget is met: drop points closer than
// `spacing`, then thin long polygons, then drop whole polygons. `budget` must not be zero, because
// it is a divisor below.
std::vector<Polygon> reduce(std::vector<Polygon> polys, std::size_t budget, double spacing) {
  if (edges(polys) <= budget) return polys;
  const double m = std::isfinite(spacing) && spacing > 0 ? spacing : 0;
  polys = spaced(std::move(polys), m);
  std::size_t n = edges(polys);
  if (n <= budget) return polys;
  // The step is n / budget rounded up: 1,000 edges with a budget of 300 give 4.
  thin(polys, std::max<std::size_t>((n + budget - 1) / budget, 2));
  if (edges(polys) <= budget) return polys;
  // Thinning skips short polygons and limits its step on others, so the total can still be too
  // high here.
  cull(polys, budget);
  return polys;
}

std::vector<Polygon> budgeted(const sheetloom_geom::Path& path, const Rect& box, int nx, int ny) {
  // The smaller side of a grid cell in box units; detail finer than that is the first to go.
  const double m = std::min((box.x1 - box.x0) / std::max(nx, 1), (box.y1 - box.y0) / std::max(ny, 1));
  return reduce(polygons(path), edge_budget(nx, ny), m);
}

std::array<sheetloom_color::Rgba, 256> table(const std::vector<ramp::Stop>& stops) {
  std::array<sheetloom_color::Rgba, 256> out{};
  if (stops.empty()) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / 255.0;
    // Relies on stops sorted by position. Where two share one, values up to it blend towards the
    // first and values beyond it start from the second, which gives a hard edge.
    const auto it = std::find_if(stops.begin(), stops.end(), [t](const ramp::Stop& s) { return s.position >= t; });
    if (it == stops.end()) {
      out[i] = stops.back().color;
    } else if (it == stops.begin()) {
      out[i] = it->color;
    } else {
      const ramp::Stop& prev = *(it - 1);
      const double span = it->position - prev.position;
      // With stops at 0.25 and 0.75, entry 102 has t = 0.4 and lies 0.15 / 0.5 = 0.3 of the way
      // between them.
      const double along = (t - prev.position) / span;
      out[i] = std::fabs(span) <= 1e-12 ? it->color : sheetloom_color::Rgba::lerp(prev.color, it->color, along);
    }
  }
  return out;
}

Field::Field(std::string_view kind, const sheetloom_model::style::RelativeRect& focus, const Rect& box,
             std::vector<Polygon> polys)
    : box_(box), shape_(kind == "shape"), polygons_(std::move(polys)) {
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;
  l_ = box.x0 + unit(focus.left) * w;
  t_ = box.y0 + unit(focus.top) * h;
  r_ = box.x1 - unit(focus.right) * w;
  b_ = box.y1 - unit(focus.bottom) * h;
  centre_ = {(l_ + r_) / 2, (t_ + b_) / 2};
  // Insets that cross on either axis collapse the focus to a point on both. In a box from 0 to
  // 100, left 0.7 and right 0.6 give 70 and 40, so x becomes 55.
  if (r_ < l_ || b_ < t_) {
    l_ = r_ = centre_.x;
    t_ = b_ = centre_.y;
  }
}

// Gives 0 at the focus and 1 at the outer edge. A "shape" gradient left without polygons falls
// back to the box calculation.
double Field::at(Point p) const { return shape_ && !polygons_.empty() ? by_rays(p) : by_box(p); }

double Field::by_rays(Point p) const {
  const Point d = p - centre_;
  double sigma = -std::numeric_limits<double>::infinity();
  for (const Polygon& poly : polygons_)
    for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
      const Point e = poly[i + 1] - poly[i];
      const double den = cross(d, e);
      if (std::fabs(den) < 1e-12) continue;
      const Point ac = poly[i] - centre_;
      // Solves centre + s·d = poly[i] + t·e: s is how many times the distance to p the ray travels
      // before it meets the edge, and t is the place along that edge. The tolerance on t keeps a
      // ray through a shared corner from slipping between two edges.
      const double s = cross(ac, e) / den;
      const double t = cross(ac, d) / den;
      if (s > 1e-9 && t >= -1e-9 && t <= 1.000000001) sigma = std::max(sigma, s);
    }
  // The farthest hit counts, so inner contours do not end the gradient. For a pixel 30 from the
  // centre and an outline at 100, sigma is 3.33 and r is 0.3. Without a hit r is 1.
  const double r = sigma == -std::numeric_limits<double>::infinity() ? 1 : std::min(1 / sigma, 1.0);
  if (r_ - l_ > 1e-9 && b_ - t_ > 1e-9) {
    if (l_ <= p.x && p.x < r_ && t_ <= p.y && p.y < b_) return 0;
    if ((d.x == 0 && d.y == 0) || !(r > 0)) return 1;
    const double ex = std::fabs(d.x) > 1e-12 ? (r_ - l_) / 2 / std::fabs(d.x) : std::numeric_limits<double>::infinity();
    const double ey = std::fabs(d.y) > 1e-12 ? (b_ - t_) / 2 / std::fabs(d.y) : std::numeric_limits<double>::infinity();
    const double e = std::min({ex, ey, 1.0});
    // Rescales so that 0 lies on the focus rectangle's border and not at the centre. With that
    // border at 20, the pixel at 60 and the outline at 100, e = 1/3 and 1/r = 5/3, so the result
    // is (2/3) / (4/3) = 0.5.
    return std::clamp((1 - e) / std::max(1 / r - e, 1e-9), 0.0, 1.0);
  }
  // At the centre itself no ray can be formed and r would be 1, so the start of the gradient is
  // returned directly.
  if (sheetloom_geom::length(d) < 1e-9) return 0;
  return std::min(r, 1.0);
}

double Field::by_box(Point p) const {
  const auto along = [](double v, double lo, double hi, double edge0, double edge1) {
    // With a focus from 40 to 60 in a box from 0 to 100, v = 20 gives 20 / 40 = 0.5. The floor
    // avoids dividing by zero where the focus touches the box's edge.
    if (v < lo) return (lo - v) / std::max(lo - edge0, 1e-9);
    if (v > hi) return (v - hi) / std::max(edge1 - hi, 1e-9);
    return 0.0;
  };
  const double fx = along(p.x, l_, r_, box_.x0, box_.x1);
  const double fy = along(p.y, t_, b_, box_.y0, box_.y1);
  // Taking the larger of the two axes makes the lines of equal colour nested rectangles.
  return std::clamp(std::max(fx, fy), 0.0, 1.0);
}

void fill(sheetloom_raster::Context& context, std::string_view kind,
          const sheetloom_model::style::RelativeRect& focus, const std::vector<ramp::Stop>& stops, const Rect& box,
          const sheetloom_geom::Path& path, double opacity, const sheetloom_geom::Affine& transform) {
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;
  const bool finite = std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
  // The width and height are tested as well as the corners, because the difference of two finite
  // values can overflow to infinity.
  if (!finite || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || stops.empty()) return;
  const Grid g = grid(box, transform);

  std::vector<Polygon> polys;
  if (kind == "shape") polys = budgeted(path, box, g.nx, g.ny);
  const auto colours = table(stops);
  const Field field(kind, focus, box, std::move(polys));
  const double factor = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);

  // The size is bounded above (at most 384 on the longer side), so the
  // image is made only now.
  std::vector<std::uint8_t> pixels(std::size_t(g.nx) * std::size_t(g.ny) * 4);
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) {
      // Samples at the centre of each cell, hence the 0.5.
      const Point p{box.x0 + w * (i + 0.5) / g.nx, box.y0 + h * (j + 0.5) / g.ny};
      const double u = field.at(p);
      const double index = std::round(u * 255);
      if (!(index >= 0 && index <= 255)) continue;  // transparent black
      const sheetloom_color::Rgba c = colours[std::size_t(index)];
      const double a = std::clamp(std::round(c.a * factor), 0.0, 255.0);
      std::uint8_t* px = pixels.data() + (std::size_t(j) * g.nx + i) * 4;
      // Colour channels are stored multiplied by alpha: 200 at alpha 128 becomes 100.
      px[0] = std::uint8_t(std::round(c.r * a / 255));
      px[1] = std::uint8_t(std::round(c.g * a / 255));
      px[2] = std::uint8_t(std::round(c.b * a / 255));
      px[3] = std::uint8_t(a);
    }

  sheetloom_raster::ImagePaint image;
  image.pixels = pixels.data();
  image.width = g.nx;
  image.height = g.ny;
  image.stride = std::size_t(g.nx) * 4;
  image.quality = sheetloom_raster::Quality::bilinear;
  context.set_transform(transform);
  context.set_paint(image);
  // Maps image pixels onto the box: an image 100 pixels wide over a box 200 wide is scaled by 2
  // and moved to the box's corner.
  context.set_paint_transform({w / g.nx, 0, 0, h / g.ny, box.x0, box.y0});
  context.fill_path(path);
  // Reset because the solid and gradient fills in paint.cpp set a paint without setting a paint
  // transform of their own.
  context.set_paint_transform({});
}

}  // namespace sheetloom_render::pathgrad

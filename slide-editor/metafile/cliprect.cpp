/*
 * Cuts raw items to a convex polygon, keeping what lies inside. clip_raw is the entry point: it
 * takes the polygon's bounds and treats each item by kind, so text gets a box, bitmaps are cropped
 * and masked, and outlines are flattened and clipped. The inside tests share one sign rule, that
 * cross is zero or positive on the inner side of an edge, so a polygon must have positive
 * orientation; convex brings points into that form. Items wholly inside pass through unchanged,
 * which keeps their curves and pixels exact.
 */
#include "metafile/cliprect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace sheetloom_metafile::cliprect {

namespace {

constexpr double kSame = 1e-9;
constexpr double kDegenerate = 1e-12;
// Compared with a cross product, which is edge length times distance: for an edge 1000 units long
// the slack amounts to a distance of 1e-12.
constexpr double kInsideSlack = 1e-9;
constexpr int kCubicSteps = 16;

// Positive when p lies on the inner side of the edge a to b. For the edge (0,0) to (10,0) and p =
// (5,5) it is 10 * 5 = 50.
double cross(Pt a, Pt b, Pt p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Twice the signed area by the shoelace sum. The square (0,0), (10,0), (10,10), (0,10) gives 200,
// and the same corners in reverse order give -200.
double double_area(std::span<const Pt> pts) {
  double e = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Pt& p = pts[i];
    const Pt& q = pts[(i + 1) % pts.size()];
    e += p.x * q.y - q.x * p.y;
  }
  return e;
}

// Reads pts[0], so the list must not be empty; clip_raw has turned away polygons of fewer than
// three points before it calls this.
Rect bounds(std::span<const Pt> pts) {
  Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const Pt& p : pts) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

bool has_area(const Rect& r) { return r.right - r.left > 0 && r.bottom - r.top > 0; }

// Strict comparisons: rectangles that merely share an edge do not count as apart.
bool apart(const Rect& a, const Rect& b) {
  return a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
}

// A double as a float, out-of-range values as infinities (converting them
// directly is undefined).
float to_f32(double v) {
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

// Each vertex must sit on a corner of the polygon's bounds b. Then cropping to b is the whole cut
// and cut_bitmap needs no mask.
bool is_box_itself(std::span<const Pt> poly, const Rect& b) {
  if (poly.size() != 4) return false;
  for (const Pt& p : poly) {
    if ((p.x != b.left && p.x != b.right) || (p.y != b.top && p.y != b.bottom)) return false;
  }
  return true;
}

// Text is cut to the polygon's bounding box only, so a slanted polygon may leave text visible
// outside its edges but within b. A clip box the run already has is intersected with it.
void cut_text(RawText& item, const Rect& b) {
  if (!item.text) return;
  float l = to_f32(b.left), t = to_f32(b.top), r = to_f32(b.right), bo = to_f32(b.bottom);
  if (const auto& own = item.text->clip_rect) {
    l = std::max(l, (*own)[0]);
    t = std::max(t, (*own)[1]);
    r = std::min(r, (*own)[2]);
    bo = std::min(bo, (*own)[3]);
    // Nothing of the run is visible: a zero-size box at the overlap's corner.
    if (!(l < r && t < bo)) {
      r = l;
      bo = t;
    }
  }
  item.text->clip_rect = std::array<float, 4>{l, t, r, bo};
}

// A pixel index range [lo, hi) from device coordinates, clamped in double
// before any conversion; nothing when it is empty or not a number.
bool pixel_range(double lo, double hi, std::uint32_t size, std::size_t& from, std::size_t& to) {
  // Rounded outwards so that partly covered pixels stay: 2.3 to 4.1 becomes [2, 5).
  lo = std::floor(lo);
  hi = std::ceil(hi);
  // Clamping leaves a NaN as it is, and converting one to an integer is undefined, so it has to be
  // caught first.
  if (std::isnan(lo) || std::isnan(hi)) return false;
  lo = std::clamp(lo, 0.0, static_cast<double>(size));
  hi = std::clamp(hi, 0.0, static_cast<double>(size));
  from = static_cast<std::size_t>(lo);
  to = static_cast<std::size_t>(hi);
  return from < to;
}

std::optional<RawBitmap> cut_bitmap(RawBitmap item, std::span<const Pt> poly, const Rect& b) {
  const Box& d = item.dest;
  const Rect dr{d.x, d.y, d.x + d.width, d.y + d.height};
  // Must come before the tests below: a destination of zero or negative width or height is kept
  // only by this return and is dropped further on.
  if (bbox_inside(dr, poly)) return item;
  const dib::Image& img = item.image;
  if (apart(dr, b) || !(d.width > 0 && d.height > 0) || !has_area(b) || img.width == 0 || img.height == 0)
    return std::nullopt;
  // crop copies rows without checking, so a buffer shorter than its stated size must stop here.
  if (img.pixels.size() < std::size_t{img.width} * img.height * 4) return std::nullopt;
  const Rect i{std::max(dr.left, b.left), std::max(dr.top, b.top), std::min(dr.right, b.right),
               std::min(dr.bottom, b.bottom)};
  const double sx = img.width / d.width, sy = img.height / d.height;  // pixels per device unit
  std::size_t c0, c1, r0, r1;
  // For example, 100 pixels across 50 units starting at x = 10 give sx = 2; a clip from x = 20.3
  // starts at 2 * 10.3 = 20.6, hence column 20.
  if (!pixel_range(sx * (i.left - d.x), sx * (i.right - d.x), img.width, c0, c1)) return std::nullopt;
  if (!pixel_range(sy * (i.top - d.y), sy * (i.bottom - d.y), img.height, r0, r1)) return std::nullopt;

  // Decoded images hold their rows top to bottom whatever order they were
  // stored in, so the cut reads them as they are.
  dib::Image out = dib::crop(img, c0, r0, c1, r1);
  const std::size_t row_bytes = std::size_t{out.width} * 4;
  if (!is_box_itself(poly, b)) {
    for (std::size_t r = r0; r < r1; ++r) {
      // The half moves from the pixel's corner to its centre, the point that decides whether the
      // pixel is in or out.
      const double py = d.y + (static_cast<double>(r) + 0.5) / sy;
      for (std::size_t c = c0; c < c1; ++c) {
        const Pt centre{d.x + (static_cast<double>(c) + 0.5) / sx, py};
        for (std::size_t e = 0; e < poly.size(); ++e) {
          if (cross(poly[e], poly[(e + 1) % poly.size()], centre) < -kInsideSlack) {
            // Only the alpha byte is cleared. The subtractions turn indices of the full image into
            // indices of the crop.
            out.pixels[(r - r0) * row_bytes + (c - c0) * 4 + 3] = 0;
            break;
          }
        }
      }
    }
  }
  RawBitmap cut;
  cut.image = std::move(out);
  // Worked back from the whole pixels kept, not from the clip, so they stay where the full image
  // would have drawn them. With the numbers above column 20 lands at 10 + 20 / 2 = 20, a little
  // left of 20.3.
  cut.dest = {d.x + static_cast<double>(c0) / sx, d.y + static_cast<double>(r0) / sy,
              static_cast<double>(c1 - c0) / sx, static_cast<double>(r1 - r0) / sy};
  cut.clip = std::move(item.clip);
  return cut;
}

// Whether a path is kept whole (1), dropped (0) or must be cut (-1).
int path_fate(std::span<const Op> path, std::span<const Pt> poly, const Rect& b) {
  // The box includes the control points of curves, and a cubic stays within the hull of its
  // control points, so a path judged inside or apart really is. A path without a finite point is
  // dropped.
  const auto box = ops_bbox(path);
  if (!box) return 0;
  if (bbox_inside(*box, poly)) return 1;
  if (apart(*box, b) || !has_area(b)) return 0;
  return -1;
}

}  // namespace

std::optional<std::vector<Pt>> convex(std::span<const Pt> points) {
  std::vector<Pt> pts;
  pts.reserve(points.size());
  for (const Pt& p : points) {
    if (!finite(p)) return std::nullopt;
    // Compares with the last point kept, so a run of near-equal points shrinks to its first.
    if (!pts.empty() && std::fabs(p.x - pts.back().x) <= kSame && std::fabs(p.y - pts.back().y) <= kSame) continue;
    pts.push_back(p);
  }
  while (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
  if (pts.size() < 3) return std::nullopt;
  const double e = double_area(pts);
  if (std::fabs(e) < kDegenerate) return std::nullopt;
  // The clippers take positive cross products as inside; a negative orientation would turn inside
  // and outside round.
  if (e < 0) std::reverse(pts.begin(), pts.end());

  // The tolerance grows with the area, since the products do as well. For the 10 by 10 square it
  // is -(200 + 1) * 1e-9, about -2e-7.
  const double concave = -(std::fabs(e) + 1) * 1e-9;
  std::vector<Pt> kept;
  kept.reserve(pts.size());
  const std::size_t n = pts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Pt& u = pts[(i + n - 1) % n];
    const Pt& v = pts[i];
    const Pt& w = pts[(i + 1) % n];
    const double c = (v.x - u.x) * (w.y - u.y) - (v.y - u.y) * (w.x - u.x);
    // One turn clearly against the orientation rejects the whole list.
    if (c < concave) return std::nullopt;
    if (std::fabs(c) <= kDegenerate) continue;  // collinear
    kept.push_back(v);
  }
  if (kept.size() <= 2) return std::nullopt;
  return kept;
}

// Gives positive orientation only when left < right and top < bottom; the sides are not reordered
// here.
std::vector<Pt> rect_poly(const Rect& r) {
  return {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
}

// Sutherland-Hodgman: each edge of poly cuts what the edge before it left over. A concave subject
// that falls into pieces comes back as one polygon joined along the clip edge. That is harmless
// for a fill but would show as false lines in a stroke, so clip_stroke works segment by segment.
std::vector<Pt> clip_polygon(std::span<const Pt> subject, std::span<const Pt> poly) {
  std::vector<Pt> current(subject.begin(), subject.end());
  std::vector<Pt> next;
  for (std::size_t e = 0; e < poly.size() && !current.empty(); ++e) {
    const Pt a = poly[e], b = poly[(e + 1) % poly.size()];
    next.clear();
    // Starting from the last point treats the subject as closed without its first point being
    // repeated.
    Pt u = current.back();
    double cu = cross(a, b, u);
    for (const Pt& v : current) {
      const double cv = cross(a, b, v);
      const bool u_in = cu >= 0, v_in = cv >= 0;
      if (u_in != v_in) {
        // The two values lie on different sides of zero, so the divisor is never 0. With cu = -2
        // and cv = 6 the crossing is at t = 0.25.
        const double t = cu / (cu - cv);
        next.push_back({u.x + (v.x - u.x) * t, u.y + (v.y - u.y) * t});
      }
      if (v_in) next.push_back(v);
      u = v;
      cu = cv;
    }
    std::swap(current, next);
  }
  return current;
}

std::vector<Subpath> flatten(std::span<const Op> ops) {
  std::vector<Subpath> out;
  for (const Op& op : ops) {
    switch (op.kind) {
      case OpKind::Move:
        out.push_back({{op.p[0]}, false});
        break;
      case OpKind::Line:
        // A line with no figure before it starts one, and its end becomes the first point.
        if (out.empty()) out.push_back({});
        out.back().points.push_back(op.p[0]);
        break;
      case OpKind::Cubic: {
        if (out.empty() || out.back().points.empty()) break;
        auto& pts = out.back().points;
        const Pt p0 = pts.back(), c1 = op.p[0], c2 = op.p[1], p3 = op.p[2];
        // Starts at 1 because p0 is already in the list; the last step has t = 1 and lands on p3.
        for (int j = 1; j <= kCubicSteps; ++j) {
          const double t = static_cast<double>(j) / kCubicSteps, s = 1 - t;
          const double k0 = s * s * s, k1 = 3 * t * s * s, k2 = 3 * t * t * s, k3 = t * t * t;
          pts.push_back({k0 * p0.x + k1 * c1.x + k2 * c2.x + k3 * p3.x, k0 * p0.y + k1 * c1.y + k2 * c2.y + k3 * p3.y});
        }
        break;
      }
      case OpKind::Close:
        if (out.empty()) break;
        out.back().closed = true;
        // Commands after a close go on from the closed figure's start, so a new figure is opened
        // there.
        if (!out.back().points.empty()) out.push_back({{out.back().points.front()}, false});
        break;
    }
  }
  // Removes bare moves and the figures opened after a close that nothing followed.
  std::erase_if(out, [](const Subpath& s) { return s.points.size() < 2; });
  return out;
}

std::vector<Op> clip_fill(std::span<const Subpath> subpaths, std::span<const Pt> poly) {
  std::vector<Op> out;
  for (const Subpath& s : subpaths) {
    // Open figures are clipped as if closed, as filling them would do anyway.
    const auto pts = clip_polygon(s.points, poly);
    if (pts.size() < 3) continue;
    out.push_back(Op::move(pts[0]));
    for (std::size_t i = 1; i < pts.size(); ++i) out.push_back(Op::line(pts[i]));
    out.push_back(Op::close());
  }
  return out;
}

// Each segment is cut on its own to the range [lower, upper] of a + t * d that lies inside all
// edges. Closed figures come out as lines without a Close, because cutting may have opened them.
std::vector<Op> clip_stroke(std::span<const Subpath> subpaths, std::span<const Pt> poly) {
  std::vector<Op> out;
  for (const Subpath& s : subpaths) {
    std::optional<Pt> last_end;  // where the run being drawn ends
    // The extra count adds the closing segment: four points give three segments when open and four
    // when closed.
    const std::size_t n = s.points.size() + (s.closed ? 1 : 0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const Pt a = s.points[i];
      const Pt b = s.points[(i + 1) % s.points.size()];
      const Pt d{b.x - a.x, b.y - a.y};
      double lower = 0, upper = 1;
      bool rejected = false;
      for (std::size_t e = 0; e < poly.size(); ++e) {
        const Pt p = poly[e], q = poly[(e + 1) % poly.size()];
        // Along the segment the cross product is w + t * nn, so it crosses the edge at t = -w /
        // nn, going in when nn > 0 and out when nn < 0. From (-5,5) to (15,5) through the square 0
        // to 10, the left edge gives 50 / 200 = 0.25 and the right edge 0.75, so x runs from 0 to
        // 10.
        const double nn = (q.x - p.x) * d.y - (q.y - p.y) * d.x;
        const double w = cross(p, q, a);
        if (nn > 0) {
          lower = std::max(lower, -w / nn);
        } else if (nn < 0) {
          upper = std::min(upper, -w / nn);
        } else if (w < 0) {
          rejected = true;
          break;
        }
      }
      if (rejected || !(lower <= upper)) {
        // Forgetting the end makes the next visible segment begin with a Move, leaving a gap where
        // this one was.
        last_end.reset();
        continue;
      }
      const Pt from{a.x + lower * d.x, a.y + lower * d.y};
      const Pt to{a.x + upper * d.x, a.y + upper * d.y};
      // Segments that meet exactly stay one run, so the pen can join them at the corner.
      if (!last_end || !(*last_end == from)) out.push_back(Op::move(from));
      out.push_back(Op::line(to));
      last_end = to;
    }
  }
  return out;
}

bool bbox_inside(const Rect& r, std::span<const Pt> poly) {
  const Pt corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  for (std::size_t e = 0; e < poly.size(); ++e) {
    const Pt a = poly[e], b = poly[(e + 1) % poly.size()];
    // Corners are enough because the polygon is convex. The negated comparison also makes a NaN
    // count as outside.
    for (const Pt& c : corners)
      if (!(cross(a, b, c) >= -kInsideSlack)) return false;
  }
  return true;
}

std::optional<Rect> ops_bbox(std::span<const Op> ops) {
  std::optional<Rect> box;
  for (const Op& op : ops) {
    for (int i = 0; i < op.points(); ++i) {
      const Pt p = op.p[i];
      if (!finite(p)) continue;
      if (!box) {
        box = Rect{p.x, p.y, p.x, p.y};
        continue;
      }
      box->left = std::min(box->left, p.x);
      box->top = std::min(box->top, p.y);
      box->right = std::max(box->right, p.x);
      box->bottom = std::max(box->bottom, p.y);
    }
  }
  return box;
}

std::vector<Raw> clip_raw(Raw item, std::span<const Pt> poly) {
  std::vector<Raw> out;
  if (poly.size() < 3) return out;
  const Rect b = bounds(poly);

  if (auto* text = std::get_if<RawText>(&item)) {
    cut_text(*text, b);
    out.push_back(std::move(item));
  } else if (auto* bitmap = std::get_if<RawBitmap>(&item)) {
    if (auto cut = cut_bitmap(std::move(*bitmap), poly, b)) out.emplace_back(std::move(*cut));
  } else if (auto* shape = std::get_if<RawShape>(&item)) {
    const int fate = path_fate(shape->path, poly, b);
    if (fate == 1) {
      out.push_back(std::move(item));
    } else if (fate == -1) {
      const auto figures = flatten(shape->path);
      // Fill and stroke become separate items: stroking the cut fill would also draw the pen along
      // the clip edges. The fill goes first so that the stroke paints over it.
      if (shape->fill) {
        if (auto ops = clip_fill(figures, poly); !ops.empty())
          out.emplace_back(RawShape{std::move(ops), shape->fill, shape->even_odd, std::nullopt, shape->clip});
      }
      if (shape->stroke) {
        if (auto ops = clip_stroke(figures, poly); !ops.empty())
          out.emplace_back(RawShape{std::move(ops), std::nullopt, shape->even_odd, shape->stroke, shape->clip});
      }
    }
  } else if (auto* tiled = std::get_if<RawTiled>(&item)) {
    const int fate = path_fate(tiled->path, poly, b);
    if (fate == 1) {
      out.push_back(std::move(item));
    } else if (fate == -1) {
      // Tiled items have only a fill to cut; the tile goes over unchanged.
      if (auto ops = clip_fill(flatten(tiled->path), poly); !ops.empty())
        out.emplace_back(RawTiled{std::move(ops), tiled->even_odd, tiled->tile, tiled->clip});
    }
  }
  return out;
}

}  // namespace sheetloom_metafile::cliprect

#include "geom/morph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>

namespace sheetloom_geom::morph {
namespace {

bool all_finite(const std::vector<Point>& points) { return std::all_of(points.begin(), points.end(), [](Point p) { return finite(p); }); }

// The box of every point, control points included; none for no points.
std::optional<Rect> box_of_points(const std::vector<Point>& points, std::optional<Rect> box = std::nullopt) {
  for (const Point& p : points) {
    if (!box) {
      box = Rect{p.x, p.y, p.x, p.y};
      continue;
    }
    box->x0 = std::min(box->x0, p.x);
    box->y0 = std::min(box->y0, p.y);
    box->x1 = std::max(box->x1, p.x);
    box->y1 = std::max(box->y1, p.y);
  }
  return box;
}

// Halves before adding, so that a box spanning most of the double range
// still has a finite centre.
Point centre_of(const Rect& r) { return {0.5 * r.x0 + 0.5 * r.x1, 0.5 * r.y0 + 0.5 * r.y1}; }

// Appends the straight segment to `to` as a cubic, controls at the thirds.
void append_straight(std::vector<Point>& points, Point to) {
  const Point from = points.back();
  points.push_back(from + (to - from) * (1.0 / 3.0));
  points.push_back(from + (to - from) * (2.0 / 3.0));
  points.push_back(to);
}

// Reads a sub-path's elements one at a time into contours.
class ContourReader {
 public:
  void move(Point p) {
    finish();
    open_ = Contour{{p}, false};
    last_move_ = p;
  }
  void line(Point p) { append_straight(opened().points, p); }
  void quad(Point q, Point p) {
    std::vector<Point>& points = opened().points;
    const Point c = points.back();
    points.push_back(c + (q - c) * (2.0 / 3.0));
    points.push_back(p + (q - p) * (2.0 / 3.0));
    points.push_back(p);
  }
  void cubic(Point c1, Point c2, Point p) {
    std::vector<Point>& points = opened().points;
    points.insert(points.end(), {c1, c2, p});
  }
  void close() {
    if (open_ && open_->points.size() > 3) {
      if (!(open_->points.front() == open_->points.back())) append_straight(open_->points, open_->points.front());
      open_->closed = true;
    }
    finish();
  }
  std::vector<Contour> take() {
    finish();
    return std::move(done_);
  }

 private:
  // A drawing element without a move before it starts where the last
  // sub-path started, as the pen does after a close.
  Contour& opened() {
    if (!open_) open_ = Contour{{last_move_}, false};
    return *open_;
  }
  void finish() {
    if (open_ && open_->points.size() > 3 && all_finite(open_->points)) done_.push_back(std::move(*open_));
    open_.reset();
  }

  std::vector<Contour> done_;
  std::optional<Contour> open_;
  Point last_move_{};
};

// ---- refinement ----

double segment_weight(const Point* s) {
  return (distance(s[3], s[0]) + distance(s[1], s[0]) + distance(s[2], s[1]) + distance(s[3], s[2])) / 2 + 1e-9;
}

// How many pieces each segment is cut into so that n pieces in all go to
// the longest pieces first. A heap keyed by (length per piece, earliest
// segment) hands out the same pieces as scanning for the largest each time,
// without its quadratic cost on contours of thousands of segments.
std::vector<std::size_t> pieces_per_segment(const std::vector<Point>& points, std::size_t s, std::size_t n) {
  std::vector<std::size_t> pieces(s, 1);
  if (s == 1) {
    pieces[0] = n;
    return pieces;
  }
  std::vector<double> weight(s);
  for (std::size_t i = 0; i < s; ++i) weight[i] = segment_weight(&points[3 * i]);
  struct Candidate {
    double per_piece;
    std::size_t segment;
  };
  const auto comes_later = [](const Candidate& a, const Candidate& b) {
    if (a.per_piece != b.per_piece) return a.per_piece < b.per_piece;
    return a.segment > b.segment;
  };
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(comes_later)> next(comes_later);
  for (std::size_t i = 0; i < s; ++i) next.push({weight[i], i});
  for (std::size_t extra = n - s; extra > 0; --extra) {
    const std::size_t i = next.top().segment;
    next.pop();
    ++pieces[i];
    next.push({weight[i] / double(pieces[i]), i});
  }
  return pieces;
}

// De Casteljau: the curve's part before u into `out` (without its start),
// the part after u left in `curve`.
void split_off(std::array<Point, 4>& curve, double u, std::vector<Point>& out) {
  const auto mix = [u](Point a, Point b) { return a + (b - a) * u; };
  const Point p01 = mix(curve[0], curve[1]), p12 = mix(curve[1], curve[2]), p23 = mix(curve[2], curve[3]);
  const Point p012 = mix(p01, p12), p123 = mix(p12, p23);
  const Point mid = mix(p012, p123);
  out.insert(out.end(), {p01, p012, mid});
  curve = {mid, p123, p23, curve[3]};
}

// ---- alignment ----

// The segment count both contours of a pair are refined to: a common
// multiple of theirs when a small one exists, and at least 12 so that even
// a triangle has room to bend into a curve.
std::size_t common_segments(std::size_t na, std::size_t nb) {
  std::size_t t = std::max({na, nb, std::size_t{1}});
  if (na > 0 && nb > 0) {
    if (const std::size_t l = std::lcm(na, nb); l < 61) t = l;
  }
  return t * std::max<std::size_t>((12 + t - 1) / t, 1);
}

// Where a contour without a partner shrinks to or grows from: its centre,
// carried into the other side's box in proportion, so that a part that
// vanishes at the top-left of the source does so at the top-left of the
// target too.
double carried(double v, double own0, double own1, double other0, double other1) {
  const double own_size = own1 - own0;
  double f = own_size > 0 ? (v - own0) / own_size : 0.5;
  if (!std::isfinite(f)) f = 0.5;
  f = std::clamp(f, 0.0, 1.0);
  return (1 - f) * other0 + f * other1;
}

Contour point_contour(const Contour& present, std::optional<Rect> own, std::optional<Rect> other, std::size_t s) {
  Point p = centre_of(*box_of_points(present.points));
  if (own && other) {
    p = {carried(p.x, own->x0, own->x1, other->x0, other->x1), carried(p.y, own->y0, own->y1, other->y0, other->y1)};
  }
  return Contour{std::vector<Point>(3 * s + 1, p), present.closed};
}

Contour reversed(Contour c) {
  std::reverse(c.points.begin(), c.points.end());
  return c;
}

// The point sequence restarted at on-curve point `first` of a closed
// contour (whose first and last points are the same).
std::size_t rotated_index(std::size_t j, std::size_t first, std::size_t count) {
  return j < count - first ? first + j : j - (count - first) + 1;
}

// How far the rotated moving contour's points stray from the fixed one's,
// both taken about their own box centres; stops adding once it passes
// `enough`, the best cost so far.
double rotation_cost(const std::vector<Point>& moving, std::size_t first, Point moving_centre,
                     const std::vector<Point>& fixed, Point fixed_centre, double enough) {
  const std::size_t n = std::min(moving.size(), fixed.size());
  double cost = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const Point d = (moving[rotated_index(j, first, moving.size())] - moving_centre) - (fixed[j] - fixed_centre);
    cost += d.x * d.x + d.y * d.y;
    if (cost >= enough) break;
  }
  return cost;
}

// Turns the moving contour of a matched pair to the start point that fits
// the other best; returns that fit's cost. Only a closed contour can start
// anywhere, so open pairs keep their start. At most 128 starts are tried, at
// equal steps, so a contour of thousands of segments stays cheap.
double rotate_to_fit(Contour& source, Contour& target) {
  const bool source_moves = source.closed && !target.closed;
  Contour& moving = source_moves ? source : target;
  const Contour& fixed = source_moves ? target : source;
  const std::size_t k = (source.closed || target.closed) ? moving.segments() : 1;
  const std::size_t step = std::max<std::size_t>((k + 127) / 128, 1);
  const Point moving_centre = centre_of(*box_of_points(moving.points));
  const Point fixed_centre = centre_of(*box_of_points(fixed.points));

  std::size_t best_start = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t r = 0; r < k; r += step) {
    const double cost = rotation_cost(moving.points, 3 * r, moving_centre, fixed.points, fixed_centre, best);
    if (cost < best) {
      best = cost;
      best_start = 3 * r;
    }
  }
  if (best_start != 0) {
    std::vector<Point> turned(moving.points.size());
    for (std::size_t j = 0; j < turned.size(); ++j) turned[j] = moving.points[rotated_index(j, best_start, turned.size())];
    moving.points = std::move(turned);
  }
  return best;
}

struct Pass {
  std::vector<Contour> source;
  std::vector<Contour> target;
  double total = 0;
};

// A pair is vanishing when one side was made up as a point; only matched
// pairs are turned and counted.
Pass run_pass(const std::vector<Contour>& source, const std::vector<Contour>& target, const std::vector<bool>& matched,
              bool reverse_target) {
  Pass pass{source, {}, 0};
  pass.target.reserve(target.size());
  for (const Contour& c : target) pass.target.push_back(reverse_target ? reversed(c) : c);
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (matched[i]) pass.total += rotate_to_fit(pass.source[i], pass.target[i]);
  }
  return pass;
}

// Appends one contour to a path; nothing for a contour without points.
void append_contour(Path& path, const Contour& c) {
  if (c.points.empty()) return;
  path.move_to(c.points[0]);
  for (std::size_t i = 1; i + 2 < c.points.size(); i += 3) path.cubic_to(c.points[i], c.points[i + 1], c.points[i + 2]);
  if (c.closed) path.close();
}

// ---- frames ----

Style style_of(const SubPath& s) { return {s.stroke, s.even_odd, s.fill}; }

void add_sub_path(Frame& frame, Path path, Style style, Fade fade) {
  frame.geometry.subpaths.push_back({std::move(path), style.stroke, style.even_odd, style.fill});
  frame.fades.push_back(fade);
}

// The sub-paths of one part at t: one when the sides agree or only one is
// there; otherwise the two sides' fills cross-fade, the one drawn first
// carrying the stroke, whose weight follows the side(s) that stroke. Both
// fills share one path, and a non-zero fill covers all an even-odd fill of
// it does, so the non-zero side goes on top and fades while the side beneath
// stays at full weight: no frame shows the page through both.
void add_part(Frame& frame, Path path, const std::optional<Style>& source, const std::optional<Style>& target,
              double t) {
  if (!source && !target) return;
  if (!source || !target || *source == *target) {
    add_sub_path(frame, std::move(path), source ? *source : *target, {1, 1});
    return;
  }
  const Style& a = *source;
  const Style& b = *target;
  const bool stroke = a.stroke || b.stroke;
  const double stroke_weight = a.stroke ? (b.stroke ? 1 : 1 - t) : (b.stroke ? t : 0);
  if (a.fill == PathFill::none) {
    add_sub_path(frame, std::move(path), {stroke, b.even_odd, b.fill}, {b.fill == PathFill::none ? 0 : t, stroke_weight});
  } else if (b.fill == PathFill::none) {
    add_sub_path(frame, std::move(path), {stroke, a.even_odd, a.fill}, {1 - t, stroke_weight});
  } else if (a.even_odd || !b.even_odd) {
    add_sub_path(frame, path, {stroke, a.even_odd, a.fill}, {1, stroke_weight});
    add_sub_path(frame, std::move(path), {false, b.even_odd, b.fill}, {t, 0});
  } else {
    add_sub_path(frame, path, {stroke, true, b.fill}, {1, stroke_weight});
    add_sub_path(frame, std::move(path), {false, false, a.fill}, {1 - t, 0});
  }
}

// Exact at both ends, and without the difference b - a, which could
// overflow; a side that scaling pushed out of range makes the result
// non-finite, so the caller can leave its contour out.
double blend(double a, double scale_a, double b, double scale_b, double t) {
  return (1 - t) * (a * scale_a) + t * (b * scale_b);
}

Point blend(Point a, Scale sa, Point b, Scale sb, double t) {
  return {blend(a.x, sa.x, b.x, sb.x, t), blend(a.y, sa.y, b.y, sb.y, t)};
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

std::vector<Contour> contours(const Path& path) {
  ContourReader reader;
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::move: reader.move(el.p[0]); break;
      case Verb::line: reader.line(el.p[0]); break;
      case Verb::quad: reader.quad(el.p[0], el.p[1]); break;
      case Verb::cubic: reader.cubic(el.p[0], el.p[1], el.p[2]); break;
      case Verb::close: reader.close(); break;
    }
  }
  return reader.take();
}

Contour refine(const Contour& contour, std::size_t n) {
  const std::size_t s = contour.segments();
  if (s < 1 || s >= n) return contour;
  const std::vector<std::size_t> pieces = pieces_per_segment(contour.points, s, n);
  Contour out{{contour.points[0]}, contour.closed};
  out.points.reserve(3 * n + 1);
  for (std::size_t i = 0; i < s; ++i) {
    std::array<Point, 4> rest{contour.points[3 * i], contour.points[3 * i + 1], contour.points[3 * i + 2],
                              contour.points[3 * i + 3]};
    for (std::size_t left = pieces[i]; left >= 2; --left) split_off(rest, 1.0 / double(left), out.points);
    out.points.insert(out.points.end(), rest.begin() + 1, rest.end());
  }
  return out;
}

std::pair<std::vector<Contour>, std::vector<Contour>> align(std::vector<Contour> source, std::vector<Contour> target,
                                                            std::optional<Rect> source_box,
                                                            std::optional<Rect> target_box) {
  const std::size_t n = std::max(source.size(), target.size());
  std::vector<Contour> a(n), b(n);
  std::vector<bool> matched(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Contour* from = i < source.size() ? &source[i] : nullptr;
    const Contour* to = i < target.size() ? &target[i] : nullptr;
    const std::size_t s = common_segments(from ? from->segments() : 0, to ? to->segments() : 0);
    if (from && to) {
      a[i] = refine(*from, s);
      b[i] = refine(*to, s);
      matched[i] = true;
    } else if (from) {
      a[i] = refine(*from, s);
      b[i] = point_contour(*from, source_box, target_box, s);
    } else {
      b[i] = refine(*to, s);
      a[i] = point_contour(*to, target_box, source_box, s);
    }
  }
  Pass forward = run_pass(a, b, matched, false);
  Pass backward = run_pass(a, b, matched, true);
  Pass& best = backward.total < forward.total ? backward : forward;
  return {std::move(best.source), std::move(best.target)};
}

Path to_path(const std::vector<Contour>& contours) {
  Path path;
  for (const Contour& c : contours) append_contour(path, c);
  return path;
}

GeometryMorph::GeometryMorph(const Geometry& source, const Geometry& target)
    : text_from_(source.text), text_to_(target.text) {
  const auto contours_of = [](const Geometry& g, std::optional<Rect>& box) {
    std::vector<std::vector<Contour>> out;
    out.reserve(g.subpaths.size());
    for (const SubPath& s : g.subpaths) {
      out.push_back(contours(s.path));
      for (const Contour& c : out.back()) box = box_of_points(c.points, box);
    }
    return out;
  };
  std::optional<Rect> source_box, target_box;
  std::vector<std::vector<Contour>> from = contours_of(source, source_box);
  std::vector<std::vector<Contour>> to = contours_of(target, target_box);

  const std::size_t n = std::max(from.size(), to.size());
  parts_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto [a, b] = align(i < from.size() ? std::move(from[i]) : std::vector<Contour>{},
                        i < to.size() ? std::move(to[i]) : std::vector<Contour>{}, source_box, target_box);
    Part part{std::move(a), std::move(b), std::nullopt, std::nullopt};
    if (i < source.subpaths.size()) part.source_style = style_of(source.subpaths[i]);
    if (i < target.subpaths.size()) part.target_style = style_of(target.subpaths[i]);
    parts_.push_back(std::move(part));
  }
}

Frame GeometryMorph::at(double t, Scale source_scale, Scale target_scale) const {
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
  Frame frame;
  frame.geometry.subpaths.reserve(parts_.size());
  frame.fades.reserve(parts_.size());
  Contour blended;
  for (const Part& part : parts_) {
    Path path;
    std::size_t elements = 0;
    for (const Contour& c : part.from) elements += c.segments() + 2;
    path.reserve(elements);
    for (std::size_t i = 0; i < part.from.size(); ++i) {
      const Contour& a = part.from[i];
      const Contour& b = part.to[i];
      blended.points.resize(a.points.size());
      for (std::size_t j = 0; j < a.points.size(); ++j) {
        blended.points[j] = blend(a.points[j], source_scale, b.points[j], target_scale, t);
      }
      blended.closed = a.closed && b.closed;
      if (all_finite(blended.points)) append_contour(path, blended);
    }
    add_part(frame, std::move(path), part.source_style, part.target_style, t);
  }

  const Point c0 = blend({text_from_.x0, text_from_.y0}, source_scale, {text_to_.x0, text_to_.y0}, target_scale, t);
  const Point c1 = blend({text_from_.x1, text_from_.y1}, source_scale, {text_to_.x1, text_to_.y1}, target_scale, t);
  frame.geometry.text = {finite_or_zero(std::min(c0.x, c1.x)), finite_or_zero(std::min(c0.y, c1.y)),
                         finite_or_zero(std::max(c0.x, c1.x)), finite_or_zero(std::max(c0.y, c1.y))};
  return frame;
}

}  // namespace sheetloom_geom::morph

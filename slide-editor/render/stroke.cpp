#include "render/stroke.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "geom/curves.h"
#include "render/compound.h"
#include "render/paint.h"

namespace sheetloom_render {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;
using sheetloom_geom::Verb;

namespace {

struct CompoundBand {
  double lo;
  double hi;
};

// Bands of a compound line across its width, from its left side.
std::vector<CompoundBand> compound_bands(model::style::CompoundLine kind) {
  using K = model::style::CompoundLine;
  switch (kind) {
    case K::Double: return {{0, 1.0 / 3}, {2.0 / 3, 1}};
    case K::ThickThin: return {{0, 0.6}, {0.8, 1}};
    case K::ThinThick: return {{0, 0.2}, {0.4, 1}};
    case K::Triple: return {{0, 1.0 / 6}, {1.0 / 3, 2.0 / 3}, {5.0 / 6, 1}};
    case K::Single: break;
  }
  return {};
}

double segment_length(const compound::Segment& s, double accuracy) {
  if (s.verb == Verb::line) return sheetloom_geom::distance(s.start, s.p[0]);
  return sheetloom_geom::arc_length(s.cubic(), accuracy);
}

double subpath_length(const compound::Subpath& sub, double accuracy) {
  double total = 0;
  for (const auto& s : sub.segments) {
    total += segment_length(s, accuracy);
    if (!std::isfinite(total)) break;
  }
  return total;
}

// Unit vector of `v`; none when it is not longer than 1e-9.
std::optional<Point> unit_direction(Point v) {
  const double len = sheetloom_geom::length(v);
  if (!(len > 1e-9) || !std::isfinite(len)) return std::nullopt;
  return v * (1 / len);
}

// The outward direction at one end of a segment: the curve's own direction
// just inside the end, else the chord.
std::optional<Point> cap_direction(const compound::Segment& s, bool at_start) {
  const sheetloom_geom::Cubic c = s.cubic();
  const Point near = at_start ? c.at(0) - c.at(0.001) : c.at(1) - c.at(0.999);
  if (auto u = unit_direction(near)) return u;
  return unit_direction(at_start ? c.p0 - c.p3 : c.p3 - c.p0);
}

Path cap_square(Point end, Point out, double w) {
  const Point n{-out.y, out.x};
  const Point far = end + out * (w / 2);
  Path p;
  p.move_to(end - n * (w / 2));
  p.line_to(far - n * (w / 2));
  p.line_to(far + n * (w / 2));
  p.line_to(end + n * (w / 2));
  p.close();
  return p;
}

// Whether a position along the pattern (from its start) falls inside a
// dash. Positions within 1e-6 of a period of a period boundary are spaces.
bool in_dash(double position, const std::vector<double>& dashes, double period) {
  const double edge = 1e-6 * period;
  if (position < edge || position > period - edge) return false;
  double at = 0;
  for (std::size_t i = 0; i < dashes.size(); ++i) {
    at += dashes[i];
    if (position < at) return i % 2 == 0;
  }
  return false;
}

raster::LineCap raster_cap(const model::Line& line) {
  if (!line.cap) return raster::LineCap::butt;
  switch (*line.cap) {
    case model::style::LineCap::Round: return raster::LineCap::round;
    case model::style::LineCap::Square: return raster::LineCap::square;
    case model::style::LineCap::Flat: break;
  }
  return raster::LineCap::butt;
}

raster::LineJoin raster_join(const model::Line& line) {
  if (!line.join) return raster::LineJoin::round;
  switch (*line.join) {
    case model::style::LineJoin::Bevel: return raster::LineJoin::bevel;
    case model::style::LineJoin::Miter: return raster::LineJoin::miter;
    case model::style::LineJoin::Round: break;
  }
  return raster::LineJoin::round;
}

std::optional<Rect> grown_box(const Path& path, double by) {
  auto b = path.bounds();
  if (!b) return std::nullopt;
  return Rect{b->x0 - by, b->y0 - by, b->x1 + by, b->y1 + by};
}

}  // namespace

raster::Stroke round_stroke(double width) {
  raster::Stroke stroke;
  stroke.width = width;
  stroke.join = raster::LineJoin::round;
  stroke.start_cap = stroke.end_cap = raster::LineCap::round;
  stroke.miter_limit = 4;
  return stroke;
}

raster::Stroke stroke_settings(const model::Line& line, double width, double scale) {
  raster::Stroke st;
  st.width = std::fmax(width, 0.5 / scale);
  st.join = raster_join(line);
  st.miter_limit = 8;
  st.start_cap = st.end_cap = raster_cap(line);
  st.dash_offset = 0;
  if (!line.dash) return st;
  std::vector<double> dashes = line.dash->pattern();
  // An odd pattern alternates dash and space between its repetitions: two
  // repetitions make one even period.
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
  const double unit = std::fmax(width, 0.75);
  for (double& d : dashes) d *= unit;
  if (st.start_cap == raster::LineCap::round) {
    // Round caps reach half the width past each end of a dash: the dash
    // is shortened and the space lengthened so the drawn dash keeps its
    // length.
    const double w = st.width;
    for (std::size_t i = 0; i < dashes.size(); ++i) {
      dashes[i] = i % 2 == 0 ? std::fmax(dashes[i] - w, 0.001 * w) : dashes[i] + w;
    }
  }
  st.dashes = std::move(dashes);
  return st;
}

double path_length(const Path& path, double accuracy) {
  double total = 0;
  for (const auto& sub : compound::subpaths(path)) {
    total += subpath_length(sub, accuracy);
    if (!std::isfinite(total)) break;
  }
  return total;
}

void fit_dashes(std::vector<double>& dashes, const Path& path) {
  if (dashes.empty()) return;
  double period = 0;
  for (double d : dashes) period += d;
  // Without a positive finite period (finite dashes can still sum past the
  // largest double) or a path of finite length, the dashes cannot be
  // measured against the path: the line is drawn solid.
  const double len = period > 0 && std::isfinite(period) ? path_length(path, 0.01) : NAN;
  if (!std::isfinite(len)) {
    dashes.clear();
    return;
  }
  const double periods = len / period;
  const double most = std::fmin(kMaxDashPeriods, kMaxDashes / raster::dashes_a_period(dashes.size()));
  if (periods > most) {
    for (double& d : dashes) d *= periods / most;
  }
  const bool usable = std::all_of(dashes.begin(), dashes.end(), [](double d) { return d > 0 && std::isfinite(d); });
  if (!usable) dashes.clear();
}

std::vector<Path> square_caps(const Path& path, const std::vector<double>& dashes, double w) {
  std::vector<Path> caps;
  double period = 0;
  for (double d : dashes) period += d;
  if (!(period > 0) || !std::isfinite(period)) return caps;
  for (const auto& sub : compound::subpaths(path)) {
    if (sub.closed || sub.segments.empty()) continue;
    const auto& first = sub.segments.front();
    if (auto out = cap_direction(first, true)) caps.push_back(cap_square(first.start, *out, w));
    const double len = subpath_length(sub, 0.001);
    if (!std::isfinite(len) || !in_dash(std::fmod(len, period), dashes, period)) continue;
    const auto& last = sub.segments.back();
    if (auto out = cap_direction(last, false)) caps.push_back(cap_square(last.end(), *out, w));
  }
  return caps;
}

void stroke(raster::Context& context, const model::resolve::Ctx& resolve, const model::Line& line,
            std::optional<model::Rgba> placeholder, const Path& path, const Path* box_path,
            const Affine& transform, double width, double opacity) {
  const double scale = std::fmax(std::sqrt(std::fabs(transform.determinant())), 1e-6);
  raster::Stroke settings = stroke_settings(line, width, scale);
  fit_dashes(settings.dashes, path);

  const std::vector<CompoundBand> split =
      line.compound && width * scale >= 1.5 ? compound_bands(*line.compound) : std::vector<CompoundBand>{};
  // Every square of the line's ends in one path, filled once: the squares
  // all turn the same way, so where two overlap they unite (and a
  // translucent line is not blended twice there).
  Path caps;
  if (!settings.dashes.empty() && settings.start_cap == raster::LineCap::square) {
    // Dashes get flat ends; the line's own two ends get their squares.
    settings.start_cap = settings.end_cap = raster::LineCap::butt;
    if (split.empty()) {
      for (const Path& cap : square_caps(path, settings.dashes, settings.width)) caps.append(cap);
    }
  }

  auto draw = [&] {
    context.set_transform(transform);
    if (!split.empty()) {
      const double tolerance = 0.1 / scale;
      for (const CompoundBand& band : split) {
        raster::Stroke st = settings;
        st.width = width * (band.hi - band.lo);
        context.set_stroke(std::move(st));
        context.stroke_path(compound::offset(path, width * ((band.lo + band.hi) / 2 - 0.5), tolerance));
      }
      return;
    }
    context.set_stroke(settings);
    context.stroke_path(path);
    if (!caps.empty()) {
      context.set_fill_rule(raster::FillRule::nonzero);
      context.fill_path(caps);
    }
  };

  const model::Fill* fill = line.fill ? &*line.fill : nullptr;
  if (const auto* solid = fill ? fill->get_if<model::Fill::Solid>() : nullptr) {
    context.set_paint(color(resolve.color(solid->color, placeholder), opacity));
  } else if (auto paint = gradient_line_paint(resolve, line, placeholder, box_path ? *box_path : path, width, opacity)) {
    context.set_paint(std::move(*paint));
  } else {
    context.set_paint(color(model::Rgba{0, 0, 0, 255}, opacity));
  }
  draw();
}

std::optional<raster::Paint> gradient_line_paint(const model::resolve::Ctx& resolve, const model::Line& line,
                                                 std::optional<model::Rgba> placeholder, const Path& box_path,
                                                 double width, double opacity) {
  const auto* gradient = line.fill ? line.fill->get_if<model::Fill::Gradient>() : nullptr;
  if (!gradient || gradient->stops.empty()) return std::nullopt;
  const auto box = grown_box(box_path, width / 2);
  if (!box) return std::nullopt;
  // A line's stops are drawn as resolved, without the eased two-colour
  // ramp of fills; the gradient turns with the line's shape.
  const auto stops = paint::sorted_stops(resolve, *gradient, placeholder, sheetloom_geom::PathFill::norm);
  return paint::gradient(*gradient, stops, *box, opacity);
}

std::optional<model::Line> outside_line(const model::Line& line, double width) {
  if (line.compound && *line.compound != model::style::CompoundLine::Single) return std::nullopt;
  model::Line out = line;
  out.width = 2 * width;
  if (line.dash) {
    const std::vector<double> pattern = line.dash->pattern();
    if (!pattern.empty()) {
      model::style::Dash::Custom custom;
      for (std::size_t i = 0; i < pattern.size(); i += 2) {
        const double space = i + 1 < pattern.size() ? pattern[i + 1] : pattern[i];
        custom.pairs.push_back({pattern[i] / 2, space / 2});
      }
      out.dash = model::style::Dash{std::move(custom)};
    }
  }
  return out;
}

bool border_outside(bool is_picture, const model::Effects* effects) {
  if (!is_picture) return false;
  return !(effects && effects->scene_3d && effects->scene_3d->find("scene3d") != std::string::npos);
}

EndSize end_size(const model::style::LineEnd& end, double width) {
  auto factor = [](std::string_view name) { return name == "sm" ? 2.0 : name == "lg" ? 5.0 : 3.0; };
  const double u = std::fmax(width, 2);
  return {u * factor(end.length), u * factor(end.width)};
}

double head_trims(const model::style::LineEnd* end, double width, double extra) {
  if (!end) return 0;
  const auto [len, wide] = end_size(*end, width);
  if (end->kind == "triangle") return extra + len;
  if (end->kind == "arrow") {
    const double sigma = std::sin(std::atan2(wide / 2, len));
    if (!(sigma > 1e-6)) return extra;
    return extra + std::fmin(std::fmax(width, 0.75) / 2 / sigma, len);
  }
  if (end->kind == "stealth") return extra + std::fmin((0.4 * width / std::fmax(wide, 1e-9) + 0.6) * len, len);
  return 0;
}

}  // namespace sheetloom_render

#include "render/colr_sweep.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sheetloom_render::colr {

namespace {

using sheetloom_raster::Color;
using sheetloom_raster::Extend;
using sheetloom_raster::extend_offset;
using sheetloom_raster::Stop;
using sheetloom_raster::stop_color;
using Premultiplied = std::array<double, 4>;

Color straight(const Premultiplied& p) {
  if (!(p[3] > 0)) return {0, 0, 0, 0};
  return {float(p[0] / p[3]), float(p[1] / p[3]), float(p[2] / p[3]), float(p[3])};
}

// Angles in 0..360 where the folded position meets a stop, meets a stop
// from the other side (two stops at one offset) or turns (reflect), plus the
// ends of the turn.
std::vector<double> breakpoints(const std::vector<Stop>& stops, Extend extend, double start, double span) {
  std::vector<double> out{0, 360};
  const double t0 = (0 - start) / span, t1 = (360 - start) / span;
  const double lo = std::min(t0, t1), hi = std::max(t0, t1);
  const auto add = [&](double t) {
    const double a = start + t * span;
    if (a >= 0 && a <= 360) out.push_back(a);
  };
  if (extend == Extend::pad) {
    for (const Stop& s : stops) add(s.offset);
    return out;
  }
  const double first = std::floor(lo), last = std::ceil(hi);
  if ((last - first + 1) * (stops.size() + 1) > kMaxSweepStops) return {};
  for (double k = first; k <= last; ++k) {
    add(k);
    for (const Stop& s : stops) add(extend == Extend::reflect && std::fmod(std::fabs(k), 2.0) == 1 ? k + 1 - s.offset
                                                                                              : k + s.offset);
  }
  return out;
}

}  // namespace

std::vector<Stop> full_turn_stops(const std::vector<Stop>& stops, Extend extend, double start_degrees,
                                  double end_degrees) {
  if (stops.empty() || !std::isfinite(start_degrees) || !std::isfinite(end_degrees)) return {};
  const double span = end_degrees - start_degrees;
  std::vector<Stop> out;
  if (span == 0) {
    // A zero range: padded, the first colour before the start and the last after it.
    if (extend != Extend::pad) return {};
    const double at = std::clamp(start_degrees / 360, 0.0, 1.0);
    return {{0, stops.front().color}, {float(at), stops.front().color}, {float(at), stops.back().color},
            {1, stops.back().color}};
  }
  std::vector<double> angles = breakpoints(stops, extend, start_degrees, span);
  if (angles.empty()) {
    // Too many periods for exact stops: sample the turn evenly.
    for (std::size_t i = 0; i < kMaxSweepStops; ++i) angles.push_back(360.0 * i / (kMaxSweepStops - 1));
  }
  std::sort(angles.begin(), angles.end());
  out.reserve(angles.size() * 2);
  for (double a : angles) {
    // Where two stops share an offset the colour jumps: take both sides.
    const double t = (a - start_degrees) / span;
    const double eps = 1e-9;
    const double step = eps * (span > 0 ? 1 : -1);
    const Color before = straight(stop_color(stops, extend_offset(t - step, extend)));
    const Color after = straight(stop_color(stops, extend_offset(t + step, extend)));
    const float u = float(a / 360);
    if (a > 0) out.push_back({u, before});
    if (a < 360) out.push_back({u, after});
  }
  return out;
}

}  // namespace sheetloom_render::colr

/*
 * Turns the steps of a colour glyph's definition into layers and fills on the raster context.
 * Transforms and layers are kept on two separate stacks, so a transform push and a clip or
 * composite push each need their own kind of pop. Fills cover a large square and take their shape
 * from the clips open at that moment, so clips have to be pushed before the fill. Gradient colour
 * lines are first resolved against the palette and put in offset order.
 */
#include "render/colr_painter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/colr_sweep.h"
#include "render/paint.h"

namespace sheetloom_render::colr {

using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_raster::BlendMode;

BlendMode blend_mode(std::uint32_t composite_mode) {
  // Modes 0..12 are the Porter-Duff operators in the raster's own order;
  // 13..27 the blend modes, listed here in the table's order.
  static constexpr std::array<BlendMode, 15> kBlends = {
      BlendMode::screen,     BlendMode::overlay,    BlendMode::darken,     BlendMode::lighten,
      BlendMode::color_dodge, BlendMode::color_burn, BlendMode::hard_light, BlendMode::soft_light,
      BlendMode::difference, BlendMode::exclusion,  BlendMode::multiply,   BlendMode::hue,
      BlendMode::saturation, BlendMode::color,      BlendMode::luminosity,
  };
  if (composite_mode <= 12) return static_cast<BlendMode>(composite_mode);
  // Mode 23, for example, takes kBlends[10], which is multiply.
  if (composite_mode <= 27) return kBlends[composite_mode - 13];
  return BlendMode::source_over;
}

Painter::Painter(sheetloom_raster::Context& context, const sheetloom_fonts::FontFace& face,
                 std::vector<sheetloom_color::Rgba> palette, sheetloom_color::Rgba foreground, const Affine& base)
    : context_(context), face_(face), palette_(std::move(palette)), foreground_(foreground), base_(base) {}

Affine Painter::current() const { return transforms_.empty() ? base_ : base_ * transforms_.back(); }

void Painter::push_transform(const Affine& m) {
  // Each entry is the product of all pushes so far, so current() needs only the last one and a pop
  // restores the outer matrix. The new matrix goes on the right and so acts on points first,
  // inside the outer ones.
  transforms_.push_back(transforms_.empty() ? m : transforms_.back() * m);
}

void Painter::pop_transform() {
  if (!transforms_.empty()) transforms_.pop_back();
}

void Painter::push_clip_glyph(std::uint32_t glyph) {
  Path path;
  // A glyph without an outline leaves the path empty, but the clip is still pushed so that the
  // matching pop stays paired.
  if (auto outline = sheetloom_fonts::FontDb::global().outline(face_, glyph)) path = *outline;
  // Outlines come y down; the paint graph works y up.
  path.transform({1, 0, 0, -1, 0, 0});
  push_clip(path);
}

void Painter::push_clip_box(const ClipBox& box) { push_clip(rect_path({box.x_min, box.y_min, box.x_max, box.y_max})); }

void Painter::push_clip(const Path& path) {
  const bool reached = flags_.size() < kMaxOpen;
  if (reached) {
    // The path is in font units, so the context needs the current transform before the layer that
    // clips by it is pushed.
    context_.set_transform(current());
    sheetloom_raster::LayerOptions options;
    options.clip = path;
    context_.push_layer(options);
  }
  // The flag is recorded even when the limit stopped the push. With 64 entries open, the 65th
  // stores false and its pop leaves the context alone; fills under it are bounded by the outer
  // clips only.
  flags_.push_back(reached);
}

void Painter::push_composite(std::uint32_t mode) {
  const bool reached = flags_.size() < kMaxOpen;
  if (reached) {
    sheetloom_raster::LayerOptions options;
    options.blend = blend_mode(mode);
    context_.push_layer(options);
  }
  flags_.push_back(reached);
}

void Painter::pop() {
  if (flags_.empty()) return;
  if (flags_.back()) context_.pop_layer();
  flags_.pop_back();
}

void Painter::pop_all() {
  while (!flags_.empty()) pop();
}

sheetloom_raster::Color Painter::color(std::uint16_t palette_index, double alpha) const {
  const sheetloom_color::Rgba entry =
      palette_index != 0xFFFF && palette_index < palette_.size() ? palette_[palette_index] : foreground_;
  return sheetloom_render::color(entry, alpha);
}

std::vector<sheetloom_raster::Stop> Painter::stops(const ColorLine& line) const {
  std::vector<sheetloom_raster::Stop> out;
  out.reserve(line.stops.size());
  for (const ColorStop& s : line.stops) {
    // Variation deltas can move an offset out of range: 1.2 becomes 1. NaN would pass through
    // clamp and break the ordering the sort below relies on.
    const double offset = std::isfinite(s.offset) ? std::clamp(s.offset, 0.0, 1.0) : 0.0;
    out.push_back({static_cast<float>(offset), color(s.palette_index, s.alpha)});
  }
  // Stability matters for two stops at one offset: their order decides which colour lies on which
  // side of the hard edge.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  return out;
}

namespace {

sheetloom_raster::Extend extend(LineExtend e) {
  switch (e) {
    case LineExtend::repeat: return sheetloom_raster::Extend::repeat;
    case LineExtend::reflect: return sheetloom_raster::Extend::reflect;
    case LineExtend::pad: break;
  }
  return sheetloom_raster::Extend::pad;
}

}  // namespace

void Painter::fill_solid(std::uint16_t palette_index, double alpha) { cover(color(palette_index, alpha)); }

void Painter::fill_linear(Point start, Point end, const ColorLine& line) {
  cover(sheetloom_raster::LinearGradient{start, end, stops(line), extend(line.extend)});
}

void Painter::fill_radial(Point c0, double r0, Point c1, double r1, const ColorLine& line) {
  // Deltas can also take a radius below zero, so both are raised to at least 0.
  cover(sheetloom_raster::RadialGradient{c0, std::max(r0, 0.0), c1, std::max(r1, 0.0), stops(line),
                                         extend(line.extend)});
}

void Painter::fill_sweep(Point centre, double start_degrees, double end_degrees, const ColorLine& line) {
  auto turn = full_turn_stops(stops(line), extend(line.extend), start_degrees, end_degrees);
  if (turn.empty()) return;
  // The stops already span the whole turn with the line's extend mode folded in, so pad is enough
  // here.
  cover(sheetloom_raster::SweepGradient{centre, 0, 2 * sheetloom_geom::kPi, std::move(turn),
                                        sheetloom_raster::Extend::pad});
}

void Painter::cover(sheetloom_raster::Paint paint) {
  context_.set_transform(current());
  context_.set_paint_transform({});
  context_.set_paint(std::move(paint));
  context_.fill_rect({-kCoverExtent, -kCoverExtent, kCoverExtent, kCoverExtent});
}

}  // namespace sheetloom_render::colr

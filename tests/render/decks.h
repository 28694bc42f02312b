// Small decks built in code for the rasteriser's tests, and pixel reading.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "geom/path.h"
#include "model/defaults.h"
#include "model/presentation.h"
#include "render/render.h"

namespace render_test {

namespace model = sheetloom_model;
using model::Rgba;

// A 960 × 540 deck with the default master and one blank slide on the
// master's first layout.
inline model::Presentation deck(std::size_t slides = 1) {
  model::Presentation p = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
  for (std::size_t i = 0; i < slides; ++i) {
    model::Slide slide;
    // Needs a first master with at least one layout, as front() on an empty list is undefined;
    // with `slides` 0 this is never reached.
    slide.layout_id = p.masters.front()->layouts.front().id;
    p.slides.emplace_back(std::move(slide));
  }
  return p;
}

// The id is stored as given, so shapes sharing a slide need distinct ones from the caller. No line
// is set here.
inline model::Shape rect(std::uint32_t id, double x, double y, double w, double h, Rgba color) {
  model::Shape s;
  s.id = id;
  s.transform = model::Xfrm{{x, y}, {w, h}};
  s.fill = model::Fill::solid(model::ColorRef::rgb(color));
  return s;
}

// Members are placed relative to the group's corner: one at (10, 20) in a group at (100, 50) lands
// at (110, 70) on the slide.
inline model::Shape group(std::uint32_t id, double x, double y, double w, double h, std::vector<model::Shape> members) {
  model::Shape g;
  g.id = id;
  g.transform = model::Xfrm{{x, y}, {w, h}};
  // The child frame equals the group's own size: children are placed 1:1.
  g.kind = model::ShapeKind::Group{std::move(members), model::Xfrm{{0, 0}, {w, h}}};
  return g;
}

inline model::Slide& slide(model::Presentation& p, std::size_t i = 0) { return p.slides[i].write(); }

// Rows are read as packed RGBA without padding: (70, 50) in an image 144 wide starts at byte (50 ×
// 144 + 70) × 4 = 29080. Nothing is range-checked, so an x past the width reads from a later row
// instead of failing.
inline std::array<std::uint8_t, 4> pixel(const sheetloom_render::Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// Same channel order as pixel(), so the two compare directly.
inline std::array<std::uint8_t, 4> rgba(Rgba c) { return {c.r, c.g, c.b, c.a}; }

// Scale is canvas pixels per point: the 960-point deck at 2 comes out 1920 pixels wide.
inline sheetloom_render::RenderOptions at_scale(double scale) {
  sheetloom_render::RenderOptions options;
  options.scale = scale;
  return options;
}

// Paths written out element by element.
inline sheetloom_geom::Path path_of(std::initializer_list<sheetloom_geom::PathEl> els) {
  sheetloom_geom::Path p;
  for (const auto& el : els) p.push(el);
  return p;
}
inline sheetloom_geom::PathEl mv(double x, double y) {
  return {sheetloom_geom::Verb::move, {sheetloom_geom::Point{x, y}}};
}
inline sheetloom_geom::PathEl ln(double x, double y) {
  return {sheetloom_geom::Verb::line, {sheetloom_geom::Point{x, y}}};
}
inline sheetloom_geom::PathEl cl() { return {sheetloom_geom::Verb::close, {}}; }

// Compares unequal even to itself, so test for it with std::isnan, not ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr Rgba kRed = Rgba::opaque(255, 0, 0);
constexpr Rgba kGreen = Rgba::opaque(0, 255, 0);
constexpr Rgba kBlue = Rgba::opaque(0, 0, 255);
constexpr Rgba kWhite = Rgba::opaque(255, 255, 255);

}  // namespace render_test

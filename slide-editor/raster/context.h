// The vector rasteriser: a render context of a pixel size that fills and
// strokes the geometry library's paths with solid, gradient and image
// paints, in layers with clips, blend modes, opacity, masks and a Gaussian
// blur, into a caller's zeroed premultiplied RGBA8 buffer.
//
// Cairo does the drawing; this is the only code that sees it. Cairo never
// enters an error state from here: a non-finite or singular transform, or a
// non-finite point, skips that drawing step; coordinates are clipped to
// ±2^23 device pixels (Cairo's 24.8 fixed point); no image source over
// 32,767 pixels a side is made, and every size product is checked in 64
// bits.
//
// Every push_layer must be matched by a pop_layer before render. render
// with layers still open is a programming fault: it asserts in debug builds
// and, in release builds, pops the open layers first.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "geom/path.h"

namespace sheetloom_raster {

using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

inline constexpr int kMaxImageSide = 32767;
// Device coordinates are clamped to ±(2^22 - 1): half the backend's
// fixed-point range, so that a segment between two clamped points (up to
// twice as long) still fits it; a stroke across the full range is lost.
inline constexpr double kMaxCoordinate = 4194303.0;

// Straight (not premultiplied) colour, each channel 0..1.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
};

enum class Extend : std::uint8_t { pad, repeat, reflect };

struct Stop {
  float offset = 0;
  Color color;
};

// Where an offset t outside 0..1 lands under `extend`.
double extend_offset(double t, Extend extend);
// The premultiplied colour (r, g, b, a in 0..1) of sorted, non-empty stops
// at offset t, interpolated premultiplied as gradients are drawn.
std::array<double, 4> stop_color(const std::vector<Stop>& stops, double t);

struct LinearGradient {
  Point start;
  Point end;
  std::vector<Stop> stops;
  Extend extend = Extend::pad;
};

// Two-point radial: circles (start, start_radius) to (end, end_radius).
struct RadialGradient {
  Point start;
  double start_radius = 0;
  Point end;
  double end_radius = 0;
  std::vector<Stop> stops;
  Extend extend = Extend::pad;
};

// Sweep (conic) gradient around `centre`: offset 0 at `start_angle`, 1 at
// `end_angle` (radians, from +x towards +y); angles outside the sweep take
// the extension.
struct SweepGradient {
  Point centre;
  double start_angle = 0;
  double end_angle = 2 * sheetloom_geom::kPi;
  std::vector<Stop> stops;
  Extend extend = Extend::pad;
};

// How a pixel map is resampled: `resampled` averages a box as wide as the
// shrink for shrunk pictures (so no source pixel is skipped) and is bilinear
// for enlarged ones.
enum class Quality : std::uint8_t { nearest, bilinear, resampled };

// A premultiplied RGBA8 pixel map, placed with its top-left pixel corner at
// the origin of paint space, one unit per pixel. The pixels are copied when
// the paint is set.
struct ImagePaint {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  Extend extend_x = Extend::pad;
  Extend extend_y = Extend::pad;
  Quality quality = Quality::bilinear;
  float opacity = 1;
};

using Paint = std::variant<Color, LinearGradient, RadialGradient, SweepGradient, ImagePaint>;

enum class LineJoin : std::uint8_t { miter, round, bevel };
// In order of how far a cap reaches past the end: the stroke draws the larger.
enum class LineCap : std::uint8_t { butt, round, square };
enum class FillRule : std::uint8_t { nonzero, even_odd };

// Most dash periods one stroke draws, and most dashes: a longer path
// stretches its dashes (every length by the same factor) so that the
// stroker's work stays bounded, a pattern of many dashes a period sooner.
inline constexpr double kMaxDashPeriods = 1'000'000;
inline constexpr double kMaxDashes = 1'000'000;

// Most dashes one context strokes in all; past them its dashed lines are
// drawn solid. A slide's dashed lines take a few thousand.
inline constexpr double kDashBudget = 4'000'000;

// The dashes in one period of a pattern of `entries` dash and space lengths
// (a single length still makes one).
inline double dashes_a_period(std::size_t entries) { return std::fmax(double(entries) / 2, 1); }

// The factor the dashes of period `period`, a pattern of `entries` dash and
// space lengths, are stretched by along a path of length `length` (both in
// user units): 1 up to kMaxDashPeriods periods or kMaxDashes dashes.
double dash_stretch(double length, double period, std::size_t entries = 2);

struct Stroke {
  double width = 1;
  LineJoin join = LineJoin::miter;
  double miter_limit = 4;
  LineCap start_cap = LineCap::butt;
  LineCap end_cap = LineCap::butt;
  std::vector<double> dashes;
  double dash_offset = 0;
};

// The Porter-Duff operators, then the separable and non-separable blend
// modes (each composited source-over).
enum class BlendMode : std::uint8_t {
  clear, copy, destination, source_over, destination_over, source_in, destination_in, source_out,
  destination_out, source_atop, destination_atop, xor_, plus_lighter,
  multiply, screen, overlay, darken, lighten, color_dodge, color_burn, hard_light, soft_light,
  difference, exclusion, hue, saturation, color, luminosity,
};

enum class MaskType : std::uint8_t { none, alpha, luminance };

struct LayerOptions {
  // Clip path, in user space under the transform current at the push.
  std::optional<Path> clip;
  FillRule clip_rule = FillRule::nonzero;
  BlendMode blend = BlendMode::source_over;
  float opacity = 1;
  // With a mask type other than none, the layer's content is drawn first
  // and its mask after start_mask(); at the pop the content is kept where
  // the mask's alpha (or luminance × alpha) says.
  MaskType mask = MaskType::none;
  // Gaussian blur standard deviation in user units: multiplied by the mean
  // singular value of the transform current at the push, clamped to 0..500.
  double blur = 0;
  // Device bounds of what the layer will hold: they size its surface
  // (grown by 3σ for a blur). None: the whole context.
  std::optional<Rect> bounds;
};

// What a context of width × height pixels may blur in all: 64 times its
// own pixels, and never less than 2^24 pixels. A slide's shadows, glows and
// soft edges take a few canvases' worth.
inline double blur_budget_pixels(int width, int height) {
  return std::fmax(64 * double(width) * double(height), double(1 << 24));
}

class Context {
 public:
  // A context of width × height pixels (each clamped to 0..32,767).
  // `threads` worker threads may be used; renders draw on the calling thread.
  Context(int width, int height, int threads = 0);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  void set_transform(const Affine& m) { transform_ = m; }
  const Affine& transform() const { return transform_; }
  void set_paint(Paint paint);
  void set_paint_transform(const Affine& m) { paint_transform_ = m; }
  void set_stroke(Stroke stroke) { stroke_ = std::move(stroke); }
  void set_fill_rule(FillRule rule) { fill_rule_ = rule; }

  void fill_path(const Path& path);
  void stroke_path(const Path& path);
  void fill_rect(const Rect& rect);

  // A layer with a blur is blurred while the surfaces of the blurred layers
  // so far, its own with them, stay within blur_budget_pixels(); past that
  // it is drawn unblurred, and blurs_dropped() says so from then on.
  void push_layer(const LayerOptions& options);
  bool blurs_dropped() const;
  // A dashed stroke whose dashes would take the context's past kDashBudget
  // was drawn solid.
  bool dashes_dropped() const;
  // Turns drawing of the innermost layer, pushed with a mask type, to its mask.
  void start_mask();
  void pop_layer();
  std::size_t open_layers() const;
  // The device pixels the innermost open layer's surface covers; the whole
  // context when none is open.
  Rect layer_extent() const;

  // Composites the drawing into `rgba`: width × height premultiplied RGBA8
  // pixels, rows `stride` bytes apart, zeroed by the caller. False when the
  // buffer is too small, or when Cairo could not make the canvas or ended
  // in an error state.
  bool render(std::uint8_t* rgba, std::size_t stride);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int width_ = 0;
  int height_ = 0;
  Affine transform_;
  Affine paint_transform_;
  Stroke stroke_;
  FillRule fill_rule_ = FillRule::nonzero;
};

// From now on this thread keeps the pixel buffers of the surfaces its
// renders let go (up to 32 MiB) for its next render, which then needs no
// fresh memory: for threads that draw picture after picture. Other threads
// keep nothing.
void keep_spare_pixels();
// Gives back what this thread keeps now; it goes on keeping from here.
void release_spare_pixels();

}  // namespace sheetloom_raster

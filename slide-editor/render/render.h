// The slide rasteriser's public face: one slide of a presentation drawn into
// a premultiplied RGBA image, and that image as PNG bytes.
//
// A render runs on the calling thread with that thread's renderer, whose
// rasteriser resources stay warm from one render to the next. Drawing never
// fails a slide: what cannot be drawn is skipped, and a fault caught while
// drawing gives a white canvas of the asked size (and counts in kPanics).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geom/path.h"
#include "model/color.h"
#include "text/datetime.h"

namespace sheetloom_model {
using sheetloom_color::Rgba;
struct Presentation;
struct Slide;
}  // namespace sheetloom_model

namespace sheetloom_render {

// What an animation makes of one shape at one moment. Default values are a
// shape without animation.
struct ParagraphOverride {
  std::uint32_t paragraph = 0;  // index in the shape's text body
  bool visible = true;
  double opacity = 1;
  double dx = 0;  // points
  double dy = 0;
};

struct ShapeAnimation {
  std::optional<std::array<double, 4>> clip;  // x0, y0, x1, y1 in fractions of the box
  std::vector<ParagraphOverride> paragraphs;
  double opacity = 1;
  std::pair<double, double> offset{0, 0};  // points, in the parent's space
  std::pair<double, double> scale{1, 1};
  double rotation = 0;  // degrees
  bool visible = true;
  std::optional<sheetloom_model::Rgba> fill_color;
};

// Supplies animation states; nothing in the Hub supplies one yet.
class AnimationSource {
 public:
  virtual ~AnimationSource() = default;
  virtual ShapeAnimation shape_state(std::uint32_t shape_id) const = 0;
};

struct RenderOptions {
  std::optional<std::string> date_text;
  std::optional<std::uint32_t> hide_text_of;
  std::optional<std::uint32_t> editing_shape;
  std::span<const std::uint32_t> skip_shapes;
  std::span<const std::pair<std::uint32_t, double>> media_times;
  double scale = 1;  // canvas pixels per slide point
  const AnimationSource* animation = nullptr;
  std::pair<double, double> origin{0, 0};
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  std::optional<sheetloom_text::datetime::DateTime> date_time;
  std::uint16_t threads = 0;
  bool preview = false;
  bool show_hidden = false;
  std::optional<sheetloom_model::Rgba> canvas_color;
  bool no_background = false;
};

// Premultiplied RGBA, four bytes per pixel, rows top to bottom, no padding.
// Empty (no pixels, 0 × 0) means nothing was drawn.
struct Image {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  // PNG bytes (8-bit RGBA, straight alpha); empty on failure.
  std::vector<std::uint8_t> to_png() const;
};

// x0, y0, x1, y1 in slide points.
using Bounds = sheetloom_geom::Rect;

// Renders that ended in a caught fault, process-wide.
extern std::atomic<std::uint64_t> kPanics;

// Asks the C allocator, once per process, to keep freed blocks of up to
// 32 MiB for reuse rather than hand them back to the system at every free:
// the canvas, the pixels and the PNG of one slide are then reused by the
// next without fresh page faults, which at 1920 pixels cost more than the
// drawing. A process that draws slide after slide calls it before it starts.
void retain_freed_memory();

// Slide `index` (from 0); an index past the slides gives an empty image.
Image render_slide(const sheetloom_model::Presentation& presentation, std::size_t index, const RenderOptions& options);

// The image and how far the drawing reached: a rectangle that holds the
// slide and everything drawn.
std::pair<Image, Bounds> render_slide_drawn(const sheetloom_model::Presentation& presentation, std::size_t index,
                                            const RenderOptions& options);

// True when the slide (its layout and master shapes included, shown or not)
// uses blur-type effects, which must be drawn by a single-threaded context.
bool needs_filters(const sheetloom_model::Presentation& presentation, const sheetloom_model::Slide& slide);

}  // namespace sheetloom_render

// A render from the caller's call to the finished image: the per-thread
// renderer, the guard that turns a fault while drawing into a blank slide,
// and the drawn bounds in slide points.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <tuple>

#include "render/log.h"
#include "render/renderer.h"

namespace sheetloom_render {

std::atomic<std::uint64_t> kPanics{0};

void retain_freed_memory() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fixed thresholds also end glibc's own sliding ones, which would
    // otherwise move with every large free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  });
}

namespace {

// This thread's renderer, created on its first render, and whether a render
// holds it now.
thread_local std::unique_ptr<Renderer> RENDERER;
thread_local bool g_borrowed = false;

Bounds slide_rect(const sheetloom_model::Presentation& presentation) {
  return {0, 0, presentation.slide_size.width, presentation.slide_size.height};
}

// Opaque white of the canvas size; empty when even that cannot be had.
Image blank(const RenderOptions& options, const sheetloom_model::Presentation& presentation) {
  const auto [w, h] = canvas_size(options, presentation.slide_size.width, presentation.slide_size.height);
  Image image;
  try {
    image.pixels.assign(std::size_t{w} * h * 4, 255);
  } catch (const std::bad_alloc&) {
    return {};
  }
  image.width = w;
  image.height = h;
  return image;
}

// The slide rectangle united with the drawn extent taken back to slide points.
Bounds drawn_bounds(const std::optional<Rect>& extent, const RenderOptions& options, Bounds bounds) {
  if (!extent || !(options.scale > 0) || !std::isfinite(options.scale)) return bounds;
  const double x0 = (extent->x0 - options.origin.first) / options.scale;
  const double y0 = (extent->y0 - options.origin.second) / options.scale;
  const double x1 = (extent->x1 - options.origin.first) / options.scale;
  const double y1 = (extent->y1 - options.origin.second) / options.scale;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return bounds;
  return {std::fmin(x0, 0), std::fmin(y0, 0), std::fmax(x1, bounds.x1), std::fmax(y1, bounds.y1)};
}

// Marks this thread's renderer as held by a render until the end of the scope.
class Borrow {
 public:
  Borrow() {
    // A render started from inside another on the same thread (say, from an
    // animation source) is a fault of the caller. It is thrown before the
    // renderer is touched, so the outer render's guard catches it.
    if (g_borrowed) throw std::logic_error("the renderer is already rendering on this thread");
    g_borrowed = true;
  }
  ~Borrow() { g_borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
};

}  // namespace

std::pair<Image, Bounds> render_slide_drawn(const sheetloom_model::Presentation& presentation, std::size_t index,
                                            const RenderOptions& options) {
  const Bounds rect = slide_rect(presentation);
  if (index >= presentation.slides.size()) return {Image{}, rect};
  const Borrow borrow;
  try {
    if (!RENDERER) RENDERER = std::make_unique<Renderer>();
    Renderer& renderer = *RENDERER;
    renderer.reset_extent();
    const sheetloom_text::LayoutAllowance text_allowance(sheetloom_text::kMaxSlideLaidOutBytes);
    Image image = renderer.slide(presentation, *presentation.slides[index], index, options);
    if (text_allowance.cut()) {
      log::info("slide {} holds more text than a picture lays out; the text past it is left out", index);
    }
    return {std::move(image), drawn_bounds(renderer.drawn_extent(), options, rect)};
  } catch (...) {
    // Whatever went wrong inside the drawing, the slide shows white and the
    // next render on this thread starts from a fresh renderer.
  }
  try {
    log::error("rendering slide {} panicked; showing a blank slide", index);
  } catch (...) {
  }
  kPanics.fetch_add(1, std::memory_order_relaxed);
  RENDERER.reset();
  try {
    RENDERER = std::make_unique<Renderer>();
  } catch (const std::bad_alloc&) {
    // Made on the next render instead.
  }
  return {blank(options, presentation), rect};
}

Image render_slide(const sheetloom_model::Presentation& presentation, std::size_t index, const RenderOptions& options) {
  return render_slide_drawn(presentation, index, options).first;
}

std::pair<std::uint16_t, std::uint16_t> canvas_size(const RenderOptions& options, double w, double h) {
  const auto side = [&](std::optional<std::uint32_t> given, double points) -> std::uint16_t {
    double v = 1;
    if (given) {
      v = double(*given);
    } else {
      const double product = std::round(points * options.scale);
      // Not a number gives 1; the conversion saturates.
      v = std::isnan(product) ? 1 : std::fmax(product, 1);
    }
    return static_cast<std::uint16_t>(std::clamp(v, 1.0, double(kMaxCanvasSide)));
  };
  return {side(options.size ? std::optional(options.size->first) : std::nullopt, w),
          side(options.size ? std::optional(options.size->second) : std::nullopt, h)};
}

Canvas Renderer::canvas(const RenderOptions& options, bool filters, double w, double h) {
  Canvas canvas;
  std::tie(canvas.width, canvas.height) = canvas_size(options, w, h);
  // Blur layers are only ever drawn single-threaded.
  canvas.context = std::make_unique<sheetloom_raster::Context>(canvas.width, canvas.height,
                                                               filters ? 0 : int(options.threads));
  if (options.canvas_color) {
    const auto c = *options.canvas_color;
    canvas.context->set_transform({});
    canvas.context->set_paint(sheetloom_raster::Color{float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0),
                                                      float(c.a / 255.0)});
    canvas.context->fill_rect({0, 0, double(canvas.width), double(canvas.height)});
  }
  canvas.base = {options.scale, 0, 0, options.scale, options.origin.first, options.origin.second};
  return canvas;
}

Image Renderer::finish(sheetloom_raster::Context& context, std::uint16_t width, std::uint16_t height) {
  if (context.open_layers() != 0) throw std::logic_error("some layers haven't been popped yet");
  if (context.blurs_dropped()) {
    log::error("the picture's blurs passed their budget; the later ones are drawn unblurred");
  }
  if (context.dashes_dropped()) {
    log::error("the picture's dashes passed their budget; the later dashed lines are drawn solid");
  }
  Image image;
  image.pixels.assign(std::size_t{width} * height * 4, 0);
  if (!context.render(image.pixels.data(), std::size_t{width} * 4)) {
    throw std::runtime_error("the rasteriser could not deliver the canvas");
  }
  image.width = width;
  image.height = height;
  return image;
}

void Renderer::track(const Affine& transform, const Rect& rect) {
  if (!std::isfinite(rect.x0) || !std::isfinite(rect.y0) || !std::isfinite(rect.x1) || !std::isfinite(rect.y1)) {
    return;
  }
  const sheetloom_geom::Point corners[] = {
      transform.apply({rect.x0, rect.y0}), transform.apply({rect.x1, rect.y0}),
      transform.apply({rect.x1, rect.y1}), transform.apply({rect.x0, rect.y1})};
  Rect box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const auto& p : corners) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    box = {std::fmin(box.x0, p.x), std::fmin(box.y0, p.y), std::fmax(box.x1, p.x), std::fmax(box.y1, p.y)};
  }
  if (!extent_) {
    extent_ = box;
    return;
  }
  extent_ = Rect{std::fmin(extent_->x0, box.x0), std::fmin(extent_->y0, box.y0), std::fmax(extent_->x1, box.x1),
                 std::fmax(extent_->y1, box.y1)};
}

}  // namespace sheetloom_render

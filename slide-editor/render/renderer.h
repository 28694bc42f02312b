// The per-thread renderer: the state one render keeps while it walks the
// slide (drawn extent, slide background, group fill, line-space transform)
// and the steps of a render, from the canvas to the finished image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "geom/geometry.h"
#include "geom/path.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/fields.h"
#include "render/render.h"
#include "text/layout.h"

namespace sheetloom_render {

using sheetloom_geom::Affine;
using sheetloom_geom::Rect;

// Depths 0 to 32 of nested groups are drawn.
inline constexpr unsigned kMaxDepth = 32;
// Canvas sides are 1 to 16,000 pixels.
inline constexpr std::uint32_t kMaxCanvasSide = 16000;

// What every shape of one render reads: the deck, the slide's fields and
// the caller's options.
struct Frame {
  const sheetloom_model::Presentation& presentation;
  const SlideFields& fields;
  const RenderOptions& options;
};

struct Canvas {
  std::unique_ptr<sheetloom_raster::Context> context;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  Affine base;
};

// The canvas size in pixels for a slide of w × h points.
std::pair<std::uint16_t, std::uint16_t> canvas_size(const RenderOptions& options, double w, double h);

class Renderer {
 public:
  struct Background {
    sheetloom_model::Fill fill;
    std::optional<sheetloom_model::Rgba> placeholder;
    Affine base;
  };
  struct GroupFill {
    sheetloom_model::Fill fill;
    Affine transform;
    Rect box;
  };

  Image slide(const sheetloom_model::Presentation& presentation, const sheetloom_model::Slide& slide,
              std::size_t index, const RenderOptions& options);
  static Canvas canvas(const RenderOptions& options, bool filters, double w, double h);
  // The finished drawing in a zeroed buffer. Throws when a layer is still
  // open or the rasteriser cannot deliver the pixels.
  Image finish(sheetloom_raster::Context& context, std::uint16_t width, std::uint16_t height);

  // Unites the device box of `rect` under `transform` into the drawn
  // extent; a rectangle or transform that is not finite is passed over.
  void track(const Affine& transform, const Rect& rect);
  const std::optional<Rect>& drawn_extent() const { return extent_; }
  void reset_extent() { extent_.reset(); }

  // Draws one shape and, for a group, its children.
  void shape_at(sheetloom_raster::Context& context, const Frame& frame, const sheetloom_model::resolve::Ctx& resolve,
                const sheetloom_model::Shape& shape, const Affine& parent, unsigned depth);
  // The context transform C and path transform Q (C ∘ Q = shape) for
  // strokes: inside groups lines are drawn in slide space.
  std::pair<Affine, Affine> line_space(const Affine& shape, unsigned depth) const;

  const std::optional<Background>& background() const { return background_; }
  const std::optional<GroupFill>& group_fill() const { return group_fill_; }

 private:
  void paint_background(sheetloom_raster::Context& context, const Frame& frame,
                        const sheetloom_model::resolve::Ctx& resolve, const sheetloom_model::Slide& slide,
                        const Affine& base);
  void backdrop(sheetloom_raster::Context& context, const Frame& frame, const sheetloom_model::resolve::Ctx& resolve,
                const sheetloom_model::Slide& slide, const Affine& base);
  void top_level(sheetloom_raster::Context& context, const Frame& frame, const sheetloom_model::resolve::Ctx& resolve,
                 const sheetloom_model::Shape& shape, const Affine& base);
  void draw_kind(sheetloom_raster::Context& context, const Frame& frame, const sheetloom_model::resolve::Ctx& resolve,
                 const sheetloom_model::Shape& shape, const sheetloom_geom::Xfrm& xfrm, const Affine& parent,
                 const Affine& transform, const ShapeAnimation& animation, unsigned depth);
  void group(sheetloom_raster::Context& context, const Frame& frame, const sheetloom_model::resolve::Ctx& resolve,
             const sheetloom_model::Shape& shape, const sheetloom_geom::Xfrm& xfrm, const Affine& parent,
             const Affine& transform, unsigned depth);
  void group_shadow(sheetloom_raster::Context& context, const Frame& frame,
                    const sheetloom_model::resolve::Ctx& resolve, const sheetloom_model::Shape& shape,
                    const Affine& children, const Affine& transform, double w, double h, unsigned depth);
  void ink(sheetloom_raster::Context& context, const sheetloom_model::ShapeKind::Ink& ink, const Affine& parent,
           unsigned depth);
  void geometry_shape(sheetloom_raster::Context& context, const Frame& frame,
                      const sheetloom_model::resolve::Ctx& resolve, const sheetloom_model::Shape& shape,
                      const Affine& transform, const ShapeAnimation& animation, unsigned depth, double w, double h);

  void shape_body(sheetloom_raster::Context& context, const Frame& frame, const sheetloom_model::resolve::Ctx& resolve,
                  const sheetloom_model::Shape& shape, const sheetloom_geom::Geometry& geometry,
                  const sheetloom_model::resolve::Styled<std::optional<sheetloom_model::Fill>>& fill,
                  const Affine& transform, double w, double h);
  void shape_line(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
                  const sheetloom_model::Shape& shape, const sheetloom_geom::Geometry& geometry,
                  const sheetloom_model::resolve::Styled<sheetloom_model::Line>& line,
                  const sheetloom_model::Effects* effects, const Affine& transform, unsigned depth, double w,
                  double h);
  void shape_text(sheetloom_raster::Context& context, const Frame& frame, const sheetloom_model::resolve::Ctx& resolve,
                  const sheetloom_model::Shape& shape, const sheetloom_geom::Geometry& geometry,
                  const Affine& transform, const ShapeAnimation& animation, unsigned depth, double w, double h);
  // Widens the drawn extent by every laid-out line of `layout`, made in
  // `box` and drawn under `text`.
  void track_text(const sheetloom_text::TextLayout& layout, const Affine& text, const Rect& box);

  std::optional<Rect> extent_;
  std::optional<Background> background_;
  std::optional<GroupFill> group_fill_;
  Affine line_space_;
  // Group shadows being drawn around the current shape: each draws the
  // group's children once more, so their nesting is bounded.
  unsigned shadow_passes_ = 0;
};

}  // namespace sheetloom_render

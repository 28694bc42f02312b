// The painter a colour glyph's definition is walked into: transforms,
// clips by glyph outline or box, composite layers and brush fills turned
// into layers and fills on the render context.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fonts/fontdb.h"
#include "geom/path.h"
#include "model/color.h"
#include "raster/context.h"
#include "render/colr_table.h"

namespace sheetloom_render::colr {

// Clips and layers deeper than this are not pushed (their pops still match).
inline constexpr std::size_t kMaxOpen = 64;
// Half the side of the square every fill covers, in font units: the open
// clips give the shape.
inline constexpr double kCoverExtent = 100'000;

// The raster blend mode of a COLR composite mode; anything past the last
// mode composites source-over.
sheetloom_raster::BlendMode blend_mode(std::uint32_t composite_mode);

class Painter {
 public:
  // `base` maps font units (y up) to device pixels.
  Painter(sheetloom_raster::Context& context, const sheetloom_fonts::FontFace& face,
          std::vector<sheetloom_color::Rgba> palette, sheetloom_color::Rgba foreground,
          const sheetloom_geom::Affine& base);

  void push_transform(const sheetloom_geom::Affine& m);
  void pop_transform();
  // Clip by the glyph's outline, in font units.
  void push_clip_glyph(std::uint32_t glyph);
  void push_clip_box(const ClipBox& box);
  void push_clip(const sheetloom_geom::Path& path);
  void push_composite(std::uint32_t mode);
  // Pops a clip or a layer: the context's layer when the push reached it.
  void pop();
  // Pops everything still open, innermost first.
  void pop_all();

  void fill_solid(std::uint16_t palette_index, double alpha);
  void fill_linear(sheetloom_geom::Point start, sheetloom_geom::Point end, const ColorLine& line);
  void fill_radial(sheetloom_geom::Point c0, double r0, sheetloom_geom::Point c1, double r1, const ColorLine& line);
  void fill_sweep(sheetloom_geom::Point centre, double start_degrees, double end_degrees, const ColorLine& line);
  void cover(sheetloom_raster::Paint paint);

  // The palette colour of an entry with its alpha scaled: the foreground
  // for 0xFFFF and for indices past the palette.
  sheetloom_raster::Color color(std::uint16_t palette_index, double alpha) const;
  std::size_t open() const { return flags_.size(); }

 private:
  sheetloom_geom::Affine current() const;
  std::vector<sheetloom_raster::Stop> stops(const ColorLine& line) const;

  sheetloom_raster::Context& context_;
  const sheetloom_fonts::FontFace& face_;
  std::vector<sheetloom_color::Rgba> palette_;
  sheetloom_color::Rgba foreground_;
  sheetloom_geom::Affine base_;
  std::vector<sheetloom_geom::Affine> transforms_;
  std::vector<bool> flags_;
};

}  // namespace sheetloom_render::colr

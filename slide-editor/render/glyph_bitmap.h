// Colour bitmap glyphs (CBDT and sbix strikes, as colour emoji fonts hold
// them): FreeType's colour bitmap of a glyph, kept per thread, drawn scaled
// from its strike to the text's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fonts/fontdb.h"
#include "geom/path.h"
#include "raster/context.h"

namespace sheetloom_render::glyph_bitmap {

// One glyph of a strike: premultiplied RGBA rows, and where the bitmap
// sits, in strike pixels, from the glyph's origin (`top` above the
// baseline).
struct Bitmap {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  double ppem = 0;  // pixels per em of the strike
};

// The largest strike's colour bitmap of `glyph`, through this thread's
// cache; null when the face has no colour bitmap for it.
std::shared_ptr<const Bitmap> find(const sheetloom_fonts::FontFace& face, std::uint32_t glyph);

// Draws the colour bitmap of `glyph` with its origin placed by `placement`
// (text points to device pixels), one em `size` points tall, every pixel
// times `opacity`. False when the face has no colour bitmap for the glyph.
bool paint(sheetloom_raster::Context& context, const sheetloom_fonts::FontFace& face, std::uint32_t glyph,
           const sheetloom_geom::Affine& placement, double size, double opacity);

// A thread's cache holding more than this many bytes of bitmaps is emptied
// before its next insertion.
inline constexpr std::size_t kCacheBytes = 32u << 20;

}  // namespace sheetloom_render::glyph_bitmap

/*
 * Fetches a glyph's colour bitmap from FreeType and draws it scaled to the text size. `paint` asks
 * `find`, which looks in the thread's cache and on a miss has `load` copy the pixels of the
 * largest strike out of FreeType's glyph slot. A null result means the glyph has no usable bitmap
 * and is passed back up to the caller as false. Bitmaps are held by shared pointers, so one in use
 * survives the cache being emptied.
 */
#include "render/glyph_bitmap.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "render/colr_faces.h"

namespace sheetloom_render::glyph_bitmap {

namespace {

// Below this many device pixels per strike pixel, bilinear sampling would
// skip strike pixels: the box-averaging resampler takes over.
constexpr double kBilinearShrink = 0.5;

class Cache {
 public:
  // Returns a pointer to the stored pointer to tell two cases apart: null means not looked up yet,
  // a pointer to null means known to have no bitmap.
  std::shared_ptr<const Bitmap>* find(std::uint64_t key) {
    auto hit = map_.find(key);
    return hit == map_.end() ? nullptr : &hit->second;
  }
  void insert(std::uint64_t key, std::shared_ptr<const Bitmap> bitmap) {
    const std::size_t size = bitmap ? bitmap->rgba.size() : 0;
    // With 30 MiB held, a bitmap of 3 MiB empties the map and then counts alone. Null entries
    // count 0 bytes.
    if (bytes_ + size > kCacheBytes) {
      map_.clear();
      bytes_ = 0;
    }
    bytes_ += size;
    // `emplace` leaves an existing entry in place although its size was just added, so insert only
    // after `find` has missed.
    map_.emplace(key, std::move(bitmap));
  }

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<const Bitmap>> map_;
  std::size_t bytes_ = 0;
};

// Gives -1 for a face without fixed sizes; among equal strikes the first wins.
int largest_strike(FT_Face face) {
  int best = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    if (best < 0 || face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
  }
  return best;
}

std::shared_ptr<const Bitmap> load(const sheetloom_fonts::FontFace& face, std::uint32_t glyph) {
  const colr::OpenFace* open = colr::open_face(face);
  if (open == nullptr || open->face == nullptr || !FT_HAS_COLOR(open->face)) return nullptr;
  FT_Face ft = open->face;
  const int strike = largest_strike(ft);
  if (strike < 0 || FT_Select_Size(ft, strike) != 0) return nullptr;
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR) != 0) return nullptr;
  const FT_GlyphSlot slot = ft->glyph;
  const FT_Bitmap& source = slot->bitmap;
  // A colour face can still yield an outline or a grey bitmap, and a blank glyph has no pixels;
  // the copy below handles four-byte pixels only.
  if (slot->format != FT_GLYPH_FORMAT_BITMAP || source.pixel_mode != FT_PIXEL_MODE_BGRA || source.width == 0 ||
      source.rows == 0 || source.width > unsigned(sheetloom_raster::kMaxImageSide) ||
      source.rows > unsigned(sheetloom_raster::kMaxImageSide))
    return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = int(source.width);
  bitmap->height = int(source.rows);
  bitmap->left = slot->bitmap_left;
  bitmap->top = slot->bitmap_top;
  // `y_ppem` is 26.6 fixed point: 6976 / 64 = 109 pixels per em. `paint` divides by it, hence the
  // check that follows.
  bitmap->ppem = ft->available_sizes[strike].y_ppem / 64.0;
  if (!(bitmap->ppem > 0)) return nullptr;
  bitmap->rgba.resize(std::size_t(source.width) * source.rows * 4);
  // FreeType's colour bitmaps are premultiplied BGRA; rows may run upwards.
  for (unsigned y = 0; y < source.rows; ++y) {
    const std::ptrdiff_t pitch = source.pitch;
    // With a negative pitch the top row lies last in memory: for 3 rows and pitch -8, row 0 is
    // read at offset 16 and row 2 at 0. Source rows may be padded; the output rows are not.
    const unsigned char* row =
        pitch >= 0 ? source.buffer + std::ptrdiff_t(y) * pitch : source.buffer + std::ptrdiff_t(source.rows - 1 - y) * -pitch;
    std::uint8_t* out = bitmap->rgba.data() + std::size_t(y) * source.width * 4;
    for (unsigned x = 0; x < source.width; ++x) {
      out[4 * x + 0] = row[4 * x + 2];
      out[4 * x + 1] = row[4 * x + 1];
      out[4 * x + 2] = row[4 * x + 0];
      out[4 * x + 3] = row[4 * x + 3];
    }
  }
  return bitmap;
}

}  // namespace

std::shared_ptr<const Bitmap> find(const sheetloom_fonts::FontFace& face, std::uint32_t glyph) {
  thread_local Cache cache;
  // Face id in the upper half, glyph in the lower: face 2, glyph 5 gives 0x200000005.
  const std::uint64_t key = std::uint64_t{face.id} << 32 | glyph;
  if (auto* hit = cache.find(key)) return *hit;
  // Misses are kept too, so a glyph without a bitmap is asked for once.
  auto bitmap = load(face, glyph);
  cache.insert(key, bitmap);
  return bitmap;
}

bool paint(sheetloom_raster::Context& context, const sheetloom_fonts::FontFace& face, std::uint32_t glyph,
           const sheetloom_geom::Affine& placement, double size, double opacity) {
  const auto bitmap = find(face, glyph);
  if (!bitmap) return false;
  const double s = size / bitmap->ppem;  // points per strike pixel
  // Nothing to draw, yet the bitmap exists, so the answer is still true.
  if (!std::isfinite(s) || !(s > 0) || !(opacity > 0)) return true;
  // `left` and `top` are strike pixels, so the shift applies before the scaling; `top` is negated
  // because y runs down.
  const sheetloom_geom::Affine to_device =
      placement * sheetloom_geom::Affine::scale(s, s) * sheetloom_geom::Affine::translate(bitmap->left, -bitmap->top);
  // The mean scale, unchanged by rotation or mirroring. A 96 ppem strike at size 24 under an
  // unscaled placement gives 0.25 and is resampled.
  const double shrink = std::sqrt(std::abs(to_device.determinant()));
  sheetloom_raster::ImagePaint image;
  // Borrowed from `bitmap`, which holds the pixels until this function returns.
  image.pixels = bitmap->rgba.data();
  image.width = bitmap->width;
  image.height = bitmap->height;
  image.stride = std::size_t(bitmap->width) * 4;
  image.quality = shrink < kBilinearShrink ? sheetloom_raster::Quality::resampled : sheetloom_raster::Quality::bilinear;
  image.opacity = static_cast<float>(std::min(opacity, 1.0));
  context.set_transform(to_device);
  context.set_paint(image);
  context.set_paint_transform({});
  context.fill_rect({0, 0, double(bitmap->width), double(bitmap->height)});
  return true;
}

}  // namespace sheetloom_render::glyph_bitmap

// Device-independent bitmaps in EMF and WMF records. Reading the header and
// the pixels belongs to the image library (image/dib.h), which this header
// brings into the metafile's namespace; what stays here is what only the
// records need: the alpha a blend or raster operation leaves, and the source
// rectangle a blit takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "image/dib.h"
#include "metafile/types.h"

namespace sheetloom_metafile::dib {

using sheetloom_image::dib::decode;
using sheetloom_image::dib::flip;
using sheetloom_image::dib::Header;
using sheetloom_image::dib::Image;

// Adjusts alpha in place for the record's preparation word: the blend
// function of an alpha blend (bit 0 set) or the raster operation in the
// high 32 bits.
void prepare(Image& image, std::uint64_t word);

// A source rectangle's pixels cut out of `image` (x, y, width, height; a
// non-positive width or height takes the whole image), with `dest` passed
// through; nothing when the rectangle misses the image.
std::optional<std::pair<Image, Box>> clip_blit(const Image& image, std::int64_t x, std::int64_t y, std::int64_t width,
                                               std::int64_t height, const Box& dest);

// Columns [x0, x1) and rows [y0, y1) of `image` as an image of their own.
// The caller has checked that they lie inside the image and that its buffer
// holds width * height * 4 bytes.
Image crop(const Image& image, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1);

}  // namespace sheetloom_metafile::dib

// Paints turned into Cairo sources (internal to the rasteriser).
#pragma once

#include <cairo.h>

#include <cmath>

#include "raster/context.h"

namespace sheetloom_raster::detail {

inline bool finite(const Affine& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}
// Finite and far enough from singular to draw with.
inline bool usable(const Affine& m) { return finite(m) && std::fabs(m.determinant()) > 1e-12; }

inline cairo_matrix_t to_cairo(const Affine& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

// Whether the image has pixels, sides of 1..32,767 and rows of at least its width.
bool readable(const ImagePaint& img);

struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// An ARGB32 image surface of w × h, or none when a side is out of 1..32,767
// or Cairo cannot make it.
SurfacePtr make_image(int w, int h);

// The same surface with its pixels left unset, for a caller that writes
// every one of them: a large picture is not cleared first on every draw.
SurfacePtr make_unset_image(int w, int h);

// The source for `paint`, set on a context whose transform is the identity
// (device space). `to_device` maps paint space to device pixels; `extent`
// is the device rectangle that can be drawn (integer pixels). None when the
// paint draws nothing or its values are not usable.
PatternPtr make_source(const Paint& paint, const Affine& to_device, const Rect& extent);

}  // namespace sheetloom_raster::detail

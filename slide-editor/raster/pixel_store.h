// The pixels under the rasteriser's image surfaces (internal to it).
//
// A canvas, a layer or an image source lives for one render, and the next
// render on the same thread asks for surfaces of much the same sizes. Each
// thread therefore keeps the buffers of its finished surfaces and hands them
// to its next ones, cleared by a plain fill. Memory the C allocator has just
// been given back is not always cheap to take again: an allocator may clear a
// reused block by returning its pages to the system, so that every picture
// would fault its canvas in anew, which on a busy or virtual machine costs
// more than drawing it.
//
// Only a thread that asks for it (keep_spare_pixels, context.h) keeps
// buffers; its surfaces are then made this way, the others' by Cairo. It
// keeps at most kSparePixelBytes (and 64 buffers) it is not using, the ones
// given back longest ago going first, and release_spare_pixels gives them
// all back.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>

namespace sheetloom_raster::detail {

inline constexpr std::size_t kSparePixelBytes = std::size_t(32) << 20;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A zeroed ARGB32 image surface of w × h, over one of this thread's buffers
// when it keeps them, or none when a side is out of 1..32,767 or memory runs
// out. A buffer goes back to the thread that took it when Cairo lets the
// surface go, on whichever thread that happens.
SurfacePtr make_image(int w, int h);

// The same surface with its pixels left unset, for a caller that writes
// every one of them: a large picture is not cleared first on every draw.
SurfacePtr make_unset_image(int w, int h);

// The bytes this thread keeps in spare buffers now.
std::size_t spare_pixel_bytes();

}  // namespace sheetloom_raster::detail

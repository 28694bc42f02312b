// The clip region of a Canvas as a list of rectangles whose union is
// visible, and the operations the clipping records apply to it. Lists hold
// at most 64 rectangles; when an operation would make more it stops early,
// so the visible area can shrink but never grow. Rectangles are in device
// units and may overlap; nothing merges or sorts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "metafile/types.h"

namespace sheetloom_metafile::clip {

inline constexpr std::size_t max_rects = 64;

// Region modes of EMR_EXTSELECTCLIPRGN.
enum Mode : std::uint32_t { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

// Finite and wider and taller than 0.000001.
bool usable(const Rect& r);

// The overlap of two rectangles, or nothing when it is not usable.
std::optional<Rect> intersect(const Rect& a, const Rect& b);

// The drawing surface from a header rectangle: its sides ordered, or
// nothing when the result is not usable.
std::optional<Rect> surface(const Rect& r);

// `a` minus the union of `b`, at most 64 rectangles.
RectList subtract_all(std::span<const Rect> a, std::span<const Rect> b);

// Each operation takes the current clip (null: no clip) and gives the new
// one. `r` / `rects` are already mapped to device rectangles; nothing stands
// for a rectangle that did not map to a usable one.
ClipList intersect_rect(const ClipList& clip, const std::optional<Rect>& r);
ClipList exclude_rect(const ClipList& clip, const std::optional<Rect>& surface, const std::optional<Rect>& r);
// `rects` are the first 64 rectangles of the record after mapping, the
// unusable ones still in place as nothing; later ones are not passed.
ClipList select_rects(const ClipList& clip, const std::optional<Rect>& surface,
                      std::span<const std::optional<Rect>> rects, std::uint32_t mode);

}  // namespace sheetloom_metafile::clip

/*
 * Computes clip regions as capped lists of upright rectangles: intersection, subtraction and the
 * region-combining modes. A null ClipList means no clipping while an empty list hides everything,
 * and the two must not be confused. Results are new const lists, or the caller's own pointer when
 * nothing changes, so a list already shared with stored items is not altered. Subtraction is the
 * core that exclusion, Diff and Xor build on; without a clip, exclusion and Diff start from the
 * surface. Once a list holds max_rects, further pieces are left out.
 */
#include "metafile/clip.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace sheetloom_metafile::clip {

namespace {

constexpr double kMinExtent = 0.000001;

ClipList make(RectList list) { return std::make_shared<const RectList>(std::move(list)); }

// Appends while the list has room; false once a rectangle had to be left out.
bool add(RectList& out, const Rect& r) {
  if (out.size() >= max_rects) return false;
  out.push_back(r);
  return true;
}

}  // namespace

// The strict comparisons also reject inverted and zero-size rectangles, and slivers no wider or
// taller than a millionth of a unit.
bool usable(const Rect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
         r.right - r.left > kMinExtent && r.bottom - r.top > kMinExtent;
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (!usable(r)) return std::nullopt;
  return r;
}

std::optional<Rect> surface(const Rect& r) {
  Rect s{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
  if (!usable(s)) return std::nullopt;
  return s;
}

// Takes one cut at a time out of what the earlier cuts left. Cutting 4..6 x 4..6 out of 0..10 x
// 0..10 leaves full-width bands at y 0..4 and y 6..10, and side pieces x 0..4 and x 6..10 for y
// 4..6; the pieces do not overlap each other.
RectList subtract_all(std::span<const Rect> a, std::span<const Rect> b) {
  RectList current(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), max_rects)));
  for (const Rect& cut : b) {
    RectList next;
    next.reserve(max_rects);
    for (const Rect& r : current) {
      const auto overlap = intersect(r, cut);
      if (!overlap) {
        if (!add(next, r)) return next;
        continue;
      }
      const double t = overlap->top, u = overlap->bottom;
      const Rect pieces[4] = {{r.left, r.top, r.right, cut.top},
                              {r.left, cut.bottom, r.right, r.bottom},
                              {r.left, t, cut.left, u},
                              {cut.right, t, r.right, u}};
      const bool wanted[4] = {r.top < cut.top, cut.bottom < r.bottom, r.left < cut.left, cut.right < r.right};
      for (int i = 0; i < 4; ++i) {
        if (!wanted[i] || !usable(pieces[i])) continue;
        // At the cap the work stops at once, keeping what was built.
        if (!add(next, pieces[i])) return next;
      }
    }
    current = std::move(next);
  }
  return current;
}

ClipList intersect_rect(const ClipList& clip, const std::optional<Rect>& r) {
  // A missing or unusable rectangle makes the clip empty, hiding everything, rather than leaving
  // it unchanged.
  if (!r || !usable(*r)) return make({});
  if (!clip) return make({*r});
  RectList out;
  for (const Rect& c : *clip) {
    if (auto i = intersect(c, *r); i && !add(out, *i)) break;
  }
  return make(std::move(out));
}

ClipList exclude_rect(const ClipList& clip, const std::optional<Rect>& surface, const std::optional<Rect>& r) {
  if (!r) return clip;
  const Rect cut[1] = {*r};
  if (clip) return make(subtract_all(*clip, cut));
  if (surface && usable(*surface)) {
    const Rect whole[1] = {*surface};
    return make(subtract_all(whole, cut));
  }
  return clip;
}

ClipList select_rects(const ClipList& clip, const std::optional<Rect>& surface,
                      std::span<const std::optional<Rect>> rects, std::uint32_t mode) {
  RectList n;
  for (std::size_t i = 0; i < rects.size() && i < max_rects; ++i)
    if (rects[i] && usable(*rects[i])) n.push_back(*rects[i]);

  switch (mode) {
    case And: {
      if (!clip) return make(std::move(n));
      RectList out;
      for (const Rect& c : *clip)
        for (const Rect& r : n)
          if (auto i = intersect(c, r); i && !add(out, *i)) return make(std::move(out));
      return make(std::move(out));
    }
    case Or: {
      // No clip already shows everything, so adding rectangles changes nothing.
      if (!clip) return clip;
      RectList out(*clip);
      for (const Rect& r : n)
        if (!add(out, r)) break;
      if (out.size() > max_rects) out.resize(max_rects);
      return make(std::move(out));
    }
    case Xor: {
      if (!clip) return clip;
      // First the parts of the old clip outside the new rectangles, then the parts of the new
      // rectangles outside the old clip.
      RectList out = subtract_all(*clip, n);
      for (const Rect& r : subtract_all(n, *clip))
        if (!add(out, r)) break;
      return make(std::move(out));
    }
    case Diff:
      if (clip) return make(subtract_all(*clip, n));
      if (surface && usable(*surface)) {
        const Rect whole[1] = {*surface};
        return make(subtract_all(whole, n));
      }
      return clip;
    case Copy:
      return make(std::move(n));
    default:
      return clip;
  }
}

}  // namespace sheetloom_metafile::clip

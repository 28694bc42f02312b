// Device-context state of the Canvas: the mapping, the world transform, the
// saved-state stack, the object table, stock objects, pattern brushes and
// the clip-region operations. Drawing lives in canvas_draw.cpp.
#include "metafile/canvas.h"
#include "metafile/canvas_detail.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "metafile/clip.h"

namespace sheetloom_metafile {

namespace canvas {

// The product applies `a` first and `b` second, as for row vectors: the offset of `a` goes through
// the matrix of `b` before b's own is added. With `a` shifting x by 10 and `b` doubling, dx is 20;
// with the arguments swapped it is 10.
Xform mul(const Xform& a, const Xform& b) {
  return Xform{
      a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,
      a.m21 * b.m11 + a.m22 * b.m21, a.m21 * b.m12 + a.m22 * b.m22,
      b.dx + a.dx * b.m11 + a.dy * b.m21, b.dy + a.dx * b.m12 + a.dy * b.m22,
  };
}

// Returned by reference so that a caller can set the pointer as well as read it. Each thread has
// its own, null at first.
Budget*& shared_budget() {
  thread_local Budget* current = nullptr;
  return current;
}

}  // namespace canvas

namespace canvas_state {

// Window-to-viewport scale of one axis; a window extent of exactly 0 would
// divide by zero, so that axis is left unscaled.
double anisotropic(double viewport, double window) { return window == 0 ? 1.0 : viewport / window; }


}  // namespace canvas_state

// Device pixels per logical unit on each axis. The metric modes negate y because their logical y
// grows upwards while device y grows downwards.
Pt Mapping::scale() const {
  // Device pixels per logical unit of the metric modes, per pixel-per-mm.
  auto metric = [&](double mm_per_unit) { return Pt{mm_per_unit * px_per_mm.x, -mm_per_unit * px_per_mm.y}; };
  switch (mode) {
    case MM_TEXT: return {1, 1};
    case MM_LOMETRIC: return metric(0.1);
    case MM_HIMETRIC: return metric(0.01);
    case MM_LOENGLISH: return metric(0.254);
    case MM_HIENGLISH: return metric(0.0254);
    // A twip is 1/1440 inch, and 25.4 / 1440 gives this many millimetres.
    case MM_TWIPS: return metric(0.017638888888888888);
    // Both axes take the smaller magnitude, but each keeps its own sign, so a flipped axis stays
    // flipped. Scales of -2 and 1 become -1 and 1.
    case MM_ISOTROPIC: {
      const double ax = canvas_state::anisotropic(viewport_ext.x, window_ext.x);
      const double ay = canvas_state::anisotropic(viewport_ext.y, window_ext.y);
      const double m = std::min(std::abs(ax), std::abs(ay));
      return {std::copysign(m, ax), std::copysign(m, ay)};
    }
    // MM_ANISOTROPIC lands here, and so does a mode number that is not known.
    default: return {canvas_state::anisotropic(viewport_ext.x, window_ext.x), canvas_state::anisotropic(viewport_ext.y, window_ext.y)};
  }
}

// A negative extent or a flipped axis can put the second corner left of or above the first; min
// and abs still give a box with sides of zero or more. Corners at x 100 and -50 give x -50 and
// width 150.
Box Mapping::window_rect() const {
  const Pt a = device(window_org);
  const Pt b = device(Pt{window_org.x + window_ext.x, window_org.y + window_ext.y});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// The tile is built once, with the scale of the first call; later calls get that same tile
// whatever scale they pass. call_once also makes concurrent first callers wait for one build.
TilePtr Pattern::tile(double scale) const {
  std::call_once(made_, [&] { tile_ = std::make_shared<const RawTile>(RawTile{pixels_, width_, height_, scale}); });
  return tile_;
}

std::optional<Brush> Brush::pattern_of(dib::Image image, bool monochrome) {
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  if (w < 1 || w > canvas::max_pattern_side || h < 1 || h > canvas::max_pattern_side) return std::nullopt;
  // The pixel buffer must hold exactly four bytes per pixel, so code that indexes it by width and
  // height stays inside.
  if (image.pixels.size() != std::uint64_t{w} * h * 4) return std::nullopt;
  Brush b;
  // The pattern is held by shared pointer, so copying the brush into the object table, a saved
  // state or the current selection does not copy pixels.
  b.pattern = std::make_shared<const Pattern>(std::move(image.pixels), w, h, monochrome);
  b.style = BS_DIBPATTERNPT;
  b.colour = rgba(0, 0, 0);
  b.hatch = 0;
  return b;
}

// Recovers the mapping as one matrix by probing it: the images of (1,0) and (0,1), less the image
// of the origin, give the two rows, and the origin's image gives the offset.
canvas::Xform Canvas::device_affine() const {
  const Pt o = mapping.device(0, 0);
  const Pt x = mapping.device(1, 0);
  const Pt y = mapping.device(0, 1);
  return {x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y};
}

// The bounding box of the four mapped corners. All four are needed because a rotation or shear can
// put the extremes on any of them. An inverted input comes out ordered; a corner that is not
// finite, or a side of practically no length, gives nothing.
std::optional<Rect> Canvas::device_rect(const Rect& l) const {
  const Pt corners[4] = {mapping.device(l.left, l.top), mapping.device(l.right, l.top),
                         mapping.device(l.right, l.bottom), mapping.device(l.left, l.bottom)};
  Rect r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Pt& c : corners) {
    if (!finite(c)) return std::nullopt;
    r.left = std::min(r.left, c.x);
    r.top = std::min(r.top, c.y);
    r.right = std::max(r.right, c.x);
    r.bottom = std::max(r.bottom, c.y);
  }
  if (!(r.right - r.left > 0.000001 && r.bottom - r.top > 0.000001)) return std::nullopt;
  return r;
}

// LeftMultiply makes `xform` act before the present world transform, RightMultiply after it. An
// unknown mode changes nothing.
void Canvas::modify_world(const canvas::Xform& xform, std::uint32_t mode) {
  switch (mode) {
    case canvas::Identity: mapping.world = canvas::Xform{}; break;
    case canvas::LeftMultiply: mapping.world = canvas::mul(xform, mapping.world); break;
    case canvas::RightMultiply: mapping.world = canvas::mul(mapping.world, xform); break;
    case canvas::Set: mapping.world = xform; break;
    default: break;
  }
}

// At the depth limit nothing is pushed and `full` records that state was dropped.
void Canvas::save_dc() {
  if (stack.size() >= canvas::max_saved) {
    full = true;
    return;
  }
  stack.push_back(canvas::Saved{clip, font, text_colour, bk_colour, text_align, bk_opaque, mapping, pen, brush, rop2,
                                even_odd});
}

// A negative level counts back from the newest save, a positive one is a position from 1 at the
// bottom. With three saves, -1 restores the third and 1 the first. Zero, or a level beyond the
// stack, leaves everything as it is.
void Canvas::restore_dc(std::int32_t level) {
  const auto depth = static_cast<std::int64_t>(stack.size());
  std::int64_t target;
  if (level < 0) {
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    if (-static_cast<std::int64_t>(level) > depth) return;
    target = depth + level;
  } else if (level > 0) {
    target = static_cast<std::int64_t>(level) - 1;
  } else {
    return;
  }
  if (target >= depth) return;
  // The fields may be moved out because the resize at the end discards this entry along with those
  // above it.
  canvas::Saved& s = stack[static_cast<std::size_t>(target)];
  clip = std::move(s.clip);
  font = std::move(s.font);
  text_colour = s.text_colour;
  bk_colour = s.bk_colour;
  text_align = s.text_align;
  bk_opaque = s.bk_opaque;
  mapping = s.mapping;
  pen = s.pen;
  brush = std::move(s.brush);
  rop2 = s.rop2;
  even_odd = s.even_odd;
  stack.resize(static_cast<std::size_t>(target));
}

// A pattern brush is charged before a slot is sought, and is dropped if the budget refuses it.
// charge only adds, so replacing or deleting an object gives no bytes back.
void Canvas::add_object(bool indexed, std::uint32_t index, canvas::Obj object) {
  if (const auto* b = std::get_if<Brush>(&object); b && b->pattern) {
    if (!charge(b->pattern->byte_length())) return;
  }
  if (indexed) {
    if (index >= canvas::max_objects) return;
    if (index >= objects.size()) objects.resize(std::size_t{index} + 1);
    objects[index] = std::move(object);
    return;
  }
  // Without an index the object takes the lowest empty slot: if slot 1 of 0 to 2 was deleted, the
  // next object goes there. A full table drops it.
  const auto free_slot = std::find_if(objects.begin(), objects.end(), [](const auto& o) { return !o.has_value(); });
  if (free_slot != objects.end()) {
    *free_slot = std::move(object);
  } else if (objects.size() < canvas::max_objects) {
    objects.emplace_back(std::move(object));
  }
}

// The slot is emptied, not erased, so the other objects keep their indices. A selected pen, brush
// or font survives because select copied it.
void Canvas::delete_object(std::uint32_t index) {
  if (index < objects.size()) objects[index].reset();
}

namespace canvas_state {

Brush stock_brush(Rgba colour, std::uint32_t style = BS_SOLID) {
  Brush b;
  b.style = style;
  b.colour = colour;
  return b;
}

}  // namespace canvas_state

void Canvas::select(std::uint32_t index) {
  // The high bit marks a stock object and the remaining bits number it; without it, the value is a
  // slot in the object table.
  if (index & 0x8000'0000u) {
    switch (index & 0x7FFF'FFFFu) {
      case 0:
      case 18: brush = canvas_state::stock_brush(rgba(255, 255, 255)); break;
      case 1: brush = canvas_state::stock_brush(rgba(192, 192, 192)); break;
      case 2: brush = canvas_state::stock_brush(rgba(128, 128, 128)); break;
      case 3: brush = canvas_state::stock_brush(rgba(64, 64, 64)); break;
      case 4: brush = canvas_state::stock_brush(rgba(0, 0, 0)); break;
      case 5: brush = canvas_state::stock_brush(rgba(0, 0, 0), BS_NULL); break;
      case 6: pen = Pen{0, 0, rgba(255, 255, 255)}; break;
      case 7:
      case 19: pen = Pen{0, 0, rgba(0, 0, 0)}; break;
      case 8: pen = Pen{0, 5, rgba(0, 0, 0)}; break;
      // The stock fonts are not told apart: all of them clear the selected font.
      case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: font = nullptr; break;
      default: break;
    }
    return;
  }
  // An empty or out-of-range slot keeps the current selection.
  if (index >= objects.size() || !objects[index]) return;
  const canvas::Obj& o = *objects[index];
  if (const auto* p = std::get_if<Pen>(&o)) {
    pen = *p;
  } else if (const auto* b = std::get_if<Brush>(&o)) {
    brush = *b;
  } else if (const auto* f = std::get_if<FontPtr>(&o)) {
    font = *f;
  }
}

// Both totals are computed and compared before either is stored, so a refusal leaves the counts
// unchanged and only sets `full`. The additions saturate, so a huge request cannot wrap round to a
// small total. Without a shared budget the second test repeats the first.
bool Canvas::charge(std::uint64_t bytes) {
  const std::uint64_t own = canvas::detail::saturating_add(bytes_used, bytes);
  const std::uint64_t pooled = shared ? canvas::detail::saturating_add(shared->used, bytes) : own;
  if (own > canvas::byte_budget || pooled > canvas::byte_budget) {
    full = true;
    return false;
  }
  bytes_used = own;
  if (shared) shared->used = pooled;
  return true;
}

void Canvas::set_brush(Brush b) { brush = std::move(b); }

void Canvas::set_text_style(Rgba colour, const Font& f, std::uint32_t align) {
  text_colour = colour;
  bk_opaque = false;
  text_align = align;
  font = std::make_shared<const Font>(f);
}

// Takes device coordinates, unlike the clip operations below, which map logical ones. Excluding
// and selecting pass this surface on, so set it before them.
void Canvas::set_clip_surface(const Rect& device) { surface = clip::surface(device); }

void Canvas::intersect_clip_rect(const Rect& logical) { clip = clip::intersect_rect(clip, device_rect(logical)); }

void Canvas::exclude_clip_rect(const Rect& logical) {
  clip = clip::exclude_rect(clip, surface, device_rect(logical));
}

// Rectangles past clip::max_rects are ignored. One that cannot be mapped stays in the list as an
// empty entry, leaving its treatment to clip::select_rects.
void Canvas::select_clip_rects(std::span<const Rect> logical, std::uint32_t mode) {
  const std::size_t n = std::min(logical.size(), clip::max_rects);
  std::vector<std::optional<Rect>> mapped;
  mapped.reserve(n);
  for (std::size_t i = 0; i < n; ++i) mapped.push_back(device_rect(logical[i]));
  clip = clip::select_rects(clip, surface, mapped, mode);
}

}  // namespace sheetloom_metafile

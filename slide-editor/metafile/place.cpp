// Placing a picture into a target frame: the crop, the placement transform,
// and the per-item checks that keep degenerate or runaway geometry away from
// the rasteriser.
#include "metafile/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "metafile/ptr_map.h"

namespace sheetloom_metafile {
namespace {

constexpr double kRange = 1'000'000.0;
// The limit holds for one side. Two opposite crops can still add up to more than 1, which
// kMinVisible catches in Picture::place.
constexpr float kMaxCrop = 0.95f;
constexpr double kMinVisible = 0.05;
constexpr std::uint32_t kMaxBitmapSide = 30'000;

// A running bounding box. It starts inside out, so the first point sets all four sides, and a box
// that never got a point fails in_range.
struct Bounds {
  double left = std::numeric_limits<double>::infinity();
  double top = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();
  bool any = false;

  void add(Pt p) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
    // min and max drop a NaN that comes second; remember it instead.
    if (!finite(p)) poisoned = true;
    any = true;
  }
  // The qualified call is needed because this member hides the free function of the same name.
  bool in_range() const { return any && !poisoned && sheetloom_metafile::in_range(left, top, right, bottom); }
  Rect rect() const { return {left, top, right, bottom}; }

  bool poisoned = false;
};

float crop_fraction(float f) {
  // std::clamp would pass a NaN through, so a non-finite crop counts as no crop.
  if (!std::isfinite(f)) return 0;
  return std::clamp(f, 0.0f, kMaxCrop);
}

// The bounding box of the four placed corners of a rectangle.
Bounds placed_box(const Placing& placing, double l, double t, double r, double b) {
  // Taking the extremes of all four corners also puts the edges in order when the rectangle has a
  // negative width or height.
  Bounds box;
  box.add(placing.map(l, t));
  box.add(placing.map(r, t));
  box.add(placing.map(r, b));
  box.add(placing.map(l, b));
  return box;
}

// The placed clips of one place call, one per shared clip list of the
// picture, so that items drawn under one clip share its placed path.
class Regions {
 public:
  // Holds a reference, so the placing must be complete before the first lookup and outlive this
  // object.
  explicit Regions(const Placing& placing) : placing_(placing) {}

  const PlacedRegion& of(const ClipListF& clip) {
    // An item without a clip gets the default region: not clipped away, and with a null path.
    if (!clip) return none_;
    // Neighbouring items often share a clip, and the remembered key spares them the map lookup.
    // Raw addresses work as keys because the picture's items keep their lists alive during the
    // call.
    if (clip.get() != last_key_) {
      last_ = cache_.find(clip.get());
      // Insertion happens only here, where last_ is set anew, so no pointer from before the
      // insertion is used. Clipped-away results are cached too.
      if (!last_) last_ = &cache_.insert(clip.get(), placed_region(placing_, clip));
      last_key_ = clip.get();
    }
    return *last_;
  }

 private:
  const Placing& placing_;
  PlacedRegion none_;
  PtrMap<PlacedRegion> cache_;  // `last_` points into it
  const std::vector<RectF>* last_key_ = nullptr;
  const PlacedRegion* last_ = nullptr;
};

// A picture path as 64-bit commands with each point passed through `map`;
// a line or cubic without an open subpath first moves to the last move
// point.
template <class Map>
std::vector<Op> bez_mapped(std::span<const PathCmd> path, Map map) {
  std::vector<Op> out;
  // The extra place is for a move implied at the start of the path.
  out.reserve(path.size() + 1);
  bool open = false;
  PtF start{0, 0};
  for (const PathCmd& cmd : path) {
    switch (cmd.kind) {
      case OpKind::Move:
        start = cmd.p[0];
        out.push_back(Op::move(map(start)));
        open = true;
        break;
      case OpKind::Line:
      case OpKind::Cubic:
        // After a close, drawing goes on from the figure's start: move A, line B, close, line C
        // becomes move A, line B, close, move A, line C. A path that begins with a line starts at
        // (0, 0).
        if (!open) {
          out.push_back(Op::move(map(start)));
          open = true;
        }
        out.push_back(cmd.kind == OpKind::Line ? Op::line(map(cmd.p[0]))
                                               : Op::cubic(map(cmd.p[0]), map(cmd.p[1]), map(cmd.p[2])));
        break;
      case OpKind::Close:
        // A close without an open subpath is dropped, so repeated closes give one command.
        if (open) {
          out.push_back(Op::close());
          open = false;
        }
        break;
    }
  }
  return out;
}

// A picture path placed into the target; none when its box is out of range.
std::optional<std::vector<Op>> placed_path(const Placing& placing, std::span<const PathCmd> path) {
  Bounds box;
  // The box is gathered while the points are mapped, in one pass. It includes the cubics' control
  // points, and a Bezier curve lies within the hull of its points, so a box in range bounds the
  // curve as well. A path that yields no points fails the check and is not placed.
  std::vector<Op> ops = bez_mapped(path, [&](PtF p) {
    const Pt placed = placing.map(p.x, p.y);
    box.add(placed);
    return placed;
  });
  if (!box.in_range()) return std::nullopt;
  return ops;
}

void place_shape(std::vector<PlacedItem>& out, const Placing& placing, Regions& regions, const ShapeItem& item) {
  const PlacedRegion& region = regions.of(item.clip);
  if (region.clipped_away) return;
  std::optional<std::vector<Op>> path = placed_path(placing, item.path);
  if (!path) return;
  std::optional<Stroke> stroke;
  // A stroke has one width, so it takes the mean of both scales: width 3 at scales 2 and 4 becomes
  // 9. Width 0 stays 0, the thinnest line.
  if (item.stroke) stroke = Stroke{item.stroke->colour, item.stroke->width * (placing.sx + placing.sy) / 2};
  out.emplace_back(std::in_place_type<PlacedShape>,
                   PlacedShape{std::move(*path), item.fill, item.even_odd, stroke, region.path});
}

void place_bitmap(std::vector<PlacedItem>& out, const Placing& placing, Regions& regions, const BitmapItem& item,
                  std::size_t index) {
  double x = item.x;
  double y = item.y;
  // Widened to double before the addition, so a small width is not rounded away next to a large
  // position.
  Bounds box = placed_box(placing, x, y, x + double{item.w}, y + double{item.h});
  // Bitmaps thinner than a millionth of a target unit are dropped before the clip is looked up.
  if (!box.in_range() || !(box.right - box.left > 1e-6) || !(box.bottom - box.top > 1e-6)) return;
  const PlacedRegion& region = regions.of(item.clip);
  if (region.clipped_away) return;
  // The pixels stay in the picture; the index leads back to them.
  out.emplace_back(std::in_place_type<PlacedBitmap>, PlacedBitmap{box.rect(), index, region.path});
}

void place_tiled(std::vector<PlacedItem>& out, const Placing& placing, Regions& regions, const TiledItem& item,
                 std::size_t index) {
  if (!item.tile) return;
  const PlacedRegion& region = regions.of(item.clip);
  if (region.clipped_away) return;
  std::optional<std::vector<Op>> path = placed_path(placing, item.path);
  if (!path) return;
  const Tile& tile = *item.tile;
  // Maps tile pixels straight to the target. With sx 2, tx 5, pixel width 0.5 and origin 10, a is
  // 1 and e is 25, so tile pixel 4 starts at x = 29.
  Affine pattern{placing.sx * double{tile.pixel_size.x},
                 0,
                 0,
                 placing.sy * double{tile.pixel_size.y},
                 placing.tx + placing.sx * double{tile.origin.x},
                 placing.ty + placing.sy * double{tile.origin.y}};
  double det = pattern.a * pattern.d - pattern.b * pattern.c;
  // A pattern with a determinant near zero has no usable inverse, so target pixels could not be
  // traced back to tile pixels.
  if (!std::isfinite(det) || !(std::abs(det) > 1e-12) || !std::isfinite(pattern.e) || !std::isfinite(pattern.f)) {
    return;
  }
  out.emplace_back(std::in_place_type<PlacedTiled>,
                   PlacedTiled{std::move(*path), index, pattern, item.even_odd, region.path});
}

void place_text(std::vector<PlacedItem>& out, const Placing& placing, Regions& regions, const TextItem& item,
                std::size_t index) {
  if (!item.text) return;
  const Text& text = *item.text;
  const PlacedRegion& region = regions.of(item.clip);
  if (region.clipped_away) return;
  PlacedText placed;
  placed.index = index;
  if (text.clip_rect) {
    const auto& r = *text.clip_rect;
    Bounds box = placed_box(placing, r[0], r[1], r[2], r[3]);
    // A clip rectangle out of range drops the whole run, rather than letting the text appear
    // unclipped.
    if (!box.in_range()) return;
    placed.clip_rect = box.rect();
  }
  // Axes are directions, so they are scaled but not shifted; the origin is a point and takes both.
  placed.x_axis = {placing.sx * text.x_axis.x, placing.sy * text.x_axis.y};
  placed.y_axis = {placing.sx * text.y_axis.x, placing.sy * text.y_axis.y};
  placed.origin = placing.map(text.origin.x, text.origin.y);
  bool axes_finite = std::isfinite(placed.x_axis.x) && std::isfinite(placed.x_axis.y) &&
                     std::isfinite(placed.y_axis.x) && std::isfinite(placed.y_axis.y);
  bool origin_ok = std::isfinite(placed.origin.x) && std::isfinite(placed.origin.y) &&
                   std::abs(placed.origin.x) < kRange && std::abs(placed.origin.y) < kRange;
  if (!axes_finite || !origin_ok) return;
  placed.clip = region.path;
  out.emplace_back(std::move(placed));
}

}  // namespace

bool in_range(double a, double b, double c, double d) {
  for (double v : {a, b, c, d}) {
    // The bound is exclusive: 999,999 passes and 1,000,000 fails, with either sign.
    if (!std::isfinite(v) || !(std::abs(v) < kRange)) return false;
  }
  return true;
}

std::vector<Op> bez(std::span<const PathCmd> path) {
  return bez_mapped(path, [](PtF p) { return Pt{p.x, p.y}; });
}

PlacedRegion placed_region(const Placing& placing, const ClipListF& clip) {
  if (!clip) return {};
  std::vector<Op> path;
  path.reserve(clip->size() * 5);
  for (const RectF& r : *clip) {
    Bounds box = placed_box(placing, r.left, r.top, r.right, r.bottom);
    // An empty or out-of-range rectangle is skipped alone, and the rest of the union still counts.
    if (!box.in_range() || !(box.right - box.left > 1e-9) || !(box.bottom - box.top > 1e-9)) continue;
    path.push_back(Op::move({box.left, box.top}));
    path.push_back(Op::line({box.right, box.top}));
    path.push_back(Op::line({box.right, box.bottom}));
    path.push_back(Op::line({box.left, box.bottom}));
    path.push_back(Op::close());
  }
  // No rectangle left must be reported as clipped away, since a null path by itself means no clip
  // and would show the item in full.
  if (path.empty()) return {true, nullptr};
  return {false, std::make_shared<const std::vector<Op>>(std::move(path))};
}

std::optional<std::vector<RectF>> map_region(const RectList& rects, const Placement& placement) {
  std::vector<RectF> out;
  out.reserve(rects.size());
  for (const Rect& r : rects) {
    Pt a = placement.map({r.left, r.top});
    Pt b = placement.map({r.right, r.bottom});
    RectF f{static_cast<float>(std::min(a.x, b.x)), static_cast<float>(std::min(a.y, b.y)),
            static_cast<float>(std::max(a.x, b.x)), static_cast<float>(std::max(a.y, b.y))};
    // A NaN corner slips through min and max; the float test catches both it
    // and values beyond the float range.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
        !std::isfinite(f.left) || !std::isfinite(f.top) || !std::isfinite(f.right) || !std::isfinite(f.bottom)) {
      // One bad rectangle rejects the whole list. An empty input list is different: it returns an
      // empty list, which as a clip shows nothing.
      return std::nullopt;
    }
    out.push_back(f);
  }
  return out;
}

std::optional<Pixels> Item::take_pixels() {
  auto* bitmap = std::get_if<BitmapItem>(&body);
  if (!bitmap) return std::nullopt;
  std::vector<std::uint8_t> pixels;
  // Swapped out before the checks, so the item is emptied on failure too and a second call returns
  // nothing.
  pixels.swap(bitmap->pixels);
  std::uint32_t w = bitmap->width;
  std::uint32_t h = bitmap->height;
  if (w < 1 || h < 1 || w > kMaxBitmapSide || h > kMaxBitmapSide) return std::nullopt;
  // An exact match is required: 2 x 3 pixels need 24 bytes. The product is taken in 64 bits, as
  // the largest size allowed is 3,600,000,000 bytes.
  if (pixels.size() != std::uint64_t{w} * h * 4) return std::nullopt;
  return Pixels{w, h, std::move(pixels)};
}

std::vector<PlacedItem> Picture::place(double x0, double y0, double x1, double y1, float crop_left, float crop_top,
                                       float crop_right, float crop_bottom) const {
  double left = crop_fraction(crop_left);
  double top = crop_fraction(crop_top);
  double right = crop_fraction(crop_right);
  double bottom = crop_fraction(crop_bottom);
  // Crops of 0.6 on both sides would leave -0.2; the floor makes that 0.05, so the scale below
  // stays positive and bounded.
  double fx = std::max(1.0 - left - right, kMinVisible);
  double fy = std::max(1.0 - top - bottom, kMinVisible);
  double w = width;
  double h = height;
  Placing placing;
  // Stretches the uncropped part over the target. For width 200, crops of 0.25 left and right and
  // a target from 0 to 300, sx is 3 and tx is -150, so picture x 50 lands on 0 and 150 on 300.
  placing.sx = (x1 - x0) / (fx * w);
  placing.sy = (y1 - y0) / (fy * h);
  // A picture of zero size divides by zero and ends here, as does an empty or reversed target.
  if (!std::isfinite(placing.sx) || !std::isfinite(placing.sy) || !(placing.sx > 0) || !(placing.sy > 0)) return {};
  placing.tx = x0 - left * w * placing.sx;
  placing.ty = y0 - top * h * placing.sy;

  Regions regions(placing);
  std::vector<PlacedItem> out;
  out.reserve(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    // Drawing order is kept, but dropped items make the result shorter than the list. Kinds that
    // refer back to the picture therefore carry k, while a placed shape holds all it needs.
    std::visit(
        [&](const auto& item) {
          using T = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<T, ShapeItem>) place_shape(out, placing, regions, item);
          if constexpr (std::is_same_v<T, BitmapItem>) place_bitmap(out, placing, regions, item, k);
          if constexpr (std::is_same_v<T, TiledItem>) place_tiled(out, placing, regions, item, k);
          if constexpr (std::is_same_v<T, TextItem>) place_text(out, placing, regions, item, k);
        },
        items[k].body);
  }
  return out;
}

bool shows_tile_pixels(const Affine& pattern) {
  // The root of the determinant is the geometric mean of the scales: 1 by 4 gives 2 and shows
  // pixels, 1 by 1.5 gives about 1.22 and does not.
  return std::sqrt(std::fabs(pattern.a * pattern.d - pattern.b * pattern.c)) >= kMinTileScale;
}

Rgba tile_average(std::span<const std::uint8_t> pixels) {
  std::uint64_t sa = 0;
  std::uint64_t sr = 0;
  std::uint64_t sg = 0;
  std::uint64_t sb = 0;
  const std::size_t count = pixels.size() / 4;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t a = pixels[i * 4 + 3];
    sa += a;
    sr += pixels[i * 4] * a;
    sg += pixels[i * 4 + 1] * a;
    sb += pixels[i * 4 + 2] * a;
  }
  // Also covers an empty span, so neither division below has a zero divisor.
  if (sa == 0) return rgba(0, 0, 0, 0);
  // Weighting keeps transparent pixels from darkening the colour: one opaque red and one clear
  // pixel give red 255 with alpha 127.
  return rgba(std::uint8_t(sr / sa), std::uint8_t(sg / sa), std::uint8_t(sb / sa), std::uint8_t(sa / count));
}

}  // namespace sheetloom_metafile

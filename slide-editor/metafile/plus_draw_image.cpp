// The EMF+ DrawImage record: bitmaps cropped by their source rectangle and
// nested pictures replayed item by item into the destination, in device
// coordinates, under the EMF+ clip.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "metafile/cliprect.h"
#include "metafile/picture.h"
#include "metafile/plus.h"
#include "metafile/plus_area.h"
#include "metafile/plus_scope.h"

namespace sheetloom_metafile::plus {
// ---- Images. ----

namespace drawing {

constexpr std::uint32_t kUnitPixel = 2;
constexpr double kMaxSourceValue = 1'000'000'000;

std::int64_t source_value(float v) {
  return std::llround(std::clamp(static_cast<double>(v), -kMaxSourceValue, kMaxSourceValue));
}

// The map of a nested picture's own units onto the device: a point (x, y)
// of the picture goes to o + (dest x + x sx) ex + (dest y + y sy) ey.
struct Replay {
  Pt o, ex, ey;
  Box dest;
  double sx = 1, sy = 1;
  double s = 1;  // how much lengths grow: sqrt(|det|) of the linear part

  Pt map(double x, double y) const {
    const double u = dest.x + x * sx;
    const double v = dest.y + y * sy;
    return {o.x + u * ex.x + v * ey.x, o.y + u * ex.y + v * ey.y};
  }
  Pt map(PtF p) const { return map(p.x, p.y); }
  Pt linear(Pt d) const {
    const double u = d.x * sx;
    const double v = d.y * sy;
    return {u * ex.x + v * ey.x, u * ex.y + v * ey.y};
  }
  std::vector<Op> path(const std::vector<PathCmd>& cmds) const {
    std::vector<Op> ops;
    ops.reserve(cmds.size());
    for (const PathCmd& c : cmds) {
      Op op;
      op.kind = c.kind;
      for (int i = 0; i < op.points(); ++i) op.p[static_cast<std::size_t>(i)] = map(c.p[static_cast<std::size_t>(i)]);
      ops.push_back(op);
    }
    return ops;
  }
};

// Tiles of the nested picture shared by its items stay shared: the first
// item that uses one owns the copy (and is charged for it), the others share
// it while it lives.
using TileCache = std::unordered_map<const Tile*, std::weak_ptr<const RawTile>>;

std::optional<Raw> replay_shape(const ShapeItem& item, const Replay& r) {
  std::optional<Stroke> stroke;
  if (item.stroke) stroke = Stroke{item.stroke->colour, static_cast<double>(item.stroke->width) * r.s};
  return RawShape{r.path(item.path), item.fill, item.even_odd, stroke, nullptr};
}

std::optional<Raw> replay_bitmap(const BitmapItem& item, const Replay& r) {
  if (item.pixels.size() != std::uint64_t{item.width} * item.height * 4) return std::nullopt;
  const Pt a = r.map(item.x, item.y);
  const Pt b = r.map(static_cast<double>(item.x) + item.w, static_cast<double>(item.y) + item.h);
  dib::Image image;
  image.pixels = item.pixels;
  image.width = item.width;
  image.height = item.height;
  const bool mirror_x = a.x > b.x;
  const bool mirror_y = a.y > b.y;
  if (mirror_x || mirror_y) dib::flip(image, mirror_x, mirror_y);
  const Box dest{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
  return RawBitmap{std::move(image), dest, nullptr};
}

std::optional<Raw> replay_tiled(const TiledItem& item, const Replay& r, TileCache& cache) {
  if (!item.tile) return std::nullopt;
  const Tile& t = *item.tile;
  if (t.pixels.size() != std::uint64_t{t.width} * t.height * 4) return std::nullopt;
  const double scale =
      std::sqrt(std::abs(static_cast<double>(t.pixel_size.x) * static_cast<double>(t.pixel_size.y))) * r.s;
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  TilePtr tile = cache[&t].lock();
  if (!tile) {
    tile = std::make_shared<const RawTile>(RawTile{t.pixels, t.width, t.height, scale});
    cache[&t] = tile;
  }
  return RawTiled{r.path(item.path), item.even_odd, std::move(tile), nullptr};
}

std::optional<Raw> replay_text(const TextItem& item, const Replay& r) {
  if (!item.text) return std::nullopt;
  const Text& from = *item.text;
  auto run = std::make_unique<Text>();
  run->text = from.text;
  run->advances = from.advances;
  run->font = from.font;
  run->x_axis = r.linear(from.x_axis);
  run->y_axis = r.linear(from.y_axis);
  run->origin = r.map(from.origin.x, from.origin.y);
  if (from.clip_rect) {
    const auto& c = *from.clip_rect;
    const Pt a = r.map(c[0], c[1]);
    const Pt b = r.map(c[2], c[3]);
    run->clip_rect = std::array<float, 4>{static_cast<float>(std::min(a.x, b.x)), static_cast<float>(std::min(a.y, b.y)),
                                          static_cast<float>(std::max(a.x, b.x)), static_cast<float>(std::max(a.y, b.y))};
  }
  run->colour = from.colour;
  run->background = from.background;
  run->h_align = from.h_align;
  run->v_align = from.v_align;
  return RawText{std::move(run), nullptr};
}

const ClipListF& clip_of(const Item& item) {
  return std::visit([](const auto& body) -> const ClipListF& { return body.clip; }, item.body);
}

// The EMF+ clip narrowed by a nested item's own clip rectangles, taken
// together as the box around them: nothing is visible when the list is
// empty or its box does not map to a proper polygon.
Area narrowed(const Area& outer, const std::vector<RectF>& rects, const Replay& r) {
  if (rects.empty()) return std::vector<Pt>{};
  RectF box = rects.front();
  for (const RectF& c : rects) {
    box.left = std::min({box.left, c.left, c.right});
    box.right = std::max({box.right, c.left, c.right});
    box.top = std::min({box.top, c.top, c.bottom});
    box.bottom = std::max({box.bottom, c.top, c.bottom});
  }
  const Pt corners[] = {r.map(box.left, box.top), r.map(box.right, box.top), r.map(box.right, box.bottom),
                        r.map(box.left, box.bottom)};
  std::optional<std::vector<Pt>> poly = cliprect::convex(corners);
  if (!poly) return std::vector<Pt>{};
  return area_intersect(outer, Area(std::move(*poly)));
}

// Every item of `picture`, mapped to the device, through the Canvas (so the
// EMF+ clip in force cuts it, together with the item's own clip in the
// picture), until the Canvas is full.
void replay(Canvas& canvas, const Picture& picture, const Replay& r) {
  TileCache cache;
  const Area outer = canvas.convex_clip;
  const std::vector<RectF>* narrowed_for = nullptr;
  Area inner;
  for (const Item& item : picture.items) {
    if (canvas.full) break;
    const ClipListF& own = clip_of(item);
    if (own && own.get() != narrowed_for) {
      // Items clipped alike share their list, so one cut serves a run of them.
      narrowed_for = own.get();
      inner = narrowed(outer, *own, r);
    }
    canvas.convex_clip = own ? inner : outer;
    std::optional<Raw> raw;
    if (const auto* shape = std::get_if<ShapeItem>(&item.body)) {
      raw = replay_shape(*shape, r);
    } else if (const auto* bitmap = std::get_if<BitmapItem>(&item.body)) {
      raw = replay_bitmap(*bitmap, r);
    } else if (const auto* tiled = std::get_if<TiledItem>(&item.body)) {
      raw = replay_tiled(*tiled, r, cache);
    } else if (const auto* text = std::get_if<TextItem>(&item.body)) {
      raw = replay_text(*text, r);
    }
    if (raw) canvas.push(std::move(*raw));
  }
  canvas.convex_clip = outer;
}

}  // namespace drawing

}  // namespace sheetloom_metafile::plus

namespace sheetloom_metafile {

void Plus::draw_image(Canvas& canvas, const plus::ImageData& image, Bytes data, const Box& dest) {
  const plus::Painter painter = this->painter();
  if (const auto* bitmap = std::get_if<plus::BitmapPtr>(&image)) {
    if (!*bitmap || data.size() < 24) return;
    const float src[4] = {data.f32(8), data.f32(12), data.f32(16), data.f32(20)};
    for (float v : src) {
      if (!std::isfinite(v)) return;
    }
    std::optional<std::pair<dib::Image, Box>> cut;
    if (data.u32(4) == plus::drawing::kUnitPixel) {
      cut = dib::clip_blit(**bitmap, plus::drawing::source_value(src[0]), plus::drawing::source_value(src[1]),
                           plus::drawing::source_value(src[2]), plus::drawing::source_value(src[3]), dest);
    } else {
      cut = std::make_pair(**bitmap, dest);
    }
    if (!cut) return;
    const plus::drawing::Scope scope(painter, canvas, plus::Matrix{});
    if (!scope) return;
    canvas.bitmap(dest.x, dest.y, dest.width, dest.height, std::move(cut->first));
    return;
  }
  const auto* nested = std::get_if<plus::PicturePtr>(&image);
  if (!nested || !*nested) return;
  const Picture& picture = **nested;
  const double w = picture.width;
  const double h = picture.height;
  if (!(w > 0) || !(h > 0)) return;
  const plus::drawing::Scope scope(painter, canvas, plus::Matrix{});
  if (!scope) return;
  plus::drawing::Replay r;
  r.o = canvas.mapping.device(0, 0);
  const Pt x = canvas.mapping.device(1, 0);
  const Pt y = canvas.mapping.device(0, 1);
  r.ex = {x.x - r.o.x, x.y - r.o.y};
  r.ey = {y.x - r.o.x, y.y - r.o.y};
  r.dest = dest;
  r.sx = dest.width / w;
  r.sy = dest.height / h;
  r.s = std::sqrt(std::abs(r.sx * r.sy * (r.ex.x * r.ey.y - r.ex.y * r.ey.x)));
  const double terms[] = {r.o.x, r.o.y, r.ex.x, r.ex.y, r.ey.x, r.ey.y, dest.x, dest.y, r.sx, r.sy, r.s};
  for (double t : terms) {
    if (!std::isfinite(t)) return;
  }
  plus::drawing::replay(canvas, picture, r);
}

}  // namespace sheetloom_metafile

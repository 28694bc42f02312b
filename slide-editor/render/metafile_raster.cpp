// EMF and WMF pictures drawn into pixels: the interpreter's display list is
// placed on a canvas sized for the drawing, each item filled or stroked by
// the vector rasteriser under its own clip, and the canvas handed back with
// straight alpha like any decoded picture.
#include "render/metafile_raster.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>

#include "metafile/picture.h"
#include "raster/context.h"
#include "render/metafile_canvas.h"
#include "render/metafile_text.h"
#include "render/paint.h"

namespace sheetloom_render::metafile {

namespace mf = sheetloom_metafile;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Rect;
using sheetloom_raster::Color;
using sheetloom_raster::Context;

namespace {

Path path_of(const std::vector<mf::Op>& ops) {
  Path path;
  path.reserve(ops.size());
  for (const mf::Op& op : ops) {
    switch (op.kind) {
      case mf::OpKind::Move: path.move_to({op.p[0].x, op.p[0].y}); break;
      case mf::OpKind::Line: path.line_to({op.p[0].x, op.p[0].y}); break;
      case mf::OpKind::Cubic:
        path.cubic_to({op.p[0].x, op.p[0].y}, {op.p[1].x, op.p[1].y}, {op.p[2].x, op.p[2].y});
        break;
      case mf::OpKind::Close: path.close(); break;
    }
  }
  return path;
}

// A clip layer whose surface covers only the clip's box: nothing outside
// it can show, and a canvas-sized layer for every clipped item would cost
// the whole canvas each time.
sheetloom_raster::LayerOptions clip_layer(Path clip) {
  sheetloom_raster::LayerOptions layer;
  layer.bounds = clip.bounds();
  layer.clip = std::move(clip);
  return layer;
}

sheetloom_raster::FillRule rule_of(bool even_odd) {
  return even_odd ? sheetloom_raster::FillRule::even_odd : sheetloom_raster::FillRule::nonzero;
}

// A tile made ready once per rasterisation.
struct PreparedTile {
  PixmapPtr map;
  Color average;
};

// Everything one rasterisation draws from: the picture, the premultiplied
// bitmaps by item index and the tiles prepared so far.
class ItemPainter {
 public:
  ItemPainter(Context& context, const mf::Picture& picture, std::vector<PixmapPtr> bitmaps)
      : context_(context), picture_(picture), bitmaps_(std::move(bitmaps)) {}

  ~ItemPainter() { enter(nullptr); }

  void draw(const mf::PlacedItem& placed) {
    const mf::ClipPath& clip = std::visit([](const auto& item) -> const mf::ClipPath& { return item.clip; }, placed);
    enter(clip.get());
    std::visit([this](const auto& item) { step(item); }, placed);
  }

 private:
  // Items placed under one clip share its path, and a run of them is drawn
  // into one clip layer: a picture of thousands of clipped items pays for as
  // many layers as it has clip changes, not one per item.
  void enter(const std::vector<mf::Op>* clip) {
    if (clip == open_clip_) return;
    if (open_clip_) context_.pop_layer();
    open_clip_ = clip;
    if (clip) context_.push_layer(clip_layer(path_of(*clip)));
  }

  const mf::Item* item_at(std::size_t index) const {
    return index < picture_.items.size() ? &picture_.items[index] : nullptr;
  }

  void step(const mf::PlacedText& placed) {
    const mf::Item* item = item_at(placed.index);
    const auto* text = item ? std::get_if<mf::TextItem>(&item->body) : nullptr;
    if (!text || !text->text) return;
    if (placed.clip_rect) {
      const mf::Rect& r = *placed.clip_rect;
      context_.push_layer(clip_layer(rect_path(Rect{r.left, r.top, r.right, r.bottom})));
    }
    const Affine transform{placed.x_axis.x, placed.x_axis.y, placed.y_axis.x,
                           placed.y_axis.y, placed.origin.x, placed.origin.y};
    draw_text_with(sheetloom_fonts::FontDb::global(), context_, *text->text, transform, fallback_);
    if (placed.clip_rect) context_.pop_layer();
  }

  void step(const mf::PlacedShape& placed) {
    const Path path = path_of(placed.path);
    if (placed.fill) {
      context_.set_paint(colour_of(*placed.fill));
      context_.set_fill_rule(rule_of(placed.even_odd));
      context_.fill_path(path);
    }
    if (placed.stroke) {
      context_.set_paint(colour_of(placed.stroke->colour));
      sheetloom_raster::Stroke stroke;
      // Cosmetic and hairline pens still show as one device pixel.
      stroke.width = std::max(placed.stroke->width, 1.0);
      stroke.join = sheetloom_raster::LineJoin::round;
      stroke.start_cap = sheetloom_raster::LineCap::round;
      stroke.end_cap = sheetloom_raster::LineCap::round;
      stroke.miter_limit = 4;
      context_.set_stroke(std::move(stroke));
      context_.stroke_path(path);
    }
  }

  void step(const mf::PlacedBitmap& placed) {
    if (placed.index >= bitmaps_.size() || !bitmaps_[placed.index]) return;
    const Pixmap& map = *bitmaps_[placed.index];
    const mf::Rect& r = placed.dest;
    using sheetloom_raster::Extend;
    context_.set_paint(image_paint(map, Extend::pad, Extend::pad, sheetloom_raster::Quality::bilinear));
    context_.set_paint_transform(Affine::translate(r.left, r.top) *
                                 Affine::scale((r.right - r.left) / std::max(double(map.width), 1.0),
                                               (r.bottom - r.top) / std::max(double(map.height), 1.0)));
    context_.fill_rect({r.left, r.top, r.right, r.bottom});
    context_.set_paint_transform({});
  }

  void step(const mf::PlacedTiled& placed) {
    const mf::Item* item = item_at(placed.index);
    const auto* tiled = item ? std::get_if<mf::TiledItem>(&item->body) : nullptr;
    if (!tiled || !tiled->tile) return;
    const PreparedTile& tile = prepared(*tiled->tile);
    const Path path = path_of(placed.path);
    context_.set_fill_rule(rule_of(placed.even_odd));
    const mf::Affine& m = placed.pattern;
    if (tile.map && mf::shows_tile_pixels(m)) {
      context_.set_paint(image_paint(*tile.map, sheetloom_raster::Extend::repeat, sheetloom_raster::Extend::repeat,
                                        sheetloom_raster::Quality::nearest));
      context_.set_paint_transform({m.a, m.b, m.c, m.d, m.e, m.f});
      context_.fill_path(path);
      context_.set_paint_transform({});
    } else {
      context_.set_paint(tile.average);
      context_.fill_path(path);
    }
  }

  const PreparedTile& prepared(const mf::Tile& tile) {
    auto [it, fresh] = tiles_.try_emplace(&tile);
    if (fresh) {
      it->second.map = premul(tile.width, tile.height, tile.pixels);
      it->second.average = average_colour(tile.pixels);
    }
    return it->second;
  }

  Context& context_;
  const std::vector<mf::Op>* open_clip_ = nullptr;
  const mf::Picture& picture_;
  std::vector<PixmapPtr> bitmaps_;
  FallbackBudget fallback_;
  // Keyed by the tile's identity: every item of one pattern shares it.
  std::unordered_map<const mf::Tile*, PreparedTile> tiles_;
};

}  // namespace

Color colour_of(std::uint32_t packed) {
  return {float((packed & 0xFF) / 255.0), float(((packed >> 8) & 0xFF) / 255.0),
          float(((packed >> 16) & 0xFF) / 255.0), float(((packed >> 24) & 0xFF) / 255.0)};
}

std::optional<CanvasSize> canvas_size(double width, double height, std::uint32_t target) {
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return std::nullopt;
  const auto sized = [&](double side) {
    const double k = side / std::max(width, height);
    const auto fit = [k](double v) {
      const double rounded = std::round(v * k);  // halves away from zero
      return std::uint32_t(std::clamp(std::isfinite(rounded) ? rounded : 1.0, 1.0, double(kMaxCanvasSide)));
    };
    return CanvasSize{fit(width), fit(height)};
  };
  const auto pixels = [](CanvasSize size) { return std::uint64_t{size.width} * size.height; };
  double side = std::clamp(target, kMinCanvasSide, kMaxCanvasSide);
  CanvasSize size = sized(side);
  // A square near the largest side would be over the pixel count every
  // picture is held to: the longer side shrinks until the canvas fits it
  // (a step or two past the square root of the count times the aspect).
  if (pixels(size) > sheetloom_image::kMaxPixels) {
    const double aspect = std::max(width, height) / std::min(width, height);
    side = std::min(side, std::floor(std::sqrt(double(sheetloom_image::kMaxPixels) * aspect)));
    for (size = sized(side); pixels(size) > sheetloom_image::kMaxPixels && side > 1; size = sized(--side)) {
    }
  }
  return size;
}

Color average_colour(std::span<const std::uint8_t> rgba) { return colour_of(mf::tile_average(rgba)); }

void straighten(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const std::uint32_t a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      rgba[i + c] = std::uint8_t(std::min<std::uint32_t>((a / 2 + rgba[i + c] * 255u) / a, 255));
    }
  }
}

PixmapPtr premul(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return nullptr;
  const std::size_t bytes = std::size_t{width} * height * 4;
  if (rgba.size() < bytes) return nullptr;
  auto map = std::make_shared<Pixmap>();
  map->width = width;
  map->height = height;
  map->pixels.resize(bytes);
  for (std::size_t i = 0; i < bytes; i += 4) {
    const std::uint32_t a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) map->pixels[i + c] = std::uint8_t((rgba[i + c] * a + 127) / 255);
    map->pixels[i + 3] = std::uint8_t(a);
  }
  return map;
}

std::optional<sheetloom_image::Image> rasterize(std::span<const std::uint8_t> bytes, std::uint32_t target) {
  mf::ParseResult parsed = mf::parse(bytes);
  if (!parsed.picture) return std::nullopt;
  return render_picture(*parsed.picture, target);
}

std::optional<sheetloom_image::Image> render_picture(mf::Picture& picture, std::uint32_t target) {
  const std::optional<CanvasSize> size = canvas_size(picture.width, picture.height, target);
  if (!size) return std::nullopt;

  std::vector<PixmapPtr> bitmaps(picture.items.size());
  for (std::size_t i = 0; i < picture.items.size(); ++i) {
    if (std::optional<mf::Pixels> pixels = picture.items[i].take_pixels()) {
      bitmaps[i] = premul(pixels->width, pixels->height, pixels->rgba);
    }
  }

  const int w = int(size->width);
  const int h = int(size->height);
  Context context(w, h);
  context.push_layer(clip_layer(rect_path(Rect{0, 0, double(w), double(h)})));
  {
    ItemPainter painter(context, picture, std::move(bitmaps));
    for (const mf::PlacedItem& placed : picture.place(0, 0, w, h)) painter.draw(placed);
  }
  context.pop_layer();

  sheetloom_image::Image image;
  image.width = size->width;
  image.height = size->height;
  image.rgba.assign(std::size_t(w) * std::size_t(h) * 4, 0);
  if (!context.render(image.rgba.data(), std::size_t(w) * 4)) return std::nullopt;
  straighten(image.rgba);
  return image;
}

}  // namespace sheetloom_render::metafile

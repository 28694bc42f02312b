// Picture fills drawn: the media decoded once per size level and kept in
// the process's picture cache, then stretched over the full-image rectangle
// (the crop's fractional edges left to the caller's clip) or tiled at the
// picture's own size.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "metafile/picture.h"
#include "render/images.h"
#include "render/paint.h"
#include "render/picture.h"

namespace sheetloom_render::paint {

namespace {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
using sheetloom_geom::Affine;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

// Where the whole uncropped picture lies.
struct FullImage {
  Point origin;
  double width = 0;
  double height = 0;
};

double crop_fraction(double v) { return std::isfinite(v) ? std::clamp(v, -10.0, 0.99) : 0; }

FullImage full_image(const model::style::PictureFill& fill, const Rect& rect) {
  const auto* stretch = fill.mode.get_if<model::style::PictureMode::Stretch>();
  if (!stretch) return {{rect.x0, rect.y0}, rect.x1 - rect.x0, rect.y1 - rect.y0};
  const double w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  const model::style::RelativeRect& f = stretch->fill_rect;
  const Rect inner{rect.x0 + f.left * w, rect.y0 + f.top * h, rect.x1 - f.right * w, rect.y1 - f.bottom * h};
  const double sl = crop_fraction(fill.crop.left), st = crop_fraction(fill.crop.top);
  const double sr = crop_fraction(fill.crop.right), sb = crop_fraction(fill.crop.bottom);
  const double full_w = (inner.x1 - inner.x0) / std::max(1 - sl - sr, 0.000001);
  const double full_h = (inner.y1 - inner.y0) / std::max(1 - st - sb, 0.000001);
  return {{inner.x0 - sl * full_w, inner.y0 - st * full_h}, full_w, full_h};
}

// The size level whose 2^level pixels cover the longer side as drawn.
std::uint32_t size_level(double scale, const FullImage& full) {
  double product = scale * std::max(std::fabs(full.width), std::fabs(full.height));
  if (std::isnan(product)) product = 16;
  const double level = std::ceil(std::log2(std::max(product, 16.0)));
  return static_cast<std::uint32_t>(std::min(level, 15.0));
}

// The decoded picture brought to the size it is kept at: a picture much
// larger than the level is downscaled to it, and no side may exceed what
// the canvas draws. Up to level 10 a picture up to twice the level keeps
// its pixels, so that a picture drawn smaller is resampled once, by the
// canvas. From level 11 (large drawn areas) one more than a third larger is
// downscaled: drawn at the level's full side it is then shrunk by no more
// than 3/4, which the canvas resamples bilinearly, where a larger one went
// through a wide convolution for every drawn pixel on every draw (a
// 3,072-px background photograph drawn over a 1,920-px slide cost most of
// each slide's drawing).
images::RgbaImage fit(images::RgbaImage image, std::uint32_t level) {
  const double target = std::ldexp(1.0, int(level));
  const double slack = level >= 11 ? 4.0 / 3 : 2.0;
  double m = std::max(image.width, image.height);
  double w = image.width, h = image.height;
  if (m > target && m > std::min(target * slack, 4096.0)) {
    w = std::max(1.0, std::round(target / m * image.width));
    h = std::max(1.0, std::round(target / m * image.height));
    m = std::max(w, h);
  }
  if (m > images::kMaxDrawnSide) {
    const double shrink = images::kMaxDrawnSide / m;
    w = std::clamp(std::round(w * shrink), 1.0, double(images::kMaxDrawnSide));
    h = std::clamp(std::round(h * shrink), 1.0, double(images::kMaxDrawnSide));
  }
  if (w == image.width && h == image.height) return image;
  return images::resize(image, std::uint32_t(w), std::uint32_t(h));
}

// The still picture's pixel map at `level`, from the cache or decoded now
// (outside the cache's lock); null when the media does not decode.
PixmapPtr still(const model::SharedBytes& media, const model::style::PictureFill& fill, std::uint32_t level) {
  if (images::CACHE.failed(media)) return nullptr;
  const std::uint64_t key = images::adjust_key(fill.adjust);
  if (PixmapPtr hit = images::CACHE.find(media, level, key)) return hit;
  auto decoded = images::decode_at(media.span(), std::uint32_t{1} << level);
  if (!decoded) {
    images::CACHE.remember_failed(media);
    return nullptr;
  }
  images::RgbaImage image = fit(std::move(*decoded), level);
  images::apply_adjust(image, fill.adjust);
  PixmapPtr map = images::pixmap(std::move(image));
  if (map) images::CACHE.insert(media, level, key, map);
  return map;
}

// The picture's own size in pixels at 96 dpi: a raster picture's header
// size scaled by its resolution; otherwise the pixel map's size.
std::pair<double, double> natural_size(std::span<const std::uint8_t> bytes, const Pixmap& map) {
  if (!sheetloom_metafile::is_metafile(bytes)) {
    if (const auto header = sheetloom_image::size(bytes);
        header.ok() && header.value().width > 0 && header.value().height > 0) {
      const auto [dx, dy] = images::dpi(bytes).value_or(std::pair{96.0, 96.0});
      return {header.value().width * 96 / dx, header.value().height * 96 / dy};
    }
  }
  return {double(map.width), double(map.height)};
}

// Stretched over the full-image rectangle, only the whole pixels the crop
// leaves are painted (a sub-rectangle of the map, padded at its sides), so
// resampling at the crop's edges does not blend in pixels cropped away.
void draw_stretched(raster::Context& context, const Pixmap& map, const model::style::RelativeRect& crop,
                    const FullImage& full, const Affine& transform) {
  const auto kept = [](double from, double to, std::uint32_t side) {
    const double n = side;
    int lo = int(std::clamp(std::floor(std::max(crop_fraction(from), 0.0) * n + 1e-6), 0.0, n - 1));
    int hi = int(std::clamp(std::ceil((1 - std::max(crop_fraction(to), 0.0)) * n - 1e-6), 0.0, n));
    return std::pair{lo, std::max(hi, lo + 1)};
  };
  const auto [x0, x1] = kept(crop.left, crop.right, map.width);
  const auto [y0, y1] = kept(crop.top, crop.bottom, map.height);
  context.set_transform(transform * Affine::translate(full.origin.x, full.origin.y) *
                        Affine::scale(full.width / map.width, full.height / map.height) * Affine::translate(x0, y0));
  raster::ImagePaint paint = image_paint(map, raster::Extend::pad, raster::Extend::pad, raster::Quality::resampled);
  paint.pixels += (std::size_t(y0) * map.width + std::size_t(x0)) * 4;
  paint.width = x1 - x0;
  paint.height = y1 - y0;
  context.set_paint(paint);
  context.fill_rect({0, 0, double(paint.width), double(paint.height)});
}

void draw_tiled(raster::Context& context, const Pixmap& map, std::span<const std::uint8_t> bytes,
                const model::style::PictureMode::Tile& tile, const Rect& rect, const Affine& transform,
                double scale) {
  const double sx = tile.scale_x, sy = tile.scale_y;
  if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0)) return;
  const auto [natural_w, natural_h] = natural_size(bytes, map);
  // Tiles snap to whole device pixels so their seams do not drift.
  const double s = std::max(scale, 0.000000001);
  const double tile_h = std::max(std::round(s * sy * natural_h * 0.75), 1.0) / s;
  const double tile_w = std::max(std::round(s * sx * natural_w * 0.75), 1.0) / s;
  if (!(std::isfinite(tile_w) && std::isfinite(tile_h) && tile_w > 0.000001 && tile_h > 0.000001)) return;
  const Point origin = tile_origin(rect, tile.align, tile_w, tile_h, tile.offset_x, tile.offset_y);
  const auto extend = [&](char axis) {
    return tile.flip == "xy" || tile.flip == std::string_view(&axis, 1) ? raster::Extend::reflect
                                                                        : raster::Extend::repeat;
  };
  context.set_transform(transform);
  context.set_paint(image_paint(map, extend('x'), extend('y'), raster::Quality::resampled));
  context.set_paint_transform(Affine::translate(origin.x, origin.y) *
                              Affine::scale(tile_w / map.width, tile_h / map.height));
  context.fill_rect(rect);
  context.set_paint_transform({});
}

}  // namespace

Point tile_origin(const Rect& rect, std::string_view alignment, double tile_width, double tile_height, double tx,
                  double ty) {
  static constexpr std::array<std::pair<std::string_view, std::pair<double, double>>, 9> kFractions{{
      {"tl", {0, 0}}, {"t", {0.5, 0}}, {"tr", {1, 0}}, {"l", {0, 0.5}}, {"ctr", {0.5, 0.5}},
      {"r", {1, 0.5}}, {"bl", {0, 1}}, {"b", {0.5, 1}}, {"br", {1, 1}},
  }};
  std::pair<double, double> f{0, 0};
  for (const auto& [name, fractions] : kFractions)
    if (name == alignment) f = fractions;
  return {rect.x0 + f.first * (rect.x1 - rect.x0 - tile_width) + (std::isfinite(tx) ? tx : 0),
          rect.y0 + f.second * (rect.y1 - rect.y0 - tile_height) + (std::isfinite(ty) ? ty : 0)};
}

void picture(raster::Context& context, const model::Presentation& presentation,
             const model::style::PictureFill& fill, const Rect& rect, const Affine& transform, bool animate,
             double time) {
  const model::MediaItem* item = presentation.media(fill.media);
  const FullImage full = full_image(fill, rect);
  const double scale = std::sqrt(std::fabs(transform.a * transform.d - transform.b * transform.c));
  PixmapPtr map;
  if (item && animate) {
    if (const images::AnimPtr animation = images::anim(item->bytes, fill.adjust); animation && !animation->frames.empty())
      map = animation->frames[images::frame_at(*animation, time)];
  }
  if (item && !map) map = still(item->bytes, fill, size_level(scale, full));
  if (!map) {
    context.set_transform(transform);
    missing(context, rect);
    return;
  }
  if (map->width == 0 || map->height == 0) return;
  double alpha = fill.alpha.value_or(1);
  alpha = std::isnan(alpha) ? 1 : std::clamp(alpha, 0.0, 1.0);
  const bool layered = alpha < 0.999;
  if (layered) {
    raster::LayerOptions layer;
    layer.opacity = float(alpha);
    context.push_layer(layer);
  }
  if (const auto* tile = fill.mode.get_if<model::style::PictureMode::Tile>())
    draw_tiled(context, *map, item->bytes.span(), *tile, rect, transform, scale);
  else
    draw_stretched(context, *map, fill.crop, full, transform);
  if (layered) context.pop_layer();
}

}  // namespace sheetloom_render::paint

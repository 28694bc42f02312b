#include "metafile_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>

namespace slide_editor {

namespace mf = sheetloom_metafile;

void replay_ops(cairo_t* cr, const std::vector<mf::Op>& path) {
  for (const mf::Op& op : path) {
    switch (op.kind) {
      case mf::OpKind::Move: cairo_move_to(cr, op.p[0].x, op.p[0].y); break;
      case mf::OpKind::Line: cairo_line_to(cr, op.p[0].x, op.p[0].y); break;
      case mf::OpKind::Cubic:
        cairo_curve_to(cr, op.p[0].x, op.p[0].y, op.p[1].x, op.p[1].y, op.p[2].x, op.p[2].y);
        break;
      case mf::OpKind::Close: cairo_close_path(cr); break;
    }
  }
}

namespace {

void set_colour(cairo_t* cr, mf::Rgba c) {
  cairo_set_source_rgba(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                        ((c >> 24) & 0xFF) / 255.0);
}

// An image surface of RGBA pixels (rows top to bottom), premultiplied as
// Cairo keeps them; null when Cairo cannot make it.
SurfacePtr image_of(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)),
                     cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return SurfacePtr(nullptr, cairo_surface_destroy);
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (std::uint32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, src += 4) {
      const unsigned a = src[3];
      const auto pm = [a](unsigned v) { return (v * a + 127) / 255; };
      row[x] = (a << 24) | (pm(src[0]) << 16) | (pm(src[1]) << 8) | pm(src[2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Clips to the item's clip path (the union of its rectangles).
void apply_clip(cairo_t* cr, const mf::ClipPath& clip) {
  if (!clip) return;
  cairo_new_path(cr);
  replay_ops(cr, *clip);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
}

void fill_rule(cairo_t* cr, bool even_odd) {
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void draw_shape(cairo_t* cr, const mf::PlacedShape& s) {
  cairo_new_path(cr);
  replay_ops(cr, s.path);
  if (s.fill) {
    set_colour(cr, *s.fill);
    fill_rule(cr, s.even_odd);
    cairo_fill_preserve(cr);
  }
  if (s.stroke) {
    // The thinnest line is one device pixel, whatever the context's scale.
    double w = s.stroke->width;
    double dx = 1;
    double dy = 0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    const double pixel = std::hypot(dx, dy);
    if (!(w >= pixel)) w = pixel;
    set_colour(cr, s.stroke->colour);
    cairo_set_line_width(cr, w);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke_preserve(cr);
  }
  cairo_new_path(cr);
}

void draw_bitmap(cairo_t* cr, mf::Picture& picture, const mf::PlacedBitmap& b) {
  if (b.index >= picture.items.size()) return;
  const auto pixels = picture.items[b.index].take_pixels();
  if (!pixels) return;
  const SurfacePtr image = image_of(pixels->rgba.data(), pixels->width, pixels->height);
  if (!image) return;
  const double w = b.dest.right - b.dest.left;
  const double h = b.dest.bottom - b.dest.top;
  if (!(w > 0 && h > 0)) return;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.get());
  cairo_matrix_t m;
  // User space to image pixels.
  cairo_matrix_init_scale(&m, pixels->width / w, pixels->height / h);
  cairo_matrix_translate(&m, -b.dest.left, -b.dest.top);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_new_path(cr);
  cairo_rectangle(cr, b.dest.left, b.dest.top, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

// The pattern transform followed by the context's, so that it ends in
// device pixels.
mf::Affine to_device(cairo_t* cr, const mf::Affine& p) {
  cairo_matrix_t pattern;
  cairo_matrix_init(&pattern, p.a, p.b, p.c, p.d, p.e, p.f);
  cairo_matrix_t user;
  cairo_get_matrix(cr, &user);
  cairo_matrix_t both;
  cairo_matrix_multiply(&both, &pattern, &user);
  return {both.xx, both.yx, both.xy, both.yy, both.x0, both.y0};
}

void draw_tiled(cairo_t* cr, const mf::Picture& picture, const mf::PlacedTiled& t) {
  if (t.index >= picture.items.size()) return;
  const auto* item = std::get_if<mf::TiledItem>(&picture.items[t.index].body);
  if (!item || !item->tile) return;
  const mf::Tile& tile = *item->tile;
  if (tile.width == 0 || tile.height == 0 ||
      tile.pixels.size() != static_cast<std::size_t>(tile.width) * tile.height * 4) {
    return;
  }
  cairo_new_path(cr);
  replay_ops(cr, t.path);
  fill_rule(cr, t.even_odd);
  // A tile pixel covering under kMinTileScale device pixels across shows as
  // the tile's average colour, as the slide rasteriser draws it:
  // nearest-pixel sampling would pick every other tile pixel and turn a
  // hatch into stripes or a checkerboard.
  if (!mf::shows_tile_pixels(to_device(cr, t.pattern))) {
    set_colour(cr, mf::tile_average(tile.pixels));
    cairo_fill(cr);
    return;
  }
  const SurfacePtr image = image_of(tile.pixels.data(), tile.width, tile.height);
  if (!image) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.pattern.a, t.pattern.b, t.pattern.c, t.pattern.d, t.pattern.e, t.pattern.f);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.get());
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

}  // namespace

void draw_placed(cairo_t* cr, mf::Picture& picture, const std::vector<mf::PlacedItem>& placed) {
  for (const mf::PlacedItem& item : placed) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, mf::PlacedText>) {
            return;  // text is the rasteriser's
          } else {
            cairo_save(cr);
            apply_clip(cr, p.clip);
            if constexpr (std::is_same_v<T, mf::PlacedShape>) {
              draw_shape(cr, p);
            } else if constexpr (std::is_same_v<T, mf::PlacedBitmap>) {
              draw_bitmap(cr, picture, p);
            } else {
              draw_tiled(cr, picture, p);
            }
            cairo_restore(cr);
          }
        },
        item);
  }
}

Raster rasterise(mf::Picture& picture, int width, int height) {
  Raster out;
  if (width < 1 || height < 1 || width > 32767 || height > 32767) {
    out.error = "a PNG side must be 1 to 32767 pixels";
    return out;
  }
  out.surface = SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(out.surface.get()), cairo_destroy);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    out.error = std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr.get()));
    out.surface.reset();
    return out;
  }
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  const auto placed = picture.place(0, 0, width, height, 0, 0, 0, 0);
  draw_placed(cr.get(), picture, placed);
  cairo_surface_flush(out.surface.get());
  return out;
}

std::string write_metafile_png(mf::Picture& picture, int width, int height, const std::string& file) {
  Raster r = rasterise(picture, width, height);
  if (!r.surface) return r.error;
  if (const cairo_status_t st = cairo_surface_write_to_png(r.surface.get(), file.c_str()); st != CAIRO_STATUS_SUCCESS) {
    return "cannot write " + file + ": " + cairo_status_to_string(st);
  }
  return {};
}

}  // namespace slide_editor

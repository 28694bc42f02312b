// Drawing on the Canvas: paths and the path bracket, the binary raster
// operation, brushes turned into fills (solid, hatch and pattern tiles),
// pens into strokes, bitmaps, text runs with their device frame, tiled and
// shaded shapes, and the display list with its limits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "metafile/canvas.h"
#include "metafile/canvas_detail.h"
#include "metafile/cliprect.h"

namespace sheetloom_metafile {

namespace canvas_drawing {

std::uint8_t red(Rgba c) { return static_cast<std::uint8_t>(c); }
std::uint8_t green(Rgba c) { return static_cast<std::uint8_t>(c >> 8); }
std::uint8_t blue(Rgba c) { return static_cast<std::uint8_t>(c >> 16); }
std::uint8_t alpha(Rgba c) { return static_cast<std::uint8_t>(c >> 24); }

void put(std::uint8_t* px, Rgba c) {
  px[0] = red(c);
  px[1] = green(c);
  px[2] = blue(c);
  px[3] = alpha(c);
}

// Characters of a UTF-8 text: every byte that does not continue a sequence.
std::size_t characters(const std::string& utf8) {
  // For "é", stored as C3 A9, the first byte masks to C0 and counts while the second masks to 80
  // and does not, giving 1.
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

}  // namespace canvas_drawing

namespace canvas {

std::vector<Op> cubics(std::span<const Pt> points) {
  std::vector<Op> out;
  out.reserve(points.size() / 3);
  for (std::size_t i = 0; i + 3 <= points.size(); i += 3) out.push_back(Op::cubic(points[i], points[i + 1], points[i + 2]));
  return out;
}

std::optional<RawTile> hatch_tile(std::uint32_t style, Rgba colour, std::optional<Rgba> background) {
  if (style > 5) return std::nullopt;
  RawTile tile;
  tile.width = 8;
  tile.height = 8;
  tile.scale = 1;
  tile.pixels.resize(8 * 8 * 4);
  const Rgba back = background.value_or(0);
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      bool on = false;
      switch (style) {
        case 0: on = row == 7; break;
        case 1: on = col == 7; break;
        case 2: on = col == row; break;
        case 3: on = col + row == 7; break;
        case 4: on = row == 7 || col == 7; break;
        case 5: on = col == row || col + row == 7; break;
      }
      canvas_drawing::put(&tile.pixels[static_cast<std::size_t>(row * 8 + col) * 4], on ? colour : back);
    }
  }
  return tile;
}

// A closed rectangle has five commands, so as a plain shape it costs 5 x 56 = 280; filled with a
// fresh hatch tile it costs 64 + 280 + 256 = 600. The owner count decides whether a tile is
// charged, so a second pointer to a fresh tile, held while it is priced, would leave its pixels
// uncounted.
std::uint64_t cost(const Raw& item) {
  struct Visitor {
    std::uint64_t operator()(const RawShape& s) const { return op_cost * s.path.size(); }
    std::uint64_t operator()(const RawTiled& t) const {
      std::uint64_t c = 64 + op_cost * t.path.size();
      // A tile made for this fill alone is paid for here; a pattern's own
      // tile was paid for with its brush.
      if (t.tile && t.tile.use_count() == 1) c = canvas::detail::saturating_add(c, t.tile->pixels.size());
      return c;
    }
    std::uint64_t operator()(const RawBitmap& b) const { return b.image.pixels.size(); }
    std::uint64_t operator()(const RawText& t) const {
      if (!t.text) return 128;
      const std::uint64_t face = t.text->font ? t.text->font->face.size() : 0;
      return t.text->text.size() + 4 * std::uint64_t{t.text->advances.size()} + face + 128;
    }
  };
  return std::visit(Visitor{}, item);
}

}  // namespace canvas

Op Canvas::map_op(const Op& op) const {
  Op out = op;
  for (int i = 0; i < op.points(); ++i) out.p[static_cast<std::size_t>(i)] = mapping.device(op.p[static_cast<std::size_t>(i)]);
  return out;
}

// At the cap further commands are dropped without setting `full`, so the path is cut short and the
// record loops go on.
void Canvas::append_path(const Op& device_op) {
  if (path.size() < canvas::max_path) path.push_back(device_op);
}

// The commands stay in logical units, as `position` is, and `shape` maps them later. An open but
// still empty bracket gets the move too, because its first figure needs a starting point.
std::vector<Op> Canvas::start_at_position(std::size_t more) const {
  std::vector<Op> ops;
  ops.reserve(1 + more);
  // Inside an open bracket a chain continues the figure already there.
  if (!(path_open && !path.empty())) ops.push_back(Op::move(position));
  return ops;
}

void Canvas::move_to(Pt p) {
  if (path_open) append_path(Op::move(mapping.device(p)));
  position = p;
}

void Canvas::line_chain(std::span<const Pt> points, bool fill, bool stroke) {
  // The start has to be read before `position` moves to the last point, or the chain would begin
  // at its own end.
  std::vector<Op> ops = start_at_position(points.size());
  for (const Pt& p : points) ops.push_back(Op::line(p));
  if (!points.empty()) position = points.back();
  shape(std::move(ops), fill, stroke);
}

// `position` is left alone, unlike in `line_chain`. A single point with `close` makes two commands
// and passes the length test in `shape`; without `close` it is dropped unless a bracket is open.
void Canvas::poly(std::span<const Pt> points, bool close, bool fill, bool stroke) {
  if (points.empty()) return;
  std::vector<Op> ops;
  ops.reserve(points.size() + 1);
  ops.push_back(Op::move(points[0]));
  for (std::size_t i = 1; i < points.size(); ++i) ops.push_back(Op::line(points[i]));
  if (close) ops.push_back(Op::close());
  shape(std::move(ops), fill, stroke);
}

void Canvas::bezier(Pt start, std::span<const Pt> points) {
  std::vector<Op> ops;
  ops.reserve(1 + points.size() / 3);
  ops.push_back(Op::move(start));
  for (std::size_t i = 0; i + 3 <= points.size(); i += 3) ops.push_back(Op::cubic(points[i], points[i + 1], points[i + 2]));
  shape(std::move(ops), false, true);
}

void Canvas::bezier_to(std::span<const Pt> points) {
  std::vector<Op> ops = start_at_position(points.size() / 3);
  for (std::size_t i = 0; i + 3 <= points.size(); i += 3) ops.push_back(Op::cubic(points[i], points[i + 1], points[i + 2]));
  if (!points.empty()) position = points.back();
  shape(std::move(ops), false, true);
}

void Canvas::close_figure() {
  if (path_open) append_path(Op::close());
}

// Maps the logical commands in place. Inside a bracket it records geometry and ignores `fill` and
// `stroke`: the pen and brush current at `paint_path` decide the look, while the mapping is the
// one in force here.
void Canvas::shape(std::vector<Op> ops, bool fill, bool stroke) {
  const Pt s = mapping.scale();
  for (Op& op : ops) {
    for (int i = 0; i < op.points(); ++i) {
      Pt& p = op.p[static_cast<std::size_t>(i)];
      p = mapping.device(p, s);
    }
  }
  if (path_open) {
    for (const Op& op : ops) {
      if (path.size() >= canvas::max_path) break;
      path.push_back(op);
    }
    return;
  }
  // `gate` comes first for its side effect: under R2_XORPEN it must note the brush colour even
  // when the shape is too short to draw.
  if (!gate(fill) || ops.size() < 2) return;
  std::optional<canvas::Paint> paint = fill ? fill_paint() : std::nullopt;
  std::optional<Stroke> outline = stroke ? stroke_pen() : std::nullopt;
  push_shape(std::move(ops), std::move(paint), outline);
}

// The commands are already in device units and are not mapped again. They are taken out before the
// gate, so a refused raster operation still uses up the path; `clear` is needed because a
// moved-from vector has no promised content.
void Canvas::paint_path(bool fill, bool stroke) {
  std::vector<Op> ops = std::move(path);
  path.clear();
  if (!gate(fill) || ops.size() < 2) return;
  std::optional<canvas::Paint> paint = fill ? fill_paint() : std::nullopt;
  std::optional<Stroke> outline = stroke ? stroke_pen() : std::nullopt;
  push_shape(std::move(ops), std::move(paint), outline);
}

// False means the caller stores nothing. Callers pass `fill` so that a stroke under R2_XORPEN does
// not replace the remembered colour.
bool Canvas::gate(bool fill) {
  switch (rop2) {
    case R2_XORPEN:
      // Nothing is drawn, but a solid fill's colour is remembered: a later
      // R2_MASKPEN pattern fill paints its black pixels with it, which is
      // how the XOR-mask-XOR idiom of transparent bitmaps comes out.
      if (fill && brush.style == BS_SOLID) {
        xor_pending = true;
        xor_colour = brush.colour;
      }
      return false;
    case R2_NOP: return false;
    default: return true;
  }
}

std::optional<canvas::Paint> Canvas::fill_paint() const {
  switch (brush.style) {
    case BS_SOLID: return canvas::Paint{brush.colour};
    case BS_HATCHED: {
      auto tile = canvas::hatch_tile(brush.hatch, brush.colour, bk_opaque ? std::optional<Rgba>(bk_colour) : std::nullopt);
      if (!tile) return std::nullopt;
      tile->scale = tile_scale;
      return canvas::Paint{TilePtr(std::make_shared<const RawTile>(std::move(*tile)))};
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
      if (!brush.pattern) return std::nullopt;
      const Pattern& pat = *brush.pattern;
      const bool mask = rop2 == R2_MASKPEN;
      // A colour pattern outside R2_MASKPEN shares one tile. The cases below depend on the current
      // colours or raster operation, so they change a private copy of the pixels.
      if (!pat.monochrome() && !mask) return canvas::Paint{pat.tile(tile_scale)};
      RawTile tile{pat.pixels(), pat.width(), pat.height(), tile_scale};
      for (std::size_t i = 0; i + 4 <= tile.pixels.size(); i += 4) {
        std::uint8_t* px = &tile.pixels[i];
        if (pat.monochrome()) {
          // 383 is half of 3 x 255, rounded down: (127, 128, 128) sums to 383 and takes the text
          // colour, (128, 128, 128) sums to 384 and takes the background.
          const bool dark = px[0] + px[1] + px[2] <= 383;
          canvas_drawing::put(px, (dark ? text_colour : bk_colour) | 0xFF00'0000u);
        }
        // Runs after the recolouring, so for a monochrome pattern it tests the text and background
        // colours. Masking with white leaves the destination as it is, hence the transparent
        // pixel; black takes the colour `gate` remembered, or stays black if there is none.
        if (mask) {
          if (px[0] == 255 && px[1] == 255 && px[2] == 255) {
            px[3] = 0;
          } else if (xor_pending && px[0] == 0 && px[1] == 0 && px[2] == 0) {
            canvas_drawing::put(px, xor_colour);
          }
        }
      }
      return canvas::Paint{TilePtr(std::make_shared<const RawTile>(std::move(tile)))};
    }
    default: return std::nullopt;
  }
}

std::optional<Stroke> Canvas::stroke_pen() const {
  if ((pen.style & 0xF) == 5) return std::nullopt;
  if (pen.width == 0) return Stroke{pen.colour, 0};
  const canvas::Xform& w = mapping.world;
  const Pt s = mapping.scale();
  // The root of the world determinant stands for its linear growth, and the two axis scales are
  // averaged. Width 2 with a world scale of 3 and a mapping scale of 0.5 on both axes gives 2 x 3
  // x (0.5 + 0.5) / 2 = 3. The absolute values keep mirroring from making it negative.
  const double width =
      std::abs(pen.width) * std::sqrt(std::abs(w.m11 * w.m22 - w.m12 * w.m21)) * (std::abs(s.x) + std::abs(s.y)) / 2;
  return Stroke{pen.colour, width};
}

// A solid fill and its outline fit in one RawShape, but a tiled fill carries no stroke and needs a
// second item. The tile is stored first so that the outline lies over it.
void Canvas::push_shape(std::vector<Op> device_ops, std::optional<canvas::Paint> paint, std::optional<Stroke> stroke) {
  if (!paint) {
    if (stroke) push(RawShape{std::move(device_ops), std::nullopt, even_odd, stroke, nullptr});
    return;
  }
  if (const Rgba* colour = std::get_if<Rgba>(&*paint)) {
    push(RawShape{std::move(device_ops), *colour, even_odd, stroke, nullptr});
    return;
  }
  TilePtr tile = std::move(std::get<TilePtr>(*paint));
  paint.reset();
  if (!stroke) {
    push(RawTiled{std::move(device_ops), even_odd, std::move(tile), nullptr});
    return;
  }
  push(RawTiled{device_ops, even_odd, std::move(tile), nullptr});
  push(RawShape{std::move(device_ops), std::nullopt, even_odd, stroke, nullptr});
}

namespace canvas_drawing {

std::vector<Op> rect_ops(double left, double top, double right, double bottom) {
  return {Op::move({left, top}), Op::line({right, top}), Op::line({right, bottom}), Op::line({left, bottom}),
          Op::close()};
}

}  // namespace canvas_drawing

// Bypasses `gate`, the brush and the canvas's `even_odd`, so BLACKNESS, WHITENESS and opaque text
// backgrounds are pushed whatever `rop2` says.
void Canvas::fill_rect_with(const Rect& logical, Rgba colour) {
  std::vector<Op> ops = canvas_drawing::rect_ops(logical.left, logical.top, logical.right, logical.bottom);
  for (Op& op : ops) op = map_op(op);
  push(RawShape{std::move(ops), colour, true, std::nullopt, nullptr});
}

void Canvas::fill_rop(double x, double y, double width, double height, std::uint32_t rop) {
  switch (rop) {
    case BLACKNESS: fill_rect_with({x, y, x + width, y + height}, rgba(0, 0, 0)); break;
    case WHITENESS: fill_rect_with({x, y, x + width, y + height}, rgba(255, 255, 255)); break;
    case PATCOPY: {
      if (!gate(true)) return;
      std::vector<Op> ops = canvas_drawing::rect_ops(x, y, x + width, y + height);
      for (Op& op : ops) op = map_op(op);
      push_shape(std::move(ops), fill_paint(), std::nullopt);
      break;
    }
    default: break;
  }
}

// Just two opposite corners are mapped, so the picture lands in an upright box even under a
// rotating world transform. A reversed axis is put into the pixels, as the box has no negative
// sides: x = 10 and width = -4 under an identity mapping give a horizontal flip and a box at 6 of
// width 4.
void Canvas::bitmap(double x, double y, double width, double height, dib::Image image) {
  const Pt a = mapping.device(x, y);
  const Pt b = mapping.device(x + width, y + height);
  const bool mirror_x = a.x > b.x;
  const bool mirror_y = a.y > b.y;
  if (mirror_x || mirror_y) dib::flip(image, mirror_x, mirror_y);
  Box dest{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
  push(RawBitmap{std::move(image), dest, nullptr});
}

void Canvas::text(std::string utf8, std::vector<float> advances, std::uint32_t options, std::optional<Rect> rect,
                  Pt ref) {
  // Pushed ahead of the run so that it lies beneath the text, and ahead of the early return so
  // that an empty string still paints its rectangle.
  if ((options & ETO_OPAQUE) && rect) fill_rect_with(*rect, bk_colour);

  const double font_height = font ? static_cast<double>(font->height) : 0.0;
  const double escapement = font ? font->escapement : 0.0;
  const bool update_cp = text_align & TA_UPDATECP;
  const Pt r = update_cp ? position : ref;

  HAlign h = HAlign::Left;
  if ((text_align & 6) == 2) h = HAlign::Right;
  else if ((text_align & 6) == 6) h = HAlign::Centre;
  VAlign v = VAlign::Top;
  if ((text_align & 0x18) == 8) v = VAlign::Bottom;
  else if ((text_align & 0x18) == 0x18) v = VAlign::Baseline;

  // Mapping the reference point and the points one logical unit along x and y yields the device
  // axes without taking the transform apart; j and k are the device lengths of those units.
  const Pt o = mapping.device(r);
  const Pt px = mapping.device(r.x + 1, r.y);
  const Pt py = mapping.device(r.x, r.y + 1);
  const Pt ex{px.x - o.x, px.y - o.y};
  const Pt ey{py.x - o.x, py.y - o.y};
  const double j = std::hypot(ex.x, ex.y);
  const double k = std::hypot(ey.x, ey.y);

  if (update_cp) {
    double advance = 0;
    if (!advances.empty()) {
      for (float a : advances) advance += static_cast<double>(a);
    } else {
      // Without advances the width is estimated at half the font height per character: height -20
      // and five characters give 0.5 x 20 x 5 = 50.
      advance = 0.5 * std::max(std::abs(font_height), 1.0) * static_cast<double>(canvas_drawing::characters(utf8));
    }
    const double move = h == HAlign::Left ? advance : h == HAlign::Centre ? 0.0 : -advance;
    // Escapement counts tenths of a degree, so 900 is 90 degrees: left-aligned text with advance
    // 50 on a y-down device moves the position from (x, y) to (x, y - 50).
    const double phi = escapement / 10.0 * std::numbers::pi / 180.0;
    const double nx = r.x + move * std::cos(phi);
    // On a y-up device the escapement turns the other way on the page.
    const double ny = ey.y >= 0 ? r.y - move * std::sin(phi) : r.y + move * std::sin(phi);
    if (std::isfinite(nx) && std::isfinite(ny)) position = {nx, ny};
  }

  // The position has already moved by now, so a run that cannot be drawn still shifts the next
  // one. Written as `!(j > 0)`, the test also turns away NaN.
  if (utf8.empty() || !std::isfinite(j) || !(j > 0) || !std::isfinite(k) || !(k > 0) || !finite(o)) return;

  // A mirroring mapping flips the frame but not the glyphs.
  double theta = ex.x * ey.y > ex.y * ey.x ? std::atan2(ex.y, ex.x) : std::atan2(ex.y, std::abs(ex.x));
  // Escapement turns counter-clockwise while device y grows downwards, hence the minus: 900 at
  // theta 0 gives -90 degrees and an x axis of (0, -j), pointing up.
  theta -= escapement / 10.0 * std::numbers::pi / 180.0;

  auto run = std::make_unique<Text>();
  run->text = std::move(utf8);
  run->advances = std::move(advances);
  run->font = font;
  run->x_axis = {j * std::cos(theta), j * std::sin(theta)};
  run->y_axis = {-k * std::sin(theta), k * std::cos(theta)};
  run->origin = o;
  if ((options & ETO_CLIPPED) && rect) {
    const Pt a = mapping.device(rect->left, rect->top);
    const Pt b = mapping.device(rect->right, rect->bottom);
    run->clip_rect = std::array<float, 4>{static_cast<float>(std::min(a.x, b.x)), static_cast<float>(std::min(a.y, b.y)),
                                          static_cast<float>(std::max(a.x, b.x)), static_cast<float>(std::max(a.y, b.y))};
  }
  run->colour = text_colour;
  if (bk_opaque) run->background = bk_colour;
  run->h_align = h;
  run->v_align = v;
  push(RawText{std::move(run), nullptr});
}

void Canvas::tile_shape(std::vector<Op> ops, TilePtr tile) {
  if (ops.size() < 2) return;
  for (Op& op : ops) op = map_op(op);
  push(RawTiled{std::move(ops), even_odd, std::move(tile), nullptr});
}

// Samples the colour function into one tile fitted to the shape's bounding box, then pushes an
// ordinary tiled fill. `colour_at` is asked in device coordinates, not in the logical units of
// `ops`.
void Canvas::shade_shape(std::vector<Op> ops, const std::function<Rgba(Pt)>& colour_at) {
  if (ops.size() < 2) return;
  for (Op& op : ops) op = map_op(op);
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  bool any = false;
  bool all_finite = true;
  for (const Op& op : ops) {
    for (int i = 0; i < op.points(); ++i) {
      const Pt& p = op.p[static_cast<std::size_t>(i)];
      any = true;
      if (!finite(p)) {
        all_finite = false;
        continue;
      }
      min_x = std::min(min_x, p.x);
      min_y = std::min(min_y, p.y);
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
    }
  }
  if (!any || !all_finite) return;
  const double w = max_x - min_x;
  const double h = max_y - min_y;
  const double side = std::max(w, h);
  if (!std::isfinite(side) || !(side > 0)) return;

  // At most 129 x 129 samples whatever the size: the tile repeats from the
  // device origin, so its pixel (j, i) holds the box's cell congruent to it.
  const double c = side / 128;
  if (!(c > 0)) return;  // a side so small that its cell underflows
  // The extra cell makes the tile's period longer than the box, so the tile does not repeat inside
  // it: a 256 x 64 box has c = 2 and gets 129 x 33 cells, covering 258 x 66.
  auto count = [&](double extent) {
    const double n = std::ceil(extent / c) + 1;
    return n >= 1 && n < 129 ? static_cast<std::uint32_t>(n) : n >= 1 ? 129u : 1u;
  };
  const std::uint32_t nx = count(w);
  const std::uint32_t ny = count(h);
  auto wrap = [](double a, double m) {
    double r = std::fmod(a, m);
    return r < 0 ? r + m : r;
  };
  RawTile tile;
  tile.width = nx;
  tile.height = ny;
  tile.scale = c;
  tile.pixels.resize(std::size_t{nx} * ny * 4);
  for (std::uint32_t i = 0; i < ny; ++i) {
    const double y = min_y + wrap(c * i - min_y, c * ny) + c / 2;
    for (std::uint32_t jx = 0; jx < nx; ++jx) {
      // With min_x = 10, c = 2 and nx = 129 the period is 258. Column 5 begins at 10 and is
      // sampled at its centre, 11; column 0 lies left of the box, so it stands for its next repeat
      // at 258 and is sampled at 259.
      const double x = min_x + wrap(c * jx - min_x, c * nx) + c / 2;
      canvas_drawing::put(&tile.pixels[(std::size_t{i} * nx + jx) * 4], colour_at(Pt{x, y}));
    }
  }
  push(RawTiled{std::move(ops), even_odd, std::make_shared<const RawTile>(std::move(tile)), nullptr});
}

void Canvas::push(Raw&& item) {
  if (!convex_clip) {
    push_raw(std::move(item));
    return;
  }
  // The pieces of a cut are stored without being cut again.
  std::vector<Pt> poly = std::move(*convex_clip);
  convex_clip.reset();
  // Priced before the cut, which consumes the item.
  const std::uint64_t price = count_hidden ? canvas::cost(item) : 0;
  std::vector<Raw> pieces = cliprect::clip_raw(std::move(item), poly);
  if (pieces.empty()) hide(price);
  for (Raw& piece : pieces) push_raw(std::move(piece));
  // The polygon was moved out above and has to be put back, or later items would go uncut.
  convex_clip = std::move(poly);
}

void Canvas::hide(std::uint64_t price) {
  if (!count_hidden) return;
  if (items_counted() >= canvas::max_items || !charge(price)) {
    full = true;
    return;
  }
  ++items_hidden;
}

void Canvas::push_raw(Raw&& item) {
  // An empty list hides everything, whereas a null `clip` means no region and lets the item
  // through.
  if (clip && clip->empty()) {
    if (count_hidden) hide(canvas::cost(item));
    return;
  }
  // The list is const, so a later clip change has to swap in another one and stored items keep
  // theirs.
  std::visit([&](auto& r) { r.clip = clip; }, item);
  if (items_counted() >= canvas::max_items) {
    full = true;
    return;
  }
  if (!charge(canvas::cost(item))) return;
  if (take_item) {
    ++items_handed;
    take_item(item);
    return;
  }
  items.push_back(std::move(item));
}

}  // namespace sheetloom_metafile

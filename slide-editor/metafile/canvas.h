// The emulated GDI device context of one metafile picture. The EMF and WMF
// record handlers (and later the EMF+ painter) drive it; it keeps the state
// the records change (pen, brush, font, colours, modes, mapping and world
// transform, current position, path bracket, clip), the saved-state stack,
// the object table, and the raw display list that drawing produces.
//
// Geometry is stored in device units as 64-bit floats, except the current
// position, which stays in logical units. A hostile file cannot make the
// Canvas grow without bound: the object table, saved states, path bracket,
// item count and byte budget are all capped, and reaching an item cap sets
// `full`, which the record loops take as their signal to stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "metafile/dib.h"
#include "metafile/raw.h"
#include "metafile/types.h"

namespace sheetloom_metafile {

namespace canvas {

inline constexpr std::size_t max_saved = 1024;
inline constexpr std::size_t max_objects = 4096;
inline constexpr std::size_t max_path = 2'000'000;
inline constexpr std::size_t max_items = 200'000;
inline constexpr std::uint64_t byte_budget = 268'435'456;
inline constexpr std::uint32_t max_pattern_side = 256;

// Bytes charged per path command of a stored item.
inline constexpr std::uint64_t op_cost = 56;

// An affine transform in the XFORM convention:
// x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
struct Xform {
  double m11 = 1;
  double m12 = 0;
  double m21 = 0;
  double m22 = 1;
  double dx = 0;
  double dy = 0;

  Pt apply(Pt p) const { return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy}; }
  friend bool operator==(const Xform&, const Xform&) = default;
};

// The product of two transforms, `a` applied first.
Xform mul(const Xform& a, const Xform& b);

// Bytes charged by every Canvas of one top-level parse: a picture nested in
// another charges the same budget as its parent, so nesting cannot multiply
// the memory one file may take.
struct Budget {
  std::uint64_t used = 0;
};
// The budget of the parse running on this thread, or null outside one.
Budget*& shared_budget();

// World-transform modes of EMR_MODIFYWORLDTRANSFORM.
enum WorldMode : std::uint32_t { Identity = 1, LeftMultiply = 2, RightMultiply = 3, Set = 4 };

}  // namespace canvas

// Mapping modes of EMR_SETMAPMODE / META_SETMAPMODE.
enum MapMode : std::uint32_t {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8,
};

// Logical to device: the world transform, then the window-to-viewport
// mapping of the mode.
struct Mapping {
  Pt window_org{0, 0};
  Pt window_ext{1, 1};
  Pt viewport_org{0, 0};
  Pt viewport_ext{1, 1};
  canvas::Xform world;
  Pt px_per_mm{96.0 / 25.4, 96.0 / 25.4};
  std::uint32_t mode = MM_TEXT;

  // Device units per world unit on each axis for the current mode.
  Pt scale() const;
  Pt device(Pt logical) const { return device(logical, scale()); }
  Pt device(double x, double y) const { return device(Pt{x, y}); }
  // The same with the mode's scale worked out once for many points.
  Pt device(Pt logical, Pt s) const {
    const Pt w = world.apply(logical);
    return {viewport_org.x + s.x * (w.x - window_org.x), viewport_org.y + s.y * (w.y - window_org.y)};
  }
  // The window's corners mapped, as (smaller x, smaller y, |dx|, |dy|).
  Box window_rect() const;
};

// GDI pen: only PS_NULL of the style is looked at; every other pen strokes
// a solid line.
struct Pen {
  double width = 0;  // logical units; 0 is the thinnest line
  std::uint32_t style = 0;
  Rgba colour = rgba(0, 0, 0);
  friend bool operator==(const Pen&, const Pen&) = default;
};

// Brush styles (MS-EMF BrushStyle).
enum BrushStyle : std::uint32_t {
  BS_SOLID = 0,
  BS_NULL = 1,
  BS_HATCHED = 2,
  BS_PATTERN = 3,
  BS_DIBPATTERN = 5,
  BS_DIBPATTERNPT = 6,
};

// The pixels of a pattern brush. Its own tile is made from the pixels the
// first time a fill uses them unchanged, and every later fill shares it.
class Pattern {
 public:
  Pattern(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, bool monochrome)
      : pixels_(std::move(pixels)), width_(width), height_(height), monochrome_(monochrome) {}

  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool monochrome() const { return monochrome_; }
  std::uint64_t byte_length() const { return pixels_.size(); }

  // The shared tile; the first call fixes its scale.
  TilePtr tile(double scale) const;

 private:
  std::vector<std::uint8_t> pixels_;
  std::uint32_t width_;
  std::uint32_t height_;
  bool monochrome_;
  mutable std::once_flag made_;
  mutable TilePtr tile_;
};
using PatternPtr = std::shared_ptr<const Pattern>;

struct Brush {
  PatternPtr pattern;
  std::uint32_t style = BS_SOLID;
  Rgba colour = rgba(255, 255, 255);
  std::uint32_t hatch = 0;

  // A pattern brush of a decoded bitmap, or nothing when either side is
  // outside 1..256 or the pixels are not width x height x 4 bytes.
  static std::optional<Brush> pattern_of(dib::Image image, bool monochrome);
  friend bool operator==(const Brush&, const Brush&) = default;
};

namespace canvas {

// An object-table entry that only holds its slot (WMF palettes, regions).
struct Placeholder {
  friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

using Obj = std::variant<Pen, Brush, FontPtr, Placeholder>;

// What SaveDC keeps.
struct Saved {
  ClipList clip;
  FontPtr font;
  Rgba text_colour;
  Rgba bk_colour;
  std::uint32_t text_align;
  bool bk_opaque;
  Mapping mapping;
  Pen pen;
  Brush brush;
  std::uint32_t rop2;
  bool even_odd;
};

// A fill: a solid colour or a tile.
using Paint = std::variant<Rgba, TilePtr>;

// Cubic commands, one per complete group of three points; one or two points
// left over are ignored.
std::vector<Op> cubics(std::span<const Pt> points);

// The 8 x 8 tile of a hatch style (0..5) with transparent pixels where
// there is no background; nothing for other styles. Scale 1.
std::optional<RawTile> hatch_tile(std::uint32_t style, Rgba colour, std::optional<Rgba> background);

// The bytes a raw item is charged when stored.
std::uint64_t cost(const Raw& item);

}  // namespace canvas

// Binary raster operations the drawing gate looks at.
inline constexpr std::uint32_t R2_XORPEN = 7;
inline constexpr std::uint32_t R2_MASKPEN = 9;
inline constexpr std::uint32_t R2_NOP = 11;
inline constexpr std::uint32_t R2_COPYPEN = 13;

// Ternary raster operations that fill instead of blitting.
inline constexpr std::uint32_t BLACKNESS = 0x00000042;
inline constexpr std::uint32_t WHITENESS = 0x00FF0062;
inline constexpr std::uint32_t PATCOPY = 0x00F00021;
inline constexpr bool is_fill_rop(std::uint32_t rop) { return rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY; }

// A record's COLORREF (red in the lowest byte) made opaque.
inline constexpr Rgba opaque(std::uint32_t colorref) { return (colorref & 0x00FFFFFFu) | 0xFF000000u; }

// ExtTextOut options and text-alignment flags read by `Canvas::text`.
inline constexpr std::uint32_t ETO_OPAQUE = 0x0002;
inline constexpr std::uint32_t ETO_CLIPPED = 0x0004;
inline constexpr std::uint32_t TA_UPDATECP = 0x0001;

class Canvas {
 public:
  Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  Canvas(Canvas&&) = default;
  Canvas& operator=(Canvas&&) = default;

  // ---- State the record handlers read and write directly. ----
  std::optional<Rect> surface;
  std::vector<Raw> items;
  // When set, every item that passes the limits is handed here, still hot,
  // instead of being kept in `items`; the limits count it all the same.
  std::function<void(Raw&)> take_item;
  std::size_t items_handed = 0;
  std::vector<canvas::Saved> stack;
  std::vector<std::optional<canvas::Obj>> objects;
  std::vector<Op> path;  // device units
  std::vector<Pt> point_buffer;  // reused by the record handlers for the point lists they read
  ClipList clip;
  std::optional<std::vector<Pt>> convex_clip;
  FontPtr font;
  Rgba text_colour = rgba(0, 0, 0);
  Rgba bk_colour = rgba(255, 255, 255);
  std::uint32_t text_align = 0;
  bool bk_opaque = true;
  Mapping mapping;
  std::uint64_t bytes_used = 0;
  Pen pen;
  Brush brush;
  double tile_scale = 1.0;
  Pt position{0, 0};  // logical units
  std::uint32_t rop2 = R2_COPYPEN;
  bool window_ext_set = false;
  bool viewport_ext_set = false;
  bool even_odd = true;
  bool xor_pending = false;
  Rgba xor_colour = 0;
  bool path_open = false;
  bool full = false;
  // Charged beside `bytes_used` when set; not owned.
  canvas::Budget* shared = nullptr;
  // Set while EMF+ drawing runs: an item that the clip removes is counted
  // as if stored (see `items_hidden`), so that drawing nobody sees still
  // ends at the limits instead of running without end.
  bool count_hidden = false;
  std::size_t items_hidden = 0;

  // Items that count toward the item limit: stored, handed on or hidden.
  std::size_t items_counted() const { return items.size() + items_handed + items_hidden; }

  // ---- Mapping. ----
  // The whole logical-to-device mapping as one affine transform.
  canvas::Xform device_affine() const;
  // The device bounding box of a logical rectangle's four corners, or
  // nothing when it is not finite or not wider and taller than 1e-6.
  std::optional<Rect> device_rect(const Rect& logical) const;
  void modify_world(const canvas::Xform& xform, std::uint32_t mode);

  // ---- Saved states. ----
  void save_dc();
  void restore_dc(std::int32_t level);

  // ---- Objects. ----
  // EMF names the slot (`indexed`); WMF takes the lowest free one.
  void add_object(bool indexed, std::uint32_t index, canvas::Obj object);
  void delete_object(std::uint32_t index);
  // A table slot, or a stock object when bit 31 is set.
  void select(std::uint32_t index);
  void set_brush(Brush b);
  void set_text_style(Rgba colour, const Font& f, std::uint32_t align);

  // ---- Clip region (rectangles in logical units). ----
  void set_clip_surface(const Rect& device);
  void intersect_clip_rect(const Rect& logical);
  void exclude_clip_rect(const Rect& logical);
  void select_clip_rects(std::span<const Rect> logical, std::uint32_t mode);

  // ---- Paths and shapes (logical units). ----
  void move_to(Pt p);
  void line_chain(std::span<const Pt> points, bool fill, bool stroke);
  void poly(std::span<const Pt> points, bool close, bool fill, bool stroke);
  void bezier(Pt start, std::span<const Pt> points);
  void bezier_to(std::span<const Pt> points);
  void close_figure();
  void shape(std::vector<Op> ops, bool fill, bool stroke);
  void paint_path(bool fill, bool stroke);
  Op map_op(const Op& op) const;

  // ---- Paints and strokes. ----
  std::optional<canvas::Paint> fill_paint() const;
  std::optional<Stroke> stroke_pen() const;
  void push_shape(std::vector<Op> device_ops, std::optional<canvas::Paint> paint, std::optional<Stroke> stroke);

  // ---- Fills, bitmaps, text. ----
  void fill_rect_with(const Rect& logical, Rgba colour);
  void fill_rop(double x, double y, double width, double height, std::uint32_t rop);
  void bitmap(double x, double y, double width, double height, dib::Image image);
  // `advances` are logical units, one per character, or empty.
  void text(std::string utf8, std::vector<float> advances, std::uint32_t options, std::optional<Rect> rect, Pt ref);

  // ---- For the EMF+ painter. ----
  void tile_shape(std::vector<Op> ops, TilePtr tile);
  void shade_shape(std::vector<Op> ops, const std::function<Rgba(Pt)>& colour_at);

  // ---- Display list. ----
  void push(Raw&& item);
  void push_raw(Raw&& item);

 private:
  bool gate(bool fill);
  // Adds `bytes` to this Canvas's and the shared budget; false (and `full`
  // set) when either would pass the limit.
  bool charge(std::uint64_t bytes);
  // Counts an item of `price` bytes that the clip removed, when
  // `count_hidden` asks for it.
  void hide(std::uint64_t price);
  void append_path(const Op& device_op);
  // A chain's commands so far, with room for `more`.
  std::vector<Op> start_at_position(std::size_t more) const;
};

}  // namespace sheetloom_metafile

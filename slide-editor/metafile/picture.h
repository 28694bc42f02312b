// The front door of the metafile interpreter: recognising EMF and WMF bytes,
// reading them into a Picture (a display list in the picture's own units and
// its natural size), and placing a picture into a target frame for the slide
// rasteriser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "metafile/raw.h"
#include "metafile/types.h"

namespace sheetloom_metafile {

// Why bytes gave no picture. The values are part of the interface.
enum class Error : std::uint8_t {
  NotMetafile = 0,  // too short, or no signature we know
  BadHeader = 1,    // a placeable or standard WMF header that cannot be read
  NoRecords = 2,    // the record loop took no record at all
  OutOfMemory = 3,  // the process ran out of memory while reading it
};

// A rectangle of a picture, picture units: left, top, right, bottom.
struct RectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  friend bool operator==(const RectF&, const RectF&) = default;
};

// A picture item's clip: null is no clip; otherwise only the union of the
// rectangles shows (an empty list shows nothing). Items that were clipped
// alike share one list.
using ClipListF = std::shared_ptr<const std::vector<RectF>>;

// The pixels of a fill pattern, tiled from `origin` with each tile pixel
// `pixel_size` picture units wide and high. Shared by every tiled item that
// came from one pattern of the picture.
struct Tile {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PtF pixel_size;
  PtF origin;
};

struct StrokeF {
  Rgba colour = rgba(0, 0, 0);
  float width = 0;  // picture units; 0 is the thinnest line
};

struct ShapeItem {
  std::vector<PathCmd> path;
  std::optional<Rgba> fill;
  bool even_odd = true;
  std::optional<StrokeF> stroke;
  ClipListF clip;
};

struct BitmapItem {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  ClipListF clip;
};

struct TiledItem {
  std::vector<PathCmd> path;
  bool even_odd = true;
  std::shared_ptr<const Tile> tile;
  ClipListF clip;
};

// A text run with its frame in picture units (axis vectors, origin and the
// run's own clip rectangle).
struct TextItem {
  std::unique_ptr<Text> text;
  ClipListF clip;
};

// The pixels a bitmap item hands over to the rasteriser.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Item {
  std::variant<ShapeItem, BitmapItem, TiledItem, TextItem> body;

  // A bitmap item's pixels when each side is 1 to 30,000 and the buffer holds
  // exactly width * height * 4 bytes. The item's buffer is empty afterwards
  // either way; other kinds give nothing.
  std::optional<Pixels> take_pixels();
};

// The placement of picture units into the target: x' = sx * x + tx,
// y' = sy * y + ty.
struct Placing {
  double sx = 1;
  double sy = 1;
  double tx = 0;
  double ty = 0;
  Pt map(double x, double y) const { return {sx * x + tx, sy * y + ty}; }
};

// A general affine transform: x' = a * x + c * y + e, y' = b * x + d * y + f.
struct Affine {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;
};

// A placed clip: the union of closed rectangular subpaths, target units.
// Null when the item is not clipped. Items placed in one call whose picture
// items share a clip list share one placed path.
using ClipPath = std::shared_ptr<const std::vector<Op>>;

struct PlacedText {
  std::optional<Rect> clip_rect;
  std::size_t index = 0;  // the item in the picture
  Pt x_axis;
  Pt y_axis;
  Pt origin;
  ClipPath clip;
};

struct PlacedShape {
  std::vector<Op> path;
  std::optional<Rgba> fill;
  bool even_odd = true;
  std::optional<Stroke> stroke;
  ClipPath clip;
};

struct PlacedBitmap {
  Rect dest;
  std::size_t index = 0;
  ClipPath clip;
};

struct PlacedTiled {
  std::vector<Op> path;
  std::size_t index = 0;  // the item whose tile paints the path
  Affine pattern;         // tile pixels to target units
  bool even_odd = true;
  ClipPath clip;
};

using PlacedItem = std::variant<PlacedText, PlacedShape, PlacedBitmap, PlacedTiled>;

// A tiled fill shows its tile's pixels only when a tile pixel covers at least
// this many target pixels across; below that it is filled with the tile's
// average colour, since sampling so small a tile turns a hatch into stripes
// or a checkerboard (moiré) and costs more.
inline constexpr double kMinTileScale = 1.5;

// Whether a tiled fill placed with `pattern` (tile pixels to target pixels)
// is drawn with its tile's pixels: the square root of the magnitude of the
// pattern's determinant is at least kMinTileScale.
bool shows_tile_pixels(const Affine& pattern);

// The colour that stands in for a tile drawn too small to show: the
// alpha-weighted mean of its straight RGBA pixels (each colour the sum of
// channel x alpha over the sum of alpha, alpha the mean alpha; integer
// division), transparent black when every pixel is transparent.
Rgba tile_average(std::span<const std::uint8_t> pixels);

struct Picture {
  std::vector<Item> items;  // in drawing order
  // The natural size: points when the file states a physical size, else
  // device units. 0 x 0 for a picture with nothing to draw.
  float width = 0;
  float height = 0;

  // The items placed into the target (x0, y0)-(x1, y1), with the given
  // fractions of the picture's width and height cut away on each side.
  std::vector<PlacedItem> place(double x0, double y0, double x1, double y1, float crop_left = 0,
                                float crop_top = 0, float crop_right = 0, float crop_bottom = 0) const;
};

// Whether the bytes look like an EMF, a placeable WMF or a plain WMF.
bool is_metafile(std::span<const std::uint8_t> bytes);

struct ParseResult {
  std::optional<Picture> picture;
  Error error = Error::NotMetafile;  // read only when there is no picture
};

// Interprets the whole buffer.
ParseResult parse(std::span<const std::uint8_t> bytes);

// Placement helpers, open for the rasteriser and the tests.
// Every value finite and of magnitude below 1,000,000.
bool in_range(double a, double b, double c, double d);
// A picture path as 64-bit commands; a line or cubic without an open subpath
// first moves to the last move point.
std::vector<Op> bez(std::span<const PathCmd> path);
// An item's clip placed into the target: no clip, a clip path, or none left
// visible (clipped away).
struct PlacedRegion {
  bool clipped_away = false;
  ClipPath path;
};
PlacedRegion placed_region(const Placing& placing, const ClipListF& clip);
// A device clip list mapped into the picture, rectangles normalised; none
// when a mapped value is not finite.
std::optional<std::vector<RectF>> map_region(const RectList& rects, const Placement& placement);

}  // namespace sheetloom_metafile

// EMF+ objects: what the EmfPlusObject record stores in the object table of
// an EMF+ picture (brushes, pens, paths, regions, images, fonts and string
// formats), the readers of points, rectangles and matrices that the record
// handlers share, the colour ramp of gradients, and the per-thread counters
// that bound the bitmaps and nested pictures of one top-level picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "image/decode.h"
#include "metafile/bytes.h"
#include "metafile/canvas.h"
#include "metafile/dib.h"
#include "metafile/types.h"

namespace sheetloom_metafile {
struct Picture;
}

namespace sheetloom_metafile::plus {

// Row-vector affine matrices as EMF+ stores them: (x, y) maps to
// (x m11 + y m21 + dx, x m12 + y m22 + dy). `canvas::mul(a, b)` applies a first.
using Matrix = canvas::Xform;

// A clip or region area: nothing is unbounded; otherwise a polygon, where an
// empty list covers nothing.
using Area = std::optional<std::vector<Pt>>;

// An EMF+ ARGB value (blue in the lowest byte) as a display-list colour.
constexpr Rgba from_argb(std::uint32_t argb) {
  return (argb & 0xFF00FF00u) | ((argb & 0xFFu) << 16) | ((argb >> 16) & 0xFFu);
}

struct Stop {
  double position = 0;
  Rgba colour = 0;
  friend bool operator==(const Stop&, const Stop&) = default;
};

using BitmapPtr = std::shared_ptr<const dib::Image>;
using PicturePtr = std::shared_ptr<const Picture>;

struct SolidColor {
  Rgba colour = 0;
};
struct HatchFill {
  std::uint32_t style = 0;
  Rgba fore = 0;
  Rgba back = 0;
};
struct LinearGradient {
  std::vector<Stop> stops;
  Box rect;
  std::uint32_t wrap = 0;
  Matrix transform;
};
struct PathGradient {
  std::vector<Stop> stops;  // always two: centre, then surrounding colour
  Pt centre;
  double rx = 0;
  double ry = 0;
  Matrix transform;
};
struct TextureFill {
  BitmapPtr bitmap;
  Matrix transform;
  std::uint32_t wrap = 0;
};
using Fill = std::variant<SolidColor, HatchFill, LinearGradient, PathGradient, TextureFill>;

struct PenObj {
  double width = 0;  // world units, 0..100,000
  Rgba colour = 0;
};
struct PathObj {
  std::vector<Op> ops;
};
struct RegionObj {
  Area area;  // world coordinates
};
// A decoded bitmap or a nested picture, shared by the table, textures and
// drawing calls, never changed after decoding.
using ImageData = std::variant<BitmapPtr, PicturePtr>;
struct FontObj {
  std::string family;  // UTF-8
  float em_size = 0;
  std::uint32_t unit = 0;
  std::uint32_t style = 0;
};
struct StringFormatObj {
  std::uint32_t flags = 0;
  std::uint32_t align = 0;
  std::uint32_t line_align = 0;
};

using Obj = std::variant<Fill, PenObj, PathObj, RegionObj, ImageData, FontObj, StringFormatObj>;

// ---- Per-thread counters of one top-level picture and what is nested in it. ----

// The decoded EMF+ bitmaps of one picture hold, together, at most the
// RGBA bytes of the largest single picture.
inline constexpr std::uint64_t image_budget_total = sheetloom_image::kMaxPixels * 4;
inline constexpr int max_nesting = 2;  // a nested picture is parsed while nesting() <= this
// Bytes still allowed for decoded EMF+ bitmaps on this thread.
std::uint64_t& image_budget();
// How many metafiles are being parsed as EMF+ images on this thread right now.
int& nesting();

// ---- Readers. ----

// `count` points from `offset`: 16-bit integer pairs when `compressed`, else
// float pairs; nothing when one lies outside the data or is not finite.
std::optional<std::vector<Pt>> points(Bytes data, std::uint64_t offset, std::uint32_t count, bool compressed);
// Rectangles as corner pairs (left = x, top = y, right = x + width,
// bottom = y + height), not reordered.
std::optional<std::vector<Rect>> rects(Bytes data, std::uint64_t offset, std::uint32_t count, bool compressed);
// One float rectangle (x, y, width, height) from the start of `data`.
std::optional<Box> floats(Bytes data);
std::optional<Matrix> matrix(Bytes data, std::uint64_t offset);
std::optional<Matrix> invert(const Matrix& m);

// ---- Objects. ----

std::optional<Obj> parse_object(std::uint32_t type, Bytes data);
std::optional<Fill> brush(Bytes data, std::uint64_t offset);
std::optional<std::vector<Op>> path(Bytes data);
std::optional<ImageData> image(Bytes data);
std::optional<BitmapPtr> decode_compressed(Bytes data);

// The colour of `stops` at `t`; transparent black without stops.
Rgba ramp(const std::vector<Stop>& stops, double t);
// The one colour a pen or a string takes from a brush.
Rgba brush_colour(const Fill& fill);

}  // namespace sheetloom_metafile::plus
